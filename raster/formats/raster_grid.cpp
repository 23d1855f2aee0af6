#include "raster/formats/raster_grid.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "raster/formats/format_io.h"

bool raster_grid_allocate(RasterGrid* grid, int32_t rows, int32_t cols) {
  grid->rows = rows;
  grid->cols = cols;
  try {
    grid->read = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    grid->cells.reset(new double[grid->read]);
  } catch (const std::bad_alloc&) {
    grid->cells.reset();
    grid->read = 0;
    rasterio::report(rasterio::text("Memory Error: Could not allocate %d x %d cells", rows, cols),
                     nullptr);
    return false;
  }
  return true;
}

RasterGrid::Stats raster_grid_stats(const RasterGrid& g) {
  if (g.known) return g.stats;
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
