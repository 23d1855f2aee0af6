#include <algorithm>
#include <cmath>
#include <vector>

#include "region_fixture.h"
#include "runtime/scheduler.h"

namespace {

// A landscape of rows x cols: "C" the cost field (float64), "OUT" the cost output (int16),
// "DIR" (int16), "ANCH" (int32), "B" and "S" (float64, written by bodies), "NARROW" (int8),
// "OUT2" (float64).
struct Landscape {
  enum Layer { C, OUT, DIR, ANCH, B, S, NARROW, OUT2 };
  EvalFixture ctx;
  int rows, cols;
  Landscape(int rows, int cols) : ctx(rows, cols), rows(rows), cols(cols) {
    ctx.layer("C", RASTER_FLOAT64);
    ctx.layer("OUT", RASTER_INT16);
    ctx.layer("DIR", RASTER_INT16);
    ctx.layer("ANCH", RASTER_INT32);
    ctx.layer("B", RASTER_FLOAT64);
    ctx.layer("S", RASTER_FLOAT64);
    ctx.layer("NARROW", RASTER_INT8);
    ctx.layer("OUT2", RASTER_FLOAT64);
    ctx.build();
    fn_reset_region_cache();
  }
  int32_t code(Layer l) const { return ctx.layer_code(l); }
  void fill(Layer l, double v) {
    for (int64_t i = 0; i < ctx.cell_count(); ++i) ctx.set_cell(l, i, v);
  }
  std::vector<double> cells(Layer l) const {
    std::vector<double> out;
    for (int64_t i = 0; i < ctx.cell_count(); ++i) out.push_back(ctx.cell(l, i));
    return out;
  }
  std::vector<int32_t> list(Func* region) {
    const int32_t n = fn_evaluate_region(ctx.registry, region, ctx.frame, nullptr);
    std::vector<int32_t> out(static_cast<size_t>(n));
    EXPECT_EQ(fn_evaluate_region(ctx.registry, region, ctx.frame, out.data()), n);
    return out;
  }
  double eval(Func* node) { return fn_evaluate(ctx.registry, node, ctx.frame); }
};

// REGION COST SURFACE, form 0: cost C, output out, optional direction and anchor outputs.
void cost_surface(Func* n, const Landscape& l, double target, double limit, double wrap = 0,
                  Landscape::Layer out = Landscape::OUT, bool dir = false, bool anchor = false) {
  build(n, FUNC_REGION_COST_SURFACE, {target, limit, wrap}, 2 + dir + anchor);
  build(&n->subs[0], FUNC_ONE);
  variable(&n->subs[1], l.code(Landscape::C));
  if (dir) variable(&n->subs[2], l.code(Landscape::DIR));
  if (anchor) variable(&n->subs[3], l.code(Landscape::ANCH));
  n->first_var = l.code(out);
}

// OVER REGION over the region that make builds, with a body.
void over(Func* n, const std::function<void(Func*)>& make, const std::vector<Assign>& body) {
  build(n, FUNC_OVER_REGION, {}, 1);
  make(&n->subs[0]);
  set_body(&n->list, body);
}

std::vector<double> ints(std::initializer_list<double> v) { return v; }

TEST(CostSurface, UnitCostSpreadCostsAndOrder) {
  Landscape l(3, 3);
  l.fill(Landscape::C, 1);
  l.ctx.location = 4;
  Tree node;
  cost_surface(node.get(), l, 0, 100);
  void* const unwrapped = l.ctx.frame->slots[VAR_CODE_UNWRAPPED_LOCATION];
  EXPECT_EQ(l.list(node.get()), (std::vector<int32_t>{4, 1, 5, 7, 3, 0, 2, 8, 6}));
  EXPECT_EQ(l.cells(Landscape::OUT), ints({2, 2, 2, 2, 1, 2, 2, 2, 2}));
  EXPECT_EQ(l.ctx.frame->slots[VAR_CODE_LOCATION], &l.ctx.location);
  EXPECT_EQ(l.ctx.frame->slots[VAR_CODE_SOURCE_LOCATION], &l.ctx.source);
  EXPECT_EQ(l.ctx.frame->slots[VAR_CODE_UNWRAPPED_LOCATION], unwrapped);
  EXPECT_GT(sim_event_pool_count(), 0);  // the records went back to the pool

  Tree to_target;
  cost_surface(to_target.get(), l, 5, 100);
  EXPECT_EQ(l.list(to_target.get()), (std::vector<int32_t>{4, 1, 5}));
}

TEST(CostSurface, DistancesFromTheAnchorAndTheLimit) {
  Landscape l(7, 7);
  l.fill(Landscape::C, 1);
  l.ctx.location = 24;  // row 3, column 3
  // Row 4, column 5 lies at 1 + sqrt(5) = 3.236: listed under a limit of 3.3, not under 3.2,
  // and stored as 3 either way.
  for (double limit : {3.2, 3.3}) {
    Tree node;
    cost_surface(node.get(), l, 0, limit);
    const std::vector<int32_t> listed = l.list(node.get());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 4 * 7 + 5), limit > 3.236 ? 1 : 0);
    EXPECT_EQ(l.ctx.cell(Landscape::OUT, 4 * 7 + 5), 3);
  }
  Tree node;
  cost_surface(node.get(), l, 0, 3.5);
  const std::vector<int32_t> listed = l.list(node.get());
  EXPECT_EQ(l.ctx.cell(Landscape::OUT, 0 * 7 + 3), 3);  // 4.0 beyond the limit
  EXPECT_EQ(std::count(listed.begin(), listed.end(), 3), 0);
  EXPECT_EQ(l.ctx.cell(Landscape::OUT, 1 * 7 + 3), 3);  // 3.0 within it
  EXPECT_EQ(std::count(listed.begin(), listed.end(), 10), 1);
}

