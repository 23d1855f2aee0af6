/*
 * Keeps one program-wide record of a block of cells, its type and its column count, through which
 * single cells are read and written. The record only borrows the cells, so their owner must call
 * forget_current_raster before releasing them. It holds no row count, so callers must keep row and
 * col inside the grid.
 */
#include "raster/current_raster.h"

CurrentRaster current_raster = {nullptr, RASTER_INT8, 0};

int get_current_cell(int row, int col, int* out) {
  if (!current_raster.cells || row < 0 || col < 0) {
    *out = 0;
    return 0;
  }
  // With 10 columns, row 2 and column 3 give index 23.
  const size_t i = static_cast<size_t>(row) * static_cast<size_t>(current_raster.cols) + col;
  *out = cell_read_int(current_raster.cells, current_raster.cellType, i);
  return 1;
}

int set_current_cell(int row, int col, int value) {
  if (!current_raster.cells || row < 0 || col < 0 || !cell_type_valid(current_raster.cellType))
    return 0;
  const size_t i = static_cast<size_t>(row) * static_cast<size_t>(current_raster.cols) + col;
  cell_store(current_raster.cells, current_raster.cellType, i, static_cast<double>(value));
  return 1;
}

void set_current_raster(void* cells, RasterCellType cellType) {
  current_raster.cells = cells;
  current_raster.cellType = cellType;
}

void* get_current_raster(int* cellType) {
  if (cellType) *cellType = current_raster.cellType;
  return current_raster.cells;
}

void store_current_raster(void* cells, RasterCellType cellType, int cols) {
  current_raster.cells = cells;
  current_raster.cellType = cellType;
  current_raster.cols = cols;
}

void forget_current_raster(const void* cells) {
  if (cells && current_raster.cells == cells) current_raster.cells = nullptr;
}
