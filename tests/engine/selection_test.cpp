// Cell selection by mode: visiting orders, draws with and without replacement, weights,
// ordered selection with ties, recomputation and the WHILE forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "engine/selection.h"
#include "tests/engine/lse_fixture.h"

namespace {

using namespace lse_test;

class SelectionTest : public EngineTest {
 protected:
  // A one-row map of the given probabilities (layer "p", PROB INIT reads it), one instance
  // occurring `occurrences` times with the mode; TRANSITIONS list A traces each chosen cell
  // and counts it in layer "hits".
  void prepare(int mode, const std::vector<double>& p, double count = -1.0, int replacement = 0,
               int occurrences = 1) {
    reset();
    p_ = layer("p");
    hits_ = layer("hits");
    build(1, static_cast<int>(p.size()));
    for (size_t i = 0; i < p.size(); ++i) cell(p_, static_cast<int>(i)) = p[i];
    set_main(LSE_PROB_INIT, variable(lcode(p_)));
    set_constant(LSE_NUMBER_OF_CLUSTERS, count);
    ev.options[LSE_NUMBER_OF_CLUSTERS] = replacement;
    ev.initiation_mode = mode;
    trace(LSE_TRANSITIONS, false);
    add(LSE_TRANSITIONS, false, lcode(hits_), linear(lcode(hits_), 1, 1));
    if (occurrences > 1) set_constant(LSE_RETURN_TIME, 1);
    occurrences_ = occurrences;
  }
  std::vector<double> chosen() {
    EXPECT_EQ(run(occurrences_ > 1 ? occurrences_ : 0),
              1);  // occurrences at 1, 2, ...; or one at 0
    return traced();
  }
  int p_ = 0, hits_ = 0, occurrences_ = 1;
};

std::vector<double> range(int from, int to) {  // from .. to inclusive, either direction
  std::vector<double> v;
  for (int i = from;; i += from <= to ? 1 : -1) {
    v.push_back(i);
    if (i == to) break;
  }
  return v;
}

TEST_F(SelectionTest, VisitingOrdersOfTheAllAndTrialModes) {
  // Probabilities that every draw passes (above the largest uniform deviate), decreasing.
  std::vector<double> sure;
  for (int i = 0; i < 10; ++i) sure.push_back(0.9999999 + (9 - i) * 1e-9);
  const struct {
    int mode;
    std::vector<double> expected;
  } cases[] = {
      {0, range(0, 9)},   // candidate order
      {4, range(9, 0)},   // reverse candidate order
      {8, range(9, 0)},   // the same, recomputing
      {12, range(0, 9)},  // by decreasing probability
      {15, range(0, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    prepare(c.mode, sure);
    EXPECT_EQ(chosen(), c.expected);
  }
  for (int mode : {1, 5, 9}) {  // shuffled: every cell once, not in order
    SCOPED_TRACE(mode);
    prepare(mode, sure);
    std::vector<double> got = chosen();
    EXPECT_NE(got, range(0, 9));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, range(0, 9));
  }
}

TEST_F(SelectionTest, ACountOfMinusOneBehavesAsTheCountlessMode) {
  std::vector<double> p;
  for (int i = 0; i < 40; ++i) p.push_back(0.05 + 0.9 * ((i * 37) % 40) / 40.0);
  const int pairs[][2] = {{2, 0}, {6, 4}, {10, 8}, {13, 12}, {16, 15}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair[0]);
    prepare(pair[1], p);
    random_set_seed(99);
    const std::vector<double> countless = chosen();
    prepare(pair[0], p, -1.0);
    random_set_seed(99);
    EXPECT_EQ(chosen(), countless);
    EXPECT_FALSE(countless.empty());
  }
}

TEST_F(SelectionTest, UniformDrawCounts) {
  const struct {
    double count;
    int replacement;
    size_t draws;
  } cases[] = {
      {2.5, 1, 3},              // rounded up
      {2.49, 1, 2}, {5, 0, 3},  // without replacement: each of the 3 candidates once
      {5, 1, 5},                // with: 5 draws
      {0, 1, 0},    {NAN, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    prepare(LSE_SELECT_UNIFORM_COUNT, {1, 1, 1}, c.count, c.replacement);
    std::vector<double> got = chosen();
    EXPECT_EQ(got.size(), c.draws);
    if (!c.replacement) {
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, range(0, 2));
    }
  }
}

TEST_F(SelectionTest, WeightedDrawsFollowTheWeightsAndSkipZeroWeights) {
  prepare(LSE_SELECT_WEIGHTED_COUNT, {1, 0, 3}, 2000, 1);
  chosen();
  EXPECT_EQ(cell(hits_, 1), 0);
  EXPECT_EQ(cell(hits_, 0) + cell(hits_, 2), 2000);
  EXPECT_NEAR(cell(hits_, 2) / 2000.0, 0.75, 0.04);

  // Without replacement a count above the candidates kept draws each once.
  prepare(LSE_SELECT_WEIGHTED_COUNT, {1, 0, 3, 2}, 10, 0);
  std::vector<double> got = chosen();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<double>{0, 2, 3}));

  // Recomputing with every weight 0: no draw.
  prepare(LSE_SELECT_WEIGHTED_COUNT_RECOMPUTE, {0, 0, 0}, 3, 1);
  EXPECT_TRUE(chosen().empty());
}

