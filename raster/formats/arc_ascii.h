// ARC ASCII grids: the header keys, the values read once into a grid, and the writer of the
// write codes 2 and 3. Cell buffers hold the first row at the south edge (as grass.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "raster/formats/raster_header.h"

struct RasterGrid;

// 1, or -1 (silently) when the file does not open or lacks "ncols" or "nrows". nodata is
// written only when the file gives one.
int arc_read_header(const std::string& path, RasterHeader* header, int32_t* nodata);
int arc_write_header(const std::string& path, const RasterHeader& header, int32_t nodata);
// Moves an open stream past the header keys. 1, or -1 when it cannot seek back.
int arc_ascii_skip_header(FILE* stream);

// Reads every value of the grid once (see rasterio::read_grid_values). 1 or -1.
int arc_read_grid(const std::string& path, const RasterHeader& header, int32_t nodata, float scale,
                  RasterGrid* grid);
// Writes the header and rows x cols cells of cell_type, north row first: integers as they are,
// real values as integers when whole, else the shortest text that reads back as the float.
int arc_write_raster(const std::string& path, const void* cells, const RasterHeader& header,
                     int32_t nodata, int32_t cell_type);
