// Cross-checks against files made and read by GRASS and GDAL. Skipped when they are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format_test_util.h"
#include "round_trip_cases.h"
#include "raster/formats/arc_ascii.h"
#include "raster/formats/arcgrid.h"
#include "raster/formats/erdas.h"
#include "raster/formats/grass.h"
#include "raster/formats/grass_colr.h"
#include "raster/grass_cats.h"
#include "raster/legend.h"
#include "runtime/cell_types.h"

using fmt_test::run_tool;
using fmt_test::Scratch;
using fmt_test::write_file;

namespace {

// What GDAL reports of a raster: size, georeference and the cells, north row first.
struct GdalView {
  int rows = 0, cols = 0;
  // gdalinfo gives the pixel height ph as a negative number for a north-up raster, so a 30 m cell
  // comes as pw 30 and ph -30, and comparisons negate it.
  double west = 0, north = 0, pw = 0, ph = 0;
  std::vector<double> cells;
};

// Asks grass for its installation folder and hands it on as a GISBASE setting for the GDAL tools
// when they open GRASS maps. An empty vector means grass did not run, which the callers assert
// against before using it.
std::vector<std::string> grass_env() {
  std::string out;
  if (run_tool({"grass", "--config", "path"}, &out) != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // The line end is stripped first, since it would otherwise become part of the folder name.
  return {"GISBASE=" + out};
}

// The PERMANENT mapset of a new XY location in the scratch folder; "" when grass cannot make it.
std::string grass_mapset(const Scratch& s) {
  const std::string loc = s.path("loc");
  std::string out;
  return run_tool({"grass", "-c", "XY", loc, "-e"}, &out) == 0 ? loc + "/PERMANENT" : "";
}

// Converts the raster to a headerless ENVI binary, takes size and georeference from gdalinfo's
// text and the cells from the binary itself. Returns false when a tool fails, a line cannot be
// parsed or the byte count is wrong; v may then be partly filled.
bool gdal_view(const Scratch& s, const std::string& src, bool real, GdalView* v,
               const std::vector<std::string>& env = {}) {
  // Each call with the same Scratch reuses this name, so a view must hold its own copy of the
  // cells before the next call.
  const std::string raw = s.path("gdal_view.bin");
  std::string out;
  // Float64 holds float cells exactly and Int32 is used for the integer ones, so the conversion
  // itself adds no rounding to 32-bit input. The environment goes to both tools.
  if (run_tool({"gdal_translate", "-q", "-of", "ENVI", "-ot", real ? "Float64" : "Int32", src, raw},
               &out, env) != 0)
    return false;
  if (run_tool({"gdalinfo", raw}, &out, env) != 0) return false;
  // Looks for the key in the report and parses two numbers from there. The format repeats the key,
  // and both numbers must convert, so a cut or changed line counts as a failure.
  auto find = [&](const char* key, const char* format, double* a, double* b) {
    size_t at = out.find(key);
    return at != std::string::npos && std::sscanf(out.c_str() + at, format, a, b) == 2;
  };
  // gdalinfo prints columns before rows: "Size is 4, 3" is a grid of 3 rows, hence c is filled
  // first.
  double c, r;
  if (!find("Size is", "Size is %lf, %lf", &c, &r) ||
      !find("Origin =", "Origin = (%lf,%lf)", &v->west, &v->north) ||
      !find("Pixel Size =", "Pixel Size = (%lf,%lf)", &v->pw, &v->ph))
    return false;
  v->cols = static_cast<int>(c);
  v->rows = static_cast<int>(r);
  std::string data = fmt_test::read_file(raw);
  v->cells.clear();
  if (real) {
    // The size must match exactly before the bytes are copied: 3 x 4 cells take 96 bytes as
    // Float64 and 48 as Int32. The product is widened to size_t first, so it does not overflow
    // int.
    if (data.size() != static_cast<size_t>(v->rows) * v->cols * 8) return false;
    v->cells.resize(data.size() / 8);
    std::memcpy(v->cells.data(), data.data(), data.size());
  } else {
    if (data.size() != static_cast<size_t>(v->rows) * v->cols * 4) return false;
    std::vector<int32_t> ints(data.size() / 4);
    std::memcpy(ints.data(), data.data(), data.size());
    // Each int32_t fits a double without loss, so callers can compare integer cells with plain
    // equality.
    v->cells.assign(ints.begin(), ints.end());
  }
  return true;
}

// The cell of our south-first buffer at GDAL's row (north first) and column.
double ours(const void* cells, int32_t type, int rows, int cols, int r, int c) {
  // Row 0 in the north is the last row of the buffer: with 3 rows and 4 columns, r 0 and c 1 give
  // index (3 - 1 - 0) * 4 + 1 = 9.
  return cell_read(cells, type, static_cast<size_t>(rows - 1 - r) * cols + c);
}

// Compares size, north-west corner and cell size; south and east follow from these. The tolerances
// are relative with a floor at 1: a west of 500000 may differ by 0.5, while a 30 m cell may differ
// by 3e-8. Tests that need exact corners compare those again.
void expect_same_geometry(const GdalView& g, const RasterHeader& h) {
  EXPECT_EQ(g.rows, h.rows);
  EXPECT_EQ(g.cols, h.cols);
  EXPECT_NEAR(g.west, h.west, 1e-6 * std::max(1.0, std::fabs(h.west)));
  EXPECT_NEAR(g.north, h.north, 1e-6 * std::max(1.0, std::fabs(h.north)));
  // The header's cell size is worked out from its edges and counts, not taken from its resolution
  // fields, so it does not matter whether a reader fills those.
  EXPECT_NEAR(g.pw, (h.east - h.west) / h.cols, 1e-9 * std::max(1.0, g.pw));
  EXPECT_NEAR(-g.ph, (h.north - h.south) / h.rows, 1e-9 * std::max(1.0, -g.ph));
}

// The 3 x 4 grid of 30 m cells that the cross-checks write.
RasterHeader utm_header() {
  RasterHeader h;
  // The initialiser runs first because the lines below set just some of the fields.
  init_raster_header(&h);
  h.rows = 3;
  h.cols = 4;
  h.west = 500000;
  h.south = 4100000;
  // The edges must agree with size and resolution: 4 columns of 30 m give 500000 + 120, and 3 rows
  // give 4100000 + 90.
  h.east = 500120;
  h.north = 4100090;
  h.ew_resolution = h.ns_resolution = 30;
  return h;
}

// GTEST_SKIP returns from the enclosing function, so this has to stand directly in a test body;
// inside a helper it would leave the helper and the test would run on. The final semicolon comes
// from the place of use.
#define NEED_TOOLS(...)                  \
  for (const char* tool : {__VA_ARGS__}) \
    if (!fmt_test::on_path(tool)) GTEST_SKIP() << tool << " is not installed; oracle check skipped"

// A 3 x 4 grid with negative, wide and no-data values (north row first).
const char* kArcGrid =
    "ncols 4\nnrows 3\nxllcorner 500000\nyllcorner 4100000\ncellsize 30\nNODATA_value -9999\n"
    "1 2 200 -9999\n-5 300 40000 7\n0 0 0 -100\n";
// The same cells as kArcGrid in file order, so the value at row r from the north and column c is
// kArcValues[r * 4 + c].
const double kArcValues[12] = {1, 2, 200, -9999, -5, 300, 40000, 7, 0, 0, 0, -100};

}  // namespace

// Reads each sample grid with our reader and with GDAL and compares header and cells. A missing
// sample folder skips the rest of the test, including the names after it.
TEST(Oracle, ArcGridTestDataMatchesGdal) {
  NEED_TOOLS("gdal_translate", "gdalinfo");
  Scratch s;
  for (const char* name : {"wind_int", "interp_float", "utm_float"}) {
    std::string dir = std::string(MARBO_SHARED_TESTDATA_DIR) + "/arcgrid/" + name;
    if (!fmt_test::fs::exists(dir)) GTEST_SKIP() << dir << " is missing";
    RasterHeader h;
    ASSERT_EQ(arcgrid_read_header(dir, &h), 1) << name;
    // The buffer is declared as 32-bit integers but also receives 32-bit floats when the header's
    // float_flag is set. The type chosen below tells ours() how to interpret the same four bytes.
    std::vector<int32_t> cells(static_cast<size_t>(h.rows) * h.cols);
    ASSERT_EQ(arcgrid_read_data(dir, cells.data(), h, -1), 1) << name << s.errors();
    GdalView g;
    ASSERT_TRUE(gdal_view(s, dir, h.float_flag != 0, &g)) << name;
    expect_same_geometry(g, h);
    const int32_t type = h.float_flag ? RASTER_FLOAT32 : RASTER_INT32;
    // The value that marks no-data in GDAL's view depends on the grid: one for float grids, 255
    // for wind_int and -2147483647 for another integer grid. A new sample name may need its own
    // case here.
    const double gdal_nodata = h.float_flag ? -3.4028234663852886e38
                                            : (std::string(name) == "wind_int" ? 255 : -2147483647);
    int compared = 0;
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.cols; ++c) {
        double want = g.cells[static_cast<size_t>(r) * g.cols + c];
        // No-data cells are passed over, as the two readers may mark them differently. The margin
        // is relative: for 255 it is 0.255, so the integer neighbours 254 and 256 are still
        // compared.
        if (std::fabs(want - gdal_nodata) < 1e-3 * std::fabs(gdal_nodata)) continue;
        ++compared;
        ASSERT_EQ(ours(cells.data(), type, h.rows, h.cols, r, c), want)
            << name << " row " << r << " col " << c;
      }
    // More than a tenth of the cells must have been compared; otherwise a grid seen as nearly all
    // no-data would pass without testing anything.
    EXPECT_GT(compared, g.rows * g.cols / 10) << name;
  }
}

