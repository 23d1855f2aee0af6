// The spatial model base: defaults, reset from a layer, applying the type range to a layer,
// loading through the model-file reader, and the current-raster cell callbacks.

#include "models/spatial_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raster/current_raster.h"
#include "raster/raster.h"
#include "tests/runtime/log_capture.h"

namespace {

using SpatialModelTest = LogCaptureTest;

TEST_F(SpatialModelTest, NewModelDefaults) {
  CSpatialModel m;
  EXPECT_EQ(m.GetNumTypes(), 1);
  EXPECT_EQ(m.m_nMinType, 0);
  EXPECT_EQ(m.m_nMaxType, 0);
  EXPECT_EQ(m.m_nStartPoints, 10);
  EXPECT_EQ(m.m_bColourDisplay, 1);
  EXPECT_EQ(m.m_nContagionMode, 1);
  EXPECT_EQ(m.m_relativeProb, std::vector<double>{1.0});
  EXPECT_EQ(m.m_contagion, std::vector<double>{1.0});
  EXPECT_EQ(m.m_nRows, 100);
  EXPECT_EQ(m.m_nCols, 100);
  // The base model returns 0 here, where the neutral model's Generate returns 1 on success.
  EXPECT_EQ(m.Generate(), 0);
}

TEST_F(SpatialModelTest, ResetTakesRangeFromLayerAndKeepsExistingProbabilities) {
  CSRaster layer;
  layer.SetDimensions(7, 9);
  // 2 to 6 inclusive gives 6 - 2 + 1 = 5 types.
  layer.SetRange(2, 6);
  layer.SetColourDisplay(0);
  CSpatialModel m;
  m.m_pLayer = &layer;
  m.m_relativeProb[0] = 0.7;
  m.m_contagion[0] = 0.3;
  m.m_nContagionMode = 0;
  ASSERT_EQ(m.Reset(), 1);
  EXPECT_EQ(m.m_nRows, 7);
  EXPECT_EQ(m.m_nCols, 9);
  EXPECT_EQ(m.m_bColourDisplay, 0);
  EXPECT_EQ(m.GetNumTypes(), 5);
  // The two arrays are treated differently when the type count changes: the probabilities keep
  // their old entries and new ones get 1, while the contagion values are all set back to 1 and the
  // mode to 1, so the 0.3 and the mode 0 set above are lost.
  EXPECT_EQ(m.m_relativeProb, (std::vector<double>{0.7, 1, 1, 1, 1}));
  EXPECT_EQ(m.m_contagion, (std::vector<double>{1, 1, 1, 1, 1}));
  EXPECT_EQ(m.m_nContagionMode, 1);

  // The same range again changes nothing.
  m.m_relativeProb[3] = 0.25;
  m.m_contagion[1] = 0.5;
  m.m_nContagionMode = 0;
  ASSERT_EQ(m.Reset(), 1);
  EXPECT_EQ(m.m_relativeProb[3], 0.25);
  EXPECT_EQ(m.m_contagion[1], 0.5);
  EXPECT_EQ(m.m_nContagionMode, 0);

  // A maximum below the minimum leaves one type.
  layer.SetRange(4, 1);
  ASSERT_EQ(m.Reset(), 1);
  // The minimum is kept and the maximum raised to it, so 4 to 1 becomes 4 to 4.
  EXPECT_EQ(m.m_nMaxType, 4);
  EXPECT_EQ(m.GetNumTypes(), 1);
}

TEST_F(SpatialModelTest, ResetRefusesARangeTooWideForTheArrays) {
  CSRaster layer;
  // 2000000001 types still fit an int, but one array of doubles for them would take about 16 GB.
  layer.SetRange(0, 2000000000);
  CSpatialModel m;
  m.m_pLayer = &layer;
  EXPECT_EQ(m.Reset(), 0);
  EXPECT_NE(take_log().find("Ran out of memory allocating probability array"), std::string::npos);
  // A refused Reset leaves the old count and the old array together, so the two still agree.
  EXPECT_EQ(m.GetNumTypes(), 1);
  EXPECT_EQ(m.m_relativeProb.size(), 1u);
}

TEST_F(SpatialModelTest, ApplyToRasterChoosesTheCellTypeFromTheRange) {
  // For the integer types, before differs from after, so a cell type left untouched would fail.
  // The ranges sit on the limits: 127 still fits 8 bits and 128 needs 16, 32767 still fits 16 bits
  // and 32768 needs 32. A reversed range such as 5 to 2 gets 32 bits, and floating-point layers
  // keep their type.
  struct Case {
    int min, max;
    RasterCellType before, after;
  } cases[] = {
      {0, 127, RASTER_INT32, RASTER_INT8},     {0, 128, RASTER_INT8, RASTER_INT16},
      {0, 32767, RASTER_INT8, RASTER_INT16},   {0, 32768, RASTER_INT8, RASTER_INT32},
      {-128, 5, RASTER_INT32, RASTER_INT8},    {-200, 100, RASTER_INT8, RASTER_INT16},
      {-40000, 0, RASTER_INT8, RASTER_INT32},  {5, 2, RASTER_INT8, RASTER_INT32},
      {0, 10, RASTER_FLOAT32, RASTER_FLOAT32}, {0, 100000, RASTER_FLOAT64, RASTER_FLOAT64},
  };
  for (const Case& c : cases) {
    CSRaster layer;
    layer.SetCellType(c.before);
    CSpatialModel m;
    m.m_pLayer = &layer;
    m.m_nRows = 3;
    m.m_nCols = 4;
    m.m_nMinType = c.min;
    // SetNumTypes is not called, so the count is still 1: the cell type follows from the minimum
    // and maximum, not from the count.
    m.m_nMaxType = c.max;
    m.m_bColourDisplay = 0;
    m.ApplyToRaster();
    EXPECT_EQ(layer.GetCellType(), c.after) << c.min << ".." << c.max;
    EXPECT_EQ(layer.GetRows(), 3u);
    EXPECT_EQ(layer.GetCols(), 4u);
    EXPECT_EQ(layer.GetMin(), c.min);
    // The range reaches the layer as given, even when reversed: 5 to 2 is stored as 5 and 2.
    EXPECT_EQ(layer.GetMax(), c.max);
    EXPECT_EQ(layer.GetColourDisplay(), 0);
  }
}

TEST_F(SpatialModelTest, ApplyToRasterExtendsTheArraysPastTheLayersOldRange) {
  CSRaster layer;
  layer.SetRange(1, 3);  // 3 values
  CSpatialModel m;
  m.m_pLayer = &layer;
  // Three entries, one for each value of the layer's old range 1 to 3. Going to five types keeps
  // them and appends 1 twice. Unlike Reset, this also keeps the contagion values.
  m.m_relativeProb = {0.1, 0.2, 0.3};
  m.m_contagion = {0.4, 0.5, 0.6};
  m.m_nMinType = 1;
  m.m_nMaxType = 5;
  m.SetNumTypes(5);
  m.ApplyToRaster();
  EXPECT_EQ(m.m_relativeProb, (std::vector<double>{0.1, 0.2, 0.3, 1, 1}));
  EXPECT_EQ(m.m_contagion, (std::vector<double>{0.4, 0.5, 0.6, 1, 1}));

  m.SetNumTypes(0);
  m.ApplyToRaster();
  // A count of 0 is raised to 1.
  EXPECT_EQ(m.GetNumTypes(), 1);
}

TEST_F(SpatialModelTest, FullContagionTableHasRoomForEveryPair) {
  CSpatialModel m;
  m.m_nMaxType = 2;
  m.SetNumTypes(3);
  // One entry for each ordered pair of types, 3 * 3 = 9, and the mode becomes 2. The probabilities
  // are not resized, so ArraysFit refuses the model until they hold three values too.
  ASSERT_EQ(m.AllocateContagionTable(), 1);
  EXPECT_EQ(m.m_nContagionMode, 2);
  EXPECT_EQ(m.m_contagion.size(), 9u);
  EXPECT_EQ(m.ArraysFit(), 0);  // the probabilities still hold one value
  m.m_relativeProb.resize(3, 1.0);
  EXPECT_EQ(m.ArraysFit(), 1);

  // Applying the range keeps the table's size.
  CSRaster layer;
  m.m_pLayer = &layer;
  m.ApplyToRaster();
  EXPECT_EQ(m.m_contagion.size(), 9u);

  // 100000 squared is 10 billion entries, about 80 GB of doubles and more than a 32-bit count can
  // hold.
  m.SetNumTypes(100000);
  EXPECT_EQ(m.AllocateContagionTable(), 0);
  EXPECT_NE(take_log().find("Ran out of memory allocating contagion array"), std::string::npos);
}

// Lets the load test tell a reader that was not called from one that was.
int g_reader_calls = 0;
// Ignores the path and fills in a 6 by 8 model with types 1 to 3, so the model file named in the
// test need not exist. The cast holds because the test passes a CSpatialModel.
int fake_reader(const char*, const char*, int, CLandscapeModel* model, int, int,
                const StringVarMap*, int, CGlobalVar*, int) {
  ++g_reader_calls;
  auto* m = static_cast<CSpatialModel*>(model);
  m->m_nRows = 6;
  m->m_nCols = 8;
  m->m_nMinType = 1;
  m->m_nMaxType = 3;
  m->SetNumTypes(3);
  return 1;
}
// Fails without touching the model.
int failing_reader(const char*, const char*, int, CLandscapeModel*, int, int, const StringVarMap*,
                   int, CGlobalVar*, int) {
  return -1;
}

TEST_F(SpatialModelTest, LoadFromFileSizesAndAllocatesTheLayer) {
  CSRaster layer;
  CSpatialModel m;
  m.m_pLayer = &layer;
  // The reader is a global setting, so it is set back to null at the end of the test.
  set_model_file_reader(fake_reader);
  g_reader_calls = 0;

  // Without a model file nothing is read, but the layer still follows the model.
  m.m_nRows = 4;
  m.m_nCols = 5;
  EXPECT_EQ(m.LoadFromFile(1, 1), 0);
  EXPECT_EQ(g_reader_calls, 0);
  EXPECT_EQ(layer.GetRows(), 4u);
  EXPECT_EQ(layer.GetCols(), 5u);

  // Colour rules and category labels are read from the GRASS files named after the model.
  std::filesystem::create_directories("gis/colr");
  std::filesystem::create_directories("gis/cats");
  std::filesystem::create_directories("gis/cell");
  std::ofstream("gis/colr/demo") << "1:255:0:0\n2:0:255:0\n3:0:0:255\n";
  std::ofstream("gis/cats/demo") << "# 3 categories\n1:forest\n3:water\n";
  m.m_strModelFile = "absent.nm";
  // The last folder, cell, is swapped for colr and cats to find the two files written above.
  m.m_strName = "gis/cell/demo";
  EXPECT_EQ(m.LoadFromFile(1, 1), 1);
  float r, g, b;
  // Type 2 has the rule 0:255:0, and 255 is scaled to 1.0.
  ASSERT_EQ(layer.GetRGB(2, &r, &g, &b), 1);
  EXPECT_EQ(g, 1.0f);
  EXPECT_EQ(r, 0.0f);
  CLegend* legend = layer.GetLegend();
  // Labels keep the line break they had in the file.
  EXPECT_STREQ(legend->GetLabel(legend->FindValue(1)), "forest\n");
  EXPECT_STREQ(legend->GetLabel(legend->FindValue(3)), "water\n");
  EXPECT_EQ(layer.GetRows(), 6u);
  EXPECT_EQ(layer.GetCols(), 8u);
  EXPECT_EQ(layer.GetMin(), 1);
  EXPECT_EQ(layer.GetMax(), 3);
  EXPECT_NE(layer.GetData(), nullptr);
  // Loading also makes the layer the current raster, so the cell callbacks work on its data.
  EXPECT_EQ(current_raster.cells, layer.GetData());

  set_model_file_reader(failing_reader);
  m.m_nRows = 2;
  EXPECT_EQ(m.LoadFromFile(1, 1), -1);
  // The model now says 2 rows, but after a failed read the layer is not resized; without a model
  // file, as above, it is.
  EXPECT_EQ(layer.GetRows(), 6u);  // untouched
  set_model_file_reader(nullptr);
}

TEST(CurrentRasterCells, ReadAndWriteInEveryCellType) {
  int8_t i8[2] = {-5, 0};
  float f32[2] = {-2.7f, 3.9f};
  double f64[2] = {0, 0};
  int v = 0;

  // The last argument is the number of columns: with 2, cell (0, 1) is the second element; with 1,
  // as for the floats below, the second element is cell (1, 0).
  store_current_raster(i8, RASTER_INT8, 2);
  get_current_cell(0, 0, &v);
  EXPECT_EQ(v, -5);
  set_current_cell(0, 1, 300);
  // 300 does not fit 8 bits and wraps: 300 - 256 = 44.
  EXPECT_EQ(i8[1], 44);

  store_current_raster(f32, RASTER_FLOAT32, 1);
  get_current_cell(0, 0, &v);
  // Reading a floating-point cell cuts towards zero, so -2.7 gives -2, not -3, and 3.9 gives 3.
  EXPECT_EQ(v, -2);
  get_current_cell(1, 0, &v);
  EXPECT_EQ(v, 3);

  store_current_raster(f64, RASTER_FLOAT64, 2);
  set_current_cell(0, 1, -7);
  EXPECT_EQ(f64[1], -7.0);
  // The current raster is global and still points at a local array here, so it is cleared before
  // the arrays go out of scope.
  store_current_raster(nullptr, RASTER_INT8, 0);
}

}  // namespace
