// Bit functions, aggregates and comparison chains: source text to node shape or message.
#include <gtest/gtest.h>

#include "tests/lang/lse_construct_fixture.h"

namespace {

// Parses short cell expressions and compares the resulting node, printed as text, with the
// expected string. Tables of cases go through check_main, for text placed after "= ", or
// check_body, for whole statements with their own line breaks. In the shapes, operands stand in
// parentheses, coefficients in brackets and the form after a slash; L(x;2,0) is the linear x * 2 +
// 0. Where the printed shape is not enough, a test reads ce.main directly, which holds the result
// of the latest parse, so the parse must come first.
struct Case {
  const char* text;
  const char* nodes;  // node shape, or "!" and the message
};

class BitsAggregates : public LseConstructTest {
 protected:
  void check_main(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(cases[i].text);
      // Compares a std::string with the literal, so the contents are compared. A mismatch does not
      // stop the loop, and the trace names the failing text.
      EXPECT_EQ(main_shape(cases[i].text), cases[i].nodes);
    }
  }
  void check_body(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(cases[i].text);
      EXPECT_EQ(body_shape(cases[i].text), cases[i].nodes);
    }
  }
};

// The operand kinds decide where a constant goes. With a bare variable SETAT keeps mask, then
// value, as coefficients, whereas SETRANGE keeps the value first and then the two ends: [1,2,5].
// One variable end turns both ends into operands and leaves just the value in brackets. A constant
// fourth operand of SETAT is limited to 0..1, so 1.5 becomes 1 and -0.2 becomes 0.
TEST_F(BitsAggregates, BitFunctions) {
  // A bit list turns into a mask with one power of two per bit: 3-5 gives 8 + 16 + 32 = 56 and 0;2
  // gives 1 + 4 = 5. The repeated bit in 1;1;4-5 counts once: 2 + 16 + 32 = 50. For a bare
  // variable, a backward range such as 5-2 or a bit outside the word, such as 40 or -3, gives mask
  // 0. With a sub-expression as the value, 40 stays 40.
  const Case cases[] = {
      // Masks and single bits on a bare variable become coefficients.
      {"SETAT(x, 3, 1)", "SETAT(x)[8,1]"},
      {"SETAT(x, 3-5, 1)", "SETAT(x)[56,1]"},
      {"SETAT(x, 3+5, 1)", "SETAT(x)[56,1]"},
      {"SETAT(x, 0;2, 2)", "SETAT(x)[5,2]"},
      {"SETAT(x, 1;1;4-5, 0)", "SETAT(x)[50,0]"},
      {"SETAT(x, 5-2, 1)", "SETAT(x)[0,1]"},
      {"SETAT(x, 40, 1)", "SETAT(x)[0,1]"},
      {"SETAT(x, -3, 1)", "SETAT(x)[0,1]"},
      {"SETAT(x, (3), 1)", "SETAT(x)[8,1]"},
      {"SETAT(x, y, 1)", "SETAT(x,y)[0,1]"},
      // Any other value operand: sub-expressions, an in-range constant bit as its mask.
      {"SETAT(x+1, 3, 1)", "SETAT(8,L(x;1,1))[0,1]"},
      {"SETAT(x+1, 40, 1)", "SETAT(40,L(x;1,1))[0,1]"},
      {"SETAT(x+1, 0;1, 1)", "SETAT(3,L(x;1,1))[0,1]"},
      {"SETAT(x, 0;1, 1, 1.5)", "SETAT_RANDOM(x)[3,1,1]"},
      {"SETAT(x, 0;1, 1, -0.2)", "SETAT_RANDOM(x)[3,1,0]"},
      {"SETAT(x, 3, 2, y)", "SETAT_RANDOM(x,y)[8,2,0]"},
      {"SETAT(x, y, 1, 0.5)", "SETAT_RANDOM(x,0.5,y)[0,1,0]"},
      {"SETAT(x * 2, 0-1, 1, y)", "SETAT_RANDOM(y,3,L(x;2,0))[0,1,0]"},
      {"SETAT(x * 2, 4, 1, y)", "SETAT_RANDOM(y,16,L(x;2,0))[0,1,0]"},
      {"SETAT(x, 3+y, 1)", "!parse error"},
      {"SETRANGE(x, 2, 5, 1)", "SETRANGE(x)[1,2,5]"},
      {"SETRANGE(x, y, 5, 1)", "SETRANGE(x,y,5)[1]"},
      {"SETRANGE(x+1, 2, 5, 0)", "SETRANGE(2,5,L(x;1,1))[0]"},
      {"SELECTAT(x, 2-4)", "SELECTAT(x)[28]"},
      {"SELECTAT(x, 2)", "SELECTAT(x)[4]"},
      {"SELECTAT(x, y)", "SELECTAT(x,y)[0]"},
      {"SELECTAT(x * 2, 3)", "SELECTAT(8,L(x;2,0))[0]"},
      {"SELECTAT(x * 2, 1;2)", "SELECTAT(6,L(x;2,0))[0]"},
      // Shifts and bitwise operators: the second operand first in the sub-expression form.
      {"SHIFT LEFT(x, 2)", "SHIFT_LEFT(x)[2]"},
      {"SHIFT LEFT(x*2, y)", "SHIFT_LEFT(y,L(x;2,0))"},
      {"SHIFT RIGHT(x, y)", "SHIFT_RIGHT(x,y)"},
      {"BITWISE OR(x, 1)", "BITWISE_OR(x)[1]"},
      {"BITWISE ||(x, 1)", "BITWISE_OR(x)[1]"},
      {"BITWISE &(x, y)", "BITWISE_AND(x,y)"},
      {"BITWISE AND(x + 1, 6)", "BITWISE_AND(6,L(x;1,1))"},
      {"BITWISE EXCLUSIVE OR(x, 3)", "BITWISE_XOR(x)[3]"},
      {"BITWISE XOR(x, 3)", "BITWISE_XOR(x)[3]"},
      {"BITWISE ~x", "BITWISE_NOT(x)"},
      {"BITWISE !(x + 1)", "BITWISE_NOT(L(x;1,1))"},
      {"BITWISE NOT x", "BITWISE_NOT(x)"},
      {"MAX POSITION(x)", "MAX_POSITION(x)"},
      {"MINIMUM POSITION(x * y)", "MIN_POSITION(PRODUCT(x,y))"},
  };
  check_main(cases, std::size(cases));
}

