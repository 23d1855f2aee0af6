// The site-specific generators and model: the non-spatial and spatial modes of both
// generators, the weights lent by the model, globals and the model file.

#include "models/site_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lang/marbo_readers.h"
#include "raster/global_var.h"
#include "raster/raster.h"
#include "raster/raster_doc.h"
#include "tests/models/text_file.h"
#include "tests/runtime/log_capture.h"

namespace {

class SiteModelTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    marbo_readers_install();
    out_ = std::make_unique<CRasterDoc>();
    ASSERT_EQ(out_->InitNewImage(test_file("out").c_str()), 1);
    m_.m_pLayer = &out_->m_raster;
    m_.m_strName = test_file("out");
    m_.m_nRows = 6;
    m_.m_nCols = 8;
  }
  void TearDown() override {
    m_.m_pLayer = nullptr;
    for (auto& [key, g] : globals_) delete g;
    LogCaptureTest::TearDown();
  }
  void types(int minimum, int n) {
    m_.m_nMinType = minimum;
    m_.m_nMaxType = minimum + n - 1;
    m_.m_nNumTypes = n;
  }
  int cell(int r, int c) { return static_cast<int>(out_->m_raster.GetCell(r, c, 0)); }
  int count(int v) {
    int k = 0;
    for (int r = 0; r < m_.m_nRows; ++r)
      for (int c = 0; c < m_.m_nCols; ++c) k += cell(r, c) == v;
    return k;
  }
  // An input layer of the model's size: 1 in the left half, 0 in the right half.
  CRasterDoc* halves(const std::string& view) {
    in_ = std::make_unique<CRasterDoc>();
    EXPECT_EQ(in_->InitNewImage(view.c_str()), 1);
    in_->m_raster.SetDimensions(m_.m_nRows, m_.m_nCols);
    EXPECT_EQ(in_->m_raster.Allocate(), 1);
    for (int r = 0; r < m_.m_nRows; ++r)
      for (int c = 0; c < m_.m_nCols; ++c) in_->m_raster.SetCell(r, c, 0, c < m_.m_nCols / 2);
    in_->m_raster.SetRange(0, 1);
    return in_.get();
  }

  std::unique_ptr<CRasterDoc> out_, in_;
  CSiteModel m_;
  GlobalVarMap globals_;
};

TEST_F(SiteModelTest, WithoutContagionTheExpressionIsTheTypeAndTheGeneratorsDiffer) {
  // The spread generator adds the minimum type to the value, the scan generator does not.
  struct Case {
    const char* body;
    int old;
    int contagion;
    int row, col, expected;
  };
  const Case cases[] = {
      {"= 2", 0, 0, 3, 5, 3},        {"= 2", 1, 0, 3, 5, 2},
      {"= 2", 0, 1, 0, 0, 3},         // not a classified distribution: per cell even with contagion
      {"= 99", 0, 0, 1, 1, 4},        // clamped to the maximum type
      {"= Location", 1, 0, 0, 3, 3},  // the location counter runs in row-major order
      {"= Location", 1, 0, 1, 0, 4},
  };
  types(1, 4);
  for (const Case& c : cases) {
    m_.m_strCellExprFile = write_test_file("e.ce", std::string("CELLEXPR: e\n") + c.body + "\n");
    m_.m_bOldModel = c.old;
    m_.m_nContagionMode = c.contagion;
    ASSERT_EQ(m_.Generate(), 1) << c.body << take_log();
    EXPECT_EQ(cell(c.row, c.col), c.expected) << c.body << " old " << c.old;
    EXPECT_TRUE(out_->m_raster.IsModified());
  }
  // No cell-expression file: every cell the minimum type.
  m_.m_strCellExprFile.clear();
  for (int old : {0, 1}) {
    m_.m_bOldModel = old;
    ASSERT_EQ(m_.Generate(), 1) << take_log();
    EXPECT_EQ(count(1), m_.m_nRows * m_.m_nCols);
  }
}

TEST_F(SiteModelTest, SiteProbabilitiesRuleOverContagionAndLentWeightsAreReturned) {
  halves(test_file("elev"));
  m_.m_inputViewMap["elev"] = test_file("elev");
  m_.m_strCellExprFile =
      write_test_file("d.ce",
                      "CELLEXPR: d\nDEFINITIONS\nLAYER: elev\nENDDEF\n"
                      "= CLASSIFIED_DIST\n CLASS 0: elev\n CLASS 1: 1 - elev\nEND\n");
  types(0, 2);
  m_.m_nContagionMode = 1;
  m_.m_contagion = {0.9, 0.9};
  for (int old : {0, 1}) {
    m_.m_bOldModel = old;
    ASSERT_EQ(m_.Generate(), 1) << take_log();
    // Neighbours of a type impossible at a cell contribute nothing there.
    for (int r = 0; r < m_.m_nRows; ++r)
      for (int c = 0; c < m_.m_nCols; ++c)
        ASSERT_EQ(cell(r, c), c < m_.m_nCols / 2 ? 0 : 1) << r << "," << c << " old " << old;
    EXPECT_EQ(m_.m_bWeightsBorrowed, 0);
    EXPECT_EQ(m_.m_cellExpr.main.coefs, nullptr);
  }
  // The model's relative probabilities weight the types: type 1 weighs 0, so the right half
  // has no probability left and falls back to the first type.
  m_.m_relativeProb = {1.0, 0.0};
  m_.m_bOldModel = 0;
  ASSERT_EQ(m_.Generate(), 1);
  EXPECT_EQ(count(0), m_.m_nRows * m_.m_nCols);
  EXPECT_NE(take_log().find("fm_compute_prob ERROR: relative probabilities sum to 0!"),
            std::string::npos);
  EXPECT_EQ(m_.m_relativeProb, (std::vector<double>{1.0, 0.0}));
}

