// NEXT, PREV, REMOVE, REMOVE HEAD and REMOVE TAIL.

#include <string>
#include <vector>

#include "tests/eval/struct_fixture.h"

namespace {

class NavigateTest : public StructTest {
 protected:
  // R{A{A1, A2}, B}
  int32_t R = 0, A = 0, B = 0, A1 = 0, A2 = 0;
  LinkContainer* tree() {
    LinkContainer* c = make(LINK_TREE, 1);
    R = tnode(c, 0, {1});
    A = tnode(c, R, {2});
    B = tnode(c, R, {3});
    A1 = tnode(c, A, {4});
    A2 = tnode(c, A, {5});
    return c;
  }
  double step(FuncKind kind, int form, double from) {
    Tree t;
    Func* n = op(t, kind, form);
    arg(n, 1, from);
    return eval(n);
  }
  // The walk of NEXT with the form, from 0 until it gives 0.
  std::vector<int32_t> walk(int form) {
    std::vector<int32_t> seen;
    for (double at = step(FUNC_NEXT, form, 0); at != 0 && seen.size() < 10;
         at = step(FUNC_NEXT, form, at))
      seen.push_back(static_cast<int32_t>(at));
    return seen;
  }
};

TEST_F(NavigateTest, TreeDepthFirstOrders) {
  LinkContainer* c = tree();
  EXPECT_EQ(walk(1), (std::vector<int32_t>{R, A, A1, A2, B}));
  EXPECT_EQ(walk(2), (std::vector<int32_t>{A1, A2, A, B, R}));

  // One node: the root from 0 and 0 from the root, in both orders.
  link_remove_element(c, A);
  link_remove_element(c, B);
  EXPECT_EQ(walk(1), std::vector<int32_t>{R});
  EXPECT_EQ(walk(2), std::vector<int32_t>{R});
  // No node left.
  link_remove_element(c, R);
  EXPECT_TRUE(walk(1).empty());
  EXPECT_TRUE(walk(2).empty());
  EXPECT_TRUE(fx.take_reports().empty());
}

TEST_F(NavigateTest, TreeSiblingsAndParent) {
  tree();
  struct Case {
    FuncKind kind;
    int form;
    int32_t* from;
    int32_t* want;  // null: 0
  } cases[] = {
      {FUNC_NEXT, 0, &A, &B},      {FUNC_NEXT, 0, &B, nullptr}, {FUNC_NEXT, 0, &R, nullptr},
      {FUNC_PREV, 1, &B, &A},      {FUNC_PREV, 1, &A, nullptr}, {FUNC_PREV, 0, &A1, &A},
      {FUNC_PREV, 0, &R, nullptr}, {FUNC_NEXT, 7, &A1, &A2},    {FUNC_PREV, -1, &A2, &A},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(step(k.kind, k.form, *k.from), k.want ? *k.want : 0)
        << func_kind_name(k.kind) << " form " << k.form;
  }
  EXPECT_EQ(step(FUNC_NEXT, 0, 0), 0.0);  // sibling forms from 0
  EXPECT_EQ(step(FUNC_PREV, 0, 0), 0.0);
}

// Forms that no words give report on a TREE after one evaluation of the element expression.
TEST_F(NavigateTest, TreeFormsWithoutWordsReportEachCall) {
  tree();
  struct Case {
    FuncKind kind;
    int form;
    const char* message;
  } cases[] = {
      {FUNC_NEXT, 3, "Breadth-first search not yet implemented"},
      {FUNC_NEXT, 4, "Breadth-first search not yet implemented"},
      {FUNC_PREV, 2, "Prev node in depth-first search not yet implemented"},
      {FUNC_PREV, 3, "Prev node in depth-first search not yet implemented"},
      {FUNC_PREV, 4, "Breadth-first search not yet implemented"},
      {FUNC_PREV, 5, "Breadth-first search not yet implemented"},
  };
  for (const Case& k : cases) {
    Tree t;
    Func* n = draw_arg(op(t, k.kind, k.form), 1);
    EXPECT_TRUE(draws([&] { EXPECT_EQ(eval(n), 0.0); }));
    EXPECT_EQ(eval(n), 0.0);
    EXPECT_EQ(fx.take_reports(), (std::vector<std::string>{k.message, k.message}));
  }
}

TEST_F(NavigateTest, ChainSteps) {
  LinkContainer* list = make(LINK_LIST);
  const int32_t a = append(list, {1}), b = append(list, {2}), c = append(list, {3});
  EXPECT_EQ(step(FUNC_NEXT, 0, 0), 0.0);  // not the first element
  EXPECT_EQ(step(FUNC_NEXT, 0, a), b);
  EXPECT_EQ(step(FUNC_NEXT, 0, c), 0.0);
  EXPECT_EQ(step(FUNC_PREV, 0, c), b);
  EXPECT_EQ(step(FUNC_PREV, 0, a), 0.0);
  EXPECT_EQ(step(FUNC_NEXT, 1, b), c);  // the depth-first forms step like NEXT
  EXPECT_EQ(step(FUNC_NEXT, 2, b), c);
  EXPECT_EQ(step(FUNC_PREV, 1, b), a);

  // On a GRAPH the record the handle names decides: plain PREV of an edge steps along edges.
  link_free_all();
  LinkContainer* g = make(LINK_GRAPH);
  const int32_t x = append(g, {1}), y = append(g, {2});
  const int32_t e1 = edge(g, x, y, {}), e2 = edge(g, y, x, {});  // added at the head: e2, e1
  EXPECT_EQ(step(FUNC_NEXT, 1, e2), e1);
  EXPECT_EQ(step(FUNC_NEXT, 0, e2), e1);
  EXPECT_EQ(step(FUNC_PREV, 0, e1), e2);
  EXPECT_EQ(step(FUNC_NEXT, 0, x), y);
  EXPECT_TRUE(fx.take_reports().empty());
}

// A handle that names nothing live of this container reads as none, reported once per node.
TEST_F(NavigateTest, StaleAndForeignHandlesReadAsNone) {
  LinkContainer* list = make(LINK_LIST);
  const int32_t a = append(list, {1});
  const int32_t b = append(list, {2});
  LinkContainer* other = link_new(LINK_LIST, 3, 1);
  const int32_t foreign = append(other, {7});
  link_remove_element(list, a);
  for (double h : {double(a), double(foreign), double(list->id), 12345.0}) {
    Tree t;
    Func* n = arg(op(t, FUNC_NEXT), 1, h);
    EXPECT_EQ(eval(n), 0.0);
    EXPECT_EQ(eval(n), 0.0);
    Tree r;
    Func* rm = arg(op(r, FUNC_REMOVE), 1, h);
    EXPECT_EQ(eval(rm), 0.0);
    EXPECT_EQ(eval(rm), 0.0);
    const size_t reports = fx.take_reports().size();
    if (h != foreign) {  // a live element of another container reads as none quietly
      EXPECT_EQ(reports, 2u) << h;
    }
  }
  EXPECT_EQ(chain(list), std::vector<int32_t>{b});
  EXPECT_EQ(other->count, 1);
}

// Without a container the element expression is not evaluated (no draw), and the value is 0.
TEST_F(NavigateTest, NoContainerEvaluatesNothing) {
  for (FuncKind kind : {FUNC_NEXT, FUNC_PREV, FUNC_REMOVE}) {
    for (int form : {0, 1, 2, 3}) {
      Tree t;
      Func* n = draw_arg(op(t, kind, form), 1);
      EXPECT_FALSE(draws([&] { EXPECT_EQ(eval(n), 0.0); })) << func_kind_name(kind);
    }
  }
  EXPECT_TRUE(fx.take_reports().empty());
}

TEST_F(NavigateTest, RemoveFromList) {
  LinkContainer* list = make(LINK_LIST);
  const int32_t a = append(list, {1}), b = append(list, {2}), c = append(list, {3}),
                d = append(list, {4});
  Tree t;
  Func* n = op(t, FUNC_REMOVE);
  n->multiplier = 3.0;
  arg(n, 1, b);
  EXPECT_EQ(eval(n), 3.0);  // 1.0 scaled by the caller
  EXPECT_EQ(chain(list), (std::vector<int32_t>{a, c, d}));
  arg(n, 1, a);
  eval(n);
  arg(n, 1, d);
  eval(n);
  EXPECT_EQ(chain(list), std::vector<int32_t>{c});
  expect_chain_sound(list);
  arg(n, 1, 0);
  EXPECT_EQ(eval(n), 0.0);
  arg(n, 1, c);
  eval(n);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->first, 0);
  EXPECT_EQ(list->last, 0);
  EXPECT_EQ(fx.values(kC)[0], list->id);  // the variable keeps its container
  const int32_t e = append(list, {5});
  EXPECT_EQ(chain(list), std::vector<int32_t>{e});
}

