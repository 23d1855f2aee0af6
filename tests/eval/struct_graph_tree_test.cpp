#include <gtest/gtest.h>

#include <algorithm>

#include "struct_ops_fixture.h"

namespace {

using SF = StructFixture;
using GraphsAndTrees = StructOps;

TEST_F(GraphsAndTrees, InsertLink) {
  record(4, 5);  // R: the edge record of G (edge width 2)
  ConstantLog log;
  // A = 0.7 truncates to 0: no edge, B still evaluated, the container created.
  EXPECT_EQ(call(FUNC_INSERT_LINK, SF::G, {num(0.7), num(8), ref(SF::R)}), 0.0);
  EXPECT_EQ(log.take(), (std::vector<double>{0.7, 8}));
  LinkContainer* g = fx.container_of(SF::G);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->edge_count, 0);
  EXPECT_EQ(call(FUNC_INSERT_LINK, SF::G, {num(-3.9), num(7), ref(SF::R)}), 1.0);
  LinkEdge* e1 = link_edge(g->first_edge);
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(e1->end_a, -3);
  EXPECT_EQ(e1->end_b, 7);
  EXPECT_EQ(e1->data()[1], 5);
  EXPECT_EQ(call(FUNC_SIZE, SF::G, {}, 1), 1.0);
  EXPECT_EQ(call(FUNC_SIZE, SF::G, {}, 0), 0.0);
  call(FUNC_INSERT_LINK, SF::G, {num(1), num(2), ref(SF::R)});
  EXPECT_EQ(call(FUNC_FIRST, SF::G, {}, 1), g->first_edge);  // newest first
  EXPECT_EQ(link_edge(g->first_edge)->next, e1->id);
  // Not a GRAPH: nothing.
  make(SF::L, LINK_LIST, {});
  EXPECT_EQ(call(FUNC_INSERT_LINK, SF::L, {num(1), num(2), ref(SF::P)}), 0.0);
}

TEST_F(GraphsAndTrees, Linked) {
  ConstantLog log;
  EXPECT_EQ(call(FUNC_LINKED, SF::G, {num(1), num(2), num(1)}), 0.0);  // no container
  EXPECT_TRUE(log.take().empty());
  LinkContainer* g = make(SF::G, LINK_GRAPH, {});
  EXPECT_EQ(call(FUNC_LINKED, SF::G, {num(0.5), num(2), num(1)}), 0.0);
  EXPECT_EQ(log.take(), (std::vector<double>{0.5, 2}));  // t is not evaluated
  // Edges: (10, 1), (2, 10) joins 1 and 2 only through 10; 3 - 4 - 5 - 3 is a cycle; 6 has a
  // loop.
  const int32_t edges[][2] = {{10, 1}, {2, 10}, {3, 4}, {4, 5}, {5, 3}, {6, 6}};
  for (const auto& e : edges) link_add_edge(g, e[0], e[1], nullptr);
  struct Case {
    double a, b, t, want;
  } cases[] = {
      {1, 2, 0, 0},  {1, 2, 1, 1}, {2, 1, 0.9, 0}, {2, 1, 5, 1}, {10, 1, 0, 1},
      {1, 10, 0, 1}, {1, 3, 1, 0}, {3, 5, 1, 1},   {6, 6, 0, 1}, {1, 1, 0, 0},
      {1, 1, 1, 1},  {7, 7, 1, 0}, {3, 6, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(FUNC_LINKED, SF::G, {num(c.a), num(c.b), num(c.t)}), c.want)
        << c.a << " " << c.b << " " << c.t;
  }
}