TEST(CostSurface, EachSpreadClearsWhatThePreviousOneWrote) {
  Landscape l(5, 5);
  l.fill(Landscape::C, 1);
  Tree node;
  cost_surface(node.get(), l, 0, 2.5);
  l.ctx.location = 0;
  l.list(node.get());
  EXPECT_EQ(l.ctx.cell(Landscape::OUT, 1), 2);
  l.ctx.location = 24;
  l.list(node.get());
  EXPECT_EQ(l.ctx.cell(Landscape::OUT, 0), 0);
  EXPECT_EQ(l.ctx.cell(Landscape::OUT, 1), 0);
  EXPECT_EQ(l.ctx.cell(Landscape::OUT, 24), 1);

  // A rectangle from a larger grid stays within this one.
  fn_region_cache[1] = fn_region_cache[3] = 5000;
  l.ctx.location = 12;
  EXPECT_EQ(l.list(node.get()).size(), 9u);
  EXPECT_EQ(l.ctx.cell(Landscape::OUT, 24), 2);  // beyond the limit

  // A spread into another layer leaves the first one's costs, and stale cells of its own
  // layer (which would count as reached) do not block it.
  const std::vector<double> first = l.cells(Landscape::OUT);
  l.fill(Landscape::OUT2, 1);
  Tree other;
  cost_surface(other.get(), l, 0, 2.5, 0, Landscape::OUT2);
  EXPECT_EQ(l.list(other.get()).size(), 9u);
  EXPECT_EQ(l.cells(Landscape::OUT), first);
  EXPECT_EQ(l.ctx.cell(Landscape::OUT2, 0), 2);
  EXPECT_EQ(l.ctx.cell(Landscape::OUT2, 12), 1);
}

TEST(CostSurface, NarrowCostLayerDoesNotChangeTheWalk) {
  Landscape l(1, 40);
  l.fill(Landscape::C, 10);
  l.ctx.location = 0;
  Tree wide, narrow;
  cost_surface(wide.get(), l, 0, 1e6, 0, Landscape::OUT2);
  cost_surface(narrow.get(), l, 0, 1e6, 0, Landscape::NARROW);
  const std::vector<int32_t> expected = l.list(wide.get());
  ASSERT_EQ(expected.size(), 40u);
  EXPECT_EQ(l.list(narrow.get()), expected);
  EXPECT_EQ(l.ctx.cell(Landscape::OUT2, 30), 301);
  EXPECT_EQ(l.ctx.cell(Landscape::NARROW, 30), static_cast<int8_t>(301 & 0xff));
}

