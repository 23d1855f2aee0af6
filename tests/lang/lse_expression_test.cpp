// Expressions and statements of landscape event files: operator grouping and folding, relation
// chains, variable references and indices, assignments and their lists, and the work limits.
#include <gtest/gtest.h>

#include <string>

#include "eval/evaluator.h"
#include "lang/lse_parse_state.h"
#include "runtime/frame.h"
#include "tests/lang/lse_shape.h"
#include "tests/lang/lse_text_fixture.h"

namespace {

// Sizes matter to the expected shapes: t has rows of 4, so t[1,2] is element 6, and L stands for
// three layers numbered 0 to 2. half is a constant that can fold.
const char* const kDefinitions =
    "DEFINITIONS\n"
    "GLOBAL VAR: a, b, c, d, x, y, z, i, j, k\n"
    "GLOBAL VAR: v[5], t[3,4]\n"
    "LAYER: L[3], elev\n"
    "CELL VAR: cv\n"
    "CONSTANT: half = 0.5\n"
    "ENDDEF\n";

// Turns parse results into text so that tests can compare whole trees. Both parse_ce and main_of
// leave the parsed expression in ce, and several tests look there for what the text does not show.
class Expressions : public LseTextTest {
 protected:
  // The main expression of a cell expression made of the definitions and "= text", or the
  // first error message.
  std::string main_of(const std::string& text) {
    // A refused text comes back as "error: " and its first message, so a table can expect either
    // outcome.
    if (parse_ce(std::string("CELLEXPR: t\n") + kDefinitions + "= " + text + "\n") != 1)
      return "error: " + first_error();
    // An accepted expression must also leave the log empty.
    EXPECT_EQ(take_log(), "");
    return shape(ce.registry, ce.main);
  }
  // The assignments of a list as "target := value" texts, one per line.
  std::string list_of(const AssignmentList& list, const Registry* reg) {
    // Writes the list in stored order, which is the order in which the assignments run. A 0 in
    // index_vars means the target has no variable index.
    std::string s;
    for (int n = 0; n < list.count; ++n) {
      // With an index variable, target_elems belongs to the index and not to the target, so the
      // target is printed with element 0.
      s += shape_variable(reg, list.target_vars[n], list.index_vars[n] ? 0 : list.target_elems[n]);
      // An element in one's complement: the index chooses among the layer's channels.
      const int e = list.target_elems[n];
      // A stored -1 is element 0 of the index, since ~(-1) is 0, and prints as "<~k>"; a plain 0
      // prints as "<k>".
      if (list.index_vars[n])
        s += (e < 0 ? "<~" : "<") + shape_variable(reg, list.index_vars[n], e < 0 ? ~e : e) + ">";
      s += " := " + shape(reg, list.expressions[n]) + "\n";
    }
    return s;
  }
};

TEST_F(Expressions, OperatorsGroupAsTheLanguageDefines) {
  struct Case {
    const char* text;
    const char* shape;
  };
  // Relation numbers follow the operators: 1 is ==, 2 !=, 3 <, 4 <=, 5 > and 6 >=, with a closing
  // 0, so a == b != c > d gives [1,2,5,0]. NOT a is a == 0. OR is a sum and AND a product, marked
  // /1. Grouping can surprise: a < b AND c < d is read as ((a < b) AND c) < d, and a OR b AND c as
  // (a OR b) AND c. Powers group to the left, while x / (y / z) keeps its inner quotient.
  const Case cases[] = {
      {"a + b AND c", "PRODUCT(SUM(a,b),c)/1"},
      {"a AND b + c", "SUM(PRODUCT(a,b)/1,c)"},
      {"a OR b * c", "SUM(a,PRODUCT(b,c))/1"},
      {"a OR b + c", "SUM(a,b,c)"},
      {"a OR b AND c", "PRODUCT(SUM(a,b)/1,c)/1"},
      {"a < b AND c < d", "RELATION(PRODUCT(RELATION(a,b)[3,0],c)/1,d)[3,0]"},
      {"a < b + c", "RELATION(a,SUM(b,c))[3,0]"},
      {"a < b <= c", "RELATION(a,b,c)[3,4,0]"},
      {"a < b < (c < d)", "RELATION(a,b,c,d)[3,3,3,0]"},
      {"(a < b) <= c", "RELATION(RELATION(a,b)[3,0],c)[4,0]"},
      {"a == b != c > d", "RELATION(a,b,c,d)[1,2,5,0]"},
      {"a GREATER OR EQUAL b", "RELATION(a,b)[6,0]"},
      {"NOT a < b", "RELATION(RELATION(a,0)[1,0],b)[3,0]"},
      {"NOT a + b", "SUM(RELATION(a,0)[1,0],b)"},
      {"a * b ^ c", "PRODUCT(a,POWER(b,c))"},
      {"a - b * c", "SUM(a,PRODUCT(b,c)*-1)"},
      {"x - y - z", "SUM(x,y*-1,z*-1)"},
      {"x - (y - z)", "SUM(x,y*-1,z)"},
      {"x + y OR z", "SUM(x,y,z)/1"},
      {"(x OR y) + z", "SUM(x,y,z)"},
      {"x OR y OR z", "SUM(x,y,z)/1"},
      {"x * y * (z * a)", "PRODUCT(x,y,z,a)"},
      {"x / y / z", "DIVIDE(x,y,z)"},
      {"x / (y / z)", "DIVIDE(x,DIVIDE(y,z))"},
      {"x ^ 2", "POWER(x)[2,0,1]"},
      {"(x + 1) ^ 2", "POWER(L(x;1,1),2)"},
      {"x ^ y ^ 2", "POWER(POWER(x,y),2)"},
      {"(2 * x) % 5", "MODULO(x)[5,0.5]"},
      {"(x + 1) % 5", "MODULO(L(x;1,1),5)"},
      {"x % y", "MODULO(x,y)"},
      {"(c ? 1 : x)", "IF_THEN_ELSE(c,1,x)"},
      {"a [==] b", "MATRIX_EQUAL(a<b>)[0,0]"},
  };
  for (const Case& c : cases) EXPECT_EQ(main_of(c.text), c.shape) << c.text;
}

// Long chains of like operators grow one node and keep every term in order, with its sign
// or relation.
TEST_F(Expressions, LongChainsKeepEveryTerm) {
  // Long enough that a node with a small fixed number of terms would fail.
  const int n = 3000;
  std::string sum = "x", sum_shape = "SUM(x";
  std::string product = "x", product_shape = "PRODUCT(x";
  std::string quotient = "x", quotient_shape = "DIVIDE(x";
  std::string relation = "a", relation_shape = "RELATION(a", relations;
  // Each pass adds one operator and its operand to the four texts and to the shapes expected of
  // them.
  for (int i = 1; i < n; ++i) {
    // Alternating the operators and operands makes a lost, swapped or wrongly signed term visible
    // in the comparison.
    const bool odd = i % 2 == 1;
    sum += odd ? " - y" : " + z";
    sum_shape += odd ? ",y*-1" : ",z";
    product += odd ? " * y" : " * z";
    product_shape += odd ? ",y" : ",z";
    quotient += odd ? " / y" : " / z";
    quotient_shape += odd ? ",y" : ",z";
    relation += odd ? " < b" : " <= c";
    relation_shape += odd ? ",b" : ",c";
    // Code 3 stands for < and 4 for <=; the closing 0 is added once, after the loop.
    relations += odd ? "3," : "4,";
  }
  EXPECT_EQ(main_of(sum), sum_shape + ")");
  EXPECT_EQ(main_of(product), product_shape + ")");
  EXPECT_EQ(main_of(quotient), quotient_shape + ")");
  EXPECT_EQ(main_of(relation), relation_shape + ")[" + relations + "0]");
}

TEST_F(Expressions, ConstantsFoldAndLinearNodesAbsorbThem) {
  struct Case {
    const char* text;
    const char* shape;
  };
  // OR adds and AND multiplies, so 1 OR 1 is 2 and 2 AND 3 is 6. The minus of -2 belongs to the
  // number, which makes -2 ^ 2 equal 4. The remainder truncates its operands and keeps the sign of
  // the first: 7.9 % -3 is 7 % -3 = 1. half * NUMROWS is 0.5 * 10. L(x;p,q) stands for p * x + q,
  // so (x - 1) / 2 becomes 0.5 * x - 0.5.
  const Case cases[] = {
      {"2 + 3 * 4", "14"},
      {"2 ^ 3 ^ 2", "64"},
      {"-2 ^ 2", "4"},
      {"7 % 3", "1"},
      {"-7 % 3", "-1"},
      {"7.9 % -3", "1"},
      {"1 OR 1", "2"},
      {"2 AND 3", "6"},
      {"NOT 0", "1"},
      {"NOT 5", "0"},
      {"half * NUMROWS", "5"},
      {"3 - x", "L(x;-1,3)"},
      {"x * 2 + 1", "L(x;2,1)"},
      {"(x - 1) / 2", "L(x;0.5,-0.5)"},
      {"x AND 2", "L(x;2,0)"},
      {"x OR 2", "L(x;1,2)"},
      {"2 * x * 3", "L(x;6,0)"},
      {"TRUE", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(main_of(c.text), c.shape) << c.text;
}

TEST_F(Expressions, FoldingNeverTraps) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The remainder works on integers, so 0.5 counts as 0 and 5000000000 is out of range. A divisor
  // is checked after folding, which is how 2 - 2 is caught. A minus sign may start a number but
  // not a variable.
  const Case cases[] = {
      {"x / 0", "Cannot divide by zero!"},
      {"4 / (2 - 2)", "Cannot divide by zero!"},
      {"5 % 0.5", "Cannot divide by 0!"},
      {"(0 * x) % 3", "Cannot divide by 0!"},
      {"5000000000.0 % 7", "Operand of the remainder operator outside the integer range"},
      {"v[i] [==] b", "Cannot use complex variable specification in a matrix equality function"},
      {"cv [==] b", "Variables of a matrix equality must be a global variable or constant"},
      {"- x", "parse error"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(main_of(c.text), std::string("error: ") + c.message) << c.text;
  // Division by a variable that happens to be zero is the evaluator's.
  EXPECT_EQ(main_of("x / y"), "DIVIDE(x,y)");
}

TEST_F(Expressions, ReferencesAndIndices) {
  struct Case {
    const char* text;
    const char* shape;
  };
  // Two indices become one position, row * 4 + column: t[1, 2] is 6, t[2, j] is j + 8, and t[i, 2]
  // is 4 * i + 2. A plain variable as index is stored by name; a computed one shows as <*> with
  // its expression behind it. Each channel of L has a variable of its own, $L$2 for L[2]. v[99] is
  // accepted because the model has given no size for v here.
  const Case cases[] = {
      {"v[3]", "v[3]"},
      {"v[i]", "VARIABLE(v<i>)"},
      {"v[i + 1]", "VARIABLE(v<*>,L(i;1,1))"},
      {"v[99]", "v[99]"},
      {"t[1, 2]", "t[6]"},
      {"t[0, j]", "VARIABLE(t<j>)"},
      {"t[2, j]", "VARIABLE(t<*>,L(j;1,8))"},
      {"t[i, 2]", "VARIABLE(t<*>,L(i;4,2))"},
      {"t[i, j]", "VARIABLE(t<*>,SUM(i*4,j))"},
      {"L[2]", "$L$2"},
      {"L[k]", "VARIABLE(L[-1]<k>)"},
      {"SOURCE elev", "SOURCE elev"},
      {"SOURCE L[1]", "SOURCE $L$1"},
      {"SOURCE cv", "cv"},
      {"a[0]", "a"},
      {"Time", "Time"},
  };
  for (const Case& c : cases) EXPECT_EQ(main_of(c.text), c.shape) << c.text;
  // Both operands print as Location, so the variable codes below have to tell them apart.
  ASSERT_EQ(main_of("SOURCE Location + UNWRAPPED Location"), "SUM(Location,Location)");
  EXPECT_EQ(ce.main.subs[0].first_var, VAR_CODE_SOURCE_LOCATION);
  EXPECT_EQ(ce.main.subs[1].first_var, VAR_CODE_UNWRAPPED_LOCATION);
  ASSERT_EQ(main_of("SOURCE cv"), "cv");
  EXPECT_EQ(ce.main.first_var, VAR_CODE_SOURCE_CELL_VARS);
  // SOURCE cv prints like plain cv as well; its code and its location slot carry the difference.
  EXPECT_EQ(ce.main.location_slot, 1);
  // Read references mark their entries as read.
  EXPECT_EQ(ce.registry->entries[registry_find(ce.registry, "cv")].usageFlags, REG_USAGE_READ);

  // The same struct serves for refusals, with the message in the shape field. An index of 0 on a
  // single-channel variable is allowed, as a[0] above shows, but 2 is not.
  const Case errors[] = {
      {"nothere", "Variable: nothere is undefined"},
      {"nothere[1]", "Variable: nothere is undefined"},
      {"a[2]", "Index specified for single-channel variable: a"},
      {"cv[1]", "Vector variable must be either global or raster: cv"},
      {"cv[1, 1]", "Array variable must be either global or raster: cv"},
      {"a[0, 1]",
       "Fatal Error: two indices specified for a one index global variable/constant : a"},
      {"L[3]", "Undefined index specified for variable: L[3]"},
      {"SOURCE a", "The SOURCE keyword is only valid for layers, cell variables and location"},
      {"SOURCE v[1]", "The indexed SOURCE keyword is only valid for layers"},
      {"UNWRAPPED a", "The UNWRAPPED keyword is only valid for location"},
  };
  for (const Case& c : errors)
    EXPECT_EQ(main_of(c.text), std::string("error: ") + c.shape) << c.text;
}

TEST_F(Expressions, VectorLayersReadThroughAnIndexKeepTheirValuesPerCell) {
  // vec holds three values for each cell, idx is a layer, so its value differs from cell to cell,
  // and i is one number for the whole map.
  const std::string defs = "DEFINITIONS\nVECTOR LAYER: vec[3]\nLAYER: idx\nGLOBAL VAR: i\nENDDEF\n";
  const struct {
    // The stride is 3, the values per cell, when the index is the same for all cells. With the
    // layer idx as index it is 1.
    const char* text;
    int stride;
  } cases[] = {{"vec[1]", 3}, {"vec[i]", 3}, {"vec[i + 1]", 3}, {"vec[idx]", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parse_ce(std::string("CELLEXPR: t\n") + defs + "= " + c.text + "\n"), 1)
        << take_log();
    EXPECT_EQ(ce.main.stride, c.stride);
  }
  ASSERT_EQ(parse_ce(std::string("CELLEXPR: t\n") + defs + "vec[i] += 1\n"), 1);
  // The assignment both writes and reads vec[i], so the target and the read inside the sum must
  // use the same stride.
  EXPECT_EQ(ce.consequent.target_strides[0], 3);
  EXPECT_EQ(ce.consequent.expressions[0].subs[0].stride, 3);
}

TEST_F(Expressions, ModelGlobalsCheckIndicesAndFoldConstants) {
  // Once the model supplies globals, their sizes are known and constant indices can be checked; t
  // is 12 elements in rows of 4.
  add_global("v", 5, 1, 0.0);
  add_global("t", 12, 4, 0.0);
  // The last argument makes k a constant, so its value 3 can be folded into expressions.
  add_global("k", 1, 1, 3.0, true);
  add_global("x", 1, 1, 0.0);
  add_global("f", 1, 1, 0.0, true);
  const std::string defs =
      "DEFINITIONS\nGLOBAL VAR: v[5], t[3,4], x\nGLOBAL VAR: k\nMACRO: f\nENDDEF\n";
  struct Case {
    const char* text;
    const char* shape;
  };
  // Rows and columns are checked separately: t[1, 4] would be element 8 of 12, yet column 4 does
  // not exist. In t[3, x] the row is already out of range, and "-" stands for the column that is
  // not constant. With k folded, v[4] + k becomes 1 * v[4] + 3.
  const Case cases[] = {
      {"v[99]", "error: Undefined index specified for variable: v[99]"},
      {"t[3, 0]", "error: Undefined index specified for variable: t[3,0]"},
      {"t[1, 4]", "error: Undefined index specified for variable: t[1,4]"},
      {"t[3, x]", "error: Undefined index specified for variable: t[3,-]"},
      {"v[4] + k", "L(v[4];1,3)"},
      {"f", "FUNCTION_CALL(f)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (parse_ce(std::string("CELLEXPR: t\n") + defs + "= " + c.text + "\n") == 1) {
      EXPECT_EQ(shape(ce.registry, ce.main), c.shape);
    } else {
      EXPECT_EQ("error: " + first_error(), c.shape);
    }
  }
}

TEST_F(Expressions, StatementsSortIntoListsAroundTheMainExpression) {
  // Assigning to a name that is not defined makes a local, numbered in order of appearance: a is
  // local0 and b is local1.
  ASSERT_EQ(parse("LSEVENT: e\nINITIALSTATE\na = 1\n= a + 1\nb = 2\nENDIS\n"), 1) << take_log();
  const CellExpression& s = event.slots[LSE_INITIAL_STATE];
  EXPECT_EQ(list_of(s.preliminary, event.registry), "local0 := 1\n");
  EXPECT_EQ(shape(event.registry, s.main), "L(local0;1,1)");
  EXPECT_EQ(list_of(s.consequent, event.registry), "local1 := 2\n");
  ASSERT_EQ(s.local_count, 2);
  EXPECT_STREQ(s.local_names[0], "a");
  EXPECT_STREQ(s.local_names[1], "b");

  // A local made before the main expression cannot be read by the statements after it.
  EXPECT_EQ(parse("LSEVENT: e\nINITIALSTATE\na = 1\n= a + 1\nc = a\nENDIS\n"), -1);
  EXPECT_EQ(first_error(), "Variable: a is undefined");
  // Assigned after the main expression, the same name is a new local.
  ASSERT_EQ(parse("LSEVENT: e\nINITIALSTATE\na = 1\n= a\na = 2\nENDIS\n"), 1);
  EXPECT_EQ(list_of(event.slots[LSE_INITIAL_STATE].consequent, event.registry), "local1 := 2\n");
  // A property must have a main expression, though its assignments alone are well formed.
  EXPECT_EQ(parse("LSEVENT: e\nINITIALSTATE\na = 1\nb = a\nENDIS\n"), -1);
  EXPECT_EQ(first_error(), "Property has no main expression");
  // The next property starts without locals, whatever names took the same places.
  EXPECT_EQ(parse("LSEVENT: e\nINITIALSTATE\na = 1\n= a\nENDIS\nRETURNTIME\nb = 1\n= a\nENDRT\n"),
            -1);
  EXPECT_EQ(first_error(), "Variable: a is undefined");
  // A cell expression may consist of statements alone. They all go to the consequent list, where b
  // can read a, because no main expression separates them.
  ASSERT_EQ(parse_ce("CELLEXPR: f\na = 1\nb = a\n"), 1);
  EXPECT_EQ(ce.main.kind, FUNC_UNDEFINED);
  EXPECT_EQ(ce.consequent.count, 2);
  EXPECT_EQ(ce.preliminary.count, 0);
}

TEST_F(Expressions, AssignmentOperatorsBuildTheStoredValue) {
  struct Case {
    const char* statement;
    const char* stored;
  };
  // -= passes its sign to every term of a sum, so x -= y + z stores x - y - z. A computed index
  // such as i+1 is first stored in a local, and that assignment has to come before the one using
  // it.
  const Case cases[] = {
      {"x = y", "x := y\n"},
      {"x += 2", "x := L(x;1,2)\n"},
      {"x -= 2", "x := L(x;1,-2)\n"},
      {"x -= y", "x := SUM(x,y*-1)\n"},
      {"x -= y + z", "x := SUM(x,y*-1,z*-1)\n"},
      {"x += y * z", "x := SUM(x,PRODUCT(y,z))\n"},
      {"x *= 3", "x := L(x;3,0)\n"},
      {"x *= y * z", "x := PRODUCT(x,y,z)\n"},
      {"x ++", "x := L(x;1,1)\n"},
      {"x --", "x := L(x;1,-1)\n"},
      {"v[2] = 1", "v[2] := 1\n"},
      {"v[i] = 1", "v<i> := 1\n"},
      {"v[i+1] = 3", "local0 := L(i;1,1)\nv<local0> := 3\n"},
      // Through an index the stored value reads the element it writes.
      {"v[i] += 1", "v<i> := SUM(VARIABLE(v<i>),1)\n"},
      {"v[i+1] *= 2", "local0 := L(i;1,1)\nv<local0> := PRODUCT(VARIABLE(v<local0>),2)\n"},
      {"L[k] ++", "L<~k> := SUM(VARIABLE(L[-1]<k>),1)\n"},
      {"elev = SOURCE elev", "elev := SOURCE elev\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    // The lists are read next, so a failed parse must stop here and show its log.
    ASSERT_EQ(parse_ce(std::string("CELLEXPR: t\n") + kDefinitions + c.statement + "\n"), 1)
        << take_log();
    EXPECT_EQ(list_of(ce.consequent, ce.registry), c.stored);
  }
  // An unknown name is fine as a target, where it becomes a local, but not on the reading side,
  // with or without SOURCE.
  const struct {
    const char* statement;
    const char* message;
  } errors[] = {
      {"half = 1", "Cannot assign global constant: half"},
      {"Time = 1", "Invalid assignment: Cannot assign a predefined variable"},
      {"x = nothere", "Variable: nothere is undefined"},
      {"x = SOURCE newname", "Variable: newname is undefined"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(parse_ce(std::string("CELLEXPR: t\n") + kDefinitions + c.statement + "\n"), -1);
    EXPECT_EQ(first_error(), c.message);
  }
}

TEST_F(Expressions, CompoundAssignmentThroughAnIndexUpdatesThatElement) {
  // The first and third statements hit the same element, so the result also depends on the
  // statements running in order.
  ASSERT_EQ(
      parse_ce(std::string("CELLEXPR: t\n") + kDefinitions + "v[i] += 1\nv[i+1] *= 10\nv[i] ++\n"),
      1)
      << take_log();
  // The frame is needed from here on, as values are written into it and the assignments are run.
  ASSERT_NE(ce.frame, nullptr);
  // The definitions name v and i, but their storage is set up here, five elements and one. The
  // frame is updated afterwards, before any slot is fetched.
  ASSERT_EQ(registry_register_data(ce.registry, nullptr, "v", 5, 1, 0, nullptr), 1);
  ASSERT_EQ(registry_register_data(ce.registry, nullptr, "i", 1, 1, 0, nullptr), 1);
  registry_update_frame(ce.registry, ce.frame);
  const int v = ce.registry->entries[registry_find(ce.registry, "v")].varCode;
  const int i = ce.registry->entries[registry_find(ce.registry, "i")].varCode;
  double* values = frame_double_slot(ce.frame, v);
  for (int n = 0; n < 5; ++n) values[n] = n + 1;  // 1 2 3 4 5
  // With i = 2, v[i] is element 2 and v[i+1] element 3.
  frame_double_slot(ce.frame, i)[0] = 2;
  // Runs the three stored assignments against the frame; the values are then read through the
  // pointer taken above.
  fn_assign_all(&ce.consequent, ce.registry, ce.frame, 0);
  // v[2] = (3 + 1) + 1, v[3] = 4 * 10; the rest untouched.
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 2);
  EXPECT_EQ(values[2], 5);
  EXPECT_EQ(values[3], 40);
  EXPECT_EQ(values[4], 5);
}

TEST_F(Expressions, AssertModeWrapsAssignedValuesAndIndices) {
  // The second argument, 1, turns on assert mode.
  ASSERT_EQ(parse("LSEVENT: e\nDEFINITIONS\nGLOBAL VAR: g, v[4], i\nENDDEF\n"
                  "INITIALSTATE\ng = 5\nloc = 1\n= v[i]\nENDIS\n",
                  1),
            1)
      << take_log();
  const CellExpression& s = event.slots[LSE_INITIAL_STATE];
  ASSERT_EQ(s.preliminary.count, 2);
  // The value given to the global g is wrapped in a range check that carries the variable's entry
  // and the name of the property for its report.
  const Func& check = s.preliminary.expressions[0];
  EXPECT_EQ(check.kind, FUNC_ASSERT_IN_RANGE);
  EXPECT_EQ(check.form, 1);
  EXPECT_EQ(check.first_var, registry_find(event.registry, "g"));
  EXPECT_STREQ(check.names[1], "INITIALSTATE");
  EXPECT_EQ(shape(event.registry, check.subs[0]), "5");
  EXPECT_EQ(shape(event.registry, s.preliminary.expressions[1]), "1");  // a local: not wrapped
  ASSERT_EQ(s.main.kind, FUNC_VARIABLE);
  // The index of v[i] is wrapped too. Form 2 marks a check of an index and form 1 that of an
  // assigned value, and first_var names the indexed variable v, not i.
  const Func& index = s.main.subs[0];
  EXPECT_EQ(index.kind, FUNC_ASSERT_IN_RANGE);
  EXPECT_EQ(index.form, 2);
  EXPECT_EQ(index.first_var, registry_find(event.registry, "v"));
  EXPECT_EQ(shape(event.registry, index.subs[0]), "i");
}

TEST_F(Expressions, WorkAreaLimits) {
  std::string nest;
  // Each "x + (" leaves a sum waiting for its right side, so this nest is the deepest that still
  // fits the work area.
  for (int n = 0; n < MAX_SUBSPECS - 1; ++n) nest += "x + (";
  const std::string close(MAX_SUBSPECS - 1, ')');
  // The comparison is with npos, so this says that the shape begins with "SUM(" and the parse
  // succeeded.
  EXPECT_NE(main_of(nest + "x" + close).rfind("SUM(", 0), std::string::npos);
  // One more level than the nest above goes past the limit.
  EXPECT_EQ(main_of("x + (" + nest + "x" + close + ")"),
            "error: Too Many subfunctions!! - increase MAX_SUBSPECS");

  // No definitions are given, so a is one local assigned again and again; the number of
  // assignments reaches the limit, not the number of locals.
  std::string statements;
  for (int n = 0; n < MAX_ASSIGNMENTS; ++n) statements += "a = 1\n";
  ASSERT_EQ(parse_ce("CELLEXPR: t\n" + statements), 1);
  // Exactly MAX_ASSIGNMENTS must be kept; the text below has one more and is refused.
  EXPECT_EQ(ce.consequent.count, MAX_ASSIGNMENTS);
  EXPECT_EQ(parse_ce("CELLEXPR: t\n" + statements + "a = 1\n"), -1);
  EXPECT_EQ(first_error(), "Too many assignments! - increase MAX_ASSIGNMENTS");
}

}  // namespace
