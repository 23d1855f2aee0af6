// The layer's side of raster files: one table of codecs, as a GIS format library registers its
// drivers. Reading has one shape for every format: probe the file (each codec's header reader,
// in the table's order) -> header -> the cells read once into a wide grid -> the range in
// memory -> the cells narrowed to the layer's cell type. A codec whose values are stored as
// the layer keeps them (ERDAS 8- and 16-bit) reads them straight into the layer's cells
// instead, keeping their range, and the cells change type in place only when it asks. A
// GRASS binary map, whose rows may expand from a few bytes each, is scanned once for its
// range and then read a row at a time into the layer's own cell type: the layer and a row.
// Before any cells are sized their memory is checked against what the process can have.
// Writing finds the row of the write code and hands it a header built from the layer.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>

#include "raster/formats/arc_ascii.h"
#include "raster/formats/arcgrid.h"
#include "raster/formats/erdas.h"
#include "raster/formats/format_io.h"
#include "raster/formats/grass.h"
#include "raster/formats/grass_colr.h"
#include "raster/formats/raster_grid.h"
#include "raster/formats/raster_header.h"
#include "raster/grass_cats.h"
#include "raster/pictures.h"
#include "raster/raster.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "runtime/safe_file.h"

namespace {

// The least of the first n cells (n at least 1) as a double, as a min over cell_read in cell
// order gives it: integer cells compared as integers (their conversion keeps the order).
template <class T>
double least_of(const void* cells, size_t n) {
  const T* p = static_cast<const T*>(cells);
  if constexpr (std::is_integral_v<T>) {
    T lo = p[0];
    for (size_t i = 1; i < n; ++i) lo = p[i] < lo ? p[i] : lo;
    return static_cast<double>(lo);
  } else {
    double lo = static_cast<double>(p[0]);
    for (size_t i = 1; i < n; ++i) lo = std::min(lo, static_cast<double>(p[i]));
    return lo;
  }
}
double least_cell(const void* cells, int32_t type, size_t n) {
  switch (type) {
    case RASTER_INT8: return least_of<int8_t>(cells, n);
    case RASTER_INT16: return least_of<int16_t>(cells, n);
    case RASTER_INT32: return least_of<int32_t>(cells, n);
    case RASTER_FLOAT32: return least_of<float>(cells, n);
    case RASTER_FLOAT64: return least_of<double>(cells, n);
    default: return 0.0;  // cell_read's value for an unknown type
  }
}

// What a codec's header reader found, and what its cell reader needs.
struct Probe {
  RasterHeader header;
  int32_t kind = RASTER_KIND_GRASS_BINARY;
  int32_t nodata = -1;
  GrassReclass reclass;
  ErdasHeader erdas{};
};

// A layer on its way to a file.
struct WriteJob {
  const CSRaster& layer;
  const std::string& path;
  const RasterHeader& header;
  int code;
  int32_t nodata;
  int64_t* rounded;  // float cells the writer rounded to whole numbers, or null
};

// The range of a file's values and what it makes of the layer.
struct GridRange {
  int32_t min = 0, max = 0;
  bool real = false;   // some value has a fraction (ASCII grids) or the cells are real
  bool nulls = false;  // some cell is no-data
};

// How surely a file is of a codec's format, as its first bytes or files tell without a word.
enum Signature { NOT_OF_FORMAT = 0, MAY_BE_OF_FORMAT = 1, OF_FORMAT = 2 };

struct RasterCodec {
  const char* name;
  Signature (*signature)(const std::string& path);
  // 1 when the file is of this format; fills the probe. Silent: a file whose signature the
  // codec matched is reported by ReadFile when it is refused here.
  int (*identify)(const std::string& path, Probe* probe);
  // Why a file of the format that identify refused is not read; "" for no particular reason.
  std::string (*refusal)(const std::string& path);
  int (*read_cells)(const std::string& path, Probe& probe, float scale, RasterGrid* grid);
  // Files whose values fill the layer's cells as they are stored: the cell type they fill
  // (-1: read through the grid; -2: the file cannot be read, reported), and the reader of
  // the values straight into the layer's cells with their extremes, unsigned.
  int32_t (*stored_type)(const std::string& path, Probe& probe, float scale);
  int (*read_stored)(const std::string& path, Probe& probe, void* cells, uint32_t* lo,
                     uint32_t* hi);
  const char* init_failure;  // sizes that cannot be used, or no memory for the layer
  const char* read_failure;  // the values cannot be read
  bool header_real;          // the header's float flag makes the cells real
  int write_codes[2];        // -1: none
  int (*write)(const WriteJob& job);
  // Files read a row at a time straight into the layer's cells, after a first pass over them
  // for their range: the range (0: the file is read through the grid instead; -1: it cannot be
  // read, -2: not even a layer of a byte a cell can be had, both reported), the bytes the
  // second pass holds beside the cells, and the cells in the layer's type with the no-data
  // cells at fill (rows_failure when they cannot be read).
  int (*scan_range)(const std::string& path, Probe& probe, float scale, GridRange* range);
  uint64_t (*row_bytes)(const Probe& probe);
  int (*read_rows)(const std::string& path, Probe& probe, float scale, void* cells,
                   RasterCellType type, int32_t fill);
  const char* rows_failure;
};

// ---------------------------------------------------------------- signatures

// The first token of a file, read from its first bytes only ("" when there is none there).
std::string first_token(const std::string& path) {
  FILE* f = rasterio::open_file(path, "rb");
  if (!f) return "";
  char b[4096];
  const size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  size_t i = 0;
  while (i < n && std::strchr(" \t\r\n", b[i])) ++i;
  size_t j = i;
  while (j < n && !std::strchr(" \t\r\n", b[j])) ++j;
  return std::string(b + i, j - i);
}

bool starts_with_any(const std::string& token, std::initializer_list<const char*> keys,
                     bool any_case) {
  for (const char* k : keys) {
    const size_t n = std::strlen(k);
    if (token.size() >= n &&
        (any_case ? strncasecmp(token.c_str(), k, n) : std::strncmp(token.c_str(), k, n)) == 0)
      return true;
  }
  return false;
}

// The text formats are known by their header keys: the first token a key, and the header whole.
Signature arc_signature(const std::string& path) {
  if (!starts_with_any(first_token(path),
                       {"ncols", "nrows", "xll", "yll", "cellsize", "nodata", "dx", "dy"}, true))
    return NOT_OF_FORMAT;
  RasterHeader h;
  int32_t nodata = -1;
  return arc_read_header(path, &h, &nodata) == 1 ? OF_FORMAT : NOT_OF_FORMAT;
}

// A cell header beside the file in a mapset's "cellhd" folder, or GRASS ASCII keys in it.
Signature grass_signature(const std::string& path) {
  std::string hd;
  grass_element_path(path, &hd, "cellhd", 1);
  if (rasterio::path_kind(hd) == 0) return OF_FORMAT;
  const std::string t = first_token(path);
  static const char* const kKeys[] = {"proj:", "zone:", "north:",  "south:",      "east:", "west:",
                                      "cols:", "rows:", "format:", "compressed:", "e-w",   "n-s"};
  if (std::none_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return t == k; }))
    return NOT_OF_FORMAT;
  RasterHeader h;
  int32_t kind = -1;
  return grass_read_cellhd(path, &h, &kind, nullptr) == 1 ? OF_FORMAT : NOT_OF_FORMAT;
}

