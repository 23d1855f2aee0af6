// The pattern models on the simulation clock: periodic regeneration with redraws, the value
// model's output file over runs, a failed regeneration that stops the model, and the flags
// that do nothing.

#include "models/dynamic_pattern.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "models/neutral_model.h"
#include "raster/raster.h"
#include "raster/raster_doc.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "tests/models/text_file.h"
#include "tests/runtime/log_capture.h"

namespace {

// Puts generator and value models on the simulation clock and checks what a run leaves behind. The
// fixture sets the simulation running with a length of 10 and clears its events afterwards. Its
// run helper begins a model, lets the clock work through the scheduled events and then ends the
// model. Effects are read from outside: a document that counts redraw calls, the output file, and
// the captured log.
struct CountingDoc : CRasterDoc {
  int redraws = 0;
  void RedrawView(int) override { ++redraws; }
};

class DynamicPatternTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    sim_set_state(SIM_RUNNING);
    sim_set_length(10);
  }
  void TearDown() override {
    sim_clear_events(1);
    sim_set_state(SIM_STOPPED);
    LogCaptureTest::TearDown();
  }
  // One run as the simulation thread drives it.
  static void run(CDynamicModel& m, int number) {
    sim_set_length(10);
    // A failed assertion returns from this helper alone, so the clock is not run and EndRun is not
    // called, while the calling test goes on.
    ASSERT_EQ(m.BeginRun(number), 1);
    sim_run(number);
    m.EndRun(number);
  }
};

TEST_F(DynamicPatternTest, NeutralModelRegeneratesEveryPeriod) {
  CountingDoc doc;
  CNeutralModel m;
  m.m_pLayer = &doc.m_raster;
  m.m_pDoc = &doc;
  m.m_nRows = 8;
  m.m_nCols = 9;
  m.m_nMinType = 1;
  m.m_nMaxType = 2;
  m.SetNumTypes(2);
  m.ApplyToRaster();
  ASSERT_EQ(doc.m_raster.Allocate(), 1);
  // With a length of 10 the fourth multiple, 12, falls past the end of the run.
  m.m_dOutputFrequency = 3.0;
  run(m, 1);
  EXPECT_EQ(doc.redraws, 3);  // at 3, 6 and 9
  EXPECT_TRUE(doc.m_raster.IsModified());
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 9; ++c) ASSERT_GE(doc.m_raster.GetCell(r, c), 1);
}

TEST_F(DynamicPatternTest, ValueModelWritesOneLinePerRunIntoOneFile) {
  CDynamicValueModel m;
  m.m_nRows = 3;
  m.m_nCols = 4;
  // The bounds are inclusive: columns 0 to 3 and rows 0 to 2 make 12 cells, so the expected sum
  // 12.000000 amounts to 1 per cell.
  m.m_nLeft = 0, m.m_nBottom = 0, m.m_nRight = 3, m.m_nTop = 2;
  m.m_nOperation = kValueSum;
  m.m_bOutput = 1;
  m.m_strOutputFile = "dynamic_value_output.txt";
  m.m_dOutputFrequency = 2.0;
  for (int reschedule : {0, 1}) {
    m.m_bReschedule = reschedule;
    ASSERT_EQ(m.BeginSimulation(2, 10), 1) << take_log();
    run(m, 1);
    run(m, 2);
    // Both runs write to the same open file. This last call with -1 closes it, which has to happen
    // before the text is read back.
    m.EndRun(-1);
    EXPECT_EQ(m.m_pOutputFile, nullptr);
    const std::string text = read_file(m.m_strOutputFile);
    const std::string once = "\t12.000000";
    const std::string each = reschedule ? once + once + once + once + once : once;  // 2, 4 .. 10
    EXPECT_EQ(text, "\nRun 1" + each + "\nRun 2" + each) << reschedule;
  }
  // Flag 3 and a running evaluation do nothing.
  m.m_dResult = -5.0;
  EXPECT_EQ(dynamic_value_callback(static_cast<CValueModel*>(&m), 3), 1);
  m.m_nEvaluating = 1;
  EXPECT_EQ(dynamic_value_callback(static_cast<CValueModel*>(&m), 0), 1);
  // A real evaluation would have replaced the marker -5 with a sum.
  EXPECT_EQ(m.m_dResult, -5.0);
}

TEST_F(DynamicPatternTest, FailedSiteRegenerationStopsTheModelForTheRun) {
  CountingDoc doc;
  CDynamicSiteModel m;
  m.m_pLayer = &doc.m_raster;
  m.m_pDoc = &doc;
  m.m_dOutputFrequency = 1.0;
  // Never begun: nothing is prepared, so the first regeneration fails.
  run(m, 1);
  const std::string log = take_log();
  const std::string message = "Dynamic generating site model. Stopping model.";
  ASSERT_NE(log.find(message), std::string::npos);
  // A period of 1 offers about ten chances to fail; searching from one past the first match shows
  // that the message came once, so no later attempt was made.
  EXPECT_EQ(log.find(message, log.find(message) + 1), std::string::npos);
  EXPECT_EQ(doc.redraws, 0);
  EXPECT_EQ(dynamic_site_callback(static_cast<CSpatialModel*>(&m), 3), 1);
}

}  // namespace
