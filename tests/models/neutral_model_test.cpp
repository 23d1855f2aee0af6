// The neutral model: generation into its layer, refusal of bad models, the model file text,
// and closing its dialog.

#include "models/neutral_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lang/marbo_readers.h"
#include "models/model_hooks.h"
#include "raster/raster.h"
#include "runtime/random.h"
#include "tests/models/text_file.h"
#include "tests/runtime/log_capture.h"

namespace {

// The model that examples/demo.nm describes, set in the reader's order: the type range is
// applied to the layer before the per-type values are set.
void make_demo(CNeutralModel& m) {
  // Runs with or without a layer: the generating test attaches one first, the writer test attaches
  // none.
  m.m_strName = "demo";
  m.m_nRows = 40;
  m.m_nCols = 60;
  m.m_nMinType = 1;
  m.m_nMaxType = 3;
  m.SetNumTypes(3);
  m.ApplyToRaster();
  m.m_nStartPoints = 10;
  m.m_relativeProb = {0.2, 0.3, 0.5};
  m.m_contagion = {1, 1, 1};
}

// Compared with the written file as a whole, so key order, the tabs after Size, Relative
// Probability and Contagion, and the six decimals all count. No maximum type appears in the text:
// it follows from minimum and count, here 1 + 3 - 1 = 3.
const char kDemoText[] =
    "Neutral Model\n"
    "Name: demo\n"
    "Size\t: 40,60\n"
    "Min Type: 1\n"
    "Num Types: 3\n"
    "Start Points: 10\n"
    "Use Old Model: 0\n"
    "Colour Display: 1\n"
    "Use Contagion: 1\n"
    "Relative Probability\t: (0.200000,0.300000,0.500000)\n"
    "Contagion\t: (1.000000,1.000000,1.000000)\n";

using NeutralModelTest = LogCaptureTest;

TEST_F(NeutralModelTest, DemoGeneratesAndWritesItsFileBack) {
  CSRaster layer;
  CNeutralModel m;
  EXPECT_EQ(m.m_nModelType, 1);
  EXPECT_EQ(m.GetNumTypes(), 1);
  m.m_pLayer = &layer;
  make_demo(m);
  // A fixed seed makes the landscape, and so the counts checked below, the same from run to run.
  random_set_seed(28);
  ASSERT_EQ(m.Generate(), 1);
  EXPECT_EQ(layer.IsValid(), 1);
  EXPECT_EQ(layer.IsModified(), 1);
  EXPECT_EQ(layer.GetRows(), 40u);
  EXPECT_EQ(layer.GetCols(), 60u);
  EXPECT_EQ(layer.GetCellType(), RASTER_INT8);
  // Indexed directly by type, 1 to 3; slot 0 stays unused.
  int seen[4] = {0, 0, 0, 0};
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 60; ++c) {
      const int v = layer.GetCell(r, c);
      // An assertion rather than an expectation, because v indexes seen on the next line and a
      // value outside 1 to 3 must stop the test first.
      ASSERT_TRUE(v >= 1 && v <= 3) << v;
      ++seen[v];
    }
  EXPECT_GT(seen[1], 0);
  // With weights 0.2 and 0.5, type 1 would get about 480 of the 2400 cells and type 3 about 1200.
  // Contagion clumps the cells, so just the order is checked, not the shares.
  EXPECT_GT(seen[3], seen[1]);

  m.m_strModelFile = "demo_out.nm";
  ASSERT_EQ(m.WriteModel(), 1);
  EXPECT_EQ(read_file("demo_out.nm"), kDemoText);
}

// The example file read back through the model-file reader; the reader lives in the parser
// library, which installs itself when it is linked.
TEST_F(NeutralModelTest, DemoFileReadsGeneratesAndWritesBack) {
  marbo_readers_install();
  CSRaster layer;
  CNeutralModel m;
  m.m_pLayer = &layer;
  m.m_strModelFile = MARBO_SOURCE_DIR "/examples/demo.nm";
  ASSERT_EQ(m.LoadFromFile(1, 1), 1);
  EXPECT_EQ(layer.GetRows(), 40u);
  EXPECT_EQ(layer.GetCols(), 60u);
  // No seed is needed here: the sizes and the written text come from the model's fields, not from
  // the cells drawn.
  ASSERT_EQ(m.Generate(), 1);
  m.m_strModelFile = "demo_back.nm";
  ASSERT_EQ(m.WriteModel(), 1);
  EXPECT_EQ(read_file("demo_back.nm"), kDemoText);
}

TEST_F(NeutralModelTest, WriterForms) {
  CNeutralModel m;
  make_demo(m);
  // Mode 2 is written as "Use Contagion: 0", so the file does not tell it from contagion switched
  // off.
  m.m_nContagionMode = 2;
  m.m_bExactProportions = 1;
  m.m_strModelFile = "mode2.nm";
  ASSERT_EQ(m.WriteModel(), 1);
  const std::string text = read_file("mode2.nm");
  EXPECT_NE(text.find("Use Contagion: 0\n"), std::string::npos);
  // The exact-proportions flag is set above but leaves no line in the file, so it is lost on a
  // round trip.
  EXPECT_EQ(text.find("Exact"), std::string::npos);

  m.m_strModelFile.clear();
  // An empty file name returns 0 without a message, while a name that cannot be opened also
  // returns 0 but is logged with its path.
  EXPECT_EQ(m.WriteModel(), 0);
  EXPECT_EQ(take_log(), "");

  m.m_strModelFile = "no_such_folder/x.nm";
  EXPECT_EQ(m.WriteModel(), 0);
  EXPECT_NE(take_log().find("Opening file: no_such_folder/x.nm"), std::string::npos);
}

