// POS AT INDEX, REMOVE AT INDEX and GET AT INDEX.

#include <cmath>
#include <vector>

#include "tests/eval/struct_fixture.h"

namespace {

class PositionalTest : public StructTest {
 protected:
  // Elements (1, 2, 3), (4, 5, 6), ... at positions 0, 1, ...
  std::vector<int32_t> list(int n, LinkType type = LINK_LIST) {
    LinkContainer* c = make(type);
    std::vector<int32_t> ids;
    for (int i = 0; i < n; ++i) ids.push_back(append(c, {3.0 * i + 1, 3.0 * i + 2, 3.0 * i + 3}));
    return ids;
  }
  double pos(double position, double multiplier = 1.0) {
    Tree t;
    return eval(arg(op(t, FUNC_POS_AT_INDEX), 1, position, multiplier));
  }
  // GET AT INDEX into R (form 0) or the layers from L8 on (form -1).
  Func* get_at(Tree& t, double position, int form = 0) {
    Func* n = arg(op(t, FUNC_GET_AT_INDEX, form), 2, position);
    record_arg(n, 1, form == -1 ? fx.layer_code(kL8) : fx.global_code(kR));
    return n;
  }
};

TEST_F(PositionalTest, PositionsTruncateAndStopAtTheChainEnd) {
  const std::vector<int32_t> ids = list(4);
  struct Case {
    double position, multiplier;
    int want;  // index into ids, -1: none
  } cases[] = {{0, 1, 0},    {-1, 1, 0},           {-3, 1, 0},
               {-0.7, 1, 0}, {1.9, 1, 1},          {0.75, 4, 3},
               {3, 1, 3},    {4, 1, -1},           {10, 1, -1},
               {NAN, 1, 0},  {2147483650.0, 1, 0}, {4294967299.0, 1, 3}};  // low 32 bits
  for (const Case& k : cases) {
    const double want = k.want < 0 ? 0.0 : ids[k.want];
    EXPECT_EQ(pos(k.position, k.multiplier), want) << k.position << " x " << k.multiplier;
    Tree t;
    EXPECT_EQ(eval(get_at(t, k.position * k.multiplier)), k.want < 0 ? 0.0 : 3.0 * k.want + 1)
        << k.position;
  }
  Tree first;
  EXPECT_EQ(pos(0), eval(op(first, FUNC_FIRST)));
  EXPECT_EQ(link_container(fx.values(kC)[0])->count, 4);
}

TEST_F(PositionalTest, GraphPositionsCountNodesAndTreesHaveNone) {
  const std::vector<int32_t> nodes = list(2, LINK_GRAPH);
  LinkContainer* g = link_container(fx.values(kC)[0]);
  for (int i = 0; i < 5; ++i) edge(g, nodes[i % 2], nodes[(i + 1) % 2], {double(i)});
  EXPECT_EQ(pos(1), nodes[1]);
  EXPECT_EQ(pos(2), 0.0);

  LinkContainer* t = make(LINK_TREE);
  tnode(t, tnode(t, 0, {1, 2, 3}), {4, 5, 6});
  Tree gt, rt;
  EXPECT_EQ(pos(0), 0.0);
  EXPECT_EQ(eval(get_at(gt, 0)), 0.0);
  EXPECT_EQ(rec_values(), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(eval(arg(op(rt, FUNC_REMOVE_AT_INDEX), 1, 0)), 0.0);
  EXPECT_EQ(t->count, 2);
}

TEST_F(PositionalTest, RemoveAtIndex) {
  const std::vector<int32_t> ids = list(3);
  LinkContainer* c = link_container(fx.values(kC)[0]);
  Tree t;
  Func* n = op(t, FUNC_REMOVE_AT_INDEX);
  for (double p : {3.0, 10.0}) {
    arg(n, 1, p);
    EXPECT_EQ(eval(n), 0.0);
  }
  EXPECT_EQ(c->count, 3);
  arg(n, 1, 2);
  EXPECT_EQ(eval(n), 1.0);
  EXPECT_EQ(c->last, ids[1]);
  EXPECT_EQ(link_element(ids[1])->next, 0);
  arg(n, 1, -0.7);
  EXPECT_EQ(eval(n), 1.0);
  EXPECT_EQ(chain(c), std::vector<int32_t>{ids[1]});
  eval(n);
  EXPECT_EQ(c->count, 0);
  EXPECT_EQ(c->first, 0);
  EXPECT_EQ(c->last, 0);
  EXPECT_EQ(eval(n), 0.0);

  // A GRAPH node goes with the edges at either end and its loop, and no other.
  const std::vector<int32_t> nodes = list(3, LINK_GRAPH);
  LinkContainer* g = link_container(fx.values(kC)[0]);
  const int32_t keep = edge(g, nodes[0], nodes[2], {});
  edge(g, nodes[1], nodes[0], {});
  edge(g, nodes[2], nodes[1], {});
  edge(g, nodes[1], nodes[1], {});
  arg(n, 1, 1);
  EXPECT_EQ(eval(n), 1.0);
  EXPECT_EQ(edges(g), std::vector<int32_t>{keep});
  EXPECT_EQ(g->edge_count, 1);
  EXPECT_EQ(chain(g), (std::vector<int32_t>{nodes[0], nodes[2]}));
}

// Without a container POS AT INDEX and REMOVE AT INDEX do not evaluate the position; GET AT
// INDEX evaluates it whatever the container and the record are.
TEST_F(PositionalTest, WhenThePositionIsEvaluated) {
  for (FuncKind kind : {FUNC_POS_AT_INDEX, FUNC_REMOVE_AT_INDEX}) {
    Tree t;
    Func* n = draw_arg(op(t, kind), 1);
    EXPECT_FALSE(draws([&] { EXPECT_EQ(eval(n), 0.0); }));
  }
  Tree t;
  Func* n = draw_arg(op(t, FUNC_GET_AT_INDEX), 2);
  record_arg(n, 1, fx.global_code(kR));
  EXPECT_TRUE(draws([&] { EXPECT_EQ(eval(n), 0.0); }));
  EXPECT_EQ(rec_values(), (std::vector<double>{-9, -9, -9}));  // untouched

  list(2);
  record_arg(n, 1, 0);  // not under "[=]": names no record
  EXPECT_TRUE(draws([&] { EXPECT_EQ(eval(n), 0.0); }));
  EXPECT_EQ(fx.location, kLocation);
  EXPECT_EQ(rec_values(), (std::vector<double>{-9, -9, -9}));
}

TEST_F(PositionalTest, GetAtIndexCopiesIntoTheRecord) {
  list(3);
  Tree t;
  Func* n = get_at(t, 2);
  EXPECT_EQ(eval(n), 7.0);
  EXPECT_EQ(rec_values(), (std::vector<double>{7, 8, 9}));
  rec()[0] = 100;  // the element keeps its own data
  EXPECT_EQ(eval(n), 7.0);
  EXPECT_EQ(rec_values(), (std::vector<double>{7, 8, 9}));
  arg(n, 2, 3);
  EXPECT_EQ(eval(n), 0.0);
  EXPECT_EQ(rec_values(), (std::vector<double>{0, 0, 0}));
}

TEST_F(PositionalTest, GetAtIndexIntoLayerCells) {
  LinkContainer* c = make(LINK_LIST, 4);
  append(c, {300.7, -2.5, -2.9, 0.1});
  Tree t;
  Func* n = get_at(t, 0, -1);
  EXPECT_EQ(eval(n), 300.7);  // unconverted
  EXPECT_EQ(fx.cell(kL8, kLocation), 44);
  EXPECT_EQ(fx.cell(kL16, kLocation), -2);
  EXPECT_EQ(fx.cell(kL32, kLocation), -2);
  EXPECT_EQ(fx.cell(kLF, kLocation), double(0.1f));
  for (int j : {kL8, kL16, kL32, kLF})
    for (int64_t p = 0; p < fx.cell_count(); ++p)
      if (p != kLocation) {
        EXPECT_EQ(fx.cell(j, p), 0.0);
      }

  arg(n, 2, 5);  // no element: zeros in the current cells
  EXPECT_EQ(eval(n), 0.0);
  for (int j : {kL8, kL16, kL32, kLF}) EXPECT_EQ(fx.cell(j, kLocation), 0.0);

  // A record wider than the layers that follow stops at the last layer.
  LinkContainer* wide = make(LINK_LIST, 6);
  append(wide, {1, 2, 3, 4, 5, 6});
  record_arg(n, 1, fx.layer_code(kL32));
  arg(n, 2, 0);
  EXPECT_EQ(eval(n), 1.0);
  EXPECT_EQ(fx.cell(kL32, kLocation), 1);
  EXPECT_EQ(fx.cell(kLF, kLocation), 2);
}

}  // namespace
