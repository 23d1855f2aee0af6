/*
 * Builds small ArcGrid folders byte by byte and checks what the tile decoder makes of them.
 * write_grid turns a Grid description into the bounds, header, index and data files; read_grid
 * then calls arcgrid_read_header and, if that succeeds, arcgrid_read_data with -1 for no-data.
 * Tiles are stored from the north-west corner on, while the cell arrays start with the south row.
 * Damaged folders are made either by a bad Grid or by overwriting one of the files after
 * write_grid, so the order of the writes matters in those tests.
 */
#include "raster/formats/arcgrid.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format_test_util.h"
#include "raster/formats/raster_grid.h"
#include "raster/raster.h"

using fmt_test::bytes;
using fmt_test::Scratch;
using fmt_test::write_file;

namespace {

// Appends the low n bytes of v with the highest first, so be(s, 50, 4) adds 0, 0, 0, 50. All
// numbers in the grid files are stored this way, whatever the machine's own order.
void be(std::string& s, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void be_double(std::string& s, double d) {
  uint64_t v;
  // Copies the bit pattern; a cast would convert the number to an integer and lose its fraction.
  std::memcpy(&v, &d, 8);
  be(s, v, 8);
}

// The defaults describe a valid grid of 4 x 2 cells of size 1 covered by a single tile, so a test
// sets only what it wants to differ. The header tests use designated initialisers, which need the
// fields kept in this order.
struct Grid {
  double west = 0, south = 0, east = 4, north = 2, cw = 1, ch = 1;
  int cell_type = 1;
  int tiles_per_row = 1, tile_width = 4, tile_height = 2;
  std::vector<std::string> tiles = {};  // tile bytes after the size field; "" is an empty entry
};

// The bounds file is four doubles in the order west, south, east, north. The number of rows and
// columns is not stored anywhere; it follows from these bounds and the cell size.
void write_grid(const std::string& dir, const Grid& g) {
  std::string bounds;
  for (double d : {g.west, g.south, g.east, g.north}) be_double(bounds, d);
  write_file(dir + "/dblbnd.adf", bounds);
  // The resize calls place each field at its fixed offset: cell type at 16, cell size at 256, tile
  // layout at 288. With the five 4-byte fields at the end the header is 308 bytes long.
  std::string hdr(16, '\0');
  be(hdr, static_cast<uint32_t>(g.cell_type), 4);
  hdr.resize(256, '\0');
  be_double(hdr, g.cw);
  be_double(hdr, g.ch);
  hdr.resize(288, '\0');
  be(hdr, static_cast<uint32_t>(g.tiles_per_row), 4);
  be(hdr, 1, 4);
  be(hdr, static_cast<uint32_t>(g.tile_width), 4);
  be(hdr, 1, 4);
  be(hdr, static_cast<uint32_t>(g.tile_height), 4);
  write_file(dir + "/hdr.adf", hdr);
  // Tiles begin after a 100-byte file header, and the index entries after one of the same size.
  std::string data(100, '\0'), index;
  for (const auto& t : g.tiles) {
    std::string body = t;
    // Offsets and sizes are counted in 2-byte words, so a tile of odd length is padded to an even
    // one.
    if (body.size() % 2) body.push_back('\0');
    // The offset is taken before the tile is appended and points at its size field; the first tile
    // is at 100 / 2 = 50.
    be(index, data.size() / 2, 4);
    be(index, body.size() / 2, 4);
    // The size stands in front of the tile as well as in the index. An empty tile gets a size of 0
    // and no bytes after it.
    be(data, body.size() / 2, 2);
    data += body;
  }
  std::string ih(24, '\0');
  // The length of the whole index file, also in words.
  be(ih, (100 + index.size()) / 2, 4);
  ih.resize(100, '\0');
  write_file(dir + "/w001001x.adf", ih + index);
  write_file(dir + "/w001001.adf", data);
}

std::vector<int32_t> read_grid(const std::string& path, int* status, RasterHeader* h) {
  *status = arcgrid_read_header(path, h);
  if (*status != 1) return {};
  // The fill value 1234 shows up in a comparison if the decoder skips a cell. The buffer must hold
  // rows * cols cells of 4 bytes.
  std::vector<int32_t> cells(static_cast<size_t>(h->rows) * h->cols, 1234);
  *status = arcgrid_read_data(path, cells.data(), *h, -1);
  return cells;
}

}  // namespace

TEST(ArcGridTiles, EveryIntegerTileType) {
  Scratch s;
  // One 4 x 2 tile; cells listed south row first (the tile's second row, then its first).
  const struct {
    const char* name;
    // A tile starts with its type, then the number of bytes in its minimum, then the minimum
    // itself, which is added to the stored values. In "bits" the minimum is 5 and the first four
    // bits 1011 give the north row 6, 5, 6, 6.
    std::string tile;
    // Run tiles are filled in file order across the row end. In "int16 runs" the count 3 takes
    // three values, and 0xFE means 256 - 254 = 2 cells of 0: the last of the north row and the
    // first of the south row. In "int16 count runs" the second count of 7 meets only two free
    // cells and is cut there.
    std::vector<int32_t> cells;
  } cases[] = {
      {"constant", bytes({0x00, 1, 9}), {9, 9, 9, 9, 9, 9, 9, 9}},
      {"constant no-data", bytes({0x00, 4, 0x80, 0, 0, 1}), {0, 0, 0, 0, 0, 0, 0, 0}},
      {"bits", bytes({0x01, 1, 5, 0b10110001}), {5, 5, 5, 6, 6, 5, 6, 6}},
      {"nibbles", bytes({0x04, 0, 0x12, 0x34, 0x56, 0x78}), {5, 6, 7, 8, 1, 2, 3, 4}},
      // values below the no-data value -1 become 0
      {"bytes", bytes({0x08, 2, 0xFF, 0xFD, 1, 2, 3, 4, 5, 6, 7, 8}), {2, 3, 4, 5, 0, -1, 0, 1}},
      {"int16",
       bytes({0x10, 0, 0, 1, 0xFF, 0xFB, 0xFF, 0xFF, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}),
       {5, 6, 7, 8, 1, 0, -1, 4}},
      {"int16 runs",
       bytes({0xCF, 1, 10, 3, 0, 1, 0, 2, 0, 3, 0xFE, 3, 0, 4, 0, 5, 0, 6}),
       {0, 14, 15, 16, 11, 12, 13, 0}},
      {"byte runs", bytes({0xD7, 0, 2, 7, 8, 0xFD, 3, 1, 2, 3}), {0, 1, 2, 3, 7, 8, 0, 0}},
      {"marker runs", bytes({0xDF, 1, 4, 3, 0xFB}), {0, 0, 0, 0, 4, 4, 4, 0}},
      {"marker runs no-data", bytes({0xDF, 4, 0x80, 0, 0, 1, 8}), {0, 0, 0, 0, 0, 0, 0, 0}},
      {"int32 runs",
       bytes({0xE0, 0, 3, 0, 1, 0, 0, 5, 0, 0, 0, 7}),
       {7, 7, 7, 7, 65536, 65536, 65536, 7}},
      {"int32 runs wrapping past a no-data minimum",
       bytes({0xE0, 4, 0x80, 0, 0, 1, 8, 0x80, 0, 0, 0xED}),
       {238, 238, 238, 238, 238, 238, 238, 238}},
      {"int16 count runs",
       bytes({0xF0, 2, 0, 1, 6, 0xFF, 0xFF, 7, 0, 1}),
       {0, 0, 2, 2, 0, 0, 0, 0}},
      {"byte count runs", bytes({0xF8, 0, 4, 9, 4, 3}), {3, 3, 3, 3, 9, 9, 9, 9}},
      {"byte count runs FC", bytes({0xFC, 1, 200, 8, 1}), {201, 201, 201, 201, 201, 201, 201, 201}},
      {"undecoded", bytes({0xFF, 1, 3, 0, 0, 0, 0}), {3, 3, 3, 3, 3, 3, 3, 3}},
  };
  for (const auto& c : cases) {
    std::string dir = s.path("g");
    Grid g;
    // One tile covers the whole grid, so the cell list shows the decoder's output without any
    // clipping.
    g.tiles = {c.tile};
    write_grid(dir, g);
    RasterHeader h;
    int st;
    auto cells = read_grid(dir, &st, &h);
    ASSERT_EQ(st, 1) << c.name << s.take_errors();
    EXPECT_EQ(cells, c.cells) << c.name;
    EXPECT_EQ(h.float_flag, 0);
  }
  EXPECT_EQ(s.errors(), "");
}

// Cells of a tile that lie outside the grid are decoded but dropped. The second tile gives only 10
// and 14, the first column of each of its rows; the third gives one row of 20.
TEST(ArcGridTiles, TilesOverhangingTheGridAndEmptyEntries) {
  Scratch s;
  // 5 columns and 3 rows in tiles 4 wide and 2 high: the second tile column holds one grid
  // column, the second tile row one grid row. The last entry is empty.
  Grid g;
  g.east = 5;
  g.north = 3;
  g.tiles_per_row = 2;
  g.tiles = {bytes({0x08, 0, 1, 2, 3, 4, 5, 6, 7, 8}),
             bytes({0x08, 0, 10, 11, 12, 13, 14, 15, 16, 17}), bytes({0xF8, 0, 8, 20}), ""};
  std::string dir = s.path("g");
  write_grid(dir, g);
  RasterHeader h;
  int st;
  // The grid may be named by its folder, with or without a closing slash, or by a file in it; all
  // three must give the same cells.
  auto cells = read_grid(dir + "/hdr.adf", &st, &h);
  ASSERT_EQ(st, 1) << s.errors();
  EXPECT_EQ(h.rows, 3);
  EXPECT_EQ(h.cols, 5);
  EXPECT_EQ(h.tiles_per_row, 2);
  EXPECT_EQ(h.tile_width, 4);
  EXPECT_EQ(h.tile_height, 2);
  // The empty entry covers the south-east corner cell, which becomes the no-data value -1 passed
  // to the reader.
  EXPECT_EQ(cells, (std::vector<int32_t>{20, 20, 20, 20, -1, 5, 6, 7, 8, 14, 1, 2, 3, 4, 10}));
  auto by_folder = read_grid(dir, &st, &h);
  EXPECT_EQ(by_folder, cells);
  auto by_slash = read_grid(dir + "/", &st, &h);
  EXPECT_EQ(by_slash, cells);
}

// Float tiles have no type byte and no minimum: the cells follow each other as big-endian 4-byte
// floats.
TEST(ArcGridTiles, FloatCells) {
  Scratch s;
  Grid g;
  g.cell_type = 2;
  g.tile_width = 2;
  g.tile_height = 1;
  g.east = 2;
  g.north = 1;
  std::string t;
  float vals[2] = {-FLT_MAX, 2.5f};
  for (float f : vals) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    be(t, v, 4);
  }
  g.tiles = {t};
  std::string dir = s.path("g");
  write_grid(dir, g);
  RasterHeader h;
  ASSERT_EQ(arcgrid_read_header(dir, &h), 1);
  EXPECT_EQ(h.float_flag, 1);
  // The buffer type has to match the header's float flag, because arcgrid_read_data is not told
  // the cell type in any other way.
  std::vector<float> cells(2, 9);
  ASSERT_EQ(arcgrid_read_data(dir, cells.data(), h, -1), 1);
  // -FLT_MAX lies below the no-data value -1 and so becomes 0, by the same rule as for integer
  // tiles.
  EXPECT_EQ(cells, (std::vector<float>{0.0f, 2.5f}));
}

