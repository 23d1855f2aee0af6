/*
 * Changes the value type of a layer's cells and copies cells from one layer to another.
 * Conversions go through convert_cells, which picks the source type, then convert_from, which
 * picks the target type, and convert_run, which does the work in chunks. Changing the type works
 * within the layer's own block, resized before or after the conversion as needed. The copies
 * between layers clear m_bValid first and set it again only once the cells are in place.
 */
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "raster/current_raster.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

namespace {

// One element converted by the cell rule: integers keep the low bits of the value truncated
// toward zero, reals are rounded to the target precision.
template <class To, class From>
inline To convert_value(From v) {
  // An int32 of 300 becomes 44 as int8 (300 - 256). A real goes through int64 first, because
  // casting it straight to an integer type too small for it is undefined in C++: 300.9 becomes
  // 300, then 44, and -1.7 becomes -1.
  if constexpr (std::is_integral_v<To> && std::is_integral_v<From>) return static_cast<To>(v);
  else if constexpr (std::is_integral_v<To>)
    return static_cast<To>(truncate_to_int64(static_cast<double>(v)));
  else return static_cast<To>(v);
}

// Converts n elements from src to dst, which may be the same block. Each chunk is read into a
// buffer before it is written; widening in place runs from the last chunk down, so that nothing
// is overwritten before it has been read.
template <class From, class To>
void convert_run(const void* src, void* dst, size_t n, bool backward) {
  constexpr size_t kChunk = 2048;
  From buf[kChunk];
  To out[kChunk];
  const char* s = static_cast<const char*>(src);
  char* d = static_cast<char*>(dst);
  auto chunk = [&](size_t first, size_t count) {
    std::memcpy(buf, s + first * sizeof(From), count * sizeof(From));
    for (size_t i = 0; i < count; ++i) out[i] = convert_value<To>(buf[i]);
    std::memcpy(d + first * sizeof(To), out, count * sizeof(To));
  };
  // Widening 5000 int8 cells to int32 in place takes cells 2952 to 4999 first, then 904 to 2951,
  // then 0 to 903. The first chunk writes from byte 11808 on, above the 2952 source bytes still
  // unread. Going forward, the first write would cover bytes 0 to 8191 and destroy cells not yet
  // read.
  if (backward) {
    for (size_t end = n; end > 0;) {
      const size_t count = end < kChunk ? end : kChunk;
      end -= count;
      chunk(end, count);
    }
  } else {
    for (size_t first = 0; first < n; first += kChunk)
      chunk(first, n - first < kChunk ? n - first : kChunk);
  }
}

template <class From>
void convert_from(const void* src, void* dst, size_t n, int32_t to, bool backward) {
  switch (to) {
    case RASTER_INT8: convert_run<From, int8_t>(src, dst, n, backward); break;
    case RASTER_INT16: convert_run<From, int16_t>(src, dst, n, backward); break;
    case RASTER_INT32: convert_run<From, int32_t>(src, dst, n, backward); break;
    case RASTER_FLOAT32: convert_run<From, float>(src, dst, n, backward); break;
    case RASTER_FLOAT64: convert_run<From, double>(src, dst, n, backward); break;
    default: break;
  }
}

void convert_cells(const void* src, int32_t from, void* dst, int32_t to, size_t n) {
  // The two blocks must be the same or not overlap at all. Narrowing in place runs forward, since
  // a cell's new position is never past its old one.
  const bool backward = src == dst && cell_type_size(to) > cell_type_size(from);
  switch (from) {
    case RASTER_INT8: convert_from<int8_t>(src, dst, n, to, backward); break;
    case RASTER_INT16: convert_from<int16_t>(src, dst, n, to, backward); break;
    case RASTER_INT32: convert_from<int32_t>(src, dst, n, to, backward); break;
    case RASTER_FLOAT32: convert_from<float>(src, dst, n, to, backward); break;
    case RASTER_FLOAT64: convert_from<double>(src, dst, n, to, backward); break;
    default: break;
  }
}

}  // namespace

// n is not checked against either block, so the caller must pass a count that fits both. An
// unknown source type is read as int8.
void CSRaster::CopyAsInt32(const void* cells, RasterCellType type, size_t n) {
  if (!cells || !m_pCells) return;
  convert_cells(cells, cell_type_valid(type) ? type : RASTER_INT8, m_pCells, RASTER_INT32, n);
}

