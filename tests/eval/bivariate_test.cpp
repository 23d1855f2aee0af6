/*
 * Checks the two-operand kinds: sum, product, quotient, minimum and maximum, with operands read
 * from variables, layers or sub-expressions. Seeded draws show the order of evaluation, and the
 * last test follows the logging of a zero divisor through a flag kept for the whole program.
 */
#include <cmath>
#include <limits>

#include "eval/evaluator.h"
#include "kind_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class BivariateTest : public KindTest {
 protected:
  // The node reads a from "G" and b from "V"[3].
  double of_variables(FuncKind kind, int form, double a, double b) {
    Tree node;
    build(node.get(), kind);
    node->form = static_cast<int16_t>(form);
    refer(node.get(), kG);
    refer_second(node.get(), kV, 3);
    g[0] = a;
    v[3] = b;
    return eval(node.get());
  }
  // Leaves the form as the builder sets it, so it suits only rows that do not ask for form 1.
  double of_subs(FuncKind kind, double a, double b) {
    Tree node;
    return eval(with_constants(node.get(), kind, {a, b}));
  }
};

// Form 1 turns ADD into a logical OR and MULT into a logical AND. OR looks at the operands and not
// at their sum: 2 and -2 give 1, although they add up to 0.
TEST_F(BivariateTest, Values) {
  struct Case {
    const char* what;
    FuncKind kind;
    int form;
    double a, b, expected;
  } cases[] = {
      {"ADD", FUNC_BIVARIATE_ADD, 0, 2, -2, 0},
      {"OR of one non-zero", FUNC_BIVARIATE_ADD, 1, 2, -2, 1},
      {"OR of zeros", FUNC_BIVARIATE_ADD, 1, 0, 0, 0},
      {"MULT", FUNC_BIVARIATE_MULT, 0, 0.5, 4, 2},
      {"AND gives 1, not the last value", FUNC_BIVARIATE_MULT, 1, 0.5, 4, 1},
      {"AND with a zero", FUNC_BIVARIATE_MULT, 1, 0, 4, 0},
      {"DIVIDE", FUNC_BIVARIATE_DIVIDE, 0, 7, 2, 3.5},
      {"DIVIDE by zero", FUNC_BIVARIATE_DIVIDE, 0, 7, 0, 0},
      {"DIVIDE by NaN", FUNC_BIVARIATE_DIVIDE, 0, 7, kNaN, 0},
      {"MIN of equals", FUNC_BIVARIATE_MIN, 0, 3, 3, 3},
      {"MIN", FUNC_BIVARIATE_MIN, 0, 3, -1, -1},
      {"MAX", FUNC_BIVARIATE_MAX, 0, 1, 5, 5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(of_variables(c.kind, c.form, c.a, c.b), c.expected) << c.what;
    // Relies on the order of the enumeration: kinds from DIVIDE on are also run with
    // sub-expressions.
    if (c.kind >= FUNC_BIVARIATE_DIVIDE) {
      EXPECT_DOUBLE_EQ(of_subs(c.kind, c.a, c.b), c.expected) << c.what << " of subs";
    }
  }
}

TEST_F(BivariateTest, IntegerAndFloatLayersAtTheCurrentLocation) {
  cells_i[location] = -3;
  cells_f[location] = 0.25f;
  Tree node;
  build(node.get(), FUNC_BIVARIATE_ADD);
  refer(node.get(), code_i());
  refer_second(node.get(), code_f());
  EXPECT_EQ(eval(node.get()), -2.75);
  // SOURCE layers read at the SOURCE location.
  cells_i[source] = 6;
  cells_f[source] = 0.5f;
  // Negating the codes is enough to move both reads to the source cells: 6 + 0.5 = 6.5.
  node->first_var = -code_i();
  node->second_var = -code_f();
  EXPECT_EQ(eval(node.get()), 6.5);
}

TEST_F(BivariateTest, BothSubExpressionsAreEvaluatedInOrder) {
  reseed(5);
  const double u0 = random_uniform();
  const double u1 = random_uniform();
  Tree node;
  build(node.get(), FUNC_BIVARIATE_MIN, {}, 2);
  uniform(&node->subs[0], 0, 1);
  uniform(&node->subs[1], 10, 11);
  reseed(5);
  // The ranges do not overlap, so the minimum is the first operand, and it equals u0 only if that
  // operand drew first.
  EXPECT_EQ(eval(node.get()), u0);
  // A zero divisor still evaluates the dividend first.
  func_free(&node->subs[1]);  // ZERO
  // Changing the kind in place keeps the drawing dividend in subs[0].
  node->kind = FUNC_BIVARIATE_DIVIDE;
  reseed(5);
  EXPECT_EQ(eval(node.get()), 0);
  // u1 comes next, so the dividend took exactly one draw although the result is 0.
  EXPECT_EQ(random_uniform(), u1);
}

TEST_F(BivariateTest, DivisionByZeroLogsOncePerProgram) {
  // Sampled before dividing, since the first zero divisor disarms the flag and an earlier test may
  // already have done so.
  const int expected_lines = fn_once_armed(FN_ONCE_DIVIDE) ? 1 : 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(of_subs(FUNC_BIVARIATE_DIVIDE, 8, 0), 0);
  EXPECT_EQ(count_of(log_text_written(), "Error: attempt to divide by zero\n"), expected_lines);
  EXPECT_FALSE(fn_once_armed(FN_ONCE_DIVIDE));
  EXPECT_EQ(get_error_flag(), 0);
}

}  // namespace
