// The archive form of a layer: host form (little-endian, bounds as doubles, cells as one run)
// and network form (every 16- and 32-bit item big-endian, bounds as int32, cells value by
// value). Loading treats the stream as untrusted: sizes, cell type and colour count are checked
// against what the stream still holds before anything is allocated or read.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "raster/archive.h"
#include "raster/raster.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"

// ---- CArchive ----

CArchive::CArchive() : m_mode(store) {}

// The mode stays store, so the same Serialize code runs on a measuring archive, but Extend then
// only adds up sizes and hands out no buffer.
CArchive::CArchive(MeasureTag) : m_mode(store), m_measuring(true) {}

CArchive::CArchive(const void* data, size_t size) : m_mode(load) {
  if (size) {
    m_own.reset(new uint8_t[size]);
    std::memcpy(m_own.get(), data, size);
  }
  m_data = m_own.get();
  m_size = m_cap = size;
}

// No copy is made, so the caller's block must outlive the archive. Reserve and Extend never grow a
// loading archive, so m_data keeps pointing at that block.
CArchive::CArchive(ViewTag, const void* data, size_t size)
    : m_mode(load), m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

// Capacity at least doubles, so a long run of small writes costs few copies. Pointers handed out
// by Extend earlier dangle afterwards, because the old block is freed when m_own is replaced.
void CArchive::Grow(size_t need) {
  const size_t cap = std::max(need, m_cap * 2);
  std::unique_ptr<uint8_t[]> grown(new uint8_t[cap]);  // not cleared: every byte is written
  if (m_size) std::memcpy(grown.get(), m_own.get(), m_size);
  m_own = std::move(grown);
  m_cap = cap;
  m_data = m_own.get();
}

// n is the wanted total capacity, not an addition to the bytes already written.
void CArchive::Reserve(size_t n) {
  if (m_mode == store && !m_measuring && n > m_cap) Grow(n);
}

// Only the length goes back to 0; the buffer and its capacity are kept for reuse, and a failure
// mark is not reset.
void CArchive::Clear() {
  if (m_mode == store) m_size = 0;
}

// Adds n bytes at the end and returns where the caller must write all of them. Null has two
// meanings: in load mode the archive is marked failed, while in measuring mode the size has been
// counted and there is nothing to write.
uint8_t* CArchive::Extend(size_t n) {
  if (m_mode == load) {  // nothing is written into a loading archive
    m_failed = true;
    return nullptr;
  }
  if (m_measuring) {
    m_size += n;
    return nullptr;
  }
  if (n > m_cap - m_size) Grow(m_size + n);
  uint8_t* p = m_own.get() + m_size;
  m_size += n;
  return p;
}

void CArchive::Write(const void* data, size_t size) {
  if (uint8_t* p = Extend(size); p && size) std::memcpy(p, data, size);
}

void CArchive::WriteWord(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  Write(b, 2);
}

void CArchive::WriteDWord(uint32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  Write(b, 4);
}

void CArchive::WriteDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  WriteDWord(static_cast<uint32_t>(bits));
  WriteDWord(static_cast<uint32_t>(bits >> 32));
}

// A short read copies what is left, fills the rest of data with zeros and marks the archive
// failed. Callers can therefore read a run of fields and test Failed() once, as both Serialize
// methods do, without meeting uninitialised values.
size_t CArchive::Read(void* data, size_t size) {
  size_t n = size <= Remaining() ? size : Remaining();
  if (n) std::memcpy(data, m_data + m_pos, n);
  m_pos += n;
  if (n < size) {
    std::memset(static_cast<uint8_t*>(data) + n, 0, size - n);
    m_failed = true;
  }
  return n;
}

// Unlike Read, a short Take consumes nothing and returns null. The pointer leads straight into the
// archive's data, with no promise of alignment, and lives only as long as that data.
const uint8_t* CArchive::Take(size_t n) {
  if (n > Remaining()) {
    m_failed = true;
    return nullptr;
  }
  const uint8_t* p = m_data + m_pos;
  m_pos += n;
  return p;
}

