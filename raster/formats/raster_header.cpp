/*
 * Gives a raster header its starting values and tests grid sizes before they are used for
 * allocation.
 */
#include "raster/formats/raster_header.h"

int init_raster_header(RasterHeader* h) {
  h->projection = 0;
  h->zone = 0;
  h->north = 99.0;
  h->south = 0.0;
  h->east = 99.0;
  h->west = 0.0;
  h->ew_resolution = 1.0;
  h->ns_resolution = 1.0;
  h->rows = 100;
  h->cols = 100;
  h->format = 0;
  h->compressed = 0;
  h->tiles_per_row = 0;
  h->tiles_per_col = 0;
  h->tile_width = 0;
  h->tile_height = 0;
  h->null_cells = 0;
  return 1;
}

// Each side is bounded first, so the 64-bit product cannot overflow; 46341 x 46341 = 2,147,488,281
// is refused.
bool raster_size_valid(int64_t rows, int64_t cols) {
  return rows >= 1 && cols >= 1 && rows <= INT32_MAX && cols <= INT32_MAX &&
         rows * cols <= INT32_MAX;
}
