#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "eval/evaluator.h"
#include "eval/operands.h"
#include "eval_context.h"

namespace {

// Globals V (code 15, six values) and W (16, one value); layers L0 (17, int16), L1 (18,
// int8), L2 (19, float32) and L3 (20, int16, two values per cell) on a 3 x 4 grid.
class Stores : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.global("V", {0, 0, 0, 0, 0, 0});
    ctx.global("W", {0});
    ctx.layer("L0", RASTER_INT16);
    ctx.layer("L1", RASTER_INT8);
    ctx.layer("L2", RASTER_FLOAT32);
    ctx.layer("L3", RASTER_INT16, 2);
    ctx.locals(2);
    ctx.build();
  }

  // A one-assignment list: target code and element, index variable, strides.
  void assign(double value, int32_t code, int32_t element = 0, int32_t index_var = 0,
              int32_t target_stride = 1, int32_t index_stride = 1) {
    assign_list_free(&list);
    ASSERT_EQ(assign_list_alloc(&list, 1), 1);
    make_constant(&list.expressions[0], value);
    list.target_vars[0] = code;
    list.target_elems[0] = element;
    list.index_vars[0] = index_var;
    list.target_strides[0] = target_stride;
    list.index_strides[0] = index_stride;
  }
  void TearDown() override { assign_list_free(&list); }

  int64_t nonzero_cells(int layer, int channels = 1) {
    int64_t n = 0;
    for (int64_t i = 0; i < ctx.cell_count() * channels; ++i) n += ctx.cell(layer, i) != 0;
    return n;
  }

  EvalFixture ctx{3, 4};
  AssignmentList list{};
  static constexpr int32_t V = 15, W = 16, L0 = 17, L1 = 18, L2 = 19, L3 = 20;
};

double returns_two(EvalContext&, Func*) { return 2.0; }
double region_of_three(EvalContext&, Func*, int32_t* locations) {
  if (locations)
    for (int i = 0; i < 3; ++i) locations[i] = 5 + i;
  return 3.7;
}

TEST_F(Stores, EntryPointsApplyTheRootMultiplierExceptForRegions) {
  const FuncHandler saved_value = function_handlers[FUNC_REGION_RECT];
  const RegionHandler saved_region = function_region_handlers[FUNC_REGION_RECT];
  const FuncHandler saved_sum = function_handlers[FUNC_SUM];
  fn_set_handler(FUNC_SUM, returns_two);
  fn_set_region_handler(FUNC_REGION_RECT, region_of_three);

  Func node;
  func_init(&node);
  ASSERT_EQ(func_create(&node, FUNC_SUM, 0, 0), 1);
  node.multiplier = -1.0;
  EXPECT_EQ(fn_evaluate(ctx.registry, &node, ctx.frame), -2.0);

  Func region;
  func_init(&region);
  ASSERT_EQ(func_create(&region, FUNC_REGION_RECT, 4, 0), 1);
  region.multiplier = 10.0;
  int32_t locations[3] = {0, 0, 0};
  EXPECT_EQ(fn_evaluate_region(ctx.registry, &region, ctx.frame, locations), 3);
  EXPECT_EQ(locations[2], 7);
  EXPECT_EQ(fn_evaluate_region(ctx.registry, &region, ctx.frame, nullptr), 3);
  // Through the value slot a region counts its locations.
  EXPECT_EQ(function_handlers[FUNC_REGION_RECT](ctx.cx, &region), 3.7);
  EXPECT_EQ(fn_evaluate_region(ctx.registry, &node, ctx.frame, locations), 0);  // not a region
  EXPECT_EQ(ctx.take_reports().size(), 1u);

  function_handlers[FUNC_SUM] = saved_sum;
  function_handlers[FUNC_REGION_RECT] = saved_value;
  function_region_handlers[FUNC_REGION_RECT] = saved_region;
  func_free(&node);
  func_free(&region);
}

