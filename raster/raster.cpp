/*
 * Owns a layer's cells, which live either in a private heap block or in a mapped shared block of
 * int32 values. Allocate is the centre: it compares the wanted size with the held block, replaces
 * the block if needed, then refreshes the colour table, the legend and the current-raster record.
 * A sharing change sets the old storage aside, lets Allocate build the new one, and then either
 * copies and releases the old or puts it back. Replacing the block happens under a ReallocGuard,
 * which waits for the busy flag and makes later SetBusy(1) calls from other threads wait.
 */
#include "raster/raster.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "raster/current_raster.h"
#include "runtime/error_report.h"

namespace {

const char kSharedResize[] = "Cannot change the size of a shared view. Dimensions unchanged.";

// rows * cols * layers * width without overflow.
bool checked_size(size_t rows, size_t cols, size_t layers, size_t width, size_t* out) {
  size_t n = rows;
  for (size_t f : {cols, layers, width}) {
    // A zero factor is skipped in the test to avoid dividing by it; the product then becomes 0,
    // which Allocate treats as nothing to allocate.
    if (f != 0 && n > std::numeric_limits<size_t>::max() / f) return false;
    n *= f;
  }
  *out = n;
  return true;
}

// Takes a double because the size it reports may be too large for size_t.
void report_allocation_failure(double bytes) {
  char text[128];
  std::snprintf(text, sizeof text, "Unable to allocate memory to initialize raster of size: %.0f",
                bytes);
  report_error(text, nullptr);
}

// Needs at least one element, as it reads p[0] first; GetMinMax makes sure of that.
template <class T>
void min_max_of(const void* cells, size_t n, int* min, int* max) {
  const T* p = static_cast<const T*>(cells);
  auto as_int = [](T v) -> int {
    // Reals are truncated before they are compared, so 2.9 counts as 2. Going through uint32_t
    // keeps the low 32 bits of a number too large for int.
    if constexpr (std::is_integral_v<T>) return v;
    else return static_cast<int32_t>(static_cast<uint32_t>(truncate_to_int64(v)));
  };
  int lo = as_int(p[0]), hi = lo;
  for (size_t i = 1; i < n; ++i) {
    const int v = as_int(p[i]);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  *min = lo;
  *max = hi;
}

template <class T>
void fill_with(void* cells, size_t n, T v) {
  T* p = static_cast<T*>(cells);
  for (size_t i = 0; i < n; ++i) p[i] = v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reallocation lock

CSRaster::ReallocGuard::ReallocGuard(CSRaster& r) : m_r(r) {
  std::unique_lock<std::mutex> lock(r.m_busyMutex);
  const std::thread::id self = std::this_thread::get_id();
  if (r.m_nReallocDepth > 0 && r.m_reallocOwner == self) {
    ++r.m_nReallocDepth;
    return;
  }
  r.m_busyCv.wait(lock, [&] { return !r.m_bBusy && r.m_nReallocDepth == 0; });
  r.m_reallocOwner = self;
  r.m_nReallocDepth = 1;
}

CSRaster::ReallocGuard::~ReallocGuard() {
  std::lock_guard<std::mutex> lock(m_r.m_busyMutex);
  if (--m_r.m_nReallocDepth == 0) {
    m_r.m_reallocOwner = std::thread::id();
    // Painters and other reallocating threads wait on the same condition, so all of them are woken
    // and test again.
    m_r.m_busyCv.notify_all();
  }
}

int CSRaster::IsBusy() const {
  std::lock_guard<std::mutex> lock(m_busyMutex);
  return m_bBusy;
}

// The flag is not a counter: one SetBusy(0) ends the busy state however often it was raised. The
// owner of a guard may raise it without waiting.
void CSRaster::SetBusy(int flag) {
  std::unique_lock<std::mutex> lock(m_busyMutex);
  if (flag) {
    const std::thread::id self = std::this_thread::get_id();
    m_busyCv.wait(lock, [&] { return m_nReallocDepth == 0 || m_reallocOwner == self; });
    m_bBusy = 1;
  } else {
    m_bBusy = 0;
    m_busyCv.notify_all();
  }
}

// ---------------------------------------------------------------------------------------------
// Construction and storage

CSRaster::CSRaster()
    : m_nRows(0),
      m_nCols(0),
      m_nLayers(0),
      m_dInitialValue(0.0),
      m_nCellType(RASTER_INT8),
      m_bValid(0),
      m_bModified(0),
      m_bBusy(0),
      m_nNoData(-1),
      m_bNoDataCells(0),
      m_nShareMode(SHARE_PRIVATE),
      m_pSharedImage(nullptr),
      m_nByteLength(0),
      m_pCells(nullptr),
      m_nBytesPerCell(1),
      m_nReallocDepth(0) {
  // The pointers and the guard depth must be initialised before this call, because Init releases
  // any held cells and Allocate takes a guard.
  Init(10, 10, RASTER_INT8);
  m_nNoData = -1;
}

CSRaster::~CSRaster() {
  ReleaseCells();
  m_nLayers = 0;
  m_bValid = 0;
}

int CSRaster::Init(int rows, int cols, RasterCellType cellType) {
  // Letting the cells go first also keeps Allocate from refusing the new size when the layer was
  // shared.
  ReleaseCells();
  m_nRows = static_cast<unsigned>(rows);
  m_nCols = static_cast<unsigned>(cols);
  m_nLayers = 1;
  m_nCellType = cellType;
  // A type without a known size leaves the earlier width in place.
  if (const size_t w = cell_type_size(cellType)) m_nBytesPerCell = static_cast<unsigned>(w);
  SetRange(0, 1);
  m_dInitialValue = 0.0;
  m_bValid = 0;
  m_bModified = 0;
  m_bNoDataCells = 0;
  m_nShareMode = SHARE_PRIVATE;
  m_strShareName.clear();
  return Allocate();
}

// Leaves dimensions, cell type and sharing state as they are. The byte length of 0 and the null
// pointer make GetElementCount return 0, and calling this again does nothing more to the memory.
void CSRaster::ReleaseCells() {
  // Comes before the block is freed, so that the current-raster record does not go on naming dead
  // memory.
  forget_current_raster(m_pCells);
  if (m_pSharedImage) {
    // Cells inside a mapped block go with the block; they are never passed to free().
    if (m_pCells == m_pSharedImage->GetData()) m_pCells = nullptr;
    delete m_pSharedImage;
    m_pSharedImage = nullptr;
  }
  std::free(m_pCells);
  m_pCells = nullptr;
  m_nByteLength = 0;
}

// SetDimensions and SetCellType change the shape without touching the block, so the count is
// limited by the bytes held. A 10 by 10 int8 layer holds 100 bytes; after
// SetCellType(RASTER_INT32) this returns 25, not 100.
size_t CSRaster::GetElementCount() const {
  if (!m_pCells) return 0;
  size_t width = cell_type_size(m_nCellType);
  if (width == 0) width = 1;
  size_t n;
  if (!checked_size(m_nRows, m_nCols, m_nLayers, 1, &n)) n = std::numeric_limits<size_t>::max();
  const size_t held = m_nByteLength / width;
  return n < held ? n : held;
}

int CSRaster::Allocate() {
  if (const size_t w = cell_type_size(m_nCellType)) m_nBytesPerCell = static_cast<unsigned>(w);
  m_bValid = 0;
  size_t size = 0;
  const bool fits = checked_size(m_nRows, m_nCols, m_nLayers, m_nBytesPerCell, &size);
  // The old cells stay in place here, but the layer is already marked not valid.
  if (fits && size == 0) return 0;

  // Only the byte length is compared. Going from 10 by 10 to 5 by 20 of the same type keeps the
  // block and its contents, so callers that need cleared cells must call Fill.
  if (!fits || !m_pCells || m_nByteLength != size) {
    // Refuses only while cells are held. During a sharing change TakeStorage has already emptied
    // m_pCells, so the new block can be made.
    if (m_nShareMode != SHARE_PRIVATE && m_pCells) {
      // The block keeps its shape, and so does the layer.
      report_error(kSharedResize, nullptr);
      if (m_pSharedImage) {
        m_nRows = static_cast<unsigned>(m_pSharedImage->GetMappedRows());
        m_nCols = static_cast<unsigned>(m_pSharedImage->GetMappedCols());
        m_nLayers = static_cast<unsigned>(m_pSharedImage->GetMappedLayers());
      }
      m_nCellType = RASTER_INT32;
      m_nBytesPerCell = 4;
      return 0;
    }
    if (!fits) {
      ReleaseCells();
      report_allocation_failure(static_cast<double>(m_nRows) * m_nCols * m_nLayers *
                                m_nBytesPerCell);
      return 0;
    }
    ReallocGuard guard(*this);
    // The old block goes before the new one is requested, so a failure from here on leaves the
    // layer without cells. Callers that need the old ones back use TakeStorage first.
    ReleaseCells();
    if (m_nShareMode == SHARE_PRIVATE) {
      // Zeroed: cells that no reader writes (those after the end of a grid that ends early)
      // hold 0, not whatever the heap held.
      m_pCells = std::calloc(size, 1);
      if (!m_pCells) {
        report_allocation_failure(static_cast<double>(size));
        return 0;
      }
      m_nByteLength = size;
    } else {
      m_nCellType = RASTER_INT32;
      m_nBytesPerCell = 4;
      // The image takes int dimensions, so larger ones are turned away before the casts.
      if (m_nRows > INT32_MAX || m_nCols > INT32_MAX || m_nLayers > INT32_MAX) {
        report_error("Setting up shared image", nullptr);
        return 0;
      }
      CSharedImage* image = new CSharedImage;
      if (m_nShareMode == SHARE_OFFERED) {
        if (!image->Create(static_cast<int>(m_nRows), static_cast<int>(m_nCols),
                           static_cast<int>(m_nLayers), m_strShareName)) {
          delete image;
          return 0;
        }
        // Publishes the range in the block; an attaching layer reads it back below.
        image->SetMin(GetMin());
        image->SetMax(GetMax());
      } else {
        if (!image->Attach(m_strShareName)) {
          delete image;
          return 0;
        }
        // The block decides the shape: whatever dimensions the layer had are replaced by the
        // mapped ones.
        m_nRows = static_cast<unsigned>(image->GetMappedRows());
        m_nCols = static_cast<unsigned>(image->GetMappedCols());
        m_nLayers = static_cast<unsigned>(image->GetMappedLayers());
        SetRange(image->GetMin(), image->GetMax());
        // The block already holds the other side's cells, unlike a new one, which is still to be
        // filled.
        m_bValid = 1;
      }
      // Stored only after success, so the failure paths above delete an image that no member
      // refers to.
      m_pSharedImage = image;
      m_pCells = image->GetData();
      m_nByteLength = image->GetCellCount() * 4;
    }
  }

  // Must follow the range change of an attached block, so that the colour table gets the right
  // number of entries.
  Rebuild();
  m_legend.Attach(this);
  store_current_raster(m_pCells, m_nCellType, static_cast<int>(m_nCols));
  m_bModified = 0;
  return 1;
}

int CSRaster::Fill(double value) {
  const size_t n = GetElementCount();
  if (n == 0) return 1;
  if (value == 0.0) {
    // Clears the whole block, including bytes beyond the element count.
    std::memset(m_pCells, 0, m_nByteLength);
    return 1;
  }
  // Integer types take the truncated value cut to their width: 300 in an int8 layer becomes 44.
  // The real types use the value itself.
  const int64_t t = truncate_to_int64(value);
  switch (m_nCellType) {
    case RASTER_INT8: fill_with<int8_t>(m_pCells, n, static_cast<int8_t>(t)); break;
    case RASTER_INT16: fill_with<int16_t>(m_pCells, n, static_cast<int16_t>(t)); break;
    case RASTER_INT32: fill_with<int32_t>(m_pCells, n, static_cast<int32_t>(t)); break;
    case RASTER_FLOAT32: fill_with<float>(m_pCells, n, static_cast<float>(value)); break;
    case RASTER_FLOAT64: fill_with<double>(m_pCells, n, value); break;
    default: break;
  }
  return 1;
}

void CSRaster::GetMinMax(int* min, int* max) const {
  const size_t n = GetElementCount();
  *min = *max = 0;
  if (n == 0) return;
  switch (m_nCellType) {
    case RASTER_INT16: min_max_of<int16_t>(m_pCells, n, min, max); break;
    case RASTER_INT32: min_max_of<int32_t>(m_pCells, n, min, max); break;
    case RASTER_FLOAT32: min_max_of<float>(m_pCells, n, min, max); break;
    case RASTER_FLOAT64: min_max_of<double>(m_pCells, n, min, max); break;
    // An unknown type is read byte by byte, which agrees with GetElementCount using a width of 1
    // for it.
    default: min_max_of<int8_t>(m_pCells, n, min, max); break;
  }
}

int CSRaster::GetCell(int row, int col, int layer) const {
  if (row < 0 || col < 0 || layer < 0 || static_cast<unsigned>(row) >= m_nRows ||
      static_cast<unsigned>(col) >= m_nCols || static_cast<unsigned>(layer) >= m_nLayers)
    return 0;
  // With 4 columns and 3 layers, row 2, column 1, layer 1 is element (2 * 4 + 1) * 3 + 1 = 28.
  const size_t i = (static_cast<size_t>(row) * m_nCols + static_cast<size_t>(col)) * m_nLayers +
                   static_cast<size_t>(layer);
  // The dimensions may have been set without Allocate, so passing the checks above does not prove
  // that the block reaches this far.
  if (i >= GetElementCount()) return 0;
  const int32_t type = cell_type_valid(m_nCellType) ? m_nCellType : RASTER_INT8;
  return cell_read_int(m_pCells, type, i);
}

// Drops a write outside the raster silently. It does not set the modified flag, which is left to
// the caller.
void CSRaster::SetCell(int row, int col, int layer, int value) {
  if (row < 0 || col < 0 || layer < 0 || static_cast<unsigned>(row) >= m_nRows ||
      static_cast<unsigned>(col) >= m_nCols || static_cast<unsigned>(layer) >= m_nLayers)
    return;
  const size_t i = (static_cast<size_t>(row) * m_nCols + static_cast<size_t>(col)) * m_nLayers +
                   static_cast<size_t>(layer);
  if (i >= GetElementCount()) return;
  cell_store(m_pCells, m_nCellType, i, static_cast<double>(value));
}

// ---------------------------------------------------------------------------------------------
// Sharing

CSRaster::Storage CSRaster::TakeStorage() {
  Storage s{m_pCells,      m_pSharedImage, m_nShareMode, m_nCellType,   m_nBytesPerCell,
            m_nByteLength, m_nRows,        m_nCols,      m_nLayers,     GetMin(),
            GetMax(),      m_bValid,       m_bModified,  m_strShareName};
  m_pCells = nullptr;
  m_pSharedImage = nullptr;
  m_nByteLength = 0;
  return s;
}

// Frees whatever a failed attempt left, then takes ownership back. The range is restored before
// Rebuild, which keeps the colours if the number of entries is unchanged.
void CSRaster::RestoreStorage(const Storage& s) {
  ReleaseCells();
  m_pCells = s.cells;
  m_pSharedImage = s.image;
  m_nShareMode = s.mode;
  m_nCellType = s.cellType;
  m_nBytesPerCell = s.bytesPerCell;
  m_nByteLength = s.byteLength;
  m_nRows = s.rows;
  m_nCols = s.cols;
  m_nLayers = s.layers;
  SetRange(s.min, s.max);
  m_bValid = s.valid;
  m_bModified = s.modified;
  m_strShareName = s.name;
  Rebuild();
  m_legend.Attach(this);
}

void CSRaster::ReleaseStorage(Storage& s) {
  forget_current_raster(s.cells);
  if (s.image) {
    // The comparison needs the image alive, so it precedes the delete; cells inside the mapping
    // must not reach free().
    if (s.cells == s.image->GetData()) s.cells = nullptr;
    delete s.image;
    s.image = nullptr;
  }
  std::free(s.cells);
  s.cells = nullptr;
}

int CSRaster::ShareMemory(int share, const std::string& name) {
  if (share) {
    // A layer that is already offered keeps its present name, whatever name is passed.
    if (m_nShareMode == SHARE_OFFERED) return 1;
    if (!m_pCells) {
      report_error("Cannot share a null image!", nullptr);
      return 0;
    }
    return EnterShareMode(SHARE_OFFERED, name);
  }
  if (m_nShareMode != SHARE_OFFERED) return 1;
  return CopyBlockPrivately();
}

int CSRaster::MapSharedMemory(int attach, const std::string& name) {
  if (attach) {
    // The name survives a return to private cells, so the mode has to be tested along with it.
    if (m_nShareMode == SHARE_EXTERNAL && m_strShareName == name) return 1;
    return EnterShareMode(SHARE_EXTERNAL, name);
  }
  if (m_nShareMode != SHARE_EXTERNAL) return 1;
  return CopyBlockPrivately();
}

int CSRaster::EnterShareMode(SharingState mode, const std::string& name) {
  ReallocGuard guard(*this);
  // Counted before TakeStorage, after which the layer holds no cells and the count would be 0.
  const size_t n = GetElementCount();
  Storage old = TakeStorage();
  m_strShareName = name;
  m_nShareMode = mode;
  m_nCellType = RASTER_INT32;
  if (!Allocate()) {
    RestoreStorage(old);
    return 0;
  }
  // Only an offered block is filled from the old cells; an external one keeps the contents it came
  // with. The old storage is released after this copy, which reads from it.
  if (mode == SHARE_OFFERED)
    CopyAsInt32(old.cells, old.cellType, n < GetElementCount() ? n : GetElementCount());
  m_bValid = 1;
  m_bModified = 1;
  ReleaseStorage(old);
  return 1;
}

// Moves the held block's cells into private int32 cells and lets the block go; the layer is
// unchanged when the private cells cannot be had.
int CSRaster::CopyBlockPrivately() {
  ReallocGuard guard(*this);
  Storage old = TakeStorage();
  // The mode changes before Allocate so that it takes the heap branch instead of mapping a block.
  m_nShareMode = SHARE_PRIVATE;
  m_nCellType = RASTER_INT32;
  if (!Allocate()) {
    RestoreStorage(old);
    return 0;
  }
  // A plain byte copy is enough because shared blocks and the new private cells are both int32.
  // The shorter length guards both ends.
  std::memcpy(m_pCells, old.cells, old.byteLength < m_nByteLength ? old.byteLength : m_nByteLength);
  m_bValid = 1;
  m_bModified = 1;
  ReleaseStorage(old);
  return 1;
}
