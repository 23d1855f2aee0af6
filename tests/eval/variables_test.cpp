#include <gtest/gtest.h>

#include <cmath>

#include "eval/evaluator.h"
#include "eval_context.h"
#include "expr/cell_expression.h"
#include "runtime/handles.h"
#include "runtime/scheduler.h"

namespace {

// Globals G (code 15, five values) and H (16, one value); layers A (17, int16), B (18,
// float32, two values per cell), C (19, int8) and D (20, float64) on a 4 x 5 grid.
class VariableReads : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.global("G", {10, 11, 12, 13, 14});
    ctx.global("H", {2.9});
    ctx.layer("A", RASTER_INT16);
    ctx.layer("B", RASTER_FLOAT32, 2);
    ctx.layer("C", RASTER_INT8);
    ctx.layer("D", RASTER_FLOAT64);
    ctx.build();
    for (int64_t i = 0; i < ctx.cell_count(); ++i) {
      ctx.set_cell(0, i, 100 + i);
      ctx.set_cell(1, 2 * i, 0.5 + i);
      ctx.set_cell(1, 2 * i + 1, -0.25 - i);
      ctx.set_cell(2, i, -static_cast<double>(i));
      ctx.set_cell(3, i, 1000.5 + i);
    }
  }

  double read(Func* node) { return fn_evaluate(ctx.registry, node, ctx.frame); }

  EvalFixture ctx{4, 5};
  static constexpr int32_t G = 15, H = 16, A = 17, B = 18, C = 19, D = 20;
};

TEST_F(VariableReads, ReadsByCodeClass) {
  ctx.location = 10;
  ctx.source = 3;
  ctx.index = 4;
  struct Case {
    int32_t code, element, index_var, index_element, stride;
    double want;
  } cases[] = {
      {G, 2, 0, 0, 1, 12},               // a global vector element
      {G, 1, VAR_CODE_INDEX, 0, 1, 14},  // Index = 4 replaces the element
      {G, 0, H, 0, 1, 12},               // a global index, truncated (2.9 -> 2)
      {A, 0, 0, 0, 1, 110},              // a layer at the current location
      {-A, 0, 0, 0, 1, 103},             // SOURCE layer
      {B, 1, 0, 0, 2, -10.25},           // two values per cell: index 1 + 10 * 2
      {B, 0, 0, 0, 2, 10.5},
      {C, 0, 0, 0, 1, -10},                 // int8
      {D, 0, 0, 0, 1, 1010.5},              // float64
      {A, -1, VAR_CODE_INDEX, 0, 1, 0},     // choose form with index 4: past the last layer
      {A, -1, H, 0, 1, -10},                // choose form: A + 2 = C at the location
      {-A, -1, H, 0, 1, -3},                // SOURCE choose form: C at the SOURCE location
      {VAR_CODE_LOCATION, 0, 0, 0, 1, 10},  // system integers
      {VAR_CODE_SOURCE_LOCATION, 0, 0, 0, 1, 3},
  };
  for (const Case& t : cases) {
    Func node;
    make_variable(&node, t.code, t.element, t.index_var, t.index_element, t.stride);
    EXPECT_EQ(read(&node), t.want)
        << "code " << t.code << " element " << t.element << " index var " << t.index_var;
    func_free(&node);
  }
}

TEST_F(VariableReads, RunIsAnIntegerAndTimeIsTheLiveClock) {
  Func run, time;
  make_variable(&run, VAR_CODE_RUN);
  make_variable(&time, VAR_CODE_TIME);
  EXPECT_EQ(read(&run), static_cast<double>(*sim_run_ptr()));
  double* clock = sim_time_ptr();
  const double before = *clock;
  *clock = 12.75;
  EXPECT_EQ(read(&time), 12.75);
  *clock = before;
}

// An index from a sub-expression: its value times its multiplier, truncated; negative reads 0.
TEST_F(VariableReads, IndexFromASubExpression) {
  struct Case {
    double value, multiplier, want;
  } cases[] = {{1.5, 2.0, 13}, {3.99, 1.0, 13}, {-3.0, 1.0, 10}, {-0.5, 1.0, 10}};
  for (const Case& t : cases) {
    Func node;
    func_init(&node);
    ASSERT_EQ(func_create(&node, FUNC_VARIABLE, 0, 1), 1);
    node.first_var = G;
    node.first_elem = 4;
    node.second_var = VAR_CODE_INDEX;  // marks that there is an index
    make_constant(&node.subs[0], t.value, t.multiplier);
    EXPECT_EQ(read(&node), t.want) << t.value << " x " << t.multiplier;
    func_free(&node);
  }
}

