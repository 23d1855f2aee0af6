// A byte-stream archive: the layer and its colour table are stored into it or loaded from it.
// Storing appends to a buffer owned by the archive: Reserve sizes it once from the length a
// measuring archive (which only counts what would be stored) found, and Clear empties it for
// the next message while keeping its memory. Loading reads either a copy of the bytes or, for
// a view, the caller's bytes in place (they must outlive the archive). Multi-byte values are
// little-endian. A read past the end yields zeros and raises the failure flag, which stays up;
// the loader checks it and stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/non_copyable.h"

class CArchive : NonCopyable {
 public:
  enum Mode { store = 0, load = 1 };
  struct ViewTag {};
  struct MeasureTag {};
  static constexpr ViewTag view{};
  static constexpr MeasureTag measure{};

  // An empty storing archive.
  CArchive();
  // A storing archive that keeps no bytes: Size() is what would have been stored.
  explicit CArchive(MeasureTag);
  // A loading archive over a copy of the bytes.
  CArchive(const void* data, size_t size);
  explicit CArchive(const std::string& bytes) : CArchive(bytes.data(), bytes.size()) {}
  // A loading archive over the caller's bytes, read in place.
  CArchive(ViewTag, const void* data, size_t size);

  bool IsStoring() const { return m_mode == store; }
  bool IsLoading() const { return m_mode == load; }
  bool IsMeasuring() const { return m_measuring; }

  // Storing: room for n bytes in all without moving the buffer again.
  void Reserve(size_t n);
  // Storing: no bytes, the buffer kept for reuse.
  void Clear();

  void WriteByte(uint8_t v) { Write(&v, 1); }
  void WriteWord(uint16_t v);
  void WriteDWord(uint32_t v);
  void WriteDouble(double v);
  void Write(const void* data, size_t size);
  // Appends n bytes and gives where they go, for the caller to fill; null when measuring.
  uint8_t* Extend(size_t n);

  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  double ReadDouble();
  // Bytes actually read (fewer at the end of the stream, which raises the failure flag).
  size_t Read(void* data, size_t size);
  // The next n bytes in place, or null (nothing taken, the failure flag raised) when fewer
  // remain.
  const uint8_t* Take(size_t n);

  // Bytes not yet read.
  size_t Remaining() const { return m_size - m_pos; }
  bool Failed() const { return m_failed; }
  void MarkFailed() { m_failed = true; }

  // The stored (or loaded) bytes.
  const uint8_t* Data() const { return m_data; }
  size_t Size() const { return m_size; }
  std::vector<uint8_t> Buffer() const { return std::vector<uint8_t>(m_data, m_data + m_size); }
  std::string Bytes() const { return std::string(m_data, m_data + m_size); }

 private:
  void Grow(size_t need);

  Mode m_mode;
  bool m_measuring = false;
  std::unique_ptr<uint8_t[]> m_own;  // storing, or loading a copy
  size_t m_cap = 0;
  const uint8_t* m_data = nullptr;
  size_t m_size = 0;
  size_t m_pos = 0;
  bool m_failed = false;
};