TEST(ArcGridTiles, HostileGridsFailCleanly) {
  Scratch s;
  // Each tile breaks one rule: an unknown type, a minimum of 3 bytes, or values that end before
  // all 8 cells are filled.
  const struct {
    std::vector<std::string> tiles;
    const char* message;
  } cases[] = {
      {{bytes({0x20, 0})}, "Data Error: Invalid tile type: 32\n"},
      {{bytes({0x08, 3, 0, 0, 0})}, "Invalid tile (invalid RMinSize)\n"},
      // A short tile names the data file, whatever its type.
      {{bytes({0x08, 0, 1, 2, 3})},
       "Data Error: Unexpected EOF in tile data file DIR/w001001.adf\n"},
      {{bytes({0xF8, 0, 4, 9})}, "Data Error: Unexpected EOF in tile data file DIR/w001001.adf\n"},
      {{bytes({0xE0, 0, 8, 0, 0})},
       "Data Error: Unexpected EOF in tile data file DIR/w001001.adf\n"},
      {{bytes({0xD7, 0, 8, 1, 2})},
       "Data Error: Unexpected EOF in tile data file DIR/w001001.adf\n"},
  };
  for (const auto& c : cases) {
    std::string dir = s.path("g");
    std::string message = c.message;
    // The folder is known only at run time, so DIR in the expected text is replaced by it.
    if (size_t at = message.find("DIR"); at != std::string::npos) message.replace(at, 3, dir);
    Grid g;
    g.tiles = c.tiles;
    write_grid(dir, g);
    RasterHeader h;
    int st;
    read_grid(dir, &st, &h);
    EXPECT_EQ(st, -1);
    std::string e = s.take_errors();
    EXPECT_NE(e.find(message), std::string::npos) << e;
    // Opened as a layer, by its folder or a file in it, only the ArcGrid reader has its say.
    for (const std::string& p : {dir, dir + "/hdr.adf"}) {
      // Once a path is recognised as an ArcGrid, a failure must end there. Trying further formats
      // would add their messages and hide the real cause.
      CSRaster layer;
      EXPECT_EQ(layer.ReadFile(p.c_str(), 1.0f), 0);
      e = s.take_errors();
      EXPECT_NE(e.find(message), std::string::npos) << e;
      EXPECT_EQ(e.find("ERDAS"), std::string::npos) << e;
      EXPECT_EQ(e.find("Cannot read Raster file"), std::string::npos) << e;
    }
  }

  // Tile offsets past the end of the data file, and a truncated index.
  std::string dir = s.path("g");
  Grid g;
  g.tiles = {bytes({0x00, 0})};
  write_grid(dir, g);
  std::string index = fmt_test::read_file(dir + "/w001001x.adf");
  std::string far = index;
  // Byte 100 is the highest byte of the first tile's offset, which turns word 50 into 0x7F000032,
  // far beyond the end of the data.
  far[100] = 0x7F;
  write_file(dir + "/w001001x.adf", far);
  RasterHeader h;
  int st;
  read_grid(dir, &st, &h);
  EXPECT_EQ(st, -1);
  EXPECT_NE(s.take_errors().find("Data Error: Unexpected EOF in tile data file " + dir +
                                 "/w001001.adf\n"),
            std::string::npos);
  // 104 bytes keep the offset of the first entry but cut off its size.
  write_file(dir + "/w001001x.adf", index.substr(0, 104));
  read_grid(dir, &st, &h);
  EXPECT_EQ(st, -1);
  EXPECT_NE(s.take_errors().find("Data Error: Unexpected EOF in tile index file " + dir +
                                 "/w001001x.adf\n"),
            std::string::npos);
  // The index is still cut short at this point, yet the message about the file that cannot be
  // opened has to appear.
  std::remove((dir + "/w001001.adf").c_str());
  read_grid(dir, &st, &h);
  EXPECT_EQ(st, -1);
  EXPECT_NE(s.take_errors().find("for reading. (in module ArcGrid)"), std::string::npos);
}

