/*
 * Sizes a grid's cells before a reader fills them and refuses a size the memory cannot take. Both
 * public allocators go through one template, which asks raster_memory_check first and only then
 * calls new. The check compares the bytes with raster_memory_available: the smaller of two system
 * limits, or the value a test has set. Three atomics hold that test value and the largest requests
 * seen, for the whole process rather than for one grid. Once the cells are filled,
 * raster_grid_stats gives their range.
 */
#include "raster/formats/raster_grid.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>

#include "raster/formats/format_io.h"

namespace {

std::atomic<size_t> g_largest_request{0};
std::atomic<uint64_t> g_available_override{0};
std::atomic<uint64_t> g_largest_check{0};

// Raises the mark without a lock. A failed exchange loads the current mark into was, so the loop
// goes on only while v is still larger.
template <class T>
void keep_largest(std::atomic<T>* largest, T v) {
  for (T was = *largest; was < v;)
    if (largest->compare_exchange_weak(was, v)) break;
}

// What the address-space limit leaves: the limit less the process's mapped size
// (/proc/self/statm); UINT64_MAX without a limit.
uint64_t address_space_left() {
  struct rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const uint64_t limit = lim.rlim_cur;
  uint64_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long long n = 0;
    // The first field is the mapped size in pages. If it cannot be read, pages stays 0 and the
    // whole limit counts as left.
    if (std::fscanf(f, "%llu", &n) == 1) pages = n;
    std::fclose(f);
  }
  const long page = sysconf(_SC_PAGESIZE);
  const uint64_t used = pages * static_cast<uint64_t>(page > 0 ? page : 4096);
  // The unsigned difference would wrap to a huge value once the mapped size passes the limit,
  // hence the test.
  return used < limit ? limit - used : 0;
}

// The machine's available memory and free swap: MemAvailable and SwapFree of /proc/meminfo,
// else sysinfo's free, buffer and swap memory; UINT64_MAX when neither tells.
uint64_t machine_memory_left() {
  uint64_t available = 0, swap = 0;
  bool have_available = false;
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kb = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        available = kb * 1024;
        have_available = true;
      } else if (std::sscanf(line, "SwapFree: %llu kB", &kb) == 1) {
        swap = kb * 1024;
      }
    }
    std::fclose(f);
  }
  // Without MemAvailable the swap read here is dropped, since sysinfo brings its own figure.
  if (have_available) return available + swap;
  struct sysinfo si;
  if (sysinfo(&si) != 0) return UINT64_MAX;
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  return (static_cast<uint64_t>(si.freeram) + si.bufferram + si.freeswap) * unit;
}

// A size for a message: bytes, MB or GB.
std::string size_text(uint64_t bytes) {
  if (bytes < (uint64_t{1} << 20)) return rasterio::text("%llu bytes", (unsigned long long)bytes);
  if (bytes < (uint64_t{1} << 30)) return rasterio::text("%.1f MB", bytes / 1048576.0);
  return rasterio::text("%.1f GB", bytes / 1073741824.0);
}

// The layer that a grid is narrowed into takes at most 4 bytes a cell.
constexpr uint64_t kLayerCellBytes = 4;

template <class T>
bool allocate(RasterGrid* grid, const std::string& path, int32_t rows, int32_t cols,
              std::unique_ptr<T[]>* cells) {
  grid->rows = rows;
  grid->cols = cols;
  // Both forms go, so at most one is set afterwards, and the old cells are given back before the
  // memory is measured.
  grid->cells.reset();
  grid->ints.reset();
  const uint64_t n = static_cast<uint64_t>(rows < 0 ? 0 : rows) * (cols < 0 ? 0 : cols);
  // 1000 x 1000 doubles ask for 1,000,000 x (8 + 4) = 12,000,000 bytes, the integer form for
  // 8,000,000.
  if (!raster_memory_check(path, rows, cols, n * (sizeof(T) + kLayerCellBytes))) {
    grid->read = 0;
    return false;
  }
  // The check is an estimate of one moment, so new may still fail; the caller then finds no cells
  // and read 0, as after a refusal.
  try {
    grid->read = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    keep_largest(&g_largest_request, grid->read);
    cells->reset(new T[grid->read]);
  } catch (const std::bad_alloc&) {
    cells->reset();
    grid->read = 0;
    rasterio::report(rasterio::text("Memory Error: Could not allocate %d x %d cells", rows, cols),
                     nullptr);
    return false;
  }
  return true;
}

}  // namespace

size_t raster_grid_largest_request() { return g_largest_request; }
void raster_grid_reset_requests() { g_largest_request = 0; }

bool raster_grid_allocate(RasterGrid* grid, const std::string& path, int32_t rows, int32_t cols) {
  return allocate(grid, path, rows, cols, &grid->cells);
}

bool raster_grid_allocate_ints(RasterGrid* grid, const std::string& path, int32_t rows,
                               int32_t cols) {
  return allocate(grid, path, rows, cols, &grid->ints);
}

uint64_t raster_memory_available() {
  if (const uint64_t o = g_available_override) return o;
  // A side that knows no limit gives UINT64_MAX and so drops out of the minimum.
  return std::min(address_space_left(), machine_memory_left());
}

bool raster_memory_check(const std::string& path, int32_t rows, int32_t cols, uint64_t bytes) {
  // Recorded before the comparison, so refused requests count too.
  keep_largest(&g_largest_check, bytes);
  const uint64_t available = raster_memory_available();
  if (bytes <= available) return true;
  rasterio::report(
      rasterio::text("Memory Error: %s has %d x %d cells, which would take %s; this process can "
                     "have %s",
                     path.c_str(), rows, cols, size_text(bytes).c_str(),
                     size_text(available).c_str()),
      nullptr);
  return false;
}

void raster_memory_set_available(uint64_t bytes) { g_available_override = bytes; }
uint64_t raster_memory_largest_check() { return g_largest_check; }
void raster_memory_reset_checks() { g_largest_check = 0; }

RasterGrid::Stats raster_grid_stats(const RasterGrid& g) {
  if (g.known) return g.stats;
  if (g.ints) {
    const int32_t* c = g.ints.get();
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (size_t i = 0, n = g.read; i < n; ++i) {
      lo = c[i] < lo ? c[i] : lo;
      hi = c[i] > hi ? c[i] : hi;
    }
    // With no values the integer seeds would come back as finite numbers; the infinities match
    // what the double form gives.
    if (g.read == 0) return {HUGE_VAL, -HUGE_VAL, false};
    return {static_cast<double>(lo), static_cast<double>(hi), false};
  }
  // NaN compares false and leaves the extremes alone.
  const double* c = g.cells.get();
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  bool nulls = false;
  // The values 3, NaN, 7 give lo 3, hi 7 and nulls true; NaN alone leaves lo above hi.
  for (size_t i = 0, n = g.read; i < n; ++i) {
    const double v = c[i];
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    nulls |= v != v;
  }
  return {lo, hi, nulls};
}
