// FIND, FIND NEXT and SORT.

#include <cmath>
#include <vector>

#include "tests/eval/struct_fixture.h"

namespace {

// A condition that counts its evaluations and gives a set value; installed in the slot of a
// kind that these tests do not otherwise use.
int g_evaluations = 0;
double g_condition = 1.0;
double counted_condition(EvalContext&, Func*) {
  ++g_evaluations;
  return g_condition;
}
constexpr FuncKind kCounted = FUNC_DEBUG;

class SearchSortTest : public StructTest {
 protected:
  FuncHandler saved_ = nullptr;
  void SetUp() override {
    StructTest::SetUp();
    saved_ = function_handlers[kCounted];
    fn_set_handler(kCounted, counted_condition);
    g_evaluations = 0;
    g_condition = 1.0;
  }
  void TearDown() override {
    fn_set_handler(kCounted, saved_);
    StructTest::TearDown();
  }
  static void counted(Func* n) {
    func_free(n);
    build(n, kCounted);
  }

  // FIND (record R) with the condition R[e] <relation> constant, or the counted condition.
  Func* find(Tree& t, int form = 0) {
    Func* n = record_arg(op(t, FUNC_FIND, form), 1, fx.global_code(kR));
    counted(&n->subs[2]);
    return n;
  }
  Func* find_next(Tree& t, double after, int form = 0) {
    Func* n = record_arg(arg(op(t, FUNC_FIND_NEXT, form), 1, after), 2, fx.global_code(kR));
    counted(&n->subs[3]);
    return n;
  }
  Func* sort(Tree& t, int form = 0) {
    Func* n = op(t, FUNC_SORT, form);
    record_arg(n, 1, fx.global_code(kA));
    record_arg(n, 2, fx.global_code(kB));
    relation(&n->subs[3], fx.global_code(kA), 0, 3, fx.global_code(kB), 0);  // a[0] < b[0]
    return n;
  }
  std::vector<double> firsts(const std::vector<int32_t>& ids) {
    std::vector<double> v;
    for (int32_t id : ids) v.push_back(link_element(id)->data()[0]);
    return v;
  }
};

TEST_F(SearchSortTest, ConditionTruthIsTheIntegerRule) {
  LinkContainer* c = make(LINK_LIST);
  const int32_t a = append(c, {1, 2, 3});
  Tree t;
  Func* n = find(t);
  for (double v : {0.5, -0.9, double(NAN), 4294967296.0, 0.0}) {
    g_condition = v;
    EXPECT_EQ(eval(n), 0.0) << v;
  }
  for (double v : {1.0, -1.0, 7.3, 4294967297.0}) {
    g_condition = v;
    EXPECT_EQ(eval(n), a) << v;
  }
}

TEST_F(SearchSortTest, FindWalksAndLeavesTheLastCandidate) {
  LinkContainer* c = make(LINK_SET);
  std::vector<int32_t> ids;
  for (double v : {5, 2, 8, 2, 9}) ids.push_back(append(c, {v, v + 1, v + 2}));
  Tree t;
  Func* n = record_arg(op(t, FUNC_FIND), 1, fx.global_code(kR));
  relation(&n->subs[2], fx.global_code(kR), 0, 5, fx.global_code(kR), 1);  // R[0] > R[1]
  EXPECT_EQ(eval(n), 0.0);
  EXPECT_EQ(rec_values(), (std::vector<double>{9, 10, 11}));               // the last candidate
  relation(&n->subs[2], fx.global_code(kR), 0, 1, fx.global_code(kA), 0);  // R[0] == A[0]
  fx.values(kA)[0] = 2;
  EXPECT_EQ(eval(n), ids[1]);

  // Feeding each result back visits every match once, in chain order, then gives 0.
  Tree nt;
  Func* next = record_arg(op(nt, FUNC_FIND_NEXT), 2, fx.global_code(kR));
  relation(&next->subs[3], fx.global_code(kR), 0, 1, fx.global_code(kA), 0);
  std::vector<int32_t> seen;
  for (double at = eval(n); at != 0 && seen.size() < 10; at = eval(arg(next, 1, at)))
    seen.push_back(static_cast<int32_t>(at));
  EXPECT_EQ(seen, (std::vector<int32_t>{ids[1], ids[3]}));
  EXPECT_EQ(fx.values(kR)[0], 9.0);  // the walk went to the end
}

TEST_F(SearchSortTest, FindNextNeverStartsOverAndWalksTreesInPreOrder) {
  LinkContainer* c = make(LINK_TREE, 3);
  const int32_t R = tnode(c, 0, {1}), A = tnode(c, R, {2}), B = tnode(c, R, {3}),
                C = tnode(c, A, {4});
  Tree t, f;
  EXPECT_EQ(eval(find(f)), R);
  std::vector<double> order;
  for (double at = R; at != 0 && order.size() < 10;) {
    Tree step;
    at = eval(find_next(step, at));
    order.push_back(at);
  }
  EXPECT_EQ(order, (std::vector<double>{double(A), double(C), double(B), 0}));

  g_evaluations = 0;
  rec()[0] = -5;
  EXPECT_EQ(eval(find_next(t, 0)), 0.0);  // 0 does not restart
  Tree last;
  EXPECT_EQ(eval(find_next(last, B)), 0.0);  // nothing after the last node
  EXPECT_EQ(g_evaluations, 0);
  EXPECT_EQ(rec()[0], -5.0);
}

TEST_F(SearchSortTest, WhatIsNotSearched) {
  Tree none;
  Func* n = find(none);
  EXPECT_EQ(eval(n), 0.0);  // no container
  Tree nx;
  Func* next = find_next(nx, 0);
  draw_arg(next, 1);
  EXPECT_FALSE(draws([&] { EXPECT_EQ(eval(next), 0.0); }));

  make(LINK_LIST);
  EXPECT_EQ(eval(n), 0.0);  // empty

  // FIND LINK tests the node count: edges without nodes are not searched; a GRAPH's nodes
  // are never searched as links nor its links as nodes.
  LinkContainer* g = make(LINK_GRAPH, 3, 2);
  edge(g, 5, 7, {1, 2});
  Tree l, l2;
  EXPECT_EQ(eval(find(l, 1)), 0.0);
  EXPECT_EQ(g_evaluations, 0);
  EXPECT_EQ(rec_values(), (std::vector<double>{-9, -9, -9}));
  const int32_t x = append(g, {3, 4, 5});
  const int32_t e = edge(g, x, x, {6, 7});
  EXPECT_EQ(eval(find(l2, 1)), e);
  EXPECT_EQ(rec_values(), (std::vector<double>{6, 7, -9}));
  EXPECT_EQ(eval(n), x);

  Tree after;
  EXPECT_EQ(eval(find_next(after, e, 1)), edges(g)[1]);  // the older edge
}

TEST_F(SearchSortTest, SortIsAStableInsertionSort) {
  LinkContainer* c = make(LINK_LIST);
  std::vector<int32_t> ids;
  for (double v : {3, 1, 2, 1, 5}) ids.push_back(append(c, {v}));
  Tree t;
  Func* n = sort(t);
  n->multiplier = 4;
  EXPECT_EQ(eval(n), 0.0);
  EXPECT_EQ(chain(c), (std::vector<int32_t>{ids[1], ids[3], ids[2], ids[0], ids[4]}));
  expect_chain_sound(c);

  // Constant true reverses, constant false keeps; n records cost at most n(n-1)/2.
  counted(&n->subs[3]);
  const std::vector<int32_t> before = chain(c);
  g_condition = 0;
  eval(n);
  EXPECT_EQ(chain(c), before);
  EXPECT_EQ(g_evaluations, 10);
  g_condition = 1;
  g_evaluations = 0;
  eval(n);
  EXPECT_EQ(chain(c), std::vector<int32_t>(before.rbegin(), before.rend()));
  EXPECT_EQ(g_evaluations, 4);
  expect_chain_sound(c);
}

TEST_F(SearchSortTest, SortDoesNothingWithoutWhatItNeeds) {
  Tree t;
  Func* n = sort(t);
  counted(&n->subs[3]);
  eval(n);  // no container
  LinkContainer* tree = make(LINK_TREE, 1);
  tnode(tree, tnode(tree, 0, {1}), {2});
  eval(n);
  LinkContainer* list = make(LINK_LIST, 1);
  eval(n);  // empty
  append(list, {1});
  eval(n);  // one record
  append(list, {2});
  record_arg(n, 1, fx.layer_code(kL8) + 10);  // no storage
  eval(n);
  EXPECT_EQ(g_evaluations, 0);
  record_arg(n, 1, fx.global_code(kA));
  n->form = 1;  // SORT LINKS on a LIST
  eval(n);
  EXPECT_EQ(g_evaluations, 0);
  EXPECT_EQ(firsts(chain(list)), (std::vector<double>{1, 2}));
}

TEST_F(SearchSortTest, SortLinksAndGraphNodes) {
  LinkContainer* g = make(LINK_GRAPH, 1, 1);
  const int32_t x = append(g, {2}), y = append(g, {1});
  const int32_t e1 = edge(g, x, y, {5}), e2 = edge(g, y, x, {9}), e3 = edge(g, x, x, {7});
  Tree t;
  Func* n = sort(t, 1);
  EXPECT_EQ(edges(g), (std::vector<int32_t>{e3, e2, e1}));
  eval(n);
  EXPECT_EQ(edges(g), (std::vector<int32_t>{e1, e3, e2}));
  EXPECT_EQ(g->edge_count, 3);
  EXPECT_EQ(chain(g), (std::vector<int32_t>{x, y}));
  EXPECT_EQ(link_edge(e2)->end_a, y);
  n->form = 0;
  eval(n);
  EXPECT_EQ(chain(g), (std::vector<int32_t>{y, x}));
  expect_chain_sound(g);
  EXPECT_EQ(edges(g), (std::vector<int32_t>{e1, e3, e2}));
}

// A condition that changes the container while the sort runs (here: REMOVE HEAD on it) ends
// the sort without linking anything, and the container stays sound.
TEST_F(SearchSortTest, SortSurvivesAConditionThatChangesTheContainer) {
  LinkContainer* c = make(LINK_LIST, 1);
  for (double v : {4, 3, 2, 1}) append(c, {v});
  Tree t;
  Func* n = sort(t);
  func_free(&n->subs[3]);
  build(&n->subs[3], FUNC_REMOVE_HEAD);
  variable(&n->subs[3].subs[0], fx.global_code(kC));
  eval(n);
  EXPECT_LT(c->count, 4);
  expect_chain_sound(c);
}

}  // namespace
