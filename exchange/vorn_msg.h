// Exchange messages between running instances and their wire form.
//
// Everything that travels on a connection after the two-byte handshake is a CVornMsg: a type,
// a one-byte argument, an optional document name and a payload chosen by the type (a layer,
// one text, or a list of strings). Every field is little-endian, except that on a connection
// whose peer announced network byte order the type and the layer travel big-endian in both
// directions. Archive strings (a length prefix and the characters) never change with the order.
//
// A peer is untrusted. vorn_msg_measure walks the bytes of one message without decoding it and
// refuses names and strings above kVornMaxString bytes, string lists above kVornMaxStrings
// entries and layers above kVornMaxCells cells (or of an impossible shape) before anything is
// allocated; the connection decodes a message only once all its bytes have arrived. The decoder
// itself never reads past the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "raster/archive.h"
#include "runtime/input_limits.h"

class CArchive;
class CSRaster;

enum VornMsgType : int32_t {
  VORN_CLOSE = 1,
  VORN_PING = 2,
  VORN_IMPORT = 3,
  VORN_IMPORT_ON_UPDATE = 4,
  VORN_IMPORT_MODEL_DATA = 5,
  VORN_IMAGE_ACK = 6,
  VORN_PORT_QUERY = 7,
  VORN_LIST_DOCUMENTS = 8,
  VORN_PING_REPLY = 9,
  VORN_IMAGE = 10,
  VORN_UPDATE_STARTED = 11,
  VORN_UPDATE_STOPPED = 12,
  VORN_UPDATE_NOTICE = 13,
  VORN_TEXT = 14,
  VORN_MODEL_DATA_STARTED = 15,
  VORN_MODEL_DATA_STOPPED = 16,
  VORN_MODEL_DATA_NOTICE = 17,
  VORN_PORT_REPLY = 18,
  VORN_DOCUMENT_LIST = 19,
  VORN_TEXT_ACK = 20,
};

// What a peer may send: bytes of a name or string, strings of a document list, cells
// (rows x columns x values per cell) of a layer: no more than the largest raster read from a
// file holds (of cells at most 8 bytes wide).
inline constexpr size_t kVornMaxString = 4096;
inline constexpr uint32_t kVornMaxStrings = 1000;
inline constexpr uint64_t kVornMaxCells = static_cast<uint64_t>(kMaxLayerCells);

class CVornMsg {
 public:
  CVornMsg() = default;
  CVornMsg(const CVornMsg&) = delete;
  CVornMsg& operator=(const CVornMsg&) = delete;

  // Stores the message into a storing archive (nothing when IsValid fails) or loads one from
  // a loading archive. network is the peer's byte-order flag. Loading sets the archive's
  // failure flag when the bytes end early or a length is refused; the name and the text read
  // before belong to this message until the next load. A loaded message that is not valid
  // stops after its name without a report: its reader reports it (InvalidReason).
  void Serialize(CArchive& ar, int network);

  // 0 with "Eror: Invalid image exchange type" for a type outside 1..20, 0 with "Eror: Attempt
  // to transfer image without an image!" for type 10 without m_pImage; else 1.
  int IsValid() const;
  // IsValid's text without the report; null when valid.
  const char* InvalidReason() const;

  int32_t m_nType = 0;
  int m_nArg = 0;                                // the argument byte, 0..255
  const char* m_pszName = nullptr;               // none when null; the caller's when sending
  CSRaster* m_pImage = nullptr;                  // not owned; the target when loading
  std::list<std::string>* m_pStrings = nullptr;  // not owned; appended to when loading
  const char* m_pszText = nullptr;               // text of type 14; the caller's when sending

 private:
  std::string m_name;  // storage of a loaded name and text
  std::string m_text;
};

// One archive string: 1-byte length below 255; else FF and a 2-byte length below 0xFFFE;
// else FF FF FF and a 4-byte length; then the characters.
void vorn_write_string(CArchive& ar, const std::string& s);
// Reads one archive string into s; 0 (and the archive's failure flag) when the bytes end early
// or the length is above max_length.
int vorn_read_string(CArchive& ar, std::string& s, size_t max_length = kVornMaxString);

// Whether stored holds message 10 with the layer as it is now (argument 0, no name) in the
// byte order network: compared where the bytes lie, without storing them again, so that bytes
// stored once serve every peer that asks for one version of the layer. Always false for
// network order (its bytes are stored anew each time).
bool vorn_image_is_current(const CArchive& stored, CSRaster& layer, int network);

// Message 10 with the layer as it is now (argument 0, no name) in the byte order network, laid
// out as storing it would lay it out but in three parts, the cells where they lie: stored bytes
// are compared with it, or it is sent, piece by piece. Size() is 0 for network order (its cells
// are converted as they are stored). It points at the layer's cells: it serves while the layer
// is not changed or reallocated.
class VornImageLayout {
 public:
  VornImageLayout(CSRaster& layer, int network);
  size_t Size() const { return m_size; }
  // Whether stored[from..to) equals the message's bytes there (to at most Size()).
  bool Matches(const uint8_t* stored, size_t from, size_t to) const;
  // The parts from byte from on: up to three pieces into data and size; their count.
  int Pieces(size_t from, const uint8_t* data[3], size_t size[3]) const;
  // Copies the message's bytes from..to into out.
  void CopyTo(uint8_t* out, size_t from, size_t to) const;

 private:
  CArchive m_head, m_tail;  // the bytes before the cells and after them
  const uint8_t* m_cells = nullptr;
  size_t m_cellBytes = 0, m_size = 0;
};

enum VornFrameStatus { VORN_FRAME_COMPLETE, VORN_FRAME_PARTIAL, VORN_FRAME_REFUSED };

struct VornFrame {
  VornFrameStatus status;
  size_t length;       // bytes of the message when complete
  std::string reason;  // what was refused, e.g. "a string of 5000 bytes (at most 4096)"
  bool cells = false;  // a complete layer (type 10) that is marked valid, so its cells follow
};

// Measures the message at the start of data[0..size): complete (and its length), partial (more
// bytes needed) or refused (a limit or shape the decoder will not take). have_image tells
// whether the reader has a layer for type 10: without one, as for an invalid type, only the
// type, argument and name belong to the message.
VornFrame vorn_msg_measure(const uint8_t* data, size_t size, int network, int have_image);
