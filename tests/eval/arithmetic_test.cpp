/*
 * Checks the values eval gives for the rounding, exponential, response, step, modulo and clamp
 * kinds, and their less visible properties: operand order, reads of layer cells and the result of
 * a zero modulus. A table row becomes a single node whose operands are constants or variables, and
 * the result is compared with a value worked out by hand. The order tests record a few draws from
 * a seed, reseed with the same number and compare the result with a formula over the recorded
 * draws. The zero modulus test takes its expectation from a flag that outlives the test.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "eval/evaluator.h"
#include "kind_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One node of a one-value kind: constant sub-expressions, or (with none) the first variable
// "G" holding x and the second variable "V"[1] holding y.
struct Case {
  const char* what;
  FuncKind kind;
  // For ROUND, FLOOR and CEILING, 0 works to whole numbers and 1 to multiples of the second
  // operand.
  int form;
  // Entries past the node's own coefficient count are dropped, so a row may list more than the
  // kind holds.
  std::vector<double> coefs;
  std::vector<double> subs;
  // Used, like y, only when subs is empty.
  double x;
  double y;
  // The NaN test ignores this field, since NaN never compares equal to anything.
  double expected;
};

class ArithmeticTest : public KindTest {
 protected:
  double run(const Case& c) {
    Tree node;
    build(node.get(), c.kind, {}, static_cast<int>(c.subs.size()));
    // Coefficients as the kind's count rule gives them for this many sub-expressions.
    for (size_t i = 0; i < c.coefs.size() && static_cast<int32_t>(i) < node->coef_count; ++i)
      node->coefs[i] = c.coefs[i];
    // build takes no form, so it is set on the finished node before evaluation.
    node->form = static_cast<int16_t>(c.form);
    for (size_t i = 0; i < c.subs.size(); ++i) constant(&node->subs[i], c.subs[i]);
    // The choice is made for the whole node: one sub-expression is enough to leave both variables
    // unreferenced.
    if (c.subs.empty()) {
      refer(node.get(), kG);
      refer_second(node.get(), kV, 1);
      g[0] = c.x;
      v[1] = c.y;
    }
    return eval(node.get());
  }
};

// Bounds are inclusive in the step and response rows: STEP2 gives 7 at both 1 and 2. RESPONSE is 1
// between its bounds and falls off by the distance d outside them as exp(-d * d / (2 * w * w)), so
// 25 against an upper bound of 20 with w = 5 gives exp(-25 / 50). With w = 0 the exponent is minus
// infinity and the result 0.
TEST_F(ArithmeticTest, ValuesOfEveryKindAndForm) {
  // LOG gives this floor for 0 and for NaN. The variable form scales it like any other logarithm,
  // hence 3 * lo + 1.
  const double lo = std::log(1.2e-07);
  // With a sub-expression EXP ignores its coefficients; with a variable, {2, 1, 3} means 3 * exp(2
  // * x) + 1.
  const double e = std::exp(1.0);
  // ROUND is floor(value / step + 0.5) * step, so halves go up: -2.5 gives floor(-2) = -2, and
  // 1.26 by 0.5 gives floor(3.02) * 0.5 = 1.5. FLOOR by -2 takes 7 / -2 = -3.5 down to -4, which
  // times -2 is 8. MODULO works on the low 32 bits as a signed integer and lifts negative
  // remainders: 4294967295 becomes -1, and -1 by 5 gives 4.
  const Case cases[] = {
      {"ROUND half up", FUNC_ROUND, 0, {}, {2.5}, 0, 0, 3},
      {"ROUND negative half up", FUNC_ROUND, 0, {}, {-2.5}, 0, 0, -2},
      {"ROUND -2.6", FUNC_ROUND, 0, {}, {-2.6}, 0, 0, -3},
      {"ROUND 0.49999", FUNC_ROUND, 0, {}, {0.49999}, 0, 0, 0},
      {"ROUND of a variable", FUNC_ROUND, 0, {}, {}, 4.5, 0, 5},
      {"ROUND step 0.5", FUNC_ROUND, 1, {}, {1.26, 0.5}, 0, 0, 1.5},
      {"ROUND step 2", FUNC_ROUND, 1, {}, {7.3, 2}, 0, 0, 8},
      {"ROUND step from the second variable", FUNC_ROUND, 1, {}, {}, 1.26, 0.5, 1.5},
      {"FLOOR -0.5", FUNC_FLOOR, 0, {}, {-0.5}, 0, 0, -1},
      {"FLOOR step -2", FUNC_FLOOR, 1, {}, {7, -2}, 0, 0, 8},
      {"CEILING 1.2", FUNC_CEILING, 0, {}, {1.2}, 0, 0, 2},
      {"CEILING step 0.25", FUNC_CEILING, 1, {}, {}, 1.01, 0.25, 1.25},
      {"ABS", FUNC_ABS, 0, {}, {-3}, 0, 0, 3},
      {"ABS of a variable", FUNC_ABS, 0, {}, {}, -0.5, 0, 0.5},
      {"LINEAR", FUNC_LINEAR, 0, {2, -1}, {}, 3, 0, 5},
      {"EXP ignores coefficients", FUNC_EXP, 0, {5, 5, 5}, {1}, 0, 0, e},
      {"EXP variable form", FUNC_EXP, 0, {2, 1, 3}, {}, 1, 0, 3 * std::exp(2.0) + 1},
      {"LOG of 0", FUNC_LOG, 0, {}, {0}, 0, 0, lo},
      {"LOG of NaN", FUNC_LOG, 0, {}, {kNaN}, 0, 0, lo},
      {"LOG variable form", FUNC_LOG, 0, {2, 1, 3}, {}, 0.5, 0, 1},
      {"LOG variable form of 0", FUNC_LOG, 0, {2, 1, 3}, {}, 0, 0, 3 * lo + 1},
      {"POWER", FUNC_POWER, 0, {}, {2, 10}, 0, 0, 1024},
      {"POWER variable form", FUNC_POWER, 0, {2, 1, 3}, {}, 4, 0, 49},
      {"RESPONSE inside", FUNC_RESPONSE, 0, {10, 20, 5}, {15}, 0, 0, 1},
      {"RESPONSE at the upper bound", FUNC_RESPONSE, 0, {10, 20, 5}, {20}, 0, 0, 1},
      {"RESPONSE above", FUNC_RESPONSE, 0, {10, 20, 5}, {25}, 0, 0, std::exp(-0.5)},
      {"RESPONSE below", FUNC_RESPONSE, 0, {10, 20, 5}, {}, 5, 0, std::exp(-0.5)},
      {"RESPONSE four operands", FUNC_RESPONSE, 0, {}, {25, 10, 20, 5}, 0, 0, std::exp(-0.5)},
      {"RESPONSE zero decline rate", FUNC_RESPONSE, 0, {10, 20, 0}, {25}, 0, 0, 0},
      {"STEP at the threshold", FUNC_STEP, 0, {0, 1, 3}, {3}, 0, 0, 1},
      {"STEP below", FUNC_STEP, 0, {0, 1, 3}, {}, 2.999, 0, 0},
      {"STEP of NaN", FUNC_STEP, 0, {0, 1, 3}, {kNaN}, 0, 0, 0},
      {"STEP2 lower bound", FUNC_STEP2, 0, {7, 1, 2}, {1}, 0, 0, 7},
      {"STEP2 upper bound", FUNC_STEP2, 0, {7, 1, 2}, {2}, 0, 0, 7},
      {"STEP2 outside", FUNC_STEP2, 0, {7, 1, 2}, {2.5}, 0, 0, 0},
      {"STEP3 upper bound", FUNC_STEP3, 0, {0, 1, 1, 2}, {2}, 0, 0, 1},
      {"STEP3 outside", FUNC_STEP3, 0, {0, 1, 1, 2}, {}, 0, 0, 0},
      {"STEP3 of NaN", FUNC_STEP3, 0, {5, 1, 1, 2}, {kNaN}, 0, 0, 5},
      {"MODULO 7 by 3", FUNC_MODULO, 0, {}, {7, 3}, 0, 0, 1},
      {"MODULO -7 by 3", FUNC_MODULO, 0, {}, {-7, 3}, 0, 0, 2},
      {"MODULO -6 by 3", FUNC_MODULO, 0, {}, {-6, 3}, 0, 0, 0},
      {"MODULO 7 by -3", FUNC_MODULO, 0, {}, {7, -3}, 0, 0, 1},
      {"MODULO truncates", FUNC_MODULO, 0, {}, {7.9, 3}, 0, 0, 1},
      {"MODULO -1 by 5", FUNC_MODULO, 0, {}, {-1, 5}, 0, 0, 4},
      {"MODULO -10 by 5", FUNC_MODULO, 0, {}, {-10, 5}, 0, 0, 0},
      {"MODULO low 32 bits", FUNC_MODULO, 0, {}, {4294967295.0, 5}, 0, 0, 4},
      {"MODULO of NaN", FUNC_MODULO, 0, {}, {kNaN, 3}, 0, 0, 0},
      {"MODULO lowest int by -1", FUNC_MODULO, 0, {}, {-2147483648.0, -1}, 0, 0, 0},
      {"MODULO lowest int by 5", FUNC_MODULO, 0, {}, {-2147483648.0, 5}, 0, 0, 2},
      {"MODULO one sub-expression", FUNC_MODULO, 0, {3}, {7}, 0, 0, 1},
      {"MODULO class of a variable", FUNC_MODULO, 0, {3, 5}, {}, 17, 0, 0},
      {"CLAMP below", FUNC_CLAMP, 0, {0, 1}, {-3}, 0, 0, 0},
      {"CLAMP inside", FUNC_CLAMP, 0, {0, 1}, {0.5}, 0, 0, 0.5},
      {"CLAMP above", FUNC_CLAMP, 0, {0, 1}, {}, 7, 0, 1},
      {"CLAMP of NaN", FUNC_CLAMP, 0, {0, 1}, {kNaN}, 0, 0, 0},
      {"CLAMP three operands", FUNC_CLAMP, 0, {}, {7, 0, 1}, 0, 0, 1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(run(c), c.expected) << c.what;
  // Pins the floor itself, as the rows above would follow a changed constant in lo.
  EXPECT_NEAR(lo, -15.936, 1e-3);
}

TEST_F(ArithmeticTest, NotANumberWhereTheMathFunctionsGiveIt) {
  // A negative logarithm is not raised to the floor that 0 gets. ROUND by 0 divides 3 by 0, and
  // the infinity times the step 0 is NaN.
  const Case cases[] = {
      {"LOG of -1", FUNC_LOG, 0, {}, {-1}, 0, 0, 0},
      {"POWER of a negative base", FUNC_POWER, 0, {}, {-8, 0.5}, 0, 0, 0},
      {"ROUND step 0", FUNC_ROUND, 1, {}, {3, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_TRUE(std::isnan(run(c))) << c.what;
}

TEST_F(ArithmeticTest, LayerOperandsAtTheCurrentAndSourceLocation) {
  // The two cells differ in each layer, so reading the wrong location changes the result: LINEAR
  // gives 2 * 3 - 1 = 5 here and 2 * -4 - 1 = -9 at the source.
  cells_i[location] = 3;
  cells_i[source] = -4;
  cells_f[location] = 0.5f;
  cells_f[source] = 0.25f;
  Tree linear;
  build(linear.get(), FUNC_LINEAR, {2, -1});
  refer(linear.get(), code_i());
  EXPECT_EQ(eval(linear.get()), 5);
  // A negated layer code reads the cell at the source location instead of the current one.
  refer(linear.get(), -code_i());
  EXPECT_EQ(eval(linear.get()), -9);

  // ROUND to a step read from the second variable, with the node's stride.
  Tree round;
  build(round.get(), FUNC_ROUND);
  round->form = 1;
  g[0] = 1.3;
  refer(round.get(), kG);
  refer_second(round.get(), code_f());
  // The steps 0.5 and 0.25 are exact in float, so exact comparison holds: 1.3 / 0.5 rounds to 3,
  // giving 1.5, and 1.3 / 0.25 rounds to 5, giving 1.25.
  EXPECT_EQ(eval(round.get()), 1.5);
  refer_second(round.get(), -code_f());
  EXPECT_EQ(eval(round.get()), 1.25);
}

// Sub-expressions that draw show the order in which a kind evaluates them.
TEST_F(ArithmeticTest, OperandOrderIsObservableThroughDraws) {
  reseed(11);
  // Four draws cover the longest case, RESPONSE, which uses three and checks that the fourth is
  // still to come.
  double u[4];
  for (double& x : u) x = random_uniform();

  {  // POWER: the exponent first.
    Tree node;
    build(node.get(), FUNC_POWER, {}, 2);
    uniform(&node->subs[0], 1, 2);
    uniform(&node->subs[1], 0, 1);
    // The reseed comes right before eval, so that the node's first draw is u[0].
    reseed(11);
    EXPECT_DOUBLE_EQ(eval(node.get()), std::pow(1 + u[1], u[0]));
  }
  {  // MODULO: the modulus first.
    Tree node;
    build(node.get(), FUNC_MODULO, {}, 2);
    uniform(&node->subs[0], 1000, 2000);
    uniform(&node->subs[1], 2, 50);
    reseed(11);
    // Both operands are truncated to integers before the remainder is taken. The modulus range
    // starts at 2 and the value is positive, so neither the zero case nor the lift of negative
    // remainders interferes.
    const int64_t m = static_cast<int64_t>(2 + 48 * u[0]);
    const int64_t value = static_cast<int64_t>(1000 + 1000 * u[1]);
    EXPECT_EQ(eval(node.get()), static_cast<double>(value % m));
  }
  {  // ROUND with a step: the value, then the step.
    Tree node;
    build(node.get(), FUNC_ROUND, {}, 2);
    node->form = 1;
    uniform(&node->subs[0], 0, 100);
    uniform(&node->subs[1], 1, 2);
    reseed(11);
    const double s = 1 + u[1];
    EXPECT_DOUBLE_EQ(eval(node.get()), s * std::floor(100 * u[0] / s + 0.5));
  }
  {  // RESPONSE: x, the decline rate, the lower bound; no upper bound below the lower one.
    Tree node;
    build(node.get(), FUNC_RESPONSE, {}, 4);
    uniform(&node->subs[0], 0, 1);
    uniform(&node->subs[1], 5, 6);
    uniform(&node->subs[2], 10, 11);
    uniform(&node->subs[3], 1, 2);
    reseed(11);
    // The sub-expressions stand in the order x, lower bound, upper bound, decline rate, but the
    // rate is drawn second. With x at most 1 and the lower bound at least 5, x is below the range
    // whatever the seed.
    const double x = u[0], w = 1 + u[1], lower = 5 + u[2];
    EXPECT_DOUBLE_EQ(eval(node.get()), std::exp(-(x - lower) * (x - lower) / (w * w * 2)));
    // The next draw is still u[3], so the upper bound was not evaluated.
    EXPECT_EQ(random_uniform(), u[3]);
  }
  {  // CLAMP: no upper bound below the lower one.
    Tree node;
    build(node.get(), FUNC_CLAMP, {}, 3);
    uniform(&node->subs[0], 0, 1);
    uniform(&node->subs[1], 5, 6);
    uniform(&node->subs[2], 10, 11);
    reseed(11);
    // The value is at most 1 and the lower bound at least 5, so the lower bound is the result.
    EXPECT_DOUBLE_EQ(eval(node.get()), 5 + u[1]);
    EXPECT_EQ(random_uniform(), u[2]);
  }
}

TEST_F(ArithmeticTest, ZeroModulusGivesZeroAndLogsOncePerProgram) {
  // Has to be read before the first evaluation, which disarms the flag. If something earlier in
  // the same process used up the message, no line is expected.
  const int expected_lines = fn_once_armed(FN_ONCE_MODULO) ? 1 : 0;
  Tree node;
  build(node.get(), FUNC_MODULO, {}, 2);
  constant(&node->subs[0], 7);
  constant(&node->subs[1], 0);
  EXPECT_EQ(eval(node.get()), 0);
  EXPECT_EQ(eval(node.get()), 0);
  Tree variable_form;
  // In this form the modulus is the first coefficient, so the zero comes from there and must share
  // the flag with the sub-expression form.
  build(variable_form.get(), FUNC_MODULO, {0, 1});
  refer(variable_form.get(), kG);
  EXPECT_EQ(eval(variable_form.get()), 0);
  EXPECT_EQ(count_of(log_text_written(), "Error: attempt to divide by zero: modulo2\n"),
            expected_lines);
  EXPECT_FALSE(fn_once_armed(FN_ONCE_MODULO));
  // A zero modulus is only logged; it does not raise the error flag.
  EXPECT_EQ(get_error_flag(), 0);
}

}  // namespace
