/*
 * Tests a legend that spreads labelled entries over the value range of a colour table. Layout
 * derives a step and an entry count from the range, after which labels are reached by value, by
 * entry index or by offset from the start. Calling Layout or Attach again rebuilds the entries
 * when the count differs and otherwise keeps values and labels, even if the range has moved.
 */
#include "raster/legend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "raster/lut.h"
#include "runtime/error_report.h"

namespace {

TEST(LegendTest, LayoutStepsAndCounts) {
  struct Case {
    int min, max;
    int step, count;
  };
  // The step is the number of values divided by 2000, rounded down but at least 1, and the count
  // is rounded up. For 0..5998 that is 5999 / 2000 = 2 and 3000 entries.
  const Case cases[] = {
      {0, 9, 1, 10},
      {0, 1999, 1, 2000},
      {0, 2000, 1, 2001},
      {0, 3999, 2, 2000},
      {0, 5998, 2, 3000},
      {-7, -7, 1, 1},
      {1, 0, 1, 0},  // empty range
      {INT32_MIN, INT32_MAX, 2147483, 2001},
  };
  for (const Case& c : cases) {
    CLut lut;
    lut.SetRange(c.min, c.max);
    CLegend legend;
    legend.Layout(&lut);
    EXPECT_EQ(legend.GetCount(), c.count) << c.min << ".." << c.max;
    // An empty legend has no first or last entry to check.
    if (c.count == 0) continue;
    EXPECT_EQ(legend.GetStep(), c.step);
    EXPECT_EQ(legend.GetValue(0), c.min);
    // The product needs 64 bits: in the widest case 2000 * 2147483 = 4294966000 exceeds int,
    // though the sum with the minimum fits.
    EXPECT_EQ(legend.GetValue(c.count - 1),
              static_cast<int>(c.min + int64_t{c.count - 1} * c.step));
    EXPECT_EQ(legend.GetLut(), &lut);
  }
}

TEST(LegendTest, UnchangedCountKeepsValuesAndLabelsWhenRangeMoves) {
  CLut lut;
  lut.SetRange(0, 9);
  CLegend legend;
  legend.Layout(&lut);
  legend.SetLabel(3, "three");
  // Still ten values, so the next Layout keeps the old entries 0..9.
  lut.SetRange(5, 14);
  legend.Layout(&lut);
  EXPECT_EQ(legend.GetValue(0), 0);
  EXPECT_EQ(legend.GetValue(9), 9);
  EXPECT_STREQ(legend.GetLabel(3), "three");
  // Attach with the same count only re-binds; a new count lays out afresh.
  CLut other;
  other.SetRange(100, 109);
  legend.Attach(&other);
  EXPECT_EQ(legend.GetLut(), &other);
  EXPECT_EQ(legend.GetValue(0), 0);
  other.SetRange(100, 110);
  legend.Attach(&other);
  EXPECT_EQ(legend.GetCount(), 11);
  EXPECT_EQ(legend.GetValue(0), 100);
  EXPECT_STREQ(legend.GetLabel(3), "");
}

TEST(LegendTest, LabelsByValueAndOffset) {
  CLut lut;
  lut.SetRange(0, 3999);  // step 2
  CLegend legend;
  legend.Layout(&lut);
  legend.SetLabel(4, "four");
  legend.SetLabel(5, "none");  // no entry holds 5
  legend.SetLabel(4, "FOUR");  // replaces
  EXPECT_EQ(legend.FindValue(4), 2);
  EXPECT_EQ(legend.FindValue(5), -1);
  EXPECT_STREQ(legend.GetLabel(2), "FOUR");
  // The offset counts values, not entries: at step 2, offset 4 is entry 2.
  EXPECT_STREQ(legend.GetLabelAtOffset(4), "FOUR");
  EXPECT_STREQ(legend.GetLabelAtOffset(3), "");
  EXPECT_STREQ(legend.GetLabelAtOffset(-2), "");
  EXPECT_STREQ(legend.GetLabelAtOffset(4000), "");
  EXPECT_STREQ(legend.GetLabel(-1), "");
  EXPECT_STREQ(legend.GetLabel(2000), "");
  EXPECT_EQ(legend.GetValue(2000), 0);
}

TEST(LegendTest, FindValueOverAscendingValues) {
  CLegend empty;
  EXPECT_EQ(empty.FindValue(0), -1);
  CLegend legend(7);  // values 0..6
  for (int v = 0; v < 7; ++v) EXPECT_EQ(legend.FindValue(v), v);
  EXPECT_EQ(legend.FindValue(-1), -1);
  EXPECT_EQ(legend.FindValue(7), -1);
}

TEST(LegendTest, CopyLabelsMatchesByValue) {
  CLut small, big;
  small.SetRange(2, 5);
  big.SetRange(0, 9);
  CLegend from, to;
  from.Layout(&small);
  to.Layout(&big);
  from.SetLabel(2, "two");
  from.SetLabel(5, "five");
  to.SetLabel(5, "old");
  to.SetLabel(8, "eight");
  // Value 2 is entry 0 in the source but entry 2 here, so copying by index would misplace it. A
  // source label replaces "old", "eight" survives, and the target also takes over the source's
  // table pointer.
  EXPECT_EQ(to.CopyLabels(from), 1);
  EXPECT_EQ(to.GetLut(), &small);
  EXPECT_STREQ(to.GetLabel(2), "two");
  EXPECT_STREQ(to.GetLabel(5), "five");
  EXPECT_STREQ(to.GetLabel(8), "eight");
  EXPECT_STREQ(to.GetLabel(3), "");
}

TEST(LegendTest, DumpReportsValueAndPackedColour) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* log = open_memstream(&buf, &len);
  log_init("Marbo", log, log);
  CLut lut;
  lut.SetRange(0, 1);
  lut.Allocate();
  CLegend legend;
  legend.Layout(&lut);
  legend.Dump();
  // The logger must let go of the stream before it is closed. Closing it also brings buf and len
  // up to date, and the buffer then belongs to the test, which frees it.
  log_init("Marbo", nullptr, nullptr);
  std::fclose(log);
  EXPECT_EQ(std::string(buf, len), "Marbo Error : 0 0\nMarbo Error : 1 16777215\n");
  std::free(buf);
}

}  // namespace
