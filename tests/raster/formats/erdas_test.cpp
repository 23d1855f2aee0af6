/*
 * Checks ERDAS raster files, from files assembled in memory by erdas_file and from files the
 * writer produces. A file is a 128-byte header followed by the lines from north to south, with the
 * lines of all bands stored one after another; the cell arrays start with the south row.
 * erdas_read_band and erdas_read_min_max open the file on their own, while erdas_read_stored
 * relies on a header and a length check made before it. Its results are held against those of
 * erdas_read_band.
 */
#include "raster/formats/erdas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format_test_util.h"
#include "runtime/cell_types.h"

using fmt_test::bytes;
using fmt_test::read_file;
using fmt_test::Scratch;
using fmt_test::write_file;

using Layout = fmt_test::ErdasLayout;
using fmt_test::erdas_file;

TEST(Erdas, ReadsEveryPackingInEitherByteOrder) {
  Scratch s;
  const struct {
    Layout layout;
    std::string data;
    int band;
    std::vector<int32_t> cells;  // south row first
  } cases[] = {
      {{}, bytes({1, 2, 3, 200, 5, 6}), 1, {200, 5, 6, 1, 2, 3}},
      {{.magic = "HEADER"}, bytes({1, 2, 3, 4, 5, 6}), 1, {4, 5, 6, 1, 2, 3}},
      {{.magic = "XXXXXX"}, bytes({1, 2, 3, 4, 5, 6}), 1, {4, 5, 6, 1, 2, 3}},
      {{.packing = 2},
       bytes({1, 0, 0, 1, 0xFF, 0xFF, 7, 0, 8, 0, 9, 0}),
       1,
       {7, 8, 9, 1, 256, 65535}},
      {{.packing = 2, .big_endian = true},
       bytes({0, 1, 1, 0, 0xFF, 0xFE, 0, 7, 0, 8, 0, 9}),
       1,
       {7, 8, 9, 1, 256, 65534}},
      {{.bands = 3},
       bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
       2,
       {14, 15, 16, 4, 5, 6}},
      // 4-bit, width 5: line 1 reads 3 bytes and keeps the sixth nibble for line 2, which reads 2.
      {{.packing = 1, .cols = 5},
       bytes({0x21, 0x43, 0x65, 0x87, 0xA9}),
       1,
       {6, 7, 8, 9, 10, 1, 2, 3, 4, 5}},
      {{.packing = 1, .cols = 4}, bytes({0x21, 0x43, 0x65, 0x87}), 1, {5, 6, 7, 8, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    std::string path = s.path("e.gis");
    write_file(path, erdas_file(c.layout, c.data));
    int32_t lo = 0, hi = 0;
    // The extremes are those of the chosen band only; the values of its neighbours in the file
    // must not count.
    ASSERT_EQ(erdas_read_min_max(path, c.band, &lo, &hi, 1.0f), 1) << s.errors();
    // Filled with -1, which no unsigned pixel can give, so a cell left out would be seen.
    std::vector<int32_t> cells(c.cells.size(), -1);
    ErdasHeader h;
    ASSERT_EQ(erdas_read_band(path, c.band, &h, cells.data(), 1.0f, RASTER_INT32), 1) << s.errors();
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(lo, *std::min_element(c.cells.begin(), c.cells.end()));
    EXPECT_EQ(hi, *std::max_element(c.cells.begin(), c.cells.end()));
    EXPECT_EQ(h.native_order, c.layout.big_endian ? 0 : 1);
  }
  EXPECT_EQ(s.errors(), "");
}

TEST(Erdas, GeoreferenceFromThePixelCentre) {
  Scratch s;
  Layout l;
  l.rows = 10;
  l.cols = 3;
  // The header gives the centre of a pixel, so half a pixel of size 2 leads to the edges: west is
  // 11 - 1 = 10 and north is 99 + 1 = 100. Ten rows down from there is south, 100 - 20 = 80.
  l.map_x = 11;  // centre of the upper-left pixel
  l.map_y = 99;
  std::string path = s.path("e.gis");
  write_file(path, erdas_file(l, std::string(30, '\1')));
  RasterHeader h;
  ASSERT_EQ(erdas_get_georef(path, &h), 1);
  EXPECT_EQ(h.north, 100.0);
  EXPECT_EQ(h.south, 80.0);
  EXPECT_EQ(h.west, 10.0);
  EXPECT_EQ(h.east, 16.0);
  EXPECT_EQ(h.rows, 10);
  EXPECT_EQ(h.cols, 3);
  EXPECT_EQ(h.float_flag, 0);
  std::vector<uint8_t> scaled(30);
  ErdasHeader eh;
  ASSERT_EQ(erdas_read_band(path, 1, &eh, scaled.data(), 2.5f, RASTER_INT8), 1);
  // The scaled value 1 * 2.5 = 2.5 loses its fraction in an integer layer.
  EXPECT_EQ(scaled[0], 2);
}

TEST(Erdas, HostileFilesFailCleanly) {
  Scratch s;
  // The message names the first row that is short and how many whole pixels it has: 4 bytes at
  // width 3 fill row 1 and leave 1 of 3 for row 2, and 3 bytes of 16-bit data hold one pixel.
  // Bands count from 1, so 0 is as wrong as one past the last.
  const struct {
    Layout layout;
    std::string data;
    int band;
    const char* message;
  } cases[] = {
      {{}, bytes({1, 2, 3, 4}), 1, "Read Error: 1 of 3 pixels read from row 2 from file "},
      {{.cols = 1 << 30, .rows = 1},
       bytes({1, 2}),
       1,
       "Read Error: 2 of 1073741824 pixels read from row 1"},
      {{.packing = 2}, bytes({1, 0, 2}), 1, "Read Error: 1 of 3 pixels read from row 1"},
      {{.bands = 2}, bytes({1, 2, 3, 4, 5, 6}), 3, "Cannot read band 3 from ERDAS file "},
      {{.bands = 2}, bytes({1, 2, 3}), 0, "Cannot read band 0 from ERDAS file "},
      {{.cols = 0}, bytes({}), 1, "does not contain a valid ERDAS header record."},
      {{.cols = 1 << 20, .rows = 1 << 12},
       bytes({}),
       1,
       "does not contain a valid ERDAS header record."},
      {{.packing = 3}, bytes({}), 1, "does not contain a valid ERDAS header record."},
      {{.pw = -1}, bytes({1, 2, 3, 4, 5, 6}), 1, "does not contain a valid ERDAS header record."},
  };
  for (const auto& c : cases) {
    std::string path = s.path("e.gis");
    write_file(path, erdas_file(c.layout, c.data));
    // Room for six cells only. The header that claims 2^30 columns must therefore fail on the
    // file's length before any cell is stored.
    std::vector<int32_t> cells(6);
    ErdasHeader h;
    EXPECT_EQ(erdas_read_band(path, c.band, &h, cells.data(), 1.0f, RASTER_INT32), -1);
    std::string e = s.take_errors();
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
    EXPECT_NE(e.find("(in module ERDAS)"), std::string::npos) << e;
    int32_t lo, hi;
    EXPECT_EQ(erdas_read_min_max(path, c.band, &lo, &hi, 1.0f), -1);
    e = s.take_errors();
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
    // The same failure carries the module name when it comes from erdas_read_band but not from
    // erdas_read_min_max.
    EXPECT_EQ(e.find("(in module"), std::string::npos) << e;
  }
  std::string path = s.path("short.gis");
  // One byte short of the header. erdas_get_georef returns -1 without a message here, but reports
  // a file it cannot open.
  write_file(path, std::string(127, '\0'));
  RasterHeader rh;
  EXPECT_EQ(erdas_get_georef(path, &rh), -1);
  EXPECT_EQ(s.take_errors(), "");
  EXPECT_EQ(erdas_get_georef(s.path("none.gis"), &rh), -1);
  EXPECT_NE(s.errors().find("Could not open ERDAS raster file"), std::string::npos);
}

TEST(Erdas, WritesLittleEndianFromSmallIntegerLayers) {
  Scratch s;
  RasterHeader rh;
  init_raster_header(&rh);
  rh.rows = 2;
  rh.cols = 2;
  rh.west = 10;
  rh.north = 20;
  rh.south = 16;
  rh.east = 14;
  rh.ew_resolution = rh.ns_resolution = 2;
  rh.projection = 3;
  // The first two values are the south row, so the file has to begin with 100 and 120.
  std::vector<int8_t> small = {0, 1, 100, 120};
  std::vector<int16_t> wide = {0, 300, 2, 1000};
  // A maximum of 1000 does not fit in 8 bits, so the request for 8-bit output is raised to 16 bits
  // and logged. In the data 1000 = 0x3E8 appears as 0xE8, 3, with the low byte first.
  const struct {
    const void* cells;
    int32_t type, code, packing, classes;
    std::string data;
    const char* log;
  } cases[] = {
      {small.data(), RASTER_INT8, ERDAS_WRITE_8BIT, 0, 120, bytes({100, 120, 0, 1}), ""},
      {small.data(), RASTER_INT8, ERDAS_WRITE_16BIT, 2, 120, bytes({100, 0, 120, 0, 0, 0, 1, 0}),
       ""},
      {wide.data(), RASTER_INT16, ERDAS_WRITE_8BIT, 2, 1000, bytes({2, 0, 0xE8, 3, 0, 0, 0x2C, 1}),
       "is written as a 16-bit raster to accomodate data."},
  };
  for (const auto& c : cases) {
    std::string path = s.path("w.gis");
    ASSERT_EQ(erdas_write_from_raster(path, rh, c.cells, c.code, c.type), 1);
    std::string f = read_file(path);
    ASSERT_EQ(f.size(), 128 + c.data.size());
    EXPECT_EQ(f.substr(0, 6), "HEAD74");
    EXPECT_EQ(f.substr(128), c.data);
    EXPECT_EQ(f[6], c.packing);
    // The class count is the largest cell value, stored in two bytes with the low one first: 0xE8
    // and 3 give 1000.
    EXPECT_EQ(static_cast<uint8_t>(f[90]) | static_cast<uint8_t>(f[91]) << 8, c.classes);
    EXPECT_EQ(f[88], 3);
    EXPECT_NE(s.log().find(c.log), std::string::npos);
    RasterHeader back;
    // Reading the georeference back covers both half-pixel shifts: the writer has to store the
    // centre, 11 and 19, for the reader to arrive at the edges 10 and 20.
    ASSERT_EQ(erdas_get_georef(path, &back), 1);
    EXPECT_EQ(back.north, 20.0);
    EXPECT_EQ(back.south, 16.0);
    EXPECT_EQ(back.west, 10.0);
    EXPECT_EQ(back.east, 14.0);
    std::vector<int32_t> cells(4);
    ErdasHeader h;
    ASSERT_EQ(erdas_read_band(path, 1, &h, cells.data(), 1.0f, RASTER_INT32), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cells[i], cell_read_int(c.cells, c.type, i));
  }

  // 16 bits are the widest form, with 65535 as the limit. A larger maximum is an error and is not
  // cut down.
  std::vector<int32_t> big = {1, 2, 3, 70000};
  EXPECT_EQ(
      erdas_write_from_raster(s.path("b.gis"), rh, big.data(), ERDAS_WRITE_16BIT, RASTER_INT32),
      -1);
  EXPECT_NE(
      s.take_errors().find("Attempt to write raster with max value = 70000 as 16-bit ERDAS file "),
      std::string::npos);
  std::vector<int8_t> negative = {-1, -2, -3, -4};
  EXPECT_EQ(
      erdas_write_from_raster(s.path("n.gis"), rh, negative.data(), ERDAS_WRITE_8BIT, RASTER_INT8),
      -1);
  // ERDAS values are unsigned: a negative layer is refused and nothing is written.
  EXPECT_NE(
      s.take_errors().find("Cannot write raster with negative values (min = -4) as ERDAS file "),
      std::string::npos);
  // The range is checked before the file is opened, so a refused layer leaves no empty file
  // behind.
  EXPECT_FALSE(fmt_test::fs::exists(s.path("n.gis")));
  EXPECT_EQ(
      erdas_write_from_raster(s.path("x/y/n.gis"), rh, small.data(), ERDAS_WRITE_8BIT, RASTER_INT8),
      -1);
  EXPECT_NE(s.take_errors().find("Could not open file "), std::string::npos);

  ErdasHeader four;
  erdas_init_header(&four);
  // 4-bit files are read but not written. The call changes the caller's header to the packing it
  // really used, so the header must be looked at again afterwards.
  four.packing = 1;
  four.cols = 2;
  four.rows = 2;
  ASSERT_EQ(erdas_write_raster(s.path("f.gis"), &four, small.data(), 120, RASTER_INT8), 1);
  EXPECT_EQ(four.packing, 0);
  EXPECT_NE(s.log().find("is written as an 8-bit raster."), std::string::npos);
}

TEST(Erdas, SwapBytesRefusesOtherSizes) {
  Scratch s;
  uint8_t v[4] = {1, 2, 3, 4};
  // The bytes are reversed in place, so the last one, 4, comes first.
  EXPECT_EQ(erdas_swap_bytes(v, 4), 1);
  EXPECT_EQ(v[0], 4);
  EXPECT_EQ(erdas_swap_bytes(v, 3), -1);
  EXPECT_NE(s.errors().find("Invalid number of bytes to swap in convert buffer (in module ERDAS)"),
            std::string::npos);
}

// Files of many lines are read in batches of lines; each batch's values must land on their
// own layer rows, in the machine's byte order, with the extremes of the whole band.
TEST(Erdas, StoredValuesLandAsTheBandReaderPutsThem) {
  Scratch s;
  // At 2000 bytes a line, 301 lines make 602000 bytes, enough to need several batches. The cases
  // with more than one band check that the lines of the other bands are skipped.
  const struct {
    const char* name;
    Layout layout;
    int band;
  } cases[] = {
      {"8-bit, a few lines", {}, 1},
      {"16-bit, lines over several batches", {.packing = 2, .cols = 1000, .rows = 301}, 1},
      {"16-bit big-endian", {.packing = 2, .cols = 1000, .rows = 301, .big_endian = true}, 1},
      {"8-bit, a middle band", {.bands = 3, .cols = 7, .rows = 5}, 2},
      {"16-bit, the last band", {.packing = 2, .bands = 2, .cols = 5, .rows = 4}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t width = c.layout.packing == 2 ? 2 : 1;
    const size_t n = static_cast<size_t>(c.layout.cols) * c.layout.rows;
    std::string data(n * c.layout.bands * width, '\0');
    uint32_t x = 7;
    // A fixed number sequence gives the same data on every run. The arithmetic is unsigned, where
    // overflow wraps and is well defined, and the byte is taken from the higher bits because the
    // low bits of such a sequence repeat quickly.
    for (char& b : data) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    const std::string path = s.path("e.gis");
    write_file(path, erdas_file(c.layout, data));
    ErdasHeader h;
    ASSERT_EQ(erdas_read_header_file(path, &h), 1);
    // erdas_read_stored takes the header from its caller, so the header is read and the file's
    // length checked first, in this order.
    ASSERT_EQ(erdas_check_length(path, c.band, h), 1);
    std::vector<int32_t> want(n);
    // This reader supplies the expected cells; a null header pointer is allowed when the caller
    // has no use for the header.
    ASSERT_EQ(erdas_read_band(path, c.band, nullptr, want.data(), 1.0f, RASTER_INT32), 1);
    // Cells keep the width they have in the file, so the buffer is n bytes for 8-bit data and 2 *
    // n for 16-bit data.
    std::vector<uint8_t> cells(n * width);
    uint32_t lo = 0, hi = 0;
    ASSERT_EQ(erdas_read_stored(path, c.band, h, cells.data(), &lo, &hi), 1) << s.errors();
    std::vector<int32_t> got(n);
    for (size_t i = 0; i < n; ++i) {
      uint16_t v = cells[i];
      // Copying the two bytes takes them in the machine's own order, so a big-endian file passes
      // only if the reader has already swapped them. It also avoids reading a 16-bit value through
      // a byte pointer.
      if (width == 2) std::memcpy(&v, &cells[2 * i], 2);
      got[i] = v;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(lo, static_cast<uint32_t>(*std::min_element(want.begin(), want.end())));
    EXPECT_EQ(hi, static_cast<uint32_t>(*std::max_element(want.begin(), want.end())));
  }
  EXPECT_EQ(s.errors(), "");
}

// A file cut short after its length was checked fails with the band reader's message.
TEST(Erdas, StoredValuesOfAFileCutShortFail) {
  Scratch s;
  const Layout l{.packing = 2, .cols = 1000, .rows = 301};
  const std::string path = s.path("e.gis");
  write_file(path, erdas_file(l, std::string(2000 * 301, '\1')));
  ErdasHeader h;
  ASSERT_EQ(erdas_read_header_file(path, &h), 1);
  ASSERT_EQ(erdas_check_length(path, 1, h), 1);
  // The header stays the same and only the data shrinks: 200 full lines of 2000 bytes and 10 bytes
  // more, which are 5 pixels of row 201.
  write_file(path, erdas_file(l, std::string(2000 * 200 + 10, '\1')));
  std::vector<uint16_t> cells(1000 * 301);
  uint32_t lo, hi;
  // The earlier length check no longer holds, so the reader has to notice the short line by itself
  // and must not return cells it never read.
  EXPECT_EQ(erdas_read_stored(path, 1, h, cells.data(), &lo, &hi), -1);
  const std::string e = s.take_errors();
  EXPECT_NE(e.find("Read Error: 5 of 1000 pixels read from row 201"), std::string::npos) << e;
  // A fresh length check finds the same row, so both ways of noticing the cut point to the same
  // place.
  EXPECT_EQ(erdas_check_length(path, 1, h), -1);
  EXPECT_NE(s.take_errors().find("pixels read from row 201"), std::string::npos);
}
