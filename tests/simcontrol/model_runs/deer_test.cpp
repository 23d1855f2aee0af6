// The deer example end to end: herds placed on the map, stepping yearly, moving to a
// neighbouring cell weighted by forage, breeding at age 3 and dying at age 8.
#include <string>

#include "tests/simcontrol/model_runs/model_runs_fixture.h"

namespace {

TEST_F(ModelRunTest, DeerExampleGrazesBreedsAndDies) {
  copy_example("deer");
  ASSERT_EQ(open_model("deer.mrb"), 1) << take_log();
  ASSERT_TRUE(run(1));
  const double births = model->m_globals.at("births")->GetValue(0);
  const double deaths = model->m_globals.at("deaths")->GetValue(0);
  // Every agent has one young in the step it reaches age 3 and dies in the step after it
  // reaches 8, so the 12 founders of year 0 start a generation of 12 every third year: births
  // in years 3, 6, ..., 18, deaths in years 9, 12, 15 and 18.
  EXPECT_EQ(births, 72.0);
  EXPECT_EQ(deaths, 48.0);
  const CSRaster& visits = layer("visits");
  double total = 0;
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) total += visits.GetCell(r, c);
  // Every surviving transition of an agent counts one visit: 8 per founder at least.
  EXPECT_GE(total, 12.0 * 8);
  EXPECT_EQ(get_error_flag(), 0) << take_log();
}

}  // namespace