// Pictures and rasters of formats read elsewhere, known by their first bytes.
bool foreign_signature(const uint8_t* b, size_t n) {
  static const struct {
    const char* bytes;
    size_t n;
  } kForeign[] = {
      {"II*\0", 4},   {"MM\0*", 4}, {"II+\0", 4},        {"MM\0+", 4},  // TIFF, BigTIFF
      {"\x89PNG", 4}, {"GIF8", 4},  {"\xFF\xD8\xFF", 3},                // PNG, GIF, JPEG
  };
  for (const auto& f : kForeign)
    if (n >= f.n && std::memcmp(b, f.bytes, f.n) == 0) return true;
  return false;
}

// The "HEAD74" or "HEADER" magic; a file without it may still be one when its header is
// valid, unless its first bytes are another format's.
Signature erdas_signature(const std::string& path) {
  FILE* f = rasterio::open_file(path, "rb");
  if (!f) return NOT_OF_FORMAT;
  uint8_t first[6] = {};
  const size_t got = std::fread(first, 1, sizeof first, f);
  std::rewind(f);
  ErdasHeader h;
  const int valid = erdas_read_header(f, &h);
  std::fclose(f);
  if (got == sizeof first &&
      (std::memcmp(first, "HEAD74", 6) == 0 || std::memcmp(first, "HEADER", 6) == 0))
    return OF_FORMAT;
  return valid == 1 && !foreign_signature(first, got) ? MAY_BE_OF_FORMAT : NOT_OF_FORMAT;
}

