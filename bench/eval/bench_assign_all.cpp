// fn_assign_all over a 1000 x 1000 grid: LINEAR of an int8 layer and BIVARIATE ADD of two
// layers into an int16 layer (LINEAR also into float32 and float64 layers). Reports cells per
// second and the heap allocations per cell counted by a malloc / operator new hook.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/alloc_count.h"
#include "eval/evaluator.h"
#include "expr/assign_list.h"
#include "runtime/cell_types.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

namespace {

constexpr int kRows = 1000;
constexpr int kCols = 1000;

// A registry of three layers: A (int8) and B (int16) as operands, T (the target, of the
// given cell type).
struct Grid {
  explicit Grid(int32_t target_type)
      : start(g_bench_allocations.load()),
        a(kRows * kCols),
        b(kRows * kCols),
        t(cell_type_size(target_type) * kRows * kCols) {
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = static_cast<int8_t>(i * 7);
      b[i] = static_cast<int16_t>(i * 13);
    }
    registry = registry_create(kCols, kRows, 0, 0, 0, 0, 0, 0, 0);
    registry_register_variable(&registry, "A", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_variable(&registry, "B", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_variable(&registry, "T", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_data(registry, a.data(), "A", kRows, kCols, RASTER_INT8, nullptr);
    registry_register_data(registry, b.data(), "B", kRows, kCols, RASTER_INT16, nullptr);
    registry_register_data(registry, t.data(), "T", kRows, kCols, target_type, nullptr);
    frame = registry_make_frame(registry);
    frame->slots[VAR_CODE_LOCATION] = &location;
    frame->slots[VAR_CODE_SOURCE_LOCATION] = &location;
    assign_list_alloc(&list, 1);
    list.target_vars[0] = registry->firstLayerCode + 2;
    setup_allocations = g_bench_allocations.load() - start;
  }
  ~Grid() {
    assign_list_free(&list);
    registry_free_frame(registry, frame);
    registry_free(registry);
  }

  int64_t start;
  int64_t setup_allocations = 0;
  std::vector<int8_t> a;
  std::vector<int16_t> b;
  std::vector<uint8_t> t;
  Registry* registry = nullptr;
  VariableFrame* frame = nullptr;
  AssignmentList list{};
  int32_t location = 0;
};

void run(benchmark::State& state, Grid& grid) {
  fn_assign_all(&grid.list, grid.registry, grid.frame, 1);  // warm up
  const int64_t before = g_bench_allocations.load();
  for (auto _ : state) {
    fn_assign_all(&grid.list, grid.registry, grid.frame, 1);
    benchmark::DoNotOptimize(grid.t.data());
    benchmark::ClobberMemory();
  }
  const int64_t allocations = g_bench_allocations.load() - before;
  const double cells = static_cast<double>(state.iterations()) * kRows * kCols;
  state.SetItemsProcessed(static_cast<int64_t>(cells));
  state.counters["allocs_per_cell"] = static_cast<double>(allocations) / cells;
  // Allocations of building the grid: shows that the hook counts.
  state.counters["setup_allocs"] = static_cast<double>(grid.setup_allocations);
}

void BM_AssignAllLinear(benchmark::State& state) {
  Grid grid(static_cast<int32_t>(state.range(0)));
  Func* e = &grid.list.expressions[0];
  func_create(e, FUNC_LINEAR, 2, 0);
  e->first_var = grid.registry->firstLayerCode;  // A
  e->coefs[0] = 2.0;
  e->coefs[1] = 3.0;
  run(state, grid);
}
BENCHMARK(BM_AssignAllLinear)
    ->ArgName("target_type")
    ->Arg(RASTER_INT16)
    ->Arg(RASTER_FLOAT32)
    ->Arg(RASTER_FLOAT64)
    ->Unit(benchmark::kMillisecond);

void BM_AssignAllBivariateAdd(benchmark::State& state) {
  Grid grid(RASTER_INT16);
  Func* e = &grid.list.expressions[0];
  func_create(e, FUNC_BIVARIATE_ADD, 0, 0);
  e->first_var = grid.registry->firstLayerCode;       // A
  e->second_var = grid.registry->firstLayerCode + 1;  // B
  run(state, grid);
}
BENCHMARK(BM_AssignAllBivariateAdd)->Unit(benchmark::kMillisecond);

}  // namespace
