/*
 * Checks how GRASS colour rules are parsed, validated and painted into three float channel arrays,
 * and how category labels reach a legend. The rule tests hand single lines to the parser and
 * validator; the file tests write small colr and cats files into a scratch mapset and pass the
 * map's path, from which the reader finds them. Channel values come back as fractions of 255, one
 * array slot per category from the low bound up.
 */
#include "raster/formats/grass_colr.h"
#include "raster/grass_cats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "format_test_util.h"
#include "raster/legend.h"

using fmt_test::Scratch;
using fmt_test::write_file;

namespace {

// Starts each channel at 0.5, which no whole value over 255 gives, so an untouched cell shows.
// arrays points into this object's own vectors, so it must stay declared after them, and a copy
// would still point at the source.
struct Channels {
  explicit Channels(int n) : r(n, 0.5f), g(n, 0.5f), b(n, 0.5f) {}
  std::vector<float> r, g, b;
  float* arrays[3] = {r.data(), g.data(), b.data()};
};

}  // namespace

// One number after the colon is a grey for all three channels, and two numbers give red and then a
// shared green and blue, so 0:255 becomes 0, 255, 255. In "-10--5" the second minus of the pair is
// the sign of the high bound. The bound 8000.8000000000002 is cut to 8000, not rounded.
TEST(GrassColourRules, Parse) {
  const struct {
    const char* line;
    int result;
    int32_t lo, hi, c1[3], c2[3];
  } cases[] = {
      {"1:255:0:0 10:0:0:255", 1, 1, 10, {255, 0, 0}, {0, 0, 255}},
      {"1:255 10:0\n", 1, 1, 10, {255, 255, 255}, {0, 0, 0}},
      {"  5:128\r\n", 1, 5, 5, {128, 128, 128}, {128, 128, 128}},
      {"20-30:0:255", 1, 20, 30, {0, 255, 255}, {0, 255, 255}},
      {"-5:255", 1, -5, -5, {255, 255, 255}, {255, 255, 255}},
      {"-10--5:0", 1, -10, -5, {0, 0, 0}, {0, 0, 0}},
      {"1:255:255:0 8000.8000000000002:0:255:0", 1, 1, 8000, {255, 255, 0}, {0, 255, 0}},
      {"letters only", 0, 0, 0, {}, {}},
      {"5", 0, 0, 0, {}, {}},
      {"5:", 0, 0, 0, {}, {}},
      {"1:2:3:4 x:1", 0, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    int32_t range[2] = {}, a[3] = {}, b[3] = {};
    ASSERT_EQ(grass_parse_color_rule(c.line, range, a, b), c.result) << c.line;
    if (!c.result) continue;
    EXPECT_EQ(range[0], c.lo) << c.line;
    EXPECT_EQ(range[1], c.hi) << c.line;
    EXPECT_EQ(std::vector<int32_t>(a, a + 3), std::vector<int32_t>(c.c1, c.c1 + 3)) << c.line;
    EXPECT_EQ(std::vector<int32_t>(b, b + 3), std::vector<int32_t>(c.c2, c.c2 + 3)) << c.line;
  }
}

TEST(GrassColourRules, Validity) {
  const struct {
    int32_t range[2], c1[3], c2[3];
    int valid;
  } cases[] = {
      {{10, 5}, {0, 0, 0}, {255, 255, 255}, 0},
      {{0, -5}, {0, 0, 0}, {0, 0, 0}, 1},  // a low value of 0 is not checked
      {{7, 7}, {300, 300, 300}, {300, 300, 300}, 0},
      {{1, 2}, {0, 0, -1}, {0, 0, 0}, 0},
      {{-3, 3}, {255, 0, 0}, {0, 0, 255}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(grass_color_rule_valid(c.range, c.c1, c.c2), c.valid);
  const int32_t colour[3] = {1, 2, 259};
  // Only the low 8 bits of a channel are kept: 259 - 256 = 3, so blue does not carry into green.
  EXPECT_EQ(grass_pack_rgb(colour), 65536 + 512 + 3);
  EXPECT_EQ(grass_is_comment_line(" \t\r\n", '%'), 1);
  EXPECT_EQ(grass_is_comment_line("  % 1 10", '%'), 1);
  EXPECT_EQ(grass_is_comment_line("# x", '%'), 0);
}

TEST(GrassColourFile, PaintsRampsAndReportsBadLines) {
  Scratch s;
  const std::string map = s.path("PERM/cell/m");
  // The empty map file makes the cell folder exist; without it the path PERM/cell/../colr/m would
  // not resolve.
  write_file(map, "");
  write_file(s.path("PERM/colr/m"),
             "% -10 30\n"
             "nv:255\n"
             "1:255:0:0 10:0:0:255\n"
             "5:128\n"
             "20-30:0:255\n"
             "-5:255\n"
             "-10--8:0:0:9\n"
             "letters\n"
             "10:0 5:255\n"
             "7:300\n"
             "25:1:2:3 40:1:2:3\n");
  Channels ch(41);
  ASSERT_EQ(grass_read_colr(map, ch.arrays, -10, 30), 1);
  auto at = [&](int v) { return std::vector<float>{ch.r[v + 10], ch.g[v + 10], ch.b[v + 10]}; };
  EXPECT_EQ(at(1), (std::vector<float>{1, 0, 0}));
  // Both ends of a ramp take exactly the rule's colours; the cells between lie on the line.
  EXPECT_EQ(at(10), (std::vector<float>{0, 0, 1}));
  // The ramp 1..10 has nine steps, so cell 2 has lost 1/9 of its red and gained 1/9 of blue.
  EXPECT_NEAR(at(2)[0], 8 / 9.0f, 1e-6);
  EXPECT_NEAR(at(2)[2], 1 / 9.0f, 1e-6);
  // The later rule 5:128 paints over the ramp, which alone would give 5/9 here.
  EXPECT_NEAR(at(5)[0], 128 / 255.0f, 1e-6);
  EXPECT_EQ(at(5)[0], at(5)[2]);
  EXPECT_EQ(at(22), (std::vector<float>{0, 1, 1}));
  // The clipped rule 25..40 paints 25..30 in its one colour.
  EXPECT_NEAR(at(30)[2], 3 / 255.0f, 1e-6);
  EXPECT_EQ(at(-5), (std::vector<float>{1, 1, 1}));
  // Black rather than the initial 0.5: cells that no rule covers are cleared too.
  EXPECT_EQ(at(-4), (std::vector<float>{0, 0, 0}));
  EXPECT_NEAR(at(-9)[2], 9 / 255.0f, 1e-6);
  EXPECT_EQ(at(15), (std::vector<float>{0, 0, 0}));  // no rule: black
  std::string e = s.errors();
  const std::string file = s.path("PERM/cell/../colr/m");
  EXPECT_NE(e.find(file + ": Parse error on line 8 (in module GRASSDIRECT)"), std::string::npos)
      << e;
  EXPECT_NE(e.find(file + ": Invalid data on line 9"), std::string::npos) << e;
  EXPECT_NE(e.find(file + ": Invalid data on line 10"), std::string::npos) << e;
  EXPECT_EQ(e.find("line 2"), std::string::npos) << e;
}

TEST(GrassColourFile, FolderInsideTheMapFolderAndNoFile) {
  Scratch s;
  const std::string map = s.path("PERM/cell/m");
  Channels ch(3);
  EXPECT_EQ(grass_read_colr(map, ch.arrays, 0, 2), -1);
  // When no colour file is found the channels keep their contents; they are not cleared to black.
  EXPECT_EQ(ch.r, (std::vector<float>{0.5f, 0.5f, 0.5f}));
  write_file(s.path("PERM/cell/colr/m"), "0-2:10:20:30\n");
  ASSERT_EQ(grass_read_colr(map, ch.arrays, 0, 2), 1);
  EXPECT_NEAR(ch.g[2], 20 / 255.0f, 1e-6);
  // Without a table nothing is painted, and the file still counts as read.
  float* none[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(grass_read_colr(map, none, 0, 2), 1);
}

TEST(GrassCategories, LabelsFromTheCategoryFile) {
  Scratch s;
  const std::string map = s.path("PERM/cell/m");
  write_file(map, "");
  write_file(
      s.path("PERM/cats/m"),
      "# 3 categories\nLand cover: 2001\n\n0.00 0.00 0.00 0.00\n3:Forest\n7:Water: deep\r\n42:Out\n"
      "none here\n  # 4:Skipped\n");
  CLegend legend(10);
  ASSERT_EQ(grass_read_cats(map, 1, &legend), 1);
  // The label runs from the first colon to the line's end, so a second colon belongs to it; the
  // newline is kept and the carriage return dropped.
  EXPECT_STREQ(legend.GetLabel(legend.FindValue(3)), "Forest\n");
  EXPECT_STREQ(legend.GetLabel(legend.FindValue(7)), "Water: deep\n");
  EXPECT_STREQ(legend.GetLabel(legend.FindValue(4)), "");
  EXPECT_STREQ(legend.GetLabel(legend.FindValue(0)), "");

  CLegend other(5);
  write_file(s.path("labels.txt"), "1:One\n");
  // With 0 as the second argument the path is the label file itself, not a map whose cats file is
  // looked up.
  ASSERT_EQ(grass_read_cats(s.path("labels.txt"), 0, &other), 1);
  EXPECT_STREQ(other.GetLabel(other.FindValue(1)), "One\n");
  CLegend untouched(5);
  // Unlike a missing colour file, a missing category file counts as success and reports nothing.
  EXPECT_EQ(grass_read_cats(s.path("PERM/cell/none"), 1, &untouched), 1);
  EXPECT_STREQ(untouched.GetLabel(1), "");
  EXPECT_EQ(s.errors(), "");
}
