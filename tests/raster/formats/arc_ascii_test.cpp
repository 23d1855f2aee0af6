/*
 * Checks the reading and writing of ARC ASCII grids through small text files made in a scratch
 * folder. Reading goes in steps: arc_read_header gives the georeference and the no-data value, and
 * these are passed on either to grass_read_min_max and then grass_read_raster, or to
 * arc_read_grid. The file lists its north row first while the cell arrays start with the south
 * row, so expected arrays look upside down beside the text. The minimum from the first pass also
 * serves as the value stored for no-data in the second. The writing tests go the other way through
 * grass_write_raster and read the result back as text or as cells.
 */
#include "raster/formats/arc_ascii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format_test_util.h"
#include "raster/formats/format_io.h"
#include "raster/formats/grass.h"
#include "raster/formats/raster_grid.h"
#include "runtime/cell_types.h"

using fmt_test::read_file;
using fmt_test::Scratch;
using fmt_test::write_file;

// The expected edges follow from the lower-left corner and the cell size. In the first case the
// centre 10 less half of 5 gives west 7.5, and three columns of 5 give east 22.5. The second case
// puts the cell size before the centres and the first puts it after them, so the half-cell shift
// may not depend on the order of the keys.
TEST(ArcHeader, KeysInAnyCaseAndCentreFormsAsCorners) {
  Scratch s;
  // Keys may carry extra letters (ncolsXYZ), a fractional no-data value is cut to a whole number
  // (12.75 to 12), and a missing cell size counts as 1. Both counts are required and must be above
  // zero, and 65536 x 65536 = 2^32 cells is refused.
  const struct {
    const char* text;
    int result;
    int32_t nodata;
    double west, south, east, north, res;
  } cases[] = {
      {"NCOLS 3\nNROWS 2\nXLLCENTER 10\nYLLCENTER 20\nCELLSIZE 5\nNODATA_VALUE -99\n1 2 3 4 5 6\n",
       1, -99, 7.5, 17.5, 22.5, 27.5, 5},
      {"cellsize 4\nyllcenter 2\nxllcenter 2\nncols 1\nnrows 1\n3\n", 1, -1, 0, 0, 4, 4, 4},
      {"ncols 3\r\nnrows 2\r\nxllcorner -1.5e1\r\nyllcorner 7\r\n1 2 3\r\n4 5 6\r\n", 1, -1, -15, 7,
       -12, 9, 1},
      {"nrows 2\nncolsXYZ 4\nnodata 12.75\n", 1, 12, 0, 0, 4, 2, 1},
      {"ncols 3\nxllcorner 1\n", -1, -1, 0, 0, 0, 0, 0},
      {"nrows 3\n", -1, -1, 0, 0, 0, 0, 0},
      {"xllcorner 1\nncols 3\nnrows 0\n", -1, -1, 0, 0, 0, 0, 0},
      {"ncols 65536\nnrows 65536\n", -1, -1, 0, 0, 0, 0, 0},
      {"north: 3\nrows: 2\ncols: 3\n", -1, -1, 0, 0, 0, 0, 0},
      {"", -1, -1, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::string path = s.path("g.asc");
    write_file(path, c.text);
    RasterHeader h;
    // Set again for each case because a header without a no-data key leaves the caller's value as
    // it was; the expected -1 in such cases is this one.
    int32_t nodata = -1;
    ASSERT_EQ(arc_read_header(path, &h, &nodata), c.result) << c.text;
    // The georeference numbers of the refused cases are fillers and are not compared.
    if (c.result != 1) continue;
    EXPECT_EQ(nodata, c.nodata);
    EXPECT_EQ(h.west, c.west);
    EXPECT_EQ(h.south, c.south);
    EXPECT_EQ(h.east, c.east);
    EXPECT_EQ(h.north, c.north);
    EXPECT_EQ(h.ew_resolution, c.res);
    EXPECT_EQ(h.ns_resolution, c.res);
    // The header alone cannot tell whole values from fractions, so the flag starts at 1;
    // grass_read_min_max clears it once it has seen the values.
    EXPECT_EQ(h.float_flag, 1);
  }
  RasterHeader h;
  int32_t nodata = -1;
  EXPECT_EQ(arc_read_header(s.path("missing.asc"), &h, &nodata), -1);
  // A refused or missing header returns -1 without an error message, so reporting it is left to
  // the caller.
  EXPECT_EQ(s.errors(), "");
}

TEST(ArcGrid, ValuesFollowTheHeader) {
  Scratch s;
  std::string path = s.path("g.asc");
  write_file(path, "ncols 3\nnrows 2\ncellsize 2\nNODATA_value -9999\n3 4.5 -9999\n7 8 9");
  RasterHeader h;
  int32_t nodata = -1;
  ASSERT_EQ(arc_read_header(path, &h, &nodata), 1);
  int32_t lo = 0, hi = 0;
  ASSERT_EQ(grass_read_min_max(path, &lo, &hi, &h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 1.0f),
            1);
  // The minimum leaves room for no-data: the smallest real value is 3 and lo is -1. Further down,
  // with the smallest value -6, lo becomes -7, one below it.
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 9);
  EXPECT_EQ(h.float_flag, 1);
  std::vector<float> cells(6, 0);
  // The lo found by the first pass is handed in as the value to store for no-data, so the two
  // calls belong together and in this order.
  ASSERT_EQ(grass_read_raster(path, cells.data(), h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 1.0f,
                              RASTER_FLOAT32, lo),
            1);
  // The second text line, 7 8 9, is the south row and comes first. The -9999 has become -1.
  EXPECT_EQ(cells, (std::vector<float>{7, 8, 9, 3, 4.5f, -1}));

  // The documented value set: 3, 4.5 and no-data.
  write_file(path, "ncols 3\nnrows 1\nNODATA_value -9999\n3 4.5 -9999\n");
  ASSERT_EQ(arc_read_header(path, &h, &nodata), 1);
  ASSERT_EQ(grass_read_min_max(path, &lo, &hi, &h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 1.0f),
            1);
  // The maximum of 4.5 is given as 5, so the integer range covers the fraction, although the int16
  // read below cuts the cell itself to 4.
  EXPECT_EQ(hi, 5);
  EXPECT_EQ(lo, -1);
  std::vector<int16_t> whole(3, 0);
  ASSERT_EQ(grass_read_raster(path, whole.data(), h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 1.0f,
                              RASTER_INT16, lo),
            1);
  EXPECT_EQ(whole, (std::vector<int16_t>{3, 4, -1}));

  // Whole values clear the float flag; every value no-data leaves max untouched.
  write_file(path, "ncols 2\nnrows 1\nNODATA_value 0\n-3 0\n");
  ASSERT_EQ(arc_read_header(path, &h, &nodata), 1);
  // The scale 2 applies before the extremes are taken: -3 becomes -6, and no-data takes -7. The 0
  // is no-data here and does not become the maximum.
  ASSERT_EQ(grass_read_min_max(path, &lo, &hi, &h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 2.0f),
            1);
  EXPECT_EQ(h.float_flag, 0);
  EXPECT_EQ(lo, -7);
  EXPECT_EQ(hi, -6);
  write_file(path, "ncols 2\nnrows 1\nNODATA_value 0\n0 0\n");
  // A value the file cannot produce, to show that hi is not written when no cell holds data.
  hi = 1234;
  ASSERT_EQ(grass_read_min_max(path, &lo, &hi, &h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 1.0f),
            1);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 1234);
  EXPECT_EQ(s.errors(), "");
}

