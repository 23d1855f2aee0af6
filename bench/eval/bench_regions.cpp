// Region walks over a 1000 x 1000 grid: COMBINE OVER REGION (SUM) over REGION CENTRED of
// radius 2 and 5 (rectangular, 25 and 121 cells) evaluated at every cell, and REGION COST
// SURFACE spread from the centre over random and unit costs. Reports cells per second and
// the heap allocations per cell.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/alloc_count.h"
#include "eval/evaluator.h"
#include "expr/func.h"
#include "runtime/cell_types.h"
#include "runtime/frame.h"
#include "runtime/random.h"
#include "runtime/registry.h"

namespace {

constexpr int kRows = 1000;
constexpr int kCols = 1000;
constexpr int64_t kCells = int64_t{kRows} * kCols;

// Layers V (float32 values or costs) and OUT (int32 cost output).
struct Grid {
  Grid() : values(kCells), out(kCells) {
    random_set_seed(17);
    for (float& v : values) v = static_cast<float>(1 + static_cast<int>(random_uniform() * 10));
    registry = registry_create(kCols, kRows, 0, 0, 0, 0, 0, 0, 0);
    registry_register_variable(&registry, "V", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_variable(&registry, "OUT", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_data(registry, values.data(), "V", kRows, kCols, RASTER_FLOAT32, nullptr);
    registry_register_data(registry, out.data(), "OUT", kRows, kCols, RASTER_INT32, nullptr);
    frame = registry_make_frame(registry);
    frame->slots[VAR_CODE_LOCATION] = &location;
    frame->slots[VAR_CODE_SOURCE_LOCATION] = &location;
    func_init(&node);
  }
  ~Grid() {
    func_free(&node);
    registry_free_frame(registry, frame);
    registry_free(registry);
  }
  int32_t value_code() const { return registry->firstLayerCode; }
  int32_t out_code() const { return registry->firstLayerCode + 1; }

  std::vector<float> values;
  std::vector<int32_t> out;
  Registry* registry = nullptr;
  VariableFrame* frame = nullptr;
  Func node;
  int32_t location = 0;
};

void BM_SumOverCentred(benchmark::State& state) {
  Grid grid;
  const double radius = static_cast<double>(state.range(0));
  Func* n = &grid.node;
  func_create(n, FUNC_COMBINE_OVER_REGION, 0, 2);
  n->first_var = FUNC_SUM;
  func_create(&n->subs[0], FUNC_REGION_CENTRED, 3, 0);
  n->subs[0].coefs[0] = 0;
  n->subs[0].coefs[1] = radius;
  n->subs[0].coefs[2] = 4;  // rectangular
  func_create(&n->subs[1], FUNC_VARIABLE, 0, 0);
  n->subs[1].first_var = grid.value_code();
  grid.location = kCells / 2;
  fn_evaluate(grid.registry, n, grid.frame);  // warm up
  const int64_t before = g_bench_allocations.load();
  double total = 0;
  for (auto _ : state) {
    for (int32_t loc = 0; loc < kCells; ++loc) {
      grid.location = loc;
      total += fn_evaluate(grid.registry, n, grid.frame);
    }
  }
  benchmark::DoNotOptimize(total);
  const int64_t allocations = g_bench_allocations.load() - before;
  const double cells = static_cast<double>(state.iterations()) * kCells;
  state.SetItemsProcessed(static_cast<int64_t>(cells));
  state.counters["cells_per_s"] = benchmark::Counter(cells, benchmark::Counter::kIsRate);
  state.counters["allocs_per_cell"] = static_cast<double>(allocations) / cells;
}
BENCHMARK(BM_SumOverCentred)->ArgName("radius")->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_CostSurface(benchmark::State& state) {
  Grid grid;
  const bool unit = state.range(0) == 0;
  if (unit)
    for (float& v : grid.values) v = 1;
  Func* n = &grid.node;
  func_create(n, FUNC_REGION_COST_SURFACE, 3, 2);
  n->coefs[0] = 0;     // no target
  n->coefs[1] = 1e12;  // no limit to speak of
  n->coefs[2] = 0;
  func_create(&n->subs[0], FUNC_ONE, 0, 0);
  func_create(&n->subs[1], FUNC_VARIABLE, 0, 0);
  n->subs[1].first_var = grid.value_code();
  n->first_var = grid.out_code();
  grid.location = kRows / 2 * kCols + kCols / 2;
  fn_reset_region_cache();
  fn_evaluate_region(grid.registry, n, grid.frame, nullptr);  // warm up
  const int64_t before = g_bench_allocations.load();
  int64_t listed = 0;
  for (auto _ : state) listed += fn_evaluate_region(grid.registry, n, grid.frame, nullptr);
  const int64_t allocations = g_bench_allocations.load() - before;
  const double cells = static_cast<double>(listed);
  state.SetItemsProcessed(listed);
  state.counters["cells_per_s"] = benchmark::Counter(cells, benchmark::Counter::kIsRate);
  state.counters["allocs_per_cell"] = static_cast<double>(allocations) / cells;
}
BENCHMARK(BM_CostSurface)->ArgName("random")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
