// Operations on structured variables: names and operand counts to kinds, forms and operand
// places, the checks of the structured variable and its record operands, the index rule with
// and without assert mode, and a parsed body run against the container store.
#include <gtest/gtest.h>

#include <string>

#include "eval/evaluator.h"
#include "eval/structured/link_store.h"
#include "runtime/frame.h"
#include "tests/lang/lse_construct_fixture.h"

namespace {

// Feeds short bodies that work on SET, GRAPH and TREE variables through the parser and compares
// the resulting node, written as text, with the expected one, or the first error with the expected
// message. Each body is parsed together with this block, and the record checks rely on its widths:
// three values for s and for a link of g, two for t. parse_body handles cell expressions, while
// event_main parses an event file so that assert mode can be switched. The last test binds storage
// to the registry and evaluates what was parsed.
constexpr const char* kStructDefinitions =
    "DEFINITIONS\n"
    "GLOBAL SET {3} VAR: s\n"
    "GLOBAL SET {2} VAR: s2\n"
    "GLOBAL GRAPH {2, 3} VAR: g\n"
    "GLOBAL TREE {2} VAR: t\n"
    "GLOBAL VAR: x, e, i, r[3], r4[4], k[2], M[2,3]\n"
    "ENDDEF\n";

class Structured : public LseConstructTest {
 protected:
  // Evaluation builds containers in the link store and not in the fixture, so they are released
  // here before the base class tears down the rest.
  void TearDown() override {
    link_free_all();
    LseConstructTest::TearDown();
  }
  // "loc = 2", then text as the main expression (or as a statement, shown with its target).
  std::string parse_body(const std::string& text, bool statement = false) {
    // One test parses many bodies into the same ce, so the previous result is released first.
    ce_free(&ce);
    const std::string path = unique("structured.ce");
    // loc is assigned first so that a body can refer to a local variable. In statement form the
    // text becomes the second assignment and "= loc" supplies the main expression.
    const std::string body =
        statement ? "loc = 2\n" + text + "\n= loc\n" : "loc = 2\n= " + text + "\n";
    write_file(path, std::string("CELLEXPR: c\n") + kStructDefinitions + body);
    // A failed parse comes back with a leading exclamation mark, which is how the case tables tell
    // a refusal from a node.
    if (parse_cell_expression_file(path.c_str(), &ce, 10, 10, 1, nullptr, 0) != 1)
      return "!" + first_error();
    take_log();
    if (!statement) return shape(ce.registry, ce.main);
    const AssignmentList& l = ce.preliminary;
    // The list holds "loc = 2" ahead of the assignment made from the text, so the last entry is
    // the one to show.
    const int n = l.count - 1;
    return shape_variable(ce.registry, l.target_vars[n], l.target_elems[n]) +
           " := " + shape(ce.registry, l.expressions[n]);
  }
  // The main expression of an event file's initial state, parsed with assert mode as given.
  const Func* event_main(const std::string& text, int debug) {
    if (parse("LSEVENT: ev\n" + std::string(kStructDefinitions) + "INITIALSTATE = " + text + "\n",
              debug) != 1)
      return nullptr;
    take_log();
    // The pointer leads into the fixture's event, so the node has to be read before another event
    // is parsed.
    return &event.slots[LSE_INITIAL_STATE].main;
  }
  // Gives the code that a node stores in second_var. The name must be one that the definitions
  // declare, since the lookup result is used as an index unchecked.
  int code_of(const char* name) const {
    return event.registry->entries[registry_find(event.registry, name)].varCode;
  }
};

struct Case {
  const char* text;
  const char* nodes;  // node shape, or "!" and the first message
};

// SIZE(s) and SIZE LINKS(g) share one kind and differ only in the /1 at the end, while HEAD, ROOT
// and FIRST give the same node. The operand count can change the kind too: GET(s, e) becomes GET,
// but GET(s, e, 2) becomes GET_VALUE.
TEST_F(Structured, NamesGiveKindFormAndOperandPlaces) {
  const Case cases[] = {
      {"SIZE(s)", "SIZE(s,VARIABLE(s))"},
      {"SIZE LINKS(g)", "SIZE(g,VARIABLE(g))/1"},
      {"REMOVE ALL LINKS(g)", "REMOVE_ALL(g,VARIABLE(g))/1"},
      {"IS EMPTY(s)", "IS_EMPTY(s,VARIABLE(s))"},
      {"FIRST(t)", "FIRST(t,VARIABLE(t))"},
      {"HEAD(t)", "FIRST(t,VARIABLE(t))"},
      {"ROOT(t)", "FIRST(t,VARIABLE(t))"},
      {"GET HEAD(s)", "GET_HEAD(s,VARIABLE(s),ZERO())[0,0]"},
      {"NEXT SIBLING(t, e)", "NEXT(t,VARIABLE(t),e)"},
      {"NEXT DFS(t, e)", "NEXT(t,VARIABLE(t),e)/1"},
      {"NEXT POSTORDER DFS(t, e)", "NEXT(t,VARIABLE(t),e)/2"},
      {"PARENT(t, e)", "PREV(t,VARIABLE(t),e)"},
      {"PREV SIBLING(t, e)", "PREV(t,VARIABLE(t),e)/1"},
      {"REMOVE NODE(g, e + 1)", "REMOVE(g,VARIABLE(g),L(e;1,1))"},
      // The record slot of the GET kinds stays empty, coefficients and all.
      {"GET(s, e)", "GET(s,VARIABLE(s),ZERO(),e)[0,0]"},
      {"GET LINK(g, e)", "GET(g,VARIABLE(g),ZERO(),e)[0,0]/1"},
      {"GET(s, e, 2)", "GET_VALUE(s,VARIABLE(s),e,2)"},
      {"GET LINK(g, e, 2)", "GET_VALUE(g,VARIABLE(g),e,2)/1"},
      {"GET AT INDEX(s, 3)", "GET_AT_INDEX(s,VARIABLE(s),ZERO(),3)[0,0]"},
      {"POS AT INDEX(s, 3)", "POS_AT_INDEX(s,VARIABLE(s),3)"},
      {"INSERT(s, r)", "INSERT(s,VARIABLE(s),r)"},
      {"INSERT ROOT(t, k)", "ADD_ROOT(t,VARIABLE(t),k)"},
      {"CONTAINS LINK(g, r)", "CONTAINS(g,VARIABLE(g),r)/1"},
      {"UNION(s, s)", "UNION(s,VARIABLE(s),s)"},
      {"LEFT CHILD(t, e)", "CHILD(t,VARIABLE(t),e,ZERO())/1"},
      {"GET RIGHT CHILD(t, e)", "GET_CHILD(t,VARIABLE(t),ZERO(),e,ZERO())[0,0]/2"},
      {"CHILD(t, e, 2)", "CHILD(t,VARIABLE(t),e,2)"},
      {"GET CHILD(t, e, 2)", "GET_CHILD(t,VARIABLE(t),ZERO(),e,2)[0,0]"},
      {"SET(s, e, r)", "SET(s,VARIABLE(s),e,r)"},
      {"SET(s, e, 1, x)", "SET_VALUE(s,VARIABLE(s),e,1,x)"},
      {"SET LINK(g, e, 1, x)", "SET_VALUE(g,VARIABLE(g),e,1,x)/1"},
      {"INSERT AT INDEX(s, 2, r)", "INSERT_BEFORE_INDEX(s,VARIABLE(s),2,r)"},
      {"INSERT LEFT CHILD(t, e, k)", "ADD_CHILD(t,VARIABLE(t),e,k,ZERO())/1"},
      {"FIND LINK(g, r, x)", "FIND(g,VARIABLE(g),r,x)/1"},
      {"FIND NEXT LINK(g, e, r, x)", "FIND_NEXT(g,VARIABLE(g),e,r,x)/1"},
      {"SORT LINKS(g, r, r, x)", "SORT(g,VARIABLE(g),r,r,x)/1"},
      {"SORT(s, r, r, x)", "SORT(s,VARIABLE(s),r,r,x)"},
      {"INSERT CHILD(t, e, k, 0)", "ADD_CHILD(t,VARIABLE(t),e,k,0)"},
      {"INSERT LINK(g, e, x, r)", "INSERT_LINK(g,VARIABLE(g),e,x,r)"},
      {"LINKED(g, e, x, 0)", "LINKED(g,VARIABLE(g),e,x,0)"},
      // Without assert mode a plain index variable is the node's second variable.
      {"SIZE(s[i])", "SIZE(s<i>,VARIABLE(s<i>))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_body(c.text), c.nodes);
  }
}

// The rows also fix the order of the checks. INSERT(x, e, 2) reports the surplus argument although
// x is no set either, so arguments are counted before the variable's type is examined.
TEST_F(Structured, RefusalsCarryTheirMessages) {
  const std::string width =
      " must have the same dimensions as the structure set variable to which is it being added";
  const Case cases[] = {
      {"SIZE(x)", "!Variable of a set function must be a set variable"},
      {"SIZE LINKS(s)", "!Variable of a graph function must be a graph variable"},
      {"NEXT LINK(t, e)", "!Variable of a graph function must be a graph variable"},
      {"INSERT(s, e, 2)", "!Too many arguments to set function"},
      {"INSERT(x, e, 2)", "!Too many arguments to set function"},
      {"FIND(s, r, x, 1)", "!Too many arguments to set function"},
      {"SIZE(s[i + 1])", "!Cannot use complex variable specification in a set function"},
      {"INSERT(s, r + 1)", "!New element of a set function (add) must be a simple vector variable"},
      {"INSERT(s, M)", "!New element of a set function (add) must be a simple vector variable"},
      {"INSERT(s, loc)", "!New element of a set function (add) must be a simple vector variable"},
      {"SET(s, e, 2 * r)", "!Element of a set function (add) must be a simple vector variable"},
      {"FIND(s, r * 2, x)", "!Element of a set function (find) must be a simple vector variable"},
      {"INSERT LINK(g, e, x, 1)",
       "!Element of a set function (graph add link) must be a simple vector variable"},
      {"UNION(s, s2)", "!Sets must have the same dimensions (union, intersection, subtraction)"},
      {"UNION(s, x)", "!Variable of a set function must be a set variable"},
      {"SUBTRACT(s, s + 1)",
       "!Cannot currently use complex variable specification in a set function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_body(c.text), c.nodes);
  }
  // The width messages: the container's width first, then the record's value count.
  const struct {
    const char* text;
    // Joined at run time from the shared text, so the row must own the string; a pointer to the
    // joined result would dangle.
    std::string message;
  } widths[] = {
      {"INSERT(s, r4)", "!Vector variable in a set function" + width + ": 3 vs. 4"},
      {"CONTAINS LINK(g, k)", "!Vector variable in a graph function" + width + ": 3 vs. 2"},
      {"SET LINK(g, e, k)", "!Vector variable in a set function" + width + ": 3 vs. 2"},
      {"INSERT BEFORE(s, e, k)", "!Vector variable in a set function" + width + ": 3 vs. 2"},
      {"FIND(s, k, x)", "!Vector variable in a set function (find)" + width + ": 3 vs. 2"},
      {"FIND LINK(g, k, x)", "!Vector variable in a graph function (find)" + width + ": 3 vs. 2"},
      {"SORT LINKS(g, k, r, x)",
       "!Vector variable in a graph function (sort)" + width + ": 3 vs. 2"},
      {"SORT(s, k, r, x)", "!Vector variable in a set function (sort)" + width + ": 3 vs. 2"},
      {"SORT LINKS(g, r, k, x)", "!New link of a set function" + width},
      {"FIND NEXT(s, e, k, x)", "!New element of a set function" + width},
      {"INSERT CHILD(t, e, r, 0)", "!New element of a set function" + width},
      {"INSERT LINK(g, e, x, k)",
       "!New link of a set function (insert link)" + width + ": 3 vs. 2"},
  };
  // For links of g the width that counts is the second number of {2, 3}: CONTAINS LINK(g, k) sets
  // 3 against the two values of k. INSERT CHILD(t, e, r, 0) fails the other way round, with three
  // values for a width of two.
  for (const auto& c : widths) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_body(c.text), c.message);
  }
  // A name given one operand too few or two too many is a syntax error.
  for (const char* text : {"SIZE(s, e)", "INSERT(s)", "GET HEAD(s, e, 1)"}) {
    SCOPED_TRACE(text);
    const std::string got = parse_body(text);
    EXPECT_EQ(got[0], '!');
    // The refusal has to come from the grammar. A message containing "set function" would mean
    // that the call got as far as the checks on structured variables.
    EXPECT_EQ(got.find("set function"), std::string::npos) << got;
  }
}

// With assert mode on, the index is wrapped in a range check below the variable node, so i has to
// be found through that wrapper. second_var must name i in both modes.
TEST_F(Structured, AssertModeTakesTheIndexVariableFromTheRangeCheck) {
  const Func* f = event_main("SIZE(s[i])", 1);
  ASSERT_NE(f, nullptr) << take_log();
  EXPECT_EQ(f->kind, FUNC_SIZE);
  EXPECT_EQ(f->second_var, code_of("i"));
  // The counts are asserted before the children are indexed, because a missing child would make
  // the next read run out of bounds.
  ASSERT_EQ(f->sub_count, 1);
  ASSERT_EQ(f->subs[0].sub_count, 1);
  EXPECT_EQ(f->subs[0].subs[0].kind, FUNC_ASSERT_IN_RANGE);

  f = event_main("SIZE(s[i])", 0);
  ASSERT_NE(f, nullptr) << take_log();
  EXPECT_EQ(f->second_var, code_of("i"));
  EXPECT_EQ(f->subs[0].sub_count, 0);

  // Looking through the range check must not let a computed index pass, so i + 1 is refused in
  // assert mode as well.
  EXPECT_EQ(event_main("SIZE(s[i + 1])", 1), nullptr);
  EXPECT_NE(take_log().find("Cannot use complex variable specification in a set function"),
            std::string::npos);
}

// The target r takes the record slot that is ZERO() in a plain GET(s, e), and the coefficients
// change from 0,0 to 3,1, the shape of r[3]. The value of the statement itself goes to _gTMP, as
// it does for a bare INSERT.
TEST_F(Structured, MatrixAssignmentFillsTheRecordSlot) {
  EXPECT_EQ(parse_body("r [=] GET(s, e)", true), "_gTMP := GET(s,VARIABLE(s),VARIABLE(r),e)[3,1]");
  EXPECT_EQ(parse_body("INSERT(s, r)", true), "_gTMP := INSERT(s,VARIABLE(s),r)");
}

// Two distinct records inserted into a SET (each at its head; the repeat is refused as a
// duplicate), the first copied back out through "[=]" over a record the set does not hold,
// then counted and looked for.
TEST_F(Structured, ParsedOperationsRunOnTheStore) {
  const std::string path = unique("run.ce");
  // s receives {1,2,3} and then {7,2,3} at its head. Setting r[0] to 9 afterwards makes r match
  // neither record, so the 7 can only return through GET.
  write_file(path, std::string("CELLEXPR: c\n") + kStructDefinitions +
                       "INSERT(s, r)\n"
                       "r[0] = 7\n"
                       "INSERT(s, r)\n"
                       "INSERT(s, r)\n"
                       "r[0] = 9\n"
                       "h = FIRST(s)\n"
                       "r [=] GET(s, h)\n"
                       "= SIZE(s) * 100 + CONTAINS(s, r) * 10 + r[0]\n");
  ASSERT_EQ(parse_cell_expression_file(path.c_str(), &ce, 10, 10, 1, nullptr, 0), 1) << take_log();
  double handle = 0, record[3] = {1, 2, 3}, none = 0;
  // The bare INSERT statements and the "[=]" line assign to _gTMP, so it needs somewhere to write.
  ce.registry->entries[registry_find(ce.registry, "_gTMP")].data = &none;
  RegistryEntry* sv = &ce.registry->entries[registry_find(ce.registry, "s")];
  RegistryEntry* rv = &ce.registry->entries[registry_find(ce.registry, "r")];
  sv->data = &handle;
  rv->data = record;
  VariableFrame* frame = registry_make_frame(ce.registry);
  // The statements run before the main expression, which reads s and r as they leave them. Both
  // use the same frame.
  fn_assign_at(&ce.preliminary, 0, ce.registry, frame);
  const double v = fn_evaluate(ce.registry, &ce.main, frame);
  registry_free_frame(ce.registry, frame);
  // handle and record are locals of this test, so the registry has to let go of them before they
  // leave scope.
  sv->data = nullptr;
  rv->data = nullptr;
  EXPECT_NE(handle, 0.0);
  // Two records give 2 * 100, the fetched record is found for 1 * 10, and its first value adds 7.
  // A stored duplicate would give 317; a GET that copied nothing would leave 9 and no match,
  // giving 209.
  EXPECT_EQ(v, 217.0);
  EXPECT_EQ(record[0], 7.0);
  // Refusing a duplicate is an ordinary outcome and must not log anything.
  EXPECT_EQ(take_log(), "");
}

}  // namespace
