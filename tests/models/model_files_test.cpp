// The generator model files read back into their models: the pattern-model statements, their
// permission messages and log lines, and the round trips of the files the models write.

#include <gtest/gtest.h>

#include <string>

#include "lang/marbo_readers.h"
#include "models/fractal_model.h"
#include "models/neutral_model.h"
#include "models/site_model.h"
#include "models/value_model.h"
#include "raster/raster.h"
#include "tests/models/text_file.h"
#include "tests/runtime/log_capture.h"

namespace {

// Sends model texts through the installed file readers and compares the fields that result. The
// fixture installs the readers before a test, and its helper stores a text in a file, points the
// model at it and reads it. Tests of refused statements look at both the return value and the log.
// The round-trip tests fill a model, let it write its own file and load that into a second, fresh
// model.
class ModelFilesTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    marbo_readers_install();
  }
  // Reads text as a model file of the model's type: 1 or -1.
  int read(CLandscapeModel& m, const std::string& text) {
    // ReadModel takes no path, so the file name has to be in the model before the call.
    m.m_strModelFile = write_test_file("model", text);
    return m.ReadModel(1, nullptr, 0, nullptr);
  }
};

TEST_F(ModelFilesTest, TypeRangeContagionAndProbabilities) {
  CNeutralModel m;
  CSRaster layer;
  m.m_pLayer = &layer;
  // The upper type is derived from the other two: 1 + 5 - 1 = 5.
  ASSERT_EQ(read(m, "Neutral Model\nMin Type: 1\nNum Types: 5\n"), 1) << take_log();
  EXPECT_EQ(m.m_nMinType, 1);
  EXPECT_EQ(m.m_nMaxType, 5);
  EXPECT_EQ(m.m_nNumTypes, 5);
  // Here the maximum comes last and wins over the stated count: 3 - 1 + 1 = 3 types.
  ASSERT_EQ(read(m, "Neutral Model\nMin Type: 1\nNum Types: 5\nMax Type: 3\n"), 1);
  EXPECT_EQ(m.m_nNumTypes, 3);

  // All cases use three types. Fewer values than a full table give mode 1 with one value per type,
  // nine give mode 2 with a 3 x 3 table, and the order of the two statements makes no difference.
  // Switched off, the mode is 0, but the values are still stored.
  struct Case {
    const char* statements;
    int mode;
    size_t size;
  } const cases[] = {
      {"Contagion : 0.1, 0.2\nUse Contagion: ON\n", 1, 3},
      {"Contagion : 1,2,3,4,5,6,7,8,9\nUse Contagion: ON\n", 2, 9},
      {"Use Contagion: ON\nContagion : (1,2,3,4,5,6,7,8,9)\n", 2, 9},
      {"Contagion : 1,2,3,4,5,6,7,8,9,10,11\nUse Contagion: 0\n", 0, 9},  // no write past the table
  };
  for (const Case& c : cases) {
    CNeutralModel n;
    n.m_pLayer = &layer;
    ASSERT_EQ(read(n, std::string("Neutral Model\nMin Type: 0\nNum Types: 3\n") + c.statements), 1)
        << c.statements << take_log();
    EXPECT_EQ(n.m_nContagionMode, c.mode) << c.statements;
    EXPECT_GE(n.m_contagion.size(), c.size) << c.statements;
    // Index 1 is the second value of the list, 0.2 in the short case and 2 in the others.
    EXPECT_EQ(n.m_contagion[1], c.size == 3 ? 0.2 : 2.0) << c.statements;
  }

  take_log();
  ASSERT_EQ(read(m,
                 "Neutral Model\nMin Type: 1\nNum Types: 5\nRelative Probability 7 : 0.5\n"
                 "Relative Probability 2 : 0.25\nRelative Probability : (0.5)\nExact "
                 "Proportions\n"),
            1);
  // The types are 1 to 5, so feature 7 is reported and skipped while the read still succeeds.
  // Feature 2 lands at index 2 - 1 = 1, and the one-value list after it fills index 0 without
  // wiping index 1.
  EXPECT_NE(take_log().find("Invalid feature '7' found\n"), std::string::npos);
  EXPECT_EQ(m.m_relativeProb[0], 0.5);
  EXPECT_EQ(m.m_relativeProb[1], 0.25);
  EXPECT_EQ(m.m_bExactProportions, 1);
}

