// Validation of expression trees, assignment lists and cell expressions: the order of the
// checks, the scope flags and the exact messages.
#include "expr/validate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "printer_test_util.h"
#include "runtime/error_report.h"

namespace {

using printer_test::Assign;
using printer_test::C;
using printer_test::K;
using printer_test::make_list;
using printer_test::Tree;

// Feeds trees, assignment lists and whole cell expressions to the validators and compares the
// return value and the exact text logged with each table row. The fixture opens an in-memory
// stream after the registry and directs the log to it; take_log hands out only what was added
// since its previous call. Each loop therefore drains the log, validates, then reads it again, and
// an empty expected text stands for a valid input. Validation also rewrites what it accepts, which
// one test checks on the trees themselves.
constexpr func_scope_flags kNone = 0;
// Combines flags that refuse something. SCOPE_UNWRAPPED and SCOPE_ANY_REGION_POSITION are left out
// because they work the other way round and permit what is otherwise refused.
constexpr func_scope_flags kStrict = SCOPE_NO_LAYER | SCOPE_NO_SOURCE | SCOPE_NO_CELL |
                                     SCOPE_NO_SOURCE_CELL | SCOPE_NO_OPENING | SCOPE_NO_EVENT;

// Builds one complete log line: err("x", "Func") gives "Marbo Error : x (in module Func)" and a
// newline. The leading name has to match the one SetUp passes to log_init, and two calls joined
// with + describe two messages in order.
std::string err(const std::string& text, const char* module = nullptr) {
  return "Marbo Error : " + text + (module ? std::string(" (in module ") + module + ")" : "") +
         "\n";
}

class ValidateTest : public printer_test::RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    // The stream keeps the addresses of buf_ and len_ and updates both on a flush or close, so
    // these members must outlive it.
    log_ = open_memstream(&buf_, &len_);
    // Both log streams are the same one, so all messages land in a single buffer in the order they
    // were written.
    log_init("Marbo", log_, log_);
  }
  // The order matters. The log is taken off the stream before the stream is closed, so nothing can
  // be written to a closed FILE. The buffer is freed only after the close, because closing still
  // updates it, and the caller of open_memstream has to free it. The registry goes last.
  void TearDown() override {
    log_init("Marbo", nullptr, nullptr);
    std::fclose(log_);
    std::free(buf_);
    RegistryFixture::TearDown();
  }
  std::string take_log() {
    // Without the flush, buf_ and len_ may still describe an earlier state. Growth can also move
    // the buffer, which is why the position is kept as an offset and not as a pointer. If 40 bytes
    // were seen and len_ is now 100, the text returned is bytes 40 to 99.
    std::fflush(log_);
    std::string fresh(buf_ + seen_, len_ - seen_);
    seen_ = len_;
    return fresh;
  }
  // Takes a raw code, so a test can pass a negated layer code for SOURCE, a built-in code without
  // a registry name, or one outside the registry. The index variable is stored in the second
  // variable, the same field that holds the second operand of a bivariate node.
  Func v(int code, int element = 0, int index_var = 0) const {
    return K(FUNC_VARIABLE, {}, {}, {.v1 = code, .e1 = element, .v2 = index_var});
  }
  Func v(const char* name, int element = 0) const { return v(code(name), element); }
  // A kind read through its first (and second) variable.
  Func on(int kind, std::initializer_list<double> coefs, int first, int second = 0) const {
    return K(kind, coefs, {}, {.v1 = first, .v2 = second});
  }

  // A cell expression over the fixture's registry, released without it.
  struct Ce {
    CellExpression ce;
    explicit Ce(Registry* reg) {
      // Starts without a registry and then borrows the fixture's. Passing nullptr to the
      // constructor gives the expression that has no registry at all.
      ce_init(&ce, nullptr);
      ce.registry = reg;
    }
    ~Ce() {
      // The registry is shared by every case of a loop and freed in TearDown, so it is detached
      // before ce_free sees the expression.
      ce.registry = nullptr;
      ce_free(&ce);
    }
  };
  // Moves a heap-allocated list into a list embedded in a cell expression. The struct is copied,
  // so the arrays now belong to the target and only the outer shell is freed; calling
  // assign_list_free on the source instead would take the arrays with it. The target must still be
  // empty, or its own arrays would be lost.
  static void set_list(AssignmentList* target, AssignmentList* from) {
    *target = *from;
    std::free(from);
  }
  // Copies entries into an initialised, empty list. The expressions are copied as plain structs,
  // so their coefficients and sub-expressions pass to the list and the entries must not be
  // released separately. With no entries the list stays as ce_init left it.
  static void fill(AssignmentList* target, const std::vector<Assign>& entries) {
    if (entries.empty()) return;
    assign_list_alloc(target, static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      target->target_vars[i] = entries[i].target;
      target->target_elems[i] = entries[i].element;
      target->index_vars[i] = entries[i].index_var;
      target->expressions[i] = entries[i].expression;
    }
  }

 private:
  FILE* log_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
  // Offset in buf_ of the first byte that take_log has not returned yet; it never exceeds len_.
  size_t seen_ = 0;
};