// Four tokens stand in for six cells. A file that ends early still returns 1 with a message, so a
// caller that needs the whole grid has to look at the errors as well as the result.
TEST(ArcGrid, EarlyEndAndJunkValues) {
  Scratch s;
  std::string path = s.path("g.asc");
  // "*" and other tokens that are no numbers count as no-data.
  write_file(path, "ncols 3\nnrows 2\nNODATA_value -9\n1 * 2\n3");
  RasterHeader h;
  int32_t nodata = -1;
  ASSERT_EQ(arc_read_header(path, &h, &nodata), 1);
  int32_t lo = 0, hi = 0;
  ASSERT_EQ(grass_read_min_max(path, &lo, &hi, &h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 1.0f),
            1);
  EXPECT_EQ(hi, 3);
  // Taking the errors also empties them, so the same message found at the end must come from the
  // second read.
  EXPECT_NE(s.take_errors().find("Data Error: Unexpected EOF: Grid may only be partial.\n"),
            std::string::npos);
  // The fill value 55 marks cells the reader did not touch. After the 3 in the south row, the cell
  // at which the end is met becomes no-data, -1, and the one after it keeps its 55.
  std::vector<int8_t> cells(6, 55);
  ASSERT_EQ(grass_read_raster(path, cells.data(), h, RASTER_KIND_ARC_ASCII, nullptr, nodata, 1.0f,
                              RASTER_INT8, lo),
            1);
  EXPECT_EQ(cells, (std::vector<int8_t>{3, -1, 55, 1, -1, 2}));
  EXPECT_NE(s.errors().find("Grid may only be partial."), std::string::npos);
}

