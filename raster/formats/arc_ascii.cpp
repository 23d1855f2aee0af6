/*
 * Reads and writes rasters as ARC ASCII text, a header of keys and values followed by rows of
 * numbers. The header reader and the skip to the cell values both classify tokens with arc_key, so
 * they agree on which words belong to the header. Writing creates the file with its header, then
 * reopens it to append the rows. Nothing is kept between calls: the caller passes the RasterHeader
 * and the no-data value from the header step to the grid step.
 */
#include "raster/formats/arc_ascii.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "raster/formats/format_io.h"
#include "raster/formats/raster_grid.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"

namespace {

const char* kModule = "GRASSDIRECT";

enum ArcKey {
  KEY_NONE,
  KEY_SOUTH,
  KEY_WEST,
  KEY_SOUTH_CENTRE,
  KEY_WEST_CENTRE,
  KEY_COLS,
  KEY_ROWS,
  KEY_CELLSIZE,
  KEY_DX,
  KEY_DY,
  KEY_NODATA
};

bool starts_with(const char* token, const char* key, size_t n) {
  return strncasecmp(token, key, n) == 0;
}

// Apart from dx and dy, a key needs to match only at its start and in either case, so "NCOLS" and
// "ncols:" both give KEY_COLS.
ArcKey arc_key(const char* t) {
  if (starts_with(t, "yllcorner", 9)) return KEY_SOUTH;
  if (starts_with(t, "xllcorner", 9)) return KEY_WEST;
  if (starts_with(t, "yllcenter", 9)) return KEY_SOUTH_CENTRE;
  if (starts_with(t, "xllcenter", 9)) return KEY_WEST_CENTRE;
  if (starts_with(t, "ncols", 5)) return KEY_COLS;
  if (starts_with(t, "nrows", 5)) return KEY_ROWS;
  if (starts_with(t, "cellsize", 8)) return KEY_CELLSIZE;
  // Non-square cells: the two resolutions in place of "cellsize".
  if (strcasecmp(t, "dx") == 0) return KEY_DX;
  // Compared as a whole token, since a two-letter prefix would also accept unrelated words.
  if (strcasecmp(t, "dy") == 0) return KEY_DY;
  if (starts_with(t, "NODATA_value", 12) || starts_with(t, "nodata", 6)) return KEY_NODATA;
  return KEY_NONE;
}

// Integer values are whole tokens; a no-data value with a fraction keeps its integer part.
bool read_int_value(FILE* f, int32_t* out) {
  char tok[100];
  if (!rasterio::read_token(f, tok, sizeof tok)) return false;
  // Parsed as a double first, so a count written as 100.0 is taken as 100.
  double v;
  if (!rasterio::parse_double(tok, &v)) return false;
  *out = saturate_to_int32(v);
  return true;
}

}  // namespace

int arc_read_header(const std::string& path, RasterHeader* h, int32_t* nodata) {
  FILE* f = rasterio::open_file(path, "rb");
  if (!f) return -1;
  init_raster_header(h);
  // Marks the size as not yet read, for the check after the loop; both keys must appear in the
  // header.
  h->rows = -1;
  h->cols = -1;
  char tok[21];
  // The centre forms give the middle of the lower-left cell; the corner lies half a cell
  // further, once both resolutions are known.
  bool west_centre = false, south_centre = false;
  while (rasterio::read_token(f, tok, sizeof tok)) {
    ArcKey key = arc_key(tok);
    // The first token that is no key ends the header; in a complete file it is the first cell
    // value.
    if (key == KEY_NONE) break;
    bool ok = true;
    double d = 0.0;
    int32_t i = 0;
    switch (key) {
      case KEY_SOUTH:
      case KEY_SOUTH_CENTRE:
        if ((ok = rasterio::read_number(f, &d) == 1)) h->south = d;
        // The flag follows the key read last, so if a corner and a centre form both appear, the
        // later one decides both the value and its meaning.
        south_centre = key == KEY_SOUTH_CENTRE;
        break;
      case KEY_WEST:
      case KEY_WEST_CENTRE:
        if ((ok = rasterio::read_number(f, &d) == 1)) h->west = d;
        west_centre = key == KEY_WEST_CENTRE;
        break;
      case KEY_CELLSIZE:
        if ((ok = rasterio::read_number(f, &d) == 1)) h->ew_resolution = h->ns_resolution = d;
        break;
      case KEY_DX:
        if ((ok = rasterio::read_number(f, &d) == 1)) h->ew_resolution = d;
        break;
      case KEY_DY:
        if ((ok = rasterio::read_number(f, &d) == 1)) h->ns_resolution = d;
        break;
      case KEY_COLS:
        if ((ok = read_int_value(f, &i))) h->cols = i;
        break;
      case KEY_ROWS:
        if ((ok = read_int_value(f, &i))) h->rows = i;
        break;
      case KEY_NODATA:
        // The caller may pass null, and then the value is read past but not stored. Without this
        // key *nodata keeps what the caller put there.
        if ((ok = read_int_value(f, &i)) && nodata) *nodata = i;
        break;
      case KEY_NONE: break;
    }
    // A key without a readable value stops the reading but is not itself an error: what was read
    // so far is kept, and the size check decides.
    if (!ok) break;
  }
  std::fclose(f);
  if (!raster_size_valid(h->rows, h->cols)) return -1;
  // With a cell size of 10, a centre at 105 gives a west edge of 100. This waits until after the
  // loop because the cell size may follow the centre key.
  if (west_centre) h->west -= h->ew_resolution / 2;
  if (south_centre) h->south -= h->ns_resolution / 2;
  // Uses the south edge, so it must come after the centre shift: 20 rows of 10 above a south of
  // 100 give a north of 300.
  h->north = h->rows * h->ns_resolution + h->south;
  h->east = h->cols * h->ew_resolution + h->west;
  h->float_flag = 1;
  return 1;
}

