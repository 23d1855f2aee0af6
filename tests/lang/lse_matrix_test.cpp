// Matrix calls and matrix assignment: source text to node shape or message, with M and N
// 3 x 4 tables, V a 4-vector, S a 4 x 4 table, g a global scalar and loc a local.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/lang/lse_construct_fixture.h"

namespace {

// Runs tables of source texts through the cell expression parser and compares each outcome with
// one expected string. check() walks a table and parse_body() wraps the text in a small file,
// parses it into ce and returns either the shape of the resulting node or an exclamation mark and
// the first error. One flag decides whether the text stands as the main expression or as a
// statement before it. Calls used as values and matrix assignments have a table each, and a
// separate test covers a file with two faults.
struct Case {
  const char* text;
  const char* nodes;  // node shape, or "!" and the message
};

// ce holds only the latest parse. Each row gets a file and a parse of its own, with the same
// definitions, so rows don't build on one another.
class Matrices : public LseConstructTest {
 protected:
  // The dimensions decide many expected results. M and N agree, T has the sides of M swapped, S is
  // square and V matches its 4 columns. A vector counts as one column, so W is 12 x 1. A layer has
  // a row for each channel, so stack is 4 x 1 and friction 1 x 1.
  static constexpr const char* kMatrixDefinitions =
      "DEFINITIONS\n"
      "GLOBAL VAR: x, y, g, M[3,4], N[3,4], V[4], S[4,4], W[12], T[4,3]\n"
      "LAYER: friction, f2\n"
      "LAYER: stack[4]\n"
      "ENDDEF\n";

