/*
 * Checks the kinds that draw random values: normal, skewed normal, log normal, Weibull, uniform,
 * exponential, Poisson and classified draws, and the kind that reads or sets the seed. Most tests
 * record deviates from a seed, reseed, evaluate a node and compare it with a formula over those
 * deviates, which fixes the order of the draws as well as the result. An extra draw, or two
 * operands evaluated in the other order, therefore fails a test even where the distribution would
 * stay the same. Poisson draws are also compared with two reference inversions and, for large
 * means, with the expected mean and variance.
 */
#include <cmath>
#include <vector>

#include "eval/evaluator.h"
#include "kind_fixture.h"

namespace {

class DistributionsTest : public KindTest {
 protected:
  // A seed whose first uniform deviate lies in [low, high).
  static int32_t seed_with_first_uniform(double low, double high) {
    // Tries seeds in turn, so the interval must be wide enough for one of them to hit; a width of
    // 0.002 takes some 500 tries on average. The generator is left one draw past the seed, and
    // callers set the seed again before they evaluate.
    for (int32_t seed = 1; seed < 1000000; ++seed) {
      random_set_seed(seed);
      const double u = random_uniform();
      if (u >= low && u < high) return seed;
    }
    // The failure is recorded without ending the test, which goes on with seed 1.
    ADD_FAILURE() << "no seed found";
    return 1;
  }
  // A node of the kind with these coefficients and sub-expressions initialised.
  static void node_with(Func* n, FuncKind kind, std::vector<double> coefs, int subs = 0) {
    // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper, not
    // the test that called it. Sub-expressions are counted here but left for the caller to fill.
    ASSERT_EQ(func_create(n, kind, static_cast<int>(coefs.size()), subs), 1);
    for (size_t i = 0; i < coefs.size() && static_cast<int32_t>(i) < n->coef_count; ++i)
      n->coefs[i] = coefs[i];
  }
};

TEST_F(DistributionsTest, NormalDrawsItsDeviateBeforeTheOperandsOfEachForm) {
  g[0] = 10;
  v[1] = 2;
  struct Case {
    int form;
    std::vector<double> coefs;
    double mean, sd;
  } cases[] = {
      {0, {10, 2}, 10, 2},  // coefficients
      {1, {10}, 10, 10},    // mean c0, sd from "G"
      {2, {2}, 10, 2},      // mean from "G", sd c0
      {3, {}, 10, 2},       // mean "G", sd "V"[1]
  };
  // Both variables are attached for every form, so the form alone decides which operands are read.
  // Form 1, for example, must take its deviation from "G" (10) and not from "V"[1] (2).
  for (const Case& c : cases) {
    Tree node;
    node_with(node.get(), FUNC_NORMAL, c.coefs);
    node->form = static_cast<int16_t>(c.form);
    refer(node.get(), kG);
    refer_second(node.get(), kV, 1);
    reseed(17);
    const double deviate = random_gaussian();
    reseed(17);
    EXPECT_DOUBLE_EQ(eval(node.get()), c.mean + c.sd * deviate) << "form " << c.form;
  }

  // Form 4: the deviate, then the mean (sub 0), then the sd (sub 1).
  reseed(17);
  // The recorded order is deviate, a, b. Sub 0 takes a and sub 1 takes b as 1 + b; evaluating the
  // deviation first would give b + (1 + a) * deviate.
  const double deviate = random_gaussian();
  const double a = random_uniform();
  const double b = random_uniform();
  Tree four;
  node_with(four.get(), FUNC_NORMAL, {}, 2);
  four->form = 4;
  uniform(&four->subs[0], 0, 1);
  uniform(&four->subs[1], 1, 2);
  reseed(17);
  EXPECT_DOUBLE_EQ(eval(four.get()), a + (1 + b) * deviate);

  // An unknown form gives 0 and still uses one deviate.
  reseed(17);
  // Skips the deviate that the evaluation is to use, so that second is the one that must come next
  // afterwards.
  random_gaussian();
  const double second = random_gaussian();
  Tree unknown;
  node_with(unknown.get(), FUNC_NORMAL, {10, 2});
  unknown->form = 7;
  reseed(17);
  EXPECT_EQ(eval(unknown.get()), 0);
  EXPECT_EQ(random_gaussian(), second);
}

TEST_F(DistributionsTest, SkewedNormalSides) {
  struct Case {
    const char* what;
    double mean, left, right;
  } cases[] = {
      {"left sd 0: always right, two deviates", 5, 0, 2},
      {"right sd 0: always left, one deviate", 5, 2, 0},
      {"both 0: the mean", 5, 0, 0},
      {"mixed", 5, 1, 3},
  };
  // For each seed, one uniform deviate picks the side and up to two normal deviates follow. The
  // left side uses n1; the right side draws n1 too but builds its value from n2.
  for (int seed = 1; seed <= 20; ++seed) {
    reseed(seed);
    const double u = random_uniform();
    const double n1 = random_gaussian();
    const double n2 = random_gaussian();
    const double n3 = random_gaussian();
    for (const Case& c : cases) {
      Tree node;
      node_with(node.get(), FUNC_SKEWED_NORMAL, {c.mean, c.left, c.right});
      // The left side has probability left / (left + right), 1 / 4 in the mixed case. With both
      // deviations 0 the quotient is NaN, the comparison is false, and the right side returns the
      // mean plus 0.
      const bool left_side = c.left / (c.left + c.right) > u;
      reseed(seed);
      const double value = eval(node.get());
      if (left_side) {
        EXPECT_DOUBLE_EQ(value, c.mean - c.left * std::fabs(n1)) << c.what;
        // The next deviate being n2 proves that the left side used just one; on the right side it
        // must be n3.
        EXPECT_EQ(random_gaussian(), n2) << c.what;
      } else {
        EXPECT_DOUBLE_EQ(value, c.mean + c.right * std::fabs(n2)) << c.what;
        EXPECT_EQ(random_gaussian(), n3) << c.what;
      }
      if (c.left == 0) {
        EXPECT_FALSE(left_side);
      } else if (c.right == 0) {
        EXPECT_TRUE(left_side);
      }
    }
  }
}

TEST_F(DistributionsTest, TwoOperandKindsDrawFirstAndEvaluateTheSecondOperandFirst) {
  // Each kind starts with its own sort of draw, so three sequences are recorded from the same
  // seed: one after a normal deviate, one after an exponential and one after a uniform.
  reseed(23);
  const double deviate = random_gaussian();
  const double a = random_uniform();
  const double b = random_uniform();
  reseed(23);
  const double e = random_exponential();
  const double ea = random_uniform();
  const double eb = random_uniform();
  reseed(23);
  const double u = random_uniform();
  const double ua = random_uniform();
  const double ub = random_uniform();

  struct Case {
    const char* what;
    FuncKind kind;
    double expected_coefs;  // with coefficients 2 and 3
    double expected_subs;   // sub 0 = U(0, 1), sub 1 = U(10, 11)
  } cases[] = {
      {"LOG NORMAL", FUNC_LOG_NORMAL, std::exp(2 + 3 * deviate), std::exp(b + (10 + a) * deviate)},
      {"WEIBULL", FUNC_WEIBULL, 2 * std::pow(e, 1.0 / 3), eb * std::pow(e, 1 / (10 + ea))},
      {"UNIFORM", FUNC_UNIFORM, 2 + (3 - 2) * u, ub + (10 + ua - ub) * u},
      {"NEGEXP", FUNC_NEGEXP, 2 * e, ea * e},
  };
  for (const Case& c : cases) {
    Tree with_coefs;
    node_with(with_coefs.get(), c.kind, {2, 3});
    reseed(23);
    EXPECT_DOUBLE_EQ(eval(with_coefs.get()), c.expected_coefs) << c.what;

    Tree with_subs;
    // NEGEXP has a single operand, so its sub 0 takes the first deviate after the draw, and of the
    // coefficients 2 and 3 only the 2 counts.
    const int subs = c.kind == FUNC_NEGEXP ? 1 : 2;
    node_with(with_subs.get(), c.kind, {}, subs);
    uniform(&with_subs->subs[0], 0, 1);
    if (subs == 2) uniform(&with_subs->subs[1], 10, 11);
    reseed(23);
    EXPECT_DOUBLE_EQ(eval(with_subs.get()), c.expected_subs) << c.what << " of subs";
  }
}

// Inversion of the cumulative distribution as the count is defined for small means.
double reference_poisson(double u, double m) {
  if (m <= 0) return 0;
  double p = std::exp(-m), k = 0, f = 1;
  while (p < u) {
    k += 1;
    f *= k;
    p += std::pow(m, k) * std::exp(-m) / f;
  }
  return k;
}

TEST_F(DistributionsTest, PoissonInvertsTheDistributionForSmallMeans) {
  for (double mean : {0.0, -1.0, 0.5, 3.0, 20.0, 100.0}) {
    reseed(31);
    std::vector<double> u(300);
    for (double& x : u) x = random_uniform();
    Tree node;
    node_with(node.get(), FUNC_POISSON, {mean});
    reseed(31);
    // For a positive mean each evaluation must use exactly one uniform deviate, or the draws fall
    // out of step with u.
    for (double x : u) ASSERT_EQ(eval(node.get()), reference_poisson(x, mean)) << mean;
  }
  // A draw just below e^-3 gives 0.
  const int32_t seed = seed_with_first_uniform(std::exp(-3.0) - 0.002, std::exp(-3.0));
  Tree node;
  node_with(node.get(), FUNC_POISSON, {3});
  random_set_seed(seed);
  EXPECT_EQ(eval(node.get()), 0);
}

// The same inversion with every term taken in log space: slow, but finite for any mean.
double reference_poisson_log(double u, double m) {
  double p = 0, k = -1;
  while (p < u) {
    k += 1;
    p += std::exp(k * std::log(m) - m - std::lgamma(k + 1));
  }
  return k;
}

TEST_F(DistributionsTest, PoissonDrawsOfLargeMeansInvertTheDistribution) {
  for (double mean : {139.5, 140.0, 150.0, 400.0, 800.0, 5000.0}) {
    reseed(43);
    std::vector<double> u(200);
    for (double& x : u) x = random_uniform();
    Tree node;
    node_with(node.get(), FUNC_POISSON, {mean});
    reseed(43);
    int differing = 0;
    for (double x : u) {
      const double k = eval(node.get());
      const double expected = reference_poisson_log(x, mean);
      // No draw may be off by more than one step, and at most one of the 200 for each mean may be
      // off at all.
      ASSERT_LE(std::fabs(k - expected), 1) << mean;
      if (k != expected) ++differing;  // u within rounding of a step of the distribution
    }
    EXPECT_LE(differing, 1) << mean;
  }
}

TEST_F(DistributionsTest, PoissonStaysCorrectForLargeMeans) {
  for (double mean : {150.0, 800.0, 5000.0, 99999.0, 100001.0, 1e6}) {
    Tree node;
    node_with(node.get(), FUNC_POISSON, {mean});
    reseed(37);
    const int n = 2000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
      const double k = eval(node.get());
      ASSERT_TRUE(std::isfinite(k)) << mean;
      ASSERT_EQ(k, std::floor(k)) << mean;
      ASSERT_GE(k, 0) << mean;
      sum += k;
      sum2 += k * k;
    }
    const double sample_mean = sum / n;
    const double sample_var = sum2 / n - sample_mean * sample_mean;
    // A Poisson variance equals its mean, so the standard error is sqrt(mean / n) and the margin
    // is five of them: about 1.37 for a mean of 150.
    EXPECT_NEAR(sample_mean, mean, 5 * std::sqrt(mean / n)) << mean;
    EXPECT_NEAR(sample_var / mean, 1.0, 0.15) << mean;
  }
  Tree huge;
  node_with(huge.get(), FUNC_POISSON, {1e300});
  // The deviation of such a draw is 1e150, far below the rounding of 1e300, so the result must
  // equal the mean to within the tolerance.
  EXPECT_NEAR(eval(huge.get()) / 1e300, 1.0, 1e-9);
}