TEST_F(ValidateTest, NodesInOrderWithTheirMessages) {
  const int L = code("L");
  const int T = code("T");
  struct Case {
    const char* what;
    Func tree;
    func_scope_flags flags;
    int agent;
    std::string log;  // empty: valid
  };
  // K cannot produce a negative count, so it is set afterwards. K allocated no arrays for this
  // node, so using it both in its own row and below output_after does not make two trees own the
  // same memory.
  Func bad_count = K(FUNC_LINEAR, {}, {}, {.v1 = code("a")});
  bad_count.coef_count = -1;
  // The same negative count on this kind is expected to pass without a message, unlike the
  // FUNC_LINEAR node above.
  Func simple_neg = K(FUNC_CLASSIFIED_DIST_SIMPLE, {}, {}, {.form = 1});
  simple_neg.coef_count = -1;
  // This tree has two errors, a bad sub-expression and an output variable on the parent. Only the
  // first is expected in the log, which fixes that sub-expressions are checked before the output
  // variable. The next tree has a valid sub-expression, so the check on the parent is reached.
  Func output_after = K(FUNC_SUM, {}, {bad_count});
  output_after.first_var = VAR_CODE_OUTPUTS;
  Func output_last = K(FUNC_SUM, {}, {v("a")});
  output_last.first_var = VAR_CODE_OUTPUTS;
  // Texts must match to the byte. T has 6 values, so element 5 passes and 6 fails, yet element 9
  // passes with an index variable. A leading region function lifts SCOPE_NO_LAYER for the operands
  // after it, so L is readable there, but the same flag then refuses SOURCE L although
  // SCOPE_NO_SOURCE is not set. Region distances {5, 2, 0} fail because the minimum 5 exceeds the
  // maximum 2, and a relation with one operator fails because it has two sub-expressions.
  std::vector<Case> cases = {
      {"no expression", K(FUNC_UNDEFINED), kStrict, 0, ""},
      {"kind out of range", K(200), kNone, 0, err("Invalid function identifier", "Func")},
      {"negative coefficient count", bad_count, kNone, 0, err("inconsistent expression", "Func")},
      {"negative count of a classified distribution", simple_neg, kNone, 0, ""},
      {"layer where layers are refused", on(FUNC_LINEAR, {1, 2}, L), SCOPE_NO_LAYER, 0,
       err("Invalid Expression Variable: L[0]. Layer or location variables not permitted here.")},
      {"SOURCE layer", v(-L), SCOPE_NO_SOURCE, 0,
       err("Invalid Expression Variable: SOURCE L[0]. SOURCE Layer or SOURCE location variables "
           "not permitted here.")},
      {"layer allowed", v(L), SCOPE_NO_SOURCE, 0, ""},
      {"negative element below the layers", v(T, -1), kNone, 0,
       err("Invalid first variable for function")},
      {"UNWRAPPED refused", v(VAR_CODE_UNWRAPPED_LOCATION), kNone, 0,
       err("Invalid Expression Variable: Location. UNWRAPPED Location variable not permitted "
           "here.")},
      {"UNWRAPPED allowed", v(VAR_CODE_UNWRAPPED_LOCATION), SCOPE_UNWRAPPED, 0, ""},
      {"sysTmp refused", v(VAR_CODE_SYS_TMP), kNone, 0,
       err("Invalid Expression Variable: sysTmp. Temporary System variable (sysTmp) not permitted "
           "here.")},
      {"cell variable", v("ag"), SCOPE_NO_CELL, 0,
       err("Invalid Expression Variable: ag. Cell variables not permitted here.")},
      {"agent variable", v("ag"), SCOPE_NO_CELL, 1,
       err("Invalid Expression Variable: ag. Agent variables not permitted here.")},
      {"opening variable", v("cl"), SCOPE_NO_OPENING, 0,
       err("Invalid Expression Variable: cl. Opening variables not permitted here.")},
      {"EventId", v(VAR_CODE_EVENT_ID), SCOPE_NO_EVENT, 0,
       err("Invalid Expression Variable: EventId. Event variables not permitted here.")},
      {"Index refused", v(VAR_CODE_INDEX), kNone, 0,
       err("Invalid Expression Variable: Index. Index variable not permitted here.")},
      {"structured variable read", v("s"), kNone, 0, ""},
      {"structured variable in LINEAR", on(FUNC_LINEAR, {1, 2}, code("s")), kNone, 0,
       err("Invalid Expression Variable: s. Structured variables only permitted in set, list and "
           "graph function.")},
      {"second variable may be sysTmp", on(FUNC_BIVARIATE_ADD, {}, code("a"), VAR_CODE_SYS_TMP),
       kNone, 0, ""},
      {"first variable may not", on(FUNC_BIVARIATE_ADD, {}, VAR_CODE_SYS_TMP, code("a")), kNone, 0,
       err("Invalid Expression Variable: sysTmp. Temporary System variable (sysTmp) not permitted "
           "here.")},
      {"second variable a SOURCE cell variable",
       on(FUNC_BIVARIATE_ADD, {}, code("a"), VAR_CODE_SOURCE_CELL_VARS), SCOPE_NO_SOURCE_CELL, 1,
       err("Invalid Expression Second Variable: SOURCE ag. SOURCE Agent variables not permitted "
           "here.")},
      {"second variable Index", on(FUNC_BIVARIATE_MIN, {}, code("a"), VAR_CODE_INDEX), kNone, 0,
       err("Invalid Expression Variable: Index. Index variable not permitted here.")},
      {"region not first", K(FUNC_SUM, {}, {v("a"), K(FUNC_REGION_WHOLE_MAP)}), kNone, 0,
       err("Region functions are only valid as the first function of an nvariate function")},
      {"region anywhere when allowed", K(FUNC_SUM, {}, {v("a"), K(FUNC_REGION_WHOLE_MAP)}),
       SCOPE_ANY_REGION_POSITION, 0, ""},
      {"layer inside a region walk", K(FUNC_SUM, {}, {K(FUNC_REGION_WHOLE_MAP), v(L)}),
       SCOPE_NO_LAYER, 0, ""},
      {"SOURCE layer inside it", K(FUNC_SUM, {}, {K(FUNC_REGION_WHOLE_MAP), v(-L)}), SCOPE_NO_LAYER,
       0,
       err("Invalid Expression Variable: SOURCE L[0]. SOURCE Layer or SOURCE location variables "
           "not permitted here.")},
      {"Weibull", K(FUNC_WEIBULL, {1, 0}), kNone, 0,
       err("Value for Weibull distribution cannot be 0")},
      {"modulo divisor", K(FUNC_MODULO, {5, 0}, {}, {.v1 = code("a")}), kNone, 0,
       err("Second coefficients (divisor) of modulo function cannot be 0")},
      {"lookup of 3 keys and 2 functions",
       K(FUNC_LOOKUP_FUNCTIONS, {1, 2, 3}, {v("a"), v("b")}, {.v1 = code("a")}), kNone, 0,
       err("number of classes and values for a lookup table must be the same")},
      {"lookup of 3 keys and 3 functions",
       K(FUNC_LOOKUP_FUNCTIONS, {1, 2, 3}, {v("a"), v("b"), v("x")}, {.v1 = code("a")}), kNone, 0,
       ""},
      {"resize of a layer", on(FUNC_RESIZE, {1}, code("F")), kNone, 0,
       err("Variable for RESIZE function must be a gobal variable")},
      {"relation operators", K(FUNC_RELATION, {3}, {v("a"), v("b")}), kNone, 0,
       err("Relation functions must have an equal number of operators and sub-functions")},
      {"region centred distances", K(FUNC_REGION_CENTRED, {5, 2, 0}), kNone, 0,
       err("Minimum distance of region centred  function cannot be greater that the maximum "
           "distance")},
      {"histogram of a global", K(FUNC_HISTOGRAM, {}, {v("a")}, {.v1 = code("b")}), kNone, 0,
       err("First variable for HISTOGRAM function must be a layer")},
      {"histogram into a layer", K(FUNC_HISTOGRAM, {}, {v("F")}, {.v1 = code("F")}), kNone, 0,
       err("Second variable for HISTOGRAM function must be a gobal variable")},
      {"output variable, sub-expressions first", output_after, kNone, 0,
       err("inconsistent expression", "Func")},
      {"output variable outside OUTPUT RECORD", output_last, kNone, 0,
       err("Output file variables can only be used in OUTPUT RECORD functions")},
      {"global element inside", v(T, 5), kNone, 0, ""},
      {"global element outside", v(T, 6), kNone, 0,
       err("Invalid Expression Variable: T[6]. Element 6 is outside the variable (6 values).")},
      {"layer element outside", v(L, 3), kNone, 0,
       err("Invalid Expression Variable: L[3]. Element 3 is outside the variable (3 values).")},
      {"an index variable replaces the element", v(T, 9, code("i")), kNone, 0, ""},
      {"code beyond the registry", v(999), kNone, 0,
       err("Invalid Expression Variable: variable code 999 is not in the registry.")},
  };
  for (Case& c : cases) {
    // Takes over the row's tree and frees it at the end of the pass, so a row can be used only
    // once.
    Tree t(c.tree);
    // Discards whatever is pending, so the comparison below sees the messages of this call alone.
    take_log();
    EXPECT_EQ(func_validate(reg, &t.f, c.flags, locals, 2, c.agent), c.log.empty() ? 1 : 0)
        << c.what;
    EXPECT_EQ(take_log(), c.log) << c.what;
  }
}