// A grid's folder (or a file in it) that holds its header and bounds files.
Signature arcgrid_signature(const std::string& path) {
  std::string folder = path;
  if (rasterio::path_kind(path) != 1) {
    const size_t sep = rasterio::last_separator(path);
    folder = sep == std::string::npos ? "." : path.substr(0, sep);
  }
  return rasterio::path_kind(folder + "/hdr.adf") == 0 &&
                 rasterio::path_kind(folder + "/dblbnd.adf") == 0
             ? OF_FORMAT
             : NOT_OF_FORMAT;
}

// ---------------------------------------------------------------- codec rows

std::string no_refusal(const std::string&) { return ""; }

std::string erdas_refusal(const std::string& path) {
  return rasterio::text("Raster file %s does not contain a valid ERDAS header record.",
                        path.c_str());
}

int arc_identify(const std::string& path, Probe* p) {
  if (arc_read_header(path, &p->header, &p->nodata) != 1) return 0;
  p->kind = RASTER_KIND_ARC_ASCII;
  return 1;
}

int grass_identify(const std::string& path, Probe* p) {
  if (grass_is_cell_header(path)) return 0;
  return grass_read_cellhd(path, &p->header, &p->kind, &p->reclass) == 1 ? 1 : 0;
}

int erdas_identify(const std::string& path, Probe* p) {
  if (erdas_read_header_file(path, &p->erdas) != 1) return 0;
  erdas_header_georef(p->erdas, &p->header);
  return 1;
}

int arcgrid_identify(const std::string& path, Probe* p) {
  return arcgrid_read_header(path, &p->header) == 1 ? 1 : 0;
}

int arc_cells(const std::string& path, Probe& p, float scale, RasterGrid* grid) {
  return arc_read_grid(path, p.header, p.nodata, scale, grid);
}

int grass_cells(const std::string& path, Probe& p, float scale, RasterGrid* grid) {
  return grass_read_grid(path, p.header, p.kind, &p.reclass, p.nodata, scale, grid);
}

// A binary map's range, as its cells will hold it: NULL cells below every value.
int grass_range(const std::string& path, Probe& p, float scale, GridRange* range) {
  if (p.kind != RASTER_KIND_GRASS_BINARY) return 0;
  // A map whose layer cannot have a byte a cell is refused before the pass over its rows.
  const RasterHeader& h = p.header;
  const uint64_t cells = static_cast<uint64_t>(h.rows) * static_cast<uint64_t>(h.cols);
  if (!raster_memory_check(path, h.rows, h.cols, cells + grass_read_buffer_bytes(h))) return -2;
  if (grass_read_min_max(path, &range->min, &range->max, &p.header, p.kind, &p.reclass, p.nodata,
                         scale) != 1)
    return -1;
  range->real = false;
  range->nulls = p.header.null_cells != 0;
  return 1;
}

uint64_t grass_row_bytes(const Probe& p) { return grass_read_buffer_bytes(p.header); }

