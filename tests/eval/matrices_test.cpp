// Matrix kinds over global variables and layer vectors, and contagion.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/contagion.h"
#include "eval/evaluator.h"
#include "expr/func.h"
#include "runtime/random.h"
#include "tests/eval/eval_context.h"

namespace {

struct Node {
  Func f;
  Node() { func_init(&f); }
  ~Node() { func_free(&f); }
};

using Values = std::vector<double>;

Values global(EvalFixture& ctx, int i, size_t n) {
  return Values(ctx.values(i), ctx.values(i) + n);
}

// A matrix node: A and B are the first and second variable, T the first variable of sub 0.
void matrix_node(Func* n, FuncKind kind, std::vector<double> coefs, int32_t a, int32_t b, int32_t t,
                 int extra_subs = 0) {
  func_init(n);
  ASSERT_EQ(func_create(n, kind, static_cast<int>(coefs.size()), extra_subs), 1);
  for (size_t i = 0; i < coefs.size() && static_cast<int32_t>(i) < n->coef_count; ++i)
    n->coefs[i] = coefs[i];
  n->first_var = a;
  n->second_var = b;
  if (n->sub_count > 0) n->subs[0].first_var = t;
}

TEST(Matrices, TransposeInvertMultiply) {
  EvalFixture ctx(1, 1);
  ctx.global("A", {1, 2, 3, 4, 5, 6});
  ctx.global("T", Values(6, 0));
  ctx.global("S", {0, 1, 1, 0});
  ctx.global("D", {2, 0, 0, 4});
  ctx.global("Q", {1, 2, 2, 4});
  ctx.build();
  const int32_t A = ctx.global_code(0), T = ctx.global_code(1), S = ctx.global_code(2),
                D = ctx.global_code(3), Q = ctx.global_code(4);
  Node n;
  matrix_node(&n.f, FUNC_TRANSPOSE, {2, 3}, A, 0, T);
  EXPECT_EQ(fn_evaluate(ctx.registry, &n.f, ctx.frame), 1);
  EXPECT_EQ(global(ctx, 1, 6), (Values{1, 4, 2, 5, 3, 6}));

  struct Inv {
    int32_t a;
    double result;
    Values want;
  };
  for (const Inv& c : {Inv{S, 0, {0, 1, 1, 0}}, Inv{D, 0.5, {0.5, 0, 0, 0.25}}}) {
    Node inv;
    matrix_node(&inv.f, FUNC_MATRIX_INVERSION, {2, 2}, c.a, 0, T);
    EXPECT_EQ(fn_evaluate(ctx.registry, &inv.f, ctx.frame), c.result);
    EXPECT_EQ(global(ctx, 1, 4), c.want);
  }
  Node singular, inplace, square;
  matrix_node(&singular.f, FUNC_MATRIX_INVERSION, {2, 2}, Q, 0, T);
  EXPECT_EQ(fn_evaluate(ctx.registry, &singular.f, ctx.frame), 0.0);
  // The inverse may replace its own operand.
  matrix_node(&inplace.f, FUNC_MATRIX_INVERSION, {2, 2}, D, 0, D);
  EXPECT_EQ(fn_evaluate(ctx.registry, &inplace.f, ctx.frame), 0.5);
  EXPECT_EQ(global(ctx, 3, 4), (Values{0.5, 0, 0, 0.25}));
  // A matrix that is not square is refused, not overrun.
  matrix_node(&square.f, FUNC_MATRIX_INVERSION, {2, 3}, A, 0, T);
  EXPECT_EQ(fn_evaluate(ctx.registry, &square.f, ctx.frame), 0.0);
  EXPECT_EQ(ctx.take_reports().size(), 1u);

  // (1 2 / 2 4) x (0 1 / 1 0), also into its own first operand.
  for (int32_t target : {T, Q}) {
    Node mult;
    matrix_node(&mult.f, FUNC_MATRIX_MULT, {2, 2, 2}, Q, S, target);
    fn_evaluate(ctx.registry, &mult.f, ctx.frame);
    EXPECT_EQ(global(ctx, target == T ? 1 : 4, 4), (Values{2, 1, 4, 2}));
  }
}

TEST(Matrices, SortRowsByKeyAlsoInPlace) {
  EvalFixture ctx(1, 1);
  ctx.global("A", {30, 31, 10, 11, 20, 21});
  ctx.global("T", Values(6, 0));
  ctx.global("K", {3, 1, 2});
  ctx.build();
  for (int target : {1, 0}) {
    Node s;
    matrix_node(&s.f, FUNC_MATRIX_SORT, {3, 2}, ctx.global_code(0), 0, ctx.global_code(target), 2);
    // Key i = K[Index].
    make_variable(&s.f.subs[1], ctx.global_code(2), 0, VAR_CODE_INDEX, 0);
    EXPECT_EQ(fn_evaluate(ctx.registry, &s.f, ctx.frame), 0.0);
    EXPECT_EQ(global(ctx, target, 6), (Values{10, 11, 20, 21, 30, 31}));
    EXPECT_EQ(ctx.frame->slots[VAR_CODE_INDEX], &ctx.index);
  }
  // A run-time row count beyond the matrix is held to its rows.
  Node s;
  matrix_node(&s.f, FUNC_MATRIX_SORT, {3, 2}, ctx.global_code(0), 0, ctx.global_code(1), 3);
  make_variable(&s.f.subs[1], ctx.global_code(2), 0, VAR_CODE_INDEX, 0);
  make_constant(&s.f.subs[2], 1e6);
  fn_evaluate(ctx.registry, &s.f, ctx.frame);
  EXPECT_TRUE(ctx.take_reports().empty());
}

TEST(Matrices, ElementwiseFormsOverGlobalsAndLayerVectors) {
  EvalFixture ctx(2, 2);
  ctx.global("A", {1, 2, 3});
  ctx.global("T", {0, 0, 0});
  ctx.layer("L0", RASTER_FLOAT64);
  ctx.layer("L1", RASTER_FLOAT64);
  ctx.layer("L2", RASTER_FLOAT64);
  ctx.build();
  ctx.location = 3;
  const int32_t A = ctx.global_code(0), T = ctx.global_code(1), L = ctx.layer_code(0);
  ctx.set_cell(0, 3, 1.5);
  ctx.set_cell(1, 3, 2.5);
  ctx.set_cell(2, 3, 3.0);

  Node sum;
  matrix_node(&sum.f, FUNC_SUM_ELEMENTS, {3, 1}, L, 0, 0);
  sum.f.form = 1;
  EXPECT_EQ(fn_evaluate(ctx.registry, &sum.f, ctx.frame), 7.0);

  Node add;  // form -3: T (layers) = A (global) + B (layers)
  matrix_node(&add.f, FUNC_MATRIX_ADD, {3, 1}, A, L, L);
  add.f.form = -3;
  EXPECT_EQ(fn_evaluate(ctx.registry, &add.f, ctx.frame), 6.0);  // the last value written
  EXPECT_EQ(ctx.cell(0, 3), 2.5);
  EXPECT_EQ(ctx.cell(1, 3), 4.5);

  Node fill;  // a sub-expression scalar is evaluated anew for every element
  matrix_node(&fill.f, FUNC_MATRIX_MULT_SCALAR, {3, 1, 0}, A, 0, T, 1);
  make_constant(&fill.f.subs[1], 10);
  EXPECT_EQ(fn_evaluate(ctx.registry, &fill.f, ctx.frame), 10.0);
  EXPECT_EQ(global(ctx, 1, 3), (Values{10, 20, 30}));

  Node eq;
  matrix_node(&eq.f, FUNC_MATRIX_EQUAL, {1, 3}, A, A, 0);
  EXPECT_EQ(fn_evaluate(ctx.registry, &eq.f, ctx.frame), 1.0);
  eq.f.second_var = T;
  EXPECT_EQ(fn_evaluate(ctx.registry, &eq.f, ctx.frame), 0.0);
  ctx.values(1)[0] = 1;
  ctx.values(1)[1] = NAN;
  ctx.values(1)[2] = 3;
  EXPECT_EQ(fn_evaluate(ctx.registry, &eq.f, ctx.frame), 1.0);  // NaN pairs count as equal

  // Without a location the layer forms touch nothing; a vector past the last layer is refused.
  ctx.frame->slots[VAR_CODE_LOCATION] = nullptr;
  EXPECT_EQ(fn_evaluate(ctx.registry, &sum.f, ctx.frame), 0.0);
  ctx.frame->slots[VAR_CODE_LOCATION] = &ctx.location;
  sum.f.coefs[0] = 4;
  EXPECT_EQ(fn_evaluate(ctx.registry, &sum.f, ctx.frame), 0.0);
  // Sizes beyond a global's current length are refused too.
  Node big;
  matrix_node(&big.f, FUNC_MATRIX_FILL, {10, 10, 1}, 0, 0, T);
  EXPECT_EQ(fn_evaluate(ctx.registry, &big.f, ctx.frame), 0.0);
  EXPECT_EQ(ctx.take_reports().size(), 2u);
}

TEST(Matrices, SumRowsColsAndMpm) {
  EvalFixture ctx(1, 1);
  ctx.global("A", {1, 2, 3, 4, 5, 6});
  ctx.global("T", {0, 0, 0});
  ctx.global("B", {1, 1});
  ctx.global("P", Values(6, 0));
  ctx.build();
  Node rows, cols, none;
  matrix_node(&rows.f, FUNC_SUM_ROWS_COLS, {2, 0, 3}, ctx.global_code(0), 0, ctx.global_code(1));
  EXPECT_EQ(fn_evaluate(ctx.registry, &rows.f, ctx.frame), 6);
  EXPECT_EQ(global(ctx, 1, 2), (Values{6, 15}));
  matrix_node(&cols.f, FUNC_SUM_ROWS_COLS, {0, 3, 2}, ctx.global_code(0), 0, ctx.global_code(1));
  cols.f.form = 2;
  fn_evaluate(ctx.registry, &cols.f, ctx.frame);
  EXPECT_EQ(global(ctx, 1, 3), (Values{5, 7, 9}));
  matrix_node(&none.f, FUNC_SUM_ROWS_COLS, {2, 0, 3}, ctx.global_code(0), 0, ctx.global_code(1));
  none.f.form = 1;
  EXPECT_EQ(fn_evaluate(ctx.registry, &none.f, ctx.frame), 0.0);

  // Whole-number products stay as they are: A (3 x 2) times B.
  Node mpm;
  matrix_node(&mpm.f, FUNC_MPM_MULT, {3, 2}, ctx.global_code(0), ctx.global_code(2),
              ctx.global_code(3));
  random_set_seed(3);
  fn_evaluate(ctx.registry, &mpm.f, ctx.frame);
  EXPECT_EQ(global(ctx, 3, 6), (Values{1, 2, 3, 4, 5, 6}));
  // Fractions of a column's lower rows adding up to less than 0.5 stay fractional; every
  // value above the diagonal becomes a whole number.
  // Column 0: (0.1, 0.1, 0.1) add up to less than 0.5 and stay; column 1: row 0 lies above
  // the diagonal and is rounded on its own, rows 1 and 2 (0.4, 0.6) are rounded jointly to
  // one unit in all.
  const Values a{1, 2, 1, 4, 1, 6};
  std::copy(a.begin(), a.end(), ctx.values(0));
  ctx.values(2)[0] = 0.1;
  ctx.values(2)[1] = 0.1;
  for (int seed = 1; seed <= 20; ++seed) {
    random_set_seed(seed);
    fn_evaluate(ctx.registry, &mpm.f, ctx.frame);
    const Values p = global(ctx, 3, 6);
    EXPECT_DOUBLE_EQ(p[0], 0.1);
    EXPECT_DOUBLE_EQ(p[2], 0.1);
    EXPECT_DOUBLE_EQ(p[4], 0.1);
    EXPECT_TRUE(p[1] == 0.0 || p[1] == 1.0);
    EXPECT_DOUBLE_EQ(p[3] + p[5], 1.0);
  }
}

TEST(Contagion, MatricesAndRows) {
  struct Case {
    int mode;
    Values p, c, want;
  };
  const Case cases[] = {
      {1, {0.5, 0.5}, {0, 0}, {0.5, 0.5, 0.5, 0.5}},
      {1, {0.5, 0.5}, {0.4, 0.4}, {0.7, 0.3, 0.3, 0.7}},
      {1, {0.5, 0.5}, {-1, -1}, {0, 1, 1, 0}},
      {1, {0.2, 0.8}, {-1, -1}, {0, 1, 0.25, 0.75}},
      {2, {0.5, 0.5}, {0.4, 0, 0, 0.4}, {0.6, 0.4, 0.4, 0.6}},  // pairwise contagion 0.2
  };
  for (const Case& c : cases) {
    Values out(4);
    EXPECT_EQ(contagion_matrix(c.mode, c.p.data(), out.data(), c.c.data(), 2), 1);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-12) << i;
    Values row(2);
    contagion_row(c.mode, c.p.data(), 1, row.data(), c.c.data(), 2);
    EXPECT_NEAR(row[0], c.want[2], 1e-12);
    EXPECT_NEAR(row[1], c.want[3], 1e-12);
  }
}

TEST(Contagion, ContagFillsTheTarget) {
  EvalFixture ctx(1, 1);
  ctx.global("p", {0.2, 0.3, 0.5});
  ctx.global("c", {0.4, 0, 0, 0, 0.4, 0, 0, 0, 0.4});
  ctx.global("T", Values(9, 0));
  ctx.build();
  Node n;
  matrix_node(&n.f, FUNC_CONTAG, {3}, ctx.global_code(0), ctx.global_code(1), ctx.global_code(2));
  Values want(9);
  const Values p{0.2, 0.3, 0.5}, c{0.4, 0, 0, 0, 0.4, 0, 0, 0, 0.4};
  contagion_matrix(2, p.data(), want.data(), c.data(), 3);
  EXPECT_EQ(fn_evaluate(ctx.registry, &n.f, ctx.frame), want[0]);
  EXPECT_EQ(global(ctx, 2, 9), want);
  n.f.coefs[0] = 4;  // more classes than the variables hold
  EXPECT_EQ(fn_evaluate(ctx.registry, &n.f, ctx.frame), 0.0);
  EXPECT_EQ(ctx.take_reports().size(), 1u);
}

}  // namespace