// A grid larger than its tiles can hold is refused before its cells are allocated
// (16384 x 16384 without tiles took 3.4 GB); tiles that cover it, even empty ones, read.
TEST(ArcGridTiles, GridLargerThanItsTilesIsRefusedBeforeAllocating) {
  Scratch s;
  // Capacity is tiles times cells per tile: 2 x 8 = 16 cells need two tiles of 8. An empty entry
  // counts, since it stands for a tile of no-data.
  const struct {
    double east, north;
    std::vector<std::string> tiles;
    int result;
  } cases[] = {
      {16384, 16384, {}, -1},
      {8, 2, {bytes({0xF8, 0, 8, 1})}, -1},  // 2 x 8 cells, one tile of 4 x 2
      {8, 2, {bytes({0xF8, 0, 8, 1}), ""}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.east);
    const std::string dir = s.path("g");
    Grid g;
    g.east = c.east;
    g.north = c.north;
    // Kept in step with the width, so the header is valid and the refusal can only come from
    // arcgrid_read_grid.
    g.tiles_per_row = static_cast<int>(c.east) / g.tile_width;
    g.tiles = c.tiles;
    write_grid(dir, g);
    RasterHeader h;
    ASSERT_EQ(arcgrid_read_header(dir, &h), 1);
    RasterGrid grid;
    EXPECT_EQ(arcgrid_read_grid(dir, h, 1.0f, &grid), c.result);
    const std::string e = s.take_errors();
    if (c.result < 0) {
      const std::string tiles = std::to_string(c.tiles.size());
      EXPECT_NE(e.find("Data Error: ArcGrid " + dir + " declares " + std::to_string(h.rows) +
                       " x " + std::to_string(h.cols) + " cells; its " + tiles +
                       " tiles of 4 x 2 cells cannot hold them"),
                std::string::npos)
          << e;
      EXPECT_EQ(grid.cells, nullptr);
    } else {
      EXPECT_EQ(e, "");
      EXPECT_EQ(grid.rows, 2);
    }
  }
}