TEST_F(DistributionsTest, ClassifiedSimpleSelectsByCumulativeWeights) {
  struct Case {
    const char* what;
    int form;
    std::vector<double> values;
  } cases[] = {
      {"weights", 0, {1, 0, 3}},
      {"cumulative", 2, {1, 1, 4}},
      {"weights in a variable", 1, {1, 0, 3}},
      {"cumulative in a variable", 3, {1, 1, 4}},
  };
  // The weights total 4, so a deviate near 0.3 gives x = 1.2, past the cumulative 1 of classes 0
  // and 1, and selects class 2. One near 0.2 gives 0.8 and selects class 0. Class 1 has weight 0
  // and must not come up.
  const int32_t at_03 = seed_with_first_uniform(0.29, 0.31);  // x = 1.2
  const int32_t at_02 = seed_with_first_uniform(0.19, 0.21);  // x = 0.8
  for (const Case& c : cases) {
    Tree node;
    node_with(node.get(), FUNC_CLASSIFIED_DIST_SIMPLE, c.values);
    node->form = static_cast<int16_t>(c.form);
    if (c.form == 1 || c.form == 3) {
      refer(node.get(), kV, 5);  // the element is not used
      for (size_t i = 0; i < c.values.size(); ++i) v[i] = c.values[i];
      // Clearing the coefficients shows that the values come from the variable: all zeros would
      // select the last class, 2, where the second seed expects 0. Their count still gives the
      // number of classes.
      for (int32_t i = 0; i < node->coef_count; ++i) node->coefs[i] = 0;
    }
    random_set_seed(at_03);
    EXPECT_EQ(eval(node.get()), 2) << c.what;
    random_set_seed(at_02);
    EXPECT_EQ(eval(node.get()), 0) << c.what;
    for (int i = 0; i < 500; ++i) ASSERT_NE(eval(node.get()), 1) << c.what;
  }

  // Zero totals select the first class above 0, else the last.
  Tree zeros;
  node_with(zeros.get(), FUNC_CLASSIFIED_DIST_SIMPLE, {0, 0, 0});
  EXPECT_EQ(eval(zeros.get()), 2);
  Tree middle;
  node_with(middle.get(), FUNC_CLASSIFIED_DIST_SIMPLE, {0, 2, 0});
  for (int i = 0; i < 50; ++i) ASSERT_EQ(eval(middle.get()), 1);
}

