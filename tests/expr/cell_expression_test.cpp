/*
 * Follows a cell expression through its life: initialise it, give it a main expression, local
 * names, assignment lists and a region, then free it. Freeing must return it to the state that a
 * nameless initialisation gives, so the same struct can be checked or freed again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "expr/cell_expression.h"

namespace {

// The name is not checked, since an expression initialised with a name is otherwise empty.
void expect_empty(const CellExpression& ce) {
  EXPECT_EQ(ce.registry, nullptr);
  EXPECT_EQ(ce.frame, nullptr);
  EXPECT_EQ(ce.main.kind, FUNC_ZERO);
  EXPECT_EQ(ce.local_count, 0);
  EXPECT_EQ(ce.local_names, nullptr);
  EXPECT_EQ(ce.preliminary.count, 0);
  EXPECT_EQ(ce.preliminary.expressions, nullptr);
  EXPECT_EQ(ce.consequent.count, 0);
  EXPECT_EQ(ce.consequent.expressions, nullptr);
  EXPECT_EQ(ce.region, nullptr);
}

TEST(CellExpression, InitWithAndWithoutName) {
  CellExpression ce;
  ASSERT_EQ(ce_init(&ce, nullptr), 1);
  EXPECT_EQ(ce.name, nullptr);
  expect_empty(ce);
  char name[] = "Spread";
  ASSERT_EQ(ce_init(&ce, name), 1);
  // Changing the caller's buffer shows that the name was copied.
  name[0] = 'X';
  EXPECT_STREQ(ce.name, "Spread");
  ce_free(&ce);
  EXPECT_EQ(ce.name, nullptr);
  expect_empty(ce);
}

TEST(CellExpression, LocalCount) {
  CellExpression ce;
  ce_init(&ce, nullptr);
  ASSERT_EQ(ce_set_local_count(&ce, 2), 1);
  ASSERT_EQ(ce.local_count, 2);
  EXPECT_STREQ(ce.local_names[1], "");
  std::strcpy(ce.local_names[1], "age");
  ASSERT_EQ(ce_set_local_count(&ce, 2), 1);
  EXPECT_STREQ(ce.local_names[1], "age");
  // A new count drops the old names, even when it grows from 2 to 3; asking for the same count
  // keeps them.
  ASSERT_EQ(ce_set_local_count(&ce, 3), 1);
  EXPECT_EQ(ce.local_count, 3);
  EXPECT_STREQ(ce.local_names[1], "");
  ASSERT_EQ(ce_set_local_count(&ce, 0), 1);
  EXPECT_EQ(ce.local_names, nullptr);
  ce_free(&ce);
}

TEST(CellExpression, SetFunction) {
  CellExpression ce;
  ce_init(&ce, "f");
  ASSERT_EQ(ce_set_local_count(&ce, 1), 1);
  // Kind 164 is one past the last kind. It is refused before the locals are touched, so they
  // survive, while the successful call below clears them.
  EXPECT_EQ(ce_set_function(&ce, 164, 1), -1);
  EXPECT_EQ(ce.local_count, 1);
  ASSERT_NE(ce.local_names, nullptr);
  ASSERT_EQ(ce_set_function(&ce, FUNC_NORMAL, 1), 1);
  EXPECT_EQ(ce.main.kind, FUNC_NORMAL);
  EXPECT_EQ(ce.main.coef_count, 1);
  EXPECT_EQ(ce.main.sub_count, 1);
  EXPECT_EQ(ce.local_count, 0);
  // Setting it again frees the previous main expression (a leak shows under the sanitizer).
  ASSERT_EQ(ce_set_function(&ce, FUNC_SUM, 2), 1);
  EXPECT_EQ(ce.main.sub_count, 2);
  ce_free(&ce);
}

// ce_free releases every part it owns, the region record included.
TEST(CellExpression, FreeReleasesEverything) {
  CellExpression ce;
  ce_init(&ce, "full");
  ce.registry = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(registry_register_variable(&ce.registry, "G", REG_VAR_ASPATIAL, 0, 1, 0, 0, 0), 1);
  ce.frame = registry_make_frame(ce.registry);
  ASSERT_NE(ce.frame, nullptr);
  ASSERT_EQ(ce_set_function(&ce, FUNC_SUM, 2), 1);
  ASSERT_EQ(ce_set_local_count(&ce, 2), 1);
  ASSERT_EQ(assign_list_alloc(&ce.preliminary, 2), 1);
  ASSERT_EQ(func_create(&ce.preliminary.expressions[0], FUNC_SUM, 0, 1), 1);
  ASSERT_EQ(assign_list_alloc(&ce.consequent, 1), 1);
  // The region is a separate heap node held by pointer, so ce_free has to release the node itself
  // as well as its contents.
  ce.region = func_new();
  ASSERT_EQ(func_create(ce.region, FUNC_REGION_RECT, 0, 1), 1);
  EXPECT_EQ(ce_free(&ce), &ce);
  EXPECT_EQ(ce.name, nullptr);
  expect_empty(ce);
  ce_free(&ce);  // freeing an initialised cell expression is harmless
  expect_empty(ce);
}

}  // namespace