TEST_F(NavigateTest, RemoveGraphNodeTakesItsEdgesOnce) {
  LinkContainer* g = make(LINK_GRAPH);
  const int32_t x = append(g, {1}), y = append(g, {2}), z = append(g, {3});
  edge(g, x, y, {});
  const int32_t keep = edge(g, z, y, {});
  edge(g, y, x, {});
  edge(g, x, x, {});
  Tree t;
  Func* n = arg(op(t, FUNC_REMOVE), 1, x);
  EXPECT_EQ(eval(n), 1.0);
  EXPECT_EQ(edges(g), std::vector<int32_t>{keep});
  EXPECT_EQ(g->edge_count, 1);
  EXPECT_EQ(chain(g), (std::vector<int32_t>{y, z}));

  // REMOVE LINK: one edge, the nodes stay. On a non-GRAPH it removes nothing.
  Tree l;
  Func* rl = arg(op(l, FUNC_REMOVE, 1), 1, keep);
  EXPECT_EQ(eval(rl), 1.0);
  EXPECT_EQ(g->edge_count, 0);
  EXPECT_EQ(g->count, 2);
  LinkContainer* list = make(LINK_LIST);
  arg(rl, 1, append(list, {1}));
  EXPECT_EQ(eval(rl), 0.0);
  EXPECT_EQ(list->count, 1);
}

