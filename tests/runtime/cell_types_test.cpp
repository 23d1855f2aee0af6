/*
 * Pins how a single cell goes into and out of an array by type code: storing to an integer type
 * drops the fraction and keeps the low bits, and an unknown code writes nothing and reads as zero.
 */
#include "runtime/cell_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(CellTypes, StoreTruncatesAndKeepsLowBits) {
  struct Case {
    int32_t type;
    double in;
    double out;
  };
  // 300 is 256 + 44, so 8 bits keep 44; 70000 - 65536 leaves 4464 in 16 bits.
  const Case cases[] = {
      {RASTER_INT8, 127.9, 127},
      {RASTER_INT8, -1.7, -1},
      {RASTER_INT8, 300, 44},
      {RASTER_INT8, 128, -128},
      {RASTER_INT16, 70000, 4464},
      {RASTER_INT16, -32769, 32767},
      {RASTER_INT32, 4294967297.0, 1},
      {RASTER_INT32, -2.5, -2},
      {RASTER_INT32, std::numeric_limits<double>::quiet_NaN(), 0},
      {RASTER_INT32, 1e300, 0},
      {RASTER_FLOAT32, 0.1, static_cast<double>(0.1f)},
      {RASTER_FLOAT64, 0.1, 0.1},
  };
  for (const Case& c : cases) {
    double cells[2] = {0, 0};
    cell_store(cells, c.type, 1, c.in);
    EXPECT_EQ(cell_read(cells, c.type, 1), c.out) << "type " << c.type << " value " << c.in;
  }
}

TEST(CellTypes, UnknownTypeStoresNothingAndReadsZero) {
  int32_t cells[1] = {7};
  cell_store(cells, 6, 0, 3.0);
  EXPECT_EQ(cells[0], 7);
  EXPECT_EQ(cell_read(cells, 0, 0), 0.0);
  EXPECT_EQ(cell_type_size(6), 0u);
  EXPECT_EQ(cell_type_size(RASTER_FLOAT64), 8u);
}

TEST(CellTypes, IntegerReadOfFloatTruncates) {
  // Truncation goes toward zero, so -2.75 gives -2 where rounding down would give -3.
  float f[1] = {-2.75f};
  double d[1] = {3.99};
  EXPECT_EQ(cell_read_int(f, RASTER_FLOAT32, 0), -2);
  EXPECT_EQ(cell_read_int(d, RASTER_FLOAT64, 0), 3);
}
