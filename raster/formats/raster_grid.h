// A grid read in one pass: every value of a file as a double, in file order (the north row
// first), NaN for a no-data cell. The layer takes its range from it in memory and narrows it
// to its cell type. A reader whose values are all whole numbers in 32 bits, none of them
// no-data, may give them as int32 instead (ints set, cells null): half the memory to fill.
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <memory>

struct RasterGrid {
  int32_t rows = 0, cols = 0;
  std::unique_ptr<double[]> cells;  // rows x cols, each written by the reader
  std::unique_ptr<int32_t[]> ints;  // the integer form, in place of cells
  size_t read = 0;  // cells read from the file (fewer for a grid that ends early; the rest are 0)
  bool fraction = false;  // some value has a fraction (kept by the ASCII reader)
  // The extremes of the values read (lo > hi when there is none) and whether some cell is
  // no-data, when the reader kept them while reading (known set).
  struct Stats {
    double lo, hi;
    bool nulls;
  } stats{};
  bool known = false;
};

// The grid's stats: the reader's, or one pass over the cells in memory.
RasterGrid::Stats raster_grid_stats(const RasterGrid& grid);

// Sizes the grid for rows x cols values (not cleared: the reader writes each); false after
// "Memory Error: ..." when the memory cannot be had.
bool raster_grid_allocate(RasterGrid* grid, int32_t rows, int32_t cols);
// As raster_grid_allocate, for the integer form.
bool raster_grid_allocate_ints(RasterGrid* grid, int32_t rows, int32_t cols);

// The most cells one grid was sized for since the last reset: what a reader took on a file's
// word, for the checks that a header the file cannot hold is refused before.
size_t raster_grid_largest_request();
void raster_grid_reset_requests();
