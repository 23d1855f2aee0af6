// Opening and saving layers through the file dispatch: format recognition, cell-type choice,
// no-data handling, write codes and file names.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include <cstring>

#include "raster/formats/grass.h"
#include "raster/formats/raster_grid.h"
#include "raster/raster.h"
#include "tests/raster/formats/format_test_util.h"
#include "tests/raster/formats/round_trip_cases.h"

namespace {

using fmt_test::read_file;
using fmt_test::Scratch;
using fmt_test::write_file;

std::string arc_grid(const std::string& values, const char* nodata = nullptr) {
  std::string s = "ncols 3\r\nnrows 2\r\nxllcorner 10\r\nyllcorner 20\r\ncellsize 5\r\n";
  if (nodata) s += std::string("NODATA_value ") + nodata + "\r\n";
  return s + values;
}

// Layer (row, col) as a double.
double at(const CSRaster& r, unsigned row, unsigned col) {
  return cell_read(r.GetData(), r.GetCellType(), static_cast<size_t>(row) * r.GetCols() + col);
}

TEST(RasterReadFile, ArcAsciiGetsTheNarrowestCellTypeForItsValues) {
  Scratch s;
  struct Case {
    std::string values;  // north row first
    RasterCellType type;
    double south_west, north_east;
  };
  const Case cases[] = {
      {"0 50 100\n7 8 9\n", RASTER_INT8, 7, 100},
      {"0 200 100\n7 8 9\n", RASTER_INT16, 7, 100},
      {"0 -40000 1\n2 3 4\n", RASTER_INT32, 2, 1},
      {"0.5 1 2\n3 4 5.25\n", RASTER_FLOAT32, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    write_file(s.path("g.asc"), arc_grid(c.values));
    CSRaster r;
    ASSERT_EQ(r.ReadFile(s.path("g.asc").c_str(), 1.0f), 1) << s.errors();
    EXPECT_EQ(r.GetCellType(), c.type);
    EXPECT_EQ(r.GetRows(), 2u);
    EXPECT_EQ(r.GetCols(), 3u);
    EXPECT_EQ(at(r, 0, 0), c.south_west);
    EXPECT_EQ(at(r, 1, 2), c.north_east);
    EXPECT_EQ(r.IsValid(), 1);
    EXPECT_EQ(r.IsModified(), 1);
    EXPECT_EQ(r.GetColourDisplay(), 1);
    EXPECT_EQ(r.GetNorth(), 30.0);
    EXPECT_EQ(r.GetEast(), 25.0);
  }
  EXPECT_EQ(s.errors(), "");
}

TEST(RasterReadFile, NoDataCellsTakeTheRangeMinimumAndSurviveASave) {
  Scratch s;
  // An ASCII grid's range reaches one below its smallest value or 0, whichever is lower.
  write_file(s.path("g.asc"), arc_grid("-9999 5 6\n7 -9999 9\n", "-9999"));
  CSRaster r;
  ASSERT_EQ(r.ReadFile(s.path("g.asc").c_str(), 1.0f), 1) << s.errors();
  EXPECT_EQ(r.GetMin(), -1);
  EXPECT_EQ(r.GetMax(), 9);
  EXPECT_EQ(at(r, 1, 0), -1);  // the north-west no-data cell
  EXPECT_EQ(at(r, 0, 1), -1);
  EXPECT_EQ(at(r, 1, 1), 5);
  // The minimum is -1, the no-data value left after an ARC grid: both first colours are black.
  struct Case {
    int value;
    bool black;
  };
  for (const Case c : {Case{-1, true}, Case{0, true}, Case{1, false}, Case{9, false}}) {
    float rgb[3];
    ASSERT_EQ(r.GetRGB(c.value, &rgb[0], &rgb[1], &rgb[2]), 1);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2] == 0.0f, c.black) << c.value;
  }

  ASSERT_EQ(r.WriteFile(s.path("out.asc").c_str(), 3, 0), 1) << s.errors();
  EXPECT_NE(read_file(s.path("out.asc")).find("NODATA_value  -1\n"), std::string::npos);
  CSRaster back;
  ASSERT_EQ(back.ReadFile(s.path("out.asc").c_str(), 1.0f), 1) << s.errors();
  EXPECT_EQ(std::memcmp(back.GetData(), r.GetData(), 6), 0);
}

TEST(RasterReadFile, ArcGridIsNarrowedAndScaled) {
  Scratch s;
  const std::string dir = std::string(MARBO_SHARED_TESTDATA_DIR) + "/arcgrid/";
  if (!std::filesystem::is_directory(dir))
    GTEST_SKIP() << "no shared ArcGrid test grids at " << dir;
  struct Case {
    const char* grid;
    RasterCellType type;
  };
  for (const Case c : {Case{"wind_int", RASTER_INT16}, Case{"utm_float", RASTER_FLOAT32}}) {
    SCOPED_TRACE(c.grid);
    CSRaster once, twice;
    ASSERT_EQ(once.ReadFile((dir + c.grid).c_str(), 1.0f), 1) << s.errors();
    ASSERT_EQ(twice.ReadFile((dir + c.grid).c_str(), 2.0f), 1) << s.errors();
    EXPECT_EQ(once.GetCellType(), c.type);
    EXPECT_EQ(once.GetNoData(), -1);
    EXPECT_EQ(once.GetColourDisplay(), 1);
    ASSERT_EQ(twice.GetRows(), once.GetRows());
    ASSERT_EQ(twice.GetCols(), once.GetCols());
    size_t differing = 0;
    for (size_t i = 0, n = static_cast<size_t>(once.GetRows()) * once.GetCols(); i < n; ++i) {
      const double a = cell_read(once.GetData(), once.GetCellType(), i);
      const double b = cell_read(twice.GetData(), twice.GetCellType(), i);
      if (c.type == RASTER_FLOAT32 ? b != static_cast<double>(static_cast<float>(a) * 2.0f)
                                   : b != 2 * a)
        ++differing;
    }
    EXPECT_EQ(differing, 0u);
    int min, max;
    once.GetMinMax(&min, &max);
    EXPECT_EQ(once.GetMin(), min);
    EXPECT_EQ(once.GetMax(), max);
  }
}