TEST_F(ModelFilesTest, StatementsOfTheWrongKindAndViewMaps) {
  struct Case {
    const char* text;
    const char* message;
  } const cases[] = {
      {"Value Model\nStart Points: 5\n", "Spatial Model elements found in non-Spatial model file"},
      {"Site Model\nExact Proportions\n", "Neutral Model elements found in non-Neutral model file"},
      {"Neutral Model\nFractal Ratio: 2\n",
       "Fractal Model elements found in non-fractal model file"},
      {"Site Model\nOperation: 139\n", "Value Model elements found in non-value model file"},
      {"Neutral Model\nCell Expression File: a.ce\n",
       "Cell Expression file defined in model file that doesn't use cell expressions"},
      {"Site Model\nVariable Input View Maps:\nElevation = dem ACCUMULATE\n",
       "Invalid variable-view mapping: Elevation = dem. Accumulators can only be specified for "
       "output views."},
  };
  for (const Case& c : cases) {
    CValueModel value;
    CSiteModel site;
    CNeutralModel neutral;
    CSRaster layer;
    site.m_pLayer = neutral.m_pLayer = &layer;
    // The first letter of the text picks the model that reads it: V for value, S for site,
    // anything else for neutral. The casts give the branches of the conditional a common type.
    const char k = c.text[0];
    CLandscapeModel& m = k == 'V'   ? static_cast<CLandscapeModel&>(value)
                         : k == 'S' ? static_cast<CLandscapeModel&>(site)
                                    : static_cast<CLandscapeModel&>(neutral);
    // Drops messages of the previous case, so the text found below belongs to this one.
    take_log();
    EXPECT_EQ(read(m, c.text), -1) << c.text;
    EXPECT_NE(take_log().find(c.message), std::string::npos) << c.text;
  }

  CSiteModel site;
  CSRaster layer;
  site.m_pLayer = &layer;
  ASSERT_EQ(read(site, "Site Model\nVariable Input View Maps:\nVegetation = (veg0, -, veg2)\n"), 1)
      << take_log();
  // The first view of a list is stored under the plain name and the later ones under a key with
  // their position. A dash keeps its position and is stored as unassigned, so veg2 stays at index
  // 2.
  EXPECT_EQ(site.m_inputViewMap["Vegetation"], "veg0");
  EXPECT_EQ(site.m_inputViewMap["$Vegetation$1"], kUnassignedView);
  EXPECT_EQ(site.m_inputViewMap["$Vegetation$2"], "veg2");
}

TEST_F(ModelFilesTest, HeightPointBlocks) {
  CFractalModel m;
  CSRaster layer;
  m.m_pLayer = &layer;
  ASSERT_EQ(read(m,
                 "Fractal Model\nMin Type: 0\nNum Types: 10\nFractal Degree: 2.5\n"
                 "Fractal Ratio: 0.5\nConcavity Threshold: 3\nConcavity Slope: 0.25\n"
                 "Random Triangulation: 1\nNum Height Points: 3\n"
                 "Height Points: 1, 2, 7\n(4, 5, 9)\n"),
            1)
      << take_log();
  // Three points are announced but two are given, one without and one with parentheses. The
  // mismatch is logged without failing the read, and the model's count follows the points found.
  EXPECT_NE(take_log().find("Found 2 height points, not 3\n"), std::string::npos);
  EXPECT_EQ(m.m_nControlPoints, 2);
  EXPECT_EQ(m.m_dDegree, 2.5);
  EXPECT_EQ(m.m_dRatio, 0.5);
  EXPECT_EQ(m.m_dConcavityThreshold, 3.0);
  EXPECT_EQ(m.m_dConcavitySlope, 0.25);
  EXPECT_EQ(m.m_bRandomTriangulation, 1);
}