// Computed indices past the variable, and chosen layers past the last one, read 0 and are
// reported once per node.
TEST_F(VariableReads, OutOfRangeIndicesReportOncePerNode) {
  ctx.index = 5;
  Func past_global, past_layer;
  make_variable(&past_global, G, 0, VAR_CODE_INDEX);
  make_variable(&past_layer, D, -1, VAR_CODE_INDEX);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(read(&past_global), 0.0);
    EXPECT_EQ(read(&past_layer), 0.0);
  }
  EXPECT_EQ(ctx.take_reports().size(), 2u);
  ctx.index = 1000000;
  Func layer_channel;
  make_variable(&layer_channel, B, 0, VAR_CODE_INDEX, 0, 2);
  EXPECT_EQ(read(&layer_channel), 0.0);
  EXPECT_EQ(ctx.take_reports().size(), 1u);
}

TEST_F(VariableReads, ConstantsAndUndefined) {
  Func zero, one, constant, undefined;
  func_init(&zero);
  func_init(&one);
  ASSERT_EQ(func_create(&one, FUNC_ONE, 0, 0), 1);
  make_constant(&constant, 2.5, -2.0);
  func_init(&undefined);
  ASSERT_EQ(func_create(&undefined, FUNC_UNDEFINED, 0, 0), 1);
  EXPECT_EQ(read(&zero), 0.0);
  EXPECT_EQ(read(&one), 1.0);
  EXPECT_EQ(read(&constant), -5.0);
  EXPECT_EQ(read(&undefined), 0.0);
  const auto reports = ctx.take_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Should never evaluate an undefined function");
  func_free(&constant);
}

TEST_F(VariableReads, StructHandleReadsTheFirstSubExpression) {
  Func node;
  func_init(&node);
  ASSERT_EQ(func_create(&node, FUNC_SIZE, 0, 0), 1);
  EXPECT_EQ(fn_struct_handle(ctx.cx, &node), 0.0);
  func_free(&node);
  ASSERT_EQ(func_create(&node, FUNC_SIZE, 0, 1), 1);
  make_variable(&node.subs[0], H);
  node.subs[0].multiplier = 10.0;  // not applied
  EXPECT_EQ(fn_struct_handle(ctx.cx, &node), 2.0);
  func_free(&node);
}

// --- FUNCTION CALL -------------------------------------------------------------------------

int g_counted_calls = 0;
double counted(EvalContext&, Func* node) {
  ++g_counted_calls;
  return node->coefs[0];
}

// A function with one global R (code 15) and consequent expressions that count their
// evaluations (through a test routine in the RECOMPUTE slot).
class FunctionCall : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_handler = function_handlers[FUNC_RECOMPUTE];
    fn_set_handler(FUNC_RECOMPUTE, counted);
    g_counted_calls = 0;

    ctx.global("F", {0});
    ctx.build();

    ASSERT_EQ(ce_init(&fn, "f"), 1);
    fn.registry = registry_create(5, 4, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(registry_register_variable(&fn.registry, "R", REG_VAR_ASPATIAL, 0, 1, 0, 0, 0), 1);
    ASSERT_EQ(registry_register_data(fn.registry, &r_value, "R", 1, 0, 0, nullptr), 1);
    fn.frame = registry_make_frame(fn.registry);
    own_location = 77;
    fn.frame->slots[VAR_CODE_LOCATION] = &own_location;
    set_consequents(3);
    id = handle_create(HandleType::CellExpression, &fn);
    ctx.values(0)[0] = id;
  }
  void TearDown() override {
    handle_release(id);
    ce_free(&fn);
    function_handlers[FUNC_RECOMPUTE] = saved_handler;
  }

  // n consequents: counted 10, 20, 30 ... times 2, each assigned to R.
  void set_consequents(int n) {
    assign_list_free(&fn.consequent);
    ASSERT_EQ(assign_list_alloc(&fn.consequent, n), 1);
    for (int i = 0; i < n; ++i) {
      Func* e = &fn.consequent.expressions[i];
      make_constant(e, 10.0 * (i + 1), 2.0);
      e->kind = FUNC_RECOMPUTE;
      fn.consequent.target_vars[i] = 15;  // R
    }
  }

  Func call(int16_t form, int32_t output) {
    Func node;
    func_init(&node);
    EXPECT_EQ(func_create(&node, FUNC_FUNCTION_CALL, 0, 0), 1);
    node.first_var = 15;
    node.first_elem = output;
    node.form = form;
    return node;
  }

  EvalFixture ctx{4, 5};
  CellExpression fn;
  double r_value = 0;
  int32_t own_location = 0;
  double id = 0;
  FuncHandler saved_handler = nullptr;
};