TEST(Oracle, GdalArcAsciiAndErdasFilesRead) {
  NEED_TOOLS("gdal_translate", "gdalinfo");
  Scratch s;
  const std::string src = s.path("src.asc");
  write_file(src, kArcGrid);
  // GDAL writes the ARC grid again in its own form, and ERDAS files in 8 and 16 bits.
  std::string out;
  // GDAL is the writer in this test: it makes one ASCII grid and two ERDAS files from kArcGrid,
  // and our readers are then checked on them.
  const std::string asc = s.path("gdal.asc"), lan8 = s.path("g8.gis"), lan16 = s.path("g16.gis");
  ASSERT_EQ(run_tool({"gdal_translate", "-q", "-of", "AAIGrid", src, asc}, &out), 0);
  // The scale maps -10000..40000 to 0..250, 200 units to a step, so 40000 becomes 250 and the wide
  // values fit a byte.
  ASSERT_EQ(run_tool({"gdal_translate", "-q", "-of", "LAN", "-ot", "Byte", "-a_nodata", "none",
                      "-scale", "-10000", "40000", "0", "250", src, lan8},
                     &out),
            0);
  // Here two units make a step, so 40000 becomes 25000, which fits a signed 16-bit cell but not a
  // byte.
  ASSERT_EQ(run_tool({"gdal_translate", "-q", "-of", "LAN", "-ot", "Int16", "-a_nodata", "none",
                      "-scale", "-10000", "40000", "0", "25000", src, lan16},
                     &out),
            0);

  RasterHeader h;
  // Starts at a value that differs from the file's, so the check for -9999 shows that the header
  // reader set it.
  int32_t nodata = -1;
  ASSERT_EQ(arc_read_header(asc, &h, &nodata), 1);
  EXPECT_EQ(nodata, -9999);
  EXPECT_EQ(h.west, 500000.0);
  EXPECT_EQ(h.south, 4100000.0);
  EXPECT_EQ(h.north, 4100090.0);
  EXPECT_EQ(h.east, 500120.0);
  int32_t lo, hi;
  // This pass must come before the cells are read: it finds the range, and the lo it returns is
  // then handed to grass_read_raster.
  ASSERT_EQ(grass_read_min_max(asc, &lo, &hi, &h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 1.0f), 1);
  EXPECT_EQ(hi, 40000);
  // The lowest real value is -100, and lo is one below it. That spare value stands for no-data in
  // the cells read next.
  EXPECT_EQ(lo, -101);
  std::vector<int32_t> cells(12);
  ASSERT_EQ(grass_read_raster(asc, cells.data(), h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 1.0f,
                              RASTER_INT32, lo),
            1);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      // The cell written as -9999 is expected back as lo, that is -101; the other eleven keep
      // their values.
      double want = kArcValues[r * 4 + c] == -9999 ? lo : kArcValues[r * 4 + c];
      EXPECT_EQ(ours(cells.data(), RASTER_INT32, 3, 4, r, c), want);
    }

  // The scaled cells are not worked out by hand; GDAL's own reading of each file gives the
  // expected values.
  for (const std::string& lan : {lan8, lan16}) {
    GdalView g;
    ASSERT_TRUE(gdal_view(s, lan, false, &g));
    RasterHeader eh;
    ASSERT_EQ(erdas_get_georef(lan, &eh), 1);
    expect_same_geometry(g, eh);
    std::vector<int32_t> band(12);
    ErdasHeader hd;
    ASSERT_EQ(erdas_read_band(lan, 1, &hd, band.data(), 1.0f, RASTER_INT32), 1) << s.errors();
    // The header's packing code tells the cell width: 0 for the 8-bit file and 2 for the 16-bit
    // one.
    EXPECT_EQ(hd.packing, lan == lan8 ? 0 : 2);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(ours(band.data(), RASTER_INT32, 3, 4, r, c), g.cells[r * 4 + c]) << lan;
  }
}