TEST(CostSurface, ZeroCostGroundJoinsTheSourceOnlyInsideOverRegion) {
  Landscape l(1, 5);
  const double costs[5] = {1, 0, 0, 1, 1};
  for (int i = 0; i < 5; ++i) l.ctx.set_cell(Landscape::C, i, costs[i]);
  l.ctx.location = 0;
  auto make = [&l](Func* n) { cost_surface(n, l, 0, 100); };
  Tree region_node;
  make(region_node.get());
  EXPECT_EQ(l.list(region_node.get()), (std::vector<int32_t>{0}));

  Tree block;
  over(block.get(), make,
       {{l.code(Landscape::B), [](Func* n) { variable(n, VAR_CODE_SOURCE_LOCATION); }}});
  l.fill(Landscape::B, -1);
  EXPECT_EQ(l.eval(block.get()), 1.0);
  EXPECT_EQ(l.cells(Landscape::OUT), ints({1, 1, 1, 2, 3}));
  EXPECT_EQ(l.cells(Landscape::B), ints({0, 0, 0, 0, 0}));  // SOURCE is the source throughout
}

TEST(CostSurface, DirectionsOfArrival) {
  Landscape l(3, 3);
  l.fill(Landscape::C, 1);
  l.ctx.location = 4;
  // As a region: a mask of the steps of arrival. Cell 0 is reached by step 0 from the source
  // and ties from 1 (step 7) and 3 (step 1) come too late: it is never examined again.
  Tree node;
  cost_surface(node.get(), l, 0, 100, 0, Landscape::OUT, true);
  l.list(node.get());
  EXPECT_EQ(l.cells(Landscape::DIR), ints({1, 2, 4, 128, 0, 8, 64, 32, 16}));
  // Inside OVER REGION without an anchor output: the code of the step plus one.
  Tree block;
  over(block.get(), [&l](Func* n) { cost_surface(n, l, 0, 100, 0, Landscape::OUT, true); }, {});
  l.eval(block.get());
  EXPECT_EQ(l.cells(Landscape::DIR), ints({1, 2, 3, 8, 0, 4, 7, 6, 5}));
}

