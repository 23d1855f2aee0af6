// Output layers of the simulation model prepared before use and at the start of each run.
#include <gtest/gtest.h>

#include <string>

#include "tests/lang/marbo_model_fixture.h"

namespace {

using OutputLayers = MarboModelTest;

// Each case opens its own 10 x 10 output layer, so the checks after InitOutputModels show that the
// layer took the model's 4 x 6 size as well as its range, cell type and starting values.
TEST_F(OutputLayers, CellTypesRangesAndInitialStates) {
  struct Case {
    int lo, hi;        // output range
    int in_lo, in_hi;  // initial-state range; in_hi < in_lo: no initial state
    int want_lo, want_hi;
    RasterCellType type;
    bool warning;
  };
  // A signed 8-bit cell ends at 127 and a 16-bit one at 32767, so 100, 200 and 40000 step through
  // the three types. In the fourth row the output's upper bound lies below its lower one, and the
  // initial state's 3 to 900 is taken without a warning. In the last row 0 to 10 is widened to 0
  // to 20, with one.
  const Case cases[] = {
      {0, 100, 0, -1, 0, 100, RASTER_INT8, false},
      {0, 200, 0, -1, 0, 200, RASTER_INT16, false},
      {0, 40000, 0, -1, 0, 40000, RASTER_INT32, false},
      {0, -2, 3, 900, 3, 900, RASTER_INT16, false},
      {0, 10, 0, 20, 0, 20, RASTER_INT8, true},
  };
  model->m_nRows = 4;
  model->m_nCols = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hi);
    // Documents of earlier cases stay open until TearDown, so both upper bounds go into the name
    // to keep the lookup by view name unambiguous.
    const std::string name = "out" + std::to_string(c.hi) + "_" + std::to_string(c.in_hi);
    CRasterDoc* out = document(name);
    out->m_raster.SetRange(c.lo, c.hi);
    // 7 shows up only in the cases without an initial state; where there is one, its cells win.
    out->m_raster.SetInitialValue(7);
    model->m_outputViewMap = {{"v", name}};
    // Without this a case would inherit the initial state of the case before it.
    model->m_inputViewMap.clear();
    if (c.in_hi >= c.in_lo) {
      // The source is half the layer's size each way, so layer cell (3, 5) reads source cell (3/2,
      // 5/2) = (1, 2), the one set to 5.
      CRasterDoc* in = document("in" + name, 2, 3);
      in->m_raster.SetRange(c.in_lo, c.in_hi);
      in->m_raster.SetCell(1, 2, 5);
      model->m_inputViewMap = {{"v", "in" + name}};
    }
    ASSERT_EQ(model->InitOutputModels(0), 1) << take_log();
    const CSRaster& layer = out->m_raster;
    EXPECT_EQ(layer.GetRows(), 4u);
    EXPECT_EQ(layer.GetCols(), 6u);
    EXPECT_EQ(layer.GetMin(), c.want_lo);
    EXPECT_EQ(layer.GetMax(), c.want_hi);
    EXPECT_EQ(layer.GetCellType(), c.type);
    if (c.in_hi >= c.in_lo) {
      // Each initial-state cell fills a 2 x 2 block.
      EXPECT_EQ(layer.GetCell(3, 5), 5);
      EXPECT_EQ(layer.GetCell(2, 4), 5);
      EXPECT_EQ(layer.GetCell(1, 3), 0);
    } else {
      EXPECT_EQ(layer.GetCell(3, 5), 7);
    }
    EXPECT_EQ(take_log().find("Warning: bounds") != std::string::npos, c.warning);
  }
  // A view name with no open document makes the call return 0, and the message names both the
  // variable and the view.
  model->m_outputViewMap = {{"v", "missing"}};
  EXPECT_EQ(model->InitOutputModels(0), 0);
  EXPECT_EQ(first_error(),
            "Setting up initial state for variable v: Cannot locate output viewname: missing");
}