// ERDAS values are unsigned: each takes the narrowest cell type that holds them as they are,
// whether they are read straight into the layer's cells (8 and 16 bits, unscaled) or through
// the grid (4 bits, scaled), and whichever band of the file's the first is.
TEST(RasterReadFile, ErdasValuesKeepTheirUnsignedRangeInTheNarrowestCellType) {
  Scratch s;
  using fmt_test::bytes;
  using fmt_test::ErdasLayout;
  struct Case {
    const char* name;
    ErdasLayout layout;
    std::string data;
    float scale;
    RasterCellType type;
    std::vector<double> cells;  // south row first
  };
  const Case cases[] = {
      {"8-bit", {}, bytes({1, 2, 3, 4, 5, 127}), 1.0f, RASTER_INT8, {4, 5, 127, 1, 2, 3}},
      {"8-bit above 127",
       {},
       bytes({1, 2, 3, 200, 5, 255}),
       1.0f,
       RASTER_INT16,
       {200, 5, 255, 1, 2, 3}},
      {"16-bit small",
       {.packing = 2},
       bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 127, 0}),
       1.0f,
       RASTER_INT8,
       {4, 5, 127, 1, 2, 3}},
      {"16-bit",
       {.packing = 2},
       bytes({1, 0, 44, 1, 3, 0, 4, 0, 5, 0, 6, 0}),
       1.0f,
       RASTER_INT16,
       {4, 5, 6, 1, 300, 3}},
      {"16-bit above 32767",
       {.packing = 2},
       bytes({1, 0, 2, 0, 3, 0, 0xFF, 0xFF, 0, 0x80, 6, 0}),
       1.0f,
       RASTER_INT32,
       {65535, 32768, 6, 1, 2, 3}},
      {"16-bit big-endian",
       {.packing = 2, .big_endian = true},
       bytes({0, 1, 0x9C, 0x40, 0, 3, 0, 4, 0, 5, 1, 0}),
       1.0f,
       RASTER_INT32,
       {4, 5, 256, 1, 40000, 3}},
      {"first of three bands",
       {.bands = 3},
       bytes({1, 2, 3, 9, 9, 9, 8, 8, 8, 4, 5, 6, 7, 7, 7, 200, 200, 200}),
       1.0f,
       RASTER_INT8,
       {4, 5, 6, 1, 2, 3}},
      {"4-bit", {.packing = 1}, bytes({0x21, 0x43, 0x65}), 1.0f, RASTER_INT8, {4, 5, 6, 1, 2, 3}},
      {"scaled",
       {.packing = 2},
       bytes({1, 0, 44, 1, 3, 0, 4, 0, 5, 0, 6, 0}),
       2.5f,
       RASTER_INT16,
       {10, 12, 15, 2, 750, 7}},
  };
  CSRaster again;  // every file read into one layer too, over the cells of the one before
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = s.path("e.gis");
    write_file(path, fmt_test::erdas_file(c.layout, c.data));
    CSRaster fresh;
    for (CSRaster* r : {&fresh, &again}) {
      ASSERT_EQ(r->ReadFile(path.c_str(), c.scale), 1) << s.errors();
      ASSERT_EQ(r->GetCellType(), c.type);
      ASSERT_EQ(r->GetRows(), 2u);
      ASSERT_EQ(r->GetCols(), 3u);
      std::vector<double> cells(6);
      for (size_t i = 0; i < 6; ++i) cells[i] = cell_read(r->GetData(), r->GetCellType(), i);
      EXPECT_EQ(cells, c.cells);
      EXPECT_EQ(r->GetMin(), *std::min_element(c.cells.begin(), c.cells.end()));
      EXPECT_EQ(r->GetMax(), *std::max_element(c.cells.begin(), c.cells.end()));
      EXPECT_EQ(r->IsValid(), 1);
      EXPECT_EQ(r->HasNoDataCells(), 0);
      EXPECT_EQ(r->GetNorth(), 101.0);
      EXPECT_EQ(r->GetWest(), 9.0);
    }
  }
  EXPECT_EQ(s.errors(), "");
}

TEST(RasterReadFile, ShortErdasFileFailsBeforeTheCellsAreSized) {
  Scratch s;
  using fmt_test::bytes;
  const std::string path = s.path("e.gis");
  // A header of a million lines over one line of values.
  write_file(path, fmt_test::erdas_file({.packing = 2, .cols = 1000, .rows = 1 << 20},
                                        std::string(2000, '\1')));
  CSRaster r;
  const size_t before = r.GetByteLength();
  EXPECT_EQ(r.ReadFile(path.c_str(), 1.0f), 0);
  EXPECT_EQ(r.IsValid(), 0);
  EXPECT_EQ(r.GetByteLength(), before);
  const std::string e = s.take_errors();
  EXPECT_NE(e.find("Read Error: 0 of 1000 pixels read from row 2"), std::string::npos) << e;
  EXPECT_NE(e.find("Error reading ERDAS data: min_max"), std::string::npos) << e;
}

