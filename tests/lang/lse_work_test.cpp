// What the grammar actions share: name lookup, variable resolution for reading and for
// assignment, temporary assignments and their limits, node building on the expression stack,
// relation chains and the structured-variable set-up after a parse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "expr/func.h"
#include "lang/lse_parse_state.h"
#include "tests/lang/lse_parser_fixture.h"

namespace {

// Calls the functions the grammar actions share directly on a parser state held by the fixture,
// with no text parsed. SetUp registers seven variables of different kinds, and the helpers append
// local names or push operand nodes on the current stack level. The tests then check what the
// calls leave in lp->work, in the lists of lp->event, in the counters or in the log. lp->work is
// reused by each build or merge, so a test frees the result, or copies it out and resets lp->work,
// before the next one.
class LseWorkTest : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    Registry** r = &lp->registry;
    ASSERT_EQ(registry_register_variable(r, "elev", REG_VAR_LAYER, 0, 2, 1, 0, 0), 1);
    ASSERT_EQ(registry_register_variable(r, "g", REG_VAR_ASPATIAL, 0, 3, 1, 0, 0), 1);
    // ev, cv2 and cell carry a container type, while elev, g, cv and out pass 0. The structured
    // set-up test counts on this split: its expected lists hold nodes for the three containers and
    // none for the others.
    ASSERT_EQ(registry_register_variable(r, "ev", REG_VAR_EVENT, REG_CONTAINER_SET, 1, 1, 1, 0), 1);
    ASSERT_EQ(registry_register_variable(r, "cv", REG_VAR_CLUSTER, 0, 1, 1, 0, 0), 1);
    ASSERT_EQ(registry_register_variable(r, "cv2", REG_VAR_CLUSTER, REG_CONTAINER_TREE, 1, 1, 1, 0),
              1);
    ASSERT_EQ(registry_register_variable(r, "cell", REG_VAR_CELL, REG_CONTAINER_LIST, 1, 1, 1, 0),
              1);
    ASSERT_EQ(registry_register_variable(r, "out", REG_VAR_OUTPUT, 0, 1, 1, 0, 0), 1);
    // Taken before any local exists. Ids below n are registry entries, system variables start at
    // n, and local i has id n + 9 + i, so n + 6 is a system variable and n + 9 the first local.
    n = lp->registry->numDefinedVars;
  }
  int id(const char* name) { return lse_lookup_variable(lp.get(), name); }
  // The id indexes the registry without a check, so the name must be a registered one; an unknown
  // name gives -1 and would read before the array.
  const RegistryEntry& entry(const char* name) { return lp->registry->entries[id(name)]; }
  // Fills only the name table and its count. The registry's numLocals stays unchanged, unlike when
  // lse_add_assignment creates a local.
  void add_local(const char* name) { std::strcpy(lp->locals[lp->local_count++], name); }
  // A plain variable reference as the stack carries it.
  void push_reference(int code, int element, int stride) {
    // The next free slot is the level's base plus its count, and the post-increment claims it. The
    // builders take operands off by lowering the same count.
    Func& f = lp->stack[lp->level_base + lp->level_counts[lp->level]++];
    func_create(&f, FUNC_LINEAR, 2, 0);
    // Factor 1 and offset 0 make the linear node stand for the bare variable, which the builders
    // can fold into the new node.
    f.coefs[0] = 1.0;
    f.coefs[1] = 0.0;
    f.first_var = code;
    f.first_elem = element;
    f.stride = stride;
    f.location_slot = 1;
  }
  void push_constant(double v) {
    Func& f = lp->stack[lp->level_base + lp->level_counts[lp->level]++];
    func_create(&f, FUNC_CONSTANT, 1, 0);
    f.coefs[0] = v;
  }
  // With no coefficients, variable or sub-expressions, such a node is neither a reference nor a
  // constant, so it stands for a general expression operand.
  void push_kind(int kind) {
    Func& f = lp->stack[lp->level_base + lp->level_counts[lp->level]++];
    func_create(&f, kind, 0, 0);
  }
  int n = 0;
};