// The grid reader parses each token where it lies; it must read every form as the header
// reader's number conversion does (no-data value 9, tokens that are no number as no-data),
// and keep the stats and the fraction flag of what it stored.
// A header that declares more cells than the rest of the file has bytes is refused before the
// grid is sized (46340 x 46340 doubles would be 17 GB); a file with a byte for every cell is
// read, as a partial grid when its values end early.
TEST(ArcGrid, DeclaredGridLargerThanTheFileIsRefusedBeforeAllocating) {
  Scratch s;
  const std::string path = s.path("big.asc");
  // The check weighs bytes against cells: 5 bytes cannot hold 6 values, while 10 or 11 bytes
  // might, so the last two cases pass it and then run out with four and five values.
  const struct {
    const char* text;
    int result;
    const char* message;
  } cases[] = {
      // The values count from the line end after the header: "\n1 2" is 4 bytes.
      {"ncols 46340\nnrows 46340\n1 2", -1, "declares 46340 x 46340 cells; its 4 bytes of values"},
      {"ncols 3\nnrows 2\n1234", -1, "declares 2 x 3 cells; its 5 bytes of values"},
      {"ncols 3\nnrows 2\n1 2 3 456", 1, "Grid may only be partial."},
      {"ncols 3\nnrows 2\n1 2 3 4 56", 1, "Grid may only be partial."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(path, c.text);
    RasterHeader h;
    int32_t nodata = -1;
    // The header passes even for the large grid, since 46340 * 46340 = 2147395600 still fits in 31
    // bits. The refusal therefore has to come from arc_read_grid, which knows the file's length.
    ASSERT_EQ(arc_read_header(path, &h, &nodata), 1);
    RasterGrid grid;
    EXPECT_EQ(arc_read_grid(path, h, nodata, 1.0f, &grid), c.result);
    const std::string e = s.take_errors();
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
    if (c.result < 0) {
      EXPECT_NE(e.find("Data Error: " + path), std::string::npos) << e;
      // A null cell pointer shows that nothing was allocated for the refused grid.
      EXPECT_EQ(grid.cells, nullptr);
    }
  }
}

// A NUL byte (the hole of a sparse file) ends a token and is taken, so a run of them is read
// a byte a token, as empty tokens, not through as one long token.
TEST(ArcHeader, ANulByteEndsATokenAndIsTaken) {
  Scratch s;
  const std::string path = s.path("nul.txt");
  // The length is given because a plain literal would stop at the first NUL. It counts 11 with the
  // literal's own terminator, so "ef" too is ended by a NUL and not by the end of the file.
  write_file(path, std::string("ab\0\0cd\0 ef", 11));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> tokens;
  // Room for 20 characters and the terminator.
  char tok[21];
  while (rasterio::read_token(f, tok, sizeof tok)) tokens.push_back(tok);
  std::fclose(f);
  EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "", "cd", "ef"}));
}

