// The record between raster layers and every raster file reader and writer.
#pragma once

#include <cstdint>

struct RasterHeader {
  int32_t projection = 0;
  int32_t zone = 0;
  double north = 99.0;
  double south = 0.0;
  double east = 99.0;
  double west = 0.0;
  double ew_resolution = 1.0;  // cell width
  double ns_resolution = 1.0;  // cell height
  int32_t rows = 100;
  int32_t cols = 100;
  int32_t format = 0;      // bytes per stored value less one (GRASS binary)
  int32_t compressed = 0;  // non-zero: GRASS binary rows are run-length coded
  int32_t tiles_per_row = 0;
  int32_t tiles_per_col = 0;
  int32_t tile_width = 0;
  int32_t tile_height = 0;
  int32_t float_flag = 0;  // non-zero: the values are real numbers
  int32_t null_cells = 0;  // set by a range scan: some cells are no-data (they take the minimum)
};

// Sets 100 x 100 cells, north and east 99, south and west 0, resolutions 1.0, no tiles;
// the float flag is left as it is. Returns 1.
int init_raster_header(RasterHeader* header);

// True when rows and cols are both positive and rows x cols fits in 32 bits, the sizes a
// reader may hand on for allocation.
bool raster_size_valid(int64_t rows, int64_t cols);

// File kinds of the GRASS and ARC ASCII readers.
enum RasterFileKind : int32_t {
  RASTER_KIND_GRASS_BINARY = 0,
  RASTER_KIND_GRASS_ASCII = 2,
  RASTER_KIND_ARC_ASCII = 3,
};