int grass_rows(const std::string& path, Probe& p, float scale, void* cells, RasterCellType type,
               int32_t fill) {
  return grass_read_raster(path, cells, p.header, p.kind, &p.reclass, p.nodata, scale, type, fill);
}

int erdas_cells(const std::string& path, Probe&, float scale, RasterGrid* grid) {
  return erdas_read_grid(path, 1, scale, grid);
}

int32_t erdas_stored(const std::string& path, Probe& p, float scale) {
  const int32_t type = erdas_stored_type(p.erdas);
  if (scale != 1.0f || type < 0) return -1;
  return erdas_check_length(path, 1, p.erdas) == 1 ? type : -2;
}

int erdas_read(const std::string& path, Probe& p, void* cells, uint32_t* lo, uint32_t* hi) {
  return erdas_read_stored(path, 1, p.erdas, cells, lo, hi);
}

int arcgrid_cells(const std::string& path, Probe& p, float scale, RasterGrid* grid) {
  return arcgrid_read_grid(path, p.header, scale, grid);
}

int arc_write(const WriteJob& j) {
  if (arc_write_raster(j.path, j.layer.GetData(), j.header, j.nodata, j.layer.GetCellType()) == 1)
    return 1;
  report_error("Writing GRASS or ARC ASCII data", nullptr);
  return 0;
}

int grass_write(const WriteJob& j) {
  if (grass_write_raster(j.path, j.layer.GetData(), j.header, j.code, j.nodata,
                         j.layer.GetCellType(), j.rounded) == 1)
    return 1;
  report_error("Writing GRASS or ARC ASCII data", nullptr);
  return 0;
}

int erdas_write(const WriteJob& j) {
  // ".gis" is appended unless the path ends with it (case-sensitively).
  std::string gis = j.path;
  if (gis.size() < 4 || gis.compare(gis.size() - 4, 4, ".gis") != 0) gis += ".gis";
  if (erdas_write_from_raster(gis, j.header, j.layer.GetData(), j.code, j.layer.GetCellType()) == 1)
    return 1;
  report_error("Writing ERDAS data", nullptr);
  return 0;
}

int ppm_write(const WriteJob& j) { return raster_write_ppm(j.layer, j.path.c_str()); }
int gif_write(const WriteJob& j) { return raster_write_gif(j.layer, j.path.c_str()); }

// Probed for reading in this order. A write code without a row is written as a GRASS binary
// map.
const RasterCodec kCodecs[] = {
    {"ARC ASCII",
     arc_signature,
     arc_identify,
     no_refusal,
     arc_cells,
     nullptr,
     nullptr,
     "Problem Initializing GRASS or ARC raster",
     "Error reading GRASS data: min_max",
     false,
     {GRASS_WRITE_GRASS_ASCII, GRASS_WRITE_ARC_ASCII},
     arc_write,
     nullptr,
     nullptr,
     nullptr,
     nullptr},
    {"GRASS",
     grass_signature,
     grass_identify,
     grass_refusal_reason,
     grass_cells,
     nullptr,
     nullptr,
     "Problem Initializing GRASS or ARC raster",
     "Error reading GRASS data: min_max",
     false,
     {GRASS_WRITE_BINARY, -1},
     grass_write,
     grass_range,
     grass_row_bytes,
     grass_rows,
     "Error reading GRASS data"},
    {"ERDAS",
     erdas_signature,
     erdas_identify,
     erdas_refusal,
     erdas_cells,
     erdas_stored,
     erdas_read,
     "Problem Initializing ERDAS raster",
     "Error reading ERDAS data: min_max",
     false,
     {ERDAS_WRITE_8BIT, ERDAS_WRITE_16BIT},
     erdas_write,
     nullptr,
     nullptr,
     nullptr,
     nullptr},
    {"ArcGrid",
     arcgrid_signature,
     arcgrid_identify,
     no_refusal,
     arcgrid_cells,
     nullptr,
     nullptr,
     "Problem Initializing Image",
     "Error reading ARC GRID (binary) data",
     true,
     {-1, -1},
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr},
    // The pictures are written only.
    {.name = "PPM", .write_codes = {7, -1}, .write = ppm_write},
    {.name = "GIF", .write_codes = {8, -1}, .write = gif_write},
};
const RasterCodec& kDefaultWriter = kCodecs[1];