TEST_F(LseWorkTest, LookupFindsEntriesSystemVariablesAndVisibleLocals) {
  add_local("hidden");
  add_local("x");
  // Hides the locals below index 1. x keeps its place in the table all the same, so its id is n +
  // 9 + 1 and not n + 9.
  lp->first_local = 1;
  EXPECT_EQ(id("elev"), registry_find(lp->registry, "elev"));
  EXPECT_EQ(id("x"), n + 9 + 1);
  EXPECT_EQ(id("hidden"), -1);
  EXPECT_EQ(id("nothing"), -1);
  EXPECT_GE(id(registry_system_name(6)), n);
}

TEST_F(LseWorkTest, ReferencesResolveForReading) {
  add_local("x");
  // A complemented id, ~id, means the name was written with SOURCE. Complement works for id 0 too,
  // where a minus sign would change nothing.
  struct ReadCase {
    int id;
    int element;
    int code, element_out, stride, source;
    const char* message;  // "" for none
  };
  const int elev = entry("elev").varCode;
  const int g = entry("g").varCode;
  // A layer under SOURCE gets its code negated, while the cell variable moves from 12 to 13. The
  // container variables drop the requested element: 5 comes back as 0 for ev and as 1 for cv2.
  // elev has stride 2, one step per element of its two.
  const ReadCase cases[] = {
      {id("elev"), 1, elev, 1, 2, 0, ""},
      {~id("elev"), 1, -elev, 1, 2, 1, ""},
      {id("g"), 2, g, 2, 1, 0, ""},
      {id("ev"), 5, 10, 0, 1, 0, ""},
      {id("cv2"), 5, 11, 1, 1, 0, ""},
      {id("cell"), 0, 12, 0, 1, 0, ""},
      {~id("cell"), 0, 13, 0, 1, 1, ""},
      {n + 6, 3, 6, 0, 1, 0, ""},
      {n + 9, 0, 9, 0, 1, 0, ""},
      {~(n + 9), 0, 9, 0, 1, 0, "Cannot use SOURCE keyword with local variables - ignored"},
  };
  for (const ReadCase& c : cases) {
    // No case expects -99, so an output that the call fails to set shows up as a mismatch.
    int code = -99, element = -99, stride = -99, source = -99;
    lse_resolve_source_var(lp.get(), c.id, c.element, &code, &element, &stride, &source);
    EXPECT_EQ(code, c.code) << c.id;
    EXPECT_EQ(element, c.element_out) << c.id;
    EXPECT_EQ(stride, c.stride) << c.id;
    EXPECT_EQ(source, c.source) << c.id;
    const std::string log = take_log();
    if (*c.message) {
      // Nothing was parsed, so the event name and the position texts in the message are empty.
      EXPECT_NE(log.find(std::string(c.message) + " in landscape event () at or near [][] "
                                                  "(in module ParseLSE)"),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
  // The SOURCE on a local in the last case sets the error flag although the reference still
  // resolves to code 9.
  EXPECT_TRUE(lp->error);
}

TEST_F(LseWorkTest, AssignmentTargetsRefuseOutputsAndSystemVariablesOutsideReading) {
  add_local("x");
  struct TargetCase {
    int id;
    int read_context;
    int code, element;
    const char* message;
  };
  // A refused target comes back as code 0. The system variable n + 3 is refused with read_context
  // 0 but gives code 3 with read_context 1, whereas the output variable is refused even with
  // read_context 1. The element passed in is 4, yet each case expects 0.
  const TargetCase cases[] = {
      {id("cell"), 0, 12, 0, ""},
      {~(n + 9), 0, 9, 0, ""},  // SOURCE on a local is dropped quietly
      {id("out"), 1, 0, 0, "Invalid assignment: Cannot assign an output variable"},
      {n + 3, 0, 0, 0, "Invalid assignment: Cannot assign a predefined variable"},
      {n + 3, 1, 3, 0, ""},
  };
  for (const TargetCase& c : cases) {
    lp->read_context = c.read_context;
    int code = -99, element = -99, stride = -99;
    lse_resolve_assign_var(lp.get(), c.id, 4, &code, &element, &stride);
    EXPECT_EQ(code, c.code) << c.id;
    EXPECT_EQ(element, c.element) << c.id;
    const std::string log = take_log();
    if (*c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(LseWorkTest, TemporaryAssignmentsCreateTheLocalOnceAndKeepTheirLimits) {
  Func node;
  func_create(&node, FUNC_ONE, 0, 0);
  ASSERT_EQ(lse_add_assignment(lp.get(), &node, false), 1);
  EXPECT_EQ(node.kind, FUNC_ZERO);  // handed over
  func_create(&node, FUNC_ONE, 0, 0);
  // The last argument picks the destination: false appends to the pending list, true to the
  // current stack level. Both calls target the same local, so it is created once and each list
  // ends with one entry.
  ASSERT_EQ(lse_add_assignment(lp.get(), &node, true), 1);
  EXPECT_EQ(lp->local_count, 1);
  EXPECT_STREQ(lp->locals[0], "_xTMP");
  EXPECT_EQ(lp->registry->numLocals, 1);
  EXPECT_EQ(lp->pending_count, 1);
  EXPECT_EQ(lp->pending[0].kind, FUNC_ONE);
  EXPECT_EQ(lp->pending_target_vars[0], VAR_CODE_LOCALS);
  EXPECT_EQ(lp->pending_target_elems[0], 0);
  EXPECT_EQ(lp->level_counts[0], 1);
  EXPECT_EQ(lp->sub_target_vars[0], VAR_CODE_LOCALS);
  EXPECT_EQ(take_log(), "");

  // Raising the counter imitates a full list without filling it. It goes back to 1 afterwards
  // because only one entry holds a real node.
  lp->pending_count = MAX_ASSIGNMENTS;
  EXPECT_EQ(lse_add_assignment(lp.get(), &node, false), 0);
  lp->pending_count = 1;
  // One node already lies on level 0, so the next slot would be MAX_SUBSPECS - 1 + 1 =
  // MAX_SUBSPECS, one past the last.
  lp->level_base = MAX_SUBSPECS - 1;
  EXPECT_EQ(lse_add_assignment(lp.get(), &node, true), 0);
  lp->level_base = 0;
  const std::string log = take_log();
  EXPECT_NE(log.find("Too many assignments! - increase MAX_ASSIGNMENTS"), std::string::npos);
  EXPECT_NE(log.find("Too Many subfunctions!! - increase MAX_SUBSPECS"), std::string::npos);
}

TEST_F(LseWorkTest, BinaryAndUnaryNodesFromTheStack) {
  // reference op constant: the reference's fields and one coefficient
  push_reference(20, 2, 3);
  // The left operand is pushed first and the right one second, so this is variable 20 to the power
  // 5. Both fold into the node itself, leaving no sub-expressions and an empty level.
  push_constant(5.0);
  ASSERT_EQ(lse_build_binary_node(lp.get(), FUNC_POWER), 1);
  EXPECT_EQ(lp->work.kind, FUNC_POWER);
  EXPECT_EQ(lp->work.first_var, 20);
  EXPECT_EQ(lp->work.first_elem, 2);
  EXPECT_EQ(lp->work.stride, 3);
  EXPECT_EQ(lp->work.location_slot, 1);
  ASSERT_EQ(lp->work.coef_count, 1);
  EXPECT_EQ(lp->work.coefs[0], 5.0);
  EXPECT_EQ(lp->work.sub_count, 0);
  EXPECT_EQ(lp->level_counts[0], 0);
  func_free(&lp->work);

  // reference op expression: the expression is the only sub-expression
  push_reference(20, 0, 1);
  push_kind(FUNC_ONE);
  ASSERT_EQ(lse_build_binary_node(lp.get(), FUNC_POWER), 1);
  ASSERT_EQ(lp->work.sub_count, 1);
  EXPECT_EQ(lp->work.subs[0].kind, FUNC_ONE);
  EXPECT_EQ(lp->work.coef_count, 0);
  func_free(&lp->work);

  // anything else: right operand first
  push_constant(2.0);
  push_kind(FUNC_ONE);
  ASSERT_EQ(lse_build_binary_node(lp.get(), FUNC_POWER), 1);
  ASSERT_EQ(lp->work.sub_count, 2);
  EXPECT_EQ(lp->work.subs[0].kind, FUNC_ONE);
  EXPECT_EQ(lp->work.subs[1].kind, FUNC_CONSTANT);
  EXPECT_EQ(lp->work.first_var, 0);
  func_free(&lp->work);

  push_reference(21, 1, 1);
  // A reference is folded into the unary node, but a constant, as in the next build, is kept as
  // its sub-expression.
  ASSERT_EQ(lse_build_unary_node(lp.get(), FUNC_EXP), 1);
  EXPECT_EQ(lp->work.first_var, 21);
  EXPECT_EQ(lp->work.sub_count, 0);
  func_free(&lp->work);
  push_constant(1.5);
  ASSERT_EQ(lse_build_unary_node(lp.get(), FUNC_EXP), 1);
  ASSERT_EQ(lp->work.sub_count, 1);
  EXPECT_EQ(lp->work.subs[0].coefs[0], 1.5);
  func_free(&lp->work);

  // too few operands are refused, not read past the level
  EXPECT_EQ(lse_build_binary_node(lp.get(), FUNC_POWER), -1);
  EXPECT_EQ(lse_build_unary_node(lp.get(), FUNC_EXP), -1);
}

TEST_F(LseWorkTest, RelationChainsMerge) {
  auto constant = [](double v) {
    Func f;
    func_create(&f, FUNC_CONSTANT, 1, 0);
    f.coefs[0] = v;
    return f;
  };
  // Prints each term with the operator that follows it. coefs[i] links term i to term i + 1, and
  // the last term has 0, so "1/3 2/0" is term 1, operator 3, term 2.
  auto values = [](const Func& r) {
    std::string s;
    for (int i = 0; i < r.sub_count; ++i)
      s += std::to_string(static_cast<int>(r.subs[i].coefs[0])) + "/" +
           std::to_string(static_cast<int>(r.coefs[i])) + " ";
    return s;
  };
  Func a = constant(1), b = constant(2);
  ASSERT_EQ(lse_merge_relation_terms(lp.get(), &a, &b, 3, false), 1);
  Func ab = lp->work;
  // The struct copy shares its pointers with lp->work. Resetting lp->work leaves ab as the one
  // owner, so the next merge cannot free or reuse its terms.
  func_init(&lp->work);
  EXPECT_EQ(values(ab), "1/3 2/0 ");
  Func c = constant(3);
  ASSERT_EQ(lse_merge_relation_terms(lp.get(), &ab, &c, 4, false), 1);
  Func abc = lp->work;
  func_init(&lp->work);
  EXPECT_EQ(values(abc), "1/3 2/4 3/0 ");
  Func d = constant(4), e = constant(5);
  lse_merge_relation_terms(lp.get(), &d, &e, 1, false);
  Func de = lp->work;
  func_init(&lp->work);
  // Both sides are chains, "1/3 2/4 3/0" and "4/1 5/0". They are joined flat: the closing 0 of the
  // left chain becomes the new operator 6, and the right chain keeps its own.
  ASSERT_EQ(lse_merge_relation_terms(lp.get(), &abc, &de, 6, false), 1);
  EXPECT_EQ(values(lp->work), "1/3 2/4 3/6 4/1 5/0 ");
  Func chain = lp->work;
  func_init(&lp->work);
  Func f = constant(6);
  // With true the left chain is not extended but nested: the result has two terms, the whole chain
  // and f, linked by operator 2.
  ASSERT_EQ(lse_merge_relation_terms(lp.get(), &chain, &f, 2, true), 1);
  ASSERT_EQ(lp->work.sub_count, 2);
  EXPECT_EQ(lp->work.subs[0].kind, FUNC_RELATION);
  EXPECT_EQ(lp->work.coefs[0], 2.0);
  func_free(&lp->work);
}

TEST_F(LseWorkTest, StructuredVariablesGetInitializeAndTerminate) {
  for (int spread : {0, 1}) {
    // Each round starts from a freed event with defaults, so the lists show the nodes of a single
    // set-up call.
    lse_free_event(&lp->event);
    lse_set_event_defaults(&lp->event, LSE_TYPE_EVENT);
    lp->event.spread_flag = spread;
    lse_add_structured_setup(lp.get());
    const CellExpression* s = lp->event.slots;
    // Lists the node kinds in order. Kind 83 is expected where a variable's life starts and 84
    // where it ends.
    auto kinds = [](const AssignmentList& l) {
      std::string k;
      for (int i = 0; i < l.count; ++i) k += std::to_string(l.expressions[i].kind) + " ";
      return k;
    };
    EXPECT_EQ(kinds(s[LSE_START_EVENT].preliminary), "83 ");
    EXPECT_EQ(kinds(s[LSE_FINAL_EVENT].preliminary), "84 ");
    // The event variable is terminated in the final event in both rounds, and at the end of the
    // event only when it spreads.
    EXPECT_EQ(kinds(s[LSE_END_EVENT].preliminary), spread ? "84 " : "");
    // the cluster tree, then the cell list, at the front of NUMBER OF CLUSTERS list B
    EXPECT_EQ(kinds(s[LSE_NUMBER_OF_CLUSTERS].consequent), "83 83 ");
    EXPECT_EQ(s[LSE_NUMBER_OF_CLUSTERS].consequent.expressions[0].first_var, 12);
    EXPECT_EQ(s[LSE_NUMBER_OF_CLUSTERS].consequent.expressions[1].first_var, 11);
    EXPECT_EQ(s[LSE_NUMBER_OF_CLUSTERS].consequent.expressions[1].first_elem, 1);
    EXPECT_EQ(kinds(s[LSE_SPREAD_OPENINGS].consequent), "83 ");
    EXPECT_EQ(kinds(s[LSE_END_CLUSTER].preliminary), "84 ");
    EXPECT_EQ(kinds(s[LSE_END_AGENT].preliminary), "84 ");
    // The terminating node names its variable through a sub-expression, while the initialising
    // nodes above hold it in their own first_var. Its result goes to the temporary target.
    const Func& term = s[LSE_END_AGENT].preliminary.expressions[0];
    ASSERT_EQ(term.sub_count, 1);
    EXPECT_EQ(term.subs[0].kind, FUNC_VARIABLE);
    EXPECT_EQ(term.subs[0].first_var, 12);
    EXPECT_EQ(s[LSE_END_AGENT].preliminary.target_vars[0], ASSIGN_TMP_CODE);
  }
  // agents initialise cell (agent) variables in NUMBER OF ACTIVE CELLS
  lse_free_event(&lp->event);
  lse_set_event_defaults(&lp->event, LSE_TYPE_AGENT);
  lse_add_structured_setup(lp.get());
  // The cell node moves here from NUMBER OF CLUSTERS, which drops from two nodes to one.
  EXPECT_EQ(lp->event.slots[LSE_NUMBER_OF_ACTIVE_CELLS].consequent.count, 1);
  EXPECT_EQ(lp->event.slots[LSE_NUMBER_OF_CLUSTERS].consequent.count, 1);
  EXPECT_EQ(lp->event.slots[LSE_END_EVENT].preliminary.count, 1);
  EXPECT_EQ(take_log(), "");
}

TEST_F(LseWorkTest, AliasTableKeepsUniqueNamesUpToItsLimit) {
  double v = 0;
  EXPECT_EQ(lse_add_alias(lp.get(), "k", 5.0), 1);
  // A second value for a known name is refused and the first one stays, so the lookup gives 5.
  // Names are case-sensitive.
  EXPECT_EQ(lse_add_alias(lp.get(), "k", 6.0), 0);
  EXPECT_EQ(lse_lookup_alias(lp.get(), "k", &v), 1);
  EXPECT_EQ(v, 5.0);
  EXPECT_EQ(lse_lookup_alias(lp.get(), "K", &v), 0);
  // k already takes one slot, so adding a1 up to a(LSE_ALIAS_SLOTS - 2) brings the count to
  // LSE_ALIAS_SLOTS - 1, the most the table accepts.
  for (int i = 1; i < LSE_ALIAS_SLOTS - 1; ++i) {
    std::string name = "a";
    name += std::to_string(i);
    ASSERT_EQ(lse_add_alias(lp.get(), name.c_str(), i), 1);
  }
  EXPECT_EQ(lp->alias_count, LSE_ALIAS_SLOTS - 1);
  EXPECT_EQ(lse_add_alias(lp.get(), "one_more", 1.0), 0);
}

}  // namespace
