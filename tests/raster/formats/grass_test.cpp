/*
 * Checks reading and writing of GRASS raster maps: cell headers, plain and compressed cells,
 * reclass tables, NULL bitmaps, support files and ASCII grids. Most tests build a small mapset in
 * a scratch folder, read the header first, and pass the header, kind and reclass record it fills
 * to the range scan and the cell reader, which depend on them. Map files store the north row first
 * while layers in memory hold the south row first, so expected cells appear with their rows
 * swapped against the file bytes. Failure tests also compare the captured error text, taking it
 * after a call so that one case's message cannot satisfy the next.
 */
#include "raster/formats/grass.h"
#include "raster/formats/grass_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "format_test_util.h"
#include "raster/raster.h"
#include "runtime/cell_types.h"

using fmt_test::bytes;
using fmt_test::read_file;
using fmt_test::Scratch;
using fmt_test::write_file;

namespace {

// The resolutions agree with the bounds: (25 - 10) / 3 = 5 and (30 - 10) / 2 = 10. No format is
// given, so a test can append its own format line.
const char* kHeader3x2 =
    "proj: 1\nzone: 5\nnorth: 30\nsouth: 10\neast: 25\nwest: 10\nrows: 2\ncols: 3\n"
    "e-w resol: 5\nn-s resol: 10\n";

// Writes a mapset folder with a cell header and a cell file; returns the cell file path.
std::string make_map(const Scratch& s, const std::string& name, const std::string& cellhd,
                     const std::string& cell) {
  // The two folders must be siblings, since the reader goes from the cell file to its header
  // through cell/../cellhd. Calling this again with the same name overwrites both files, which the
  // table-driven tests rely on.
  write_file(s.path("PERM/cellhd/" + name), cellhd);
  write_file(s.path("PERM/cell/" + name), cell);
  return s.path("PERM/cell/" + name);
}

// Reads the header and then the cells as 32-bit integers, south row first. The status is -2 when
// the header is refused and otherwise the result of grass_read_raster, so callers must look at it
// before they trust the cells. A caller that passes its own reclass record has it used for the
// cells, while the header read gets a null record.
std::vector<int32_t> read_int32(const std::string& path, int32_t* status,
                                const GrassReclass* rc = nullptr) {
  RasterHeader h;
  int32_t kind = -1;
  GrassReclass own;
  if (grass_read_cellhd(path, &h, &kind, rc ? nullptr : &own) != 1) {
    *status = -2;
    return {};
  }
  // The cast comes before the product so that it is formed in size_t. The fill of 77 makes cells
  // that the reader leaves unwritten stand out in a comparison.
  std::vector<int32_t> cells(static_cast<size_t>(h.rows) * h.cols, 77);
  *status =
      grass_read_raster(path, cells.data(), h, kind, rc ? rc : &own, -1, 1.0f, RASTER_INT32, -1);
  return cells;
}

}  // namespace

// Digits are added only until the text equals the value: 2.0625 is exact after four. 1.05 has no
// exact binary form, so it runs to the limit of 8 digits and prints as 1.05000000. The value 3e9
// shows that whole numbers are not squeezed through a 32-bit integer.
TEST(GrassNumbers, PrintsWithFewestFractionDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{2.0625, "2.0625"}, {-0.25, "-0.25"}, {30.0, "30"}, {1.05, "1.05000000"},
               {-0.5, "-0.5"},     {-12.5, "-12.5"}, {0.0, "0"},   {3e9, "3000000000"}};
  for (const auto& c : cases) EXPECT_EQ(grass_format_number(c.value, 8), c.text) << c.value;
}

