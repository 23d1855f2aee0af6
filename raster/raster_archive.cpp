// The archive form of a layer: host form (little-endian, bounds as doubles, cells as one run)
// and network form (every 16- and 32-bit item big-endian, bounds as int32, cells value by
// value). Loading treats the stream as untrusted: sizes, cell type and colour count are checked
// against what the stream still holds before anything is allocated or read.
#include <cmath>
#include <cstring>
#include <limits>

#include "raster/archive.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

// ---- CArchive ----

CArchive::CArchive() : m_mode(store) {}

CArchive::CArchive(const void* data, size_t size)
    : m_mode(load),
      m_buffer(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

void CArchive::Write(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  m_buffer.insert(m_buffer.end(), p, p + size);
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

size_t CArchive::Read(void* data, size_t size) {
  size_t n = size <= Remaining() ? size : Remaining();
  if (n) std::memcpy(data, m_buffer.data() + m_pos, n);
  m_pos += n;
  if (n < size) {
    std::memset(static_cast<uint8_t*>(data) + n, 0, size - n);
    m_failed = true;
  }
  return n;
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

// 32-bit items of the form: little-endian as written, or in network order.
void put32(CArchive& ar, uint32_t v, int network) { ar.WriteDWord(network ? swap32(v) : v); }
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

// Network form of a bound: truncated toward zero to int32 (clamped, NaN 0).
int32_t bound_to_int(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

void put_bound(CArchive& ar, double v, int network) {
  if (network) put_int(ar, bound_to_int(v), 1);
  else ar.WriteDouble(v);
}
double get_bound(CArchive& ar, int network) {
  return network ? static_cast<double>(get_int(ar, 1)) : ar.ReadDouble();
}

// Cells value by value in network order.
void store_network_cells(CArchive& ar, const void* cells, RasterCellType type, size_t n) {
  switch (type) {
    case RASTER_INT8: ar.Write(cells, n); break;
    case RASTER_INT16: {
      const uint16_t* p = static_cast<const uint16_t*>(cells);
      for (size_t i = 0; i < n; ++i) {
        uint16_t be = swap16(p[i]);
        ar.Write(&be, 2);
      }
      break;
    }
    case RASTER_INT32:
    case RASTER_FLOAT32: {
      const uint32_t* p = static_cast<const uint32_t*>(cells);
      for (size_t i = 0; i < n; ++i) put32(ar, p[i], 1);
      break;
    }
    case RASTER_FLOAT64: {
      const uint64_t* p = static_cast<const uint64_t*>(cells);
      for (size_t i = 0; i < n; ++i) {
        put32(ar, static_cast<uint32_t>(p[i]), 1);
        put32(ar, static_cast<uint32_t>(p[i] >> 32), 1);
      }
      break;
    }
  }
}

void load_network_cells(CArchive& ar, void* cells, RasterCellType type, size_t n) {
  switch (type) {
    case RASTER_INT8: ar.Read(cells, n); break;
    case RASTER_INT16: {
      uint16_t* p = static_cast<uint16_t*>(cells);
      for (size_t i = 0; i < n; ++i) {
        uint16_t be;
        ar.Read(&be, 2);
        p[i] = swap16(be);
      }
      break;
    }
    case RASTER_INT32:
    case RASTER_FLOAT32: {
      uint32_t* p = static_cast<uint32_t*>(cells);
      for (size_t i = 0; i < n; ++i) p[i] = get32(ar, 1);
      break;
    }
    case RASTER_FLOAT64: {
      uint64_t* p = static_cast<uint64_t*>(cells);
      for (size_t i = 0; i < n; ++i) {
        uint64_t lo = get32(ar, 1);
        uint64_t hi = get32(ar, 1);
        p[i] = lo | hi << 32;
      }
      break;
    }
  }
}

// Below the minimum becomes the minimum; not at most the maximum (above it, or NaN) becomes
// the maximum. Integer cells compare with the bounds cut to their width.
template <typename T>
void clamp_values(void* cells, size_t n, int32_t min, int32_t max) {
  T* p = static_cast<T*>(cells);
  const T lo = static_cast<T>(min), hi = static_cast<T>(max);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < lo) p[i] = lo;
    else if (!(p[i] <= hi)) p[i] = hi;
  }
}

void clamp_cells(void* cells, RasterCellType type, size_t n, int32_t min, int32_t max) {
  switch (type) {
    case RASTER_INT8: clamp_values<int8_t>(cells, n, min, max); break;
    case RASTER_INT16: clamp_values<int16_t>(cells, n, min, max); break;
    case RASTER_INT32: clamp_values<int32_t>(cells, n, min, max); break;
    case RASTER_FLOAT32: clamp_values<float>(cells, n, min, max); break;
    case RASTER_FLOAT64: clamp_values<double>(cells, n, min, max); break;
  }
}

}  // namespace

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
  if (ar.Remaining() < static_cast<size_t>(count) * 12) {
    ar.MarkFailed();  // nothing partial is taken; the layer reports and stays invalid
    return;
  }
  for (int c = 0; c < 3; ++c)
    for (int64_t i = 0; i < count; ++i) {
      const float v = get_float(ar, network);
      if (HasTable()) m_pChannel[c][i] = v;
    }
}

void CSRaster::Serialize(CArchive& ar, int network) {
  if (ar.IsStoring()) {
    ar.WriteByte(static_cast<uint8_t>(m_bValid));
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
    const size_t n = static_cast<size_t>(m_nRows) * m_nCols * m_nLayers;
    if (network) store_network_cells(ar, m_pCells, m_nCellType, n);
    else ar.Write(m_pCells, n * cell_type_size(m_nCellType));
    CLut::Serialize(ar, network);
    return;
  }

  m_bValid = 0;
  if (ar.ReadByte() == 0) return;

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

  if (network) load_network_cells(ar, m_pCells, cellType, n);
  else ar.Read(m_pCells, bytes);
  clamp_cells(m_pCells, cellType, n, min, max);
  m_nBytesPerCell = static_cast<unsigned>(width);

  CLut::Serialize(ar, network);
  if (ar.Failed()) {
    report_error(kShortReadWide, nullptr);
    return;
  }
  m_bValid = 1;
}
