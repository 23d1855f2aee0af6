// Numeric, distribution and probability calls: folds, variable forms and sub-expression forms
// by operand class, on a grid of 10 columns.
#include <gtest/gtest.h>

#include "tests/lang/lse_construct_fixture.h"

namespace {

// Parses one call per case and compares the printed node with the expected text. A plain number
// means the call was folded while parsing, brackets hold constants kept as coefficients, and a
// leading "!" marks the message of a failed parse. Both tests pass a table to check, which parses
// each text as the main expression. The same call is repeated with constants, bare variables,
// linear terms and products, since the operand class decides the layout of the node.
struct Case {
  const char* text;
  const char* nodes;  // node shape, or "!" and the message
};

class Calls : public LseConstructTest {
 protected:
  void check(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(cases[i].text);
      // A failing case is reported with its source text, and the loop goes on to the next one.
      EXPECT_EQ(main_shape(cases[i].text), cases[i].nodes);
    }
  }
};

// Angles are in degrees, so SIN(90) is 1. In the two-operand arctangent the horizontal part comes
// first: ARCTAN(0, 1) is 90. ROUND takes a half upwards here: ROUND(2.5) + FLOOR(-2.5) + CEIL(2.1)
// is 3 - 3 + 3 = 3. A second operand gives the decimals to keep, so FLOOR(2.75, 1) is 2.7.
TEST_F(Calls, NumericFunctions) {
  // Linear operands are absorbed into coefficients where the node allows it. SIN(2 * x + 30) is
  // stored as 2 * (x + 15), hence [15,2]. COL(2 * x) keeps the divisor 10 and the reciprocal slope
  // 0.5, which is why a zero slope is reported as a division by 0. LOCATION is row * 10 + column:
  // (2, 3) folds to 23, (r, 3) becomes L(r;10,3), and sums of products have the 10 spread over
  // each row term.
  const Case cases[] = {
      {"ZERO + ONE", "SUM(ZERO(),ONE())"},
      {"CONSTANT(2 * 3)", "6"},
      // The bars and ABS build the same nodes.
      {"ABS(-3)", "3"},
      {"|-3|", "3"},
      {"ABS(x)", "ABS(x)"},
      {"|x * 2|", "ABS(L(x;2,0))"},
      // ROW and COL on 10 columns: the remainder takes the sign of the dividend.
      {"ROW(57)", "5"},
      {"COL(57)", "7"},
      {"COL(-3)", "-3"},
      {"ROW(x * 2)", "FLOOR(L(x;2,0)*0.1)"},
      {"COL(2 * x)", "MODULO(x)[10,0.5]"},
      {"COL(x + 1)", "MODULO(L(x;1,1))[10]"},
      {"COL(0 * x)", "!Cannot divide by 0!"},
      {"EXP(2 * x)", "EXP(x)[2,0,1]"},
      {"EXP ^ x * 2", "PRODUCT(EXP(x)[1,0,1],2)"},
      {"EXPONENTIAL(x + 1)", "EXP(L(x;1,1))"},
      {"LOG(x)", "LOG(x)[1,0,1]"},
      {"LOG(0)", "-inf"},
      {"POWER(x, 2)", "POWER(x)[2,0,1]"},
      {"POWER(2, x)", "POWER(2,x)"},
      {"POWER(2, 3)", "8"},
      {"MODULO(7, 3)", "1"},
      {"MODULO(-7, 3)", "-1"},
      {"MODULO(7, 0)", "!Cannot divide by 0!"},
      {"MODULO(x * 0, 3)", "!Cannot divide by 0!"},
      {"RESPONSE(x, 1, 2, 0.5)", "RESPONSE(x)[1,2,0.5]"},
      {"RESPONSE(x + 1, 1, 2, 0.5)", "RESPONSE(L(x;1,1))[1,2,0.5]"},
      {"RESPONSE(x, 1, y, 0.5)", "RESPONSE(x,1,y,0.5)"},
      {"SEED()", "SEED()"},
      {"SEED(5)", "SEED(5)"},
      {"ROUND(2.5) + FLOOR(-2.5) + CEIL(2.1)", "3"},
      {"FLOOR(x)", "FLOOR(x)"},
      {"CEILING(x * 2)", "CEILING(L(x;2,0))"},
      {"ROUND(3.14159, 2)", "3.14"},
      {"FLOOR(2.75, 1)", "2.7"},
      {"CEIL(2.71, 1)", "2.8"},
      {"CEIL(x, y)", "CEILING(x<y>)/1"},
      {"ROUND(x + 1, 2)", "ROUND(L(x;1,1),2)/1"},
      {"SIN(90)", "1"},
      {"COS(180)", "-1"},
      {"ASIN(1)", "90"},
      {"SIN(2 * x + 30)", "SIN(x)[15,2]"},
      {"ARCCOS(x)", "ARCCOS(x)[0,1]"},
      {"TAN(x * y)", "TAN(PRODUCT(x,y))[0]"},
      // A zero slope leaves the constant offset: folded.
      {"SIN(0 * x + 30)", "0.5"},
      {"ATAN(1, 1)", "45"},
      {"ARCTAN(0, 1)", "90"},
      {"ATAN(x, y)", "ARCTAN2(x<y>)"},
      {"ATAN(x, 1)", "ARCTAN2(x,1)"},
      {"CLAMP(x, 0, 1)", "CLAMP(x)[0,1]"},
      {"CLAMP(x * 2, 0, 1)", "CLAMP(L(x;2,0))[0,1]"},
      {"CLAMP(x, y, 1)", "CLAMP(x,y,1)"},
      {"MAX(2, 5)", "5"},
      {"MINIMUM(2, 5)", "2"},
      {"MAX(x, 5)", "MAX(x,5)"},
      {"LOCATION(2, 3)", "23"},
      {"LOCATION(r, 3)", "L(r;10,3)"},
      {"LOCATION(2, c)", "L(c;1,20)"},
      {"LOCATION(r * c, c)", "SUM(PRODUCT(r,c)*10,c)"},
      {"LOCATION(r * c + a * y, c * r + m * s)",
       "SUM(PRODUCT(r,c)*10,PRODUCT(a,y)*10,PRODUCT(c,r),PRODUCT(m,s))"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

// Nothing here is folded: constant operands become coefficients.
TEST_F(Calls, DistributionsAndProbabilityFunctions) {
  // For NORMAL the form tells which operands vary: none for two constants, 1 for the spread, 2 for
  // the mean, 3 for both as bare variables, and 4 once a sub-expression is involved. In form 2 the
  // constant spread comes first, so NORMAL(m, 1) gives [1,0]. The densities keep their parameters
  // as coefficients only while these are all constant: one variable parameter makes operands of
  // them all, as in NORMAL_PDF(x,m,2).
  const Case cases[] = {
      {"NORMAL(0, 1)", "NORMAL()[0,1]"},
      {"NORMAL(0, s)", "NORMAL(s)[0,0]/1"},
      {"NORMAL(m, 1)", "NORMAL(m)[1,0]/2"},
      {"NORMAL(m, s)", "NORMAL(m<s>)[0,0]/3"},
      {"NORMAL(m + 1, 1)", "NORMAL(L(m;1,1),1)/4"},
      {"SKEWED NORMAL(0, 1, 2)", "SKEWED_NORMAL()[0,1,2]"},
      {"SKEWED NORMAL(m, 1, 2)", "SKEWED_NORMAL(m,1,2)"},
      {"LOG NORMAL(0, 1)", "LOG_NORMAL()[0,1]"},
      {"WEIBULL(1, x)", "WEIBULL(1,x)"},
      {"NEGEXP(2)", "NEGEXP()[2]"},
      {"POISSON(3)", "POISSON()[3]"},
      {"POISSON(m)", "POISSON(m)"},
      {"UNIFORM(0, 1)", "UNIFORM()[0,1]"},
      {"UNIFORM(0, x)", "UNIFORM(0,x)"},
      // A normal density with constant parameters is a skewed one with equal spreads.
      {"NORMAL PDF(x, 0, 2)", "SKEWED_NORMAL_PDF(x)[0,2,2]"},
      {"NORMAL PDF(x + 1, 0, 2)", "SKEWED_NORMAL_PDF(L(x;1,1))[0,2,2]"},
      {"NORMAL PDF(x, m, 2)", "NORMAL_PDF(x,m,2)"},
      {"SKEWED NORMAL PDF(x, 0, 1, 3)", "SKEWED_NORMAL_PDF(x)[0,1,3]/1"},
      {"SKEWED NORMAL CDF(x, 0, 1, 3)", "SKEWED_NORMAL_CDF(x)[0,1,3]"},
      {"SKEWED NORMAL TEMPORAL PDF(t, 10, 2, 4)", "SKEWED_NORMAL_TEMPORAL_PDF(t)[10,2,4]"},
      {"SKEWED NORMAL TEMPORAL PDF(t * 2, m, 2, 4)", "SKEWED_NORMAL_TEMPORAL_PDF(L(t;2,0),m,2,4)"},
      {"NORMAL CDF(x, 0, 1)", "NORMAL_CDF(x)[0,1]"},
      {"NORMAL TEMPORAL PDF(t, 5, 1)", "NORMAL_TEMPORAL_PDF(t)[5,1]"},
      {"LOG NORMAL PDF(x + 1, 0, 1)", "LOG_NORMAL_PDF(L(x;1,1))[0,1]"},
      {"LOG NORMAL PDF(x, a, 1)", "LOG_NORMAL_PDF(x,a,1)"},
      {"LOG NORMAL CDF(x, 0, 1)", "LOG_NORMAL_CDF(x)[0,1]"},
      {"LOG NORMAL TEMPORAL PDF(t, 0, 1)", "LOG_NORMAL_TEMPORAL_PDF(t)[0,1]"},
      {"UNIFORM TEMPORAL PDF(t, 0, 5)", "UNIFORM_TEMPORAL_PDF(t)[0,5]"},
  };
  // The count comes from the array itself, so a case can be added without changing this line.
  check(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
