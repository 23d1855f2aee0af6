/*
 * Tests map georeferences and colour tables, together with the hue conversion that the colour
 * ramps use. A table takes its range first and is then allocated, which fills it with a fresh
 * ramp; ramps and single colours can be written over that. Ranges of more than 2,000,000 values
 * get no table, and their lookups compute a grey level instead. Several tests change the range
 * after allocating, because the table keeps its old size until the next Allocate.
 */
#include "raster/georeference.h"
#include "raster/lut.h"

#include <gtest/gtest.h>

namespace {

struct Rgb {
  float r, g, b;
};

// Starts at -1, outside the 0..1 colour range, so a failed lookup cannot pass for black. EXPECT is
// used because ASSERT cannot appear in a function that returns a value.
Rgb entry(const CLut& lut, int value) {
  Rgb c{-1, -1, -1};
  EXPECT_EQ(lut.GetRGB(value, &c.r, &c.g, &c.b), 1) << value;
  return c;
}

// Compares floats exactly, so an expected colour must be computed with the same arithmetic as the
// table, such as r / 255.0f.
void expect_same(const Rgb& a, const Rgb& b, int value) {
  EXPECT_EQ(a.r, b.r) << value;
  EXPECT_EQ(a.g, b.g) << value;
  EXPECT_EQ(a.b, b.b) << value;
}

// Allocate sizes the table from the current range, so the range has to be set first. A grey table
// must have its display mode set before this call, since the fresh ramp depends on it.
CLut& with_range(CLut& lut, int min, int max) {
  lut.SetRange(min, max);
  lut.Allocate();
  return lut;
}

TEST(GeoreferenceTest, DefaultsSetFormsAndIsSet) {
  CGeoreference g;
  EXPECT_EQ(g.GetNorth(), 0.0);
  EXPECT_EQ(g.GetWest(), 0.0);
  EXPECT_EQ(g.GetProjection(), 1);
  EXPECT_EQ(g.GetZone(), 11);
  EXPECT_EQ(g.IsSet(), 0);

  // The order is north, south, west, east, projection, zone.
  g.Set(10, 0, 2, 8, 3, 4);
  EXPECT_EQ(g.IsSet(), 1);
  EXPECT_EQ(g.GetEast(), 8.0);
  EXPECT_EQ(g.GetZone(), 4);
  // North equals south, so the area has no height and counts as not set.
  g.Set(5, 5, 0, 1, 1, 11);
  EXPECT_EQ(g.IsSet(), 0);
}

// The further integers are carried only by the eight-value Set and by assignment.
TEST(GeoreferenceTest, FurtherIntegersTravelByAssignment) {
  // Deriving gives access to the two integers, which the test reads through members of its own.
  struct Probe : CGeoreference {
    int e1() const { return m_nExtra1; }
    int e2() const { return m_nExtra2; }
  };
  Probe a;
  a.Set(1, 0, 0, 1, 1, 11, 7, 9);
  a.Set(2, 0, 0, 2, 5, 6);  // six values keep the extras
  EXPECT_EQ(a.e1(), 7);
  EXPECT_EQ(a.e2(), 9);
  Probe b;
  static_cast<CGeoreference&>(b) = a;
  EXPECT_EQ(b.e1(), 7);
  EXPECT_EQ(b.e2(), 9);
  EXPECT_EQ(b.GetProjection(), 5);
}

TEST(LutTest, NewTableHasRangeOneToTwoAndNoEntries) {
  CLut lut;
  EXPECT_EQ(lut.GetMin(), 1);
  EXPECT_EQ(lut.GetMax(), 2);
  EXPECT_EQ(lut.HasTable(), 0);
  EXPECT_EQ(lut.GetCapacity(), 0);
  EXPECT_EQ(lut.GetChannelArray(0), nullptr);
  EXPECT_EQ(lut.GetColourDisplay(), 1);
  EXPECT_EQ(lut.GetFitToRange(), 0);
}

TEST(LutTest, CapacityIsNextPowerOfTwoAndWideRangesHaveNoTable) {
  struct Case {
    int min, max;
    int capacity;
  };
  // Five values round up to 8, nine to 16, and eight stay at 8. The limit applies to the number of
  // values, not to the capacity, so 2,000,000 values still get a table of 2,097,152.
  const Case cases[] = {
      {0, 0, 1},
      {0, 4, 8},
      {1, 8, 8},
      {-4, 4, 16},
      {0, 1999999, 2097152},  // 2,000,000 values
      {0, 2000000, 0},        // 2,000,001 values
      {5, 4, 0},              // empty range
      {INT32_MIN, INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    CLut lut;
    with_range(lut, c.min, c.max);
    EXPECT_EQ(lut.GetCapacity(), c.capacity) << c.min << ".." << c.max;
    EXPECT_EQ(lut.HasTable(), c.capacity ? 1 : 0);
    if (c.capacity) {
      EXPECT_EQ(lut.GetCount(), c.max - c.min + 1);
      // The three channels lie one after another in a single block, spaced by capacity rather than
      // count: for 0..4 the second starts at element 8, not 5.
      EXPECT_EQ(lut.GetChannelArray(1), lut.GetChannelArray(0) + c.capacity);
      EXPECT_EQ(lut.GetChannelArray(2), lut.GetChannelArray(0) + 2 * c.capacity);
    }
  }
}

TEST(LutTest, RangeSizeNeverOverflows) {
  CLut lut;
  lut.SetRange(INT32_MIN, INT32_MAX);
  // The full int range holds 2^32 values, one more than an unsigned 32-bit integer can represent.
  EXPECT_EQ(lut.GetRangeSize(), 4294967296LL);
  lut.SetRange(3, 2);
  EXPECT_EQ(lut.GetRangeSize(), 0);
}

TEST(LutTest, SmallRangesAreBlackThenWhite) {
  CLut two;
  with_range(two, 0, 1);
  expect_same(entry(two, 0), {0, 0, 0}, 0);
  expect_same(entry(two, 1), {1, 1, 1}, 1);
  CLut one;
  with_range(one, 0, 0);
  expect_same(entry(one, 0), {0, 0, 0}, 0);
}

TEST(LutTest, ColourRampBetweenTwoValues) {
  CLut lut;
  with_range(lut, 0, 9);
  // Values up to the lower bound are black, the hues run over 4..6, and later values repeat the
  // colour of 6. The hue span of 228.6 is split over three steps, which gives 76.2 each.
  lut.SetColourRamp(3, 6);
  for (int v = 0; v <= 3; ++v) expect_same(entry(lut, v), {0, 0, 0}, v);
  for (int v = 4; v <= 6; ++v) {
    const Rgb c = entry(lut, v);
    EXPECT_GT(c.r + c.g + c.b, 0.0f) << v;
  }
  for (int v = 7; v <= 9; ++v) expect_same(entry(lut, v), entry(lut, 6), v);
  // Hue indices 70 + 76.2 = 146 for value 4: hsv_to_rgb(146, 240, 255) scaled to 0..1.
  int r, g, b;
  hsv_to_rgb(146, 240, 255, &r, &g, &b);
  expect_same(entry(lut, 4), {r / 255.0f, g / 255.0f, b / 255.0f}, 4);
}

TEST(LutTest, ReversedBoundsMeanTheWholeRange) {
  CLut a, b;
  with_range(a, 0, 9);
  with_range(b, 0, 9);
  // The lower bound 8 lies above the upper bound 2, so the ramp must equal one over 0..9.
  a.SetColourRamp(8, 2);
  b.SetColourRamp(0, 9);
  for (int v = 0; v <= 9; ++v) expect_same(entry(a, v), entry(b, v), v);
  // The fresh ramp: value 0 black, the rest along the hue circle from just past hue 70.
  expect_same(entry(a, 0), {0, 0, 0}, 0);
  int r, g, bl;
  hsv_to_rgb(95, 240, 255, &r, &g, &bl);  // 70 + 228.6 / 9
  expect_same(entry(a, 1), {r / 255.0f, g / 255.0f, bl / 255.0f}, 1);
}

TEST(LutTest, SecondAllocateOfSameCountKeepsColours) {
  CLut lut;
  with_range(lut, 0, 9);
  ASSERT_EQ(lut.SetRGB(5, 0.25f, 0.5f, 0.75f), 1);
  lut.Allocate();
  expect_same(entry(lut, 5), {0.25f, 0.5f, 0.75f}, 5);
  // A moved range with the same count keeps them too; a new count builds a fresh ramp.
  lut.SetRange(10, 19);
  // Colours stay with their position: value 15 in 10..19 is entry 5, just as value 5 was in 0..9.
  lut.Allocate();
  expect_same(entry(lut, 15), {0.25f, 0.5f, 0.75f}, 15);
  // Eleven values still fit the capacity of 16, yet the ramp is rebuilt, because the count decides
  // and not the capacity.
  lut.SetRange(10, 20);
  lut.Allocate();
  EXPECT_NE(entry(lut, 15).r, 0.25f);
}

TEST(LutTest, WithoutTableGettersGiveGreyAndSettersStoreNothing) {
  CLut lut;
  with_range(lut, 0, 2000000);
  ASSERT_EQ(lut.HasTable(), 0);
  int rgb = 0;
  ASSERT_EQ(lut.GetColorRef(1000000, &rgb), 1);
  // The grey level is value / max, here 0.5, and 0.5 * 255 = 127.5 is cut to 127 in each byte.
  EXPECT_EQ(rgb, 127 | 127 << 8 | 127 << 16);
  float f = -1;
  EXPECT_EQ(lut.GetChannel(500000, 2, &f), 1);
  EXPECT_EQ(f, 0.25f);
  // Without a table the setters still return 1, so that result does not mean a colour was stored.
  EXPECT_EQ(lut.SetRGB(7, 1, 1, 1), 1);
  EXPECT_EQ(lut.SetChannel(7, 0, 1), 1);

  CLut negative;  // max <= 0: grey level 0
  negative.SetRange(-3000000, -1);
  negative.Allocate();
  EXPECT_EQ(negative.GetChannel(-5, 0, &f), 1);
  EXPECT_EQ(f, 0.0f);
}

TEST(LutTest, LookupsOutsideRangeOrChannelReturnZeroAndTouchNothing) {
  CLut lut;
  with_range(lut, 10, 13);
  // The value 42 marks the outputs, so any write by a failed lookup would show.
  float f = 42;
  int rgb = 42;
  float r = 42, g = 42, b = 42;
  EXPECT_EQ(lut.GetChannel(9, 0, &f), 0);
  EXPECT_EQ(lut.GetChannel(14, 0, &f), 0);
  EXPECT_EQ(lut.GetChannel(10, 3, &f), 0);
  EXPECT_EQ(lut.GetChannel(10, -1, &f), 0);
  EXPECT_EQ(f, 42);
  EXPECT_EQ(lut.GetRGB(14, &r, &g, &b), 0);
  EXPECT_EQ(lut.GetColorRef(9, &rgb), 0);
  EXPECT_EQ(rgb, 42);
  EXPECT_EQ(lut.SetChannel(10, 3, 0.5f), 0);
  EXPECT_EQ(lut.SetRGB(14, 0.5f, 0.5f, 0.5f), 0);
  EXPECT_EQ(lut.GetChannelArray(3), nullptr);
  EXPECT_EQ(lut.GetChannelArray(-1), nullptr);
  // A range widened without a rebuild never reaches past the table.
  lut.SetRange(10, 5000);
  // The range now reaches 5000 but the table still has four entries, so value 4000 is refused. The
  // ramp calls that follow have no expectations; they exercise the same limit while filling.
  EXPECT_EQ(lut.SetRGB(4000, 1, 1, 1), 0);
  lut.SetColourRamp(0, -1);
  lut.SetIntensityRamp(0.0f, 0, 4000);
  lut.SetReverseGreyRamp();
}

TEST(LutTest, ColorRefPacksRedLowGreenMiddleBlueHigh) {
  CLut lut;
  with_range(lut, 0, 3);
  // Each channel is scaled by 255 and cut: 0.5 gives 127 and 0.2 gives 51.
  lut.SetRGB(2, 1.0f, 0.5f, 0.2f);
  int rgb = 0;
  ASSERT_EQ(lut.GetColorRef(2, &rgb), 1);
  EXPECT_EQ(rgb, 255 | 127 << 8 | 51 << 16);
}

TEST(LutTest, IntensityRampsStartAtEntryZero) {
  CLut green;
  with_range(green, 0, 4);
  // The bounds 2 and 3 set only the length, so entries 0 and 1 get 0/2 and 1/2 in green, and the
  // rest repeat entry 1.
  green.SetIntensityRamp(0.0f, 2, 3);  // two entries long, from entry 0
  EXPECT_EQ(entry(green, 0).g, 0.0f);
  EXPECT_EQ(entry(green, 1).g, 0.5f);
  EXPECT_EQ(entry(green, 1).r, 0.0f);
  for (int v = 2; v <= 4; ++v) expect_same(entry(green, v), entry(green, 1), v);

  CLut grey;
  grey.SetColourDisplay(0);
  with_range(grey, 0, 9);              // the fresh ramp of a grey table is a grey ramp
  grey.SetIntensityRamp(0.3f, 0, -1);  // c = 3, d = 13: (j + 3) / 12
  EXPECT_EQ(entry(grey, 0).r, 3.0f / 12.0f);
  EXPECT_EQ(entry(grey, 9).b, 12.0f / 12.0f);
  grey.SetColourRamp(0, -1);
  EXPECT_EQ(entry(grey, 9).g, 9.0f / 9.0f);

  CLut single;
  single.SetColourDisplay(0);
  with_range(single, 3, 3);
  // A single entry would divide by zero, so its level is 0 instead.
  EXPECT_EQ(entry(single, 3).r, 0.0f);  // d - 1 = 0
}

TEST(LutTest, ReverseGreyRampRunsDownFromWhite) {
  CLut lut;
  with_range(lut, 0, 3);
  lut.SetReverseGreyRamp();
  // Entry v is 1 - v / 4, so the last of four entries is 0.25 and black is not reached.
  const float expected[] = {1.0f, 0.75f, 0.5f, 0.25f};
  for (int v = 0; v < 4; ++v)
    expect_same(entry(lut, v), {expected[v], expected[v], expected[v]}, v);
}

TEST(HsvTest, KnownColours) {
  struct Case {
    int h, s, v, r, g, b;
  };
  // Hue runs from 0 to 255 for the full circle, so 85 is 85 / 255 * 360 = 120 degrees. Because hue
  // 0 is reserved for grey whatever the saturation, pure red has to be asked for as 255.
  const Case cases[] = {
      {0, 200, 255, 255, 255, 255},                             // hue 0 is grey
      {0, 0, 100, 100, 100, 100},   {85, 255, 255, 0, 255, 0},  // 120 degrees
      {170, 255, 255, 0, 0, 255},                               // 240 degrees
      {255, 255, 255, 255, 0, 0},                               // 360 degrees wraps to red
      {128, 0, 255, 255, 255, 255},                             // no saturation
  };
  for (const Case& c : cases) {
    // Starting at -1 exposes an output that the conversion leaves unwritten.
    int r = -1, g = -1, b = -1;
    hsv_to_rgb(c.h, c.s, c.v, &r, &g, &b);
    EXPECT_EQ(r, c.r) << c.h;
    EXPECT_EQ(g, c.g) << c.h;
    EXPECT_EQ(b, c.b) << c.h;
  }
}

}  // namespace
