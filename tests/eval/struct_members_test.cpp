// GET (into a record variable), GET VALUE, SET, SET VALUE, GET HEAD, GET TAIL and TAIL.

#include <vector>

#include "tests/eval/struct_fixture.h"

namespace {

class RecordIoTest : public StructTest {
 protected:
  // GET of handle h into R (forms 0, 1) or into the layers from L8 on (forms -1, -2).
  Func* get(Tree& t, int form, double h) {
    Func* n = arg(op(t, FUNC_GET, form), 2, h);
    return record_arg(n, 1, form < 0 ? fx.layer_code(kL8) : fx.global_code(kR));
  }
  double get_value(int form, double h, double i, double multiplier = 1.0) {
    Tree t;
    Func* n = arg(arg(op(t, FUNC_GET_VALUE, form), 1, h), 2, i, multiplier);
    return eval(n);
  }
  double set_value(int form, double h, double i, double v) {
    Tree t;
    return eval(arg(arg(arg(op(t, FUNC_SET_VALUE, form), 1, h), 2, i), 3, v));
  }
};

TEST_F(RecordIoTest, GetCopiesTheMemberTheFormNames) {
  LinkContainer* g = make(LINK_GRAPH, 3, 2);
  const int32_t x = append(g, {1, 2, 3}), y = append(g, {4, 5, 6});
  const int32_t e = edge(g, x, y, {7, 8});
  Tree t;
  Func* n = get(t, 0, y);
  EXPECT_EQ(eval(n), 4.0);
  EXPECT_EQ(rec_values(), (std::vector<double>{4, 5, 6}));
  rec()[2] = -1;
  Tree l;
  EXPECT_EQ(eval(get(l, 1, e)), 7.0);  // GET LINK: the edge width's values only
  EXPECT_EQ(rec_values(), (std::vector<double>{7, 8, -1}));
  arg(n, 2, 0);  // no element: zeros
  EXPECT_EQ(eval(n), 0.0);
  EXPECT_EQ(rec_values(), (std::vector<double>{0, 0, 0}));
  n->form = 5;  // any other form acts as GET
  arg(n, 2, x);
  EXPECT_EQ(eval(n), 1.0);

  LinkContainer* tree = make(LINK_TREE, 3);
  const int32_t root = tnode(tree, 0, {9, 8, 7});
  arg(n, 2, root);
  EXPECT_EQ(eval(n), 9.0);
  EXPECT_EQ(rec_values(), (std::vector<double>{9, 8, 7}));
  EXPECT_EQ(link_tree_node(root)->data()[0], 9.0);  // the member is unchanged

  // Outside "[=]" the record slot names no variable: nothing is written.
  record_arg(n, 1, 0);
  EXPECT_EQ(eval(n), 0.0);
  EXPECT_EQ(fx.location, kLocation);
}

TEST_F(RecordIoTest, GetIntoLayerCellsConvertsPerCellType) {
  LinkContainer* list = make(LINK_LIST, 4);
  const int32_t a = append(list, {300.7, -129, 2.7, 0.1});
  const int32_t b = append(list, {255.5, 70000, -2.9, 1e40});
  Tree t;
  Func* n = get(t, -1, a);
  EXPECT_EQ(eval(n), 300.7);
  EXPECT_EQ(fx.cell(kL8, kLocation), 44);
  EXPECT_EQ(fx.cell(kL16, kLocation), -129);
  EXPECT_EQ(fx.cell(kL32, kLocation), 2);
  EXPECT_EQ(fx.cell(kLF, kLocation), double(0.1f));
  arg(n, 2, b);
  EXPECT_EQ(eval(n), 255.5);
  EXPECT_EQ(fx.cell(kL8, kLocation), -1);
  EXPECT_EQ(fx.cell(kL16, kLocation), 4464);
  EXPECT_EQ(fx.cell(kL32, kLocation), -2);
  arg(n, 2, 0);
  EXPECT_EQ(eval(n), 0.0);
  for (int j : {kL8, kL16, kL32, kLF}) EXPECT_EQ(fx.cell(j, kLocation), 0.0);
  fx.set_cell(kL8, 0, 5);
  EXPECT_EQ(fx.cell(kL8, 0), 5);  // other cells keep their values
}

TEST_F(RecordIoTest, GetValueBoundsAndRecordKinds) {
  LinkContainer* g = make(LINK_GRAPH, 3, 2);
  const int32_t x = append(g, {1, 2, 3});
  const int32_t e = edge(g, x, x, {7, 8});
  struct Case {
    int form;
    double h, i, want;
  } cases[] = {
      {0, double(x), 2, 3},  {0, double(x), 3, 0}, {0, double(x), 2.7, 3}, {0, double(x), -0.5, 1},
      {0, double(x), -1, 0}, {0, 0, 0, 0},         {1, double(e), 1, 8},   {1, double(e), 2, 0},
  };
  for (const Case& k : cases)
    EXPECT_EQ(get_value(k.form, k.h, k.i), k.want) << k.form << " " << k.i;
  EXPECT_EQ(get_value(0, x, 0.6, 2.0), 2.0);  // the index's multiplier comes before truncation

  LinkContainer* tree = make(LINK_TREE, 2);
  const int32_t r = tnode(tree, 0, {5, 6});
  EXPECT_EQ(get_value(1, r, 1), 6.0);  // a TREE reads its node whatever the form
  EXPECT_EQ(get_value(0, r, 2), 0.0);
  LinkContainer* empty = make(LINK_SET, 0);
  EXPECT_EQ(get_value(0, append(empty, {}), 0), 0.0);  // width 0
}

TEST_F(RecordIoTest, SetCopiesTheRecordAndGivesItsFirstValue) {
  LinkContainer* g = make(LINK_GRAPH, 3, 2);
  const int32_t x = append(g, {1, 2, 3});
  const int32_t e = edge(g, x, x, {7, 8});
  rec()[0] = 10, rec()[1] = 20, rec()[2] = 30;
  Tree t;
  Func* n = arg(record_arg(op(t, FUNC_SET), 2, fx.global_code(kR)), 1, x);
  n->subs[2].multiplier = 4;  // no multiplier touches the values
  n->multiplier = 2;
  EXPECT_EQ(eval(n), 20.0);
  EXPECT_EQ(get_value(0, x, 2), 30.0);
  n->form = 1;  // SET LINK: edge width values
  arg(n, 1, e);
  rec()[0] = 0;
  EXPECT_EQ(eval(n), 0.0);  // a first value of 0 after a copy
  EXPECT_EQ(link_edge(e)->data()[0], 0.0);
  EXPECT_EQ(link_edge(e)->data()[1], 20.0);
  arg(n, 1, 0);
  rec()[0] = 6;
  EXPECT_EQ(eval(n), 12.0);  // no record: still the first value

  LinkContainer* tree = make(LINK_TREE, 3);
  const int32_t r = tnode(tree, 0, {0, 0, 0});
  arg(n, 1, r);
  eval(n);
  EXPECT_EQ(link_tree_node(r)->data()[2], 30.0);
}

TEST_F(RecordIoTest, SetValueStoresOneComponent) {
  LinkContainer* g = make(LINK_GRAPH, 3, 2);
  const int32_t x = append(g, {1, 2, 3});
  const int32_t e = edge(g, x, x, {7, 8});
  EXPECT_EQ(set_value(0, x, 1.9, 1.9), 1.0);
  EXPECT_EQ(link_element(x)->data()[1], 1.9);  // index truncated, value not
  EXPECT_EQ(set_value(0, x, 3, 5), 0.0);
  EXPECT_EQ(set_value(0, x, -1, 5), 0.0);
  EXPECT_EQ(set_value(0, 0, 0, 5), 0.0);
  EXPECT_EQ(set_value(1, e, 1, 9), 1.0);
  EXPECT_EQ(set_value(1, e, 2, 9), 0.0);  // bounded by the edge width
  EXPECT_EQ(get_value(1, e, 1), 9.0);
  EXPECT_EQ(link_element(x)->data()[0], 1.0);
  EXPECT_EQ(link_element(x)->data()[2], 3.0);
  Tree t;
  Func* n = arg(arg(arg(op(t, FUNC_SET_VALUE), 1, x), 2, 0), 3, 4);
  n->multiplier = 5;
  EXPECT_EQ(eval(n), 5.0);
}

// GET VALUE evaluates the index before the handle, SET VALUE the index, the value and then
// the handle: the draws land in that order. The handle is drawn in [x, x + 0.5), so it
// names x whatever it draws.
TEST_F(RecordIoTest, ArgumentsAreEvaluatedInTheirOrder) {
  LinkContainer* list = make(LINK_LIST);
  const int32_t x = append(list, {10, 11, 12});
  int32_t seed = 1;
  double u1 = 0, u2 = 0;
  for (;; ++seed) {  // a seed whose first two draws give different indexes
    reseed(seed);
    u1 = random_uniform();
    u2 = random_uniform();
    if (int(3 * u1) != int(3 * u2)) break;
  }
  Tree g;
  Func* get = op(g, FUNC_GET_VALUE);
  uniform(&get->subs[1], x, x + 0.5);
  uniform(&get->subs[2], 0, 3);
  reseed(seed);
  EXPECT_EQ(eval(get), 10 + int(3 * u1));

  Tree s;
  Func* set = op(s, FUNC_SET_VALUE);
  uniform(&set->subs[1], x, x + 0.5);
  uniform(&set->subs[2], 0, 3);
  uniform(&set->subs[3], 100, 200);
  reseed(seed);
  EXPECT_EQ(eval(set), 1.0);
  const double* data = link_element(x)->data();
  EXPECT_EQ(data[int(3 * u1)], 100 + 100 * u2);
}

// Without a container none of the arguments is evaluated and nothing is written.
TEST_F(RecordIoTest, NoContainerEvaluatesNothing) {
  for (FuncKind kind : {FUNC_GET, FUNC_GET_VALUE, FUNC_SET, FUNC_SET_VALUE}) {
    Tree t;
    Func* n = op(t, kind);
    for (int i = 1; i < n->sub_count; ++i) draw_arg(n, i);
    if (kind == FUNC_GET) record_arg(n, 1, fx.global_code(kR));
    if (kind == FUNC_SET) record_arg(n, 2, fx.global_code(kR));
    EXPECT_FALSE(draws([&] { EXPECT_EQ(eval(n), 0.0); })) << func_kind_name(kind);
    EXPECT_EQ(rec_values(), (std::vector<double>{-9, -9, -9}));
  }
}

TEST_F(RecordIoTest, ListEnds) {
  Tree h, tl, ta, hl;
  Func* head = record_arg(op(h, FUNC_GET_HEAD), 1, fx.global_code(kR));
  Func* tail = record_arg(op(tl, FUNC_GET_TAIL), 1, fx.global_code(kR));
  Func* head_cells = record_arg(op(hl, FUNC_GET_HEAD, -1), 1, fx.layer_code(kL8));
  Func* last = op(ta, FUNC_TAIL);
  fx.set_cell(kL8, kLocation, 3);
  // No container: a block record keeps its values and gives its first; a layer record gives 0.
  EXPECT_EQ(eval(head), -9.0);
  EXPECT_EQ(eval(head_cells), 0.0);
  EXPECT_EQ(fx.cell(kL8, kLocation), 3);
  EXPECT_EQ(eval(last), 0.0);

  LinkContainer* list = make(LINK_LIST);
  EXPECT_EQ(eval(head), 0.0);  // empty: zeros
  EXPECT_EQ(rec_values(), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(eval(head_cells), 0.0);
  EXPECT_EQ(fx.cell(kL8, kLocation), 0);
  EXPECT_EQ(eval(last), 0.0);
  append(list, {1, 2, 3});
  const int32_t b = append(list, {300.7, -1.5, 0.1});
  EXPECT_EQ(eval(head), 1.0);
  EXPECT_EQ(eval(tail), 300.7);
  EXPECT_EQ(rec_values(), (std::vector<double>{300.7, -1.5, 0.1}));
  EXPECT_EQ(eval(last), b);
  tail->form = -1;
  record_arg(tail, 1, fx.layer_code(kL8));
  EXPECT_EQ(eval(tail), 300.7);
  EXPECT_EQ(fx.cell(kL8, kLocation), 44);
  EXPECT_EQ(fx.cell(kL16, kLocation), -1);
  EXPECT_EQ(fx.cell(kL32, kLocation), 0);
  tail->form = 0;
  record_arg(tail, 1, fx.global_code(kR));

  // GRAPH: the first and the last node. TREE: no first element; the root is the last.
  LinkContainer* g = make(LINK_GRAPH);
  append(g, {4, 5, 6});
  const int32_t y = append(g, {7, 8, 9});
  edge(g, y, y, {});
  EXPECT_EQ(eval(head), 4.0);
  EXPECT_EQ(eval(tail), 7.0);
  EXPECT_EQ(eval(last), y);
  LinkContainer* tree = make(LINK_TREE);
  const int32_t r = tnode(tree, 0, {5, 5, 5});
  tnode(tree, r, {6, 6, 6});
  EXPECT_EQ(eval(head), 0.0);
  EXPECT_EQ(rec_values(), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(eval(tail), 5.0);
  EXPECT_EQ(eval(last), r);

  // Width 0: a block record keeps its values and gives its first.
  LinkContainer* zero = make(LINK_SET, 0);
  append(zero, {});
  rec()[0] = 2;
  EXPECT_EQ(eval(head), 2.0);
  head->multiplier = 3;
  EXPECT_EQ(eval(head), 6.0);
}

}  // namespace
