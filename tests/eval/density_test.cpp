/*
 * Checks the kinds that turn a value x into a density, a cumulative probability or a hazard, for
 * normal, skewed normal, log normal and uniform distributions. A table of cases fixes the results
 * when the parameters are coefficients; the later tests cover inputs that give NaN and the order
 * of evaluation. To show the order, uniform deviates are recorded from a seed, the generator is
 * set back to that seed, and the node is evaluated, so the result tells which operand took which
 * deviate.
 */
#include <cmath>
#include <vector>

#include "eval/evaluator.h"
#include "kind_fixture.h"

namespace {

class DensityTest : public KindTest {
 protected:
  // x from sub-expression 0, the parameters from the coefficients.
  double at(FuncKind kind, std::vector<double> params, double x) {
    Tree node;
    build(node.get(), kind, {}, 1);
    // The parameters go straight into coefs although build got an empty list, so the node needs
    // room there for three values, as many as the skewed cases pass.
    for (size_t i = 0; i < params.size(); ++i) node->coefs[i] = params[i];
    constant(&node->subs[0], x);
    return eval(node.get());
  }
};

TEST_F(DensityTest, DensitiesDistributionsAndHazards) {
  // The divisor is the square root of 2 pi, so peak is the standard normal density at its mean,
  // 0.398942. For the skewed cases with deviations 1 and 3 the height is 2 / ((1 + 3) *
  // 2.506628275) = 0.199471, and the left side holds 1 / (1 + 3) = 0.25 of the probability.
  const double peak = 1 / 2.506628275;
  const double e = std::exp(1.0);
  // The hazards are the density divided by the probability still to come: 0.398942 / 0.5 =
  // 0.797885 at the normal mean, and 1 / (10 - 5) = 0.2 midway through the uniform interval.
  struct Case {
    const char* what;
    FuncKind kind;
    std::vector<double> params;
    double x, expected, tolerance;
  } cases[] = {
      {"NORMAL PDF at the mean", FUNC_NORMAL_PDF, {0, 1}, 0, peak, 1e-15},
      {"NORMAL PDF one sd away", FUNC_NORMAL_PDF, {0, 1}, 1, peak * std::exp(-0.5), 1e-15},
      {"NORMAL PDF wider", FUNC_NORMAL_PDF, {3, 2}, 3, peak / 2, 1e-15},
      {"NORMAL CDF at the mean", FUNC_NORMAL_CDF, {5, 2}, 5, 0.5, 0},
      {"NORMAL CDF z = 1", FUNC_NORMAL_CDF, {0, 1}, 1, 0.841124, 1e-6},
      {"NORMAL CDF z = -1", FUNC_NORMAL_CDF, {0, 1}, -1, 0.158876, 1e-6},
      {"NORMAL CDF sd 0", FUNC_NORMAL_CDF, {0, 0}, 7, 0.5, 0},
      {"SKEWED PDF at the mode", FUNC_SKEWED_NORMAL_PDF, {0, 1, 3}, 0, 0.199471, 1e-6},
      {"SKEWED PDF left", FUNC_SKEWED_NORMAL_PDF, {0, 1, 3}, -1, 0.199471 * std::exp(-0.5), 1e-6},
      {"SKEWED PDF right", FUNC_SKEWED_NORMAL_PDF, {0, 1, 3}, 3, 0.199471 * std::exp(-0.5), 1e-6},
      {"SKEWED CDF at the mode", FUNC_SKEWED_NORMAL_CDF, {0, 1, 3}, 0, 0.25, 1e-15},
      {"SKEWED CDF left", FUNC_SKEWED_NORMAL_CDF, {0, 1, 3}, -1, 0.25 * 0.317752, 1e-6},
      {"SKEWED CDF right sd 0", FUNC_SKEWED_NORMAL_CDF, {0, 2, 0}, 0.5, 1, 1e-12},
      {"SKEWED CDF left sd 0", FUNC_SKEWED_NORMAL_CDF, {0, 0, 2}, -0.5, 0, 1e-12},
      {"LOG NORMAL PDF has no 1/x", FUNC_LOG_NORMAL_PDF, {0, 1}, 1, 0.39894228, 1e-8},
      {"LOG NORMAL PDF at 0", FUNC_LOG_NORMAL_PDF, {0, 1}, 0, 0, 0},
      {"LOG NORMAL CDF at 1", FUNC_LOG_NORMAL_CDF, {0, 1}, 1, 0.5, 0},
      {"LOG NORMAL CDF at e", FUNC_LOG_NORMAL_CDF, {0, 1}, e, 0.841124, 1e-6},
      {"LOG NORMAL CDF at 0", FUNC_LOG_NORMAL_CDF, {0, 1}, 0, 0, 0},
      {"NORMAL hazard at the mean", FUNC_NORMAL_TEMPORAL_PDF, {10, 1}, 10, 0.7978846, 1e-7},
      {"NORMAL hazard below", FUNC_NORMAL_TEMPORAL_PDF, {10, 1}, 9, 0.2876755, 1e-7},
      {"NORMAL hazard four sd above", FUNC_NORMAL_TEMPORAL_PDF, {10, 1}, 14, 1.4995, 1e-4},
      {"NORMAL hazard beyond four sd", FUNC_NORMAL_TEMPORAL_PDF, {10, 1}, 14.001, 1, 0},
      {"SKEWED hazard at the mode", FUNC_SKEWED_NORMAL_TEMPORAL_PDF, {0, 1, 3}, 0, 0.2659615, 1e-7},
      {"SKEWED hazard beyond four sd", FUNC_SKEWED_NORMAL_TEMPORAL_PDF, {0, 1, 3}, 12.5, 1, 0},
      {"LOG NORMAL hazard", FUNC_LOG_NORMAL_TEMPORAL_PDF, {0, 1}, 1, 0.7978846, 1e-7},
      {"UNIFORM hazard below", FUNC_UNIFORM_TEMPORAL_PDF, {0, 10}, -1, 0, 0},
      {"UNIFORM hazard at the start", FUNC_UNIFORM_TEMPORAL_PDF, {0, 10}, 0, 0.1, 1e-15},
      {"UNIFORM hazard midway", FUNC_UNIFORM_TEMPORAL_PDF, {0, 10}, 5, 0.2, 1e-15},
      {"UNIFORM hazard near the end", FUNC_UNIFORM_TEMPORAL_PDF, {0, 10}, 9, 1, 1e-12},
      {"UNIFORM hazard at the end", FUNC_UNIFORM_TEMPORAL_PDF, {0, 10}, 10, 1, 0},
      {"UNIFORM hazard after", FUNC_UNIFORM_TEMPORAL_PDF, {0, 10}, 12, 1, 0},
      {"UNIFORM hazard empty interval", FUNC_UNIFORM_TEMPORAL_PDF, {3, 3}, 3, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(at(c.kind, c.params, c.x), c.expected, c.tolerance) << c.what;
}

TEST_F(DensityTest, ZeroStandardDeviationsOutsideTheGuardedKinds) {
  // With x at the mean and a deviation of 0 the exponent is 0 / 0, hence NaN; the normal CDF gives
  // 0.5 for a deviation of 0 instead.
  EXPECT_TRUE(std::isnan(at(FUNC_NORMAL_PDF, {0, 0}, 0)));
  // The deviation is 1 here. It is the negative x, which has no real logarithm, that leads to NaN,
  // while x = 0 gives a density of 0.
  EXPECT_TRUE(std::isnan(at(FUNC_LOG_NORMAL_PDF, {0, 1}, -1)));
}

// x is evaluated last when the parameters come from sub-expressions.
TEST_F(DensityTest, OperandOrderByTheSubExpressionCount) {
  // u[k] is the deviate that the operand evaluated in place k receives once a block has reseeded
  // with 21.
  reseed(21);
  double u[4];
  for (double& x : u) x = random_uniform();
  auto normal = [](double d, double s) {
    return std::exp(-(d * d) / (s * s * 2)) * (1 / (s * 2.506628275));
  };

  {  // Three: mean (sub 1), sd (sub 2), then x (sub 0).
    Tree node;
    build(node.get(), FUNC_NORMAL_PDF, {}, 3);
    uniform(&node->subs[0], 0, 1);
    uniform(&node->subs[1], 10, 11);
    uniform(&node->subs[2], 1, 2);
    reseed(21);
    EXPECT_DOUBLE_EQ(eval(node.get()), normal(u[2] - (10 + u[0]), 1 + u[1]));
  }
  {  // Two: mean and sd from the sub-expressions, x from the first variable.
    Tree node;
    build(node.get(), FUNC_NORMAL_PDF, {}, 2);
    uniform(&node->subs[0], 0, 1);
    uniform(&node->subs[1], 1, 2);
    refer(node.get(), kG);
    g[0] = 0.25;
    reseed(21);
    EXPECT_DOUBLE_EQ(eval(node.get()), normal(0.25 - u[0], 1 + u[1]));
  }
  {  // Skewed, four: mode, left sd, right sd, then x.
    Tree node;
    build(node.get(), FUNC_SKEWED_NORMAL_PDF, {}, 4);
    uniform(&node->subs[0], 10, 11);
    uniform(&node->subs[1], 0, 1);
    uniform(&node->subs[2], 1, 2);
    uniform(&node->subs[3], 2, 3);
    reseed(21);
    // x is at least 10 and the mode below 1, so d is positive and the right deviation sr belongs
    // in the exponent.
    const double d = 10 + u[3] - u[0], sl = 1 + u[1], sr = 2 + u[2];
    EXPECT_DOUBLE_EQ(eval(node.get()),
                     (2 / ((sl + sr) * 2.506628275)) * std::exp(-(d * d) / (sr * sr * 2)));
  }
  {  // Skewed, three: mode, left sd, right sd from the sub-expressions, x from the variable.
    Tree node;
    build(node.get(), FUNC_SKEWED_NORMAL_CDF, {}, 3);
    constant(&node->subs[0], 1);
    constant(&node->subs[1], 1);
    constant(&node->subs[2], 3);
    refer(node.get(), kG);
    g[0] = 1;
    EXPECT_DOUBLE_EQ(eval(node.get()), 0.25);
  }
  {  // No sub-expressions: x from the variable, the parameters from the coefficients.
    Tree node;
    build(node.get(), FUNC_UNIFORM_TEMPORAL_PDF, {0, 10});
    refer(node.get(), kG);
    g[0] = 5;
    EXPECT_DOUBLE_EQ(eval(node.get()), 0.2);
  }
}

}  // namespace
