// Cell-expression text: whole files, definitions, assignment lines and write failures.
#include "expr/ce_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "printer_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

using namespace printer_test;

// A cell expression whose main expression is CONSTANT 5, with its own empty registry.
struct FiveExpression {
  CellExpression ce;
  // With an empty registry the complete form still prints DEFINITIONS and ENDDEF, with nothing
  // between them. A null name is allowed and leaves out the CELLEXPR and ENDCE lines.
  explicit FiveExpression(const char* name) {
    ce_init(&ce, name);
    ce.registry = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
    ce.main = C(5);
  }
  ~FiveExpression() { ce_free(&ce); }
};

std::string print_ce(const CellExpression* ce, int indent, int mode, const char* lhs) {
  return capture([&](FILE* out) { ce_print(out, ce, indent, mode, lhs); });
}

// Binary mode keeps line endings as written, so the comparison is byte for byte. A file that
// cannot be opened reads as an empty string.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CeFile, WritesTheCompleteForm) {
  FiveExpression fire("Fire");
  ASSERT_EQ(ce_write_file("fire.ce", &fire.ce, "x"), 1);
  EXPECT_EQ(read_file("fire.ce"), "CELLEXPR: Fire\n\nDEFINITIONS\nENDDEF\n\n   x = 5\nENDCE\n");
  // Writing again replaces the file.
  ASSERT_EQ(ce_write_file("fire.ce", &fire.ce, nullptr), 1);
  EXPECT_EQ(read_file("fire.ce"), "CELLEXPR: Fire\n\nDEFINITIONS\nENDDEF\n\n   = 5\nENDCE\n");
  testing::internal::CaptureStdout();
  ce_print_stdout(&fire.ce, "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CELLEXPR: Fire\n\nDEFINITIONS\nENDDEF\n\n   x = 5\nENDCE\n");
}

