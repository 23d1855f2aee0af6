// PPM and GIF pictures of a layer: exact PPM bytes, the GIF screen and colour table, and GIF
// files decoded by ImageMagick to the layer's colours with index 0 transparent.
#include "raster/pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "raster/raster.h"
#include "tests/raster/formats/format_test_util.h"

namespace {

using fmt_test::read_file;
using fmt_test::Scratch;

// The values list repeats: element i holds values[i % values.size()], so one value can fill a
// whole layer. The ASSERT inside returns only from this helper, so after a failed allocation the
// calling test still goes on.
void make_layer(CSRaster& r, unsigned rows, unsigned cols, RasterCellType type, int min, int max,
                const std::vector<double>& values) {
  r.SetDimensions(rows, cols);
  r.SetLayers(1);
  r.SetCellType(type);
  r.SetRange(min, max);
  ASSERT_EQ(r.Allocate(), 1);
  for (size_t i = 0; i < static_cast<size_t>(rows) * cols; ++i)
    cell_store(r.GetData(), type, i, values[i % values.size()]);
  r.SetValid(1);
}

// Scales each channel by 255 and drops the fraction, so 0.5 gives 127 and not 128. The byte
// comparisons below depend on this truncation matching the writers.
std::array<uint8_t, 3> colour(const CSRaster& r, int value) {
  float c[3] = {0, 0, 0};
  r.GetRGB(value, &c[0], &c[1], &c[2]);
  return {static_cast<uint8_t>(static_cast<int>(255 * c[0])),
          static_cast<uint8_t>(static_cast<int>(255 * c[1])),
          static_cast<uint8_t>(static_cast<int>(255 * c[2]))};
}

TEST(Pictures, PpmWritesTheNorthernRowFirst) {
  Scratch s;
  CSRaster r;
  // Row 0 holds 10 to 12 and row 1 holds 13 to 15. Row 1 is the northern one, so its three pixels
  // are expected first.
  make_layer(r, 2, 3, RASTER_INT16, 10, 15, {10, 11, 12, 13, 14, 15});
  // Format 7 selects the PPM writer here; the GIF tests pass 8.
  ASSERT_EQ(r.WriteFile(s.path("p.ppm").c_str(), 7, 0), 1);
  std::string expected = "P6 3 2 255\n";
  for (int v : {13, 14, 15, 10, 11, 12})
    for (uint8_t b : colour(r, v)) expected.push_back(static_cast<char>(b));
  EXPECT_EQ(read_file(s.path("p.ppm")), expected);
  EXPECT_EQ(s.errors(), "");
}

TEST(Pictures, GifScreenAndColourTableFollowTheTableCapacity) {
  Scratch s;
  // The layer's range is -7 to max - 7, so max is the highest index and not the highest cell
  // value. The low three bits n of packed give a table of 2^(n+1) entries: 0xF1 has n = 1, hence 4
  // entries for the three values of max 2. With max 1000 the 1001 values don't fit 256 entries, so
  // four neighbouring values share one.
  struct Case {
    int max;
    int packed;
    int entries;
    int divisor;
  };
  for (const Case c : {Case{255, 0xF7, 256, 1}, Case{1, 0xF0, 2, 1}, Case{2, 0xF1, 4, 1},
                       Case{1000, 0xF7, 256, 4}}) {
    SCOPED_TRACE(c.max);
    CSRaster r;
    make_layer(r, 2, 300, RASTER_INT32, -7, c.max - 7, {-7});
    ASSERT_EQ(r.WriteFile(s.path("g.gif").c_str(), 8, 0), 1);
    const std::string g = read_file(s.path("g.gif"));
    // Six signature bytes and seven screen bytes make 13, followed by three bytes per colour, an
    // 8-byte extension and a 10-byte image descriptor. The check comes first so that every fixed
    // offset used below lies inside the file.
    ASSERT_GT(g.size(), 13u + 3 * c.entries + 8 + 10);
    EXPECT_EQ(g.substr(0, 6), "GIF89a");
    // GIF stores 16-bit sizes low byte first: 300 columns are 1 * 256 + 44, then come 2 rows.
    EXPECT_EQ(g.substr(6, 4), fmt_test::bytes({44, 1, 2, 0}));
    EXPECT_EQ(static_cast<uint8_t>(g[10]), c.packed);
    // Entry k is the colour of min + k * divisor, black past the range.
    for (int k = 0; k < c.entries; ++k) {
      std::array<uint8_t, 3> want = {0, 0, 0};
      // With max 1000 and divisor 4, entry 250 is the colour of value 993 and entries 251 to 255
      // are black.
      if (k * c.divisor <= c.max) want = colour(r, -7 + k * c.divisor);
      ASSERT_EQ(g.substr(13 + 3 * k, 3), std::string(want.begin(), want.end())) << k;
    }
    const size_t ext = 13 + 3 * static_cast<size_t>(c.entries);
    // In the graphic control extension the 1 sets the transparency flag, and the byte before the
    // final zero names index 0 as the transparent one.
    EXPECT_EQ(g.substr(ext, 8), fmt_test::bytes({0x21, 0xF9, 4, 1, 0, 0, 0, 0}));
    EXPECT_EQ(g.substr(ext + 8, 10), fmt_test::bytes({0x2C, 0, 0, 0, 0, 44, 1, 2, 0, 0}));
    EXPECT_EQ(g.back(), ';');
  }
}

TEST(Pictures, GifRefusesSidesBeyondSixteenBits) {
  Scratch s;
  CSRaster r;
  // A GIF side is a 16-bit number, so 65535 is the largest; 70000 columns can't be expressed.
  make_layer(r, 1, 70000, RASTER_INT8, 0, 3, {1});
  EXPECT_EQ(r.WriteFile(s.path("wide.gif").c_str(), 8, 0), 0);
  EXPECT_NE(s.errors().find("too large"), std::string::npos);
  // The refusal must leave no file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(s.path("wide.gif")));
}

TEST(Pictures, GifDecodesToTheLayerColours) {
  if (!fmt_test::on_path("convert") || !fmt_test::on_path("identify"))
    GTEST_SKIP() << "ImageMagick (convert, identify) is not installed";
  Scratch s;
  std::vector<double> noise;
  // A fixed seed and wrapping 32-bit arithmetic give the same noise on each run. Bits 16 to 23 are
  // used because the low bits of such a generator repeat after short periods.
  uint32_t x = 12345;
  for (int i = 0; i < 4000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<double>((x >> 16) % 256));
  }
  struct Case {
    const char* what;
    unsigned rows, cols;
    RasterCellType type;
    int min, max;
    std::vector<double> values;
    int divisor;
  };
  // GIF codes have at most 12 bits, so 4096 codes exist. The 150 x 203 noise picture has 30450
  // cells that compress badly, which fills the dictionary and forces it to start over.
  const Case cases[] = {
      {"range from 1000", 3, 4, RASTER_INT16, 1000, 1010, {1000, 1001, 1005, 1010, 1003}, 1},
      {"negative range", 2, 5, RASTER_INT8, -5, 5, {-5, -4, 0, 5, 3, -1, 2}, 1},
      {"float cells", 2, 3, RASTER_FLOAT32, 0, 10, {0.5, 9.75, 3.2, 10}, 1},
      {"single value", 1, 2, RASTER_INT8, 4, 4, {4}, 1},
      {"divisor 4", 3, 7, RASTER_INT32, 0, 1000, {0, 3, 4, 999, 1000, 517}, 4},
      {"dictionary resets", 150, 203, RASTER_INT16, 0, 255, noise, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSRaster r;
    make_layer(r, c.rows, c.cols, c.type, c.min, c.max, c.values);
    const std::string path = s.path("d.gif");
    ASSERT_EQ(r.WriteFile(path.c_str(), 8, 0), 1) << s.errors();
    std::string info;
    ASSERT_EQ(fmt_test::run_tool({"identify", "-format", "%m %w %h", path}, &info), 0);
    EXPECT_EQ(info, "GIF " + std::to_string(c.cols) + " " + std::to_string(c.rows));
    std::string rgba;
    ASSERT_EQ(fmt_test::run_tool({"convert", path, "-depth", "8", "rgba:-"}, &rgba), 0);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(c.rows) * c.cols * 4);
    // Mismatches are counted and checked once per picture, so a bad picture gives one failure
    // instead of thousands.
    size_t wrong = 0;
    for (unsigned row = 0; row < c.rows; ++row)
      for (unsigned col = 0; col < c.cols; ++col) {
        // The picture's top row is the layer's northern (last) row.
        const int v = cell_read_int(r.GetData(), c.type,
                                    static_cast<size_t>(c.rows - 1 - row) * c.cols + col);
        // Integer division groups the values: with divisor 4, 517 becomes index 129 and must show
        // the colour of 516.
        const int index = (v - c.min) / c.divisor;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(rgba.data()) +
                           (static_cast<size_t>(row) * c.cols + col) * 4;
        const bool transparent = p[3] == 0;
        // Index 0 covers the first divisor values of the range, so with divisor 4 both 0 and 3
        // must come out transparent.
        if (transparent != (index == 0)) ++wrong;
        if (!transparent &&
            std::array<uint8_t, 3>{p[0], p[1], p[2]} != colour(r, c.min + index * c.divisor))
          ++wrong;
      }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(Pictures, PpmGreyLevelsOfAWideRangeAreClamped) {
  Scratch s;
  CSRaster r;
  // No colour table for this range; its grey levels (index / max) reach far above 1.
  make_layer(r, 1, 3, RASTER_INT32, -2000000000, 1, {-2000000000, 0, 1});
  ASSERT_EQ(r.HasTable(), 0);
  const std::string path = s.path("w.ppm");
  // Cell 0 has index 2000000000 and is divided by a max of 1, so it must be held at full white;
  // the minimum has index 0 and stays black.
  ASSERT_EQ(raster_write_ppm(r, path.c_str()), 1) << s.errors();
  EXPECT_EQ(read_file(path),
            std::string("P6 3 1 255\n") + std::string(3, '\0') + std::string(6, '\xff'));
}

TEST(Pictures, UnwritablePathsAreReported) {
  Scratch s;
  CSRaster r;
  make_layer(r, 1, 1, RASTER_INT8, 0, 1, {1});
  // The folder "none" is not created, so opening the file fails in both writers.
  EXPECT_EQ(raster_write_ppm(r, s.path("none/x.ppm").c_str()), 0);
  EXPECT_EQ(raster_write_gif(r, s.path("none/x.gif").c_str()), 0);
  const std::string e = s.errors();
  EXPECT_NE(e.find("Error opening file: " + s.path("none/x.ppm")), std::string::npos);
  EXPECT_NE(e.find("Error opening file: " + s.path("none/x.gif")), std::string::npos);
}

}  // namespace
