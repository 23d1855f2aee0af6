/*
 * Checks that a duration splits into whole major units of the given ratio plus whole minor units,
 * and that joining adds the parts up again.
 */
#include "simcontrol/run_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(RunSettings, DurationsSplitIntoWholeMinorAndMajorPartsAndJoinBack) {
  struct Case {
    double d, ratio;
    int64_t minor, major;
  };
  for (const Case k : {Case{36525.0, 365.25, 0, 100},
                       {10.5, 365.25, 10, 0},
                       {400.0, 365.25, 34, 1},
                       {365.25, 365.25, 0, 1},
                       {0.0, 365.25, 0, 0},
                       {13.0, 12.0, 1, 1}}) {
    const SimDuration s = sim_split_duration(k.d, k.ratio);
    EXPECT_EQ(s.minor, k.minor) << k.d;
    EXPECT_EQ(s.major, k.major) << k.d;
  }
  EXPECT_EQ(sim_join_duration(0.5, 1.0, 365.25), 365.75);
  // Splitting 400 drops the fraction of 34.75, so joining its parts gives 399.25, not 400.
  EXPECT_EQ(sim_join_duration(34.0, 1.0, 365.25), 399.25);
}

}  // namespace