TEST_F(BitsAggregates, HighBitsEnterAsUnsignedValues) {
  // Bits 31 and 0 make 2^31 + 1 = 2147483649, which a signed 32-bit mask would turn negative. The
  // prefix check confirms the node kind before its coefficient is read.
  ASSERT_EQ(main_shape("SETAT(x, 31;0, 1)").substr(0, 6), "SETAT(");
  EXPECT_EQ(ce.main.coefs[0], 2147483649.0);
  ASSERT_EQ(main_shape("SELECTAT(x, 0-31)").substr(0, 9), "SELECTAT(");
  EXPECT_EQ(ce.main.coefs[0], 4294967295.0);
  ASSERT_EQ(main_shape("SELECTAT(x * 2, 31)").substr(0, 9), "SELECTAT(");
  // The value is a sub-expression here, so the mask 2^31 is a constant operand, the first one, and
  // not a coefficient of the main node.
  EXPECT_EQ(ce.main.subs[0].coefs[0], 2147483648.0);
}

TEST_F(BitsAggregates, AggregatesAndComparisonChains) {
  // Comparison chains share one RELATION node, with the codes == 1, NEQ 2, < 3, <= 4, > 5 and >=
  // 6. The code is stored once per operand and again as the form, so ORDERED over three operands
  // gives [4,4,4]/4. OR and AND reuse SUM and PRODUCT and are told apart by form 1. A block may
  // close with END, END and a name, or a brace, but an empty one is a parse error.
  const Case cases[] = {
      {"= SUM\n a\n y\nEND\n", "SUM(a,y)"},
      {"= OR\n a\n y\n c\nEND\n", "SUM(a,y,c)/1"},
      {"= PRODUCT\n a\n y * 2\nEND\n", "PRODUCT(a,L(y;2,0))"},
      {"= AND\n a\n y\n}\n", "PRODUCT(a,y)/1"},
      {"= DIVIDE\n a\n 2\nEND name\n", "DIVIDE(a,2)"},
      {"= GEOMETRIC MEAN\n a\n y\nEND\n", "GEOMETRIC_MEAN(a,y)"},
      {"= AVERAGE\n a\nEND\n", "MEAN(a)"},
      {"= MINIMUM\n a\n y\n c\nEND\n", "MIN(a,y,c)"},
      {"= MAX\n a\n SUM\n  y\n  c\n END\nEND\n", "MAX(a,SUM(y,c))"},
      {"= ORDERED\n 1\n 2\n 2\nEND\n", "RELATION(1,2,2)[4,4,4]/4"},
      {"= STRICT ORDERED\n a\n y\nEND\n", "RELATION(a,y)[3,3]/3"},
      {"= ==\n a\n y\nEND\n", "RELATION(a,y)[1,1]/1"},
      {"= NEQ\n a\n y\nEND\n", "RELATION(a,y)[2,2]/2"},
      {"= <\n a\n y\nEND\n", "RELATION(a,y)[3,3]/3"},
      {"= LESS OR EQUAL\n a\n y\nEND\n", "RELATION(a,y)[4,4]/4"},
      {"= >\n a\n y\nEND\n", "RELATION(a,y)[5,5]/5"},
      {"= >=\n a\n y\nEND\n", "RELATION(a,y)[6,6]/6"},
      {"= SUM\nEND\n", "!parse error"},
  };
  check_body(cases, std::size(cases));
}

