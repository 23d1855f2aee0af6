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
    rasterio::report(rasterio::text("Memory Error: Could not allocate %d x %d cells", rows, cols), nullptr);
    return false;
  }
  return true;
}

RasterGridStats raster_grid_stats(const RasterGrid& g) {
  // Four lanes of extremes, so the comparisons do not wait on each other; NaN compares false
  // and leaves them alone.
  double lo[4] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[4] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  bool nulls = false;
  const double* c = g.cells.get();
  const size_t n = g.read, n4 = n & ~size_t{3};
  for (size_t i = 0; i < n4; i += 4) {
    for (int k = 0; k < 4; ++k) {
      const double v = c[i + k];
      lo[k] = v < lo[k] ? v : lo[k];
      hi[k] = v > hi[k] ? v : hi[k];
      nulls |= v != v;
    }
  }
  for (size_t i = n4; i < n; ++i) {
    const double v = c[i];
    lo[0] = v < lo[0] ? v : lo[0];
    hi[0] = v > hi[0] ? v : hi[0];
    nulls |= v != v;
  }
  return {std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])),
          std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3])), nulls};
}