TEST_F(SiteModelTest, SpreadWithContagionAssignsEveryCellATypeInRange) {
  m_.m_nRows = 40;
  m_.m_nCols = 50;
  m_.m_strCellExprFile =
      write_test_file("u.ce",
                      "CELLEXPR: u\n= CLASSIFIED_DIST\n CLASS 2: 1\n CLASS 3: 1\n"
                      " CLASS 4: 2\nEND\n");
  types(2, 3);
  m_.m_nContagionMode = 1;
  m_.m_contagion = {0.5, 0.5, 0.5};
  m_.m_nStartPoints = 5;
  ASSERT_EQ(m_.Generate(), 1) << take_log();
  EXPECT_EQ(count(2) + count(3) + count(4), 40 * 50);
  EXPECT_GT(count(4), count(2));  // twice the weight
}

TEST_F(SiteModelTest, RefusedModelsAndGlobals) {
  types(0, -3);
  EXPECT_EQ(m_.Generate(), -1);
  EXPECT_NE(take_log().find("There must be at least one feature specified"), std::string::npos);

  // Globals of the expression against the model's map: fewer elements in the map than
  // channels in the registry is refused, more pass, missing ones are added.
  Registry* reg = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(reg, nullptr);
  ASSERT_GE(
      registry_register_variable(&reg, "g", REG_VAR_ASPATIAL, REG_CONTAINER_PLAIN, 5, 1, 1, 0), 0);
  ASSERT_GE(
      registry_register_variable(&reg, "fresh", REG_VAR_ASPATIAL, REG_CONTAINER_PLAIN, 2, 1, 1, 0),
      0);
  globals_["g"] = new CGlobalVar(3, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  EXPECT_EQ(model_check_globals(reg, &globals_), 0);
  EXPECT_NE(take_log().find("Two model files cannot have different dimensions for the same global "
                            "variable (in module MarboGlobalVars)"),
            std::string::npos);
  delete globals_["g"];
  globals_["g"] = new CGlobalVar(7, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  EXPECT_EQ(model_check_globals(reg, &globals_), 1) << take_log();
  ASSERT_TRUE(globals_.count("fresh"));
  EXPECT_EQ(globals_["fresh"]->GetDepth(), 2);
  registry_free(reg);

  // Globals reach the expression's registry: "= g[2] + 1" over the map's values.
  types(0, 10);
  m_.m_pGlobals = &globals_;
  globals_["g"]->SetValue(2, 4.0);
  m_.m_strCellExprFile =
      write_test_file("h.ce", "CELLEXPR: h\nDEFINITIONS\nGLOBAL VAR: g[7]\nENDDEF\n= g[2] + 1\n");
  ASSERT_EQ(m_.Generate(), 1) << take_log();
  EXPECT_EQ(cell(2, 2), 5);

  m_.m_inputViewMap["elev"] = "nowhere_open";
  EXPECT_EQ(m_.TransferGeoreferencing(), 0);
  EXPECT_NE(take_log().find("Transferring georeferencing for variable elev: Cannot locate input "
                            "viewname: nowhere_open"),
            std::string::npos);
}

TEST_F(SiteModelTest, ModelFileText) {
  types(1, 10);
  m_.m_relativeProb = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.0, 0.2};
  m_.m_contagion.assign(10, 0.5);
  m_.m_nContagionMode = 1;
  m_.m_strName = "veg";
  m_.m_nRows = 20;
  m_.m_nCols = 30;
  m_.m_inputViewMap = {{"elev", "dem"}};
  m_.m_strModelFile = test_file("w.sm");
  ASSERT_EQ(m_.WriteModel(), 1);
  const std::string text = read_file(m_.m_strModelFile);
  EXPECT_EQ(text,
            "Site Model Information\nModel Name: veg\nSize\t: 20,30\nMin Type: 1\nNum Types: 10\n"
            "Num Start Points: 10\nUse Old Model: 0\nColour Display: 1\nUse Contagion: 1\n"
            "Cell Expression Filename: null\n"
            "Relative Probability\t: (0.100000,0.100000,0.100000,0.100000,0.100000,0.100000,"
            "0.100000,0.100000,0.000000,0.200000)\n"
            "Contagion\t: (0.500000,0.500000,0.500000,0.500000,0.500000,0.500000,0.500000,"
            "0.500000,0.500000,0.500000)\n"
            "Num Variable-Input View Maps: 1\nelev = dem\n");
  m_.m_strModelFile.clear();
  EXPECT_EQ(m_.WriteModel(), 0);
}

}  // namespace
