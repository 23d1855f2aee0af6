/*
 * Turns exchange messages into archive bytes and back, measures an incoming message before it is
 * decoded, and compares a stored image message with its layer. Serialize, vorn_msg_measure and
 * VornImageLayout each walk the same field order, so a change to the wire form in one has to be
 * made in the others. Measuring runs first on raw bytes and yields a length or a refusal;
 * Serialize then reads those bytes through the archive. Layer bytes are laid out in three parts,
 * so that cells can be compared or copied from where they lie.
 */
#include "exchange/vorn_msg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "raster/archive.h"
#include "raster/raster.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"

namespace {

// Swapping is its own inverse, so storing and loading share this. In network order type 10 becomes
// 0x0A000000, which a little-endian write sends as 00 00 00 0A.
uint32_t type_on_wire(int32_t type, int network) {
  const uint32_t v = static_cast<uint32_t>(type);
  return network ? __builtin_bswap32(v) : v;
}

}  // namespace

void vorn_write_string(CArchive& ar, const std::string& s) {
  const size_t n = s.size();
  // FF marks a longer form, so a length of 255 already takes the 2-byte form; 300 is written as FF
  // 2C 01. FFFF in the 2-byte field marks the 4-byte form in turn.
  if (n < 0xFF) {
    ar.WriteByte(static_cast<uint8_t>(n));
  } else if (n < 0xFFFE) {
    ar.WriteByte(0xFF);
    ar.WriteWord(static_cast<uint16_t>(n));
  } else {
    ar.WriteByte(0xFF);
    ar.WriteWord(0xFFFF);
    ar.WriteDWord(static_cast<uint32_t>(n));
  }
  ar.Write(s.data(), n);
}

int vorn_read_string(CArchive& ar, std::string& s, size_t max_length) {
  s.clear();
  size_t n = ar.ReadByte();
  if (n == 0xFF) {
    n = ar.ReadWord();
    if (n == 0xFFFF) n = ar.ReadDWord();
  }
  // Checked before the resize, so that an announced length cannot cause an allocation larger than
  // the limit or than the bytes that are there. On failure s stays empty.
  if (ar.Failed() || n > max_length || n > ar.Remaining()) {
    ar.MarkFailed();
    return 0;
  }
  s.resize(n);
  ar.Read(s.data(), n);
  return 1;
}

const char* CVornMsg::InvalidReason() const {
  if (m_nType < VORN_CLOSE || m_nType > VORN_TEXT_ACK) return "Eror: Invalid image exchange type";
  if (m_nType == VORN_IMAGE && !m_pImage) return "Eror: Attempt to transfer image without an image!";
  return nullptr;
}

int CVornMsg::IsValid() const {
  if (const char* why = InvalidReason()) {
    report_error(why, nullptr);
    return 0;
  }
  return 1;
}

