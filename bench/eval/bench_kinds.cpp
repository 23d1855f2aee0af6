// Scalar kinds evaluated at every cell of a 1000 x 1000 grid through fn_assign_all into a
// float64 layer: random distributions (the generator included), a classified distribution,
// IF THEN ELSE with a STEP condition, trigonometry, MODULO and a density. Reports cells per
// second and heap allocations per cell.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bench/alloc_count.h"
#include "eval/evaluator.h"
#include "expr/assign_list.h"
#include "runtime/cell_types.h"
#include "runtime/frame.h"
#include "runtime/random.h"
#include "runtime/registry.h"

namespace {

constexpr int kRows = 1000;
constexpr int kCols = 1000;

// Layer "A" (int16, values 0 .. 999) as the operand, "T" (float64) as the target, and a
// global "W" of ten class weights.
struct Grid {
  // Values and storage are sized before registration, since the registry is given pointers into
  // these vectors.
  Grid() : a(kRows * kCols), t(kRows * kCols), w{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} {
    // The period equals kCols, so each row runs through 0 .. 999 once.
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(i % 1000);
    registry = registry_create(kCols, kRows, 0, 0, 0, 0, 0, 0, 0);
    registry_register_variable(&registry, "W", REG_VAR_ASPATIAL, 0, 10, 0, 0, 0);
    registry_register_variable(&registry, "A", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_variable(&registry, "T", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_data(registry, w.data(), "W", 10, 0, 0, nullptr);
    registry_register_data(registry, a.data(), "A", kRows, kCols, RASTER_INT16, nullptr);
    registry_register_data(registry, t.data(), "T", kRows, kCols, RASTER_FLOAT64, nullptr);
    frame = registry_make_frame(registry);
    // The frame keeps the address of a member, so a Grid must stay where it was built; the
    // benchmarks pass it by reference.
    frame->slots[VAR_CODE_LOCATION] = &location;
    frame->slots[VAR_CODE_SOURCE_LOCATION] = &location;
    assign_list_alloc(&list, 1);
    // T is registered second among the layers, after A, hence the + 1.
    list.target_vars[0] = registry->firstLayerCode + 1;
    // Seeding in each Grid keeps a benchmark's draws from depending on those that ran before it.
    random_set_seed(12345);
  }
  // The frame is freed through the registry, so the registry goes last.
  ~Grid() {
    assign_list_free(&list);
    registry_free_frame(registry, frame);
    registry_free(registry);
  }
  int32_t layer_a() const { return registry->firstLayerCode; }
  Func* expression() { return &list.expressions[0]; }

  std::vector<int16_t> a;
  std::vector<double> t;
  std::vector<double> w;
  Registry* registry = nullptr;
  VariableFrame* frame = nullptr;
  AssignmentList list{};
  int32_t location = 0;
};

// Creates the node and fills its coefficients in order; the bound keeps the writes within
// coef_count, whatever length the list has. Set form and first_var after this call, as the
// benchmarks do.
void make(Func* n, FuncKind kind, std::initializer_list<double> coefs, int subs = 0) {
  func_create(n, kind, static_cast<int>(coefs.size()), subs);
  int32_t i = 0;
  for (double c : coefs)
    if (i < n->coef_count) n->coefs[i++] = c;
}

void run(benchmark::State& state, Grid& grid) {
  // This pass is neither timed nor counted, so allocations made only on first use stay out of
  // allocs_per_cell.
  fn_assign_all(&grid.list, grid.registry, grid.frame, 1);  // warm up (caches, buffer)
  const int64_t before = g_bench_allocations.load();
  for (auto _ : state) {
    fn_assign_all(&grid.list, grid.registry, grid.frame, 1);
    // Together these make the compiler treat the target as read and memory as changed, so no pass
    // can be dropped.
    benchmark::DoNotOptimize(grid.t.data());
    benchmark::ClobberMemory();
  }
  const double cells = static_cast<double>(state.iterations()) * kRows * kCols;
  state.SetItemsProcessed(static_cast<int64_t>(cells));
  const int64_t allocations = g_bench_allocations.load() - before;
  // One allocation per pass would show as 0.000001, since a pass covers 1000000 cells.
  state.counters["allocs_per_cell"] = static_cast<double>(allocations) / cells;
}

void BM_Normal(benchmark::State& state) {
  Grid grid;
  make(grid.expression(), FUNC_NORMAL, {10, 2});
  run(state, grid);
}
BENCHMARK(BM_Normal)->Unit(benchmark::kMillisecond);

void BM_Poisson(benchmark::State& state) {
  Grid grid;
  // The benchmark's argument is the only coefficient; each Arg below is a run of its own with a
  // fresh Grid.
  make(grid.expression(), FUNC_POISSON, {static_cast<double>(state.range(0))});
  run(state, grid);
}
BENCHMARK(BM_Poisson)
    ->ArgName("mean")
    ->Arg(3)
    ->Arg(100)
    ->Arg(900)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

void BM_ClassifiedTenWeights(benchmark::State& state) {
  Grid grid;
  // Ten coefficients, as many as "W" has values; they stay zero because form 1 takes the weights
  // from the global instead.
  make(grid.expression(), FUNC_CLASSIFIED_DIST_SIMPLE, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  grid.expression()->form = 1;  // weights in "W"
  // "W" is the only global registered, so it has the first global code.
  grid.expression()->first_var = VAR_CODE_FIRST_GLOBAL;
  run(state, grid);
}
BENCHMARK(BM_ClassifiedTenWeights)->Unit(benchmark::kMillisecond);

void BM_IfStep(benchmark::State& state) {
  Grid grid;
  Func* e = grid.expression();
  make(e, FUNC_IF_THEN_ELSE, {});
  // The step is 0 below 500 and 1 from 500 on, which splits the cells in half: 499 gives -1 by the
  // last branch, 500 gives 2 * 500 + 1 = 1001.
  make(&e->subs[0], FUNC_STEP, {0, 1, 500});
  e->subs[0].first_var = grid.layer_a();
  make(&e->subs[1], FUNC_LINEAR, {2, 1});
  e->subs[1].first_var = grid.layer_a();
  make(&e->subs[2], FUNC_CONSTANT, {-1});
  run(state, grid);
}
BENCHMARK(BM_IfStep)->Unit(benchmark::kMillisecond);

void BM_Sin(benchmark::State& state) {
  Grid grid;
  // Takes the sine of (a + 10) * 0.5 degrees: a cell of 50 becomes 30 degrees and stores 0.5.
  make(grid.expression(), FUNC_SIN, {10, 0.5});
  grid.expression()->first_var = grid.layer_a();
  run(state, grid);
}
BENCHMARK(BM_Sin)->Unit(benchmark::kMillisecond);

void BM_Modulo(benchmark::State& state) {
  Grid grid;
  make(grid.expression(), FUNC_MODULO, {7, 3});
  // The operand A is never the target, so each pass reads the same values and does the same work.
  grid.expression()->first_var = grid.layer_a();
  run(state, grid);
}
BENCHMARK(BM_Modulo)->Unit(benchmark::kMillisecond);

void BM_NormalCdf(benchmark::State& state) {
  Grid grid;
  // 500 lies in the middle of A's range 0 .. 999, so the cells fall on both sides of it.
  make(grid.expression(), FUNC_NORMAL_CDF, {500, 100});
  grid.expression()->first_var = grid.layer_a();
  run(state, grid);
}
BENCHMARK(BM_NormalCdf)->Unit(benchmark::kMillisecond);

}  // namespace
