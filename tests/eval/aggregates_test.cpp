#include <cmath>
#include <limits>
#include <vector>

#include "eval/evaluator.h"
#include "kind_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// An operand that draws one random number and has the value 2.
constexpr double kDraw = 1e300;

struct Case {
  const char* what;
  FuncKind kind;
  int form;
  std::vector<double> operands;
  std::vector<double> codes;  // RELATION's operator codes, one per operand
  double expected;            // NaN: not a number expected
  int draws;                  // operands of kind kDraw that are evaluated
};

class AggregateTest : public KindTest {
 protected:
  // Evaluates the case; returns the value and sets *draws to the random numbers drawn.
  double run(const Case& c, int* draws) {
    Tree node;
    build(node.get(), c.kind, {}, static_cast<int>(c.operands.size()));
    for (size_t i = 0; i < c.codes.size() && static_cast<int32_t>(i) < node->coef_count; ++i)
      node->coefs[i] = c.codes[i];
    node->form = static_cast<int16_t>(c.form);
    for (size_t i = 0; i < c.operands.size(); ++i) {
      if (c.operands[i] == kDraw) {
        uniform(&node->subs[i], 2, 2);
      } else {
        // Each operand's value is carried half by its multiplier, so terms must use it.
        constant(&node->subs[i], c.operands[i] / 2);
        node->subs[i].multiplier = 2;
      }
    }
    reseed(11);
    const double value = eval(node.get());
    const double next = random_uniform();
    reseed(11);
    *draws = 0;
    while (*draws < 10 && random_uniform() != next) ++*draws;
    return value;
  }
};