void CVornMsg::Serialize(CArchive& ar, int network) {
  if (ar.IsStoring()) {
    // An invalid message is reported and leaves the archive untouched, with no partial header.
    if (!IsValid()) return;
    ar.WriteDWord(type_on_wire(m_nType, network));
    ar.WriteByte(static_cast<uint8_t>(m_nArg));
    const size_t name_length = m_pszName ? std::strlen(m_pszName) : 0;
    // The field holds the length plus one, so 0 can mean no name: "abc" is stored as 4 and then
    // three characters.
    ar.WriteDWord(name_length ? static_cast<uint32_t>(name_length + 1) : 0);  // "" as none
    ar.Write(m_pszName, name_length);
    switch (m_nType) {
      case VORN_PING_REPLY:
      case VORN_PORT_REPLY:
        // Just the first string travels; without a list or with an empty one, an empty string goes
        // out, since the reader expects one.
        vorn_write_string(ar, m_pStrings && !m_pStrings->empty() ? m_pStrings->front() : "");
        break;
      case VORN_IMAGE: m_pImage->Serialize(ar, network); break;
      case VORN_TEXT: vorn_write_string(ar, m_pszText ? m_pszText : ""); break;
      case VORN_DOCUMENT_LIST:
        ar.WriteDWord(m_pStrings ? static_cast<uint32_t>(m_pStrings->size()) : 0);
        if (m_pStrings)
          for (const std::string& s : *m_pStrings) vorn_write_string(ar, s);
        break;
      default: break;
    }
    return;
  }

  // These may point into m_name and m_text from an earlier load, so they are reset before that
  // storage changes.
  m_pszName = nullptr;
  m_pszText = nullptr;
  m_name.clear();
  m_text.clear();
  m_nType = static_cast<int32_t>(type_on_wire(static_cast<int32_t>(ar.ReadDWord()), network));
  m_nArg = ar.ReadByte();
  // Read without a swap in either byte order, as it was written; vorn_msg_measure does the same.
  const uint32_t name_field = ar.ReadDWord();
  if (ar.Failed()) return;
  if (name_field) {
    // Cannot wrap, since the field is not 0 here. A field of 1 gives an empty name that is not
    // null.
    const size_t length = name_field - 1;
    if (length > kVornMaxString || length > ar.Remaining()) {
      ar.MarkFailed();
      return;
    }
    try {
      m_name.resize(length);
    } catch (const std::bad_alloc&) {
      report_error("Error allocating document name", nullptr);
      return;
    }
    ar.Read(m_name.data(), length);
    m_pszName = m_name.c_str();
  }
  // The payload is left unread. This also guarantees that m_pImage is set when the image case
  // below uses it.
  if (InvalidReason()) return;  // the reader reports it

  std::string s;
  switch (m_nType) {
    case VORN_PING_REPLY:
    case VORN_PORT_REPLY:
      // The string is read even when there is no list to take it, so that the archive moves past
      // it.
      if (!vorn_read_string(ar, s)) return;
      if (m_pStrings) {
        // A ping reply goes to the front of the list and a port reply to the back, so their order
        // in the list differs from the order of arrival.
        if (m_nType == VORN_PING_REPLY) m_pStrings->push_front(std::move(s));
        else m_pStrings->push_back(std::move(s));
      }
      break;
    case VORN_DOCUMENT_LIST: {
      const uint32_t count = ar.ReadDWord();
      if (ar.Failed() || count > kVornMaxStrings) {
        ar.MarkFailed();
        return;
      }
      for (uint32_t i = 0; i < count; ++i) {
        // A failure midway leaves the strings already appended in the caller's list.
        if (!vorn_read_string(ar, s)) return;
        if (m_pStrings) m_pStrings->push_back(s);
      }
      break;
    }
    case VORN_IMAGE: m_pImage->Serialize(ar, network); break;
    case VORN_TEXT:
      if (!vorn_read_string(ar, m_text)) return;
      // An empty text loads as null, although storing accepts null and "" alike.
      if (!m_text.empty()) m_pszText = m_text.c_str();
      break;
    default: break;
  }
}

// ---- comparing a stored image with its layer ----

namespace {

// The two integers of the georeference that only its archive form carries.
struct GeoreferenceExtras : CGeoreference {
  // Copies the georeference part alone, not the layer's cells.
  explicit GeoreferenceExtras(const CGeoreference& g) : CGeoreference(g) {}
  int32_t extra1() const { return m_nExtra1; }
  int32_t extra2() const { return m_nExtra2; }
};

}  // namespace

VornImageLayout::VornImageLayout(CSRaster& layer, int network) {
  // Leaves Size() at 0, which vorn_image_is_current takes as no match.
  if (network) return;
  // The message as storing it would begin: type, argument, no name, then the layer up to its
  // cells; then its cells and its colour table.
  m_head.WriteDWord(VORN_IMAGE);
  m_head.WriteByte(0);
  m_head.WriteDWord(0);
  // An invalid layer ends the message here: the head is 10 bytes and the other two parts are
  // empty.
  m_head.WriteByte(!layer.IsValid() ? 0 : layer.HasNoDataCells() ? 2 : 1);
  if (layer.IsValid()) {
    const GeoreferenceExtras geo(layer);
    for (double bound : {geo.GetNorth(), geo.GetSouth(), geo.GetWest(), geo.GetEast()})
      m_head.WriteDouble(bound);
    for (int32_t v : {geo.GetProjection(), geo.GetZone(), geo.extra1(), geo.extra2()})
      m_head.WriteDWord(static_cast<uint32_t>(v));
    for (uint32_t v : {layer.GetRows(), layer.GetCols(), layer.GetLayers()}) m_head.WriteDWord(v);
    m_head.WriteDWord(static_cast<uint32_t>(layer.GetCellType()));
    m_head.WriteDWord(static_cast<uint32_t>(layer.GetMin()));
    m_head.WriteDWord(static_cast<uint32_t>(layer.GetMax()));
    m_cells = static_cast<const uint8_t*>(layer.GetData());
    // The first factor is widened so that the product is not formed in 32 bits: 70,000 rows by
    // 70,000 columns would already wrap.
    m_cellBytes = size_t{layer.GetRows()} * layer.GetCols() * layer.GetLayers() *
                  cell_type_size(layer.GetCellType());
    // The qualified call stores the colour table alone, in little-endian order.
    layer.CLut::Serialize(m_tail, 0);
  }
  m_size = m_head.Size() + m_cellBytes + m_tail.Size();
}

