// A grid read in one pass: every value of a file as a double, in file order (the north row
// first), NaN for a no-data cell. The layer takes its range from it in memory and narrows it
// to its cell type. A reader whose values are all whole numbers in 32 bits, none of them
// no-data, may give them as int32 instead (ints set, cells null): half the memory to fill.
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

struct RasterGrid {
  int32_t rows = 0, cols = 0;
  std::unique_ptr<double[]> cells;  // rows x cols; the reader writes the first `read` of them
  std::unique_ptr<int32_t[]> ints;  // the integer form, in place of cells
  size_t read = 0;  // cells read from the file, in file order (fewer for a grid that ends early)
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

// Sizes the grid for rows x cols values of the file at path (not cleared: the reader writes
// each), once raster_memory_check has found room for it and for the layer it is narrowed into
// (at most 4 bytes a cell); false after "Memory Error: ..." when the memory cannot be had.
bool raster_grid_allocate(RasterGrid* grid, const std::string& path, int32_t rows, int32_t cols);
// As raster_grid_allocate, for the integer form.
bool raster_grid_allocate_ints(RasterGrid* grid, const std::string& path, int32_t rows,
                               int32_t cols);

// The bytes of memory this process can still have: the least of its address-space limit
// (RLIMIT_AS) less what it has mapped, and the machine's available memory and swap
// (/proc/meminfo, else sysinfo). Asked before a reader or the layer sizes cells from a file's
// word, so that a grid which cannot fit is refused instead of being left to the kernel's
// overcommit.
uint64_t raster_memory_available();
// Whether bytes more can be had for the rows x cols cells of the file at path; false after
// reporting "Memory Error: <path> has <rows> x <cols> cells, which would take <size>; ..."
// (no module word).
bool raster_memory_check(const std::string& path, int32_t rows, int32_t cols, uint64_t bytes);
// Tests: what raster_memory_available gives in place of what the system says (0: the
// system's word again), and the most bytes one raster_memory_check asked for since the last
// reset (a bound on what one read held at once).
void raster_memory_set_available(uint64_t bytes);
uint64_t raster_memory_largest_check();
void raster_memory_reset_checks();

// The most cells one grid was sized for since the last reset: what a reader took on a file's
// word, for the checks that a header the file cannot hold is refused before.
size_t raster_grid_largest_request();
void raster_grid_reset_requests();