// Spreads over uneven costs, as a region and inside OVER REGION, plain and wrapped: the order
// of listing, the costs and the directions stay exactly as first recorded (the spread has
// fast paths for turns, edges and wrapping that must not change a result).
TEST(CostSurface, UnevenCostSpreadsKeepTheirResults) {
  struct Case {
    const char* name;
    double wrap;
    bool block;
    int32_t source;
    std::vector<int32_t> listed;  // as a region only
    std::vector<double> costs, dirs;
  };
  const std::vector<Case> cases = {
      {"region",
       0,
       false,
       13,
       {13, 7,  14, 19, 12, 0,  21, 28, 1, 15, 8,  26, 22, 6,  20,
        24, 29, 27, 10, 25, 18, 3,  2,  9, 5,  17, 16, 23, 11, 4},
       {3, 5,  8, 8, 11, 8, 6, 2, 5,  8, 7, 11, 3, 1, 2,
        5, 10, 8, 8, 3,  6, 3, 6, 10, 6, 8, 5,  7, 4, 7},
       {1, 2,  4, 4,   10, 4,  129, 2, 14, 4,  4,  8,  128, 0,  8,
        8, 12, 4, 224, 32, 48, 16,  8, 8,  64, 32, 16, 32,  16, 8}},
      {"region wrapped",
       1,
       false,
       6,
       {6,  0,  7,  5,  12, 14, 17, 21, 11, 24, 8, 18, 10, 1,  28,
        19, 29, 15, 23, 13, 22, 20, 3,  26, 25, 2, 27, 4,  16, 9},
       {2, 5, 8, 7, 9, 2, 1, 2, 5, 10, 5, 5, 3, 6, 3, 6, 10, 3, 5, 5, 7, 4, 7, 6, 5, 8, 7, 8, 5, 5},
       {2, 14, 4,  4, 34, 1,  0,  8, 8, 140, 64, 128, 32, 48, 16,
        8, 40, 64, 2, 16, 32, 16, 8, 1, 2,   4,  64,  32, 1,  1}},
      {"over region",
       0,
       true,
       13,
       {},
       {3, 5,  8, 8, 11, 8, 6, 2, 5,  8, 7, 11, 3, 1, 2,
        5, 10, 8, 8, 3,  6, 3, 6, 10, 6, 8, 5,  7, 4, 7},
       {1, 2, 3, 3, 2, 3, 1, 2, 3, 3, 3, 4, 8, 0, 4, 4, 4, 3, 7, 6, 5, 5, 4, 4, 7, 6, 5, 6, 5, 4}},
      {"over region wrapped",
       3,
       true,
       29,
       {},
       {2, 9, 11, 4, 6, 2, 9, 6, 7, 9, 6, 8, 8, 8, 4, 6, 9, 8, 8, 7, 6, 3, 5, 6, 4, 9, 6, 6, 2, 1},
       {5, 2, 6, 7, 8, 6, 8, 5, 2, 6, 7, 7, 3, 8, 1, 2, 2, 2, 3, 7, 8, 1, 1, 2, 4, 3, 7, 8, 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Landscape l(5, 6);
    for (int64_t i = 0; i < 30; ++i) l.ctx.set_cell(Landscape::C, i, 1 + (i * 7 + i / 6) % 5);
    l.ctx.location = c.source;
    random_set_seed(5);
    Tree node;
    std::vector<int32_t> listed;
    auto make = [&](Func* n) { cost_surface(n, l, 0, 1000, c.wrap, Landscape::OUT, true); };
    if (c.block) {
      over(node.get(), make, {});
      l.eval(node.get());
    } else {
      make(node.get());
      listed = l.list(node.get());
    }
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(l.cells(Landscape::OUT), c.costs);
    EXPECT_EQ(l.cells(Landscape::DIR), c.dirs);
  }
}

// Least-cost path walks over a 3 x 10 map whose cost is column + 1.
class LeastCost : public ::testing::Test {
 protected:
  Landscape l{3, 10};
  void SetUp() override {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 10; ++c) l.ctx.set_cell(Landscape::C, r * 10 + c, c + 1);
  }
  // Kind 159 or 160 from start to target; expression = C (159) or DIR (160).
  void path(Func* n, FuncKind kind, double start, double target, bool anchor = false) {
    build(n, kind, {0}, 4 + anchor);
    build(&n->subs[0], FUNC_ONE);
    variable(&n->subs[1],
             l.code(kind == FUNC_REGION_LEAST_COST_PATH ? Landscape::C : Landscape::DIR));
    constant(&n->subs[2], start);
    constant(&n->subs[3], target);
    if (anchor) variable(&n->subs[4], l.code(Landscape::ANCH));
  }
};

TEST_F(LeastCost, DescendsAlongTheRowWithUnitSteps) {
  Tree node;
  path(node.get(), FUNC_REGION_LEAST_COST_PATH, 5, 0);
  EXPECT_EQ(l.list(node.get()), (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
  Tree block;
  over(block.get(), [this](Func* n) { path(n, FUNC_REGION_LEAST_COST_PATH, 5, 0); },
       {{l.code(Landscape::B), [](Func* n) { variable(n, VAR_CODE_SYS_TMP); }},
        {l.code(Landscape::S), [](Func* n) { variable(n, VAR_CODE_SOURCE_LOCATION); }}});
  l.fill(Landscape::B, -1);
  void* const sys_tmp = l.ctx.frame->slots[VAR_CODE_SYS_TMP];
  l.eval(block.get());
  for (int c = 0; c <= 5; ++c) {
    EXPECT_EQ(l.ctx.cell(Landscape::B, c), c == 5 ? 0.0 : 1.0) << c;
    EXPECT_EQ(l.ctx.cell(Landscape::S, c), c == 5 ? 5 : c + 1) << c;  // the previous cell
  }
  EXPECT_EQ(l.ctx.frame->slots[VAR_CODE_SYS_TMP], sys_tmp);
  EXPECT_EQ(l.ctx.frame->slots[VAR_CODE_SOURCE_LOCATION], &l.ctx.source);
}

TEST_F(LeastCost, EqualDescentsAreChosenAboutEquallyOften) {
  // From row 1, column 5, rows 0 and 2 of column 5 descend equally; nothing descends beyond.
  l.fill(Landscape::C, 9);
  l.ctx.set_cell(Landscape::C, 15, 10);
  l.ctx.set_cell(Landscape::C, 5, 5);
  l.ctx.set_cell(Landscape::C, 25, 5);
  Tree node;
  path(node.get(), FUNC_REGION_LEAST_COST_PATH, 15, 0);
  reseed(3);
  int up = 0;
  const int trials = 2000;
  for (int i = 0; i < trials; ++i) {
    const std::vector<int32_t> cells = l.list(node.get());
    ASSERT_EQ(cells.size(), 2u);
    up += cells[1] == 5;
  }
  EXPECT_GT(up, trials * 45 / 100);
  EXPECT_LT(up, trials * 55 / 100);
}

TEST_F(LeastCost, FollowsRecordedDirectionsBackToTheSource) {
  l.fill(Landscape::C, 1);
  l.ctx.location = 12;  // row 1, column 2
  Tree spread;
  over(spread.get(), [this](Func* n) { cost_surface(n, l, 0, 100, 0, Landscape::OUT, true); }, {});
  l.eval(spread.get());
  Tree node;
  path(node.get(), FUNC_REGION_LEAST_COST_PATH_2, 29, 12);
  const std::vector<int32_t> cells = l.list(node.get());
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.front(), 29);
  EXPECT_EQ(cells.back(), 12);
  for (size_t i = 1; i < cells.size(); ++i)
    EXPECT_LE(l.ctx.cell(Landscape::OUT, cells[i]), l.ctx.cell(Landscape::OUT, cells[i - 1]));

  // With the anchor output of the spread and the anchor variable.
  Tree anchored;
  over(anchored.get(),
       [this](Func* n) { cost_surface(n, l, 0, 100, 0, Landscape::OUT, true, true); }, {});
  l.eval(anchored.get());
  Tree node2;
  path(node2.get(), FUNC_REGION_LEAST_COST_PATH_2, 29, 12, true);
  const std::vector<int32_t> cells2 = l.list(node2.get());
  ASSERT_FALSE(cells2.empty());
  EXPECT_EQ(cells2.back(), 12);
  EXPECT_LE(cells2.size(), 10u);

  // Code 0 at the start lists the start alone.
  l.ctx.set_cell(Landscape::DIR, 3, 0);
  Tree stuck;
  path(stuck.get(), FUNC_REGION_LEAST_COST_PATH_2, 3, 12);
  EXPECT_EQ(l.list(stuck.get()), (std::vector<int32_t>{3}));
}

TEST_F(LeastCost, CyclicDirectionsEndAfterOneStepPerCell) {
  l.fill(Landscape::DIR, 0);
  l.ctx.set_cell(Landscape::DIR, 0, 8);  // to column 1
  l.ctx.set_cell(Landscape::DIR, 1, 4);  // back to column 0
  Tree node;
  path(node.get(), FUNC_REGION_LEAST_COST_PATH_2, 0, 29);
  const std::vector<int32_t> cells = l.list(node.get());
  EXPECT_EQ(cells.size(), 31u);
  EXPECT_EQ(cells[0], 0);
  EXPECT_EQ(cells[1], 1);
  EXPECT_EQ(cells[2], 0);
}

}  // namespace