int VornImageLayout::Pieces(size_t from, const uint8_t* data[3], size_t size[3]) const {
  const uint8_t* parts[3] = {m_head.Data(), m_cells, m_tail.Data()};
  const size_t sizes[3] = {m_head.Size(), m_cellBytes, m_tail.Size()};
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    // Skips parts that end at or before from, and empty ones too, so a null m_cells is not handed
    // out. With parts of 82, 400 and 20 bytes, from 100 gives 382 bytes of cells starting at cell
    // byte 18, then the 20 of the tail.
    if (from >= sizes[i]) {
      from -= sizes[i];
      continue;
    }
    data[n] = parts[i] + from;
    size[n++] = sizes[i] - from;
    from = 0;
  }
  return n;
}

// out receives byte from at its start; it is not indexed by message position, unlike stored in
// Matches.
void VornImageLayout::CopyTo(uint8_t* out, size_t from, size_t to) const {
  const uint8_t* data[3];
  size_t size[3];
  const int n = Pieces(from, data, size);
  for (int i = 0; i < n && from < to; ++i) {
    const size_t k = std::min(size[i], to - from);
    std::memcpy(out, data[i], k);
    out += k;
    from += k;
  }
}

// Both from and to are positions in the whole message, and stored points at its byte 0. Bytes past
// Size() are not compared, so a caller must check the lengths itself.
bool VornImageLayout::Matches(const uint8_t* stored, size_t from, size_t to) const {
  const uint8_t* data[3];
  size_t size[3];
  const int n = Pieces(from, data, size);
  for (int i = 0; i < n && from < to; ++i) {
    const size_t k = std::min(size[i], to - from);
    if (std::memcmp(stored + from, data[i], k) != 0) return false;
    from += k;
  }
  return true;
}

bool vorn_image_is_current(const CArchive& stored, CSRaster& layer, int network) {
  const VornImageLayout image(layer, network);
  // The sizes are compared first, which is cheap and keeps Matches within both byte ranges.
  return image.Size() != 0 && stored.Size() == image.Size() &&
         image.Matches(stored.Data(), 0, stored.Size());
}

// ---- measuring a message before it is decoded ----

namespace {

// A read cursor over bytes that may end early: each take reports whether the bytes were there.
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  // pos does not pass size, so the subtraction cannot wrap, whereas pos + n could for a large n.
  bool has(uint64_t n) const { return n <= size - pos; }
  bool skip(uint64_t n) {
    if (!has(n)) return false;
    pos += static_cast<size_t>(n);
    return true;
  }
  bool u8(uint32_t& v) {
    if (!has(1)) return false;
    v = data[pos++];
    return true;
  }
  bool u16(uint32_t& v) {
    if (!has(2)) return false;
    v = data[pos] | data[pos + 1] << 8;
    pos += 2;
    return true;
  }
  bool u32(uint32_t& v, int network = 0) {
    if (!has(4)) return false;
    v = static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
        static_cast<uint32_t>(data[pos + 2]) << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
    if (network) v = __builtin_bswap32(v);
    pos += 4;
    return true;
  }
};