TEST_F(SelectionTest, WeightedDrawsWithoutReplacementMatchTheWalk) {
  // The draw order of a walk over the weights left, in candidate order, recomputed here.
  const std::vector<double> w = {0.5, 0.1, 0.8, 0.3, 0.9, 0.2, 0.7, 0.4};
  prepare(LSE_SELECT_WEIGHTED_COUNT, w, 5, 0);
  random_set_seed(7);
  const std::vector<double> got = chosen();
  random_set_seed(7);
  std::vector<double> left = w;
  double W = 0;
  for (double x : w) W += x;
  std::vector<double> expected;
  for (int d = 0; d < 5; ++d) {
    const double r = random_uniform() * W;
    double run = 0;
    for (size_t i = 0; i < left.size(); ++i) {
      if (left[i] < 0) continue;
      run += left[i];
      if (run > r) {
        expected.push_back(static_cast<double>(i));
        W -= left[i];
        left[i] = -1;
        break;
      }
    }
  }
  EXPECT_EQ(got, expected);
}

TEST_F(SelectionTest, OrderedSelectionBreaksTiesUniformly) {
  // Two of the three cells of 0.9, never the cell of 0.3.
  // Each of the three pairs equally likely: chi-square with 2 degrees of freedom below 13.8
  // (p = 0.001).
  prepare(LSE_SELECT_HIGHEST_COUNT, {0.3, 0.9, 0.9, 0.9}, 2, 0, 2000);
  const std::vector<double> t = chosen();
  ASSERT_EQ(t.size(), 4000u);
  EXPECT_EQ(cell(hits_, 0), 0);
  double pairs[3] = {0, 0, 0};  // indexed by the cell left out, less 1
  for (size_t i = 0; i < t.size(); i += 2) {
    ASSERT_NE(t[i], t[i + 1]);
    pairs[static_cast<int>(6 - t[i] - t[i + 1]) - 1] += 1;
  }
  double chi = 0;
  for (double o : pairs) chi += (o - 2000 / 3.0) * (o - 2000 / 3.0) / (2000 / 3.0);
  EXPECT_LT(chi, 13.8);

  // All equal: any cell, the lowest sorted position included.
  prepare(LSE_SELECT_HIGHEST_COUNT, {0.5, 0.5, 0.5, 0.5}, 1, 0, 2000);
  chosen();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(cell(hits_, i), 500, 100) << i;

  // A count above the candidates chooses each by decreasing probability.
  prepare(LSE_SELECT_HIGHEST_COUNT, {0.2, 0.4, 0.1, 0.3}, 9, 0);
  EXPECT_EQ(chosen(), (std::vector<double>{1, 3, 0, 2}));
}

