// Cell expressions over every cell of 1000 x 1000 and 4000 x 4000 grids of random values (int8
// c in -128 .. 127, int16 a in 0 .. 999 and b in -1000 .. 999) through fn_assign_all,
// by blocks of cells and cell by cell, beside a hand-written loop of the same expression and
// (where the processor has AVX2) a plain loop of the same work built for AVX2 (avx2_loops.h):
//   Linear  3c + 2         (LINEAR of int8 c into int16)
//   LinearF32 3c + 2       (LINEAR of int8 c into float32)
//   Add     c + b          (BIVARIATE ADD of int8 c and int16 b into int16)
//   If      IF(a > 50, a * 2, 0)  (the comparison as STEP, into int16)
//   Sin     SIN((a + 10) * 0.5) in degrees (into float64)
//   IfTrig  IF(b > 0, SIN(a), COS(a)) with b changing sign from cell to cell (into float64):
//           the branches' library calls are made only where the per-cell path makes them
// Each iteration runs them one after another, so that a loaded machine slows them alike, each
// timed by the thread's CPU time; the counters give cells per second of each (block_Mcps,
// cell_Mcps, hand_Mcps, avx2_Mcps) and the ratios block / hand, block / cell and block / avx2. Allocations per cell of the block path are counted too.
// bench_block_numpy.py runs these beside numpy's loops of the same cells, round by round.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <type_traits>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/eval/avx2_loops.h"
#include "eval/block_eval.h"
#include "eval/constants.h"
#include "eval/evaluator.h"
#include "expr/assign_list.h"
#include "runtime/cell_types.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