TEST(Oracle, OurArcAsciiAndErdasFilesReadByGdal) {
  NEED_TOOLS("gdal_translate", "gdalinfo");
  Scratch s;
  RasterHeader h = utm_header();
  // The buffer is south row first, so 0, 1, 2, 3 is the bottom row and GDAL shows it last. 300 and
  // 20000 do not fit a byte, which makes the 16-bit writer necessary.
  std::vector<int16_t> wide = {0, 1, 2, 3, 300, 301, 302, 303, 20000, 7, 8, 9};
  std::vector<float> real = {0.5f, -1.25f, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1e-3f};
  // The table mixes writers and cell types; cells is untyped, so type must match the vector it
  // points into.
  const struct {
    const void* cells;
    int32_t type;
    int code;
    const char* file;
  } cases[] = {
      {wide.data(), RASTER_INT16, GRASS_WRITE_ARC_ASCII, "w.asc"},
      {real.data(), RASTER_FLOAT32, GRASS_WRITE_GRASS_ASCII, "r.asc"},
      {wide.data(), RASTER_INT16, ERDAS_WRITE_16BIT, "w.gis"},
  };
  for (const auto& c : cases) {
    std::string path = s.path(c.file);
    // The code alone selects the writer. The -9999 given to grass_write_raster as no-data occurs
    // in neither vector, so all twelve cells are compared as values.
    int st = c.code == ERDAS_WRITE_16BIT
                 ? erdas_write_from_raster(path, h, c.cells, c.code, c.type)
                 : grass_write_raster(path, c.cells, h, c.code, -9999, c.type);
    ASSERT_EQ(st, 1);
    GdalView g;
    ASSERT_TRUE(gdal_view(s, path, c.type == RASTER_FLOAT32, &g)) << c.file;
    expect_same_geometry(g, h);
    // The shared geometry check would let the west edge be 0.5 off, so the corner is compared
    // exactly here.
    EXPECT_EQ(g.west, 500000.0) << c.file;
    EXPECT_EQ(g.north, 4100090.0) << c.file;
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 4; ++col) {
        double want = ours(c.cells, c.type, 3, 4, r, col);
        // The text formats hold decimals, and 1e-3f has no exact short decimal form, so a
        // difference of 1e-6 is allowed, growing with values above 1.
        EXPECT_NEAR(g.cells[r * 4 + col], want, 1e-6 * std::max(1.0, std::fabs(want))) << c.file;
      }
  }
}