// The width is that of a signed number holding both bounds: 127 and -128 fit one byte, while 128
// or -129 needs two. The last case is 6400200005, which would need five bytes, and shows that the
// result stops at 4.
TEST(GrassNumbers, ValueBytes) {
  const struct {
    int64_t max, min;
    int bytes;
  } cases[] = {{127, -128, 1},
               {128, 0, 2},
               {0, -129, 2},
               {32767, -32768, 2},
               {32768, 0, 3},
               {0, 0, 1},
               {INT32_MAX, INT32_MIN, 4},
               {int64_t{40000} * (4 * 40000 + 5) + 5, 0, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(grass_value_bytes(c.max, c.min), c.bytes) << c.max << " " << c.min;
}

TEST(GrassNumbers, ReadNumberNeedsTrailingWhiteSpace) {
  FILE* f = std::tmpfile();
  std::fputs("  \t\r\n1.5e2 -3 7", f);
  std::rewind(f);
  double v = 0;
  EXPECT_EQ(grass_read_number(f, &v), 1);
  EXPECT_EQ(v, 150.0);
  EXPECT_EQ(grass_read_number(f, &v), 1);
  EXPECT_EQ(v, -3.0);
  // A recognisable value shows that a failed read leaves the output as it was.
  v = 99;
  EXPECT_EQ(grass_read_number(f, &v), 0);  // "7" meets end of file
  EXPECT_EQ(v, 99);
  std::fclose(f);
  // A null stream is a plain failure, so callers may pass on the result of an open that failed.
  EXPECT_EQ(grass_read_number(nullptr, &v), 0);
}

// The new part is joined with the last separator found in the map path: a backslash for the D:
// path, but a slash for a\b/elev. The third argument picks ".." (1) for a folder beside the map's
// folder or "." (0) for one inside it. A bare name has no folder part and becomes ../cellhd/elev.
TEST(GrassPaths, ElementPathsSplitAtEitherSeparator) {
  const struct {
    const char* map;
    const char* element;
    int up;
    const char* path;
    const char* file;
  } cases[] = {
      {"D:\\loc\\PERM\\cell\\elev", "cellhd", 1, "D:\\loc\\PERM\\cell\\..\\cellhd\\elev", "elev"},
      {"/loc/PERM/cell/elev", "colr", 1, "/loc/PERM/cell/../colr/elev", "elev"},
      {"/loc/PERM/cell/elev", "cats", 0, "/loc/PERM/cell/./cats/elev", "elev"},
      {"a\\b/elev", "cellhd", 1, "a\\b/../cellhd/elev", "elev"},
      {"elev", "cellhd", 1, "../cellhd/elev", "elev"}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(grass_element_path(c.map, &out, c.element, c.up), 1);
    EXPECT_EQ(out, c.path);
    EXPECT_EQ(grass_path_file_part(c.map), c.file);
  }
}

// A missing resolution stays 1.0 even when the bounds are known, as in the first case. Only a
// resolution given as 0 is worked out: (30 - 10) / 2 = 10 and (25 - 10) / 3 = 5. Lines without a
// known key are passed over, a repeated key takes its last value, and a proj number too long for
// an integer does not refuse the map. Rows and cols must both be present and positive, and 100000
// x 100000 cells are too many.
TEST(GrassCellHeader, KeysAndDefaults) {
  Scratch s;
  const struct {
    const char* text;
    int result;
    double ns_res, ew_res;
    int format;
  } cases[] = {
      {"north: 30\nsouth: 10\nrows: 2\ncols: 3\n", 1, 1.0, 1.0, 0},
      {"north: 30\nsouth: 10\neast: 25\nwest: 10\nrows: 2\ncols: 3\nn-s resol: 0\ne-w resol: 0\n",
       1, 10.0, 5.0, 0},
      {"junk line here\nrows: 2\ncols: 3\nformat: 1\nformat: 2\n", 1, 1.0, 1.0, 2},
      {"north: 30\ncols: 3\n", -1, 0, 0, 0},
      {"rows: 2\n", -1, 0, 0, 0},
      {"rows: 2\ncols: 3\nformat: -1\n", -1, 0, 0, 0},
      {"rows: 0\ncols: 3\n", -1, 0, 0, 0},
      {"rows: -4\ncols: 3\n", -1, 0, 0, 0},
      {"rows: 100000\ncols: 100000\n", -1, 0, 0, 0},
      {"rows: 2\ncols: 3\nformat: 7\n", -1, 0, 0, 0},
      {"rows: 2\ncols: 3\ncompressed: 2\n", 1, 1.0, 1.0, 0},
      {"rows: 2\ncols: 3\ncompressed: 4\n", -1, 0, 0, 0},
      {"rows: 2\ncols: 3\ncompressed: 6\n", -1, 0, 0, 0},
      {"rows: 2\ncols: 3\nproj: 99999999999999999999999999999\n", 1, 1.0, 1.0, 0},
  };
  for (const auto& c : cases) {
    std::string map = make_map(s, "m", c.text, "");
    RasterHeader h;
    int32_t kind = -1;
    GrassReclass rc;
    // After a refusal the loop moves on without looking at the header, whose fields are not
    // checked in that case.
    ASSERT_EQ(grass_read_cellhd(map, &h, &kind, &rc), c.result) << c.text;
    if (c.result != 1) continue;
    EXPECT_EQ(kind, RASTER_KIND_GRASS_BINARY);
    EXPECT_EQ(h.float_flag, 0);
    EXPECT_EQ(h.rows, 2);
    EXPECT_EQ(h.cols, 3);
    EXPECT_DOUBLE_EQ(h.ns_resolution, c.ns_res) << c.text;
    EXPECT_DOUBLE_EQ(h.ew_resolution, c.ew_res) << c.text;
    EXPECT_EQ(h.format, c.format);
    EXPECT_FALSE(rc.active);
  }
  // grass_read_cellhd refuses these headers without a report of its own; the reasons appear when
  // the map is opened through CSRaster::ReadFile, as RefusedMapsSayWhy checks.
  EXPECT_EQ(s.errors(), "");
}

TEST(GrassCellHeader, MissingMapIsRefusedSilently) {
  Scratch s;
  RasterHeader h;
  int32_t kind;
  // The reclass record may be null when the caller has no use for it.
  EXPECT_EQ(grass_read_cellhd(s.path("PERM/cell/none"), &h, &kind, nullptr), -1);
  EXPECT_EQ(grass_read_cellhd("", &h, &kind, nullptr), -1);
  EXPECT_EQ(s.errors(), "");
}

TEST(GrassBinary, DecodesStoredValues) {
  Scratch s;
  // Values under 4 bytes are unsigned; 4-byte values carry a sign bit, as GRASS writes them.
  const struct {
    // The format is the number of bytes per value less one, so format 1 reads the pair FF FE as
    // 65534, high byte first.
    int format;
    std::string cell;
    // The second stored row comes first: for format 0 the file holds 128 1 255 and then 0 2 3, and
    // the layer holds 0 2 3 128 1 255. The 4-byte values are sign and magnitude, not two's
    // complement, so 80 00 00 05 is -5 and 80 00 01 00 is -256.
    std::vector<int32_t> south_row_first;
  } cases[] = {
      {0, bytes({0x80, 0x01, 0xFF, 0x00, 0x02, 0x03}), {0, 2, 3, 128, 1, 255}},
      {1, bytes({0xFF, 0xFE, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5}), {3, 4, 5, 65534, 1, 2}},
      {2,
       bytes({0x80, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 1, 2, 3, 0, 0, 0, 0, 0, 7}),
       {66051, 0, 7, 8388608, 1, 16777215}},
      {3,
       bytes({0x80, 0, 0, 5, 0,    0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF,
              0,    0, 0, 0, 0x80, 0, 1, 0, 0,    0,    0,    9}),
       {0, -256, 9, -5, 1, INT32_MAX}},
  };
  for (const auto& c : cases) {
    std::string hd = std::string(kHeader3x2) + "format: " + std::to_string(c.format) + "\n";
    std::string map = make_map(s, "m", hd, c.cell);
    int32_t st;
    auto cells = read_int32(map, &st);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(cells, c.south_row_first) << "format " << c.format;
  }
}

TEST(GrassBinary, CompressedRowsAsWrittenByGrass) {
  Scratch s;
  // 8-byte row addresses; a plain 1-byte row, a run-length 4-byte row with signs, a run row.
  std::string cell = bytes({8});
  // Three rows need four addresses, the last being the end of the data. The table takes 1 + 4 * 8
  // = 33 bytes, where row 0 starts; the rows are 4, 11 and 9 bytes long, which gives 37, 48 and
  // 57. Changing a row below means changing the addresses after it.
  const uint64_t addrs[] = {33, 37, 48, 57};
  for (uint64_t a : addrs)
    for (int i = 7; i >= 0; --i) cell.push_back(static_cast<char>((a >> (8 * i)) & 0xFF));
  // The leading 1 is the width of this row's values. The three bytes after it are exactly 3
  // columns of 1 byte, which marks the row as plain rather than as runs.
  cell += bytes({1, 1, 2, 3});
  // Width 4, then pairs of a count and a value: one -5 and two of -100 (hex 64). Each row has its
  // own width, which may be smaller than the map's format allows.
  cell += bytes({4, 1, 0x80, 0, 0, 5, 2, 0x80, 0, 0, 0x64});
  cell += bytes({3, 2, 0, 0, 9, 0, 0, 0, 4});  // count 0 stores its value once
  std::string hd = std::string(
      "north: 30\nsouth: 0\neast: 3\nwest: 0\nrows: 3\ncols: 3\nformat: 3\ncompressed: 1\n");
  std::string map = make_map(s, "m", hd, cell);
  int32_t st;
  auto cells = read_int32(map, &st);
  ASSERT_EQ(st, 1) << s.errors();
  EXPECT_EQ(cells, (std::vector<int32_t>{9, 9, 4, -5, -100, -100, 1, 2, 3}));
}

// Rows as GRASS 7 and 8 compress them: the value width byte, then the values compressed
// (ZLIB, LZ4 or ZSTD), or as they are where compression saves nothing.
TEST(GrassBinary, CompressedRowsOfEveryMethodRead) {
  Scratch s;
  const struct {
    const char* method;
    std::string sevens;  // 40 values of 7
  } cases[] = {
      {"2", bytes({120, 156, 99, 103, 39, 14, 0, 0, 22, 148, 1, 25})},
      // one literal, a match of 34 that overlaps it, five literals (as liblz4 writes 40 sevens)
      {"3", bytes({0x1F, 7, 1, 0, 15, 0x50, 7, 7, 7, 7, 7})},
      {"5", bytes({40, 181, 47, 253, 32, 40, 69, 0, 0, 16, 7, 7, 1, 0, 31, 128, 5})},
  };
  // The row of sevens is stored first, so it is the north row and fills the upper half of the
  // layer; the loop below overwrites the lower half with 0..39 for the south row.
  std::vector<int32_t> want(80, 7);
  std::string plain;
  for (int c = 0; c < 40; ++c) {
    want[c] = c;
    plain.push_back(static_cast<char>(c));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // The table is one width byte and three addresses, so the first row starts at 4. Each row has
    // a leading width byte of its own: with the 12 bytes of the first case the second row starts
    // at 4 + 1 + 12 = 17 and, with 40 plain values, ends at 17 + 41 = 58.
    const uint8_t first = 4, second = static_cast<uint8_t>(first + 1 + c.sevens.size());
    const std::string cell = bytes({1, first, second, static_cast<uint8_t>(second + 41), 1}) +
                             c.sevens + bytes({1}) + plain;
    const std::string map =
        make_map(s, "m", std::string("rows: 2\ncols: 40\ncompressed: ") + c.method + "\n", cell);
    int32_t st;
    EXPECT_EQ(read_int32(map, &st), want);
    // The errors are taken out so that a failing method does not show its text in the next one's
    // message.
    EXPECT_EQ(st, 1) << s.take_errors();
  }
}

TEST(GrassBinary, HostileCellFilesFailCleanly) {
  Scratch s;
  // Format 1 without compression needs 2 * 3 * 2 = 12 bytes of cells, so the first case, with 8,
  // ends too early. The other headers leave format at its default of 0, one byte per value.
  const char* hd_plain = "rows: 2\ncols: 3\nformat: 1\n";
  const char* hd_rle = "rows: 1\ncols: 3\ncompressed: 1\n";
  const char* hd_zlib = "rows: 1\ncols: 40\ncompressed: 2\n";
  const char* hd_lz4 = "rows: 1\ncols: 40\ncompressed: 3\n";
  const char* hd_zstd = "rows: 1\ncols: 40\ncompressed: 5\n";
  const struct {
    const char* header;
    // Compressed cells are laid out as the address width, the row addresses with the end of the
    // data, and the rows. In 1, 3, 7, 2, 0, 0, 7 the single row covers bytes 3 to 6 and claims
    // 2-byte values, too wide for a format 0 map.
    std::string cell;
    const char* message;
  } cases[] = {
      {hd_plain, bytes({0, 1, 0, 2, 0, 3, 0, 4}),
       "Data Error: Unexpected EOF (in module GRASSDIRECT)"},
      {hd_rle, bytes({}), "Data Error: Unexpected EOF (in module GRASSDIRECT)"},
      {hd_rle, bytes({1, 3}), "Data Error: Unexpected EOF (in module GRASSDIRECT)"},
      {hd_rle, bytes({0, 3, 7, 0, 0, 0}), "Data Error: Compressed GRASS file has bad format"},
      // too short for the rows of the header
      {hd_rle, bytes({0, 3, 7}), "Data Error: Unexpected EOF (in module GRASSDIRECT)"},
      {hd_rle, bytes({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "Compressed GRASS file has bad format"},
      // runs that pass the end of the row
      {hd_rle, bytes({1, 3, 12, 3, 3, 0, 0, 7, 2, 0, 0, 5}),
       "Data Error: Compressed GRASS file has bad format"},
      // run bytes that are no multiple of V + 1
      {hd_rle, bytes({1, 3, 11, 3, 1, 0, 0, 7, 1, 0, 0}),
       "Data Error: Compressed GRASS file has bad format"},
      // a value size above 4
      {hd_rle, bytes({1, 3, 7, 5, 3, 7, 9}), "Data Error: Compressed GRASS file has bad format"},
      // a row address beyond the end of the file
      {hd_rle, bytes({1, 3, 200, 1, 3, 7}), "Data Error: Unexpected EOF"},
      // rows of 0-byte values: five bytes would make 2^31 cells
      {"rows: 1\ncols: 2147483647\ncompressed: 1\n", bytes({1, 3, 5, 0, 0}),
       "Data Error: Unexpected EOF"},
      // rows compressed with ZLIB, LZ4 and ZSTD that do not expand to their 40 values
      {hd_zlib, bytes({1, 3, 16, 1, 120, 156, 99, 100, 98, 102, 1, 0, 0, 24, 0, 11}),
       "Data Error: Compressed GRASS file has bad format"},
      {hd_zlib, bytes({1, 3, 9, 1, 120, 1, 255, 255, 255}),
       "Data Error: Compressed GRASS file has bad format"},
      {hd_lz4, bytes({1, 3, 7, 1, 4, 1, 0}), "Data Error: Compressed GRASS file has bad format"},
      {hd_lz4, bytes({1, 3, 10, 1, 80, 1, 2, 3, 4, 5}),
       "Data Error: Compressed GRASS file has bad format"},
      {hd_zstd, bytes({1, 3, 10, 1, 40, 181, 47, 253, 0, 0}),
       "Data Error: Compressed GRASS file has bad format"},
      // stored bytes longer than the row's values
      {hd_zstd, bytes({1, 3, 45, 1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                       5, 5, 5,  5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}),
       "Data Error: Compressed GRASS file has bad format"},
      // values wider than the map's format
      {hd_rle, bytes({1, 3, 7, 2, 0, 0, 7}), "Data Error: Compressed GRASS file has bad format"},
      // too few runs to cover the row
      {"rows: 1\ncols: 1000\ncompressed: 1\n", bytes({1, 3, 6, 1, 255, 7, 0, 0, 0, 0, 0, 0}),
       "Compressed GRASS file has bad format"},
  };
  for (const auto& c : cases) {
    std::string map = make_map(s, "m", c.header, c.cell);
    // The range scan, which runs before the layer is allocated, refuses the file.
    RasterHeader h;
    int32_t kind, lo, hi;
    // The header itself must be accepted here, so that what is refused is the cell data.
    ASSERT_EQ(grass_read_cellhd(map, &h, &kind, nullptr), 1);
    EXPECT_EQ(grass_read_min_max(map, &lo, &hi, &h, kind, nullptr, -1, 1.0f), -1);
    // Taking the errors empties the stream, so the same message found after the second read must
    // come from that read.
    std::string errors = s.take_errors();
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    // The case with 2147483647 columns stops after the scan, since reading it would first allocate
    // about 8 GB in read_int32. The 1000-column case is exactly at the limit and is still read.
    if (static_cast<int64_t>(h.rows) * h.cols > 1000) continue;
    int32_t st;
    read_int32(map, &st);
    EXPECT_EQ(st, -1);
    errors = s.take_errors();
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

TEST(GrassBinary, ReclassMapsCategories) {
  Scratch s;
  make_map(s, "base", "rows: 2\ncols: 3\nnorth: 8\n", bytes({10, 11, 12, 9, 13, 10}));
  // The table starts at category 10, so 10, 11 and 12 become 5, 6 and 7. The map rc has no cell
  // file of its own: its cells come from base.
  write_file(s.path("PERM/cellhd/rc"), "reclass\nname: base\nmapset: PERM\n#10\n5\n6\n7\n");
  std::string map = s.path("PERM/cell/rc");
  RasterHeader h;
  int32_t kind;
  GrassReclass rc;
  ASSERT_EQ(grass_read_cellhd(map, &h, &kind, &rc), 1);
  EXPECT_TRUE(rc.active);
  EXPECT_STREQ(rc.name, "base");
  EXPECT_STREQ(rc.mapset, "PERM");
  EXPECT_EQ(rc.first, 10);
  EXPECT_EQ(rc.last, 12);
  // The north bound is that of the base map's header, since the reclass file gives none.
  EXPECT_EQ(h.north, 8.0);
  int32_t lo = 0, hi = 0;
  ASSERT_EQ(grass_read_min_max(map, &lo, &hi, &h, kind, &rc, -1, 1.0f), 1);
  // The low end is the 0 that stands for unmapped categories, and the high end is a mapped value:
  // the range is that of the cells after the table is applied, not the 9..13 stored in base.
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 7);
  std::vector<int32_t> cells(6);
  ASSERT_EQ(grass_read_raster(map, cells.data(), h, kind, &rc, -1, 1.0f, RASTER_INT32, lo), 1);
  // The stored south row 9 13 10 comes first. 9 and 13 lie outside the table and become 0, and 10
  // becomes 5.
  EXPECT_EQ(cells, (std::vector<int32_t>{0, 0, 5, 5, 6, 7}));

  // A reclassed map outside the reclass map's folder is refused.
  for (const char* name : {"../../outside/secret", "..", "sub\\base"}) {
    // The names cover a path with slashes, the parent folder alone and a backslash, so a check of
    // one separator would not be enough.
    write_file(s.path("PERM/cellhd/out"), std::string("reclass\nname: ") + name + "\n#1\n2\n");
    EXPECT_EQ(grass_read_cellhd(s.path("PERM/cell/out"), &h, &kind, &rc), -1) << name;
    EXPECT_NE(
        s.take_errors().find(std::string("names the map ") + name + " outside its own folder"),
        std::string::npos)
        << name;
  }

  write_file(s.path("PERM/cellhd/rc2"), "reclass\nname: gone\n#1\n2\n");
  // The reclassed map has no cell header, so the reclass map has no size to take over and is
  // refused at the header.
  EXPECT_EQ(grass_read_cellhd(s.path("PERM/cell/rc2"), &h, &kind, &rc), -1);
  write_file(s.path("PERM/cellhd/nocell"), "rows: 1\ncols: 3\n");
  write_file(s.path("PERM/cellhd/rc3"), "reclass\nname: nocell\n#1\n2\n");
  // Here the base has a header but no cells: the header read succeeds, and the failure comes when
  // the cells are opened. The report names both maps, as the file that cannot be opened is not the
  // one the caller asked for.
  ASSERT_EQ(grass_read_cellhd(s.path("PERM/cell/rc3"), &h, &kind, &rc), 1);
  EXPECT_EQ(grass_read_raster(s.path("PERM/cell/rc3"), cells.data(), h, kind, &rc, -1, 1.0f,
                              RASTER_INT32, 0),
            -1);
  EXPECT_NE(s.errors().find("rc3 (reclassed from nocell) for reading. (in module GRASSDIRECT)"),
            std::string::npos)
      << s.errors();
  EXPECT_NE(
      s.log().find("(reclassed from nocell) does not exist or you do not have read access.\n"),
      std::string::npos);
}

TEST(GrassBinary, NullBitmapCellsAreNoData) {
  Scratch s;
  // 2 rows of 10 cells (2 bitmap bytes a row); NULL: the north row's cells 0 and 9, the south
  // row's cell 3. Their stored values (0 and 5) must not show.
  std::string cell;
  // Both rows count 0..9 except for cell 13, the south row's cell 3, which stores 5. If the bitmap
  // were ignored the layer would show that 5.
  for (int i = 0; i < 20; ++i) cell.push_back(static_cast<char>(i == 13 ? 5 : i % 10));
  const std::string map =
      make_map(s, "m", "north: 2\nsouth: 0\neast: 10\nwest: 0\nrows: 2\ncols: 10\n", cell);
  // Bits run from the highest down, one per cell, and each row starts on a new byte. 80 40 sets
  // bits 0 and 9 of the north row, 10 00 sets bit 3 of the south row, and the last six bits of
  // each row are padding.
  write_file(s.path("PERM/cell_misc/m/null"), bytes({0x80, 0x40, 0x10, 0x00}));
  RasterHeader h;
  int32_t kind;
  GrassReclass rc;
  ASSERT_EQ(grass_read_cellhd(map, &h, &kind, &rc), 1);
  int32_t lo = 0, hi = 0;
  ASSERT_EQ(grass_read_min_max(map, &lo, &hi, &h, kind, &rc, -1, 1.0f), 1) << s.errors();
  // As in the ASCII grids: NULL cells take the place below 0 and every value.
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 9);
  EXPECT_EQ(h.null_cells, 1);
  std::vector<int32_t> cells(20, 77);
  // The low end found by the scan is passed on as the value NULL cells receive, so the scan has to
  // run first.
  ASSERT_EQ(grass_read_raster(map, cells.data(), h, kind, &rc, -1, 1.0f, RASTER_INT32, lo), 1);
  EXPECT_EQ(cells,
            (std::vector<int32_t>{0, 1, 2, -1, 4, 5, 6, 7, 8, 9, -1, 1, 2, 3, 4, 5, 6, 7, 8, -1}));

  // A layer read from the map keeps its NULL cells NULL, and its zeros values, when saved.
  CSRaster layer;
  ASSERT_EQ(layer.ReadFile(map.c_str(), 1.0f), 1) << s.errors();
  EXPECT_EQ(layer.HasNoDataCells(), 1);
  ASSERT_EQ(layer.WriteFile(s.path("PERM/cell/copy").c_str(), 0, 1), 1) << s.errors();
  // The writer rebuilds the bitmap from the layer's no-data cells, byte for byte as it was,
  // including the zero padding bits.
  EXPECT_EQ(read_file(s.path("PERM/cell_misc/copy/null")), bytes({0x80, 0x40, 0x10, 0x00}));
  // lo merely receives the read's status here; the range scan below sets it again. The helper
  // passes -1 for NULL cells, which matches the values in cells.
  EXPECT_EQ(read_int32(s.path("PERM/cell/copy"), &lo), cells);

  // The same bitmap as GRASS 7.2 and later keep it, in cell_misc/<map>/nullcmpr: a
  // row-address table, then each row LZ4-compressed or, where that saves nothing, plain (as
  // long as its bits). Row 0 is plain; row 1 is a block of literals.
  const std::string plain = s.path("PERM/cell_misc/m/null"),
                    packed = s.path("PERM/cell_misc/m/nullcmpr");
  // The plain bitmap has to go, so that the result can come from the compressed one alone.
  std::filesystem::remove(plain);
  // The table holds the width 1 and the addresses 4, 6 and 9. Row 0 is 2 bytes long, the full size
  // of its 10 bits, so it is taken as plain; row 1 is 3 bytes long, a 20 that announces two
  // literals and then the bytes 10 and 00.
  write_file(packed, bytes({1, 4, 6, 9, 0x80, 0x40, 0x20, 0x10, 0x00}));
  {
    std::vector<int32_t> again(20, 77);
    ASSERT_EQ(grass_read_min_max(map, &lo, &hi, &h, kind, &rc, -1, 1.0f), 1) << s.errors();
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(h.null_cells, 1);
    ASSERT_EQ(grass_read_raster(map, again.data(), h, kind, &rc, -1, 1.0f, RASTER_INT32, lo), 1);
    EXPECT_EQ(again, cells);
  }
  // A null file that cannot be read fails the map: its NULL cells must not read as values.
  auto in_misc = [&](const char* file) {
    return s.path("PERM/cell/../cell_misc/m/") + file + " of " + map;
  };
  // The broken files in turn: a table cut short, an address width of 0, an end address (5) before
  // its row's start (6), two rows that do not expand to their 2 bytes, and a plain bitmap of 3
  // bytes where 2 rows of 2 are needed.
  const struct {
    const char* file;
    std::string bytes, message;
  } broken[] = {
      {"nullcmpr", bytes({1, 2, 3}), "Unexpected EOF in the null file " + in_misc("nullcmpr")},
      {"nullcmpr", bytes({0, 4, 6, 8, 0x80, 0x40, 0x10, 0x00}), in_misc("nullcmpr") + " has bad"},
      {"nullcmpr", bytes({1, 4, 6, 5, 0x80, 0x40, 0x10, 0x00}), "has bad format"},
      {"nullcmpr", bytes({1, 4, 6, 9, 0x80, 0x40, 0xF0, 0x10, 0x00}), "has bad format"},
      {"nullcmpr", bytes({1, 4, 6, 9, 0x80, 0x40, 0x11, 0x10, 0x00}), "has bad format"},
      {"null", bytes({0x80, 0x40, 0x10}), "Unexpected EOF in the null file " + in_misc("null")},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.message);
    // Both forms are removed first, so that each case has just its own null file.
    std::filesystem::remove(plain);
    std::filesystem::remove(packed);
    write_file(s.path(std::string("PERM/cell_misc/m/") + b.file), b.bytes);
    s.take_errors();
    EXPECT_EQ(grass_read_min_max(map, &lo, &hi, &h, kind, &rc, -1, 1.0f), -1);
    std::string errors = s.take_errors();
    EXPECT_NE(errors.find(b.message), std::string::npos) << errors;
    // The same fault must also stop the layer's own reader, which reports failure as 0 where the
    // scan returns -1.
    EXPECT_EQ(layer.ReadFile(map.c_str(), 1.0f), 0);
    errors = s.take_errors();
    EXPECT_NE(errors.find(b.message), std::string::npos) << errors;
  }
}

// A GRASS map that is not read says why, as the reader's own error, and then that the file
// cannot be read, as for a file of no format read.
TEST(GrassBinary, RefusedMapsSayWhy) {
  // The cell file has 8 bytes, more than the header's two 1-byte cells need, so the refusals rest
  // on the header. A format of 5 means 5 + 1 = 6 bytes per value, which is the figure the message
  // gives.
  Scratch s;
  const struct {
    const char* header;
    const char* reason;
  } cases[] = {
      {"rows: 1\ncols: 2\ncompressed: 4\n", "is compressed with BZIP2, which is not read."},
      {"rows: 1\ncols: 2\ncompressed: 9\n", "is compressed with an unknown method, which is not"},
      {"rows: 1\ncols: 2\nformat: -1\ncompressed: 0\n", "is a floating-point map, which is not"},
      {"rows: 1\ncols: 2\nformat: 5\n", "stores values of 6 bytes, which is not read."},
      {"cols: 2\n", "gives no rows or no cols."},
      {"rows: 0\ncols: 2\n", "declares 0 x 2 cells, which cannot be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string map = make_map(s, "m", c.header, bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    CSRaster layer;
    EXPECT_EQ(layer.ReadFile(map.c_str(), 1.0f), 0);
    const std::string errors = s.take_errors();
    // Reports are appended to one stream, so positions in the text stand for the order of
    // reporting: the specific reason comes before the general line.
    const size_t reason = errors.find(c.reason);
    EXPECT_NE(errors.find("GRASS map " + map + " "), std::string::npos) << errors;
    EXPECT_NE(reason, std::string::npos) << errors;
    EXPECT_GT(errors.find(" Error : Cannot read Raster file\n"), reason) << errors;
    // The map is GRASS's: no other reader has its say.
    EXPECT_EQ(errors.find("ERDAS"), std::string::npos) << errors;
  }
}

// A map's cell header named in place of the map (as GDAL's driver takes it) is not read as
// cells: the reason names the file to open.
TEST(GrassBinary, ACellHeaderNamedForItsMapSaysWhichFileToOpen) {
  Scratch s;
  const std::string map =
      make_map(s, "m", "rows: 1\ncols: 2\nformat: 0\ncompressed: 0\n", bytes({4, 5}));
  const std::string header = s.path("PERM/cellhd/m");
  CSRaster layer;
  EXPECT_EQ(layer.ReadFile(header.c_str(), 1.0f), 0);
  const std::string errors = s.take_errors();
  EXPECT_NE(errors.find(header + " is the cell header of a GRASS map, not its cells; open " + map),
            std::string::npos)
      << errors;
  // Neither message may appear: they would mean that the header's text had been taken for cell
  // data.
  EXPECT_EQ(errors.find("Compressed GRASS file"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("min_max"), std::string::npos) << errors;
  // Opening the file that the message names succeeds, so the advice in the report can be followed
  // as it stands.
  CSRaster read;
  EXPECT_EQ(read.ReadFile(map.c_str(), 1.0f), 1) << s.take_errors();
}

TEST(GrassWrite, CompressedRowsAreByteExact) {
  Scratch s;
  // Row 1 (north): ten equal values; row 0: ten different values.
  std::vector<int8_t> cells = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
  RasterHeader h;
  init_raster_header(&h);
  h.rows = 2;
  h.cols = 10;
  h.compressed = 1;
  // The cellhd and cell folders have to exist before a write; the tests create them since they do
  // not go through write_file here.
  fmt_test::fs::create_directories(s.path("PERM/cellhd"));
  fmt_test::fs::create_directories(s.path("PERM/cell"));
  std::string map = s.path("PERM/cell/m");
  ASSERT_EQ(grass_write_raster(map, cells.data(), h, GRASS_WRITE_BINARY, 0, RASTER_INT8), 1);
  // The table is the width 1 and the addresses 4, 7 and 18. The north row is one run: width 1,
  // count 10, value 4. Runs would make the south row longer, so it is stored plain as a width byte
  // and ten values, 11 bytes in all, which ends at 7 + 11 = 18.
  std::string want = bytes({1, 4, 7, 18, 1, 10, 4, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(read_file(map), want);
  // The bounds and resolutions are the defaults from init_raster_header, written as they are: an
  // east of 99 is not recomputed from 10 columns.
  EXPECT_EQ(
      read_file(s.path("PERM/cellhd/m")),
      "proj:       0\nzone:       0\nnorth:      99\nsouth:      0\neast:       99\nwest:       0\n"
      "cols:       10\nrows:       2\ne-w resol:  1\nn-s resol:  1\nformat:     0\ncompressed: "
      "1\n");
}

TEST(GrassWrite, RoundTripsThroughEveryForm) {
  Scratch s;
  fmt_test::fs::create_directories(s.path("PERM/cellhd"));
  fmt_test::fs::create_directories(s.path("PERM/cell"));
  const int rows = 3, cols = 300;
  std::vector<int32_t> src(rows * cols);
  // The first row has 280 equal values, more than one run can count, and the later cells mix
  // values below -65536 with small positive ones, which calls for 4 bytes and the sign bit.
  for (int i = 0; i < rows * cols; ++i) src[i] = (i < 280) ? 7 : (i % 5 == 0 ? -70000 + i : i * 3);
  std::vector<int16_t> small(rows * cols);
  for (int i = 0; i < rows * cols; ++i) small[i] = static_cast<int16_t>(i < 600 ? 200 : i % 7 - 3);
  std::vector<float> real(rows * cols);
  // Steps of a half from -3.0 make every second cell a rounding case.
  for (int i = 0; i < rows * cols; ++i) real[i] = i * 0.5f - 3.0f;
  const struct {
    const void* cells;
    int32_t type;
  } layers[] = {
      {src.data(), RASTER_INT32}, {small.data(), RASTER_INT16}, {real.data(), RASTER_FLOAT32}};
  for (const auto& layer : layers) {
    for (int compressed : {0, 1}) {
      RasterHeader h;
      init_raster_header(&h);
      h.rows = rows;
      h.cols = cols;
      h.format = 0;  // the writer widens it to hold every value
      h.compressed = compressed;
      std::string map = s.path("PERM/cell/m");
      // INT32_MIN is the no-data value because none of the three layers contains it, so no cell
      // turns NULL on the way.
      ASSERT_EQ(grass_write_raster(map, layer.cells, h, GRASS_WRITE_BINARY, INT32_MIN, layer.type),
                1);
      int32_t st;
      auto back = read_int32(map, &st);
      ASSERT_EQ(st, 1) << s.errors();
      for (int i = 0; i < rows * cols; ++i) {
        double v = cell_read(layer.cells, layer.type, i);
        // Real cells are stored rounded, with halves going up: 0.5 becomes 1 and -2.5 becomes -2.
        // The index is the same on both sides because the writer and the reader each swap the row
        // order.
        ASSERT_EQ(back[i], static_cast<int32_t>(std::floor(v + 0.5)))
            << i << " compressed " << compressed;
      }
    }
  }
}

TEST(GrassWrite, SupportFilesDescribeTheMap) {
  // The range of the non-null values (empty when every cell is null), the history naming map,
  // mapset and "raster", an empty category table; stats and f_range of an earlier map go.
  Scratch s;
  fmt_test::fs::create_directories(s.path("loc/field/cellhd"));
  fmt_test::fs::create_directories(s.path("loc/field/cell"));
  const std::string map = s.path("loc/field/cell/m");
  RasterHeader h;
  init_raster_header(&h);
  h.rows = 2;
  h.cols = 3;
  const struct {
    std::vector<int32_t> cells;
    int32_t nodata;
    const char* range;
  } cases[] = {
      {{-7, 0, 4, 12, 3, 3}, INT32_MIN, "-7 12\n"},
      {{-1, 5, -1, 9, 2, -1}, -1, "2 9\n"},  // the no-data cells are NULL
      {{-1, -1, -1, -1, -1, -1}, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    // Files left by an earlier map of the same name would describe cells that are gone, so they
    // are planted here to see them removed.
    write_file(s.path("loc/field/cell_misc/m/stats"), "old");
    write_file(s.path("loc/field/cell_misc/m/f_range"), "old");
    for (int compressed : {0, 1}) {
      h.compressed = compressed;
      ASSERT_EQ(grass_write_raster(map, c.cells.data(), h, GRASS_WRITE_BINARY, c.nodata,
                                   RASTER_INT32),
                1)
          << s.errors();
      // The same cells must give the same range whether rows are compressed or not. In the second
      // case the three cells of -1 are left out, so the range starts at 2.
      EXPECT_EQ(read_file(s.path("loc/field/cell_misc/m/range")), c.range);
      EXPECT_FALSE(fmt_test::fs::exists(s.path("loc/field/cell_misc/m/stats")));
      EXPECT_FALSE(fmt_test::fs::exists(s.path("loc/field/cell_misc/m/f_range")));
    }
  }
  // Only cellhd and cell were created above, so the writer makes the cats and hist folders itself.
  EXPECT_EQ(read_file(s.path("loc/field/cats/m")), "# 0 categories\n\n\n0.00 0.00 0.00 0.00\n");
  const std::string hist = read_file(s.path("loc/field/hist/m"));
  const size_t first = hist.find('\n');
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(hist.substr(0, first).size(), 24u) << hist;  // "Thu Dec 17 09:01:54 2026"
  const std::string rest = hist.substr(first + 1);
  EXPECT_EQ(rest.substr(0, rest.find('\n')), "m");
  // The mapset is the name of the folder above cell, here field.
  EXPECT_NE(rest.find("\nfield\n"), std::string::npos) << hist;
  EXPECT_NE(rest.find("\nraster\n\n\ngenerated by Marbo\n"), std::string::npos) << hist;
  // The year starts at character 20 of the 24-character date. The chosen moment lies in November
  // 2023, so the local time zone cannot change the year.
  EXPECT_EQ(grass_history_date(1700000000).substr(20), "2023");

  // A mapset whose history cannot be written: the write fails with a report.
  fmt_test::fs::remove_all(s.path("loc/field/hist"));
  // A plain file named hist makes it impossible to create or open anything below that name.
  write_file(s.path("loc/field/hist"), "a file in the folder's place");
  EXPECT_EQ(grass_write_raster(map, cases[0].cells.data(), h, GRASS_WRITE_BINARY, INT32_MIN,
                               RASTER_INT32),
            -1);
  EXPECT_NE(s.errors().find("Could not open support file"), std::string::npos) << s.errors();
}

// A run's count is a single byte, so 600 equal cells become 255 + 255 + 90.
TEST(GrassWrite, LongRunsSplitAt255) {
  Scratch s;
  fmt_test::fs::create_directories(s.path("PERM/cellhd"));
  fmt_test::fs::create_directories(s.path("PERM/cell"));
  std::vector<int8_t> cells(600, 3);
  RasterHeader h;
  init_raster_header(&h);
  h.rows = 1;
  h.cols = 600;
  h.compressed = 1;
  std::string map = s.path("PERM/cell/m");
  ASSERT_EQ(grass_write_raster(map, cells.data(), h, GRASS_WRITE_BINARY, 0, RASTER_INT8), 1);
  // A = 2 bytes per address (600 * 2405 + 5 > 32767 ... < 2^23): header 1 + 2 * 2 bytes.
  std::string f = read_file(map);
  // Guards the next line: f[0] needs a first byte, and substr throws when its start lies past the
  // end.
  ASSERT_GE(f.size(), 5u);
  // Skips the width byte and two addresses, the row's start and the end of the data, with the
  // width taken from the file itself.
  std::string rows = f.substr(1 + 2 * static_cast<uint8_t>(f[0]));
  EXPECT_EQ(rows, bytes({1, 255, 3, 255, 3, 90, 3}));
}

TEST(GrassAscii, HeaderInTheFileAndPartialGrids) {
  Scratch s;
  std::string path = s.path("grid.txt");
  // Header and grid share one file, which is how the reader tells this kind from a binary map. The
  // final 6 ends at the end of the file with no white space after it and is still read without an
  // error.
  write_file(path, "north: 20\nsouth: 0\neast: 30\nwest: 0\nrows: 2\ncols: 3\n1 2 3\n4.5 -1 6");
  RasterHeader h;
  int32_t kind;
  GrassReclass rc;
  ASSERT_EQ(grass_read_cellhd(path, &h, &kind, &rc), 1);
  EXPECT_EQ(kind, RASTER_KIND_GRASS_ASCII);
  EXPECT_EQ(h.float_flag, 1);
  EXPECT_EQ(h.ns_resolution, 1.0);  // not given: stays 1.0
  EXPECT_EQ(h.north, 20.0);
  int32_t lo = 0, hi = 0;
  ASSERT_EQ(grass_read_min_max(path, &lo, &hi, &h, kind, &rc, -1, 1.0f), 1);
  EXPECT_EQ(hi, 6);
  EXPECT_EQ(lo, -1);
  // The value 4.5 has a fraction, so the scan leaves the flag set.
  EXPECT_EQ(h.float_flag, 1);
  std::vector<float> cells(6, 0);
  // The factor 2 applies to values but not to no-data: 4.5 becomes 9 and 6 becomes 12, while -1
  // stays -1. The second text row is the south row and so comes first.
  ASSERT_EQ(grass_read_raster(path, cells.data(), h, kind, &rc, -1, 2.0f, RASTER_FLOAT32, -1), 1);
  EXPECT_EQ(cells, (std::vector<float>{9, -1, 12, 2, 4, 6}));
  EXPECT_EQ(s.errors(), "");

  write_file(path, "rows: 2\ncols: 3\n1 2 3\n4\n");
  ASSERT_EQ(grass_read_cellhd(path, &h, &kind, &rc), 1);
  std::vector<int16_t> part(6, 50);
  ASSERT_EQ(grass_read_raster(path, part.data(), h, kind, &rc, -1, 1.0f, RASTER_INT16, -9), 1);
  // The north row is complete. In the south row the 4 is read, the first missing cell takes the
  // last argument, -9, and the one after it keeps the caller's 50. A short grid still returns 1,
  // so callers must fill the layer beforehand.
  EXPECT_EQ(part, (std::vector<int16_t>{4, -9, 50, 1, 2, 3}));
  EXPECT_NE(s.errors().find("Data Error: Unexpected EOF: Grid may only be partial.\n"),
            std::string::npos);
}

// On a POSIX system a backslash is an ordinary character in a file name, so this path opens only
// if the reader converts the separators, for the header as well as for the cells.
TEST(GrassPaths, BackslashSeparatedPathsOpen) {
  Scratch s;
  make_map(s, "m", "rows: 1\ncols: 2\nnorth: 5\n", bytes({4, 9}));
  // Folders named with backslashes, as model files write them.
  std::string map = s.path("PERM") + "\\cell\\m";
  int32_t st;
  auto cells = read_int32(map, &st);
  ASSERT_EQ(st, 1) << s.errors();
  EXPECT_EQ(cells, (std::vector<int32_t>{4, 9}));
}