TEST_F(SelectionTest, RecomputationAfterATransitionRaisesTheFlag) {
  // PROB INIT reads the global "g"; the first transition sets it to 0 and raises RECOMPUTE.
  const struct {
    int mode;
    double count;
    int replacement;
    size_t draws;
    std::vector<double> order;  // empty: any order
  } cases[] = {
      {4, -1, 0, 5, range(4, 0)},  // no recomputation: every trial passes
      {8, -1, 0, 2, {4, 3}},       // recomputed after the second chosen cell, not the first
      {10, 5, 1, 1, {}},           // one draw, then every weight is 0
      {16, 5, 0, 1, {}},           // one choice, then no probability above 0
      {13, 5, 0, 5, {}},           // no recomputation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    occurrences_ = 1;
    reset();
    const int gv = global("g");
    build(1, 5);
    g(gv) = 0.9999999;
    set_main(LSE_PROB_INIT, variable(gcode(gv)));
    set_constant(LSE_NUMBER_OF_CLUSTERS, c.count);
    ev.options[LSE_NUMBER_OF_CLUSTERS] = c.replacement;
    ev.initiation_mode = c.mode;
    trace(LSE_TRANSITIONS, false);
    add(LSE_TRANSITIONS, false, gcode(gv), constant(0));
    add(LSE_TRANSITIONS, false, ASSIGN_TMP_CODE, kind(FUNC_RECOMPUTE));
    const std::vector<double> got = chosen();
    EXPECT_EQ(got.size(), c.draws);
    if (!c.order.empty()) {
      EXPECT_EQ(got, c.order);
    }
  }
}

TEST_F(SelectionTest, WhileFormsStopWhenTheCountIsNoLongerPositive) {
  for (int mode : {LSE_SELECT_UNIFORM_WHILE, LSE_SELECT_WEIGHTED_WHILE, LSE_SELECT_HIGHEST_WHILE}) {
    SCOPED_TRACE(mode);
    occurrences_ = 1;
    reset();
    const int left = global("left");
    const int p = layer("p");
    build(1, 6);
    for (int i = 0; i < 6; ++i) cell(p, i) = 0.5;
    set_main(LSE_PROB_INIT, variable(lcode(p)));
    g(left) = 3;
    set_main(LSE_NUMBER_OF_CLUSTERS, variable(gcode(left)));
    ev.initiation_mode = mode;
    trace(LSE_TRANSITIONS, false);
    add(LSE_TRANSITIONS, false, gcode(left), linear(gcode(left), 1, -1));
    EXPECT_EQ(chosen().size(), 3u);
  }
  // A count that is not positive from the start chooses nothing.
  prepare(LSE_SELECT_UNIFORM_WHILE, {1, 1}, 0);
  EXPECT_TRUE(chosen().empty());
}

TEST_F(SelectionTest, EmptyRegionsAndProbabilitiesThatAreNotNumbersChooseNothing) {
  // (Recomputing ordered selection, modes 16 and 17, keeps candidates of probability 0.)
  for (int mode = 0; mode <= 15; ++mode) {
    SCOPED_TRACE(mode);
    prepare(mode, {NAN, NAN, NAN}, 2, 0);
    if (mode == 0 || mode == 1 || mode == 2 || mode == 3) {
      // Modes without probabilities choose among the cells; give them an empty region.
      set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_LOCATION_LIST, {}));
    }
    EXPECT_TRUE(chosen().empty());
    EXPECT_EQ(take_log(), "");
    const LseWorkStats st = lse_work_stats();
    EXPECT_EQ(st.live_cells, 0);
  }
}