TEST(Oracle, GrassMapsBothWays) {
  NEED_TOOLS("grass", "gdal_translate", "gdalinfo");
  Scratch s;
  auto env = grass_env();
  ASSERT_FALSE(env.empty());
  const std::string mapset = grass_mapset(s);
  ASSERT_FALSE(mapset.empty());
  std::string out;
  const std::string in = s.path("in.txt");
  // This is the GRASS ASCII header, which names no null value, so -9999 is an ordinary cell here.
  // That is why lo is expected to be -9999 further down, not one below -100.
  write_file(in,
             "north: 4100090\nsouth: 4100000\neast: 500120\nwest: 500000\nrows: 3\ncols: 4\n"
             "1 2 200 -9999\n-5 300 40000 7\n0 0 0 -100\n");
  const std::string colours = s.path("colours.txt"), labels = s.path("labels.txt");
  write_file(colours, "1 255:0:0\n40000 0:0:255\nnv 255:255:255\ndefault 9:9:9\n");
  write_file(labels, "1:Forest\n7:Water body\n");
  // One GRASS session makes the run-length coded map, an uncompressed copy, and the colour
  // rules and categories; the files come in as arguments, never as script text.
  const std::string script = s.path("make.sh");
  // The order matters: the copy is taken before colours and categories are set, so they belong to
  // rle alone. With set -e the first failing module ends the script, and the run below reports it.
  write_file(script,
             "set -e\n"
             "GRASS_COMPRESSOR=RLE r.in.ascii input=\"$1\" output=rle\n"
             "g.copy raster=rle,plain\n"
             "r.compress -u map=plain\n"
             "r.colors map=rle rules=\"$2\"\n"
             "r.category map=rle rules=\"$3\" separator=:\n");
  ASSERT_EQ(run_tool({"grass", mapset, "--exec", "sh", script, in, colours, labels}, &out), 0);

  for (const char* name : {"rle", "plain"}) {
    std::string map = mapset + "/cell/" + name;
    RasterHeader h;
    int32_t kind;
    GrassReclass rc;
    ASSERT_EQ(grass_read_cellhd(map, &h, &kind, &rc), 1) << name;
    // The header's compressed field separates the two maps: 1 for run lengths, 0 for plain cells.
    // Their values must be the same.
    EXPECT_EQ(h.compressed, std::string(name) == "rle" ? 1 : 0);
    int32_t lo, hi;
    ASSERT_EQ(grass_read_min_max(map, &lo, &hi, &h, kind, &rc, -1, 1.0f), 1) << s.errors();
    EXPECT_EQ(lo, -9999);
    EXPECT_EQ(hi, 40000);
    std::vector<int32_t> cells(12);
    ASSERT_EQ(grass_read_raster(map, cells.data(), h, kind, &rc, -1, 1.0f, RASTER_INT32, lo), 1);
    GdalView g;
    // GDAL opens a GRASS map by its header in cellhd, while our reader takes the path in cell. The
    // environment lets GDAL find the GRASS installation.
    ASSERT_TRUE(gdal_view(s, mapset + "/cellhd/" + name, false, &g, env)) << name;
    expect_same_geometry(g, h);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        // Both readings are held against the source table, not just against each other, so an
        // error they share would still show.
        EXPECT_EQ(ours(cells.data(), RASTER_INT32, 3, 4, r, c), kArcValues[r * 4 + c]) << name;
        EXPECT_EQ(g.cells[r * 4 + c], kArcValues[r * 4 + c]) << name;
      }
  }

  // Colour rules and categories as GRASS writes them.
  {
    const int32_t lo = -9999, hi = 40000;
    // The channels have one entry for each value from lo to hi, 40000 + 9999 + 1 = 50000, and
    // value x sits at x - lo. The fill of 0.5 makes an entry the reader left alone differ from the
    // 0 and 1 expected below.
    std::vector<float> r(hi - lo + 1, 0.5f), g(r.size(), 0.5f), b(r.size(), 0.5f);
    float* ch[3] = {r.data(), g.data(), b.data()};
    ASSERT_EQ(grass_read_colr(mapset + "/cell/rle", ch, lo, hi), 1);
    EXPECT_EQ(r[1 - lo], 1.0f);
    EXPECT_EQ(b[1 - lo], 0.0f);
    // The colour runs from red at 1 to blue at 40000, so 39999 is almost pure blue, about 0.99997.
    EXPECT_GT(b[39999 - lo], 0.99f);
    // -5 lies below the lowest rule. Its entry, at index 9994, must have been set to 0 rather than
    // left at the fill.
    EXPECT_EQ(r[-5 - lo], 0.0f);
    CLegend legend(10);
    ASSERT_EQ(grass_read_cats(mapset + "/cell/rle", 1, &legend), 1);
    // FindValue gives the index that GetLabel takes. The label read back ends in a newline, so the
    // expected text does too.
    EXPECT_STREQ(legend.GetLabel(legend.FindValue(1)), "Forest\n");
    EXPECT_STREQ(legend.GetLabel(legend.FindValue(7)), "Water body\n");
    EXPECT_EQ(s.errors(), "") << fmt_test::read_file(mapset + "/colr/rle");
  }

  // Our maps, plain and run-length coded, read by GDAL through GRASS.
  RasterHeader h = utm_header();
  // South row first again. The repeated 5s and 200s give the run-length coder runs, and -70000 and
  // 65536 are too wide for two bytes.
  std::vector<int32_t> cells = {-70000, 5, 5, 5, 200, 200, 200, 200, 1, -1, 65536, 0};
  // The header's format field is the number of bytes per cell less one, so it has to follow from
  // the value range and be set before writing.
  h.format = grass_value_bytes(65536, -70000) - 1;
  for (int compressed : {0, 1}) {
    h.compressed = compressed;
    std::string name = compressed ? "ours_rle" : "ours_plain";
    // The no-data value -1 marks one NULL cell; the null file keeps the 0 cell a value.
    ASSERT_EQ(grass_write_raster(mapset + "/cell/" + name, cells.data(), h, GRASS_WRITE_BINARY, -1,
                                 RASTER_INT32),
              1);
    GdalView g;
    ASSERT_TRUE(gdal_view(s, mapset + "/cellhd/" + name, false, &g, env)) << name;
    expect_same_geometry(g, h);
    // GRASS keeps a NULL integer cell as the lowest 32-bit integer, and that is what the Int32
    // view shows for the cell written as -1.
    const double grass_null = -2147483648.0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        double want = ours(cells.data(), RASTER_INT32, 3, 4, r, c);
        EXPECT_EQ(g.cells[r * 4 + c], want == -1 ? grass_null : want) << name;
      }
  }
}