// format may hold up to two %llu conversions; a longer result is cut to fit the buffer.
std::string text_of(const char* format, unsigned long long a, unsigned long long b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

VornFrame partial() { return {VORN_FRAME_PARTIAL, 0, {}}; }
VornFrame refused(std::string why) { return {VORN_FRAME_REFUSED, 0, std::move(why)}; }

// One archive string: true when measured (or refused into why), false when bytes are missing.
bool measure_string(Cursor& c, std::string& why) {
  uint32_t n;
  if (!c.u8(n)) return false;
  if (n == 0xFF) {
    if (!c.u16(n)) return false;
    if (n == 0xFFFF && !c.u32(n)) return false;
  }
  // Refused as soon as the prefix is read, without waiting for the characters: FF 88 13 announces
  // 5000 and is enough.
  if (n > kVornMaxString) {
    why = text_of("a string of %llu bytes (at most %llu)", n, kVornMaxString);
    return true;
  }
  return c.skip(n);
}

// The archive form of a layer (valid byte, georeference, shape, range, cells, colour table).
bool measure_layer(Cursor& c, int network, std::string& why) {
  uint32_t valid;
  if (!c.u8(valid)) return false;
  if (valid == 0) return true;
  // The four bounds take 4 bytes each in network order and 8 otherwise; the four integers after
  // them take 4 in both.
  if (!c.skip(network ? 4 * 4 : 4 * 8) || !c.skip(4 * 4)) return false;
  uint32_t rows, cols, layers, type, min, max;
  if (!c.u32(rows, network) || !c.u32(cols, network) || !c.u32(layers, network) ||
      !c.u32(type, network) || !c.skip(8))
    return false;
  const size_t width = cell_type_size(static_cast<int32_t>(type));
  uint64_t cells = 0;
  if (width == 0 || rows == 0 || cols == 0 || layers == 0) {
    why = text_of("a layer of %llu by %llu cells", rows, cols) +
          text_of(", %llu values per cell, cell type %llu", layers, type);
    return true;
  }
  // Three 32-bit factors can exceed 64 bits (65,536 by 65,536 by 2^32 does), so each product is
  // checked before the limit is applied.
  if (__builtin_mul_overflow(uint64_t{rows}, uint64_t{cols}, &cells) ||
      __builtin_mul_overflow(cells, uint64_t{layers}, &cells) || cells > kVornMaxCells) {
    why = text_of("a layer of %llu by %llu cells", rows, cols) +
          text_of(" and %llu values per cell (at most %llu values)", layers, kVornMaxCells);
    return true;
  }
  if (!c.skip(cells * width)) return false;
  uint32_t colour;
  // This is the colour table's own range, stored after the cells; the layer's range was skipped
  // above.
  if (!c.u32(min, network) || !c.u32(max, network) || !c.u8(colour)) return false;
  // Computed in 64 bits because the full 32-bit range has 2^32 values. A range of 0 to 255 gives
  // 256 entries, or 3,072 bytes; a count outside 1 to kLutMaxEntries adds no bytes.
  const int64_t count = int64_t{static_cast<int32_t>(max)} - static_cast<int32_t>(min) + 1;
  if (count >= 1 && count <= kLutMaxEntries) return c.skip(static_cast<uint64_t>(count) * 12);
  return true;
}

}  // namespace

VornFrame vorn_msg_measure(const uint8_t* data, size_t size, int network, int have_image) {
  Cursor c{data, size};
  uint32_t type, arg, name_field;
  if (!c.u32(type, network) || !c.u8(arg) || !c.u32(name_field)) return partial();
  if (name_field > kVornMaxString + 1)
    return refused(
        text_of("a document name of %llu bytes (at most %llu)", name_field - 1ull, kVornMaxString));
  if (name_field && !c.skip(name_field - 1)) return partial();

  const int32_t t = static_cast<int32_t>(type);
  // The same test as InvalidReason, so measuring stops where Serialize stops: after the name when
  // the message is invalid.
  const bool valid = t >= VORN_CLOSE && t <= VORN_TEXT_ACK && (t != VORN_IMAGE || have_image);
  std::string why;
  bool whole = true, cells = false;
  if (valid) {
    switch (t) {
      case VORN_PING_REPLY:
      case VORN_PORT_REPLY:
      case VORN_TEXT: whole = measure_string(c, why); break;
      case VORN_DOCUMENT_LIST: {
        uint32_t count;
        whole = c.u32(count);
        if (whole && count > kVornMaxStrings)
          why = text_of("a list of %llu documents (at most %llu)", count, kVornMaxStrings);
        // Ends at the first string that is incomplete or refused.
        for (uint32_t i = 0; whole && why.empty() && i < count; ++i) whole = measure_string(c, why);
        break;
      }
      case VORN_IMAGE: {
        const size_t at = c.pos;
        whole = measure_layer(c, network, why);
        // Reading data[at] is in bounds, since whole means that measure_layer has taken that byte.
        cells = whole && data[at] != 0;  // the valid byte
        break;
      }
      default: break;
    }
  }
  // A refusal comes first, so a message over a limit is rejected even while most of its bytes are
  // still to come.
  if (!why.empty()) return refused(std::move(why));
  if (!whole) return partial();
  return {VORN_FRAME_COMPLETE, c.pos, {}, cells};
}