const RasterCodec& writer_of(int code) {
  for (const RasterCodec& c : kCodecs)
    if (c.write && (c.write_codes[0] == code || c.write_codes[1] == code)) return c;
  return kDefaultWriter;
}

// ---------------------------------------------------------------- range and narrowing

RasterCellType narrowest_int_type(int32_t min, int32_t max) {
  if (min >= -128 && max <= 127) return RASTER_INT8;
  if (min >= -32768 && max <= 32767) return RASTER_INT16;
  return RASTER_INT32;
}

// ASCII grids: the range reaches from below 0 and every value (the place of the no-data
// cells) to the largest value rounded up; a fraction makes the layer real. When every value
// is no-data the maximum stays 0.
GridRange ascii_range(const RasterGrid& g) {
  const RasterGrid::Stats s = raster_grid_stats(g);
  GridRange r;
  r.real = g.fraction;
  r.nulls = s.nulls;
  const bool any = s.lo <= s.hi;
  if (any) r.max = saturate_to_int32(std::ceil(s.hi));
  r.min = saturate_to_int32(std::floor(std::min(0.0, any ? s.lo : 0.0)) - 1.0);
  return r;
}

// Other formats: the values truncated to integers (truncation keeps their order); NULL cells
// take the place below 0 and every value, as in the ASCII grids.
GridRange exact_range(const RasterGrid& g, bool real) {
  const RasterGrid::Stats s = raster_grid_stats(g);
  GridRange r;
  r.real = real;
  r.nulls = s.nulls;
  const bool any = s.lo <= s.hi;
  r.min = any ? saturate_to_int32(s.lo) : 0;
  r.max = any ? saturate_to_int32(s.hi) : 0;
  if (r.nulls) {
    r.min = saturate_to_int32(std::min<double>(r.min, 0.0) - 1.0);
    if (!any) r.max = r.min;
  }
  return r;
}

template <class T>
inline T narrow_value(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(truncate_to_int64(v)));
  }
}

// The cells of file row r that the reader read: all of them, or fewer in the last row of a
// grid that ended early.
inline size_t cells_read(const RasterGrid& g, size_t r) {
  const size_t cols = static_cast<size_t>(g.cols), first = r * cols;
  return g.read <= first ? 0 : std::min(cols, g.read - first);
}

// The grid's rows (north first) into the layer's (south first); NaN cells take the fill. The
// cells of a grid that ended early after the last one read are left as they are.
// exact: every value lies in the cell type's range, so a plain conversion serves.
template <class T, bool exact>
void narrow_rows(const RasterGrid& g, T* out, int32_t fill) {
  const size_t rows = static_cast<size_t>(g.rows), cols = static_cast<size_t>(g.cols);
  const T f = narrow_value<T>(fill);
  for (size_t r = 0; r < rows; ++r) {
    const double* in = g.cells.get() + r * cols;
    T* row = out + (rows - 1 - r) * cols;
    for (size_t c = 0, n = cells_read(g, r); c < n; ++c) {
      const double v = in[c];
      if constexpr (exact) row[c] = v == v ? static_cast<T>(v) : f;
      else row[c] = v == v ? narrow_value<T>(v) : f;
    }
  }
}

template <class T>
void narrow_rows(const RasterGrid& g, T* out, const GridRange& range) {
  // Values beyond the 32-bit range are clamped into its ends; only then is a value outside
  // the cell type's range possible.
  const bool exact = range.min > INT32_MIN && range.max < INT32_MAX;
  if (exact || std::is_floating_point_v<T>) narrow_rows<T, true>(g, out, range.min);
  else narrow_rows<T, false>(g, out, range.min);
}