TEST(SelectionCounts, RoundedAsFloorOfValuePlusHalf) {
  const struct {
    double v;
    int64_t n;
  } cases[] = {{2.5, 3}, {2.49, 2}, {-0.4, 0}, {-0.6, -1}, {-7, -1}, {NAN, 0}, {1e300, INT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(lse_round_count(c.v), c.n) << c.v;
}

}  // namespace

namespace {

using namespace lse_test;

// A uniform draw of a few cells from REGION WHOLE MAP with a condition reads its candidates
// from the marked cells; a longer draw lists them. Drawn from the same seed, the short draw
// must take the long draw's first cells, in order: the same candidates at the same
// positions, swapped alike without replacement.
class FewDrawsTest : public EngineTest {
 protected:
  // rows x cols cells of layer "fuel" (NaN, fractions, negatives, long runs of zeros), the
  // whole map where the condition holds as EVENT LOCATION, one occurrence drawing count cells.
  std::vector<double> draw(int rows, int cols, int condition, double count, int replacement) {
    reset();
    const int fuel = layer("fuel");
    build(rows, cols);
    const double values[] = {0, 1, 2, 0.5, -1, NAN, 1, 3};
    for (int i = 0; i < rows * cols; ++i)
      cell(fuel, i) = (i / 64) % 3 == 1 ? 0.0 : values[(i * 7 + i / 5) % 8];
    Func where;
    func_init(&where);
    func_create(&where, FUNC_REGION_WHOLE_MAP, 0, condition == kNone ? 0 : 1);
    if (condition == kLayer) {
      where.subs[0] = variable(lcode(fuel));
    } else if (condition == kDraws) {
      where.subs[0] = uniform(0, 2);  // holds where the draw is at least 1
    } else if (condition == kStep) {
      func_free(&where.subs[0]);
      func_create(&where.subs[0], FUNC_STEP, 3, 0);  // fuel > 0.75 as a STEP
      where.subs[0].first_var = lcode(fuel);
      where.subs[0].coefs[0] = 0;
      where.subs[0].coefs[1] = 1;
      where.subs[0].coefs[2] = 0.75;
    }
    set_main(LSE_EVENT_LOCATION, where);
    set_constant(LSE_NUMBER_OF_CLUSTERS, count);
    ev.options[LSE_NUMBER_OF_CLUSTERS] = replacement;
    ev.initiation_mode = LSE_SELECT_UNIFORM_COUNT;
    trace(LSE_TRANSITIONS, false);
    random_set_seed(20261217);
    EXPECT_EQ(run(0), 1);
    return traced();
  }
  static constexpr int kNone = 0, kLayer = 1, kDraws = 2, kStep = 3;
};

TEST_F(FewDrawsTest, TakeTheFirstCellsOfTheListedDraw) {
  const struct {
    int rows, cols, condition;
  } maps[] = {
      {13, 37, kLayer}, {13, 37, kStep}, {13, 37, kDraws}, {13, 37, kNone},
      {1, 300, kLayer}, {64, 64, kStep}, {3, 5, kLayer},  // fewer candidates than draws
  };
  for (const auto& m : maps) {
    for (int replacement : {0, 1}) {
      SCOPED_TRACE(testing::Message() << m.rows << " x " << m.cols << " condition "
                                      << m.condition << " replacement " << replacement);
      const std::vector<double> listed = draw(m.rows, m.cols, m.condition, 40, replacement);
      ASSERT_FALSE(listed.empty());
      for (double n : {1.0, 2.0, 16.0}) {
        const std::vector<double> few = draw(m.rows, m.cols, m.condition, n, replacement);
        const size_t expected = std::min(static_cast<size_t>(n), listed.size());
        ASSERT_EQ(few.size(), expected) << n;
        EXPECT_TRUE(std::equal(few.begin(), few.end(), listed.begin())) << n;
      }
      if (!replacement) {  // each candidate once
        std::vector<double> sorted = listed;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
      }
    }
  }
  EXPECT_EQ(take_log(), "");
}

}  // namespace
