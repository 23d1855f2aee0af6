/*
 * Checks what happens to a layer's cells when its type is changed in place or another layer is
 * copied into it. Small layers are built with the fixture's make, then converted or copied, and
 * the cells are read back and compared with the cell_store and cell_read rule or with fixed
 * numbers. The valid flag is part of the result: a real type change and a refused copy both clear
 * it, while a successful copy sets it. Shared layers follow their own rules, refusing a type
 * change and receiving copied cells as INT32. The global current_raster is expected to follow the
 * converted layer.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "raster/current_raster.h"
#include "raster/raster.h"
#include "runtime/error_report.h"
#include "tests/runtime/log_capture.h"

namespace {

class RasterConvertTest : public LogCaptureTest {
 protected:
  // A valid layer of one row holding values, stored by the cell rule.
  static void make(CSRaster& r, RasterCellType type, const std::vector<double>& values,
                   unsigned layers = 1) {
    // The number of values must be a multiple of layers: eight values in 2 layers give 4 columns.
    // The range is not set, so it keeps the default of a new layer.
    r.SetDimensions(1, static_cast<unsigned>(values.size() / layers));
    r.SetLayers(layers);
    r.SetCellType(type);
    ASSERT_EQ(r.Allocate(), 1);
    for (size_t i = 0; i < values.size(); ++i) cell_store(r.GetData(), type, i, values[i]);
    r.SetValid(1);
  }
};

TEST_F(RasterConvertTest, EveryPairOfCellTypes) {
  // Besides plain numbers the list has values that are too wide for the small types (300, 70000.5)
  // and fractions of both signs, so wrapping and truncation are covered.
  const std::vector<double> source = {5, -3, 300, 2.9, -2.9, 70000.5, -1, 0};
  const RasterCellType types[] = {RASTER_INT8, RASTER_INT16, RASTER_INT32, RASTER_FLOAT32,
                                  RASTER_FLOAT64};
  for (RasterCellType from : types) {
    for (RasterCellType to : types) {
      CSRaster r;
      make(r, from, source);
      // Expected: the stored value read exactly, then stored again by the rule.
      std::vector<double> expected;
      for (size_t i = 0; i < source.size(); ++i) {
        // The expectation starts from what the first type really holds, not from the source: 300
        // stored as INT8 is already 44, so it converts to 44 in INT32 as well.
        double v = cell_read(r.GetData(), from, i);
        // Eight bytes hold one element of the widest type, FLOAT64.
        unsigned char one[8];
        cell_store(one, to, 0, v);
        expected.push_back(cell_read(one, to, 0));
      }
      ASSERT_EQ(r.ChangeCellType(to), 1) << from << "->" << to;
      EXPECT_EQ(r.GetCellType(), to);
      EXPECT_EQ(r.GetBytesPerCell(), cell_type_size(to));
      EXPECT_EQ(r.GetByteLength(), source.size() * cell_type_size(to));
      for (size_t i = 0; i < source.size(); ++i)
        EXPECT_EQ(cell_read(r.GetData(), to, i), expected[i]) << from << "->" << to << " @" << i;
      // The global record must name the new block and type together; an old pointer or type would
      // make its users read cells of the wrong width.
      EXPECT_EQ(current_raster.cells, r.GetData());
      EXPECT_EQ(current_raster.cellType, to);
    }
  }
}

TEST_F(RasterConvertTest, NamedConversions) {
  CSRaster a;
  make(a, RASTER_INT32, {5, -3, 300});
  ASSERT_EQ(a.ChangeCellType(RASTER_INT8), 1);
  EXPECT_EQ(a.GetByteLength(), 3u);
  const int8_t* c = static_cast<const int8_t*>(a.GetData());
  EXPECT_EQ(c[0], 5);
  EXPECT_EQ(c[1], -3);
  // Only the low byte survives: 300 = 256 + 44.
  EXPECT_EQ(c[2], 44);

  CSRaster b;
  make(b, RASTER_INT8, {-1, 7, -1, 7, 7}, 1);
  ASSERT_EQ(b.ChangeCellType(RASTER_FLOAT64), 1);
  const double* d = static_cast<const double*>(b.GetData());
  // The sign must survive the widening; the same byte read as unsigned would give 255.
  EXPECT_EQ(d[0], -1.0);
  EXPECT_EQ(d[1], 7.0);
  EXPECT_EQ(d[4], 7.0);

  CSRaster f;
  make(f, RASTER_FLOAT32, {2.9, -2.9});
  void* block = f.GetData();
  ASSERT_EQ(f.ChangeCellType(RASTER_INT32), 1);
  // Both types take four bytes, so the conversion must reuse the block, and pointers to it stay
  // good.
  EXPECT_EQ(f.GetData(), block);
  EXPECT_EQ(f.GetCell(0, 0), 2);
  EXPECT_EQ(f.GetCell(0, 1), -2);
}

TEST_F(RasterConvertTest, FlagsAfterAChange) {
  CSRaster r;
  make(r, RASTER_INT16, {1, 2});
  r.SetModified(1);
  EXPECT_EQ(r.ChangeCellType(RASTER_INT16), 1);  // same type: nothing changes
  EXPECT_EQ(r.IsValid(), 1);
  EXPECT_EQ(r.IsModified(), 1);
  EXPECT_EQ(r.ChangeCellType(RASTER_INT32), 1);
  // A real change clears both flags although the cells were converted and can still be read. A
  // caller has to mark the layer valid again.
  EXPECT_EQ(r.IsValid(), 0);
  EXPECT_EQ(r.IsModified(), 0);
  EXPECT_EQ(r.GetMin(), 0);  // range and table untouched
  EXPECT_EQ(r.GetCount(), 2);
  // 9 is not a cell type, so the request fails and the type and cells stay as they were.
  EXPECT_EQ(r.ChangeCellType(static_cast<RasterCellType>(9)), 0);
  EXPECT_EQ(r.GetCellType(), RASTER_INT32);
  EXPECT_EQ(r.GetCell(0, 1), 2);
}

TEST_F(RasterConvertTest, SharedLayersKeepTheirCellType) {
  CSRaster offered;
  make(offered, RASTER_INT16, {4, 5});
  const std::string name = "convert test " + std::to_string(getpid());
  ASSERT_EQ(offered.ShareMemory(1, name), 1);
  EXPECT_EQ(offered.ChangeCellType(RASTER_INT8), 0);
  CSRaster external;
  ASSERT_EQ(external.MapSharedMemory(1, name), 1);
  EXPECT_EQ(external.ChangeCellType(RASTER_FLOAT64), 0);
  EXPECT_EQ(take_log(),
            "Marbo Error : Cannot change the size of a shared view. Dimensions unchanged.\n"
            "Marbo Error : Cannot change the size of a shared view. Dimensions unchanged.\n");
  // The layer was made as INT16, so offering it has already turned it into INT32, and the refused
  // change leaves that in place.
  EXPECT_EQ(offered.GetCellType(), RASTER_INT32);
  EXPECT_EQ(external.GetCell(0, 1), 5);
}

TEST_F(RasterConvertTest, CopyFromMakesAFullCopy) {
  CSRaster src;
  src.Set(50, 10, 1, 21, 3, 17, 4, 8);
  make(src, RASTER_FLOAT64, {0.1, -2.5, 1e300, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 1);
  // The 15 elements are rearranged from 1 x 15 to 3 x 5, so the layer is allocated and filled
  // again before it is marked valid.
  src.SetDimensions(3, 5);
  src.SetRange(-3, 12);
  src.SetColourDisplay(0);
  src.Allocate();
  for (size_t i = 0; i < 15; ++i) cell_store(src.GetData(), RASTER_FLOAT64, i, 0.1 * i - 0.7);
  src.SetValid(1);
  src.SetRGB(4, 0.25f, 0.5f, 0.125f);
  src.GetLegend()->SetLabel(2, "two");

  CSRaster dst;
  // The target starts with another shape, so the copy has to replace its dimensions and its block
  // as well as the cells.
  dst.SetDimensions(4, 4);
  ASSERT_EQ(dst.Allocate(), 1);
  ASSERT_EQ(dst.CopyFrom(src), 1);
  EXPECT_EQ(dst.IsValid(), 1);
  EXPECT_EQ(dst.GetRows(), 3u);
  EXPECT_EQ(dst.GetCols(), 5u);
  EXPECT_EQ(dst.GetCellType(), RASTER_FLOAT64);
  EXPECT_EQ(dst.GetNorth(), 50.0);
  EXPECT_EQ(dst.GetZone(), 17);
  EXPECT_EQ(dst.GetMin(), -3);
  EXPECT_EQ(dst.GetMax(), 12);
  EXPECT_EQ(dst.GetColourDisplay(), 0);
  ASSERT_EQ(dst.GetByteLength(), src.GetByteLength());
  EXPECT_EQ(std::memcmp(dst.GetData(), src.GetData(), src.GetByteLength()), 0);
  float r = 0, g = 0, b = 0;
  dst.GetRGB(4, &r, &g, &b);
  EXPECT_EQ(r, 0.25f);
  EXPECT_EQ(b, 0.125f);
  EXPECT_STREQ(dst.GetLegend()->GetLabel(5), "");  // labels are not copied

  CSRaster invalid;
  EXPECT_EQ(dst.CopyFrom(invalid), 0);
  // An invalid source fails the copy and also invalidates the target, so the earlier picture can't
  // pass for the result.
  EXPECT_EQ(dst.IsValid(), 0);
}

TEST_F(RasterConvertTest, CopyFromIntoSharedLayerConvertsToInt32) {
  CSRaster shared;
  make(shared, RASTER_INT32, {0, 0, 0});
  ASSERT_EQ(shared.ShareMemory(1, "copy test " + std::to_string(getpid())), 1);
  CSRaster src;
  make(src, RASTER_FLOAT32, {1.5, -2.5, 7.9});
  ASSERT_EQ(shared.CopyFrom(src), 1);
  // The target keeps its share mode and its INT32 cells, so the floats are truncated towards zero:
  // -2.5 becomes -2.
  EXPECT_EQ(shared.GetShareMode(), SHARE_OFFERED);
  EXPECT_EQ(shared.GetCellType(), RASTER_INT32);
  EXPECT_EQ(shared.GetCell(0, 0), 1);
  EXPECT_EQ(shared.GetCell(0, 1), -2);
  EXPECT_EQ(shared.GetCell(0, 2), 7);
}

TEST_F(RasterConvertTest, CopyCellsNeedsTheSameShape) {
  CSRaster src, dst;
  make(src, RASTER_INT16, {1, 2, 3, 4});
  src.SetRange(-5, 3);
  make(dst, RASTER_INT16, {0, 0, 0, 0});
  dst.SetRange(0, 9);
  ASSERT_EQ(dst.CopyCells(src), 1);
  EXPECT_EQ(dst.IsValid(), 1);
  // The ranges are merged, not replaced: -5 to 3 and 0 to 9 give -5 to 9.
  EXPECT_EQ(dst.GetMin(), -5);
  EXPECT_EQ(dst.GetMax(), 9);
  EXPECT_EQ(dst.GetCell(0, 3), 4);

  struct Case {
    const char* what;
    RasterCellType type;
    std::vector<double> values;
    unsigned layers;  // of the target
  };
  // Each case differs from the target in one respect only. In the last one the rows, columns and
  // type agree, but the target has two values per cell and the source has one.
  const Case refused[] = {
      {"columns", RASTER_INT16, {1, 2, 3}, 1},
      {"cell type", RASTER_INT32, {1, 2, 3, 4}, 1},
      {"fewer values per cell", RASTER_INT16, {1, 2, 3, 4}, 2},
  };
  for (const Case& c : refused) {
    CSRaster other, target;  // target: 1 x 4 cells of c.layers values
    make(other, c.type, c.values);
    make(target, RASTER_INT16, std::vector<double>(4 * c.layers, 9), c.layers);
    EXPECT_EQ(target.CopyCells(other), 0) << c.what;
    EXPECT_EQ(target.IsValid(), 0) << c.what;
    // The refusal clears the valid flag without writing a cell, so the 9 is still there.
    EXPECT_EQ(target.GetCell(0, 0), 9) << c.what;
  }
  CSRaster invalid;
  EXPECT_EQ(dst.CopyCells(invalid), 0);
  EXPECT_EQ(dst.IsValid(), 0);
}

}  // namespace
