// Statements completed inside the blocks of constructs, and constructs used as statements:
// entries of the current stack level instead of pending assignments.
#include <gtest/gtest.h>

#include "lang/lse_parse_state.h"
#include "tests/lang/lse_parser_fixture.h"

namespace {

// Calls the parser's statement steps directly on a prepared state, without source text. A test
// puts a function in lp->work, calls the step and looks at where the result went. Outside a block
// that is the pending list or the main expression; once a level is open and block_open is set, it
// is the stack from level_base on, with targets and indexes in parallel sub_ arrays.
class BlockStatements : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    ASSERT_EQ(registry_register_variable(&lp->registry, "_gTMP", REG_VAR_ASPATIAL, 0, 1, 1, 0, 0),
              1);
    ASSERT_EQ(registry_register_variable(&lp->registry, "v", REG_VAR_ASPATIAL, 0, 5, 1, 0, 0), 1);
    ASSERT_EQ(registry_register_variable(&lp->registry, "g", REG_VAR_ASPATIAL, 0, 1, 1, 0, 0), 1);
    lp->main_awaited = 1;
  }
  void TearDown() override {
    ce_free(&lp->ce);
    ParserFixture::TearDown();
  }
  void work_of(int kind, int subs = 0) {
    // Releases what the previous step left in work before func_create fills it again.
    func_free(&lp->work);
    ASSERT_EQ(func_create(&lp->work, kind, 0, subs), 1);
  }
  int level_count() const { return lp->level_counts[lp->level]; }
  int code_of(const char* name) {
    return lp->registry->entries[registry_find(lp->registry, name)].varCode;
  }
};

TEST_F(BlockStatements, ConstructsRunForTheirEffectOrBecomeTheMainExpression) {
  work_of(FUNC_DEBUG);
  ASSERT_EQ(lse_construct_statement(lp.get()), 1);
  ASSERT_EQ(lp->pending_count, 1);
  EXPECT_EQ(lp->pending_target_vars[0], ASSIGN_TMP_CODE);
  EXPECT_EQ(lp->pending[0].kind, FUNC_DEBUG);

  // A SEED without operands has a value: it is the main expression.
  work_of(FUNC_SEED);
  ASSERT_EQ(lse_construct_statement(lp.get()), 1);
  EXPECT_EQ(lp->ce.main.kind, FUNC_SEED);
  // The DEBUG statement that was pending is now counted in the preliminary list, as it came before
  // the main expression.
  EXPECT_EQ(lp->ce.preliminary.count, 1);

  ASSERT_EQ(lse_level_open(lp.get()), 1);
  lp->block_open = 1;
  work_of(FUNC_WHILE);
  ASSERT_EQ(lse_construct_statement(lp.get()), 1);
  ASSERT_EQ(level_count(), 1);
  EXPECT_EQ(lp->sub_target_vars[lp->level_base], ASSIGN_TMP_CODE);
  EXPECT_EQ(lp->stack[lp->level_base].kind, FUNC_WHILE);

  // Unlike WHILE, an IF with three sub-expressions needs a target inside a block, so the step
  // returns -1 and logs the reason.
  work_of(FUNC_IF_THEN_ELSE, 3);
  EXPECT_EQ(lse_construct_statement(lp.get()), -1);
  EXPECT_NE(take_log().find("Sub-assignment requires an assignment variable"), std::string::npos);
}

TEST_F(BlockStatements, AssignmentsThroughAComputedIndexStayOnTheLevel) {
  ASSERT_EQ(lse_level_open(lp.get()), 1);
  lp->block_open = 1;
  // v[g + 1] = 3: the index is read as an operand, then the target in target context.
  func_create(&lp->work, FUNC_LINEAR, 2, 0);
  lp->work.coefs[0] = 1.0;
  lp->work.coefs[1] = 1.0;
  lp->work.first_var = code_of("g");
  ASSERT_EQ(lse_push(lp.get()), 1);
  lp->read_context = 1;  // the bracket raised it from target context
  ASSERT_EQ(lse_ref_index(lp.get(), "v"), 1);
  lp->read_context = 1;
  func_create(&lp->work, FUNC_CONSTANT, 1, 0);
  lp->work.coefs[0] = 3.0;
  ASSERT_EQ(lse_assign_statement(lp.get(), 1), 1);
  EXPECT_EQ(lp->pending_count, 0);
  // One source statement makes two entries: a local slot takes g + 1, then v, indexed by that
  // slot, takes 3. The order matters because the second entry reads what the first stores.
  ASSERT_EQ(level_count(), 2);
  const int first = lp->level_base;
  EXPECT_EQ(lp->sub_target_vars[first], VAR_CODE_LOCALS);
  EXPECT_EQ(lp->stack[first].kind, FUNC_LINEAR);
  EXPECT_EQ(lp->sub_target_vars[first + 1], code_of("v"));
  EXPECT_EQ(lp->sub_index_vars[first + 1], VAR_CODE_LOCALS);
  // Both entries must name the same local slot, or v would be indexed by some other value.
  EXPECT_EQ(lp->sub_target_elems[first + 1], lp->sub_target_elems[first]);
  EXPECT_EQ(lp->stack[first + 1].kind, FUNC_CONSTANT);
  EXPECT_EQ(take_log(), "");
}

}  // namespace