namespace {

// GDAL's no-data value of a file, or NaN when it has none.
double gdal_nodata(const std::string& src, const std::vector<std::string>& env = {}) {
  std::string out;
  // NaN stands for a failed gdalinfo as well as for a file without a no-data value. Comparing with
  // it fails, so test it with isnan.
  if (run_tool({"gdalinfo", src}, &out, env) != 0) return NAN;
  const size_t at = out.find("NoData Value=");
  // 13 is the length of "NoData Value=", so parsing starts at the number. The first such line in
  // the report is used.
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + 13, nullptr);
}

// What GRASS 8 reports of its maps: region and cells (north row first, NULL as NaN), and
// what r.info says of the map (its report, "min=..\nmax=..\n" and its warnings).
struct GrassView {
  double north = 0, south = 0, east = 0, west = 0;
  int rows = 0, cols = 0;
  std::vector<double> cells;
  std::string info, range, warnings;
};

// Exports the maps in one GRASS session and parses the text files it leaves. The views come in the
// order of the names given, so views[k] belongs to maps[k]; false means the session failed.
bool grass_views(const Scratch& s, const std::string& mapset, const std::vector<std::string>& maps,
                 std::vector<GrassView>* views) {
  const std::string script = s.path("view.sh"), dir = s.path("views");
  fmt_test::fs::create_directories(dir);
  // The region is set to each map before its export, because r.out.ascii writes the current region
  // and not the map's own extent. The second r.info appends to the warnings file, so it holds
  // those of both calls.
  write_file(script,
             "set -e\n"
             "out=\"$1\"; shift\n"
             "for m in \"$@\"; do\n"
             "  g.region raster=\"$m\"\n"
             "  g.region -g > \"$out/$m.region\"\n"
             "  r.out.ascii -h input=\"$m\" output=\"$out/$m.cells\" null_value=NULL precision=17\n"
             "  r.info map=\"$m\" > \"$out/$m.info\" 2> \"$out/$m.warn\"\n"
             "  r.info -r map=\"$m\" > \"$out/$m.range\" 2>> \"$out/$m.warn\"\n"
             "done\n");
  // The folder is the script's first argument and is shifted away, which leaves the map names for
  // its loop.
  std::vector<std::string> args = {"grass", mapset, "--exec", "sh", script, dir};
  args.insert(args.end(), maps.begin(), maps.end());
  std::string out;
  if (run_tool(args, &out) != 0) return false;
  views->clear();
  for (const auto& m : maps) {
    GrassView v;
    std::istringstream region(fmt_test::read_file(dir + "/" + m + ".region"));
    std::string line;
    while (std::getline(region, line)) {
      // The region report has one key=value on a line, such as "rows=3"; keys that are not listed
      // below are ignored.
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const double value = std::strtod(line.c_str() + eq + 1, nullptr);
      if (key == "n") v.north = value;
      if (key == "s") v.south = value;
      if (key == "e") v.east = value;
      if (key == "w") v.west = value;
      if (key == "rows") v.rows = static_cast<int>(value);
      if (key == "cols") v.cols = static_cast<int>(value);
    }
    std::istringstream cells(fmt_test::read_file(dir + "/" + m + ".cells"));
    std::string token;
    // Line ends count as plain white space, so the cells become one flat list: with 4 columns, row
    // 1 and column 2 are at index 6.
    while (cells >> token)
      v.cells.push_back(token == "NULL" ? NAN : std::strtod(token.c_str(), nullptr));
    v.info = fmt_test::read_file(dir + "/" + m + ".info");
    v.range = fmt_test::read_file(dir + "/" + m + ".range");
    v.warnings = fmt_test::read_file(dir + "/" + m + ".warn");
    views->push_back(v);
  }
  return true;
}

}  // namespace