TEST_F(ModelFilesTest, WrittenFilesReadBack) {
  CSRaster layer;
  CSiteModel site;
  site.m_pLayer = &layer;
  site.m_strName = "veg";
  site.m_nRows = 20;
  site.m_nCols = 30;
  site.m_nMinType = 2;
  site.m_nMaxType = 11;
  // Must agree with the range set above: 11 - 2 + 1 = 10, which is also the length of the two
  // tables below.
  site.SetNumTypes(10);
  site.ApplyToRaster();
  site.m_relativeProb = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.0, 0.2};
  site.m_contagion.assign(10, 0.75);
  site.m_nContagionMode = 1;
  site.m_nStartPoints = 4;
  site.m_bOldModel = 1;
  site.m_inputViewMap = {{"elev", "dem"}};
  // Creates an empty file to obtain a path; WriteModel then fills it.
  site.m_strModelFile = write_test_file("w.sm", "");
  ASSERT_EQ(site.WriteModel(), 1);
  // The reading model gets its own layer, so no value can reach it through the layer of the
  // writing model.
  CSRaster back_layer;
  CSiteModel back;
  back.m_pLayer = &back_layer;
  back.m_strModelFile = site.m_strModelFile;
  ASSERT_EQ(back.LoadFromFile(0, 1, 0), 1) << take_log();
  EXPECT_EQ(back.m_strName, "veg");
  EXPECT_EQ(back.m_nRows, 20);
  EXPECT_EQ(back.m_nCols, 30);
  EXPECT_EQ(back.m_nMinType, 2);
  EXPECT_EQ(back.m_nMaxType, 11);
  EXPECT_EQ(back.m_nStartPoints, 4);
  EXPECT_EQ(back.m_bOldModel, 1);
  EXPECT_EQ(back.m_nContagionMode, 1);
  // The vectors are compared for exact equality, so the written digits must parse back to the same
  // doubles. The zero entry has to survive in its place too.
  EXPECT_EQ(back.m_relativeProb, site.m_relativeProb);
  EXPECT_EQ(back.m_contagion, site.m_contagion);
  EXPECT_EQ(back.m_inputViewMap, site.m_inputViewMap);
  EXPECT_TRUE(back.m_strCellExprFile.empty());  // "null" is no file

  CValueModel value;
  value.m_nOperation = kValueGeometricMean;
  // Four different numbers, so that two bounds swapped in writing or reading would be noticed.
  value.m_nLeft = 1, value.m_nBottom = 2, value.m_nRight = 99, value.m_nTop = 98;
  value.m_strCellExprFile = "/tmp/cover.ce";
  value.m_inputViewMap = {{"Var", "cover"}};
  value.m_strModelFile = write_test_file("w.vm", "");
  ASSERT_EQ(value.WriteInfo(), 1);
  CValueModel vback;
  vback.m_strModelFile = value.m_strModelFile;
  ASSERT_EQ(vback.LoadFromFile(1, 0), 1) << take_log();
  EXPECT_EQ(vback.m_nOperation, kValueGeometricMean);
  EXPECT_EQ(vback.m_nLeft, 1);
  EXPECT_EQ(vback.m_nBottom, 2);
  EXPECT_EQ(vback.m_nRight, 99);
  EXPECT_EQ(vback.m_nTop, 98);
  EXPECT_EQ(vback.m_strCellExprFile, "/tmp/cover.ce");
  EXPECT_EQ(vback.m_inputViewMap, value.m_inputViewMap);

  CNeutralModel neutral;
  neutral.m_pLayer = &layer;
  neutral.m_strName = "classes";
  neutral.m_nMinType = 1;
  neutral.m_nMaxType = 3;
  neutral.SetNumTypes(3);
  // This layer last described the site model's ten types and has to take over the new range before
  // the file is written.
  neutral.ApplyToRaster();
  neutral.m_relativeProb = {0.2, 0.3, 0.5};
  // The contagion mode is not set here, yet the table is expected to come back from the file.
  neutral.m_contagion = {0.5, 0.25, 1};
  neutral.m_strModelFile = write_test_file("w.nm", "");
  ASSERT_EQ(neutral.WriteModel(), 1);
  CNeutralModel nback;
  // The layer still carries the ten types of the site model, so the expected count of 3 must come
  // from the file.
  nback.m_pLayer = &back_layer;
  nback.m_strModelFile = neutral.m_strModelFile;
  ASSERT_EQ(nback.LoadFromFile(1, 0), 1) << take_log();
  EXPECT_EQ(nback.m_relativeProb, neutral.m_relativeProb);
  EXPECT_EQ(nback.m_contagion, neutral.m_contagion);
  EXPECT_EQ(nback.m_nNumTypes, 3);
}

}  // namespace