// Checks lists attached to a block node, where the kind of block changes what the entries may
// read: Index is accepted under OVER INDEX but refused under WHILE with the same flags.
TEST_F(ValidateTest, BlockListsWithTheirScopes) {
  const int L = code("L");
  const int a = code("a");
  struct Case {
    const char* what;
    int kind;
    bool region;
    Assign entry;
    func_scope_flags flags;
    std::string log;
  };
  // A faulty expression logs two lines, its own reason and then the position of the entry, which
  // is 0 because each list has one entry. A faulty target logs one line: the scope message when a
  // flag refuses it, or the position when the code or element is outside the registry. T with
  // element 6 is such a case, as its last element is 5.
  std::vector<Case> cases = {
      {"layer read in a region walk", FUNC_OVER_REGION, true, {a, 0, 0, v(L)}, SCOPE_NO_LAYER, ""},
      {"SOURCE layer read there",
       FUNC_OVER_REGION,
       true,
       {a, 0, 0, v(-L)},
       SCOPE_NO_LAYER,
       err("Invalid Expression Variable: SOURCE L[0]. SOURCE Layer or SOURCE location variables "
           "not permitted here.") +
           err("Invalid sub-expressions: 0")},
      {"Index in OVER INDEX", FUNC_OVER_INDEX, false, {a, 0, 0, v(VAR_CODE_INDEX)}, kNone, ""},
      {"Index in WHILE",
       FUNC_WHILE,
       false,
       {a, 0, 0, v(VAR_CODE_INDEX)},
       kNone,
       err("Invalid Expression Variable: Index. Index variable not permitted here.") +
           err("Invalid sub-expressions: 0")},
      {"agent target",
       FUNC_WHILE,
       false,
       {VAR_CODE_CELL_VARS, 0, 0, C(1)},
       SCOPE_NO_CELL,
       err("Invalid Preliminary Assignment Variable: ag. Cell variables not permitted here.")},
      {"target outside the registry",
       FUNC_WHILE,
       false,
       {999, 0, 0, C(1)},
       kNone,
       err("Invalid Assignment Variable in Sub-expression: 0")},
      {"target element outside",
       FUNC_WHILE,
       false,
       {code("T"), 6, 0, C(1)},
       kNone,
       err("Invalid Assignment Variable in Sub-expression: 0")},
  };
  for (Case& c : cases) {
    // The operand decides the scope of the list: a region function makes layers readable in the
    // entries, while the other blocks get a plain global.
    Tree t(c.region ? K(c.kind, {}, {K(FUNC_REGION_WHOLE_MAP)}) : K(c.kind, {}, {v("a")}));
    t.f.list = make_list({c.entry});
    take_log();
    EXPECT_EQ(func_validate(reg, &t.f, c.flags, locals, 2, 0), c.log.empty() ? 1 : 0) << c.what;
    EXPECT_EQ(take_log(), c.log) << c.what;
  }
  AssignmentList bad;
  assign_list_init(&bad);
  // The count is set by hand and no arrays exist behind it, so the validator has to refuse it
  // before touching an entry. Nothing was allocated, so the list needs no release.
  bad.count = -1;
  EXPECT_EQ(func_validate_assignments(reg, &bad, kNone, locals, 2, 0), 0);
  EXPECT_EQ(take_log(), err("Function: Invalid Number of Sub-Assignments: -1", "Func"));
  // A missing list is valid, unlike one with a negative count.
  EXPECT_EQ(func_validate_assignments(reg, nullptr, kNone, locals, 2, 0), 1);
}