TEST(Oracle, OurLayersReadByGdalAndGrass) {
  NEED_TOOLS("grass", "gdal_translate", "gdalinfo");
  Scratch s;
  auto env = grass_env();
  ASSERT_FALSE(env.empty());
  const std::string mapset = grass_mapset(s);
  ASSERT_FALSE(mapset.empty());
  // Our writer puts maps here before a GRASS module has made one in this new mapset, so the
  // folders are created first.
  fmt_test::fs::create_directories(mapset + "/cell");
  fmt_test::fs::create_directories(mapset + "/cellhd");

  // Every layer in every code that holds it, and the grid with no-data cells in the codes
  // that keep them.
  struct Written {
    std::string path, map;           // map: the GRASS map name, "" for other files
    const round_trip::Layer* layer;  // null: the no-data grid
  };
  std::vector<Written> written;
  // The address of each layer is kept in written and used long after this loop, so the container
  // behind layers() must outlive it.
  for (const auto& l : round_trip::layers())
    for (const auto& c : round_trip::codes()) {
      if (!round_trip::fits(l, c)) continue;
      CSRaster r;
      round_trip::make_layer(r, l);
      const std::string path = round_trip::file_for(s.path(""), mapset, l, c);
      ASSERT_EQ(r.WriteFile(path.c_str(), c.code, c.option), 1) << s.errors();
      // The map name must equal the file name that file_for gives, because the checks below build
      // the cellhd path from it.
      written.push_back({path, c.grass_map ? std::string(l.name) + "_" + c.name : "", &l});
    }
  write_file(s.path("src.asc"), round_trip::kNoDataGrid);
  CSRaster nd;
  ASSERT_EQ(nd.ReadFile(s.path("src.asc").c_str(), 1.0f), 1) << s.errors();
  for (const auto& c : round_trip::codes()) {
    // Codes from 4 upwards are left out for the no-data grid; layers are still written in them
    // where they fit.
    if (c.code >= 4) continue;
    const std::string name = std::string("nd_") + c.name;
    const std::string path = c.grass_map ? mapset + "/cell/" + name : s.path(name + ".asc");
    ASSERT_EQ(nd.WriteFile(path.c_str(), c.code, c.option), 1) << s.errors();
    written.push_back({path, c.grass_map ? name : "", nullptr});
  }
  // The value of written cell i (south row first) or NaN for no-data.
  auto want = [&](const Written& w, size_t i) {
    // A float layer is stored in single precision, so the expected value is rounded the same way:
    // 0.1 becomes about 0.1000000015. Without the cast the exact comparisons below would fail.
    if (w.layer)
      return w.layer->type == RASTER_FLOAT32 ? static_cast<float>(w.layer->values[i])
                                             : w.layer->values[i];
    // The no-data grid takes its values from the layer as read, while the flags in kNoDataCells
    // decide which cells are NaN.
    return round_trip::kNoDataCells[i] ? NAN : cell_read(nd.GetData(), nd.GetCellType(), i);
  };
  auto geometry = [&](const Written& w, double* west, double* south, double* ew, double* ns) {
    *west = w.layer ? w.layer->west : 500000;
    *south = w.layer ? w.layer->south : 4100000;
    *ew = w.layer ? w.layer->ew : 30;
    *ns = w.layer ? w.layer->ns : 30;
  };

  std::vector<std::string> maps;
  for (const auto& w : written) {
    SCOPED_TRACE(w.path);
    const bool real = w.layer && w.layer->type == RASTER_FLOAT32;
    const std::string src = w.map.empty() ? w.path : mapset + "/cellhd/" + w.map;
    GdalView g;
    ASSERT_TRUE(gdal_view(s, src, real, &g, env));
    double west, south, ew, ns;
    geometry(w, &west, &south, &ew, &ns);
    ASSERT_EQ(g.rows, 3);
    ASSERT_EQ(g.cols, 4);
    EXPECT_DOUBLE_EQ(g.west, west);
    // The layers are given by their south-west corner and GDAL by the north-west one: 4100000 + 3
    // * 30 = 4100090.
    EXPECT_DOUBLE_EQ(g.north, south + 3 * ns);
    EXPECT_DOUBLE_EQ(g.pw, ew);
    EXPECT_DOUBLE_EQ(-g.ph, ns);
    // GDAL's GRASS driver narrows the band type to the map's range and gives its own no-data.
    const double nodata = w.map.empty() ? gdal_nodata(w.path) : gdal_nodata(src, env);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        // GDAL's row 0 is the last written row, so r 0 and c 0 ask for cell (2 - 0) * 4 + 0 = 8.
        const double v = want(w, static_cast<size_t>(2 - r) * 4 + c);
        const double got = g.cells[static_cast<size_t>(r) * 4 + c];
        // A no-data cell must hold the value the file declares. If the file declares none, nodata
        // is NaN and this fails, since NaN equals nothing.
        if (std::isnan(v))
          EXPECT_EQ(got, nodata) << "row " << r << " col " << c << " should be no-data";
        else EXPECT_EQ(got, v) << "row " << r << " col " << c;
        // The opposite case: a real value must not coincide with the declared no-data value, or
        // readers would drop it.
        if (!std::isnan(v) && !std::isnan(nodata)) {
          EXPECT_NE(got, nodata) << "row " << r << " col " << c;
        }
      }
    if (!w.map.empty()) maps.push_back(w.map);
  }

  std::vector<GrassView> views;
  ASSERT_TRUE(grass_views(s, mapset, maps, &views));
  for (size_t k = 0; k < maps.size(); ++k) {
    SCOPED_TRACE(maps[k]);
    // The search finds an entry because maps was filled from written. It takes the first match, so
    // map names must be unique.
    const Written& w = *std::find_if(written.begin(), written.end(),
                                     [&](const Written& x) { return x.map == maps[k]; });
    const GrassView& v = views[k];
    double west, south, ew, ns;
    geometry(w, &west, &south, &ew, &ns);
    EXPECT_EQ(v.rows, 3);
    EXPECT_EQ(v.cols, 4);
    EXPECT_DOUBLE_EQ(v.west, west);
    EXPECT_DOUBLE_EQ(v.south, south);
    EXPECT_DOUBLE_EQ(v.east, west + 4 * ew);
    EXPECT_DOUBLE_EQ(v.north, south + 3 * ns);
    ASSERT_EQ(v.cells.size(), 12u);
    // The range is gathered from the cells GRASS printed. If they are NULL throughout, lo stays
    // above hi, and r.info is expected to print NULL for both ends.
    double lo = INFINITY, hi = -INFINITY;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        const double x = want(w, static_cast<size_t>(2 - r) * 4 + c),
                     got = v.cells[static_cast<size_t>(r) * 4 + c];
        if (std::isnan(x))
          EXPECT_TRUE(std::isnan(got)) << "row " << r << " col " << c << " should be NULL";
        else EXPECT_EQ(got, x) << "row " << r << " col " << c;
        if (!std::isnan(got)) {
          lo = std::min(lo, got);
          hi = std::max(hi, got);
        }
      }
    // r.info describes the map from its support files, without a warning.
    EXPECT_EQ(v.warnings, "");
    EXPECT_NE(v.info.find("Type of Map:  raster "), std::string::npos) << v.info;
    EXPECT_NE(v.info.find("Data Type:    CELL "), std::string::npos) << v.info;
    EXPECT_EQ(v.range, lo > hi ? std::string("min=NULL\nmax=NULL\n")
                               : "min=" + std::to_string(static_cast<long long>(lo)) +
                                     "\nmax=" + std::to_string(static_cast<long long>(hi)) + "\n");
  }
}