int arc_write_header(const std::string& path, const RasterHeader& h, int32_t nodata) {
  FILE* f = rasterio::open_file(path, "wb");
  if (!f) return rasterio::report_unwritable_map("header file", path, path, true, kModule);
  std::fprintf(f, "ncols       %d\n", h.cols);
  std::fprintf(f, "nrows       %d\n", h.rows);
  rasterio::print_number(f, "xllcorner   %s\n", h.west, 8);
  rasterio::print_number(f, "yllcorner   %s\n", h.south, 8);
  // Cells that are not square (beyond rounding) are written with both resolutions.
  const double ew = h.ew_resolution, ns = h.ns_resolution;
  // The tolerance is relative to the larger resolution: 30 and 30.00000000001 count as square,
  // while 30 and 25 are written as dx and dy.
  if (std::fabs(ew - ns) <= 1e-12 * std::max(std::fabs(ew), std::fabs(ns))) {
    rasterio::print_number(f, "cellsize    %s\n", ew, 8);
  } else {
    rasterio::print_number(f, "dx          %s\n", ew, 8);
    rasterio::print_number(f, "dy          %s\n", ns, 8);
  }
  std::fprintf(f, "NODATA_value  %d\n", nodata);
  // The error state is read before fclose, which ends the stream; fclose can still fail while
  // writing out the buffer, so its result counts as well.
  bool ok = !std::ferror(f);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) return rasterio::report_unwritable("header file", path, kModule);
  return 1;
}

int arc_ascii_skip_header(FILE* f) {
  return rasterio::skip_header_keys(f,
                                    [](const char* t) { return arc_key(t) == KEY_NONE ? 0 : 1; });
}

int arc_read_grid(const std::string& path, const RasterHeader& h, int32_t nodata, float scale,
                  RasterGrid* grid) {
  if (!raster_size_valid(h.rows, h.cols) || !grid) {
    report_error("Cannot read Raster file", nullptr);
    return -1;
  }
  FILE* f = rasterio::open_file(path, "rb");
  if (!f) {
    rasterio::report(rasterio::text("Could not open raster file %s for reading.", path.c_str()),
                     kModule);
    rasterio::log(rasterio::text("Raster map %s does not exist or you do not have read access.\n",
                                 path.c_str()));
    return -1;
  }
  int r = arc_ascii_skip_header(f);
  // The values are read only if the skip gave 1; otherwise its result is returned, and the file is
  // closed either way.
  if (r == 1) r = rasterio::read_grid_values(f, path, h.rows, h.cols, nodata, scale, grid);
  std::fclose(f);
  return r;
}

int arc_write_raster(const std::string& path, const void* cells, const RasterHeader& h,
                     int32_t nodata, int32_t type) {
  if (!raster_size_valid(h.rows, h.cols) || !cells || !cell_type_valid(type)) {
    report_error("Cannot write ARC ASCII header file", nullptr);
    return -1;
  }
  if (arc_write_header(path, h, nodata) != 1) {
    report_error("Cannot write ARC ASCII header file", nullptr);
    return -1;
  }
  // Opened for appending, so that the rows follow the header just written; "wb" would erase it.
  FILE* f = rasterio::open_file(path, "ab");
  auto write_failure = [&] {
    return rasterio::report_unwritable_map("raster file", path, path, false, kModule);
  };
  if (!f) return write_failure();
  // Has to be set before anything else is done with the stream.
  std::setvbuf(f, nullptr, _IOFBF, size_t{1} << 20);  // many rows per write
  const size_t rows = static_cast<size_t>(h.rows), cols = static_cast<size_t>(h.cols);
  std::string line;
  // Eight characters a cell is only an estimate to save reallocations; longer rows still fit, as
  // the string grows.
  line.reserve(cols * 8 + 2);
  const bool is_float = type == RASTER_FLOAT32 || type == RASTER_FLOAT64;
  // The file starts with the northernmost row, which is the last in memory, so 3 rows go out as 2,
  // 1, 0. The test decrements after comparing, which lets the unsigned counter end at row 0
  // without wrapping.
  for (size_t r = rows; r-- > 0;) {
    line.clear();
    for (size_t c = 0; c < cols; ++c) {
      const size_t i = r * cols + c;
      if (!is_float) {
        rasterio::append_int(line, cell_read_int(cells, type, i));
        continue;
      }
      const float fv = static_cast<float>(cell_read(cells, type, i));
      const int32_t iv = saturate_to_int32(fv);
      // Whole values are written as integers. The comparison is made in double because a float
      // would round: 2147483648 saturates to 2147483647, and as floats the two would look equal. A
      // NaN equals nothing and goes to append_float.
      if (static_cast<double>(iv) == static_cast<double>(fv)) rasterio::append_int(line, iv);
      else rasterio::append_float(line, fv);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return write_failure();
  return 1;
}