uint8_t CArchive::ReadByte() {
  uint8_t v;
  Read(&v, 1);
  return v;
}

uint16_t CArchive::ReadWord() {
  uint8_t b[2];
  Read(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t CArchive::ReadDWord() {
  uint8_t b[4];
  Read(b, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

double CArchive::ReadDouble() {
  uint64_t lo = ReadDWord();
  uint64_t hi = ReadDWord();
  uint64_t bits = lo | hi << 32;
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// ---- the two forms ----

namespace {

const char kShortRead[] = "Reading data from socket";
const char kShortReadWide[] = "Error: Reading data from socket";
const char kBadShape[] = "Error: Bad raster size or cell type received";

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
// 64-bit cells travel as two 32-bit items, the low one first, each in network order.
uint64_t swap64_words(uint64_t v) {
  // 0x0102030405060708 gives 0x0403020108070605, whose little-endian bytes in memory are 05 06 07
  // 08 01 02 03 04. Applying it twice gives the value back, so storing and loading share it.
  return swap32(static_cast<uint32_t>(v)) | uint64_t{swap32(static_cast<uint32_t>(v >> 32))} << 32;
}

// 32-bit items of the form: little-endian as written, or in network order.
void put32(CArchive& ar, uint32_t v, int network) { ar.WriteDWord(network ? swap32(v) : v); }
// ReadDWord assembles little-endian, so the network bytes 00 00 00 01 first come out as 0x01000000
// and the swap makes them 1.
uint32_t get32(CArchive& ar, int network) {
  uint32_t v = ar.ReadDWord();
  return network ? swap32(v) : v;
}
void put_int(CArchive& ar, int32_t v, int network) { put32(ar, static_cast<uint32_t>(v), network); }
int32_t get_int(CArchive& ar, int network) { return static_cast<int32_t>(get32(ar, network)); }

void put_float(CArchive& ar, float v, int network) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put32(ar, bits, network);
}
float get_float(CArchive& ar, int network) {
  uint32_t bits = get32(ar, network);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// The network form carries a bound as int32, so the .5 of 12.5 does not survive; the host form
// brings the same double back.
void put_bound(CArchive& ar, double v, int network) {
  if (network) put_int(ar, saturate_to_int32(v), 1);
  else ar.WriteDouble(v);
}
double get_bound(CArchive& ar, int network) {
  return network ? static_cast<double>(get_int(ar, 1)) : ar.ReadDouble();
}

// Cells value by value in network order, converted in place in the archive's buffer.
template <typename U>
void swap_copy(uint8_t* out, const void* in, size_t n) {
  const U* p = static_cast<const U*>(in);
  for (size_t i = 0; i < n; ++i) {
    U v;
    if constexpr (sizeof(U) == 2) v = swap16(p[i]);
    else if constexpr (sizeof(U) == 4) v = swap32(p[i]);
    else v = swap64_words(p[i]);
    std::memcpy(out + i * sizeof(U), &v, sizeof(U));
  }
}

void store_network_cells(CArchive& ar, const void* cells, RasterCellType type, size_t n) {
  const size_t width = cell_type_size(type);
  uint8_t* out = ar.Extend(n * width);
  if (!out) return;  // measuring
  switch (width) {
    case 1: std::memcpy(out, cells, n); break;
    case 2: swap_copy<uint16_t>(out, cells, n); break;
    case 4: swap_copy<uint32_t>(out, cells, n); break;
    case 8: swap_copy<uint64_t>(out, cells, n); break;
    default: break;
  }
}

// Cells as they arrived (host order, or network order swapped) into the layer in one pass,
// clamped: below the minimum becomes the minimum; not at most the maximum (above it, or NaN)
// becomes the maximum. Integer cells compare with the bounds cut to their width.
template <typename T>
void decode_values(const uint8_t* in, void* cells, size_t n, int network, int32_t min,
                   int32_t max) {
  using U = std::conditional_t<
      sizeof(T) == 1, uint8_t,
      std::conditional_t<sizeof(T) == 2, uint16_t,
                         std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  T* p = static_cast<T*>(cells);
  // For float cells the int32 bounds are themselves rounded, since a float holds 24 significant
  // bits: 16777217 becomes 16777216.
  const T lo = static_cast<T>(min), hi = static_cast<T>(max);
  auto put = [&](size_t i, U bits) {
    T v;
    std::memcpy(&v, &bits, sizeof v);
    p[i] = v < lo ? lo : (v <= hi ? v : hi);
  };
  if (!network || sizeof(T) == 1) {
    for (size_t i = 0; i < n; ++i) {
      U bits;
      std::memcpy(&bits, in + i * sizeof(T), sizeof bits);
      put(i, bits);
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    U bits;
    std::memcpy(&bits, in + i * sizeof(T), sizeof bits);
    if constexpr (sizeof(T) == 2) bits = swap16(bits);
    else if constexpr (sizeof(T) == 4) bits = swap32(bits);
    else if constexpr (sizeof(T) == 8) bits = swap64_words(bits);
    put(i, bits);
  }
}

void decode_cells(const uint8_t* in, void* cells, RasterCellType type, size_t n, int network,
                  int32_t min, int32_t max) {
  switch (type) {
    case RASTER_INT8: decode_values<int8_t>(in, cells, n, network, min, max); break;
    case RASTER_INT16: decode_values<int16_t>(in, cells, n, network, min, max); break;
    case RASTER_INT32: decode_values<int32_t>(in, cells, n, network, min, max); break;
    case RASTER_FLOAT32: decode_values<float>(in, cells, n, network, min, max); break;
    case RASTER_FLOAT64: decode_values<double>(in, cells, n, network, min, max); break;
  }
}

}  // namespace

// The form is minimum, maximum, a colour byte and, if there is a table, three runs of floats, one
// channel after another. No flag says whether the table follows: loading works it out from the
// size of the range, so both sides must agree on which ranges have one.
void CLut::Serialize(CArchive& ar, int network) {
  if (ar.IsStoring()) {
    put_int(ar, m_nMin, network);
    put_int(ar, m_nMax, network);
    ar.WriteByte(static_cast<uint8_t>(m_bColour));
    if (!HasTable()) return;
    const size_t count = static_cast<size_t>(GetCount());
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < count; ++i) put_float(ar, m_pChannel[c][i], network);
    return;
  }

  const int32_t min = get_int(ar, network);
  const int32_t max = get_int(ar, network);
  const int32_t colour = ar.ReadByte();
  if (ar.Failed()) return;
  SetRange(min, max);
  m_bColour = colour;
  Rebuild();
  const int64_t count = GetRangeSize();
  if (count < 1 || count > kLutMaxEntries) return;
  // Three channels of 4-byte floats make 12 bytes an entry, so 256 entries need 3072 bytes.
  if (ar.Remaining() < static_cast<size_t>(count) * 12) {
    ar.MarkFailed();  // nothing partial is taken; the layer reports and stays invalid
    return;
  }
  for (int c = 0; c < 3; ++c)
    for (int64_t i = 0; i < count; ++i) {
      const float v = get_float(ar, network);
      // The value is read even when Rebuild made no table, so that the archive ends up past this
      // block and whatever follows is read from the right place.
      if (HasTable()) m_pChannel[c][i] = v;
    }
}

// Loading reads the header into locals and checks it before changing any field but m_bValid, so a
// refused header leaves the old shape and cells, marked invalid. The flag is set again only on the
// last line, which makes each earlier failure leave an invalid layer. Both directions must keep
// the same field order.
void CSRaster::Serialize(CArchive& ar, int network) {
  if (ar.IsStoring()) {
    // The valid byte is 2 for a layer whose no-data cells hold its minimum (a reader that
    // tests the byte for 0 takes either as valid).
    ar.WriteByte(!m_bValid ? 0 : m_bNoDataCells ? 2 : 1);
    if (!m_bValid) return;
    put_bound(ar, m_dNorth, network);
    put_bound(ar, m_dSouth, network);
    put_bound(ar, m_dWest, network);
    put_bound(ar, m_dEast, network);
    put_int(ar, m_nProjection, network);
    put_int(ar, m_nZone, network);
    put_int(ar, m_nExtra1, network);
    put_int(ar, m_nExtra2, network);
    put32(ar, m_nRows, network);
    put32(ar, m_nCols, network);
    put32(ar, m_nLayers, network);
    put_int(ar, static_cast<int32_t>(m_nCellType), network);
    put_int(ar, GetMin(), network);
    put_int(ar, GetMax(), network);
    // The cast makes the product size_t from the first step; multiplied as 32-bit counts, 65536 x
    // 65536 would wrap to 0.
    const size_t n = static_cast<size_t>(m_nRows) * m_nCols * m_nLayers;
    if (network) store_network_cells(ar, m_pCells, m_nCellType, n);
    else ar.Write(m_pCells, n * cell_type_size(m_nCellType));
    CLut::Serialize(ar, network);
    return;
  }

  m_bValid = 0;
  const uint8_t validByte = ar.ReadByte();
  if (validByte == 0) return;

  const double north = get_bound(ar, network);
  const double south = get_bound(ar, network);
  const double west = get_bound(ar, network);
  const double east = get_bound(ar, network);
  const int32_t projection = get_int(ar, network);
  const int32_t zone = get_int(ar, network);
  const int32_t extra1 = get_int(ar, network);
  const int32_t extra2 = get_int(ar, network);
  const uint32_t rows = get32(ar, network);
  const uint32_t cols = get32(ar, network);
  const uint32_t layers = get32(ar, network);
  const int32_t type = get_int(ar, network);
  const int32_t min = get_int(ar, network);
  const int32_t max = get_int(ar, network);
  if (ar.Failed()) {
    report_error(kShortReadWide, nullptr);
    return;
  }

  const size_t width = cell_type_size(static_cast<RasterCellType>(type));
  size_t n = 0;
  // The chain stops at the first failure, so n is used only when the step before it did not
  // overflow. The last test divides instead of multiplying, which proves that n * width below fits
  // in size_t; width is known not to be 0 by then.
  bool shape_ok =
      width != 0 && rows && cols && layers &&
      !__builtin_mul_overflow(static_cast<size_t>(rows), static_cast<size_t>(cols), &n) &&
      !__builtin_mul_overflow(n, static_cast<size_t>(layers), &n) &&
      n <= std::numeric_limits<size_t>::max() / width;
  if (!shape_ok) {
    report_error(kBadShape, nullptr);
    return;
  }
  const RasterCellType cellType = static_cast<RasterCellType>(type);
  const size_t bytes = n * width;
  if (bytes > ar.Remaining()) {
    // Refused before allocating: a stream cannot hold fewer bytes than its cells.
    report_error(width <= 2 ? kShortRead : kShortReadWide, nullptr);
    return;
  }

  Set(north, south, west, east, projection, zone, extra1, extra2);
  if (m_pSharedImage || m_nShareMode != SHARE_PRIVATE) {
    ReallocGuard guard(*this);
    // Runs while the share mode, dimensions and cell type still describe the old block; they are
    // overwritten only afterwards.
    ReleaseCells();  // a mapped block is detached, never freed as private memory
  }
  m_nShareMode = SHARE_PRIVATE;
  m_strShareName.clear();
  m_nRows = rows;
  m_nCols = cols;
  m_nLayers = layers;
  m_nCellType = cellType;
  SetRange(min, max);
  if (!Allocate()) return;

  if (const uint8_t* in = ar.Take(bytes))
    decode_cells(in, m_pCells, cellType, n, network, min, max);
  m_nBytesPerCell = static_cast<unsigned>(width);

  // This section brings its own minimum and maximum, which replace the range set above; the cells
  // have already been clamped to the first pair.
  CLut::Serialize(ar, network);
  if (ar.Failed()) {
    report_error(kShortReadWide, nullptr);
    return;
  }
  m_bNoDataCells = validByte == 2 ? 1 : 0;
  m_bValid = 1;
}