TEST(ArcGrid, TokensReadInPlaceAsTheNumberConversionReadsThem) {
  Scratch s;
  // At 113 characters the 5 lies beyond the cut, so the value read is 0 and not a tiny fraction.
  const std::string long_fraction = "0." + std::string(110, '0') + "5";  // cut at 99 characters
  const std::vector<std::string> tokens = {"7",
                                           "-12",
                                           "+5",
                                           "0.25",
                                           "-1.5e3",
                                           "1e999",
                                           "-1e999",
                                           "1e-999",
                                           "12abc",
                                           "abc",
                                           "-",
                                           "+",
                                           "inf",
                                           "3,5",
                                           "0x10",
                                           "9",
                                           "9.0",
                                           "-0",
                                           "123456789012345678",
                                           "1234567890123456789",
                                           "+-4",
                                           ".5",
                                           "5.",
                                           "2147483648",
                                           long_fraction,
                                           "1E2"};
  std::string text = "ncols " + std::to_string(tokens.size()) + "\nnrows 1\nNODATA_value 9\n";
  // One grid row is spread over two text lines here: line breaks and tabs separate values alike,
  // and only the count of values decides where a row ends.
  for (const std::string& t : tokens) text += t + (t == "-12" ? "\r\n" : "\t");
  const std::string path = s.path("t.asc");
  write_file(path, text);
  RasterHeader h;
  int32_t nodata = -1;
  ASSERT_EQ(arc_read_header(path, &h, &nodata), 1);
  for (float scale : {1.0f, 0.5f}) {
    SCOPED_TRACE(scale);
    RasterGrid grid;
    ASSERT_EQ(arc_read_grid(path, h, nodata, scale, &grid), 1);
    // The grid holds its values as doubles in cells; the integer array stays empty.
    ASSERT_EQ(grid.ints, nullptr);
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    bool fraction = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
      SCOPED_TRACE(tokens[i]);
      double want;
      // The header reader's conversion supplies the expected value, after the same cut at 99
      // characters as the grid reader makes.
      const bool number = rasterio::parse_double(tokens[i].substr(0, 99).c_str(), &want);
      const double got = grid.cells[i];
      // No-data is compared before scaling. At scale 0.5 the token 9 is still no-data, although
      // 4.5 would be its scaled value.
      if (!number || want == 9.0 || want != want) {
        // A no-data cell holds NaN, the one value that differs from itself.
        EXPECT_NE(got, got);
        continue;
      }
      want *= scale;
      EXPECT_EQ(got, want);
      lo = std::min(lo, want);
      hi = std::max(hi, want);
      // The flag describes the stored values, so a whole token can set it: 7 at scale 0.5 is
      // stored as 3.5.
      fraction |= std::floor(want) != want;
    }
    const RasterGrid::Stats st = raster_grid_stats(grid);
    EXPECT_EQ(st.lo, lo);
    EXPECT_EQ(st.hi, hi);
    EXPECT_TRUE(st.nulls);
    EXPECT_EQ(grid.fraction, fraction);
  }
  EXPECT_EQ(s.errors(), "");
}

