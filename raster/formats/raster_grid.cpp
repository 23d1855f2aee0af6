#include "raster/formats/raster_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "raster/formats/format_io.h"

namespace {

std::atomic<size_t> g_largest_request{0};

template <class T>
bool allocate(RasterGrid* grid, int32_t rows, int32_t cols, std::unique_ptr<T[]>* cells) {
  grid->rows = rows;
  grid->cols = cols;
  grid->cells.reset();
  grid->ints.reset();
  try {
    grid->read = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    for (size_t was = g_largest_request; was < grid->read;)
      if (g_largest_request.compare_exchange_weak(was, grid->read)) break;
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

bool raster_grid_allocate(RasterGrid* grid, int32_t rows, int32_t cols) {
  return allocate(grid, rows, cols, &grid->cells);
}

bool raster_grid_allocate_ints(RasterGrid* grid, int32_t rows, int32_t cols) {
  return allocate(grid, rows, cols, &grid->ints);
}

RasterGrid::Stats raster_grid_stats(const RasterGrid& g) {
  if (g.known) return g.stats;
  if (g.ints) {
    const int32_t* c = g.ints.get();
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (size_t i = 0, n = g.read; i < n; ++i) {
      lo = c[i] < lo ? c[i] : lo;
      hi = c[i] > hi ? c[i] : hi;
    }
    if (g.read == 0) return {HUGE_VAL, -HUGE_VAL, false};
    return {static_cast<double>(lo), static_cast<double>(hi), false};
  }
  // NaN compares false and leaves the extremes alone.
  const double* c = g.cells.get();
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  bool nulls = false;
  for (size_t i = 0, n = g.read; i < n; ++i) {
    const double v = c[i];
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    nulls |= v != v;
  }
  return {lo, hi, nulls};
}