// When a region comes first, the node becomes COMBINE_OVER_REGION and first_var holds the kind of
// the combining function, not a variable. The form is the one the aggregate has without a region.
// For relations the coefficients are a leading 1 and then the code once per operand after the
// region: > with one operand gives {1, 5}.
TEST_F(BitsAggregates, ARegionFirstCombinesOverItsCells) {
  struct RegionCase {
    const char* text;
    int first_var, form;
    std::vector<double> coefs;
  } cases[] = {
      {"= AND\n REGION WHOLE MAP\n a\nEND\n", FUNC_PRODUCT, 1, {}},
      {"= MEAN\n REGION WHOLE MAP\n a\n y\nEND\n", FUNC_MEAN, 0, {}},
      {"= >\n REGION WHOLE MAP\n a\nEND\n", FUNC_RELATION, 5, {1, 5}},
      {"= ORDERED\n REGION RECT(0, 0, 2, 2)\n a\n y\nEND\n", FUNC_RELATION, 4, {1, 4, 4}},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string s = body_shape(c.text);
    // The compared name with its parenthesis is 20 characters long. A mismatch stops the test
    // here, before fields of some other node are read.
    ASSERT_EQ(s.substr(0, 20), "COMBINE_OVER_REGION(");
    EXPECT_EQ(ce.main.first_var, c.first_var);
    EXPECT_EQ(ce.main.form, c.form);
    // The region is the first sub-expression; the check relies on the region kinds being numbered
    // from FUNC_REGION_WHOLE_MAP upwards.
    EXPECT_EQ(ce.main.subs[0].kind >= FUNC_REGION_WHOLE_MAP, true);
    EXPECT_EQ(std::vector<double>(ce.main.coefs, ce.main.coefs + ce.main.coef_count), c.coefs);
  }
}

}  // namespace