  // The text parsed after the definitions and a local: the shape of what the text's statement
  // stores (with its target), or of the main expression, or "!" and the first message.
  std::string parse_body(const std::string& text, bool statement) {
    // ce is filled again below, so the result of the previous row is released first.
    ce_free(&ce);
    const std::string path = unique("matrix.ce");
    // Both forms assign loc first, which makes it a local that the text can use. A statement
    // follows that line and the file then ends with loc as its main expression; otherwise the text
    // itself is the main expression.
    const std::string body =
        statement ? "loc = 2\n" + text + "\n= loc\n" : "loc = 2\n= " + text + "\n";
    write_file(path, std::string("CELLEXPR: t\n") + kMatrixDefinitions + body);
    // Any result but 1 counts as a refusal, and the leading mark keeps a message from being
    // mistaken for a node shape.
    if (parse_cell_expression_file(path.c_str(), &ce, 10, 10, 1, nullptr, 0) != 1)
      return "!" + first_error();
    // The log of a successful parse is taken and dropped, so that it isn't left for a later row.
    take_log();
    if (!statement) return shape(ce.registry, ce.main);
    const AssignmentList& l = ce.preliminary;
    // The assignment to loc is stored first and the statement after it, so the last entry is the
    // one to show. A whole IF block is also a single entry.
    const int i = l.count - 1;
    return shape_variable(ce.registry, l.target_vars[i], l.target_elems[i]) +
           " := " + shape(ce.registry, l.expressions[i]);
  }
  void check(const Case* cases, size_t n, bool statement) {
    for (size_t i = 0; i < n; ++i) {
      // The rows share one expectation, so the trace is what tells which text failed.
      SCOPED_TRACE(cases[i].text);
      EXPECT_EQ(parse_body(cases[i].text, statement), cases[i].nodes);
    }
  }
};

TEST_F(Matrices, Calls) {
  // A call used as a value has no matrix to write to, so ZERO() stands where an assignment has its
  // target, and the dimensions of such calls are 0. DISTANCE and DIRECTION between two constant
  // cells are worked out during the parse. Cells are numbered along the rows of a 10 x 10 map:
  // from 0 to 10 is one row on, giving distance 1 and direction 180, while from 0 to 1 is one
  // column on, giving 270. A variable argument keeps the call as a node.
  const Case cases[] = {
      {"SUM(M)", "SUM_ELEMENTS(M,ZERO())[0,0]"},
      {"SUM(M[x])",
       "!Cannot use complex variable specification in a matrix inverse/transpose function"},
      {"SUM(loc)", "!Variable of a matrix inverse/transpose must be a global variable or constant"},
      {"SUM ROWS(M)", "SUM_ROWS_COLS(M,ZERO())[0,0,0]"},
      {"SUM COLS(M)", "SUM_ROWS_COLS(M,ZERO())[0,0,0]/2"},
      {"TRANSPOSE(M)", "TRANSPOSE(M,ZERO())[0,0]"},
      {"SORT(M, 2)", "MATRIX_SORT(M,ZERO(),2)[0,0]"},
      {"SORT(M, x, 1)", "MATRIX_SORT(M,ZERO(),x,1)[0,0]"},
      {"SORT(M[1 + x], 2)", "!Cannot use complex variable specification in a matrix sort function"},
      {"SORT(loc, 2)", "!Variable of a matrix sort must be a global variable or constant"},
      {"CONTAG(V, S)", "CONTAG(V<S>,ZERO())[0,0]"},
      {"MPM_MULT(S, V)", "MPM_MULT(S<V>,ZERO())[0,0]"},
      {"MPM_MULT(S, V[x])",
       "!Cannot use complex variable specification in a matrix contagion function"},
      {"CONTAG(loc, S)",
       "!Variable of a matrix contagion function must be a global variable or constant"},
      {"MPM_MULT(S, loc)",
       "!Variable of a matrix pop. model function must be a global variable or constant"},
      {"INTERPOLATE(W, x, 2)", "TABLE_INTERPOLATE(W,x,2)[12,1]"},
      {"INTERPOLATE(T, x, 2)", "TABLE_INTERPOLATE(T,x,2)[4,3]"},
      {"LOOKUP(M, x, 1, y)", "TABLE_LOOKUP(M,x,1,y)[3,4]"},
      {"INTERPOLATION(M[x], x, 2)",
       "!Cannot use complex variable specification in a table interpolation function"},
      {"LOOKUP(loc, x, 1, 2)",
       "!First variable of a table lookup must be a global variable or constant"},
      {"HISTOGRAM(friction, V)", "HISTOGRAM(friction,V)"},
      {"HISTOGRAM(friction, V, x + 1)", "HISTOGRAM(friction,V,L(x;1,1))"},
      {"HISTOGRAM(friction, loc)",
       "!Result variable of histogram must be a (vector) global variable: loc"},
      {"RESIZE(V, 10)", "RESIZE(V)[10]"},
      {"RESIZE(V[2], x)", "RESIZE(V[2],x)"},
      {"RESIZE(3, 10)", "!The first parameter of the Resize function must be a vector variable"},
      {"DISTANCE(0, 10)", "1"},
      {"DISTANCE(x, y)", "DISTANCE(x<y>)"},
      {"DISTANCE(x + 1, 3)", "DISTANCE(L(x;1,1),3)"},
      {"DIRECTION(0, 10)", "180"},
      {"DIRECTION(0, 1)", "270"},
      {"DIRECTION(1, 0)", "90"},
      {"DIRECTION(10, 0)", "0"},
      {"DIRECTION(11, 11)", "0"},
      {"DIRECTION(x, 4)", "DIRECTION(x,4)"},
  };
  check(cases, std::size(cases), false);
  // Cell 23 is row 2, column 3, so its distance from cell 0 is the root of 2 * 2 + 3 * 3 = 13.
  // shape_number() formats the expected value, which has no exact short literal.
  EXPECT_EQ(parse_body("DISTANCE(0, 23)", false), shape_number(std::sqrt(13.0)));
}

TEST_F(Matrices, ResizeErrorLetsTheParseGoOnAndFailsTheFile) {
  ce_free(&ce);
  const std::string path = unique("resize.ce");
  // Neither 3 nor x * 2 is a vector variable, so each call has its own fault and the same message
  // is due twice.
  write_file(path, std::string("CELLEXPR: t\n") + kMatrixDefinitions +
                       "= RESIZE(3, 10) + RESIZE(x * 2, 1)\n");
  EXPECT_NE(parse_cell_expression_file(path.c_str(), &ce, 10, 10, 1, nullptr, 0), 1);
  const std::string log = take_log();
  const std::string message =
      "The first parameter of the Resize function must be a vector variable";
  // The second search starts one character past this hit, so a single message can't be counted
  // twice.
  const size_t first = log.find(message);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(message, first + 1), std::string::npos) << log;
}