namespace {

// Layers "A" and "B" (int16) and "C" (int8) as operands, "T" (int16), "D" (float64) and "F"
// (float32) as targets.
struct Grid {
  explicit Grid(int side)
      : cells(int64_t{side} * side),
        c(cells),
        a(cells),
        b(cells),
        t(cells),
        d(cells),
        f(cells),
        hand_t(cells),
        hand_d(cells),
        hand_f(cells),
        avx2_t(cells),
        avx2_f(cells) {
    // Random values, so that comparisons on them cannot be predicted from cell to cell.
    std::mt19937 rng(20261217);
    for (int64_t i = 0; i < cells; ++i) {
      a[i] = static_cast<int16_t>(rng() % 1000);
      b[i] = static_cast<int16_t>(static_cast<int32_t>(rng() % 2000) - 1000);
      c[i] = static_cast<int8_t>(static_cast<int32_t>(rng() % 256) - 128);
    }
    registry = registry_create(side, side, 0, 0, 0, 0, 0, 0, 0);
    registry_register_variable(&registry, "A", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_variable(&registry, "B", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_variable(&registry, "T", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_variable(&registry, "D", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_variable(&registry, "C", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_variable(&registry, "F", REG_VAR_LAYER, 0, 1, 0, 0, 0);
    registry_register_data(registry, a.data(), "A", side, side, RASTER_INT16, nullptr);
    registry_register_data(registry, b.data(), "B", side, side, RASTER_INT16, nullptr);
    registry_register_data(registry, t.data(), "T", side, side, RASTER_INT16, nullptr);
    registry_register_data(registry, d.data(), "D", side, side, RASTER_FLOAT64, nullptr);
    registry_register_data(registry, c.data(), "C", side, side, RASTER_INT8, nullptr);
    registry_register_data(registry, f.data(), "F", side, side, RASTER_FLOAT32, nullptr);
    frame = registry_make_frame(registry);
    frame->slots[VAR_CODE_LOCATION] = &location;
    frame->slots[VAR_CODE_SOURCE_LOCATION] = &location;
    assign_list_alloc(&list, 1);
  }
  ~Grid() {
    assign_list_free(&list);
    registry_free_frame(registry, frame);
    registry_free(registry);
  }
  int32_t code_a() const { return registry->firstLayerCode; }
  int32_t code_b() const { return registry->firstLayerCode + 1; }
  int32_t code_t() const { return registry->firstLayerCode + 2; }
  int32_t code_d() const { return registry->firstLayerCode + 3; }
  int32_t code_c() const { return registry->firstLayerCode + 4; }
  int32_t code_f() const { return registry->firstLayerCode + 5; }
  Func* expression() { return &list.expressions[0]; }

  int64_t cells;
  std::vector<int8_t> c;
  std::vector<int16_t> a, b, t;
  std::vector<double> d;
  std::vector<float> f;
  std::vector<int16_t> hand_t;
  std::vector<double> hand_d;
  std::vector<float> hand_f;
  std::vector<int16_t> avx2_t;
  std::vector<float> avx2_f;
  Registry* registry = nullptr;
  VariableFrame* frame = nullptr;
  AssignmentList list{};
  int32_t location = 0;
};

void make(Func* n, FuncKind kind, std::vector<double> coefs, int subs = 0) {
  func_create(n, kind, static_cast<int>(coefs.size()), subs);
  for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = coefs[i];
}

// Hand-written loops of the same expressions.
[[gnu::noinline]] void hand_linear(const int8_t* a, int16_t* t, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    t[i] = static_cast<int16_t>(static_cast<int32_t>(3.0 * a[i] + 2.0));
}
[[gnu::noinline]] void hand_linear_f32(const int8_t* a, float* t, int64_t n) {
  for (int64_t i = 0; i < n; ++i) t[i] = static_cast<float>(3.0 * a[i] + 2.0);
}
[[gnu::noinline]] void hand_add(const int8_t* a, const int16_t* b, int16_t* t, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(a[i]) + b[i];
    t[i] = static_cast<int16_t>(static_cast<int32_t>(v));
  }
}
[[gnu::noinline]] void hand_if(const int16_t* a, int16_t* t, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const double v = a[i] > 50 ? a[i] * 2.0 : 0.0;
    t[i] = static_cast<int16_t>(static_cast<int32_t>(v));
  }
}
[[gnu::noinline]] void hand_sin(const int16_t* a, double* d, int64_t n) {
  for (int64_t i = 0; i < n; ++i) d[i] = std::sin((a[i] + 10.0) * 0.5 * MARBO_PI / 180.0);
}

[[gnu::noinline]] void hand_if_trig(const int16_t* a, const int16_t* b, double* d, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const double r = (a[i] + 0.0) * 1.0 * MARBO_PI / 180.0;
    d[i] = b[i] >= 1 ? std::sin(r) : std::cos(r);
  }
}

// CPU seconds of the calling thread: time the machine's other work takes from the thread
// is not counted.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool processor_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// The AVX2 loop of a case: none.
struct NoLoop {
  void operator()() const {}
};

template <class Hand, class Avx2 = NoLoop>
void run(benchmark::State& state, Grid& grid, int32_t target, Hand hand, Avx2 avx2 = {}) {
  const bool with_avx2 = !std::is_same_v<Avx2, NoLoop> && processor_avx2();
  grid.list.target_vars[0] = target;
  fn_assign_all(&grid.list, grid.registry, grid.frame, 1);  // warm up
  hand();
  if (with_avx2) avx2();
  double block = 0, cell = 0, by_hand = 0, by_avx2 = 0;
  int64_t allocations = 0;
  if (state.range(1) == 1) {
    // The block path alone, run after run, as numpy's loops are timed beside it.
    for (auto _ : state) {
      const double t0 = cpu_seconds();
      fn_assign_all(&grid.list, grid.registry, grid.frame, 1);
      block += (cpu_seconds() - t0);
      benchmark::ClobberMemory();
    }
    state.counters["block_Mcps"] =
        static_cast<double>(state.iterations()) * static_cast<double>(grid.cells) / block / 1e6;
    return;
  }
  for (auto _ : state) {
    double t0 = cpu_seconds();
    const int64_t before = g_bench_allocations.load();
    fn_assign_all(&grid.list, grid.registry, grid.frame, 1);
    allocations += g_bench_allocations.load() - before;
    block += (cpu_seconds() - t0);
    benchmark::ClobberMemory();

    const bool was = fn_block_path_enable(false);
    t0 = cpu_seconds();
    fn_assign_all(&grid.list, grid.registry, grid.frame, 1);
    cell += (cpu_seconds() - t0);
    fn_block_path_enable(was);
    benchmark::ClobberMemory();

    t0 = cpu_seconds();
    hand();
    by_hand += (cpu_seconds() - t0);
    benchmark::ClobberMemory();

    if (with_avx2) {
      t0 = cpu_seconds();
      avx2();
      by_avx2 += (cpu_seconds() - t0);
      benchmark::ClobberMemory();
    }
  }
  const double cells = static_cast<double>(state.iterations()) * static_cast<double>(grid.cells);
  state.counters["block_Mcps"] = cells / block / 1e6;
  state.counters["cell_Mcps"] = cells / cell / 1e6;
  state.counters["hand_Mcps"] = cells / by_hand / 1e6;
  state.counters["block/hand"] = by_hand / block;
  state.counters["block/cell"] = cell / block;
  if (with_avx2) {
    state.counters["avx2_Mcps"] = cells / by_avx2 / 1e6;
    state.counters["block/avx2"] = by_avx2 / block;
  }
  state.counters["allocs_per_cell"] = static_cast<double>(allocations) / cells;
  // The paths store the same; the hand loops' library calls are the C library's, within an
  // ulp of the block path's; the AVX2 loops store what the block path stores.
  fn_assign_all(&grid.list, grid.registry, grid.frame, 1);
  const std::vector<int16_t> block_t = grid.t;
  const std::vector<double> block_d = grid.d;
  const std::vector<float> block_f = grid.f;
  const bool was = fn_block_path_enable(false);
  fn_assign_all(&grid.list, grid.registry, grid.frame, 1);
  fn_block_path_enable(was);
  bool near = grid.t == grid.hand_t && grid.f == grid.hand_f;
  for (int64_t i = 0; near && i < grid.cells; ++i)
    near = std::fabs(grid.d[i] - grid.hand_d[i]) <= 2.3e-16 * std::fabs(grid.hand_d[i]);
  const bool avx2_same =
      !with_avx2 || (target == grid.code_f() ? grid.avx2_f == block_f : grid.avx2_t == block_t);
  if (block_t != grid.t || block_d != grid.d || block_f != grid.f || !near || !avx2_same)
    state.SkipWithError("results differ");
}

void BM_BlockLinear(benchmark::State& state) {
  Grid grid(static_cast<int>(state.range(0)));
  make(grid.expression(), FUNC_LINEAR, {3, 2});
  grid.expression()->first_var = grid.code_c();
  run(
      state, grid, grid.code_t(),
      [&grid] { hand_linear(grid.c.data(), grid.hand_t.data(), grid.cells); },
      [&grid] { avx2_linear(grid.c.data(), grid.avx2_t.data(), grid.cells); });
}

void BM_BlockLinearF32(benchmark::State& state) {
  Grid grid(static_cast<int>(state.range(0)));
  make(grid.expression(), FUNC_LINEAR, {3, 2});
  grid.expression()->first_var = grid.code_c();
  run(
      state, grid, grid.code_f(),
      [&grid] { hand_linear_f32(grid.c.data(), grid.hand_f.data(), grid.cells); },
      [&grid] { avx2_linear_f32(grid.c.data(), grid.avx2_f.data(), grid.cells); });
}

void BM_BlockAdd(benchmark::State& state) {
  Grid grid(static_cast<int>(state.range(0)));
  make(grid.expression(), FUNC_BIVARIATE_ADD, {});
  grid.expression()->first_var = grid.code_c();
  grid.expression()->second_var = grid.code_b();
  run(
      state, grid, grid.code_t(),
      [&grid] { hand_add(grid.c.data(), grid.b.data(), grid.hand_t.data(), grid.cells); },
      [&grid] { avx2_add(grid.c.data(), grid.b.data(), grid.avx2_t.data(), grid.cells); });
}

void BM_BlockIf(benchmark::State& state) {
  Grid grid(static_cast<int>(state.range(0)));
  Func* e = grid.expression();
  make(e, FUNC_IF_THEN_ELSE, {}, 3);
  make(&e->subs[0], FUNC_STEP, {0, 1, 51});  // a > 50 on integer cells
  e->subs[0].first_var = grid.code_a();
  make(&e->subs[1], FUNC_LINEAR, {2, 0});
  e->subs[1].first_var = grid.code_a();
  make(&e->subs[2], FUNC_CONSTANT, {0});
  run(
      state, grid, grid.code_t(),
      [&grid] { hand_if(grid.a.data(), grid.hand_t.data(), grid.cells); },
      [&grid] { avx2_if(grid.a.data(), grid.avx2_t.data(), grid.cells); });
}

void BM_BlockSin(benchmark::State& state) {
  Grid grid(static_cast<int>(state.range(0)));
  make(grid.expression(), FUNC_SIN, {10, 0.5});
  grid.expression()->first_var = grid.code_a();
  run(state, grid, grid.code_d(),
      [&grid] { hand_sin(grid.a.data(), grid.hand_d.data(), grid.cells); });
}

void BM_BlockIfTrig(benchmark::State& state) {
  Grid grid(static_cast<int>(state.range(0)));
  Func* e = grid.expression();
  make(e, FUNC_IF_THEN_ELSE, {}, 3);
  make(&e->subs[0], FUNC_STEP, {0, 1, 1});  // b > 0 on integer cells
  e->subs[0].first_var = grid.code_b();
  make(&e->subs[1], FUNC_SIN, {0, 1});
  e->subs[1].first_var = grid.code_a();
  make(&e->subs[2], FUNC_COS, {0, 1});
  e->subs[2].first_var = grid.code_a();
  run(state, grid, grid.code_d(),
      [&grid] { hand_if_trig(grid.a.data(), grid.b.data(), grid.hand_d.data(), grid.cells); });
}

// side, and 1 for the block path alone (the figures bench_block_numpy.py sets beside numpy's).
#define SIDES \
  ArgNames({"side", "alone"})->Args({1000, 0})->Args({4000, 0})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BlockLinear)->SIDES->Args({1000, 1})->Args({4000, 1});
BENCHMARK(BM_BlockLinearF32)->SIDES->Args({1000, 1})->Args({4000, 1});
BENCHMARK(BM_BlockAdd)->SIDES->Args({1000, 1})->Args({4000, 1});
BENCHMARK(BM_BlockIf)->SIDES->Args({1000, 1})->Args({4000, 1});
BENCHMARK(BM_BlockSin)->SIDES->Args({1000, 1})->Args({4000, 1});
BENCHMARK(BM_BlockIfTrig)
    ->ArgNames({"side", "alone"})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond);
#undef SIDES

}  // namespace