TEST(ArcGridHeader, RefusesSizesItCannotRead) {
  Scratch s;
  // The sizes are worked out from doubles, so they have to be checked before they become integers:
  // 1e12 columns do not fit in 32 bits, nor do 1e5 * 1e5 = 1e10 cells.
  const struct {
    Grid grid;
    const char* why;
  } cases[] = {
      {{.cw = 0}, "zero cell width"},
      {{.ch = -1}, "negative cell height"},
      {{.east = 0}, "empty extent"},
      {{.east = 1e12}, "too many columns"},
      {{.east = 1e5, .north = 1e5}, "cell count beyond 32 bits"},
      {{.tiles_per_row = 0}, "no tiles per row"},
      {{.tile_width = 0}, "zero tile width"},
      {{.tile_height = -3}, "negative tile height"},
  };
  for (const auto& c : cases) {
    std::string dir = s.path("g");
    write_grid(dir, c.grid);
    RasterHeader h;
    EXPECT_EQ(arcgrid_read_header(dir, &h), -1) << c.why;
  }
  // Sizes that make no sense are refused without a message, whereas the missing and shortened
  // files below are reported.
  EXPECT_EQ(s.take_errors(), "");
  RasterHeader h;
  EXPECT_EQ(arcgrid_read_header(s.path("nothing"), &h), -1);
  EXPECT_NE(s.take_errors().find("Raster file not found\n"), std::string::npos);
  std::string dir = s.path("g");
  // One byte less than the 308 the header needs. The bounds file from the last loop case is still
  // in place.
  write_file(dir + "/hdr.adf", std::string(307, '\0'));
  EXPECT_EQ(arcgrid_read_header(dir, &h), -1);
  EXPECT_NE(s.take_errors().find("Data Error: Unexpected EOF in header file\n"), std::string::npos);
  // One byte less than four doubles. The header file is still short too, so this message shows
  // that the bounds are checked first.
  write_file(dir + "/dblbnd.adf", std::string(31, '\0'));
  EXPECT_EQ(arcgrid_read_header(dir, &h), -1);
  EXPECT_NE(s.take_errors().find("Data Error: Unexpected EOF in bounds file\n"), std::string::npos);
  // A header that arcgrid_read_header did not fill is turned down by the data reader with a
  // general message.
  RasterHeader bad;
  init_raster_header(&bad);
  std::vector<int32_t> cells(100 * 100);
  EXPECT_EQ(arcgrid_read_data(dir, cells.data(), bad, -1), -1);
  EXPECT_NE(s.take_errors().find("Cannot read Raster file\n"), std::string::npos);
}

TEST(ArcGridHeader, BackslashPathToTheHeaderFile) {
  Scratch s;
  Grid g;
  g.tiles = {bytes({0x00, 1, 6})};
  write_grid(s.path("g"), g);
  RasterHeader h;
  int st;
  // A backslash must work as a separator before the file name, whichever separator the platform
  // itself uses.
  auto cells = read_grid(s.path("g") + "\\hdr.adf", &st, &h);
  ASSERT_EQ(st, 1) << s.errors();
  EXPECT_EQ(cells, std::vector<int32_t>(8, 6));
}