// Successful validation also simplifies expressions in place, so callers must not rely on a node
// keeping its kind afterwards. The test covers both entry points, the list validator and
// ce_validate.
TEST_F(ValidateTest, AcceptedExpressionsAreOptimised) {
  Tree t(K(FUNC_OVER_INDEX, {}, {v("a")}));
  // The constant 2 with multiplier 0.5 is worth 1, so it is expected to turn into FUNC_ONE.
  t.f.list = make_list({{code("a"), 0, 0, C(2, 0.5)}});
  // An assertion, because the lines after it read the rewritten node and mean nothing if the list
  // was refused.
  ASSERT_EQ(func_validate_assignments(reg, t.f.list, kNone, locals, 2, 0), 1);
  EXPECT_EQ(t.f.list->expressions[0].kind, FUNC_ONE);

  Ce c(reg);
  // A sum of one variable and a constant, a + 3, is expected to become a single linear node.
  c.ce.main = K(FUNC_SUM, {}, {v("a"), C(3)});
  // The product 2 * a should collapse to the variable a, with the factor moved into its
  // multiplier.
  set_list(&c.ce.preliminary, make_list({{code("b"), 0, 0, K(FUNC_PRODUCT, {}, {C(2), v("a")})}}));
  ASSERT_EQ(ce_validate(&c.ce, kNone, kNone, 0), 1);
  EXPECT_EQ(c.ce.main.kind, FUNC_LINEAR);
  EXPECT_EQ(c.ce.preliminary.expressions[0].kind, FUNC_VARIABLE);
  EXPECT_EQ(c.ce.preliminary.expressions[0].multiplier, 2.0);
}