TEST_F(OutputLayers, AccumulatedLayersAndGlobalsKeepTheirValuesAfterTheFirstRun) {
  model->m_nRows = model->m_nCols = 2;
  CRasterDoc* acc = document("acc", 2, 2);
  CRasterDoc* plain = document("plain", 2, 2);
  acc->m_raster.SetRange(0, 9);
  plain->m_raster.SetRange(0, 9);
  model->m_outputViewMap = {{"a", "acc"}, {"p", "plain"}};
  // The list holds the variable's name, not the name of the view it maps to.
  model->m_accumulateList = {"a"};
  model->m_globals["sum"] = new CGlobalVar(1, GLOBAL_VAR_ACCUMULATOR, 0, 1, 0);
  model->m_globals["g"] = new CGlobalVar(1, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  // The values written before each call stand for what a previous run left behind. Run 1 clears
  // all four; run 2 clears only the plain layer and the ordinary global.
  for (int run : {1, 2}) {
    acc->m_raster.SetCell(0, 0, 4);
    plain->m_raster.SetCell(0, 0, 4);
    global("sum")->SetValue(0, 3);
    global("g")->SetValue(0, 3);
    ASSERT_EQ(model->InitOutputModels(run), 1);
    EXPECT_EQ(acc->m_raster.GetCell(0, 0), run == 1 ? 0 : 4);
    EXPECT_EQ(plain->m_raster.GetCell(0, 0), 0);
    EXPECT_EQ(global("sum")->GetValue(0), run == 1 ? 0 : 3);
    EXPECT_EQ(global("g")->GetValue(0), 0);
  }
}

// Equal ranges take the initial state's colours and labels; other ranges the colours of the
// values both hold, value by value, when the initial state has no colour file.
TEST_F(OutputLayers, ColoursAndLabelsComeFromTheInitialState) {
  model->m_nRows = model->m_nCols = 2;
  for (int out_hi : {9, 20}) {
    SCOPED_TRACE(out_hi);
    const std::string suffix = std::to_string(out_hi);
    CRasterDoc* in = document("in" + suffix, 2, 2);
    CRasterDoc* out = document("out" + suffix, 2, 2);
    in->m_raster.SetRange(0, 9);
    in->m_raster.Allocate();
    in->m_raster.SetRGB(3, 0.25f, 0.5f, 0.75f);
    in->m_raster.GetLegend()->SetLabel(3, "three");
    out->m_raster.SetRange(0, out_hi);
    model->m_outputViewMap = {{"v", "out" + suffix}};
    model->m_inputViewMap = {{"v", "in" + suffix}};
    ASSERT_EQ(model->InitOutputModels(1), 1) << take_log();
    float r = 0, g = 0, b = 0;
    ASSERT_EQ(out->m_raster.GetRGB(3, &r, &g, &b), 1);
    EXPECT_EQ(r, 0.25f);
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(b, 0.75f);
    CLegend* legend = out->m_raster.GetLegend();
    EXPECT_STREQ(legend->GetLabel(legend->FindValue(3)), out_hi == 9 ? "three" : "");
  }
}

// A layer that is its own initial state keeps its values when its cell type changes.
TEST_F(OutputLayers, ACumulativeLayerKeepsItsValuesAcrossACellTypeChange) {
  model->m_nRows = model->m_nCols = 2;
  CRasterDoc* doc = document("self", 2, 2);
  doc->m_raster.SetRange(0, 100);
  ASSERT_EQ(model->InitOutputModels(0), 1);  // no initial state yet: 8-bit
  model->m_inputViewMap = {{"v", "self"}};
  model->m_outputViewMap = {{"v", "self"}};
  doc->m_raster.SetCell(1, 1, 77);
  doc->m_raster.SetRange(0, 1000);
  ASSERT_EQ(model->InitOutputModels(1), 1);
  // A range up to 1000 does not fit 8 bits. Source and target are the same raster here, so the 77
  // would be lost if the cells were converted without carrying their old values over.
  EXPECT_EQ(doc->m_raster.GetCellType(), RASTER_INT16);
  EXPECT_EQ(doc->m_raster.GetCell(1, 1), 77);
}

}  // namespace
