// ARC ASCII grid headers. The values are read and written by the GRASS module (grass.h)
// with the file kind RASTER_KIND_ARC_ASCII and the write codes 2 and 3.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "raster/formats/raster_header.h"

// 1, or -1 (silently) when the file does not open or lacks "ncols" or "nrows". nodata is
// written only when the file gives one.
int arc_read_header(const std::string& path, RasterHeader* header, int32_t* nodata);
int arc_write_header(const std::string& path, const RasterHeader& header, int32_t nodata);
// Moves an open stream past the header keys. 1, or -1 when it cannot seek back.
int arc_ascii_skip_header(FILE* stream);
