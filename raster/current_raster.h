// The current-raster record read by the spatial models' cell callbacks: the cells, cell type and
// column count of the layer most recently allocated or converted.
#pragma once

#include "runtime/cell_types.h"

struct CurrentRaster {
  void* cells;
  RasterCellType cellType;
  int cols;
};

extern CurrentRaster current_raster;

// Reads the cell at row * cols + col in the record's cell type (floats truncated); 1, or 0 with
// *out = 0 when there are no cells or row or col is negative.
int get_current_cell(int row, int col, int* out);
// Stores value at row * cols + col, converted to the cell type; 1, or 0 when nothing is stored.
int set_current_cell(int row, int col, int value);
void set_current_raster(void* cells, RasterCellType cellType);
void* get_current_raster(int* cellType);

// Stores the record for a layer's cells.
void store_current_raster(void* cells, RasterCellType cellType, int cols);
// Clears the record when it points at cells that are about to be released.
void forget_current_raster(const void* cells);