// Covers the three parts of a cell expression and the two flag words: the first governs the main
// expression and the preliminary list, the second the consequent list.
TEST_F(ValidateTest, CellExpressionInOrder) {
  const int L = code("L");
  struct Case {
    const char* what;
    Func main;
    std::vector<Assign> preliminary;
    std::vector<Assign> consequent;
    func_scope_flags flags;
    func_scope_flags consequent_flags;
    std::string log;
    // Placed last with a default, so only the rows that depend on the agent wording have to give
    // it.
    int agent = 0;
  };
  // One row assigns to ag in both lists and is refused only in the consequent one, because just
  // the second word holds SCOPE_NO_CELL. Under SCOPE_NO_LAYER a layer may still be a target, and
  // its expression may then read layers, but Location may not be a target. The agent flag changes
  // "Cell" to "Agent" in messages about expressions, while those about targets keep "Cell". Errors
  // in an expression add a second line naming the part it belongs to.
  std::vector<Case> cases = {
      {"valid", v("a"), {}, {}, kStrict, kStrict, ""},
      {"main expression",
       v(L),
       {},
       {},
       SCOPE_NO_LAYER,
       kNone,
       err("Invalid Expression Variable: L[0]. Layer or location variables not permitted here.") +
           err("Invalid main expression of property")},
      {"SOURCE cell in the main expression follows 0x010",
       v(VAR_CODE_SOURCE_CELL_VARS),
       {},
       {},
       SCOPE_MAIN_NO_SOURCE_CELL,
       kNone,
       err("Invalid Expression Variable: SOURCE ag. SOURCE Cell variables not permitted here.") +
           err("Invalid main expression of property")},
      {"not 0x008", v(VAR_CODE_SOURCE_CELL_VARS), {}, {}, SCOPE_NO_SOURCE_CELL, kNone, ""},
      {"assignment into Location",
       v("a"),
       {{VAR_CODE_LOCATION, 0, 0, C(1)}},
       {},
       SCOPE_NO_LAYER,
       kNone,
       err("Invalid Preliminary Assignment Variable: Location. Layer or location variables not "
           "permitted here.")},
      {"assignment into a layer reads layers",
       v("a"),
       {{L, 0, 0, v(L)}},
       {},
       SCOPE_NO_LAYER,
       kNone,
       ""},
      {"preliminary target outside",
       v("a"),
       {{999, 0, 0, C(1)}},
       {},
       kNone,
       kNone,
       err("Invalid Preliminary Assignment Variable", "CE")},
      {"preliminary expression",
       v("a"),
       {{code("b"), 0, 0, v(VAR_CODE_INDEX)}},
       {},
       kNone,
       kNone,
       err("Invalid Expression Variable: Index. Index variable not permitted here.") +
           err("Invalid preliminary expression of property")},
      {"consequent with the second word",
       v("a"),
       {{VAR_CODE_CELL_VARS, 0, 0, C(1)}},
       {{VAR_CODE_CELL_VARS, 0, 0, C(1)}},
       kNone,
       SCOPE_NO_CELL,
       err("Invalid Consequent Assignment Variable: ag. Cell variables not permitted here.")},
      {"consequent target element",
       v("a"),
       {},
       {{code("T"), 7, 0, C(1)}},
       kNone,
       kNone,
       err("Invalid Consequent Assignment Variable", "CE")},
      {"agent wording in expressions",
       v(VAR_CODE_CELL_VARS),
       {},
       {},
       SCOPE_NO_CELL,
       kNone,
       err("Invalid Expression Variable: ag. Agent variables not permitted here.") +
           err("Invalid main expression of property"),
       1},
      {"cell wording in its own targets",
       v("a"),
       {{VAR_CODE_CELL_VARS, 0, 0, C(1)}},
       {},
       SCOPE_NO_CELL,
       kNone,
       err("Invalid Preliminary Assignment Variable: ag. Cell variables not permitted here."),
       1},
  };
  for (Case& c : cases) {
    // A fresh cell expression for each row, since validation may rewrite it; it owns the row's
    // trees from here and releases them at the end of the pass.
    Ce x(reg);
    x.ce.main = c.main;
    fill(&x.ce.preliminary, c.preliminary);
    fill(&x.ce.consequent, c.consequent);
    take_log();
    EXPECT_EQ(ce_validate(&x.ce, c.flags, c.consequent_flags, c.agent), c.log.empty() ? 1 : 0)
        << c.what;
    EXPECT_EQ(take_log(), c.log) << c.what;
  }
  // Without a registry two lines are expected, first from the registry check itself and then from
  // the cell expression that called it.
  Ce none(nullptr);
  EXPECT_EQ(ce_validate(&none.ce, kNone, kNone, 0), 0);
  EXPECT_EQ(take_log(),
            err("Invalid Registry: NULL", "REG") + err("Cell Expression: Invalid Registry", "CE"));
  Ce locals_missing(reg);
  // Claims two local variables while no names have been supplied, which must be refused.
  locals_missing.ce.local_count = 2;
  EXPECT_EQ(ce_validate(&locals_missing.ce, kNone, kNone, 0), 0);
  EXPECT_EQ(take_log(), err("Cell Expression: Invalid Number of LocalVariables: 2", "CE"));
  // Makes the count agree with the absent names again before the destructor hands the expression
  // to ce_free.
  locals_missing.ce.local_count = 0;
}

}  // namespace
