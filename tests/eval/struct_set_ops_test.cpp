#include <gtest/gtest.h>

#include "struct_ops_fixture.h"

namespace {

using SF = StructFixture;
using SetOps = StructOps;

// Operand a is V[0], operand b is V[1] (both SETs of width 1 unless a case makes another).
TEST_F(SetOps, UnionAddsMissingElementsAtTheHead) {
  make(SF::V, LINK_SET, {10, 2}, 1, 0);       // a = x, q
  make(SF::V, LINK_SET, {1, 2, 3, 1}, 1, 1);  // b = p, q, r, p
  EXPECT_EQ(call(FUNC_UNION, SF::V, {ref(SF::V, 1)}), 0.0);
  EXPECT_EQ(values(link_container(fx.global(SF::V, 0))), (std::vector<double>{3, 1, 10, 2}));
  // With itself: unchanged.
  call(FUNC_UNION, SF::V, {ref(SF::V, 0)});
  EXPECT_EQ(values(link_container(fx.global(SF::V, 0))), (std::vector<double>{3, 1, 10, 2}));
  // Into an operand without a container: created, b's distinct elements in reverse order.
  fx.global(SF::V, 0) = 0;
  call(FUNC_UNION, SF::V, {ref(SF::V, 1)});
  LinkContainer* a = link_container(fx.global(SF::V, 0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type, LINK_SET);
  EXPECT_EQ(values(a), (std::vector<double>{3, 2, 1}));
  // An empty or missing b leaves an operand without a container as it is.
  fx.global(SF::V, 0) = 0;
  make(SF::V, LINK_SET, {}, 1, 1);
  call(FUNC_UNION, SF::V, {ref(SF::V, 1)});
  fx.global(SF::V, 1) = 0;
  call(FUNC_UNION, SF::V, {ref(SF::V, 1)});
  EXPECT_EQ(fx.global(SF::V, 0), 0.0);
}

TEST_F(SetOps, UnionIntoATreeReportsEachMissingElement) {
  LinkContainer* t = make(SF::T, LINK_TREE, {});
  const double v = 2;
  link_insert_tree_node(t, nullptr, 0, &v);
  make(SF::L, LINK_LIST, {1, 2, 3});
  call(FUNC_UNION, SF::T, {ref(SF::L)});
  EXPECT_EQ(fx.take_reports().size(), 2u);
  EXPECT_EQ(t->count, 1);
  // From a TREE nothing is added.
  LinkContainer* s = make(SF::V, LINK_SET, {7});
  call(FUNC_UNION, SF::V, {ref(SF::T)});
  EXPECT_EQ(values(s), std::vector<double>{7});
}

TEST_F(SetOps, IntersectionAndSubtract) {
  LinkContainer* a = make(SF::V, LINK_LIST, {1, 2, 1, 3}, 1, 0);  // x, y, x, z
  make(SF::V, LINK_SET, {1}, 1, 1);
  EXPECT_EQ(call(FUNC_INTERSECTION, SF::V, {ref(SF::V, 1)}), 0.0);
  EXPECT_EQ(values(a), (std::vector<double>{1, 1}));
  // b missing: a empties and keeps its container.
  fx.global(SF::V, 1) = 0;
  call(FUNC_INTERSECTION, SF::V, {ref(SF::V, 1)});
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(link_container(fx.global(SF::V, 0)), a);

  a = make(SF::V, LINK_LIST, {1, 2, 1}, 1, 0);
  make(SF::V, LINK_SET, {1}, 1, 1);
  EXPECT_EQ(call(FUNC_SUBTRACT, SF::V, {ref(SF::V, 1)}), 0.0);
  EXPECT_EQ(values(a), std::vector<double>{2});
  call(FUNC_SUBTRACT, SF::V, {ref(SF::V, 0)});  // from itself
  EXPECT_EQ(a->count, 0);
  // No container for a: nothing, not even a read of b.
  fx.global(SF::V, 0) = 0;
  EXPECT_EQ(call(FUNC_SUBTRACT, SF::V, {ref(SF::V, 1)}), 0.0);
  EXPECT_EQ(fx.global(SF::V, 0), 0.0);
}

TEST_F(SetOps, TreesGraphsAndOperandReads) {
  // SUBTRACT with a TREE as b removes what equals any node.
  LinkContainer* t = make(SF::T, LINK_TREE, {});
  double v = 1;
  LinkTreeNode* root = link_insert_tree_node(t, nullptr, 0, &v);
  v = 3;
  link_insert_tree_node(t, root, 0, &v);
  LinkContainer* a = make(SF::V, LINK_SET, {1, 2, 3});
  call(FUNC_SUBTRACT, SF::V, {ref(SF::T)});
  EXPECT_EQ(values(a), std::vector<double>{2});
  // INTERSECTION and SUBTRACT on a TREE change nothing.
  make(SF::V, LINK_SET, {}, 1, 1);
  call(FUNC_INTERSECTION, SF::T, {ref(SF::V, 1)});
  EXPECT_EQ(t->count, 2);
  // Removing a GRAPH node removes its edges.
  LinkContainer* g = make(SF::G, LINK_GRAPH, {1, 2});
  link_add_edge(g, g->first, g->last, nullptr);
  link_add_edge(g, g->last, g->last, nullptr);
  make(SF::V, LINK_SET, {2}, 1, 1);
  call(FUNC_INTERSECTION, SF::G, {ref(SF::V, 1)});
  EXPECT_EQ(values(g), std::vector<double>{2});
  EXPECT_EQ(g->edge_count, 1);
  // Operand b's read ignores its index; a SOURCE layer is read at the SOURCE location.
  LinkContainer* b = make(SF::V, LINK_SET, {2, 5}, 1, 1);
  a = make(SF::V, LINK_SET, {}, 1, 0);
  fx.source = 3;
  fx.location = 1;
  fx.y_cells[3] = b->id;
  call(FUNC_UNION, SF::V, {ref(-SF::Y)});
  EXPECT_EQ(values(a), (std::vector<double>{5, 2}));
  link_clear(a);
  fx.index = 2;  // would choose V[2], which holds nothing
  call(FUNC_UNION, SF::V, {ref(SF::V, 1, VAR_CODE_INDEX)});
  EXPECT_EQ(values(a), (std::vector<double>{5, 2}));
  // Records of another width are never equal: nothing is added from a narrower b.
  LinkContainer* wide = link_new(LINK_SET, 2, 0);
  const double rec[2] = {5, 0};
  link_insert_after(wide, link_make_element(wide, rec), nullptr);
  fx.global(SF::V, 2) = wide->id;
  call(FUNC_UNION, SF::V, {ref(SF::V, 2)});
  call(FUNC_SUBTRACT, SF::V, {ref(SF::V, 2)});
  EXPECT_EQ(values(a), (std::vector<double>{5, 2}));
  call(FUNC_INTERSECTION, SF::V, {ref(SF::V, 2)});
  EXPECT_EQ(a->count, 0);
  EXPECT_TRUE(fx.take_reports().empty());
}

}  // namespace