// The integer form: no cell is no-data and every value lies in the cell type's range.
template <class T>
void narrow_int_rows(const RasterGrid& g, T* out) {
  const size_t rows = static_cast<size_t>(g.rows), cols = static_cast<size_t>(g.cols);
  for (size_t r = 0; r < rows; ++r) {
    const int32_t* in = g.ints.get() + r * cols;
    T* row = out + (rows - 1 - r) * cols;
    for (size_t c = 0, n = cells_read(g, r); c < n; ++c) row[c] = static_cast<T>(in[c]);
  }
}

void narrow_grid(const RasterGrid& g, void* cells, RasterCellType type, const GridRange& range) {
  if (g.ints) {
    switch (type) {
      case RASTER_INT8: narrow_int_rows(g, static_cast<int8_t*>(cells)); break;
      case RASTER_INT16: narrow_int_rows(g, static_cast<int16_t*>(cells)); break;
      case RASTER_INT32: narrow_int_rows(g, static_cast<int32_t*>(cells)); break;
      case RASTER_FLOAT32: narrow_int_rows(g, static_cast<float*>(cells)); break;
      default: narrow_int_rows(g, static_cast<double*>(cells)); break;
    }
    return;
  }
  switch (type) {
    case RASTER_INT8: narrow_rows(g, static_cast<int8_t*>(cells), range); break;
    case RASTER_INT16: narrow_rows(g, static_cast<int16_t*>(cells), range); break;
    case RASTER_INT32: narrow_rows(g, static_cast<int32_t*>(cells), range); break;
    case RASTER_FLOAT32: narrow_rows(g, static_cast<float*>(cells), range); break;
    default: narrow_rows(g, static_cast<double*>(cells), range); break;
  }
}

// Cells widened by ChangeCellType from values that were unsigned in the file: the signed
// conversion spread their top bit, which is taken back (8-bit values in int16, 16-bit values
// in int32).
void keep_unsigned(void* cells, RasterCellType type, size_t n) {
  if (type == RASTER_INT16) {
    auto* c = static_cast<int16_t*>(cells);
    for (size_t i = 0; i < n; ++i) c[i] = static_cast<int16_t>(c[i] & 0xFF);
  } else if (type == RASTER_INT32) {
    auto* c = static_cast<int32_t*>(cells);
    for (size_t i = 0; i < n; ++i) c[i] &= 0xFFFF;
  }
}

int fail(const char* message) {
  report_error(message, nullptr);
  return 0;
}

}  // namespace

const char* const kRasterUnrecognised = "Cannot read Raster file";

