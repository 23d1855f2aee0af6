/*
 * Evaluates trigonometric nodes in degrees and compares the results with known angles and ratios.
 * Constant arguments pass through two fixture helpers that build a new node per call; the variable
 * forms are built in the tests, which set a global or layer cells before evaluating. Several
 * expectations depend on MARBO_PI lying slightly above pi, which leaves tiny residues at right
 * angles.
 */
#include <cmath>
#include <limits>

#include "eval/constants.h"
#include "eval/evaluator.h"
#include "kind_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class TrigonometryTest : public KindTest {
 protected:
  double of(FuncKind kind, double a) {
    Tree node;
    return eval(with_constants(node.get(), kind, {a}));
  }
  double bearing(double p, double q) {
    Tree node;
    return eval(with_constants(node.get(), FUNC_ARCTAN2, {p, q}));
  }
};

// The inverse functions clamp to [-1, 1], and NaN gives the result of -1: -90 for ARCSIN, 180 for
// ARCCOS.
TEST_F(TrigonometryTest, DegreesWithTheEvaluationConstant) {
  struct Case {
    const char* what;
    FuncKind kind;
    double a, expected, tolerance;
  } cases[] = {
      {"SIN 30", FUNC_SIN, 30, 0.5, 1e-13},
      {"COS 90 is off zero", FUNC_COS, 90, -3.5e-15, 0.3e-15},
      {"COS 60", FUNC_COS, 60, 0.5, 1e-13},
      {"TAN 45", FUNC_TAN, 45, 1, 1e-13},
      {"TAN 90 moved off the pole", FUNC_TAN, 90, -4.77e8, 0.01e8},
      {"ARCSIN 0.5", FUNC_ARCSIN, 0.5, 30, 1e-12},
      {"ARCSIN limited", FUNC_ARCSIN, 1.5, 90, 1e-12},
      {"ARCSIN of NaN", FUNC_ARCSIN, kNaN, -90, 1e-12},
      {"ARCCOS limited", FUNC_ARCCOS, -3, 180, 1e-12},
      {"ARCCOS of NaN", FUNC_ARCCOS, kNaN, 180, 1e-12},
      {"ARCTAN 1", FUNC_ARCTAN, 1, 45, 1e-12},
      {"ARCTAN takes any argument", FUNC_ARCTAN, 2, 63.4349488, 1e-6},
  };
  for (const Case& c : cases) EXPECT_NEAR(of(c.kind, c.a), c.expected, c.tolerance) << c.what;
  EXPECT_NE(of(FUNC_COS, 90), 0.0);
  EXPECT_EQ(MARBO_PI, 3.1415926535898);
}

TEST_F(TrigonometryTest, TangentIsMovedOnlyAtExactlyPlusOrMinusNinety) {
  // Without the move, the constant's error of about 3.4e-15 radians at 90 degrees would give a
  // magnitude near 3e14, above the upper bound.
  EXPECT_GT(std::fabs(of(FUNC_TAN, -90)), 1e8);
  EXPECT_LT(std::fabs(of(FUNC_TAN, -90)), 1e9);
  // Near 270 and 450 the small error of the constant alone keeps the value finite: far larger
  // than a moved angle would give.
  EXPECT_GT(std::fabs(of(FUNC_TAN, 270)), 1e12);
  EXPECT_GT(std::fabs(of(FUNC_TAN, 450)), 1e12);
}

TEST_F(TrigonometryTest, VariableFormScalesAfterTheOffset) {
  // 2 x + 20 as parsed: c0 = 10, c1 = 2.
  Tree node;
  build(node.get(), FUNC_SIN, {10, 2});
  refer(node.get(), kG);
  // 2 * (5 + 10) = 30 degrees, whose sine is 0.5.
  g[0] = 5;
  EXPECT_NEAR(eval(node.get()), 0.5, 1e-13);
}

TEST_F(TrigonometryTest, ArcTangentTwoGivesCompassBearings) {
  struct Case {
    double p, q, expected;
  } cases[] = {
      {1, 0, 90}, {0, -1, 180}, {-1, 0, 270}, {1, 1, 45}, {-1, 1, 315}, {-1, -1, 225}, {1, -1, 135},
  };
  for (const Case& c : cases) {
    const double b = bearing(c.p, c.q);
    EXPECT_NEAR(b, c.expected, 1e-9) << c.p << ", " << c.q;
    EXPECT_GE(b, 0.0);
    EXPECT_LT(b, 360.0);
  }
  EXPECT_EQ(bearing(1, 0), 90.0);
  // Half of MARBO_PI exceeds half of pi by about 1.9e-13 degrees, the residue accepted here for
  // north.
  const double north = bearing(0, 1);
  EXPECT_GT(north, 0.0);
  EXPECT_NEAR(north, 2e-13, 1e-13);

  // Two variables: p from the first, q from the second, layers at the current location.
  Tree node;
  build(node.get(), FUNC_ARCTAN2);
  refer(node.get(), code_i());
  refer_second(node.get(), code_f());
  cells_i[location] = -1;
  cells_f[location] = -1.0f;
  EXPECT_NEAR(eval(node.get()), 225, 1e-9);
  // Unlike the equal pair before, this one shows the operand order: swapped, 0 and -2 would give
  // 270.
  cells_i[location] = 0;
  cells_f[location] = -2.0f;
  EXPECT_NEAR(eval(node.get()), 180, 1e-9);
}

}  // namespace
