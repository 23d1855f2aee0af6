// GRASS raster maps: cell headers, binary cell files (plain, or compressed by run lengths,
// ZLIB, LZ4 or ZSTD, with plain or compressed null files), the GRASS
// ASCII form and the reclass header. The numbers of the text headers are read and printed by
// format_io.h (the forms below forward to it); ARC ASCII grids have their own codec
// (arc_ascii.h), which the text write codes here hand over to.
//
// Cell buffers hold rows x cols values of one RasterCellType, the first row at the south
// edge: buffer row r is file row rows - 1 - r. Paths may use '\' or '/' as separator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "raster/formats/raster_grid.h"
#include "raster/formats/raster_header.h"

struct GrassReclass {
  char name[51] = {};    // the map that is reclassed; its cell file lies in the same folder
  char mapset[51] = {};  // kept, not used
  int32_t kind = 0;
  int32_t count = 0;
  int32_t first = 0;
  int32_t last = -1;
  bool active = false;         // set when the cell header was a reclass header
  std::vector<int32_t> table;  // new value of each category first..last
};

// Drops the reclass table (the record no longer reclasses).
void grass_free_reclass(GrassReclass* reclass);

// Reads one whitespace-delimited number; 0 at end of file (a number must be followed by
// white space) or for a null stream, else 1.
int grass_read_number(FILE* stream, double* value);

// The value with the fewest fraction digits (at most max_digits) that hold it, truncated.
std::string grass_format_number(double value, int max_digits);
// Writes grass_format_number(value) through a format holding one "%s".
int grass_print_number(FILE* stream, const char* format, double value, int max_digits);

// The part of a path after its last separator (the whole path when there is none).
std::string grass_path_file_part(const std::string& path);
// The cell file of the map named by map_path: map_path itself, or the regular file a symbolic
// link there names (through every link, linked_file()); a link that names no file or a
// folder, or one that may not be followed, leaves map_path.
std::string grass_map_file(const std::string& map_path);
// The path of a map's element file: "<folder>..<sep><element><sep><file>" (up = 1) or
// "<folder>.<sep><element><sep><file>" (up = 0), folder and file those of grass_map_file():
// a map whose cell file is a link to another mapset's has its header, null file and the rest
// there, beside the cells. Returns 1.
int grass_element_path(const std::string& map_path, std::string* out, const char* element, int up);

// Bytes (1 to 4) for two's complement values in min..max.
int grass_value_bytes(int64_t max, int64_t min);

// Reads the cell header of a map (or the header of a GRASS ASCII file when no cell header
// lies beside it). kind receives RASTER_KIND_GRASS_BINARY or RASTER_KIND_GRASS_ASCII.
// reclass may be null (no reclass handling). Returns 1 or -1 (silently).
int grass_read_cellhd(const std::string& map_path, RasterHeader* header, int32_t* kind,
                      GrassReclass* reclass);
// Why a map whose cell header grass_read_cellhd refuses is not read (floating-point values,
// the compression method, the value width, the sizes; or path is the cell header itself), as
// a sentence naming the map; "" when the map has no cell header.
std::string grass_refusal_reason(const std::string& map_path);

// Whether path is a map's cell header (a file in a mapset's "cellhd" folder) rather than its
// cells.
bool grass_is_cell_header(const std::string& path);

int grass_write_cellhd(const std::string& map_path, const RasterHeader& header);

// The readers of a map's values (grass_read_min_max, grass_read_raster, grass_read_grid)
// report a failed allocation as "Memory Error: ..." naming the file and give -1; none lets it
// escape.

// Scans the values for their range; for the ASCII kinds also sets the header's float flag.
int grass_read_min_max(const std::string& path, int32_t* min, int32_t* max, RasterHeader* header,
                       int32_t kind, const GrassReclass* reclass, int32_t nodata, float scale);

// Fills rows x cols cells of cell_type; NULL cells and ASCII no-data cells receive fill. A
// binary map is read a row at a time straight into the cells: the cells and a row's buffers
// are all the memory it takes (checked with raster_memory_check before the buffers are sized).
int grass_read_raster(const std::string& path, void* cells, const RasterHeader& header,
                      int32_t kind, const GrassReclass* reclass, int32_t nodata, float scale,
                      int32_t cell_type, int32_t fill);

// The most bytes a read of a binary map of the header holds beside its cells: a row's buffers
// and the row-address tables.
uint64_t grass_read_buffer_bytes(const RasterHeader& header);

// Reads every value of a map (binary or ASCII kind) once into the grid, scaled; NULL cells,
// ASCII no-data values and tokens that are no number are NaN. An ASCII grid that ends early
// reports as grass_read_raster does; the cell being read is NaN and the rest are not read
// (grid->read counts the cells up to it). 1 or -1.
int grass_read_grid(const std::string& path, const RasterHeader& header, int32_t kind,
                    const GrassReclass* reclass, int32_t nodata, float scale, RasterGrid* grid);

// Write codes of grass_write_raster.
enum GrassWriteCode : int32_t {
  GRASS_WRITE_BINARY = 0,
  GRASS_WRITE_GRASS_ASCII = 2,  // an ARC ASCII grid (arc_write_raster), the same file as code 3
  GRASS_WRITE_ARC_ASCII = 3,
};

// Float cells are stored as the whole numbers floor(v + 0.5); *rounded (when given) receives
// how many cells, no-data cells aside, held a fraction that this rounded away (0 for the
// text codes, which keep fractions).
int grass_write_raster(const std::string& path, const void* cells, const RasterHeader& header,
                       int32_t code, int32_t nodata, int32_t cell_type,
                       int64_t* rounded = nullptr);

// Moves an open GRASS ASCII stream past its header keys. 1, or -1 when it cannot seek.
int grass_ascii_skip_header(FILE* stream);