int CSRaster::ReadFile(const char* path_text, float scale) {
  const std::string path = path_text ? path_text : "";
  // Reads the file with a codec; sure: the file bears its signature, and a file it refuses
  // is reported.
  auto read_with = [&](const RasterCodec* codec, bool sure) -> int {
    Probe probe;
    init_raster_header(&probe.header);
    if (codec->identify(path, &probe) != 1) {
      if (!sure) return 0;
      std::string reason = codec->refusal(path);
      if (reason.empty())
        reason =
            rasterio::text("The header of %s file %s cannot be read.", codec->name, path.c_str());
      // The reason, then that the file is of no format read.
      fail(reason.c_str());
      return fail(kRasterUnrecognised);
    }
    const RasterHeader& header = probe.header;
    if (!raster_size_valid(header.rows, header.cols)) return fail(codec->init_failure);
    const uint64_t cells = static_cast<uint64_t>(header.rows) * static_cast<uint64_t>(header.cols);

    // Values stored as the layer keeps them are read straight into its cells, once; a file
    // read a row at a time is scanned for its range and then read into the cells; the others
    // are read once into a wide grid. A shared layer's cells are int32: it takes the grid.
    const bool private_cells = m_nShareMode == SHARE_PRIVATE;
    const int32_t stored =
        codec->stored_type && private_cells ? codec->stored_type(path, probe, scale) : -1;
    if (stored == -2) return fail(codec->read_failure);
    // The layer's cells (and what the reading holds beside them) must be there to be had
    // before they are sized: the kernel would grant more than the machine can fill.
    auto layer_fits = [&](RasterCellType type, uint64_t beside) {
      return raster_memory_check(path, header.rows, header.cols,
                                 cells * cell_type_size(type) + beside);
    };
    RasterGrid grid;
    GridRange range;
    int ranged = 0;
    if (stored < 0 && codec->scan_range && private_cells) {
      ranged = codec->scan_range(path, probe, scale, &range);
      if (ranged == -2) return fail(codec->init_failure);
      if (ranged < 0) return fail(codec->read_failure);
    }
    if (stored < 0 && ranged == 0) {
      const int read = codec->read_cells(path, probe, scale, &grid);
      grass_free_reclass(&probe.reclass);
      if (read != 1) return fail(codec->read_failure);
      // The range in memory, then the narrowest cell type that holds it.
      const bool ascii =
          probe.kind == RASTER_KIND_ARC_ASCII || probe.kind == RASTER_KIND_GRASS_ASCII;
      range =
          ascii ? ascii_range(grid) : exact_range(grid, codec->header_real && header.float_flag);
    }
    m_nRows = static_cast<unsigned>(header.rows);
    m_nCols = static_cast<unsigned>(header.cols);
    m_nLayers = 1;
    Set(header.north, header.south, header.west, header.east, header.projection, header.zone);
    SetColourDisplay(1);
    if (ranged) {
      m_nCellType = range.real ? RASTER_FLOAT32 : narrowest_int_type(range.min, range.max);
      SetRange(range.min, range.max);
      if (!layer_fits(m_nCellType, codec->row_bytes(probe)) || !Allocate())
        return fail(codec->init_failure);
      const int read = codec->read_rows(path, probe, scale, m_pCells, m_nCellType, range.min);
      grass_free_reclass(&probe.reclass);
      if (read != 1) return fail(codec->rows_failure);
    } else if (stored >= 0) {
      const auto stored_as = static_cast<RasterCellType>(stored);
      m_nCellType = stored_as;
      SetRange(0, 0);
      if (!layer_fits(stored_as, 0) || !Allocate()) return fail(codec->init_failure);
      uint32_t lo = 0, hi = 0;
      if (codec->read_stored(path, probe, m_pCells, &lo, &hi) != 1)
        return fail(codec->read_failure);
      range.min = static_cast<int32_t>(lo);
      range.max = static_cast<int32_t>(hi);
      const RasterCellType type = narrowest_int_type(range.min, range.max);
      if (type != stored_as) {
        if (!ChangeCellType(type)) return fail(codec->init_failure);
        if (cell_type_size(type) > cell_type_size(stored_as))
          keep_unsigned(m_pCells, type, GetElementCount());
      }
      SetRange(range.min, range.max);
    } else {
      m_nCellType = range.real ? RASTER_FLOAT32 : narrowest_int_type(range.min, range.max);
      SetRange(range.min, range.max);
      if (!Allocate()) return fail(codec->init_failure);
      narrow_grid(grid, m_pCells, m_nCellType, range);
    }
    m_nNoData = -1;

    CLut::Allocate();
    if (HasTable()) {
      // The no-data cells lie at the minimum: its colour is black, and so is the next one when
      // the minimum is the no-data value -1 left by the readers.
      SetRGB(GetMin(), 0.0f, 0.0f, 0.0f);
      if (GetMin() == -1 && GetRangeSize() > 1) SetRGB(GetMin() + 1, 0.0f, 0.0f, 0.0f);
    }
    // A GRASS map's colour file repaints the ramp (a table is needed for it), its category file
    // labels the legend; neither file need exist.
    if (HasTable()) grass_read_colr(path, GetColourArrays(), GetMin(), GetMax());
    m_legend.Layout(this);
    if (grass_read_cats(path, 1, &m_legend) != 1) return 0;
    m_bNoDataCells = range.nulls ? 1 : 0;
    m_bValid = 1;
    m_bModified = 1;
    return 1;
  };

  // The first codec whose signature the file bears reads it, and says why when it cannot;
  // without one, the first codec whose format the file may be of tries it silently.
  const RasterCodec* codec = nullptr;
  bool sure = false;
  for (const RasterCodec& c : kCodecs) {
    if (!c.signature) continue;
    const Signature sig = c.signature(path);
    if (sig == OF_FORMAT) {
      codec = &c;
      sure = true;
      break;
    }
    if (sig == MAY_BE_OF_FORMAT && !codec) codec = &c;
  }
  auto unrecognised = [] { return fail(kRasterUnrecognised); };
  if (!codec) return unrecognised();
  // Whatever memory a reader could not have is one line naming the file.
  auto guarded = [&](bool sure_of_it) {
    try {
      return read_with(codec, sure_of_it);
    } catch (const std::bad_alloc&) {
      return fail(
          rasterio::text("Memory Error: Could not allocate the memory to read %s", path.c_str())
              .c_str());
    }
  };
  if (!sure) {
    // Its reports are dropped when it cannot read the file after all.
    HeldErrorReports held;
    const int read = guarded(false);
    if (read == 1) return 1;
    held.take();
    return unrecognised();
  }
  return guarded(true);
}

