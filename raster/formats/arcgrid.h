// ArcGrid binary grids (read only): a folder with dblbnd.adf (bounds), hdr.adf (cell type,
// cell size, tile layout), w001001x.adf (tile index) and w001001.adf (tiles). All big-endian.
#pragma once

#include <cstdint>
#include <string>

#include "raster/formats/raster_grid.h"
#include "raster/formats/raster_header.h"

// The path names the grid's folder or a file inside it. Fills bounds, sizes, resolutions,
// the tile layout and the float flag (1 for float cells). 1 or -1.
int arcgrid_read_header(const std::string& path, RasterHeader* header);
// Fills rows x cols 32-bit cells (int32, or float32 when the header's float flag is set),
// first row at the south edge. Cells in no tile keep the no-data value. 1 or -1.
int arcgrid_read_data(const std::string& path, void* cells, const RasterHeader& header,
                      int32_t nodata);
// Reads the grid once into a grid of doubles (north row first), scaled in the 32-bit form of
// its cells; cells in no tile hold -1. 1 or -1.
int arcgrid_read_grid(const std::string& path, const RasterHeader& header, float scale,
                      RasterGrid* grid);