TEST(ArcWrite, HeaderAndValueForms) {
  Scratch s;
  RasterHeader h;
  init_raster_header(&h);
  h.rows = 2;
  h.cols = 3;
  h.west = 10.5;
  h.south = -0.25;
  h.ew_resolution = h.ns_resolution = 2.0625;
  // The first three values are the south row and so end up on the last text line. 16777217 is 2^24
  // + 1, which a 32-bit float cannot hold, so integers must not pass through one on their way out.
  std::vector<int32_t> ints = {1, -2, 16777217, 4, 5, 6};
  // Large and whole reals are written without exponent or decimal point: 1e9 as 1000000000 and
  // -7.0 as -7.
  std::vector<double> reals = {1.0, 2.5, -0.125, 1e9, -7.0, 0.1};
  const struct {
    const void* cells;
    int32_t type;
    const char* rows;
  } cases[] = {
      {ints.data(), RASTER_INT32, " 4 5 6\n 1 -2 16777217\n"},
      {reals.data(), RASTER_FLOAT64, " 1000000000 -7 0.1\n 1 2.5 -0.125\n"},
  };
  for (const auto& c : cases) {
    std::string a = s.path("a.asc"), b = s.path("b.asc");
    ASSERT_EQ(grass_write_raster(a, c.cells, h, GRASS_WRITE_GRASS_ASCII, -3, c.type), 1);
    ASSERT_EQ(grass_write_raster(b, c.cells, h, GRASS_WRITE_ARC_ASCII, -3, c.type), 1);
    std::string text = read_file(a);
    // Both ASCII write codes have to give the same text, byte for byte.
    EXPECT_EQ(text, read_file(b));
    EXPECT_EQ(text,
              std::string("ncols       3\nnrows       2\nxllcorner   10.5\nyllcorner   -0.25\n"
                          "cellsize    2.0625\nNODATA_value  -3\n") +
                  c.rows);
  }
  EXPECT_EQ(s.errors(), "");
}

TEST(ArcWrite, RoundTripKeepsValuesAndGeoreference) {
  Scratch s;
  RasterHeader h;
  init_raster_header(&h);
  h.rows = 3;
  h.cols = 4;
  // Coordinates of this size need more than six significant digits; with fewer the half and
  // quarter units would be lost and the comparisons below would fail.
  h.west = 500000.5;
  h.south = 4100000.25;
  h.ew_resolution = h.ns_resolution = 30;
  // -5 is both a cell value and the declared no-data value. Reading with -5 as the stored no-data
  // value brings those cells back unchanged, along with both ends of the 16-bit range.
  std::vector<int16_t> cells = {-5, 0, 1, 2, 300, 301, 302, 303, -32768, 32767, 7, -5};
  std::string path = s.path("r.asc");
  ASSERT_EQ(grass_write_raster(path, cells.data(), h, GRASS_WRITE_ARC_ASCII, -5, RASTER_INT16), 1);
  RasterHeader back;
  int32_t nodata = -1;
  ASSERT_EQ(arc_read_header(path, &back, &nodata), 1);
  EXPECT_EQ(nodata, -5);
  EXPECT_EQ(back.west, h.west);
  EXPECT_EQ(back.south, h.south);
  // The header stores only the lower-left corner, so north and east are worked out again: 3 rows
  // of 30 are 90 and 4 columns of 30 are 120.
  EXPECT_EQ(back.north, h.south + 90);
  EXPECT_EQ(back.east, h.west + 120);
  std::vector<int16_t> again(12, 0);
  ASSERT_EQ(grass_read_raster(path, again.data(), back, RASTER_KIND_ARC_ASCII, nullptr, nodata,
                              1.0f, RASTER_INT16, -5),
            1);
  EXPECT_EQ(again, cells);
}

TEST(ArcWrite, UnwritablePathsAreReported) {
  Scratch s;
  RasterHeader h;
  init_raster_header(&h);
  h.rows = h.cols = 1;
  int8_t cell = 1;
  // The writer does not create missing folders, so opening the file fails.
  std::string path = s.path("no/such/folder/g.asc");
  EXPECT_EQ(grass_write_raster(path, &cell, h, GRASS_WRITE_ARC_ASCII, 0, RASTER_INT8), -1);
  std::string e = s.errors();
  EXPECT_NE(e.find("Could not open header file " + path + " for writing. (in module GRASSDIRECT)"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("Cannot write ARC ASCII header file\n"), std::string::npos);
  // The failure goes to the log as well as to the error list.
  EXPECT_NE(s.log().find("Header file for map " + path + " could not be created"),
            std::string::npos);
  // The binary form fails on the same path with its own message, so the text tells which writer
  // gave up.
  EXPECT_EQ(grass_write_raster(path, &cell, h, GRASS_WRITE_BINARY, 0, RASTER_INT8), -1);
  EXPECT_NE(s.errors().find("Cannot write GRASS header file\n"), std::string::npos);
}
