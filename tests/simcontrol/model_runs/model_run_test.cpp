// Simulation models run from their files: the binding of their variables, the output layers
// of each run and the clean-up at the end.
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
  write_file("count.mrb",
             "Marbo Model Information\nScenario Name: count\nModel Width: 3\nModel Height: 2\n"
             "Time Units: Years Centuries 100 5\nLandscape Events:\n   count.lse\n"
             "Spatial Variables:\n   total : 100 <- 0\n");
  ASSERT_EQ(open_model("count.mrb"), 1) << take_log();
  ASSERT_TRUE(run(3));
  EXPECT_TRUE(all_cells_are(layer("total"), 5));
  EXPECT_EQ(get_error_flag(), 0) << take_log();
}

}  // namespace