// Mode 1 writes the definitions, mode 0 leaves them out and mode -1 writes the main expression
// alone. In modes 0 and 1 a name adds three columns to the main line: at indent 2 that is 2 + 3 =
// 5 spaces, with ENDCE at 2 and CELLEXPR at column 0. A null or empty left-hand side leaves a bare
// "= 5".
TEST(CeFile, ModesNamesAndIndentation) {
  FiveExpression fire("Fire");
  FiveExpression unnamed(nullptr);
  struct Case {
    const CellExpression* ce;
    int indent, mode;
    const char* lhs;
    const char* text;
  } cases[] = {
      {&fire.ce, 0, -1, nullptr, "= 5\n"},
      {&fire.ce, 0, -1, "", "= 5\n"},
      {&fire.ce, 0, 0, "x", "CELLEXPR: Fire\n   x = 5\nENDCE\n"},
      {&fire.ce, 2, 0, "x", "CELLEXPR: Fire\n     x = 5\n  ENDCE\n"},
      {&fire.ce, 4, -1, "x", "    x = 5\n"},
      {&unnamed.ce, 0, 1, "x", "\nDEFINITIONS\nENDDEF\n\nx = 5\n"},
      {&unnamed.ce, 0, 0, nullptr, "= 5\n"},
      {nullptr, 0, -1, "x", "Cell Expression:  Undefined\n"},
      {nullptr, 0, 0, "x", "Cell Expression:  Undefined\n"},
      {nullptr, 0, 1, "x", "Cell Expression:  Undefined\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(print_ce(c.ce, c.indent, c.mode, c.lhs), c.text) << c.mode << " " << c.indent;
}

class CeFileErrorTest : public LogCaptureTest {};

TEST_F(CeFileErrorTest, UnopenableOrUnwritableFileIsAnError) {
  FiveExpression fire("Fire");
  EXPECT_EQ(ce_write_file("no-such-folder/fire.ce", &fire.ce, "x"), -1);
  EXPECT_EQ(take_log(),
            "Marbo Error : Could not open CE file no-such-folder/fire.ce for write access. (in "
            "module CE)\n");
  // A null path fails in the same way; its message is taken out of the log without a check, so
  // that the next comparison sees the write failure alone.
  EXPECT_EQ(ce_write_file(nullptr, &fire.ce, "x"), -1);
  take_log();
  // On Linux /dev/full opens normally and then refuses the data, so this reaches a failure after a
  // successful open. Text this short can sit in a buffer until the flush or close, so the error
  // may show no earlier than that.
  std::ifstream full("/dev/full");
  if (full.good()) {
    EXPECT_EQ(ce_write_file("/dev/full", &fire.ce, "x"), -1);
    EXPECT_EQ(take_log(), "Marbo Error : Could not write CE file /dev/full. (in module CE)\n");
  }
}

class CeDefinitionsTest : public RegistryFixture {};

TEST_F(CeDefinitionsTest, OneLinePerEntryInRegistryOrder) {
  const char* common =
      "   MULTILAYER: L[3]\n"
      "   LAYER: M[3]\n"
      "   LAYER: F\n"
      "   GLOBAL VARIABLE: T[6]\n"
      "   GLOBAL VARIABLE: a\n"
      "   GLOBAL VARIABLE: b\n"
      "   GLOBAL VARIABLE: x\n"
      "   GLOBAL VARIABLE: y\n"
      "   GLOBAL VARIABLE: i\n"
      "   GLOBAL SET {2} VARIABLE: s\n"
      "   GLOBAL VARIABLE: q[3, 4]\n";
  // With 9, 1 the three kinds after the globals are called EVENT, CLUSTER and CELL; with 0, 0 they
  // are POPULATION, GROUP and AGENT. The indent stays at three spaces in both.
  EXPECT_EQ(capture([&](FILE* out) { ce_print_definitions(reg, out, 9, 1); }),
            std::string(common) +
                "   EVENT VARIABLE: ev\n   CLUSTER VARIABLE: cl\n   CELL VARIABLE: ag\n"
                "   OUTPUT VARIABLE: out = run.txt\n");
  EXPECT_EQ(capture([&](FILE* out) { ce_print_definitions(reg, out, 0, 0); }),
            std::string(common) +
                "   POPULATION VARIABLE: ev\n   GROUP VARIABLE: cl\n   AGENT VARIABLE: ag\n"
                "   OUTPUT VARIABLE: out = run.txt\n");
}

// Entries come out grouped by type, not in the order added: sl is registered sixth and printed
// first, while g, z, w, h and k keep their order.
TEST_F(CeDefinitionsTest, StructuresModesAndRowLengths) {
  Registry* r = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
  auto add = [&](const char* name, int type, int container, int channels, int row, int ew,
                 int edge) {
    // A failed ASSERT_EQ returns from the lambda, not from the test. The call gets the address of
    // r, which it may replace, so no copy of r should be kept across it.
    ASSERT_EQ(registry_register_variable(&r, name, type, container, channels, row, ew, edge), 1);
  };
  add("g", REG_VAR_ASPATIAL, 0, 1, 1, 1, 1);
  add("z", REG_VAR_ASPATIAL, 0, 12, 0, 1, 1);
  // Twelve channels with a row length of 5 give 12 / 5 = 2 by whole division, hence w[2, 5]; z
  // above has row length 0 and is written as a vector.
  add("w", REG_VAR_ASPATIAL, 0, 12, 5, 1, 1);
  add("h", REG_VAR_ASPATIAL, 0, 12, 1, 1, 1);
  add("k", REG_VAR_ASPATIAL, 0, 1, 1, 1, 1);
  add("sl", REG_VAR_LAYER, REG_CONTAINER_SET, 1, 1, 2, 1);
  add("tr", REG_VAR_EVENT, REG_CONTAINER_TREE, 1, 1, 3, 1);
  add("li", REG_VAR_CLUSTER, REG_CONTAINER_LIST, 1, 1, 4, 1);
  add("gr", REG_VAR_CELL, REG_CONTAINER_GRAPH, 1, 1, 2, 1);
  add("o2", REG_VAR_OUTPUT, 0, 1, 1, 1, 1);
  ASSERT_EQ(registry_set_global_mode(r, "g", REG_GLOBAL_LOCAL), 1);
  ASSERT_EQ(registry_set_global_mode(r, "k", REG_GLOBAL_CONSTANT), 1);
  // A row length below one gives no whole column count: written as a vector.
  r->entries[registry_find(r, "h")].lowerBound = 0.5;
  EXPECT_EQ(capture([&](FILE* out) { ce_print_definitions(r, out, 0, 0); }),
            "   SET {2} LAYER: sl\n"
            "   LOCAL VARIABLE: g\n"
            "   GLOBAL VARIABLE: z[12]\n"
            "   GLOBAL VARIABLE: w[2, 5]\n"
            "   GLOBAL VARIABLE: h[12]\n"
            "   GLOBAL VARIABLE: k\n"
            "   POPULATION TREE {3} VARIABLE: tr\n"
            "   GROUP LIST {4} VARIABLE: li\n"
            "   AGENT GRAPH {2,1} VARIABLE: gr\n"
            "   OUTPUT VARIABLE: o2 = \n");
  registry_free(r);
  EXPECT_EQ(capture([&](FILE* out) { ce_print_definitions(nullptr, out, 0, 0); }), "");
}

TEST_F(CeDefinitionsTest, AssignmentLines) {
  const int gtmp = code("_gTMP");
  const int xc = code("x");
  // Each row gives target variable, element, index variable and expression. An index variable wins
  // over the element, so M with -1 and i gives M[i]. The temporary target is hidden for DEBUG and
  // INITIALIZE but shown for a plain value. Code 9 prints as n, a name from locals rather than the
  // registry.
  AssignmentList* list = make_list({
      {xc, 0, 0, var("a")},
      {gtmp, 0, 0, K(FUNC_DEBUG, {}, {var("b")})},
      {gtmp, 0, 0, K(FUNC_INITIALIZE, {}, {}, op("s"))},
      {gtmp, 1, 0, C(3)},
      {code("T"), 2, 0, C(1)},
      {code("T"), 0, code("i"), C(1)},
      // The choose form -e - 1 is written like the plain element.
      {code("M"), -1, code("i"), C(1)},
      {code("L"), 1, 0, C(2)},
      {9, 0, 0, C(1)},
      {code("q"), 0, 0, K(FUNC_MATRIX_ADD, {0, 0}, {K(FUNC_ZERO)}, op("T", "q"))},
      {code("T"), 0, 0, K(FUNC_MATRIX_FILL, {0, 0, 0.5}, {K(FUNC_ZERO)})},
      {code("T"), 0, 0, K(FUNC_GET, {0, 0}, {var("s"), K(FUNC_ZERO), var("a")})},
      {code("T"), 0, 0, K(FUNC_GET_AT_INDEX, {0, 0}, {var("s"), K(FUNC_ZERO), var("a")})},
      {code("T"), 0, 0, K(FUNC_GET_HEAD, {0, 0}, {var("s"), K(FUNC_ZERO)})},
      {code("y"), 0, 0, K(FUNC_MATRIX_EQUAL, {0, 0}, {}, op("T", "q"))},
      {code("y"), 0, 0, K(FUNC_GET_VALUE, {}, {var("s"), var("a"), var("b")})},
  });
  // Matrix results use [=] in place of =, while y, which receives a single value, keeps = even
  // when the operands are matrices. The ZERO operand of the GET kinds is not written: GET with s,
  // ZERO and a becomes GET(s, a).
  EXPECT_EQ(capture([&](FILE* out) { assign_list_print(list, reg, out, 2, locals, 2); }),
            "  x = a\n"
            "  DEBUG(b)\n"
            "  // INITIALIZE(s)\n"
            "  _gTMP = 3\n"
            "  T[2] = 1\n"
            "  T[i] = 1\n"
            "  M[i] = 1\n"
            "  L[1] = 2\n"
            "  n = 1\n"
            "  q [=] T + q\n"
            "  T [=] 0.500000\n"
            "  T [=] GET(s, a)\n"
            "  T [=] GET AT INDEX(s, a)\n"
            "  T [=] GET HEAD(s)\n"
            "  y = T [==] q\n"
            "  y = GET(s, a, b)\n");
  assign_list_delete(list);
  AssignmentList empty;
  assign_list_init(&empty);
  EXPECT_EQ(capture([&](FILE* out) { assign_list_print(&empty, reg, out, 0, locals, 2); }), "");
  EXPECT_EQ(capture([&](FILE* out) { assign_list_print(nullptr, reg, out, 0, locals, 2); }), "");
}

TEST_F(CeDefinitionsTest, BlockAssignmentsAndListIndentation) {
  // A cell expression with both lists and a block in its preliminary list, written whole.
  CellExpression ce;
  ce_init(&ce, "Spread");
  ce.registry = reg;
  Func over = K(FUNC_OVER_REGION, {}, {K(FUNC_REGION_WHOLE_MAP)});
  over.list = make_list({{code("x"), 0, 0, var("a")}});
  AssignmentList* pre = make_list({{code("y"), 0, 0, over}});
  // Copies the list header by value, so its arrays now belong to ce. The heap header is then
  // released with plain free, since assign_list_delete would release the arrays as well.
  ce.preliminary = *pre;
  std::free(pre);
  AssignmentList* post = make_list({{code("b"), 0, 0, C(2.5)}});
  ce.consequent = *post;
  std::free(post);
  ce.main = K(FUNC_IF_THEN_ELSE, {}, {var("a"), var("b"), C(0)});
  // Both lists print at the outer indent and the main expression three columns in. A block body is
  // also three in, with ENDFN back at the indent of the line that opened it.
  EXPECT_EQ(print_ce(&ce, 0, 0, "p"),
            "CELLEXPR: Spread\n"
            "y = OVER REGION WHOLE MAP\n"
            "\n"
            "   x = a\n"
            "ENDFN\n"
            "\n"
            "   p = IF a\n"
            "   THEN b\n"
            "   ELSE 0\n"
            "\n"
            "b = 2.500000\n"
            "ENDCE\n");
  ce.registry = nullptr;  // owned by the fixture
  ce_free(&ce);
}

}  // namespace
