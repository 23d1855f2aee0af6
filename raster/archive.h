// A byte-stream archive: the layer and its colour table are stored into it or loaded from it.
// Storing appends to an in-memory buffer; loading reads from a buffer given at construction.
// Multi-byte values are little-endian. A read past the end yields zeros and raises the
// failure flag, which stays up; the loader checks it and stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  // An empty storing archive.
  CArchive();
  // A loading archive over a copy of the bytes.
  CArchive(const void* data, size_t size);
  explicit CArchive(const std::string& bytes) : CArchive(bytes.data(), bytes.size()) {}

  bool IsStoring() const { return m_mode == store; }
  bool IsLoading() const { return m_mode == load; }

  void WriteByte(uint8_t v) { Write(&v, 1); }
  void WriteWord(uint16_t v);
  void WriteDWord(uint32_t v);
  void WriteDouble(double v);
  void Write(const void* data, size_t size);

  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  double ReadDouble();
  // Bytes actually read (fewer at the end of the stream, which raises the failure flag).
  size_t Read(void* data, size_t size);

  // Bytes not yet read.
  size_t Remaining() const { return m_buffer.size() - m_pos; }
  bool Failed() const { return m_failed; }
  void MarkFailed() { m_failed = true; }

  const std::vector<uint8_t>& Buffer() const { return m_buffer; }
  std::string Bytes() const { return std::string(m_buffer.begin(), m_buffer.end()); }

 private:
  Mode m_mode;
  std::vector<uint8_t> m_buffer;
  size_t m_pos = 0;
  bool m_failed = false;
};