TEST_F(DistributionsTest, ClassifiedEvaluatesItsSubExpressionsBeforeTheDraw) {
  reseed(41);
  const double a = random_uniform();
  const double b = random_uniform();
  const double u = random_uniform();
  const double next = random_uniform();
  Tree node;
  node_with(node.get(), FUNC_CLASSIFIED_DIST, {0, 0}, 2);
  uniform(&node->subs[0], 0, 1);
  uniform(&node->subs[1], 0, 1);
  reseed(41);
  // Class 0 is chosen when u * (a + b) lies below its weight a. The check on next then confirms
  // that three deviates were used, two for the weights and one for the draw.
  EXPECT_EQ(eval(node.get()), u * (a + b) < a ? 0 : 1);
  EXPECT_EQ(random_uniform(), next);
}

// A table of 3 rows and 2 columns in "V": rows {1, 1}, {0, 5}, {0, 1}.
TEST_F(DistributionsTest, ClassifiedTableFormsKeepTheirFirstRowOrColumn) {
  const double table[] = {1, 1, 0, 5, 0, 1};
  for (int i = 0; i < 6; ++i) v[i] = table[i];
  auto table_node = [&](Func* n, int form) {
    node_with(n, FUNC_CLASSIFIED_DIST, {0, 0, 0});
    n->sub_count = 2;  // 3 rows (coefficients) by 2 columns (sub-expressions)
    n->form = static_cast<int16_t>(form);
    refer(n, kV);
    refer_second(n, kG);
  };

  // Row 5 is limited to row 2: cumulative {0, 1} always gives class 1.
  Tree row;
  table_node(row.get(), 6);
  g[0] = 5;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(eval(row.get()), 1);
  g[0] = 0;  // row 0 would give class 0; the node keeps row 2
  for (int i = 0; i < 20; ++i) ASSERT_EQ(eval(row.get()), 1);

  Tree row0;
  // A new node reads row 0, cumulative {1, 1}, and gives class 0, so the row kept above belongs to
  // that node and not to the variable.
  table_node(row0.get(), 6);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(eval(row0.get()), 0);

  // Column -4 is limited to column 0: weights {1, 0, 0} always give class 0.
  Tree column;
  table_node(column.get(), 3);
  g[0] = -4;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(eval(column.get()), 0);

  // New data attached to the variable is followed (the row stays): row 2 now {3, 0}.
  double fresh[8] = {0, 0, 0, 0, 3, 0, 0, 0};
  // The frame is updated after the registration so that the node sees the new array. "G" now holds
  // -4, which a new choice would limit to row 0, {0, 0}, giving class 1; class 0 therefore shows
  // that row 2 is still in use.
  ASSERT_EQ(registry_register_data(reg, fresh, "V", 8, 0, 0, nullptr), 1);
  registry_update_frame(reg, frame);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(eval(row.get()), 0);
}