int CSRaster::ChangeCellType(RasterCellType newType) {
  if (newType == m_nCellType) return 1;
  // The refusals come before m_bValid is cleared, so a refused call changes nothing in the layer.
  if (m_nShareMode != SHARE_PRIVATE) {
    report_error("Cannot change the size of a shared view. Dimensions unchanged.", nullptr);
    return 0;
  }
  const size_t newWidth = cell_type_size(newType);
  const size_t oldWidth = cell_type_size(m_nCellType);
  if (newWidth == 0 || oldWidth == 0) {
    report_error("Cannot change a layer to or from an unknown cell type", nullptr);
    return 0;
  }
  m_bValid = 0;
  if (!m_pCells) {
    m_nCellType = newType;
    m_nBytesPerCell = static_cast<unsigned>(newWidth);
    return 1;
  }
  const size_t n = GetElementCount();
  const size_t size = n * newWidth;
  ReallocGuard guard(*this);
  // Growing comes before the conversion and shrinking after it, so the block is large enough
  // throughout. 1000 cells going from int8 to float64 first grow from 1000 to 8000 bytes; going
  // back, they are converted before the block is cut. If growing fails, realloc leaves the old
  // block alone and the cells keep their old type.
  if (size > m_nByteLength) {
    void* p = std::realloc(m_pCells, size);
    if (!p) {
      report_error("Error occurred resizing layer (increasing cell memory size).", nullptr);
      return 0;
    }
    forget_current_raster(m_pCells);
    m_pCells = p;
    m_nByteLength = size;
  }
  convert_cells(m_pCells, m_nCellType, m_pCells, newType, n);
  // A size of 0 is kept away from realloc, which may free the block in that case and return null.
  if (size < m_nByteLength && size > 0) {
    // A failed shrink keeps the larger block: the cells are already converted.
    if (void* p = std::realloc(m_pCells, size)) {
      forget_current_raster(m_pCells);
      m_pCells = p;
    }
  }
  m_nCellType = newType;
  m_nBytesPerCell = static_cast<unsigned>(newWidth);
  m_nByteLength = size;
  store_current_raster(m_pCells, m_nCellType, static_cast<int>(m_nCols));
  m_bModified = 0;
  return 1;
}

int CSRaster::CopyFrom(const CSRaster& source) {
  m_bValid = 0;
  if (!source.m_bValid) return 0;
  if (&source == this) {
    m_bValid = 1;
    return 1;
  }
  CGeoreference::operator=(source);
  m_nRows = source.m_nRows;
  m_nCols = source.m_nCols;
  m_nLayers = source.m_nLayers;
  m_nBytesPerCell = source.m_nBytesPerCell;
  m_nCellType = source.m_nCellType;
  SetRange(source.GetMin(), source.GetMax());
  m_bColour = source.m_bColour;
  // A shared layer keeps int32 cells: the source is converted into its block.
  const bool shared = m_nShareMode != SHARE_PRIVATE;
  if (shared) {
    m_nCellType = RASTER_INT32;
    m_nBytesPerCell = 4;
  }
  if (!Allocate()) return 0;
  const size_t have = GetElementCount(), src = source.GetElementCount();
  const size_t n = have < src ? have : src;
  if (shared) CopyAsInt32(source.m_pCells, source.m_nCellType, n);
  else if (n) std::memcpy(m_pCells, source.m_pCells, n * cell_type_size(m_nCellType));
  if (HasTable() && source.HasTable()) {
    const int count = GetCount() < source.GetCount() ? GetCount() : source.GetCount();
    for (int c = 0; c < 3; ++c)
      std::memcpy(m_pChannel[c], source.m_pChannel[c], static_cast<size_t>(count) * sizeof(float));
  }
  m_bValid = 1;
  return 1;
}

int CSRaster::CopyCells(const CSRaster& source) {
  m_bValid = 0;
  if (!source.m_bValid || source.m_nRows != m_nRows || source.m_nCols != m_nCols ||
      source.m_nCellType != m_nCellType)
    return 0;
  // Each source cell must hold at least as many values as this layer's cells.
  if (source.m_nLayers < m_nLayers) return 0;
  // The range widens to cover both layers: 0 to 10 here and -5 to 7 in the source give -5 to 10.
  SetRange(source.GetMin() < GetMin() ? source.GetMin() : GetMin(),
           source.GetMax() > GetMax() ? source.GetMax() : GetMax());
  const size_t width = cell_type_size(m_nCellType);
  const size_t have = GetElementCount(), src = source.GetElementCount();
  const size_t n = have < src ? have : src;
  if (width && n && &source != this) std::memcpy(m_pCells, source.m_pCells, n * width);
  m_bValid = 1;
  return 1;
}