int32_t CSRaster::NoDataForWriting() const {
  if (m_bNoDataCells) return GetMin();
  // No cell is no-data: a value below every cell, so that none is taken for no-data.
  const size_t n = static_cast<size_t>(m_nRows) * m_nCols;
  return saturate_to_int32(std::floor(least_cell(m_pCells, m_nCellType, n)) - 1.0);
}

int CSRaster::WriteFile(const char* path_text, int code, int option, int64_t* rounded) {
  const std::string path = path_text ? path_text : "";
  if (rounded) *rounded = 0;
  if (!m_pCells || GetElementCount() < static_cast<size_t>(m_nRows) * m_nCols || !m_nRows ||
      !m_nCols) {
    report_error(rasterio::text("No raster data to write: %s", path.c_str()).c_str(), nullptr);
    return 0;
  }
  RasterHeader header;
  init_raster_header(&header);
  header.rows = static_cast<int32_t>(m_nRows);
  header.cols = static_cast<int32_t>(m_nCols);
  header.format = grass_value_bytes(GetMax(), GetMin()) - 1;
  header.projection = m_nProjection;
  header.zone = m_nZone;
  header.north = m_dNorth;
  header.south = m_dSouth;
  header.west = m_dWest;
  header.east = m_dEast;
  // A layer without a georeference (a new layer, a model without georeferenced inputs) is
  // written as cells of size 1 from the origin in plain x,y coordinates: a cell size of 0
  // opens in no GIS.
  if (m_dNorth == m_dSouth || m_dEast == m_dWest) {
    header.projection = 0;
    header.zone = 0;
    header.north = m_nRows;
    header.south = 0.0;
    header.west = 0.0;
    header.east = m_nCols;
  }
  header.ns_resolution = (header.north - header.south) / m_nRows;
  header.ew_resolution = (header.east - header.west) / m_nCols;
  header.compressed = option;
  header.float_flag = m_nCellType == RASTER_FLOAT32 || m_nCellType == RASTER_FLOAT64 ? 1 : 0;
  const RasterCodec& codec = writer_of(code);
  const int32_t nodata =
      codec.write == grass_write || codec.write == arc_write ? NoDataForWriting() : GetMin();
  // Every file of the map is written beside its target first; the old map stays whole unless
  // all of the new one is written.
  AtomicGroup files;
  int64_t rounded_cells = 0;
  if (codec.write(WriteJob{*this, path, header, code, nodata, &rounded_cells}) == 1 &&
      files.publish()) {
    if (rounded) *rounded = rounded_cells;
    return 1;
  }
  if (!files.error().empty()) report_error(files.error().c_str(), nullptr);
  return 0;
}