TEST_F(Stores, AssignAtDecodesTargets) {
  ctx.location = 6;
  ctx.source = 2;
  ctx.index = 4;
  ctx.values(1)[0] = 2;  // W
  struct Case {
    const char* what;
    int32_t code, element, index_var, target_stride;
    int layer;      // layer written, or -1 for V
    int64_t index;  // its index
  } cases[] = {
      {"global element", V, 3, 0, 1, -1, 3},
      {"Index chooses the element", V, 0, VAR_CODE_INDEX, 1, -1, 4},
      {"layer at the location", L0, 0, 0, 1, 0, 6},
      {"SOURCE layer", -L0, 0, 0, 1, 0, 2},
      {"second value of a two-valued layer", L3, 1, 0, 2, 3, 13},
      {"choose form", L0, -1, W, 1, 2, 6},
      {"SOURCE choose form", -L0, -1, W, 1, 2, 2},
  };
  for (const Case& t : cases) {
    for (int j = 0; j < 4; ++j)
      for (int64_t i = 0; i < ctx.cell_count() * 2; ++i)
        if (j == 3 || i < ctx.cell_count()) ctx.set_cell(j, i, 0);
    for (int i = 0; i < 6; ++i) ctx.values(0)[i] = 0;
    assign(9.0, t.code, t.element, t.index_var, t.target_stride);
    fn_assign_at(&list, ctx.location, ctx.registry, ctx.frame);
    if (t.layer < 0) {
      EXPECT_EQ(ctx.values(0)[t.index], 9.0) << t.what;
    } else {
      EXPECT_EQ(ctx.cell(t.layer, t.index), 9.0) << t.what;
      EXPECT_EQ(nonzero_cells(t.layer, t.layer == 3 ? 2 : 1), 1) << t.what;
    }
  }
  EXPECT_TRUE(ctx.take_reports().empty());
}

// fn_assign_at reads a layer index variable at the location given to the call, with the
// index stride, truncated.
TEST_F(Stores, AssignAtReadsLayerIndexVariables) {
  ctx.location = 0;
  ctx.set_cell(2, 5, 3.9);  // L2 at cell 5
  ctx.set_cell(3, 11, 1);   // L3 second value at cell 5
  assign(4.0, V, 0, L2);
  fn_assign_at(&list, 5, ctx.registry, ctx.frame);
  EXPECT_EQ(ctx.values(0)[3], 4.0);
  assign(6.0, V, 1, L3, 1, 2);
  fn_assign_at(&list, 5, ctx.registry, ctx.frame);
  EXPECT_EQ(ctx.values(0)[1], 6.0);
  EXPECT_EQ(ctx.cell(0, 0), 0.0);  // the layer at slot 0 is untouched
}

TEST_F(Stores, AssignAllSkipsLayersWithoutTheAllCellsFlag) {
  assign_list_free(&list);
  ASSERT_EQ(assign_list_alloc(&list, 2), 1);
  make_constant(&list.expressions[0], 5.0);
  list.target_vars[0] = L0;
  make_constant(&list.expressions[1], 7.0, 2.0);
  list.target_vars[1] = W;
  fn_assign_all(&list, ctx.registry, ctx.frame, 0);
  EXPECT_EQ(nonzero_cells(0), 0);
  EXPECT_EQ(ctx.values(1)[0], 14.0);
  fn_assign_all(&list, ctx.registry, ctx.frame, 1);
  EXPECT_EQ(nonzero_cells(0), ctx.cell_count());
}

// Over every cell the expression sees each cell as the current location, and values are
// converted to the target's cell type; slot 0 is restored afterwards.
TEST_F(Stores, AssignAllEvaluatesAtEveryCellAndConverts) {
  for (int64_t i = 0; i < ctx.cell_count(); ++i) ctx.set_cell(2, i, 25.5 * i - 100.0);
  assign_list_free(&list);
  ASSERT_EQ(assign_list_alloc(&list, 2), 1);
  make_variable(&list.expressions[0], L2);
  list.target_vars[0] = L1;  // int8
  make_variable(&list.expressions[1], VAR_CODE_LOCATION);
  list.expressions[1].multiplier = 10.0;
  list.target_vars[1] = L3;  // int16, second value of two
  list.target_elems[1] = 1;
  list.target_strides[1] = 2;
  int32_t* before = static_cast<int32_t*>(ctx.frame->slots[VAR_CODE_LOCATION]);
  fn_assign_all(&list, ctx.registry, ctx.frame, 1);
  EXPECT_EQ(ctx.frame->slots[VAR_CODE_LOCATION], before);
  for (int64_t i = 0; i < ctx.cell_count(); ++i) {
    const double v = 25.5 * i - 100.0;
    EXPECT_EQ(ctx.cell(1, i), static_cast<int8_t>(static_cast<int64_t>(v))) << i;
    EXPECT_EQ(ctx.cell(3, 2 * i), 0.0);
    EXPECT_EQ(ctx.cell(3, 2 * i + 1), 10.0 * i);
  }
}