TEST_F(NeutralModelTest, InconsistentRangeIsCorrectedAndGenerationGoesOn) {
  CSRaster layer;
  CNeutralModel m;
  m.m_pLayer = &layer;
  m.m_nRows = m.m_nCols = 10;
  m.m_nMinType = 2;
  // 2 to 9 spans eight types against a count of 3. The count wins: the maximum becomes 2 + 3 - 1 =
  // 4, and the cells must then lie in 2 to 4.
  m.m_nMaxType = 9;
  m.SetNumTypes(3);
  m.m_relativeProb = {1, 1, 1};
  m.m_contagion = {1, 1, 1};
  ASSERT_EQ(m.Generate(), 1);
  EXPECT_NE(take_log().find("Inconsistent model numFeatures(3) is not equal to max - min + 1. "
                            "Modifying max value."),
            std::string::npos);
  EXPECT_EQ(m.m_nMaxType, 4);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) EXPECT_TRUE(layer.GetCell(r, c) >= 2 && layer.GetCell(r, c) <= 4);
}

TEST_F(NeutralModelTest, OldModelLeavesNormalisedProbabilities) {
  CSRaster layer;
  CNeutralModel m;
  m.m_pLayer = &layer;
  m.m_nRows = m.m_nCols = 5;
  m.m_nMaxType = 1;
  m.SetNumTypes(2);
  m.m_bOldModel = 1;
  m.m_relativeProb = {1, 3};
  m.m_contagion = {1, 1};
  // Keeps whatever the old generator prints out of the test output; the captured text is dropped.
  testing::internal::CaptureStdout();
  ASSERT_EQ(m.Generate(), 1);
  testing::internal::GetCapturedStdout();
  // The weights 1 and 3 are divided by their sum 4 in the model's own array, so the caller's
  // values are replaced. Both quotients are exact in binary, which allows a plain comparison.
  EXPECT_EQ(m.m_relativeProb, (std::vector<double>{0.25, 0.75}));
}

TEST_F(NeutralModelTest, BadModelsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    int types;
    std::vector<double> rel;
    // Weights that are all zero give 0, where the other refusals give -1.
    int result;
    const char* message;
  } cases[] = {
      {"negative probability", 2, {0.5, -0.5}, -1, "must be finite and not negative"},
      {"not a number", 2, {0.5, NAN}, -1, "must be finite and not negative"},
      {"all zero", 2, {0, 0}, 0, "ERROR: relative probabilities are all zero"},
      {"too many types", 5000, {}, -1, "Too many types for a neutral landscape: 5000"},
      {"a billion types", 1000000000, {}, -1, "Ran out of memory allocating probability array"},
      {"negative count", -3, {}, -1, "There must be at least one feature specified"},
  };
  for (const Case& c : cases) {
    CSRaster layer;
    CNeutralModel m;
    m.m_pLayer = &layer;
    m.m_nRows = m.m_nCols = 6;
    m.m_nMinType = 0;
    // Keeps the range as wide as the count, 0 to 4999 for 5000 types, so the correction of an
    // inconsistent range does not come into play.
    m.m_nMaxType = c.types - 1;
    m.SetNumTypes(c.types);
    // SetNumTypes leaves the arrays as they are; this call extends them, so it must come before
    // the indexed writes below.
    m.ApplyToRaster();
    for (size_t i = 0; i < c.rel.size(); ++i) m.m_relativeProb[i] = c.rel[i];
    // Drops messages logged during setup, so the text searched for must come from Generate itself.
    take_log();
    EXPECT_EQ(m.Generate(), c.result) << c.what;
    EXPECT_NE(take_log().find(c.message), std::string::npos) << c.what;
    EXPECT_EQ(layer.IsValid(), 0) << c.what;
  }
}

// The hook below captures nothing and reports through these two globals.
CNeutralModel* g_closed = nullptr;
int g_closings = 0;

TEST(NeutralModelDialog, DestroyingTheModelTellsItsDialog) {
  model_install_dialog_hooks({.neutral_closing = [](CNeutralModel* m) {
    g_closed = m;
    ++g_closings;
  }});
  // Kept for its address alone; it is not dereferenced once the model is gone.
  const CNeutralModel* gone = nullptr;
  {
    CNeutralModel m;
    gone = &m;
  }
  EXPECT_EQ(g_closings, 1);
  EXPECT_EQ(g_closed, gone);
  // Empty hooks restore the default, so models destroyed later no longer reach the lambda; the
  // count must stay at 1.
  model_install_dialog_hooks({});
  { CNeutralModel m; }  // the default closes nothing
  EXPECT_EQ(g_closings, 1);
}

}  // namespace