TEST_F(DistributionsTest, ClassifiedReadsNothingPastTheVariable) {
  Tree node;
  node_with(node.get(), FUNC_CLASSIFIED_DIST_SIMPLE, std::vector<double>(10, 1.0));
  node->form = 1;
  refer(node.get(), kV);  // "V" holds 8 values
  EXPECT_EQ(eval(node.get()), 0);
  EXPECT_EQ(eval(node.get()), 0);
  // Both evaluations give 0, but the error is written once.
  EXPECT_EQ(count_of(errors_written(), "past the end"), 1);

  Tree table;
  node_with(table.get(), FUNC_CLASSIFIED_DIST, {0, 0, 0});
  // Row 2 would take elements 6 to 8, and the last one in "V" is 7.
  table->form = 2;  // 3 rows of 3 columns do not fit in 8 values; row 2 is past the end
  refer(table.get(), kV);
  refer_second(table.get(), kG);
  g[0] = 2;
  EXPECT_EQ(eval(table.get()), 0);
}

TEST_F(DistributionsTest, SeedReadsAndSetsTheState) {
  random_set_seed(7);
  std::vector<double> from7(5);
  for (double& x : from7) x = random_uniform();

  reseed(99);
  random_uniform();
  const int32_t state = random_get_seed();
  Tree read;
  node_with(read.get(), FUNC_SEED, {}, 0);
  EXPECT_EQ(eval(read.get()), state);
  EXPECT_EQ(random_get_seed(), state);

  Tree set;
  node_with(set.get(), FUNC_SEED, {}, 1);
  constant(&set->subs[0], 7.9);
  // Setting the seed returns the state from before the change, and 7.9 is cut to 7, so the draws
  // that follow match those recorded from seed 7.
  EXPECT_EQ(eval(set.get()), state);
  for (double x : from7) EXPECT_EQ(random_uniform(), x);

  // 0 starts the sequence of 1, and -7 that of 7.
  random_set_seed(1);
  const double first_of_1 = random_uniform();
  // The old constant is freed before the same sub-expression is built again with a new value.
  func_free(&set->subs[0]);
  constant(&set->subs[0], 0);
  eval(set.get());
  EXPECT_EQ(random_uniform(), first_of_1);
  func_free(&set->subs[0]);
  constant(&set->subs[0], -7);
  eval(set.get());
  EXPECT_EQ(random_uniform(), from7[0]);
}

}  // namespace
