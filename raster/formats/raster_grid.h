// A grid read in one pass: every value of a file as a double, in file order (the north row
// first), NaN for a no-data cell. The layer takes its range from it in memory and narrows it
// to its cell type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RasterGrid {
  int32_t rows = 0, cols = 0;
  std::vector<double> cells;
  size_t read = 0;  // cells read from the file (fewer for a grid that ends early; the rest are 0)
};

// Sizes the grid (every cell 0) for rows x cols values; false after "Memory Error: ..." when
// the memory cannot be had.
bool raster_grid_allocate(RasterGrid* grid, int32_t rows, int32_t cols);