TEST_F(Matrices, Assignments) {
  // A matrix assignment is stored under _gTMP, with the real target as the second argument and the
  // result's rows and columns first in the brackets. A product adds the shared inner size: S * V
  // is 4 x 4 times 4 x 1, hence [4,1,4]. SUM ROWS(T) gives 4 x 1 from 3 values a row, hence
  // [4,1,3]. A constant scalar goes into the brackets, like the 1 of N + 1, while loc becomes an
  // extra argument and leaves 0 there.
  const Case cases[] = {
      {"M [=] 0", "_gTMP := MATRIX_FILL(M,VARIABLE(M))[3,4,0]"},
      {"M [=] N", "_gTMP := TRANSPOSE(N,VARIABLE(M))[3,4]/2"},
      {"M [=] N + 1", "_gTMP := MATRIX_ADD_SCALAR(N,VARIABLE(M))[3,4,1]"},
      {"M [=] 2 * N", "_gTMP := MATRIX_MULT_SCALAR(N,VARIABLE(M))[3,4,2]"},
      {"M [=] 2 * N + 1",
       "!Full linear functions over matrices not currently supported: need to multiply first, then "
       "add"},
      {"M [=] N + loc", "_gTMP := MATRIX_ADD_SCALAR(N,VARIABLE(M),local0)[3,4,0]"},
      {"M [=] N - M", "_gTMP := MATRIX_SUBTRACT(N<M>,VARIABLE(M))[3,4]"},
      {"M [=] N + M + loc",
       "!Matrix addition cannot be combined with scalar addition/multiplication"},
      {"M [=] N + g", "!Variables of matrix addition/subtraction must have the same dimensions"},
      {"V [=] S * V", "_gTMP := MATRIX_MULT(S<V>,VARIABLE(V))[4,1,4]"},
      {"M [=] S * V",
       "!Assignment variable of matrix/vector operation must have same dimensions as the right "
       "hand side: [3, 4] vs. [4, 1]"},
      {"S [=] S ^ -1", "_gTMP := MATRIX_INVERSION(S,VARIABLE(S))[4,4]"},
      {"S [=] S ^ 2", "!Exponentiation can only be used for matrices to specify an inverse"},
      {"M [=] loc * 3 + 1", "_gTMP := MATRIX_FILL(M,VARIABLE(M),L(local0;3,1))[3,4,0]"},
      {"V[2] [=] N",
       "!Only global matrix variables (with no index specified) allowed for matrix operations"},
      {"V[x] [=] N",
       "!Only global matrix variables (with no index specified) allowed for matrix operations"},
      {"loc [=] N",
       "!Assignment variable of matrix operation must be a global variable or constant"},
      {"T [=] TRANSPOSE(M)", "_gTMP := TRANSPOSE(M,VARIABLE(T))[4,3]"},
      {"M [=] TRANSPOSE(M)",
       "!Assignment variable of matrix/vector operation must have same dimensions as the right "
       "hand side: [3, 4] vs. [4, 3]"},
      {"M [=] SORT(N, 1)", "_gTMP := MATRIX_SORT(N,VARIABLE(M),1)[3,4]"},
      {"V [=] SUM ROWS(T)", "_gTMP := SUM_ROWS_COLS(T,VARIABLE(V))[4,1,3]"},
      {"T [=] SUM COLS(T)",
       "!Assignment variable of matrix/vector operation must have same dimensions as the right "
       "hand side: [4, 3] vs. [1, 3]"},
      {"S [=] CONTAG(V, S)", "_gTMP := CONTAG(V<S>,VARIABLE(S))[4,4]"},
      {"S [=] CONTAG(S, S)",
       "!For contagion, the first matrix can only have a single column (4, 4)"},
      {"S [=] CONTAG(W, S)",
       "!For contagion, the number of rows in the first matrix must equal the number of cols in "
       "the second (12, 1) vs (4, 4)"},
      {"S [=] CONTAG(V, T)",
       "!For contagion, the number of rows in the first matrix must equal the number of cols in "
       "the second (4, 1) vs (4, 3)"},
      // The product takes the dimensions of its first matrix.
      {"S [=] MPM_MULT(S, V)", "_gTMP := MPM_MULT(S<V>,VARIABLE(S))[4,4]"},
      {"V [=] MPM_MULT(S, S)",
       "!For matrix pop. model multiply, the second matrix can only have a single column (4, 4)"},
      {"V [=] MPM_MULT(T, V)",
       "!For matrix pop. model multiply, the number of cols in the first matrix must equal the "
       "number of rows in the second (4, 3) vs. (4, 1)"},
      {"M [=] SIN(N)", "!Invalid matrix operation"},
      {"M [=] N + M + S", "!Can sum at most two matrices at a time"},
      {"M [=] N * M * S", "!Can multiply at most two matrices at a time"},
      {"M [=] N * S", "_gTMP := MATRIX_MULT(N<S>,VARIABLE(M))[3,4,4]"},
      {"M [=] N * M",
       "!For multiplication, the number of cols of the first matrix must equal the number of rows "
       "of the second"},
      // Layers: their channels in one column; a layer target negates the form.
      {"stack [=] f2 + 1",
       "!Assignment variable of matrix/vector operation must have same dimensions as the right "
       "hand side: [4, 1] vs. [1, 1]"},
      {"f2 [=] friction + 1", "_gTMP := MATRIX_ADD_SCALAR(friction,VARIABLE(f2))[1,1,1]/-2"},
      {"f2 [=] friction - f2", "_gTMP := MATRIX_SUBTRACT(friction<f2>,VARIABLE(f2))[1,1]/-4"},
      // Inside a block statement the assignment is one of the block's entries.
      {"IF x\n M [=] N\nEND", "_gTMP := DECISION_IF(x){_gTMP=TRANSPOSE(N,VARIABLE(M))[3,4]/2}"},
      {"stack [=] stack * 2", "_gTMP := MATRIX_MULT_SCALAR(stack,VARIABLE(stack))[4,1,2]/-2"},
  };
  // True puts the text ahead of the main expression, so the stored assignment is what gets
  // compared.
  check(cases, std::size(cases), true);
}

}  // namespace