TEST_F(GraphsAndTrees, AddRootAndAddChild) {
  record(1);
  make(SF::L, LINK_LIST, {});
  EXPECT_EQ(call(FUNC_ADD_ROOT, SF::L, {ref(SF::P)}), 0.0);
  EXPECT_EQ(fx.take_reports(),
            std::vector<std::string>{"Cannot add tree node to non-tree variable"});
  const double root = call(FUNC_ADD_ROOT, SF::T, {ref(SF::P)});  // creates the tree
  EXPECT_GE(root, 16777216.0);
  EXPECT_EQ(call(FUNC_ADD_ROOT, SF::T, {ref(SF::P)}), 0.0);
  EXPECT_EQ(fx.take_reports(),
            std::vector<std::string>{"Attempt to add a new root to a non-empty tree"});
  LinkContainer* t = fx.container_of(SF::T);
  ConstantLog log;
  // Order: parent, then position; INSERT LEFT and RIGHT CHILD evaluate no position.
  record(2);
  const double b = call(FUNC_ADD_CHILD, SF::T, {num(root), ref(SF::P), num(-0.5)});
  record(3);
  call(FUNC_ADD_CHILD, SF::T, {num(root), ref(SF::P), num(99)}, 2);
  record(1);
  call(FUNC_ADD_CHILD, SF::T, {num(root), ref(SF::P), num(99)}, 1);
  record(1.5);
  call(FUNC_ADD_CHILD, SF::T, {num(root), ref(SF::P), num(1.9)});
  EXPECT_EQ(log.take(), (std::vector<double>{root, -0.5, root, root, root, 1.9}));
  record(100);  // the nodes hold copies
  std::vector<double> kids;
  for (LinkTreeNode* k = link_tree_node(link_tree_node(root)->first_child); k;
       k = link_tree_node(k->next_sibling))
    kids.push_back(k->data()[0]);
  EXPECT_EQ(kids, (std::vector<double>{1, 1.5, 2, 3}));
  EXPECT_EQ(t->count, 5);
  // A stale parent never makes a root; a parent of another tree is refused.
  const double gone = call(FUNC_ADD_CHILD, SF::T, {num(b), ref(SF::P), num(0)});
  link_remove_element(t, gone);
  EXPECT_EQ(call(FUNC_ADD_CHILD, SF::T, {num(gone), ref(SF::P), num(0)}), 0.0);
  LinkContainer* other = link_new(LINK_TREE, 1, 0);
  const double v = 0;
  LinkTreeNode* foreign = link_insert_tree_node(other, nullptr, 0, &v);
  EXPECT_EQ(call(FUNC_ADD_CHILD, SF::T, {num(foreign->id), ref(SF::P), num(0)}), 0.0);
  EXPECT_EQ(fx.take_reports().size(), 2u);
  EXPECT_EQ(t->count, 5);
  // After the tree is emptied a new root is accepted; width 0 still gives a handle.
  call(FUNC_REMOVE_ALL, SF::T, {});
  EXPECT_GE(call(FUNC_ADD_ROOT, SF::T, {ref(SF::P)}), 16777216.0);
  LinkContainer* bare = link_new(LINK_TREE, 0, 0);
  fx.global(SF::P) = 0;
  fx.global(SF::V, 2) = bare->id;
  EXPECT_GE(call(FUNC_ADD_ROOT, SF::V, {ref(SF::R)}, 0, 2), 16777216.0);
}

