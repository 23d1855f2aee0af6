// Classification, interpolation, lookup, tables, RESIZE, distance, direction and histogram.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/evaluator.h"
#include "expr/func.h"
#include "tests/eval/eval_context.h"

namespace {

struct Node {
  Func f;
  Node() { func_init(&f); }
  ~Node() { func_free(&f); }
};

// A node of kind with coefficients that reads global x (code 15) as its operand.
// The count asked for follows the kind's rule: LOOKUP VALUES asks for pairs, the function
// tables of CLASSIFY and INTERPOLATE for their classes.
void table_node(Func* n, FuncKind kind, const std::vector<double>& coefs, int subs = 0) {
  func_init(n);
  int asked = static_cast<int>(coefs.size());
  // The six numbers of {0, 1, 10, 2, 20, 4} ask for 3 pairs, while CLASSIFY FUNCTIONS with three
  // sub-expressions asks for 3 although its coefficient list is empty.
  if (kind == FUNC_LOOKUP_VALUES) asked /= 2;
  if (kind == FUNC_CLASSIFY_FUNCTIONS || kind == FUNC_INTERPOLATE_FUNCTIONS) asked = subs;
  ASSERT_EQ(func_create(n, kind, asked, subs), 1);
  // Bounded by the count the node ended up with as well as by the list, so a kind that keeps fewer
  // coefficients is not written past its end.
  for (size_t i = 0; i < coefs.size() && static_cast<int32_t>(i) < n->coef_count; ++i)
    n->coefs[i] = coefs[i];
  n->first_var = VAR_CODE_FIRST_GLOBAL;
}

// Replaces a sub-expression by a constant.
void set_constant(Func* n, double v) {
  // The slot may still hold the constant of the previous case, which has to be released before the
  // node is made anew.
  func_free(n);
  make_constant(n, v);
}

// x goes into the storage of global 0, which the node reads when evaluated, so one node serves
// many points without being rebuilt.
double eval_at(EvalFixture& ctx, Func* n, double x) {
  ctx.values(0)[0] = x;
  return fn_evaluate(ctx.registry, n, ctx.frame);
}

// CLASSIFY truncates towards zero and gives 0 outside its classes: 3.9 picks class 3, -0.2 still
// picks class 0, and 4 or -1.5 give 0. INTERPOLATE and LOOKUP hold their end values instead.
// Between points they are linear: 2.25 gives 20 + 0.25 * 10 = 22.5, and key 15, halfway from (10,
// 2) to (20, 4), gives 3.
TEST(Classify, ValueTablesAndTheirEnds) {
  EvalFixture ctx(2, 2);
  ctx.global("x", {0});
  ctx.build();
  Node classify, interp, interp5, lookup, equal;
  table_node(&classify.f, FUNC_CLASSIFY_VALUES, {10, 11, 12, 13});
  table_node(&interp.f, FUNC_INTERPOLATE_VALUES, {0, 10, 20, 30});
  // Interval 5, points at 0, 5, 10: the dense table holds classes 0 .. 10.
  table_node(&interp5.f, FUNC_INTERPOLATE_VALUES, {0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 100});
  interp5.f.second_elem = 5;
  table_node(&lookup.f, FUNC_LOOKUP_VALUES, {0, 1, 10, 2, 20, 4});
  // Two pairs share key 10, a bracket of zero width. The first of them has to win, so 10 gives 2
  // and not 3.
  table_node(&equal.f, FUNC_LOOKUP_VALUES, {0, 1, 10, 2, 10, 3, 20, 4});
  struct Case {
    Func* node;
    double x;
    double want;
  };
  const Case cases[] = {
      {&classify.f, 3.9, 13}, {&classify.f, 4, 0},     {&classify.f, -0.2, 10},
      {&classify.f, -1.5, 0}, {&interp.f, 2.25, 22.5}, {&interp.f, -0.5, 0},
      {&interp.f, 2.5, 25},   {&interp.f, 3.5, 30},    {&interp5.f, 7, 0.6 * 50 + 0.4 * 100},
      {&interp5.f, 10, 100},  {&interp5.f, 12, 100},   {&lookup.f, 15, 3},
      {&lookup.f, 10, 2},     {&lookup.f, -5, 1},      {&lookup.f, 25, 4},
      {&lookup.f, 0, 1},      {&lookup.f, 20, 4},      {&lookup.f, 5, 1.5},
      {&equal.f, 10, 2},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(eval_at(ctx, c.node, c.x), c.want)
        << func_kind_name(c.node->kind) << " at " << c.x;
  // NaN cannot hang the bracket search.
  eval_at(ctx, &lookup.f, NAN);
}

// The sub-expressions are 100, 200 and 300, so each result shows which of them were used: key 15
// lies halfway between keys 10 and 20 and gives 250. Past the last class the function form of
// INTERPOLATE gives 0 (at 2.5), where the value table holds its last value; below the first it
// gives 100.
TEST(Classify, FunctionTables) {
  EvalFixture ctx(2, 2);
  ctx.global("x", {0});
  ctx.build();
  Node cf, lf, inf;
  table_node(&cf.f, FUNC_CLASSIFY_FUNCTIONS, {}, 3);
  table_node(&lf.f, FUNC_LOOKUP_FUNCTIONS, {0, 10, 20}, 3);
  table_node(&inf.f, FUNC_INTERPOLATE_FUNCTIONS, {}, 3);
  for (Node* n : {&cf, &lf, &inf})
    for (int i = 0; i < 3; ++i) make_constant(&n->f.subs[i], 100.0 * (i + 1));
  struct Case {
    Func* node;
    double x;
    double want;
  };
  const Case cases[] = {
      {&cf.f, 1.7, 200}, {&cf.f, 3, 0},       {&cf.f, -1, 0},      {&lf.f, 15, 250},
      {&lf.f, -1, 100},  {&lf.f, 30, 300},    {&inf.f, 0.25, 125}, {&inf.f, 1, 200},
      {&inf.f, 2.5, 0},  {&inf.f, -0.5, 100},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(eval_at(ctx, c.node, c.x), c.want)
        << func_kind_name(c.node->kind) << " at " << c.x;
}

// TABLE INTERPOLATE takes a row position and a column: (1.5, 1) is halfway between the 3 and the 5
// of column 1. TABLE LOOKUP takes a key, the key column and the result column: key 1 lies halfway
// between keys 0 and 2, so the result is halfway between 1 and 3. Both hold the end rows outside
// the table.
TEST(Classify, GlobalTables) {
  EvalFixture ctx(2, 2);
  // 3 x 2 table, row by row: (0 1 / 2 3 / 4 5); keys in column 0 ascending.
  ctx.global("t", {0, 1, 2, 3, 4, 5});
  ctx.build();
  Node ti, tl;
  func_init(&ti.f);
  ASSERT_EQ(func_create(&ti.f, FUNC_TABLE_INTERPOLATE, 2, 2), 1);
  ti.f.coefs[0] = 3;
  ti.f.coefs[1] = 2;
  ti.f.first_var = ctx.global_code(0);
  func_init(&tl.f);
  ASSERT_EQ(func_create(&tl.f, FUNC_TABLE_LOOKUP, 2, 3), 1);
  tl.f.coefs[0] = 3;
  tl.f.coefs[1] = 2;
  tl.f.first_var = ctx.global_code(0);
  struct Case {
    Func* node;
    std::vector<double> args;
    double want;
  };
  const Case cases[] = {
      {&ti.f, {1.5, 1}, (3 + 5) / 2.0},
      {&ti.f, {2.2, 1}, 5},
      {&ti.f, {-0.5, 0}, 0},
      {&tl.f, {1, 0, 1}, 2},
      {&tl.f, {-1, 0, 1}, 1},
      {&tl.f, {9, 0, 1}, 5},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.args.size(); ++i) set_constant(&c.node->subs[i], c.args[i]);
    EXPECT_DOUBLE_EQ(fn_evaluate(ctx.registry, c.node, ctx.frame), c.want);
  }
  // The ordinary cases, ends included, must report nothing; otherwise the single report counted
  // below would prove nothing.
  EXPECT_TRUE(ctx.take_reports().empty());

  // A column outside the table is refused once instead of reading past it; a table larger
  // than the variable now holds is cut to what it holds.
  set_constant(&ti.f.subs[0], 1);
  set_constant(&ti.f.subs[1], 7);
  EXPECT_EQ(fn_evaluate(ctx.registry, &ti.f, ctx.frame), 0.0);
  EXPECT_EQ(fn_evaluate(ctx.registry, &ti.f, ctx.frame), 0.0);
  EXPECT_EQ(ctx.take_reports().size(), 1u);
  // The 6 values in 2 columns make 3 rows, whatever the coefficient claims. Key 99 lies past the
  // last of them and gives its value, 5.
  tl.f.coefs[0] = 1000;
  set_constant(&tl.f.subs[0], 99);
  set_constant(&tl.f.subs[1], 0);
  set_constant(&tl.f.subs[2], 1);
  EXPECT_EQ(fn_evaluate(ctx.registry, &tl.f, ctx.frame), 5);
}

// The sizes run in sequence on one variable, so each step starts from what the last one left.
// Sizes 0 and -2 are raised to 1, and growing to 4 afterwards must give zeros, not the old 2 and
// 3.
TEST(Classify, ResizeKeepsValuesAndPadsWithZeros) {
  EvalFixture ctx(2, 2);
  ctx.global("v", {1, 2, 3});
  ctx.build();
  Node r;
  func_init(&r.f);
  ASSERT_EQ(func_create(&r.f, FUNC_RESIZE, 1, 0), 1);
  r.f.first_var = ctx.global_code(0);
  RegistryEntry& entry = ctx.registry->entries[ctx.registry->aspatialStart];
  struct Case {
    double n;
    int32_t want;
  };
  for (const Case& c : {Case{3, 3}, Case{5, 5}, Case{0, 1}, Case{-2, 1}, Case{4, 4}}) {
    r.f.coefs[0] = c.n;
    EXPECT_EQ(fn_evaluate(ctx.registry, &r.f, ctx.frame), 1.0);
    EXPECT_EQ(entry.numChannels, c.want);
    // A resize may move the values, and expressions reach them through the frame, so the slot has
    // to follow the entry.
    EXPECT_EQ(ctx.frame->slots[ctx.global_code(0)], entry.data);
  }
  const double* v = static_cast<const double*>(entry.data);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 0);  // the 1-value step dropped 2 and 3
  EXPECT_EQ(v[3], 0);
  EXPECT_EQ(entry.ownsData, 1);  // freed with the registry
}

// Locations number the 10-column grid row by row: 34 is row 3, column 4, at distance 5 from 0 (3,
// 4, 5 triangle). Direction 0 points towards higher rows and 90 towards higher columns, so 0 to 11
// is 45. A location to itself gives 90.
TEST(Distance, DistanceAndCompassDirection) {
  EvalFixture ctx(4, 10);
  ctx.global("p", {0});
  ctx.global("q", {0});
  ctx.build();
  Node d, dir;
  for (Node* n : {&d, &dir}) {
    func_init(&n->f);
    ASSERT_EQ(func_create(&n->f, n == &d ? FUNC_DISTANCE : FUNC_DIRECTION, 0, 0), 1);
    n->f.first_var = ctx.global_code(0);
    n->f.second_var = ctx.global_code(1);
  }
  struct Case {
    Func* node;
    double p, q, want;
  };
  const Case cases[] = {
      {&d.f, 0, 34, 5},     {&d.f, 7, 7, 0},     {&dir.f, 0, 30, 0},  {&dir.f, 0, 4, 90},
      {&dir.f, 30, 0, 180}, {&dir.f, 4, 0, 270}, {&dir.f, 0, 11, 45}, {&dir.f, 5, 5, 90},
  };
  for (const Case& c : cases) {
    ctx.values(0)[0] = c.p;
    ctx.values(1)[0] = c.q;
    EXPECT_NEAR(fn_evaluate(ctx.registry, c.node, ctx.frame), c.want, 1e-9)
        << func_kind_name(c.node->kind) << " " << c.p << " -> " << c.q;
  }
  // A grid without columns cannot split locations: reported once, never a trap.
  ctx.registry->cols = 0;
  // Without columns both kinds fall back to what two equal locations give, 0 and 90, with one
  // report each.
  EXPECT_EQ(fn_evaluate(ctx.registry, &d.f, ctx.frame), 0.0);
  EXPECT_EQ(fn_evaluate(ctx.registry, &dir.f, ctx.frame), 90.0);
  EXPECT_EQ(ctx.take_reports().size(), 2u);
}

// The bins start at 9 to show that they are cleared before counting. Values 0 to 3 have a bin
// each, the last bin takes 4 to 9, which makes 6, and the two cells of -3 are counted nowhere.
TEST(Distance, HistogramCountsClassesWithOverflowBin) {
  EvalFixture ctx(3, 4);
  ctx.global("g", {9, 9, 9, 9, 9});
  ctx.layer("L", RASTER_INT16);
  ctx.build();
  for (int i = 0; i < 12; ++i) ctx.set_cell(0, i, i < 10 ? i : -3);
  Node h;
  func_init(&h.f);
  ASSERT_EQ(func_create(&h.f, FUNC_HISTOGRAM, 0, 1), 1);
  h.f.first_var = ctx.layer_code(0);
  make_variable(&h.f.subs[0], ctx.global_code(0));
  // Cell 6 holds 6, which is what the SOURCE conditions below read at every counted cell.
  ctx.location = 6;
  EXPECT_EQ(fn_evaluate(ctx.registry, &h.f, ctx.frame), 1.0);
  const std::vector<double> counts(ctx.values(0), ctx.values(0) + 5);
  EXPECT_EQ(counts, (std::vector<double>{1, 1, 1, 1, 6}));
  EXPECT_EQ(ctx.frame->slots[VAR_CODE_LOCATION], &ctx.location);
  EXPECT_EQ(ctx.frame->slots[VAR_CODE_SOURCE_LOCATION], &ctx.source);

  // Conditions: plain references read the counted cell, SOURCE ones the evaluation location.
  struct Case {
    int32_t code;
    double multiplier;
    std::vector<double> want;
  };
  const Case cases[] = {
      {ctx.layer_code(0), 1.0, {0, 1, 1, 1, 6}},   // L = 0 at cell 0 fails
      {-ctx.layer_code(0), 1.0, {1, 1, 1, 1, 6}},  // SOURCE L = 6 everywhere
      {-ctx.layer_code(0), 0.0, {0, 0, 0, 0, 0}},  // zero everywhere
  };
  for (const Case& c : cases) {
    // The node is rebuilt with a second sub-expression, the condition, so the old ones are freed
    // first.
    func_free(&h.f);
    ASSERT_EQ(func_create(&h.f, FUNC_HISTOGRAM, 0, 2), 1);
    h.f.first_var = ctx.layer_code(0);
    make_variable(&h.f.subs[0], ctx.global_code(0));
    make_variable(&h.f.subs[1], c.code);
    h.f.subs[1].multiplier = c.multiplier;
    fn_evaluate(ctx.registry, &h.f, ctx.frame);
    EXPECT_EQ(std::vector<double>(ctx.values(0), ctx.values(0) + 5), c.want) << c.code;
  }
}

}  // namespace
