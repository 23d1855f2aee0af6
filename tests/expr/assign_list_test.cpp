/*
 * Checks ownership in an assignment list: a set of parallel arrays in which entry i holds an
 * expression tree and the fields of its target. Lists are allocated with default entries, grown by
 * one temporary assignment at either end, and released with or without their trees. Tree pointers
 * are recorded before a call and compared after it, which tells a move from a copy.
 */
#include <gtest/gtest.h>

#include "expr/assign_list.h"

namespace {

void expect_default_entry(const AssignmentList& list, int i) {
  EXPECT_EQ(list.expressions[i].kind, FUNC_ZERO);
  EXPECT_EQ(list.expressions[i].multiplier, 1.0);
  EXPECT_EQ(list.target_vars[i], 0);
  EXPECT_EQ(list.target_elems[i], 0);
  EXPECT_EQ(list.target_strides[i], 1);
  EXPECT_EQ(list.index_vars[i], 0);
  EXPECT_EQ(list.index_strides[i], 1);
}

TEST(AssignList, AllocGivesDefaultEntriesOrAnEmptyList) {
  // A count of zero or less is a success, not an error: the list comes back with count 0 and null
  // arrays, and freeing it is still allowed.
  for (int n : {0, -2}) {
    AssignmentList list;
    ASSERT_EQ(assign_list_alloc(&list, n), 1);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.expressions, nullptr);
    EXPECT_EQ(list.target_vars, nullptr);
    EXPECT_EQ(list.index_strides, nullptr);
    assign_list_free(&list);
  }
  AssignmentList list;
  ASSERT_EQ(assign_list_alloc(&list, 3), 1);
  ASSERT_EQ(list.count, 3);
  for (int i = 0; i < 3; ++i) expect_default_entry(list, i);
  ASSERT_EQ(func_create(&list.expressions[1], FUNC_SUM, 0, 2), 1);
  assign_list_free(&list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.expressions, nullptr);
}

// A SUM node with one CONSTANT operand holding value.
Func sum_of(double value) {
  Func node;
  func_init(&node);
  EXPECT_EQ(func_create(&node, FUNC_SUM, 0, 1), 1);
  EXPECT_EQ(func_create(&node.subs[0], FUNC_CONSTANT, 1, 0), 1);
  node.subs[0].coefs[0] = value;
  // The arrays belong to whoever receives the node, who must free it or move it into a list.
  return node;
}

TEST(AssignList, PrependToAnEmptyListGivesOneTmpAssignment) {
  AssignmentList list;
  assign_list_init(&list);
  Func node = sum_of(2.5);
  Func* subs = node.subs;
  ASSERT_EQ(assign_list_prepend_tmp(&node, &list), 1);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.target_vars[0], ASSIGN_TMP_CODE);
  EXPECT_EQ(list.target_elems[0], 0);
  EXPECT_EQ(list.index_vars[0], 0);
  EXPECT_EQ(list.target_strides[0], 1);
  EXPECT_EQ(list.index_strides[0], 1);
  EXPECT_EQ(list.expressions[0].kind, FUNC_SUM);
  EXPECT_EQ(list.expressions[0].subs, subs);  // moved, not copied
  EXPECT_EQ(node.subs, nullptr);              // the caller keeps a shell
  func_free(&node);
  assign_list_free(&list);
}

// Appending and prepending keep the other assignments, their fields and their trees in order.
TEST(AssignList, AppendAndPrependMoveTheExistingEntries) {
  struct Case {
    bool append;
    int tmp_at;
    // Where old entry i must be afterwards: appending leaves it at i, prepending shifts it to i +
    // 1, so entry 2 ends at 3.
    int old_at[3];
  } cases[] = {{true, 3, {0, 1, 2}}, {false, 0, {1, 2, 3}}};
  for (const Case& t : cases) {
    AssignmentList list;
    ASSERT_EQ(assign_list_alloc(&list, 3), 1);
    Func* trees[3];
    for (int i = 0; i < 3; ++i) {
      // The default entry owns no arrays, so it can be overwritten without a func_free.
      list.expressions[i] = sum_of(i);
      trees[i] = list.expressions[i].subs;
      list.target_vars[i] = 20 + i;
      list.target_elems[i] = -1 - i;
      list.index_vars[i] = 3;
      list.target_strides[i] = 2;
      list.index_strides[i] = 4;
    }
    Func node = sum_of(9.0);
    Func* tmp_tree = node.subs;
    ASSERT_EQ(
        t.append ? assign_list_append_tmp(&node, &list) : assign_list_prepend_tmp(&node, &list), 1);
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(list.expressions[t.tmp_at].subs, tmp_tree);
    EXPECT_EQ(list.target_vars[t.tmp_at], ASSIGN_TMP_CODE);
    EXPECT_EQ(list.index_vars[t.tmp_at], 0);
    for (int i = 0; i < 3; ++i) {
      const int j = t.old_at[i];
      EXPECT_EQ(list.expressions[j].subs, trees[i]);
      EXPECT_EQ(list.expressions[j].subs[0].coefs[0], i);
      EXPECT_EQ(list.target_vars[j], 20 + i);
      EXPECT_EQ(list.target_elems[j], -1 - i);
      EXPECT_EQ(list.index_vars[j], 3);
      EXPECT_EQ(list.target_strides[j], 2);
      EXPECT_EQ(list.index_strides[j], 4);
    }
    assign_list_free(&list);
  }
}

TEST(AssignList, FreeArraysKeepsTheTrees) {
  AssignmentList list;
  ASSERT_EQ(assign_list_alloc(&list, 1), 1);
  list.expressions[0] = sum_of(1.0);
  // Copies the node before its array goes; the copy is then what still reaches the tree and has to
  // free it.
  Func kept = list.expressions[0];
  assign_list_free_arrays(&list);
  EXPECT_EQ(list.expressions, nullptr);
  // The count is left as it was, so a list in this state must not be walked by count.
  EXPECT_EQ(list.count, 1);
  func_free(&kept);
}

}  // namespace