TEST_F(GraphsAndTrees, ChildReads) {
  LinkContainer* t = link_new(LINK_TREE, 2, 0);
  fx.global(SF::S) = t->id;
  double rec[2] = {0, 0};
  LinkTreeNode* root = link_insert_tree_node(t, nullptr, 0, rec);
  LinkTreeNode* kid[3];
  for (int i = 0; i < 3; ++i) {
    rec[0] = 1 + i;  // A, B, C = 1, 2, 3
    rec[1] = 10 + i;
    kid[i] = link_insert_tree_node(t, root, -1, rec);
  }
  EXPECT_EQ(call(FUNC_NUM_CHILDREN, SF::S, {num(root->id)}), 3.0);
  struct Case {
    int16_t form;
    double position, multiplier;
    int want;  // child index, -1 none
  } cases[] = {{0, 0, 1, 0},   {0, 1, 1, 1},    {0, 2, 1, 2},    {0, 3, 1, -1},  {0, -1, 1, 2},
               {0, -2, 1, -1}, {0, -1.9, 1, 2}, {0, -0.9, 1, 0}, {0, 0.9, 1, 0}, {0, 0.75, 2, 1},
               {1, 2, 1, 0},   {2, 0, 1, 2},    {7, 2, 1, 0}};
  for (const Case& c : cases) {
    const double want = c.want < 0 ? 0.0 : kid[c.want]->id;
    EXPECT_EQ(call(FUNC_CHILD, SF::S, {num(root->id), num(c.position, c.multiplier)}, c.form), want)
        << c.form << " " << c.position;
    // GET CHILD into R: the child's values, or zeros.
    fx.global(SF::R, 0) = fx.global(SF::R, 1) = -1;
    const double got =
        call(FUNC_GET_CHILD, SF::S, {ref(SF::R), num(root->id), num(c.position, c.multiplier)},
             c.form == 7 ? 0 : c.form);
    if (c.form == 7) continue;
    EXPECT_EQ(got, c.want < 0 ? 0.0 : 1 + c.want);
    EXPECT_EQ(fx.global(SF::R, 1), c.want < 0 ? 0.0 : 10 + c.want);
  }
  // Layer form: the current cells of Y (int32) and F (float32); the result is unconverted.
  kid[1]->data()[0] = 300.7;
  kid[1]->data()[1] = -2.7;
  fx.location = 5;
  EXPECT_EQ(call(FUNC_GET_CHILD, SF::S, {ref(SF::Y), num(root->id), num(1)}, -1), 300.7);
  EXPECT_EQ(fx.y_cells[5], 300);
  EXPECT_EQ(fx.f_cells[5], -2.7f);
  EXPECT_EQ(call(FUNC_GET_CHILD, SF::S, {ref(SF::Y), num(root->id)}, -3), 3.0);  // last child
  // A node of another tree gives its own count; no record storage writes nothing.
  LinkContainer* other = link_new(LINK_TREE, 1, 0);
  const double v = 0;
  LinkTreeNode* r2 = link_insert_tree_node(other, nullptr, 0, &v);
  link_insert_tree_node(other, r2, 0, &v);
  EXPECT_EQ(call(FUNC_NUM_CHILDREN, SF::S, {num(r2->id)}), 1.0);
  EXPECT_EQ(call(FUNC_GET_CHILD, SF::S, {ref(0), num(root->id), num(0)}), 0.0);
}

TEST_F(GraphsAndTrees, NoTreeOrNoNodeEvaluatesNothingFurther) {
  ConstantLog log;
  EXPECT_EQ(call(FUNC_NUM_CHILDREN, SF::T, {num(5)}), 0.0);
  EXPECT_EQ(call(FUNC_CHILD, SF::T, {num(5), num(1)}), 0.0);
  fx.global(SF::R, 0) = 9;
  EXPECT_EQ(call(FUNC_GET_CHILD, SF::T, {ref(SF::R), num(5), num(1)}), 0.0);
  EXPECT_TRUE(log.take().empty());
  make(SF::T, LINK_TREE, {});
  EXPECT_EQ(call(FUNC_CHILD, SF::T, {num(0), num(1)}), 0.0);
  EXPECT_EQ(call(FUNC_GET_CHILD, SF::T, {ref(SF::R), num(0), num(1)}), 0.0);
  EXPECT_EQ(log.take(), (std::vector<double>{0, 0}));
  EXPECT_EQ(fx.global(SF::R, 0), 9.0);
  // A handle that is no tree node: 0, reported.
  EXPECT_EQ(call(FUNC_NUM_CHILDREN, SF::T, {num(fx.global(SF::T))}), 0.0);
  EXPECT_EQ(fx.take_reports().size(), 1u);
}

// Every function kind has its routine from the kinds table: no slot is empty, and every
// structured-variable kind evaluates through its own routine.
TEST(StructuredSlots, EveryKindHasARoutine) {
  std::vector<std::string> missing;
  for (int k = 0; k < FUNC_KIND_COUNT; ++k)
    if (function_handlers[k] == nullptr) missing.push_back(func_kind_name(static_cast<FuncKind>(k)));
  EXPECT_TRUE(missing.empty()) << missing.size() << " kinds have no routine, first "
                               << missing.front();
}

}  // namespace
