#include "raster/formats/raster_grid.h"

#include <new>

#include "raster/formats/format_io.h"

bool raster_grid_allocate(RasterGrid* grid, int32_t rows, int32_t cols) {
  grid->rows = rows;
  grid->cols = cols;
  try {
    grid->cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0);
    grid->read = grid->cells.size();
  } catch (const std::bad_alloc&) {
    grid->cells.clear();
    grid->read = 0;
    rasterio::report(rasterio::text("Memory Error: Could not allocate %d x %d cells", rows, cols), nullptr);
    return false;
  }
  return true;
}
