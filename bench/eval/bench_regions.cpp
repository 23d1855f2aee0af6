// Region walks over a 1000 x 1000 grid: COMBINE OVER REGION (SUM) over REGION CENTRED of
// radius 2 and 5 (rectangular, 25 and 121 cells) evaluated at every cell, and REGION COST
// SURFACE spread from the centre over random and unit costs. Reports cells per second and
// the heap allocations per cell. REGION WHOLE MAP with DECISION fuel > 0 listed over a
// 4000 x 4000 int16 layer (four cells in five with fuel, at random) by blocks and cell by
// cell, beside a hand loop that makes the same test and append; and marked as a cell set
// (fn_mark_region, as a uniform draw of a few cells takes it) beside a hand loop that makes
// the same test and sets the same bits and counts, and beside a plain read of the layer
// (read_Mcps, mark/read: the memory speed).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "bench/alloc_count.h"
#include "eval/block_eval.h"
#include "eval/region_walk.h"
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

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[gnu::noinline]] int64_t hand_list(const int16_t* fuel, int64_t n, int32_t* out) {
  int64_t m = 0;
  for (int64_t i = 0; i < n; ++i)
    if (fuel[i] > 0) out[m++] = static_cast<int32_t>(i);
  return m;
}

[[gnu::noinline]] int64_t hand_mark(const int16_t* fuel, int64_t n, uint64_t* bits,
                                    int32_t* before) {
  int64_t m = 0;
  for (int64_t w = 0; w * 64 < n; ++w) {
    uint64_t word = 0;
    const int64_t end = n - w * 64 < 64 ? n - w * 64 : 64;
    for (int64_t k = 0; k < end; ++k) word |= static_cast<uint64_t>(fuel[w * 64 + k] > 0) << k;
    bits[w] = word;
    before[w] = static_cast<int32_t>(m);
    m += __builtin_popcountll(word);
  }
  return m;
}

// The memory speed of reading the layer: its words or-ed together.
[[gnu::noinline]] uint64_t hand_read(const int16_t* fuel, int64_t n) {
  const auto* p = reinterpret_cast<const uint64_t*>(fuel);
  uint64_t acc = 0;
  for (int64_t w = 0; w < n / 4; ++w) acc |= p[w];
  return acc;
}

void BM_ListWholeMapDecision(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int64_t cells = int64_t{side} * side;
  std::vector<int16_t> fuel(static_cast<size_t>(cells));
  random_set_seed(41);
  for (int16_t& f : fuel) f = random_uniform() < 0.8 ? 1 : 0;
  Registry* reg = registry_create(side, side, 0, 0, 0, 0, 0, 0, 0);
  registry_register_variable(&reg, "fuel", REG_VAR_LAYER, 0, 1, 0, 0, 0);
  registry_register_data(reg, fuel.data(), "fuel", side, side, RASTER_INT16, nullptr);
  VariableFrame* frame = registry_make_frame(reg);
  int32_t location = 0;
  frame->slots[VAR_CODE_LOCATION] = &location;
  frame->slots[VAR_CODE_SOURCE_LOCATION] = &location;
  Func region;
  func_init(&region);
  func_create(&region, FUNC_REGION_WHOLE_MAP, 0, 1);
  // fuel > 0 as the parser leaves it on an integer layer: STEP(fuel) of 0 below 1, 1 from 1.
  Func* decision = &region.subs[0];
  func_create(decision, FUNC_STEP, 3, 0);
  decision->coefs[0] = 0;
  decision->coefs[1] = 1;
  decision->coefs[2] = 1;
  decision->first_var = reg->firstLayerCode;
  std::vector<int32_t> listed(static_cast<size_t>(cells)), by_hand(static_cast<size_t>(cells));
  const auto room = static_cast<int32_t>(cells);
  fn_list_region(reg, &region, frame, listed.data(), room);  // warm up
  const int64_t words = fn_cell_set_words(cells);
  std::vector<uint64_t> bits(static_cast<size_t>(words)), hand_bits(bits.size());
  std::vector<int32_t> before_words(bits.size()), hand_before(bits.size());
  EvalCellSet set{bits.data(), before_words.data(), words, 0};
  double block = 0, cell = 0, hand = 0, mark = 0, hand_marking = 0, reading = 0;
  int64_t n = 0, m = 0, allocations = 0, hand_marked = 0;
  for (auto _ : state) {
    double t0 = cpu_seconds();
    const int64_t before = g_bench_allocations.load();
    n = fn_list_region(reg, &region, frame, listed.data(), room);
    allocations += g_bench_allocations.load() - before;
    block += cpu_seconds() - t0;
    benchmark::ClobberMemory();
    const bool was = fn_block_path_enable(false);
    t0 = cpu_seconds();
    const int64_t k = fn_list_region(reg, &region, frame, listed.data(), room);
    cell += cpu_seconds() - t0;
    fn_block_path_enable(was);
    benchmark::ClobberMemory();
    t0 = cpu_seconds();
    m = hand_list(fuel.data(), cells, by_hand.data());
    hand += cpu_seconds() - t0;
    benchmark::ClobberMemory();
    if (k != n) state.SkipWithError("the two paths list different counts");
    t0 = cpu_seconds();
    fn_mark_region(reg, &region, frame, &set);
    mark += cpu_seconds() - t0;
    benchmark::ClobberMemory();
    t0 = cpu_seconds();
    hand_marked = hand_mark(fuel.data(), cells, hand_bits.data(), hand_before.data());
    hand_marking += cpu_seconds() - t0;
    benchmark::ClobberMemory();
    t0 = cpu_seconds();
    benchmark::DoNotOptimize(hand_read(fuel.data(), cells));
    reading += cpu_seconds() - t0;
  }
  if (set.count != hand_marked || bits != hand_bits || before_words != hand_before)
    state.SkipWithError("the marked cells differ from the hand loop's");
  if (n != m || listed != by_hand) state.SkipWithError("the lists differ from the hand loop's");
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(cells);
  state.counters["block_Mcps"] = total / block / 1e6;
  state.counters["cell_Mcps"] = total / cell / 1e6;
  state.counters["hand_Mcps"] = total / hand / 1e6;
  state.counters["block/hand"] = hand / block;
  state.counters["block/cell"] = cell / block;
  state.counters["allocs_per_cell"] = static_cast<double>(allocations) / total;
  state.counters["mark_Mcps"] = total / mark / 1e6;
  state.counters["hand_mark_Mcps"] = total / hand_marking / 1e6;
  state.counters["mark/hand_mark"] = hand_marking / mark;
  state.counters["read_Mcps"] = total / reading / 1e6;
  state.counters["mark/read"] = reading / mark;
  func_free(&region);
  registry_free_frame(reg, frame);
  registry_free(reg);
}
BENCHMARK(BM_ListWholeMapDecision)->ArgName("side")->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