TEST_F(NavigateTest, RemoveTreeNodes) {
  LinkContainer* c = tree();
  const int32_t C = tnode(c, R, {6});  // R's children: A, B, C
  Tree t;
  Func* n = op(t, FUNC_REMOVE);
  arg(n, 1, B);  // the middle child
  EXPECT_EQ(eval(n), 1.0);
  const LinkTreeNode* r = link_tree_node(R);
  EXPECT_EQ(r->first_child, A);
  EXPECT_EQ(r->last_child, C);
  EXPECT_EQ(link_tree_node(A)->next_sibling, C);
  EXPECT_EQ(link_tree_node(C)->prev_sibling, A);
  EXPECT_EQ(c->count, 5);
  arg(n, 1, A);  // an inner node goes with its subtree
  eval(n);
  EXPECT_EQ(c->count, 2);
  EXPECT_EQ(link_tree_node(A1), nullptr);
  arg(n, 1, R);
  eval(n);
  EXPECT_EQ(c->count, 0);
  EXPECT_EQ(c->root, 0);
  EXPECT_NE(tnode(c, 0, {9}), 0);  // a new root is accepted
}

TEST_F(NavigateTest, RemoveHeadAndTail) {
  Tree h, tl;
  Func* head = op(h, FUNC_REMOVE_HEAD);
  Func* tail = op(tl, FUNC_REMOVE_TAIL);
  EXPECT_EQ(eval(head), 0.0);  // no container: none is made
  EXPECT_EQ(link_live_containers(), 0u);

  LinkContainer* set = make(LINK_SET);
  EXPECT_EQ(eval(head), 0.0);
  const int32_t a = append(set, {1}), b = append(set, {2}), c = append(set, {3});
  EXPECT_EQ(eval(head), 1.0);
  EXPECT_EQ(eval(tail), 1.0);
  EXPECT_EQ(chain(set), std::vector<int32_t>{b});
  EXPECT_EQ(link_element(a), nullptr);
  EXPECT_EQ(link_element(c), nullptr);
  EXPECT_EQ(eval(tail), 1.0);
  EXPECT_EQ(eval(tail), 0.0);
  expect_chain_sound(set);

  // GRAPH: the first or the last node of the chain, each with the edges that touch it; the
  // edge chain stays sound.
  LinkContainer* g = make(LINK_GRAPH);
  const int32_t x = append(g, {1}), y = append(g, {2}), z = append(g, {3});
  edge(g, x, y, {});
  edge(g, y, x, {});
  const int32_t yy = edge(g, y, y, {});
  edge(g, z, y, {});
  EXPECT_EQ(eval(head), 1.0);
  EXPECT_EQ(eval(tail), 1.0);
  EXPECT_EQ(chain(g), std::vector<int32_t>{y});
  EXPECT_EQ(edges(g), std::vector<int32_t>{yy});
  EXPECT_EQ(g->edge_count, 1);

  // TREE: REMOVE HEAD finds no first element; REMOVE TAIL takes the whole tree.
  LinkContainer* t = tree();
  EXPECT_EQ(eval(head), 0.0);
  EXPECT_EQ(t->count, 5);
  EXPECT_EQ(eval(tail), 1.0);
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(t->root, 0);
  EXPECT_EQ(eval(tail), 0.0);
}

}  // namespace