// In fn_assign_all an index variable that is a layer counts as 0; Index chooses the element.
TEST_F(Stores, AssignAllIndexVariables) {
  ctx.index = 4;
  ctx.set_cell(0, 0, 3);
  assign(1.5, V, 0, VAR_CODE_INDEX);
  fn_assign_all(&list, ctx.registry, ctx.frame, 1);
  EXPECT_EQ(ctx.values(0)[4], 1.5);
  assign(2.5, V, 0, L0);
  fn_assign_all(&list, ctx.registry, ctx.frame, 1);
  EXPECT_EQ(ctx.values(0)[0], 2.5);
  ctx.values(1)[0] = 2;
  assign(3.0, L0, -1, W);  // choose form: L0 + 2 = L2 over every cell
  fn_assign_all(&list, ctx.registry, ctx.frame, 1);
  EXPECT_EQ(nonzero_cells(2), ctx.cell_count());
  EXPECT_EQ(nonzero_cells(0), 1);
  assign(3.0, -L0, 0);  // SOURCE layers are not assigned over the grid
  fn_assign_all(&list, ctx.registry, ctx.frame, 1);
  EXPECT_EQ(nonzero_cells(0), 1);
}

// Integer system slots take the value as an integer; doubles elsewhere.
TEST_F(Stores, ScalarTargetsKeepTheirSlotTypes) {
  assign(7.9, VAR_CODE_INDEX);
  fn_assign_all(&list, ctx.registry, ctx.frame, 0);
  EXPECT_EQ(ctx.index, 7);
  assign(-2.25, VAR_CODE_LOCALS, 1);
  fn_assign_at(&list, 0, ctx.registry, ctx.frame);
  EXPECT_EQ(static_cast<double*>(ctx.frame->slots[VAR_CODE_LOCALS])[1], -2.25);
}

TEST_F(Stores, StoreValueForms) {
  fn_evaluate(ctx.registry, nullptr, ctx.frame);  // makes ctx the thread's current context
  ctx.location = 3;
  ctx.source = 9;
  fn_store_value({L0, 0, 0, 0, 1, -1, 8.0});
  EXPECT_EQ(nonzero_cells(0), 12);
  EXPECT_EQ(ctx.cell(0, 11), 8.0);
  EXPECT_EQ(ctx.frame->slots[VAR_CODE_LOCATION], &ctx.location);

  fn_store_value({L3, 1, 0, 0, 2, -1, 4.0});
  for (int64_t c = 0; c < 12; ++c) {
    EXPECT_EQ(ctx.cell(3, 2 * c), 0.0);
    EXPECT_EQ(ctx.cell(3, 2 * c + 1), 4.0);
  }
  fn_store_value({L1, 0, 0, 0, 1, 5, 300.0});  // one cell, int8 keeps the low 8 bits
  EXPECT_EQ(ctx.cell(1, 5), 44.0);
  EXPECT_EQ(nonzero_cells(1), 1);
  fn_store_value({-L2, 0, 0, 0, 1, 5, 1.25});  // SOURCE layer: at the SOURCE location
  EXPECT_EQ(ctx.cell(2, 9), 1.25);
  ctx.index = 1;
  fn_store_value({L0, -1, VAR_CODE_INDEX, 0, 1, 2, 6.0});  // choose form: L1 at cell 2
  EXPECT_EQ(ctx.cell(1, 2), 6.0);
  fn_store_value({V, 0, VAR_CODE_INDEX, 0, 1, -1, 2.5});  // Index chooses the element
  EXPECT_EQ(ctx.values(0)[1], 2.5);
  ctx.frame->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  fn_store_value({-L2, 0, 0, 0, 1, 5, 9.0});  // no SOURCE location: nothing
  EXPECT_EQ(ctx.cell(2, 9), 1.25);
  EXPECT_TRUE(ctx.take_reports().empty());
}

// Computed indices, chosen layers and locations outside their variables are reported once per
// node, and the store is skipped.
TEST_F(Stores, OutOfRangeStoresAreSkippedAndReportedOnce) {
  ctx.index = 6;  // V has six values
  ctx.values(1)[0] = 4;
  struct Case {
    const char* what;
    int32_t code, element, index_var;
    int32_t location;
    bool over_grid;  // the fault also holds in fn_assign_all
  } cases[] = {
      {"index past a vector", V, 0, VAR_CODE_INDEX, 0, true},
      {"chosen layer past the last", L1, -1, W, 0, true},
      {"negative layer index", V, 0, L0, 0, false},
      {"location past the grid", L0, 0, 0, 12, false},
      {"negative location", L0, 0, 0, -1, false},
  };
  ctx.set_cell(0, 0, -1);
  for (const Case& t : cases) {
    assign(5.0, t.code, t.element, t.index_var);
    for (int round = 0; round < 3; ++round) {
      fn_assign_at(&list, t.location, ctx.registry, ctx.frame);
      if (t.over_grid) fn_assign_all(&list, ctx.registry, ctx.frame, 1);
    }
    EXPECT_EQ(ctx.take_reports().size(), 1u) << t.what;
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ctx.values(0)[i], 0.0);
  EXPECT_EQ(nonzero_cells(1), 0);
  EXPECT_EQ(nonzero_cells(0), 1);
  StoreTarget past{V, 0, VAR_CODE_INDEX, 0, 1, -1, 1.0};
  fn_store_value(past);
  fn_store_value({L0, 0, 0, 0, 1, 99, 1.0});
  EXPECT_EQ(ctx.take_reports().size(), 2u);
}