// Maps as GRASS 8 writes them: its default (ZSTD), ZLIB, LZ4 and run lengths, a copy made
// plain with r.compress -u (its NULLs stay in the compressed null file) and one with a plain
// null file. The rows hold runs, incompressible values (stored as they are), negative values,
// NULL runs, NULLs at random (a null row stored as it is) and a row of NULLs. Every cell reads
// as r.out.ascii gives it; NULL cells hold the layer's no-data value.
TEST(Oracle, GrassMapsAsGrass8WritesThemRead) {
  NEED_TOOLS("grass");
  Scratch s;
  const std::string mapset = grass_mapset(s);
  ASSERT_FALSE(mapset.empty());
  std::string out;
  const std::string script = s.path("make.sh");
  // Rows and columns count from 1 in r.mapcalc. The fixed seed gives the maps built from $e the
  // same random cells, so they differ just in storage. The last two maps hold forms that the
  // reader refuses.
  write_file(script,
             "set -e\n"
             "g.region rows=7 cols=600 n=7 s=0 e=600 w=0\n"
             "e='if(row() == 2 && col() > 100 || row() == 6, null(), if(row() == 3, "
             "rand(0, 2000000000), if(row() == 4, rand(-70000, 70000), if(row() == 5, "
             "if(rand(0, 2) == 0, null(), col()), if(col() % 7 == 0, row() * 1000 + col(), "
             "5)))))'\n"
             "r.mapcalc seed=7 expression=\"zstd = $e\"\n"
             "GRASS_COMPRESSOR=ZLIB r.mapcalc seed=7 expression=\"zlib = $e\"\n"
             "GRASS_COMPRESSOR=LZ4 r.mapcalc seed=7 expression=\"lz4 = $e\"\n"
             "GRASS_COMPRESSOR=RLE r.mapcalc seed=7 expression=\"rle = $e\"\n"
             "g.copy raster=zstd,plain\n"
             "r.compress -u map=plain\n"
             "GRASS_COMPRESS_NULLS=0 r.mapcalc seed=7 expression=\"plainnull = $e\"\n"
             "GRASS_COMPRESSOR=BZIP2 r.mapcalc expression=\"bzip2 = col()\"\n"
             "r.mapcalc expression=\"real = 1.5 * col()\"\n");
  ASSERT_EQ(run_tool({"grass", mapset, "--exec", "sh", script}, &out), 0);
  // bzip2 and real are left out here; they are tested for their error messages at the end.
  const std::vector<std::string> maps = {"zstd", "zlib", "lz4", "rle", "plain", "plainnull"};
  const struct {
    const char* map;
    const char* compressed;
    const char* null_file;
  } forms[] = {{"zstd", "5", "nullcmpr"}, {"zlib", "2", "nullcmpr"},  {"lz4", "3", "nullcmpr"},
               {"rle", "1", "nullcmpr"},  {"plain", "0", "nullcmpr"}, {"plainnull", "5", "null"}};
  for (const auto& f : forms) {
    // The forms the maps are meant to have.
    EXPECT_NE(fmt_test::read_file(mapset + "/cellhd/" + f.map)
                  .find(std::string("compressed: ") + f.compressed),
              std::string::npos)
        << f.map;
    EXPECT_TRUE(fmt_test::fs::exists(mapset + "/cell_misc/" + f.map + "/" + f.null_file)) << f.map;
  }
  std::vector<GrassView> views;
  ASSERT_TRUE(grass_views(s, mapset, maps, &views));
  for (size_t m = 0; m < maps.size(); ++m) {
    SCOPED_TRACE(maps[m]);
    const GrassView& v = views[m];
    ASSERT_EQ(v.cells.size(), 7u * 600u);
    CSRaster layer;
    ASSERT_EQ(layer.ReadFile((mapset + "/cell/" + maps[m]).c_str(), 1.0f), 1) << s.errors();
    ASSERT_EQ(layer.GetRows(), 7u);
    ASSERT_EQ(layer.GetCols(), 600u);
    EXPECT_EQ(layer.HasNoDataCells(), 1);
    size_t nulls = 0, wrong = 0;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 600; ++c) {
        const double want = v.cells[static_cast<size_t>(r) * 600 + c];
        const double got = ours(layer.GetData(), layer.GetCellType(), 7, 600, r, c);
        nulls += std::isnan(want);
        // A NULL must read as the layer's minimum, which marks no-data. Another cell must match
        // GRASS and must not equal that minimum, or a value would pass for no-data.
        if (std::isnan(want) ? got != layer.GetMin() : (got != want || got == layer.GetMin()))
          if (wrong++ < 5)
            ADD_FAILURE() << "row " << r << " col " << c << ": " << got << " for " << want;
      }
    EXPECT_EQ(wrong, 0u);
    // Row 6 gives 600 NULLs and columns 101 to 600 of row 2 give 500, so there are at least 1100
    // before the random ones in row 5. This guards against an export without NULLs.
    EXPECT_GT(nulls, 600u + 499u);
  }
  // The messages are taken here so that the exact comparisons below start from an empty list.
  EXPECT_EQ(s.take_errors(), "");

  // What is still not read says why, as GRASS's reader's own error.
  const struct {
    const char* map;
    const char* reason;
  } refused[] = {{"bzip2", "is compressed with BZIP2, which is not read."},
                 {"real", "is a floating-point map, which is not read."}};
  for (const auto& c : refused) {
    CSRaster layer;
    const std::string map = mapset + "/cell/" + c.map;
    EXPECT_EQ(layer.ReadFile(map.c_str(), 1.0f), 0);
    // Two messages are expected in this order: the GRASS reader's reason with the full map path,
    // then the general one for the failed ReadFile.
    EXPECT_EQ(s.take_errors(), " Error : GRASS map " + map + " " + c.reason +
                                   "\n Error : Cannot read Raster file\n");
  }
}