TEST_F(AggregateTest, ValuesAndWhichOperandsAreEvaluated) {
  const Case cases[] = {
      {"SUM empty", FUNC_SUM, 0, {}, {}, 0, 0},
      {"OR empty", FUNC_SUM, 1, {}, {}, 0, 0},
      {"PRODUCT empty", FUNC_PRODUCT, 0, {}, {}, 1, 0},
      {"AND empty", FUNC_PRODUCT, 1, {}, {}, 1, 0},
      {"DIVIDE empty", FUNC_DIVIDE, 0, {}, {}, 1, 0},
      {"GEOMETRIC MEAN empty", FUNC_GEOMETRIC_MEAN, 0, {}, {}, 0, 0},
      {"MEAN empty", FUNC_MEAN, 0, {}, {}, 0, 0},
      {"MIN empty", FUNC_MIN, 0, {}, {}, -1, 0},
      {"MAX empty", FUNC_MAX, 0, {}, {}, -1, 0},
      {"RELATION empty", FUNC_RELATION, 0, {}, {}, 1, 0},
      {"SUM", FUNC_SUM, 0, {1, kDraw, 4}, {}, 7, 1},
      {"SUM with form 2 is arithmetic", FUNC_SUM, 2, {1, 1}, {}, 2, 0},
      {"OR stops at the first non-zero term", FUNC_SUM, 1, {0, 0.5, kDraw}, {}, 1, 0},
      {"OR of zeros", FUNC_SUM, 1, {0, kDraw, 0}, {}, 1, 1},
      {"OR goes past NaN", FUNC_SUM, 1, {kNaN, 0}, {}, 0, 0},
      {"AND gives the last term", FUNC_PRODUCT, 1, {2, 3}, {}, 3, 0},
      {"AND stops at 0", FUNC_PRODUCT, 1, {2, 0, kDraw}, {}, 0, 0},
      {"AND stops at NaN", FUNC_PRODUCT, 1, {kNaN, kDraw}, {}, 0, 0},
      {"PRODUCT", FUNC_PRODUCT, 0, {kDraw, 3, -1}, {}, -6, 1},
      {"PRODUCT stops once 0", FUNC_PRODUCT, 0, {0, kDraw}, {}, 0, 0},
      {"PRODUCT stops at NaN", FUNC_PRODUCT, 0, {kNaN, kDraw}, {}, kNaN, 0},
      {"DIVIDE 8 / 2 / 2", FUNC_DIVIDE, 0, {8, kDraw, 2}, {}, 2, 1},
      {"DIVIDE by 0", FUNC_DIVIDE, 0, {8, 0, kDraw}, {}, 0, 0},
      {"DIVIDE of 0 stops", FUNC_DIVIDE, 0, {0, 5, kDraw}, {}, 0, 0},
      {"DIVIDE by NaN", FUNC_DIVIDE, 0, {8, kNaN}, {}, 0, 0},
      {"GEOMETRIC MEAN", FUNC_GEOMETRIC_MEAN, 0, {kDraw, 8}, {}, 4, 1},
      {"GEOMETRIC MEAN stops at 0", FUNC_GEOMETRIC_MEAN, 0, {0, kDraw}, {}, 0, 0},
      {"GEOMETRIC MEAN of a negative product", FUNC_GEOMETRIC_MEAN, 0, {-2, 8}, {}, kNaN, 0},
      {"GEOMETRIC MEAN of one negative", FUNC_GEOMETRIC_MEAN, 0, {-2}, {}, -2, 0},
      {"MEAN", FUNC_MEAN, 0, {1, kDraw, 6}, {}, 3, 1},
      {"MIN", FUNC_MIN, 0, {3, 1}, {}, 1, 0},
      {"MIN below the start value", FUNC_MIN, 0, {-5, -7}, {}, -7, 0},
      {"MAX of negatives", FUNC_MAX, 0, {-5, -7}, {}, -5, 0},
      {"MAX", FUNC_MAX, 0, {1, kDraw, -3}, {}, 2, 1},
      {"RELATION < then <=", FUNC_RELATION, 0, {1, 2, 2}, {3, 4, 0}, 1, 0},
      {"RELATION < then <", FUNC_RELATION, 0, {1, 2, 2}, {3, 3, 0}, 0, 0},
      {"RELATION stops at a failure", FUNC_RELATION, 0, {3, 1, kDraw}, {3, 1, 0}, 0, 0},
      {"RELATION code 0 is equality", FUNC_RELATION, 0, {2, kDraw}, {0, 0}, 1, 1},
      {"RELATION code 7 is equality", FUNC_RELATION, 0, {2, 3}, {7, 0}, 0, 0},
      {"RELATION code 2", FUNC_RELATION, 0, {2, 3}, {2.9, 0}, 1, 0},
      {"RELATION codes 5 and 6", FUNC_RELATION, 0, {3, 2, 2}, {5, 6, 0}, 1, 0},
      {"RELATION of one operand", FUNC_RELATION, 0, {0}, {0}, 1, 0},
  };
  for (const Case& c : cases) {
    int draws = -1;
    const double value = run(c, &draws);
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(value)) << c.what;
    else EXPECT_DOUBLE_EQ(value, c.expected) << c.what;
    EXPECT_EQ(draws, c.draws) << c.what;
  }
}

TEST_F(AggregateTest, NegativeOperandCountIsItsAbsoluteValue) {
  Tree node;
  build(node.get(), FUNC_SUM, {}, 2);
  constant(&node->subs[0], 2);
  constant(&node->subs[1], 5);
  node->sub_count = -2;
  EXPECT_EQ(eval(node.get()), 7);
  node->sub_count = 2;
}

TEST_F(AggregateTest, DivisionByZeroIsLoggedOncePerProgramWithBivariateDivide) {
  const bool armed = fn_once_armed(FN_ONCE_DIVIDE);
  Tree divide;
  build(divide.get(), FUNC_DIVIDE, {}, 2);
  constant(&divide->subs[0], 8);
  constant(&divide->subs[1], 0);
  Tree bivariate;
  build(bivariate.get(), FUNC_BIVARIATE_DIVIDE, {}, 2);
  constant(&bivariate->subs[0], 1);
  constant(&bivariate->subs[1], 0);
  EXPECT_EQ(eval(bivariate.get()), 0);
  EXPECT_EQ(eval(divide.get()), 0);
  EXPECT_EQ(eval(divide.get()), 0);
  EXPECT_EQ(count_of(log_text_written(), "Error: attempt to divide by zero\n"), armed ? 1 : 0);
  EXPECT_FALSE(fn_once_armed(FN_ONCE_DIVIDE));
  EXPECT_EQ(errors_written(), "");
}

}  // namespace