// A sparse file (500 MB long, a few KB on disk) that declares 20000 x 20000 cells is refused
// with a clear error before any grid is sized from its header: every reader bounds what a
// header declares by what the file's bytes can hold. A text grid long enough for its cells is
// refused too when they would lie in its holes.
TEST(RasterReadFile, ASparseFileDeclaringAHugeGridIsRefusedBeforeAllocating) {
  Scratch s;
  const std::string grass_hd =
      "north: 20000\nsouth: 0\neast: 20000\nwest: 0\nrows: 20000\ncols: 20000\n";
  std::filesystem::create_directories(s.path("PERM/cellhd"));
  std::filesystem::create_directories(s.path("PERM/cell"));
  const struct {
    const char* file;
    std::string text, cellhd, message;
    uint64_t length = 500'000'000;
  } cases[] = {
      {"big.asc", "ncols 20000\nnrows 20000\n1 2 3\n", "", "declares 20000 x 20000 cells; its"},
      {"long.asc", "ncols 20000\nnrows 20000\n1 2 3\n", "", "declares 20000 x 20000 cells; its",
       800'000'100},
      {"big.txt", grass_hd + "1 2 3\n", "", "declares 20000 x 20000 cells; its"},
      // The hole right after the header: no value token to end the header's reading.
      {"holes.asc", "ncols 20000\nnrows 20000\n", "", "declares 20000 x 20000 cells; its"},
      {"PERM/cell/plain", "", grass_hd + "format: 1\ncompressed: 0\n",
       "Data Error: Unexpected EOF"},
      {"PERM/cell/zstd", "", grass_hd + "format: 1\ncompressed: 5\n",
       "Data Error: Compressed GRASS file has bad format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = s.path(c.file);
    write_file(path, c.text);
    std::filesystem::resize_file(path, c.length);
    if (!c.cellhd.empty())
      write_file(s.path(std::string("PERM/cellhd/") + (c.file + 10)), c.cellhd);
    raster_grid_reset_requests();
    CSRaster r;
    const size_t before = r.GetByteLength();
    EXPECT_EQ(r.ReadFile(path.c_str(), 1.0f), 0);
    EXPECT_EQ(raster_grid_largest_request(), 0u);
    EXPECT_EQ(r.GetByteLength(), before);
    const std::string e = s.take_errors();
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
    std::filesystem::remove(path);
  }
}

// A text grid whose values end before its cells does not fail: the message, the cell being
// read holds the fill value (the range minimum, where no-data cells lie), the cells after it
// are left as the layer's allocation left them (zero), and the rest is read.
TEST(RasterReadFile, AGridWhoseValuesEndEarlyIsReadAsAPartialGrid) {
  Scratch s;
  const std::string grass_hd = "north: 3\nsouth: 0\neast: 3\nwest: 0\nrows: 3\ncols: 3\n";
  const struct {
    const char* file;
    std::string text;
    std::vector<double> cells;  // south row first
  } cases[] = {
      {"row.asc", "ncols 3\nnrows 3\n1 2 3\n4 5 6\n", {-1, 0, 0, 4, 5, 6, 1, 2, 3}},
      {"value.asc", "ncols 3\nnrows 3\n1 2 3\n4 5 6\n7 8\n", {7, 8, -1, 4, 5, 6, 1, 2, 3}},
      {"row.txt", grass_hd + "1 2 3\n4 5 6\n", {-1, 0, 0, 4, 5, 6, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(s.path(c.file), c.text);
    CSRaster r;
    ASSERT_EQ(r.ReadFile(s.path(c.file).c_str(), 1.0f), 1) << s.errors();
    EXPECT_EQ(s.take_errors(), " Error : Data Error: Unexpected EOF: Grid may only be partial.\n");
    EXPECT_EQ(r.GetRows(), 3u);
    EXPECT_EQ(r.GetCols(), 3u);
    EXPECT_EQ(r.GetCellType(), RASTER_INT8);
    EXPECT_EQ(r.GetMin(), -1);
    EXPECT_EQ(r.HasNoDataCells(), 1);
    std::vector<double> cells(9);
    for (size_t i = 0; i < 9; ++i) cells[i] = cell_read(r.GetData(), r.GetCellType(), i);
    EXPECT_EQ(cells, c.cells);
  }
}

// Before a reader or the layer sizes cells, their memory is checked against what the process
// can have: a grid that cannot fit is refused at once, in one line naming the file, its cells
// and the memory they would take; nothing is sized, and with the memory there it reads.
TEST(RasterReadFile, AGridThatCannotFitInMemoryIsRefusedBeforeItIsSized) {
  Scratch s;
  std::filesystem::create_directories(s.path("PERM/cellhd"));
  std::filesystem::create_directories(s.path("PERM/cell"));
  std::string values;
  for (int i = 0; i < 100 * 100; ++i) values += i % 7 ? "1 " : "2\n";
  write_file(s.path("g.asc"), "ncols 100\nnrows 100\n" + values);
  write_file(s.path("PERM/cellhd/map"), "rows: 100\ncols: 100\nformat: 0\ncompressed: 0\n");
  write_file(s.path("PERM/cell/map"), std::string(100 * 100, '\3'));
  write_file(s.path("e.gis"),
             fmt_test::erdas_file({.cols = 100, .rows = 100}, std::string(100 * 100, '\4')));
  for (const char* file : {"g.asc", "PERM/cell/map", "e.gis"}) {
    SCOPED_TRACE(file);
    const std::string path = s.path(file);
    raster_grid_reset_requests();
    raster_memory_set_available(5000);
    CSRaster r;
    const size_t before = r.GetByteLength();
    EXPECT_EQ(r.ReadFile(path.c_str(), 1.0f), 0);
    raster_memory_set_available(0);
    EXPECT_EQ(raster_grid_largest_request(), 0u);
    EXPECT_EQ(r.GetByteLength(), before);
    const std::string e = s.take_errors();
    const std::string line =
        " Error : Memory Error: " + path + " has 100 x 100 cells, which would take ";
    EXPECT_EQ(e.rfind(line, 0), 0u) << e;
    EXPECT_NE(e.find("; this process can have 5000 bytes\n"), std::string::npos) << e;
    EXPECT_EQ(e.find("Memory Error", line.size()), std::string::npos) << e;
    ASSERT_EQ(r.ReadFile(path.c_str(), 1.0f), 1) << s.errors();
    EXPECT_EQ(r.GetByteLength(), 100u * 100u);
  }
}

// The smallest ZSTD frame that expands to n zero bytes: one RLE block.
std::string zstd_zeros(uint32_t n) {
  std::string f = {'\x28', '\xB5', '\x2F', '\xFD'};
  f += '\xA0';  // single segment, a 4-byte content size
  for (int i = 0; i < 4; ++i) f += static_cast<char>(n >> (8 * i));
  const uint32_t block = 1u | (1u << 1) | (n << 3);  // the last block, RLE, n bytes
  for (int i = 0; i < 3; ++i) f += static_cast<char>(block >> (8 * i));
  f += '\0';
  return f;
}

// A GRASS map whose small rows expand to many cells is read a row at a time into the layer's
// own cell type: the layer's bytes and a row's buffers are all it holds (about a byte a cell
// for a byte map, where a grid of every value would take nine).
TEST(RasterReadFile, AnExpandingGrassMapTakesTheLayerAndARow) {
  Scratch s;
  const uint32_t side = 3000;
  std::filesystem::create_directories(s.path("PERM/cell"));
  write_file(s.path("PERM/cellhd/z"), "rows: 3000\ncols: 3000\nformat: 0\ncompressed: 5\n");
  const std::string row = '\1' + zstd_zeros(side);
  std::string cell(1, '\4');
  for (uint32_t g = 0; g <= side; ++g) {
    const uint32_t at = 1 + 4 * (side + 1) + g * static_cast<uint32_t>(row.size());
    for (int i = 3; i >= 0; --i) cell += static_cast<char>(at >> (8 * i));
  }
  for (uint32_t g = 0; g < side; ++g) cell += row;
  write_file(s.path("PERM/cell/z"), cell);
  raster_grid_reset_requests();
  raster_memory_reset_checks();
  CSRaster r;
  ASSERT_EQ(r.ReadFile(s.path("PERM/cell/z").c_str(), 1.0f), 1) << s.errors();
  const uint64_t cells = uint64_t{side} * side;
  EXPECT_EQ(r.GetCellType(), RASTER_INT8);
  EXPECT_EQ(r.GetByteLength(), cells);
  const auto* c = static_cast<const int8_t*>(r.GetData());
  EXPECT_EQ(std::count(c, c + cells, 0), static_cast<std::ptrdiff_t>(cells));
  EXPECT_EQ(raster_grid_largest_request(), 0u);
  RasterHeader h;
  int32_t kind = -1;
  ASSERT_EQ(grass_read_cellhd(s.path("PERM/cell/z"), &h, &kind, nullptr), 1);
  EXPECT_EQ(raster_memory_largest_check(), cells + grass_read_buffer_bytes(h));
  EXPECT_LT(grass_read_buffer_bytes(h), 64u * side);
  EXPECT_EQ(s.errors(), "");
}

// A compressed null file that declares a row longer than its bits can take (a sparse file of
// 40 GB) is refused, naming the file, before any buffer is sized from it.
TEST(RasterReadFile, ANullFileDeclaringAHugeRowIsRefused) {
  Scratch s;
  std::filesystem::create_directories(s.path("PERM/cell_misc/m"));
  write_file(s.path("PERM/cellhd/m"), "rows: 1\ncols: 8\nformat: 0\ncompressed: 2\n");
  // One row of 8 values stored plain (as long as its values) after a 1-byte address table.
  write_file(s.path("PERM/cell/m"), fmt_test::bytes({1, 3, 12, 1, 1, 2, 3, 4, 5, 6, 7, 8}));
  const uint64_t huge = 40'000'000'000;
  std::string nulls(1, '\x08');
  for (uint64_t at : {uint64_t{17}, 17 + huge})
    for (int i = 7; i >= 0; --i) nulls += static_cast<char>(at >> (8 * i));
  const std::string null_path = s.path("PERM/cell_misc/m/nullcmpr");
  write_file(null_path, nulls);
  std::filesystem::resize_file(null_path, 17 + huge);
  CSRaster r;
  const size_t before = r.GetByteLength();
  EXPECT_EQ(r.ReadFile(s.path("PERM/cell/m").c_str(), 1.0f), 0);
  EXPECT_EQ(r.GetByteLength(), before);
  const std::string e = s.take_errors();
  EXPECT_NE(e.find("has bad format: row 0 takes 40000000000 bytes; a row of 8 cells takes at "
                   "most 17"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("cell_misc/m/nullcmpr of " + s.path("PERM/cell/m")), std::string::npos) << e;
  std::filesystem::remove(null_path);
  ASSERT_EQ(r.ReadFile(s.path("PERM/cell/m").c_str(), 1.0f), 1) << s.errors();
}

TEST(RasterReadFile, UnrecognisedFileFails) {
  Scratch s;
  write_file(s.path("junk.txt"), "this is no raster\n");
  for (const std::string& p : {s.path("junk.txt"), s.path("missing")}) {
    CSRaster r;
    EXPECT_EQ(r.ReadFile(p.c_str(), 1.0f), 0);
    EXPECT_EQ(r.IsValid(), 0);
    EXPECT_NE(s.take_errors().find("Cannot read Raster file"), std::string::npos);
  }
}

// A 2 x 3 layer of square cells whose values need two bytes; its range minimum, which the
// writers declare as no-data, is held by no cell.
void sample_layer(CSRaster& r, RasterCellType type = RASTER_INT16) {
  r.SetDimensions(2, 3);
  r.SetLayers(1);
  r.SetCellType(type);
  r.SetRange(0, 300);
  ASSERT_EQ(r.Allocate(), 1);
  const double v[] = {1, 2, 17, 300, 42, 5};
  for (size_t i = 0; i < 6; ++i) cell_store(r.GetData(), type, i, v[i]);
  r.Set(200, 100, 50, 200, 1, 33);
  r.SetValid(1);
}

TEST(RasterWriteFile, EveryFileCodeReadsBackTheSameCells) {
  Scratch s;
  struct Case {
    int code, option;
    const char* written;  // file to read back
  };
  const Case cases[] = {
      {0, 0, "grass/cell/map"}, {0, 1, "grass/cell/map"}, {2, 0, "map.asc"},
      {3, 0, "map.asc"},        {5, 0, "map.gis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " option " << c.option);
    std::filesystem::remove_all(s.path("grass"));
    std::filesystem::create_directories(s.path("grass/cell"));
    std::filesystem::create_directories(s.path("grass/cellhd"));
    CSRaster r;
    sample_layer(r);
    const std::string target = c.code == 5 ? s.path("map") : s.path(c.written);
    ASSERT_EQ(r.WriteFile(target.c_str(), c.code, c.option), 1) << s.errors();
    CSRaster back;
    ASSERT_EQ(back.ReadFile(s.path(c.written).c_str(), 1.0f), 1) << s.errors();
    ASSERT_EQ(back.GetRows(), 2u);
    ASSERT_EQ(back.GetCols(), 3u);
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(cell_read(back.GetData(), back.GetCellType(), i),
                cell_read(r.GetData(), RASTER_INT16, i))
          << i;
    if (c.code != 5) {
      EXPECT_EQ(back.GetNorth(), 200.0);
      EXPECT_EQ(back.GetWest(), 50.0);
    }
  }
}

// A layer without a georeference is written as cells of size 1 from the origin, in the ARC
// ASCII grid and in the GRASS header alike, and reads back so.
TEST(RasterWriteFile, LayerWithoutGeoreferenceGetsUnitCells) {
  Scratch s;
  std::filesystem::create_directories(s.path("grass/cell"));
  std::filesystem::create_directories(s.path("grass/cellhd"));
  for (const char* target : {"map.asc", "grass/cell/map"}) {
    SCOPED_TRACE(target);
    CSRaster r;
    sample_layer(r);
    r.Set(0, 0, 0, 0, 1, 11);  // no extent, the default UTM codes
    ASSERT_EQ(r.WriteFile(s.path(target).c_str(), target[0] == 'm' ? 3 : 0, 0), 1) << s.errors();
    CSRaster back;
    ASSERT_EQ(back.ReadFile(s.path(target).c_str(), 1.0f), 1) << s.errors();
    EXPECT_EQ(back.GetNorth(), 2.0);
    EXPECT_EQ(back.GetSouth(), 0.0);
    EXPECT_EQ(back.GetWest(), 0.0);
    EXPECT_EQ(back.GetEast(), 3.0);
    if (target[0] == 'g') EXPECT_EQ(back.GetProjection(), 0);  // x,y, as the cells are
    EXPECT_EQ(r.GetNorth(), 0.0);  // the layer itself keeps what it had
  }
}

TEST(RasterReadFile, GrassColourAndCategoryFilesPaintAndLabel) {
  Scratch s;
  for (const char* dir : {"PERM/cell", "PERM/cellhd", "PERM/colr", "PERM/cats"})
    std::filesystem::create_directories(s.path(dir));
  CSRaster r;
  sample_layer(r);
  ASSERT_EQ(r.WriteFile(s.path("PERM/cell/m").c_str(), 0, 1), 1) << s.errors();
  write_file(s.path("PERM/colr/m"), "% 0 300\n10-20:255:0:0\n");
  write_file(s.path("PERM/cats/m"), "# 2 categories\nTitle\n\n0.00 0.00 0.00 0.00\n17:Forest\n");
  CSRaster back;
  ASSERT_EQ(back.ReadFile(s.path("PERM/cell/m").c_str(), 1.0f), 1) << s.errors();
  float c[3];
  ASSERT_EQ(back.GetRGB(17, &c[0], &c[1], &c[2]), 1);
  EXPECT_EQ(std::vector<float>(c, c + 3), (std::vector<float>{1, 0, 0}));
  CLegend* legend = back.GetLegend();
  EXPECT_STREQ(legend->GetLabel(legend->FindValue(17)), "Forest\n");

  // A range too wide for a colour table leaves the colour file unread.
  write_file(s.path("PERM/cell/wide"), arc_grid("0 3000000 1\n2 3 4\n"));
  write_file(s.path("PERM/colr/wide"), "0-3000000:255:0:0\n");
  CSRaster wide;
  ASSERT_EQ(wide.ReadFile(s.path("PERM/cell/wide").c_str(), 1.0f), 1) << s.errors();
  EXPECT_EQ(wide.HasTable(), 0);
  EXPECT_EQ(wide.GetMax(), 3000000);
  EXPECT_EQ(s.errors(), "");
}

TEST(RasterWriteFile, ErdasCodesAppendTheExtensionUnlessPresent) {
  Scratch s;
  struct Case {
    const char* given;
    const char* written;
  };
  for (const Case c : {Case{"map", "map.gis"}, Case{"map.gis", "map.gis"},
                       Case{"map.GIS", "map.GIS.gis"}, Case{"gis", "gis.gis"}}) {
    SCOPED_TRACE(c.given);
    std::filesystem::remove_all(s.path("e"));
    std::filesystem::create_directories(s.path("e"));
    CSRaster r;
    sample_layer(r, RASTER_INT8);
    ASSERT_EQ(r.WriteFile(s.path(std::string("e/") + c.given).c_str(), 4, 0), 1) << s.errors();
    EXPECT_TRUE(std::filesystem::exists(s.path(std::string("e/") + c.written)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.path("e")), {}), 1);
  }
}

TEST(RasterWriteFile, FailuresAreReported) {
  Scratch s;
  CSRaster r;
  sample_layer(r);
  struct Case {
    int code;
    const char* message;
  };
  for (const Case c : {Case{3, "Writing GRASS or ARC ASCII data"}, Case{4, "Writing ERDAS data"},
                       Case{7, "Error opening file"}, Case{8, "Error opening file"}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(r.WriteFile(s.path("no/such/folder/x").c_str(), c.code, 0), 0);
    EXPECT_NE(s.take_errors().find(c.message), std::string::npos);
  }
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> folder_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = read_file(e.path().string());
  return files;
}

// A save that fails part way (a full disk: writes past a size limit fail) reports what failed
// and leaves every file of the old map as it was, and no temporary file behind.
TEST(RasterWriteFile, AFailedSaveLeavesTheOldMapWhole) {
  Scratch s;
  struct Case {
    int code, option;
    const char* target;
  };
  const Case cases[] = {
      {0, 0, "grass/cell/map"}, {0, 1, "grass/cell/map"}, {3, 0, "map.asc"},
      {4, 0, "map"},            {7, 0, "map.ppm"},        {8, 0, "map.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " option " << c.option);
    std::filesystem::remove_all(s.path("grass"));
    std::filesystem::create_directories(s.path("grass/cell"));
    std::filesystem::create_directories(s.path("grass/cellhd"));
    CSRaster small;
    sample_layer(small);
    ASSERT_EQ(small.WriteFile(s.path(c.target).c_str(), c.code, c.option), 1) << s.errors();
    const auto before = folder_files(s.path(""));

    CSRaster big;
    big.SetDimensions(400, 500);
    big.SetLayers(1);
    big.SetCellType(RASTER_INT16);
    big.SetRange(0, 30000);
    ASSERT_EQ(big.Allocate(), 1);
    for (size_t i = 0; i < 400 * 500; ++i) cell_store(big.GetData(), RASTER_INT16, i, (i * 7919) % 30000);
    big.Set(200, 100, 50, 200, 1, 33);
    big.SetValid(1);
    s.take_errors();
    {
      rlimit saved;
      getrlimit(RLIMIT_FSIZE, &saved);
      auto* old = std::signal(SIGXFSZ, SIG_IGN);
      rlimit r = saved;
      r.rlim_cur = 16 << 10;
      setrlimit(RLIMIT_FSIZE, &r);
      const int written = big.WriteFile(s.path(c.target).c_str(), c.code, c.option);
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, old);
      EXPECT_EQ(written, 0);
    }
    EXPECT_NE(s.take_errors().find(": disk full"), std::string::npos);
    EXPECT_EQ(folder_files(s.path("")), before);
  }
}

// Names in a folder.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// A save to a name that is a symbolic link (relative to its own folder) writes the whole new
// file, byte for byte what a save to a plain name writes, to the file the link names, over an
// older and longer one; the link stays and nothing else is left (a GRASS map's other files go
// beside the file the link names, in its mapset). A link to a missing file or to a folder is
// refused with a message, and nothing is written.
TEST(RasterWriteFile, ASaveThroughALinkWritesTheFileItNames) {
  namespace fs = std::filesystem;
  Scratch s;
  struct Case {
    int code, option;
    const char* name;  // in a mapset for GRASS binary maps
  };
  const Case cases[] = {
      {0, 0, "cell/map"}, {0, 1, "cell/map"}, {2, 0, "map.asc"}, {3, 0, "map.asc"},
      {4, 0, "map.gis"},  {5, 0, "map.gis"},  {7, 0, "map.ppm"}, {8, 0, "map.gif"},
  };
  CSRaster r;
  sample_layer(r);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " option " << c.option);
    for (const char* folder : {"plain", "linked", "store"}) {
      fs::remove_all(s.path(folder));
      fs::create_directories(s.path(folder) + "/cell");
      fs::create_directories(s.path(folder) + "/cellhd");
    }
    const bool grass = c.code == 0;
    const std::string plain = s.path(std::string("plain/") + c.name);
    const std::string link = s.path(std::string("linked/") + c.name);
    const std::string real = s.path(grass ? "store/cell/real" : "store/real");
    ASSERT_EQ(r.WriteFile(plain.c_str(), c.code, c.option), 1) << s.errors();
    write_file(real, std::string(4000, 'o'));
    fs::create_symlink(fs::path(real).lexically_relative(fs::path(link).parent_path()), link);
    const auto beside_link = names_in(fs::path(link).parent_path());
    ASSERT_EQ(r.WriteFile(link.c_str(), c.code, c.option), 1) << s.errors();
    EXPECT_EQ(read_file(real), read_file(plain));
    EXPECT_TRUE(fs::is_symlink(link));
    if (grass) {
      EXPECT_EQ(names_in(s.path("store")),
                (std::set<std::string>{"cats", "cell", "cell_misc", "cellhd", "hist"}));
      EXPECT_EQ(names_in(s.path("linked")), (std::set<std::string>{"cell", "cellhd"}));
      EXPECT_TRUE(names_in(s.path("linked/cellhd")).empty());
      EXPECT_EQ(read_file(s.path("store/cellhd/real")), read_file(s.path("plain/cellhd/map")));
    } else {
      EXPECT_EQ(names_in(s.path("store")), (std::set<std::string>{"cell", "cellhd", "real"}));
    }
    EXPECT_EQ(names_in(fs::path(link).parent_path()), beside_link);

    struct Refused {
      std::string to;
      const char* why;
    };
    for (const Refused& bad : {Refused{s.path("store/none"), ", which does not exist"},
                               Refused{s.path("store/cell"), ": Is a directory"}}) {
      SCOPED_TRACE(bad.to);
      fs::remove(link);
      fs::create_symlink(bad.to, link);
      const auto before = folder_files(s.path(""));
      s.take_errors();
      EXPECT_EQ(r.WriteFile(link.c_str(), c.code, c.option), 0);
      const std::string errors = s.take_errors();
      EXPECT_NE(errors.find("Could not write " + link + ": "), std::string::npos) << errors;
      EXPECT_NE(errors.find(bad.why), std::string::npos) << errors;
      EXPECT_EQ(folder_files(s.path("")), before);
      EXPECT_FALSE(fs::exists(s.path("store/none")));
      EXPECT_EQ(names_in(fs::path(link).parent_path()), beside_link);
    }
  }
}

// WriteFile says how many cells a GRASS binary map rounded: the float cells that hold a
// fraction, neither the whole-valued ones nor the no-data cells; none for an integer layer or
// for the formats that keep fractions.
TEST(RasterWriteFile, AGrassMapOfAFloatLayerCountsTheCellsItRounds) {
  Scratch s;
  std::filesystem::create_directories(s.path("cell"));
  std::filesystem::create_directories(s.path("cellhd"));
  // Float cells 0.5, 2, 1.25 and -0.5 beside two no-data cells.
  write_file(s.path("g.asc"), arc_grid("-9999 0.5 2\n1.25 -9999 -0.5\n", "-9999"));
  CSRaster real, real64, whole;
  ASSERT_EQ(real.ReadFile(s.path("g.asc").c_str(), 1.0f), 1) << s.errors();
  ASSERT_EQ(real.GetCellType(), RASTER_FLOAT32);
  ASSERT_EQ(real64.ReadFile(s.path("g.asc").c_str(), 1.0f), 1) << s.errors();
  ASSERT_EQ(real64.ChangeCellType(RASTER_FLOAT64), 1);
  sample_layer(whole);
  struct Case {
    CSRaster* layer;
    int code, option;
    int64_t rounded;
  };
  const Case cases[] = {
      {&real, 0, 0, 3}, {&real, 0, 1, 3}, {&real64, 0, 1, 3}, {&real, 3, 0, 0}, {&whole, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " type " << c.layer->GetCellType());
    int64_t rounded = -1;
    const std::string out = s.path(c.code == 0 ? "cell/out" : "out.asc");
    ASSERT_EQ(c.layer->WriteFile(out.c_str(), c.code, c.option, &rounded), 1) << s.errors();
    EXPECT_EQ(rounded, c.rounded);
  }
  EXPECT_EQ(s.errors(), "");
}

// A layer of rows x cols int16 cells, each different, on a georeference of unit cells.
void numbered_layer(CSRaster& r, unsigned rows, unsigned cols) {
  r.SetDimensions(rows, cols);
  r.SetLayers(1);
  r.SetCellType(RASTER_INT16);
  r.SetRange(0, static_cast<int32_t>(rows * cols) - 1 + 7);
  ASSERT_EQ(r.Allocate(), 1);
  for (size_t i = 0; i < static_cast<size_t>(rows) * cols; ++i)
    cell_store(r.GetData(), RASTER_INT16, i, static_cast<double>(i % 5000 + 7));
  r.Set(rows, 0, 0, cols, 0, 0);
  r.SetValid(1);
}

// Mapset A's cell file of map m is a symbolic link to mapset B's cell file: a save through it
// writes the whole map (header, cells, null file, range, history, categories) in B, beside
// the cells, over B's older and smaller map, and leaves nothing in A; the map reads back
// through the link and through B with every cell. A link whose file lies in no mapset's cell
// folder is refused with one line, and nothing is written.
TEST(RasterWriteFile, ASaveThroughALinkedCellFileWritesTheWholeMapInTheLinkedMapset) {
  namespace fs = std::filesystem;
  Scratch s;
  struct Case {
    const char* to;    // the link's text
    const char* file;  // the cell file it names, under loc/
    int option;
  };
  const Case cases[] = {
      {"../../B/cell/m", "B/cell/m", 0},
      {"../../B/cell/m", "B/cell/m", 1},
      {"../../B/cell/n", "B/cell/n", 1},  // the map in B is n
      {"", "B/cell/m", 1},                // absolute
      {"../../C/cell/m", "B/cell/m", 0},  // a link in C links on to B
  };
  CSRaster old_map, map;
  numbered_layer(old_map, 10, 10);
  numbered_layer(map, 30, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.to << " option " << c.option);
    fs::remove_all(s.path("loc"));
    for (const char* mapset : {"A", "B", "C"})
      for (const char* folder : {"cell", "cellhd"})
        fs::create_directories(s.path(std::string("loc/") + mapset + "/" + folder));
    const std::string file = s.path(std::string("loc/") + c.file);
    const std::string link = s.path("loc/A/cell/m");
    ASSERT_EQ(old_map.WriteFile(file.c_str(), 0, 1), 1) << s.errors();
    fs::create_symlink(*c.to ? fs::path(c.to) : fs::path(file), link);
    if (std::string(c.to) == "../../C/cell/m") fs::create_symlink("../../B/cell/m", s.path("loc/C/cell/m"));
    ASSERT_EQ(map.WriteFile(link.c_str(), 0, c.option), 1) << s.errors();
    EXPECT_EQ(names_in(s.path("loc/A")), (std::set<std::string>{"cell", "cellhd"}));
    EXPECT_TRUE(names_in(s.path("loc/A/cellhd")).empty());
    EXPECT_TRUE(fs::is_symlink(link));
    const std::string name = fs::path(file).filename().string();
    EXPECT_EQ(names_in(s.path("loc/B")),
              (std::set<std::string>{"cats", "cell", "cell_misc", "cellhd", "hist"}));
    for (const char* element : {"cellhd/", "cats/", "hist/", "cell_misc/"})
      EXPECT_EQ(names_in(s.path(std::string("loc/B/") + element)), std::set<std::string>{name})
          << element;
    EXPECT_EQ(names_in(s.path("loc/B/cell_misc/" + name)),
              (std::set<std::string>{"null", "range"}));
    EXPECT_NE(read_file(s.path("loc/B/cellhd/" + name)).find("rows:       30\n"),
              std::string::npos);
    EXPECT_NE(read_file(s.path("loc/B/hist/" + name)).find("\n" + name + "\nB\n"),
              std::string::npos);
    for (const std::string& path : {link, file}) {
      SCOPED_TRACE(path);
      CSRaster back;
      ASSERT_EQ(back.ReadFile(path.c_str(), 1.0f), 1) << s.errors();
      ASSERT_EQ(back.GetRows(), 30u);
      ASSERT_EQ(back.GetCols(), 20u);
      size_t differing = 0;
      for (size_t i = 0; i < 600; ++i)
        differing += cell_read(back.GetData(), back.GetCellType(), i) !=
                     cell_read(map.GetData(), RASTER_INT16, i);
      EXPECT_EQ(differing, 0u);
    }
  }
  EXPECT_EQ(s.errors(), "");

  // A link out of a mapset to a file in no cell folder.
  write_file(s.path("loc/store/x"), "old");
  const std::string out = s.path("loc/A/cell/x");
  fs::create_symlink("../../store/x", out);
  const auto before = folder_files(s.path("loc"));
  EXPECT_EQ(map.WriteFile(out.c_str(), 0, 1), 0);
  const std::string errors = s.take_errors();
  EXPECT_EQ(errors.substr(0, errors.find('\n') + 1),
            " Error : Could not write " + out + ": it links to " + s.path("loc/A/cell/../../store/x") +
                ", which is in no mapset's cell folder\n");
  EXPECT_EQ(folder_files(s.path("loc")), before);
}

}  // namespace

namespace {

void expect_same_layer(const CSRaster& back, const round_trip::Layer& l, const std::string& what) {
  EXPECT_EQ(back.GetRows(), l.rows) << what;
  EXPECT_EQ(back.GetCols(), l.cols) << what;
  EXPECT_DOUBLE_EQ(back.GetWest(), l.west) << what;
  EXPECT_DOUBLE_EQ(back.GetSouth(), l.south) << what;
  EXPECT_DOUBLE_EQ(back.GetEast(), l.west + l.ew * l.cols) << what;
  EXPECT_DOUBLE_EQ(back.GetNorth(), l.south + l.ns * l.rows) << what;
  for (size_t i = 0; i < l.values.size(); ++i) {
    const double want = l.type == RASTER_FLOAT32 ? static_cast<float>(l.values[i]) : l.values[i];
    EXPECT_EQ(cell_read(back.GetData(), back.GetCellType(), i), want) << what << " cell " << i;
  }
}

}  // namespace

TEST(RasterRoundTrip, EveryWriteCodeKeepsValuesAndPlace) {
  Scratch s;
  const std::string mapset = s.path("loc/PERMANENT");
  std::filesystem::create_directories(mapset + "/cell");
  std::filesystem::create_directories(mapset + "/cellhd");
  for (const auto& l : round_trip::layers())
    for (const auto& c : round_trip::codes()) {
      if (!round_trip::fits(l, c)) continue;
      const std::string what = std::string(l.name) + " as " + c.name;
      CSRaster r;
      round_trip::make_layer(r, l);
      const std::string path = round_trip::file_for(s.path(""), mapset, l, c);
      ASSERT_EQ(r.WriteFile(path.c_str(), c.code, c.option), 1) << what << s.errors();
      CSRaster back;
      ASSERT_EQ(back.ReadFile(path.c_str(), 1.0f), 1) << what << s.errors();
      expect_same_layer(back, l, what);
      // A layer without no-data cells gets none on the way.
      EXPECT_EQ(back.HasNoDataCells(), 0) << what;
    }
  EXPECT_EQ(s.errors(), "");
}

TEST(RasterRoundTrip, NoDataCellsStayNoData) {
  Scratch s;
  const std::string mapset = s.path("loc/PERMANENT");
  std::filesystem::create_directories(mapset + "/cell");
  std::filesystem::create_directories(mapset + "/cellhd");
  write_file(s.path("src.asc"), round_trip::kNoDataGrid);
  CSRaster src;
  ASSERT_EQ(src.ReadFile(s.path("src.asc").c_str(), 1.0f), 1) << s.errors();
  ASSERT_EQ(src.HasNoDataCells(), 1);
  for (const auto& c : round_trip::codes()) {
    if (c.code >= 4) continue;  // ERDAS files hold no no-data cells
    const std::string path =
        c.grass_map ? mapset + "/cell/nd_" + c.name : s.path(std::string("nd_") + c.name);
    ASSERT_EQ(src.WriteFile(path.c_str(), c.code, c.option), 1) << c.name << s.errors();
    CSRaster back;
    ASSERT_EQ(back.ReadFile(path.c_str(), 1.0f), 1) << c.name << s.errors();
    EXPECT_EQ(back.HasNoDataCells(), 1) << c.name;
    for (size_t i = 0; i < 12; ++i) {
      const double v = cell_read(back.GetData(), back.GetCellType(), i);
      EXPECT_EQ(v == back.GetMin(), round_trip::kNoDataCells[i]) << c.name << " cell " << i;
      EXPECT_EQ(v, cell_read(src.GetData(), src.GetCellType(), i)) << c.name << " cell " << i;
    }
  }
  EXPECT_EQ(s.errors(), "");
}

TEST(RasterRoundTrip, ArcAsciiReadsExactly) {
  Scratch s;
  // Values beyond float precision, the centre forms, and non-square cells.
  write_file(
      s.path("g.asc"),
      "ncols 2\nnrows 1\nxllcenter 100\nyllcenter 200\ndx 10\ndy 4\n2147483647 -2147483647\n");
  CSRaster r;
  ASSERT_EQ(r.ReadFile(s.path("g.asc").c_str(), 1.0f), 1) << s.errors();
  EXPECT_EQ(r.GetCellType(), RASTER_INT32);
  EXPECT_EQ(at(r, 0, 0), 2147483647.0);
  EXPECT_EQ(at(r, 0, 1), -2147483647.0);
  EXPECT_EQ(r.GetWest(), 95.0);
  EXPECT_EQ(r.GetSouth(), 198.0);
  EXPECT_EQ(r.GetEast(), 115.0);
  EXPECT_EQ(r.GetNorth(), 202.0);
  // Saved, the cells are written with both resolutions and every digit.
  ASSERT_EQ(r.WriteFile(s.path("out.asc").c_str(), 3, 0), 1);
  const std::string text = read_file(s.path("out.asc"));
  EXPECT_NE(text.find("dx          10\ndy          4\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 2147483647 -2147483647\n"), std::string::npos) << text;
}
