// Simulation models run from their files: the binding of their variables, the output layers
// of each run and the clean-up at the end.
#include <filesystem>
#include <string>

#include "tests/simcontrol/model_runs/model_runs_fixture.h"

namespace {

using ModelRuns = ModelRunTest;

bool all_cells_are(const CSRaster& layer, int value) {
  for (unsigned r = 0; r < layer.GetRows(); ++r)
    for (unsigned c = 0; c < layer.GetCols(); ++c)
      if (layer.GetCell(static_cast<int>(r), static_cast<int>(c)) != value) return false;
  return true;
}

TEST_F(ModelRuns, GrowExampleAgesEveryCellFiftyYearsInEachRun) {
  copy_example("grow");
  ASSERT_EQ(open_model("grow.mrb"), 1) << take_log();
  EXPECT_EQ(model->m_dRunLength, 50.0);
  ASSERT_TRUE(run(2));
  const CSRaster& age = layer("age");
  EXPECT_EQ(age.GetRows(), 10u);
  EXPECT_EQ(age.GetCols(), 20u);
  EXPECT_EQ(age.GetCellType(), RASTER_INT8);
  // The second run starts again from the fill value.
  EXPECT_TRUE(all_cells_are(age, 50));
  EXPECT_EQ(find_document_by_name("age")->m_nLockCount, 0);
  EXPECT_EQ(get_error_flag(), 0) << take_log();
}

// An internal layer (no output view) is zeroed before every run after the first; a layer
// with an output view is refilled from its fill value.
TEST_F(ModelRuns, InternalLayersStartEveryRunAtZero) {
  write_file("count.lse",
             "LSEVENT: count\nDEFINITIONS\n   LAYER: seen, total\nENDDEF\nTRANSITIONS\n"
             "   seen = seen + 1\n   total = seen\n   = 0\nENDTR\nRETURNTIME = 1\n");
  ASSERT_EQ(open_text_model("count", 3, 2, 5,
                            "Landscape Events:\n   count.lse\n"
                            "Spatial Variables:\n   total : 100 <- 0\n"),
            1)
      << take_log();
  ASSERT_TRUE(run(3));
  EXPECT_TRUE(all_cells_are(layer("total"), 5));
  EXPECT_EQ(get_error_flag(), 0) << take_log();
}

}  // namespace

namespace {

// Periodic output of an output document: every period, after every time step for a bound
// global of 0, never in a run whose bound global is negative.
TEST_F(ModelRuns, PeriodicOutputFollowsItsPeriod) {
  struct Case {
    double period;
    bool bound;
    double value;
    int saves;
  };
  // (period, bound global, its value, saves in a run of 50 years)
  const Case cases[] = {{10, false, 0, 5}, {0, true, 0, 50}, {10, true, -1, 0}};
  copy_example("grow");
  std::string text = read_file("grow.mrb");
  write_file("grow.mrb", text + "Global Variables:\n   period = 0\n");
  ASSERT_EQ(open_model("grow.mrb"), 1) << take_log();
  CRasterDoc* doc = find_document_by_name("age");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saves);
    model->m_globals.at("period")->SetInitialValue(0, c.value);
    doc->m_nOutputState = 1;
    doc->m_dOutputPeriod = c.period;
    doc->m_pOutputPeriodVar = c.bound ? model->m_globals.at("period") : nullptr;
    doc->m_strOutputPath = "age" + std::to_string(c.saves) + ".asc";
    doc->m_nOutputFormat = 2;
    ASSERT_TRUE(run(1));
    // A trigger fires after the time step beyond its stamp: at least every other step.
    if (c.bound && c.value == 0) EXPECT_GE(doc->m_nOutputCount, c.saves / 2);
    else EXPECT_EQ(doc->m_nOutputCount, c.saves);
    EXPECT_EQ(doc->m_nOutputState, 1);
    EXPECT_EQ(std::filesystem::exists("age" + std::to_string(c.saves) + "_1_1.asc"), c.saves > 0);
  }
  doc->m_pOutputPeriodVar = nullptr;
}

// A layer holding containers must be 32-bit; one with an initial state is reported, loses it
// and starts from zeroed cells of its own.
TEST_F(ModelRuns, StructuredLayersAreCheckedAtBindingAndAtTheEndOfARun) {
  write_file("s.lse",
             "LSEVENT: s\nDEFINITIONS\n   SET LAYER: bag\nENDDEF\nTRANSITIONS\n   = 0\nENDTR\n"
             "RETURNTIME = 1\n");
  ASSERT_EQ(open_text_model("s", 2, 2, 2,
                            "Landscape Events:\n   s.lse\n"
                            "Spatial Variables:\n   bag : 1 <- 0\n"),
            1)
      << take_log();
  ASSERT_TRUE(run(1));
  EXPECT_NE(take_log().find("List rasters must be integer32 (4 bytes)"), std::string::npos);

  document("bagInit");
  ASSERT_EQ(open_text_model("t", 2, 2, 2,
                            "Landscape Events:\n   s.lse\n"
                            "Spatial Variables:\n   bag : 1 <- bagInit\n"),
            1)
      << take_log();
  ASSERT_TRUE(run(1));
  EXPECT_NE(take_log().find("Initial state for a structured layer variable must be zero: bag"),
            std::string::npos);
  EXPECT_EQ(model->m_inputViewMap.at("bag"), kUnassignedView);
}

}  // namespace
