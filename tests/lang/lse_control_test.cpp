// Control statements, regions and iteration: the nodes and lists each construct builds, and
// the messages of the refused forms.
#include <gtest/gtest.h>

#include <string>

#include "tests/lang/lse_construct_fixture.h"

namespace {

// One table row. The expected text of a refused form is its message behind "!", so accepted and
// refused bodies can share a table and a single comparison.
struct Case {
  const char* body;   // the statements after the definitions
  const char* nodes;  // the main expression's shape, or "!" and the message
};

class Constructs : public LseConstructTest {
 protected:
  // Each row is parsed afresh by body_shape, which leaves its result in ce, so after a call ce
  // describes the last row. The count has to be passed in because the array arrives here as a
  // pointer.
  void check(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      // The trace names the failing body, since all rows share the one EXPECT line below.
      SCOPED_TRACE(cases[i].body);
      EXPECT_EQ(body_shape(cases[i].body), cases[i].nodes);
    }
  }
};

TEST_F(Constructs, ConditionalsAndLoops) {
  // In these shapes parentheses hold sub-expressions, braces the statement list and brackets
  // stored numbers; L(y;1,2) is 1 * y + 2. A block used as a statement is assigned to _gTMP, while
  // a bare IF ... THEN ... ELSE value is refused until a variable such as y takes it. SWITCH
  // stores its lowest class in brackets and makes one holder per integer from there, so class 3
  // with base 1 is the third holder. ZERO() is a gap and ZERO(){} a class without statements.
  // Class values are truncated: -1.5 becomes -1, and 2.7 collides with 2.
  const Case cases[] = {
      {"= IF x THEN 1 ELSE 2\n", "IF_THEN_ELSE(x,1,2)"},
      {"= IF x\nTHEN 1\nELSE IF y THEN 2 ELSE 3\n", "IF_THEN_ELSE(x,1,IF_THEN_ELSE(y,2,3))"},
      {"= IF x\n y = 1\n y += 2\nEND\n", "DECISION_IF(x){y=1;y=L(y;1,2)}"},
      {"= IF x\n y = 1\nELSE\n y = 2\nENDFN\n", "DECISION_IF(x,ZERO(){y=2}){y=1}"},
      // An empty ELSE part: a holder with an empty list.
      {"= IF x\n y = 1\nELSE\nEND\n", "DECISION_IF(x,ZERO(){}){y=1}"},
      // ELSE IF nests to the right; one END closes the chain.
      {"= IF x\n y = 1\nELSE IF a\n y = 2\nELSE IF m\n y = 3\nELSE\n y = 4\n}\n",
       "DECISION_IF(x,ZERO(){_gTMP=DECISION_IF(a,ZERO(){_gTMP=DECISION_IF(m,ZERO(){y=4}){y=3}}){y="
       "2}})"
       "{y=1}"},
      {"= WHILE x\n x -= 1\n IF y\n  y = 0\n END\nEND\n",
       "WHILE(x){x=L(x;1,-1);_gTMP=DECISION_IF(y){y=0}}"},
      {"= WHILE x\n IF a THEN 1 ELSE 2\nEND\n", "!Sub-assignment requires an assignment variable"},
      {"= WHILE x\n y = IF a THEN 1 ELSE 2\nEND\n", "WHILE(x){y=IF_THEN_ELSE(a,1,2)}"},
      // Cases 3, 1 and 5: holders for 1 to 5, lists in 1, 3 and 5.
      {"= SWITCH x\nCLASS 3:\n y = 3\nCLASS 1: y = 1\nFEATURE 5:\nEND\n",
       "SWITCH(x,ZERO(){y=1},ZERO(),ZERO(){y=3},ZERO(),ZERO(){})[1]"},
      {"= SWITCH x\nCLASS -1.5:\n y = 1\nEND\n", "SWITCH(x,ZERO(){y=1})[-1]"},
      {"= SWITCH x\nCLASS 2:\n y = 1\nCLASS 2.7:\n y = 2\nEND\n",
       "!Same class value used more than once in a switch"},
      {"= SWITCH x\nCLASS 0:\nCLASS 1000000000:\nEND\n",
       "!Class values of a switch lie too far apart"},
      {"= WAIT UNTIL x > 1\n", "WAIT_UNTIL(RELATION(x,1)[5,0])"},
      {"= WAIT UNTIL\n x\n", "WAIT_UNTIL(x)"},
      {"= PAUSE\n", "PAUSE()[-1]"},
      {"= PAUSE (5)\n", "PAUSE()[5]"},
      {"= PAUSE (t)\n", "PAUSE(ONE(),t)[0]"},
      {"= PAUSE (5) IF x\n", "PAUSE(x)[5]"},
      {"= PAUSE (t) IF\n x\n", "PAUSE(x,t)[0]"},
      {"= PAUSE IF x\n", "PAUSE(x)[-1]"},
      {"= DEBUG\n", "DEBUG()"},
      {"= DEBUG IF x\n", "DEBUG(x)"},
      {"= RECOMPUTE\n", "RECOMPUTE()"},
      {"= CRITICAL SECTION (2)\n", "CRITICAL_SECTION()[2]"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Constructs, ConstructsAsStatementsRunForTheirEffect) {
  // Three statements stand before the "=" and one after it, which decides the list each lands in.
  // The main expression is SEED(), not the SEED(5) statement.
  ASSERT_EQ(body_shape("DEBUG\nSEED(5)\nWAIT UNTIL x\n= SEED()\nPAUSE\n"), "SEED()");
  // The counts are asserted, not just expected, because the lines below index into both lists.
  ASSERT_EQ(ce.preliminary.count, 3);
  ASSERT_EQ(ce.consequent.count, 1);
  // A construct that names no target still needs one in the list, so its value goes to the scratch
  // variable.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ce.preliminary.target_vars[i], ASSIGN_TMP_CODE);
  // Entry 1 is SEED(5), the second of the three statements, so source order is kept.
  EXPECT_EQ(ce.preliminary.expressions[1].kind, FUNC_SEED);
  EXPECT_EQ(ce.consequent.expressions[0].kind, FUNC_PAUSE);
}

TEST_F(Constructs, Regions) {
  // The DECISION comes first among the sub-expressions, or ONE() when none is given; in a cost
  // surface the friction layer precedes it. Coordinates go into the brackets if all are constant;
  // a single variable such as r moves the whole set into sub-expressions and leaves zeros behind.
  // The last number of REGION CENTRED combines shape and wrapping: CARDINAL starts at 0, the
  // default at 2 and RECT at 4, and WRAPPED adds 1, so CARDINAL with WRAPPED gives 1. A location
  // list splits its entries instead: 5, x, 7 stores 5 and 7 as numbers and x as a sub-expression.
  const Case cases[] = {
      {"= REGION WHOLE MAP\n", "REGION_WHOLE_MAP(ONE())"},
      {"= STATIC REGION WHOLE MAP\n DECISION x > 0\n", "REGION_WHOLE_MAP(RELATION(x,0)[5,0])/1"},
      {"= STATIC REGION RECT (0, 0, 9, 9)\n", "REGION_RECT(ONE())[0,0,9,9]/1"},
      {"= REGION RECTANGLE (0, 0, r, 9)\n ? y\n", "REGION_RECT(y,0,0,r,9)[0,0,0,0]"},
      {"= REGION RECT\nBOTTOM: r\nLEFT: 0 TOP: 9\nRIGHT: 9\n",
       "REGION_RECT(ONE(),r,0,9,9)[0,0,0,0]"},
      {"= REGION CENTRED (5, 5)\n", "REGION_CENTRED(ONE())[5,5,2]"},
      {"= REGION CENTRED (5, 5, CARDINAL, WRAPPED)\n", "REGION_CENTRED(ONE())[5,5,1]"},
      {"= REGION CENTRED (5, 5, RECT, WRAPPED : 0)\n", "REGION_CENTRED(ONE())[5,5,4]"},
      {"= REGION CENTRED (r, c, WRAPPED : 1)\n DECISION y\n", "REGION_CENTRED(y,r,c)[0,0,3]"},
      {"= STATIC REGION CENTRED (5, 5)\n", "!parse error"},
      {"= REGION VECTOR (1, 2)\n", "REGION_VECTOR(ONE())[1,2,0]"},
      {"= REGION VECTOR (r, 2)\n", "REGION_VECTOR(ONE(),r,2)[0,0,0]"},
      {"= REGION COST SURFACE (r, c, friction)\nCOST 100\n",
       "REGION_COST_SURFACE(friction,ONE(),100,r,c)[0,0,0]/1"},
      {"= REGION COST SURFACE (1, 2, friction, f2, f3, WRAPPED)\nCOST x\nDECISION y\n",
       "REGION_COST_SURFACE(friction,y,x,VARIABLE(f2),VARIABLE(f3))[1,2,3]"},
      {"= REGION COST SURFACE (1, 2, x)\nCOST 1\n",
       "!Only simple layer variables supported for cost surfaces"},
      {"= REGION LEAST COST PATH (r, c)\nCOST 5\n", "REGION_LEAST_COST_PATH(ONE(),5,r,c)[0]"},
      {"= REGION LEAST COST PATH (r, c, friction)\n",
       "REGION_LEAST_COST_PATH_2(ONE(),VARIABLE(friction),r,c)[0]"},
      {"= REGION LEAST COST CORRIDOR (r, c, friction, f2, WRAPPED)\n",
       "REGION_LEAST_COST_PATH_2(ONE(),VARIABLE(friction),r,c,VARIABLE(f2))[3]/2"},
      {"= REGION LEAST COST CORRIDOR (r, c, WRAPPED)\nCOST 1\n",
       "REGION_LEAST_COST_PATH(ONE(),1,r,c)[3]/2"},
      {"= REGION LEAST COST PATH (r, c, friction, x)\n",
       "!Only simple layer variables supported for least cost paths"},
      {"= REGION LOCATION LIST (10, 20; 30)\n", "REGION_LOCATION_LIST(ONE())[10,20,30]"},
      {"= STATIC REGION LOCATION LIST (10)\n", "REGION_LOCATION_LIST(ONE())[10]/1"},
      {"= REGION LOCATION LIST\n5\nx\n7\nEND\n", "REGION_LOCATION_LIST(ONE(),x)[5,7]"},
      {"= REGION LOCATION LIST\nDECISION y\nONE\nZERO\nEND\n", "REGION_LOCATION_LIST(y)[1,0]"},
      {"= STATIC REGION LOCATION LIST (v, 3)\n", "REGION_LOCATION_LIST(v,ONE(),3)[4]/3"},
      {"= REGION LOCATION LIST (v[x], 3)\n",
       "!Cannot use complex variable specification in location list"},
      {"= REGION LOCATION LIST (Time, 3)\n",
       "!Variable of a location list must be a global variable or constant"},
      {"= REGION LOCATION (x)\n", "REGION_LOCATION_LIST(ONE(),x)"},
      {"= STATIC REGION LOCATION (x)\n", "REGION_LOCATION_LIST(ONE(),x)/1"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
  // The list of a variable names the variable's registry entry.
  body_shape("= REGION LOCATION LIST (v, 3)\n");
  // The bare 4 expected for v in the table depends on the order of the fixture's definitions; the
  // lookup ties the stored number to the variable itself.
  EXPECT_EQ(ce.main.coefs[0], registry_find(ce.registry, "v"));
}

// A cell-expression file may give its region after the definitions.
TEST_F(Constructs, CellExpressionFileRegion) {
  // Without a "=" in front, the region goes to ce.region and the main expression stays x.
  EXPECT_EQ(body_shape("REGION CENTRED (1, 1, CARDINAL)\n DECISION y\n= x\n"), "x");
  // A null region must end the test here, because the next line dereferences it.
  ASSERT_NE(ce.region, nullptr);
  EXPECT_EQ(shape(ce.registry, *ce.region), "REGION_CENTRED(y)[1,1,0]");
  // A region and an assignment give no value, so the main expression stays undefined.
  EXPECT_EQ(body_shape("REGION LOCATION LIST (3; 4)\ny = 1\n"), "UNDEFINED()");
  ASSERT_NE(ce.region, nullptr);
  EXPECT_EQ(shape(ce.registry, *ce.region), "REGION_LOCATION_LIST(ONE())[3,4]");
  EXPECT_EQ(body_shape("= REGION WHOLE MAP\n"), "REGION_WHOLE_MAP(ONE())");
  // After "=" the region is the main expression itself. The null also shows that the region of the
  // parse before is not carried over.
  EXPECT_EQ(ce.region, nullptr);
}

TEST_F(Constructs, Iteration) {
  // Constant bounds go into the brackets of INDEX_SEQUENCE; with r as a bound both become
  // sub-expressions. A row and column that are both constant fold to one cell number: (2, 3) on a
  // map ten columns wide is 2 * 10 + 3 = 23.
  const Case cases[] = {
      {"= OVER INDEX (1, 10)\n y += 1\nEND\n",
       "OVER_INDEX(INDEX_SEQUENCE(ONE())[-1,1,10]){y=L(y;1,1)}"},
      {"= OVER INDEX SEQUENCE (1, r)\nDECISION x\nEND\n",
       "OVER_INDEX(INDEX_SEQUENCE(x,1,r)[-1,0,0]){}"},
      {"= OVER REGION WHOLE MAP\n DECISION x\n y = 1\nEND\n",
       "OVER_REGION(REGION_WHOLE_MAP(x)){y=1}"},
      {"= AT LOCATION (2, 3)\n y = 1\nEND\n", "AT_LOCATION(23){y=1}"},
      {"= AT LOCATION (x)\n y = 1\nEND\n", "AT_LOCATION(x){y=1}"},
      {"= AT LOCATION x + 1\nEND\n", "AT_LOCATION(L(x;1,1)){}"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

// Block statements fill the stack: the push that finds it full reports that MAX_SUBSPECS is
// too small, with a final period for the first three bounds of a rectangle.
TEST_F(Constructs, FullStackMessages) {
  std::string filled = "= WHILE x\n";
  // The count is matched to MAX_SUBSPECS: it leaves so little room that the last construct of each
  // text overflows. A change of that limit needs a new count here.
  for (int i = 0; i < 498; ++i) filled += " y = 1\n";
  EXPECT_EQ(
      body_shape(filled + " OVER REGION RECT\n BOTTOM: 1 LEFT: 2 TOP: 3 RIGHT: 4\n END\nEND\n"),
      "!Too Many subfunctions!! - increase MAX_SUBSPECS.");
  // The same four bounds in parentheses end in the message without the period, so the two
  // spellings need separate expectations.
  EXPECT_EQ(body_shape(filled + " OVER REGION RECT (1, 2, 3, 4)\n END\nEND\n"),
            "!Too Many subfunctions!! - increase MAX_SUBSPECS");
  // The conditional reports the overflow with the period, as the labelled bounds do.
  EXPECT_EQ(body_shape(filled + " y = IF x THEN 1 ELSE 2\nEND\n"),
            "!Too Many subfunctions!! - increase MAX_SUBSPECS.");
}

}  // namespace