TEST_F(FunctionCall, FormOneEvaluatesOnlyTheChosenOutput) {
  Func node = call(1, 2);
  EXPECT_EQ(fn_evaluate(ctx.registry, &node, ctx.frame), 60.0);
  EXPECT_EQ(g_counted_calls, 1);
  EXPECT_EQ(r_value, 0.0);  // evaluated, not assigned
  EXPECT_EQ(fn_current_context().registry, ctx.registry);
  EXPECT_EQ(fn_current_context().frame, ctx.frame);
  // The output number may also come from an index variable.
  node.first_elem = 0;
  node.second_var = VAR_CODE_INDEX;
  ctx.index = 1;
  EXPECT_EQ(fn_evaluate(ctx.registry, &node, ctx.frame), 40.0);
}

TEST_F(FunctionCall, FormZeroRunsPreliminaryMainAndConsequent) {
  // Main: Location (the caller's, seen through the shared slot) times 3.
  ASSERT_EQ(ce_set_function(&fn, FUNC_VARIABLE, 0), 1);
  fn.main.first_var = VAR_CODE_LOCATION;
  fn.main.multiplier = 3.0;
  ASSERT_EQ(assign_list_alloc(&fn.preliminary, 1), 1);
  make_constant(&fn.preliminary.expressions[0], 5.0);
  fn.preliminary.target_vars[0] = 15;
  set_consequents(1);
  ctx.location = 6;
  Func node = call(0, 0);
  EXPECT_EQ(fn_evaluate(ctx.registry, &node, ctx.frame), 18.0);
  EXPECT_EQ(g_counted_calls, 1);
  EXPECT_EQ(r_value, 20.0);  // the consequent ran after the preliminary's 5
  EXPECT_EQ(fn.frame->slots[VAR_CODE_LOCATION], &own_location);  // the callee's slot is back
}

TEST_F(FunctionCall, FormZeroWithUndefinedMainRunsTheConsequents) {
  ASSERT_EQ(ce_set_function(&fn, FUNC_UNDEFINED, 0), 1);
  Func node = call(0, 0);
  EXPECT_EQ(fn_evaluate(ctx.registry, &node, ctx.frame), 0.0);
  EXPECT_EQ(g_counted_calls, 3);
  EXPECT_EQ(r_value, 60.0);
  EXPECT_TRUE(ctx.take_reports().empty());
}

TEST_F(FunctionCall, BadHandlesAndOutputsReportOnce) {
  struct Case {
    double value;
    int16_t form;
    int32_t output;
  } cases[] = {
      {0.0, 0, 0},      // no function
      {12345.0, 0, 0},  // made up
      {-1.0, 0, 0},     // made up
      {0.0, 1, 3},      // (the live id) output past the consequents
  };
  for (const Case& t : cases) {
    ctx.values(0)[0] = t.value == 0.0 && t.form == 1 ? id : t.value;
    Func node = call(t.form, t.output);
    for (int round = 0; round < 3; ++round)
      EXPECT_EQ(fn_evaluate(ctx.registry, &node, ctx.frame), 0.0);
    EXPECT_EQ(ctx.take_reports().size(), 1u) << t.value;
  }
  // A released id is stale.
  const double stale = handle_create(HandleType::CellExpression, &fn);
  handle_release(stale);
  ctx.values(0)[0] = stale;
  Func node = call(0, 0);
  EXPECT_EQ(fn_evaluate(ctx.registry, &node, ctx.frame), 0.0);
  EXPECT_EQ(fn_evaluate(ctx.registry, &node, ctx.frame), 0.0);
  EXPECT_EQ(ctx.take_reports().size(), 1u);
  EXPECT_EQ(g_counted_calls, 0);
}

// A function that calls itself stops at the depth limit with one report.
TEST_F(FunctionCall, RecursionIsBounded) {
  ASSERT_EQ(registry_register_variable(&fn.registry, "Self", REG_VAR_ASPATIAL, 0, 1, 0, 0, 0), 1);
  double self = id;
  ASSERT_EQ(registry_register_data(fn.registry, &self, "Self", 1, 0, 0, nullptr), 1);
  registry_free_frame(fn.registry, fn.frame);
  fn.frame = registry_make_frame(fn.registry);
  fn.frame->slots[VAR_CODE_LOCATION] = &own_location;
  ASSERT_EQ(ce_set_function(&fn, FUNC_FUNCTION_CALL, 0), 1);
  fn.main.first_var = 16;  // Self
  Func node = call(0, 0);
  EXPECT_EQ(fn_evaluate(ctx.registry, &node, ctx.frame), 0.0);
  EXPECT_EQ(ctx.take_reports().size(), 1u);
  EXPECT_EQ(fn_current_context().registry, ctx.registry);
}

}  // namespace