TEST_F(Stores, SaveAndRestoreContext) {
  EvalFixture other(2, 2);
  other.global("X", {42});
  other.build();
  Func read;
  make_variable(&read, V);
  fn_evaluate(ctx.registry, &read, ctx.frame);
  fn_save_context();
  make_variable(&read, VAR_CODE_FIRST_GLOBAL);
  EXPECT_EQ(fn_evaluate(other.registry, &read, other.frame), 42.0);
  EXPECT_EQ(fn_current_context().registry, other.registry);
  fn_restore_context();
  EXPECT_EQ(fn_current_context().registry, ctx.registry);
  EXPECT_EQ(fn_current_context().frame, ctx.frame);
}

// The saves nest, the guard restores on leaving its scope, and another thread has a current
// context of its own.
TEST_F(Stores, ContextSavesNestAndThreadsKeepTheirOwn) {
  EvalFixture other(2, 2);
  other.global("X", {42});
  other.build();
  Func read;
  make_variable(&read, VAR_CODE_FIRST_GLOBAL);
  fn_evaluate(ctx.registry, &read, ctx.frame);
  fn_save_context();
  fn_evaluate(other.registry, &read, other.frame);
  fn_save_context();
  {
    EvalContextGuard guard;
    fn_evaluate(ctx.registry, &read, ctx.frame);
  }
  EXPECT_EQ(fn_current_context().registry, other.registry);
  std::thread([&] {
    EXPECT_EQ(fn_current_context().registry, nullptr);
    EXPECT_EQ(fn_evaluate(other.registry, &read, other.frame), 42.0);
  }).join();
  fn_evaluate(ctx.registry, &read, ctx.frame);
  fn_restore_context();
  EXPECT_EQ(fn_current_context().registry, other.registry);
  fn_restore_context();
  EXPECT_EQ(fn_current_context().registry, ctx.registry);
  fn_restore_context();  // nothing saved: unchanged
  EXPECT_EQ(fn_current_context().frame, ctx.frame);
}

// Each warning is logged the first time only. Another test in the same process may already
// have used a flag, so the expectations follow each flag's state on entry.
TEST(EvaluatorState, OnceFlagsClassifiedBufferAndRegionCache) {
  FILE* log = std::tmpfile();
  log_init("test", log, nullptr);
  std::string expected;
  const FnOnceWarning flags[] = {FN_ONCE_MODULO, FN_ONCE_DIVIDE, FN_ONCE_COMBINE};
  for (FnOnceWarning flag : flags) {
    const bool armed = fn_once_armed(flag);
    const std::string text = "warning " + std::to_string(flag) + "\n";
    EXPECT_EQ(fn_log_once(flag, text.c_str()), armed);
    EXPECT_FALSE(fn_log_once(flag, "again\n"));
    EXPECT_FALSE(fn_once_armed(flag));
    if (armed) expected += text;
  }
  std::rewind(log);
  std::string written;
  for (int ch; (ch = std::fgetc(log)) != EOF;) written += static_cast<char>(ch);
  EXPECT_EQ(written, expected);
  log_init("test", nullptr, nullptr);
  std::fclose(log);

  double* buffer = fn_classified_reserve(10);
  ASSERT_NE(buffer, nullptr);
  buffer[9] = 1.0;
  EXPECT_EQ(fn_classified_reserve(4), buffer);
  EXPECT_GE(fn_classified_capacity, 10);
  fn_free_classified_buffer();
  EXPECT_EQ(fn_classified_buffer, nullptr);
  EXPECT_EQ(fn_classified_capacity, 0);

  fn_region_cache[1] = 5;
  fn_reset_region_cache();
  EXPECT_EQ(fn_region_cache[1], 0);
}

}  // namespace
