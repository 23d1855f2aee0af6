// The landscape generators against a plain pass of the same size: the exact-proportion neutral
// generator over growing maps (with the fitted exponent of its time against the cell count)
// and the fractal generator, each beside a loop that writes every cell a class drawn from the
// same proportions through the same cell callback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "models/fractal_generator.h"
#include "models/neutral_generator.h"
#include "raster/current_raster.h"
#include "runtime/random.h"

namespace {

const double kRelative[3] = {0.2, 0.3, 0.5};
const double kContagion[3] = {0.6, 0.6, 0.6};

struct Map {
  std::vector<int32_t> cells;
  explicit Map(int side) : cells(static_cast<size_t>(side) * side, 0) {
    store_current_raster(cells.data(), RASTER_INT32, side);
  }
};

void neutral_exact(int side) {
  nm_generate(side, side, 3, 1, 10, kRelative, 1, kContagion, 1, get_current_cell,
              set_current_cell);
}

// The reference: every cell gets a class drawn from the cumulative proportions.
void random_cells(int side) {
  const double cum[3] = {0.2, 0.5, 1.0};
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const double u = random_uniform();
      set_current_cell(r, c, (u < cum[0] ? 0 : u < cum[1] ? 1 : 2) + 1);
    }
}

void fractal(int side) {
  FractalControlPoint p2{side / 4, 3 * side / 4, 40, nullptr};
  FractalControlPoint p1{side / 2, side / 3, 200, &p2};
  fractal_generate(side, side, 256, 0, 1.5, 0.6, 0.0, 0.0, 0, &p1, get_current_cell,
                   set_current_cell);
}

void BM_NeutralExact(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Map map(side);
  random_set_seed(1);
  for (auto _ : state) neutral_exact(side);
  state.SetItemsProcessed(state.iterations() * side * side);
  state.SetComplexityN(int64_t{side} * side);
}
BENCHMARK(BM_NeutralExact)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ReferenceRandomCells(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Map map(side);
  random_set_seed(1);
  for (auto _ : state) random_cells(side);
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_ReferenceRandomCells)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// Seconds per call, the best of a few.
double seconds(void (*work)(int), int side, int repeats) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work(side);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

// The least-squares slope of log time against log cells over 64^2, 256^2 and 1024^2 (about 1
// for a linear generator, 2 when the frontier is searched), and the ratio to the reference.
void BM_NeutralExactScaling(benchmark::State& state) {
  const int sides[3] = {64, 256, 1024};
  const int repeats[3] = {50, 8, 2};
  double exponent = 0, ratio = 0;
  for (auto _ : state) {
    double lx[3], ly[3];
    for (int i = 0; i < 3; ++i) {
      Map map(sides[i]);
      lx[i] = std::log(static_cast<double>(sides[i]) * sides[i]);
      ly[i] = std::log(seconds(neutral_exact, sides[i], repeats[i]));
    }
    const double mx = (lx[0] + lx[1] + lx[2]) / 3, my = (ly[0] + ly[1] + ly[2]) / 3;
    double sxy = 0, sxx = 0;
    for (int i = 0; i < 3; ++i) {
      sxy += (lx[i] - mx) * (ly[i] - my);
      sxx += (lx[i] - mx) * (lx[i] - mx);
    }
    exponent = sxy / sxx;
    Map map(1024);
    ratio = seconds(neutral_exact, 1024, 2) / seconds(random_cells, 1024, 3);
  }
  state.counters["exponent"] = exponent;
  state.counters["ratio_to_reference_1024"] = ratio;
}
BENCHMARK(BM_NeutralExactScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Fractal(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Map map(side);
  random_set_seed(1);
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(map.cells.begin(), map.cells.end(), -1);
    state.ResumeTiming();
    fractal(side);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Fractal)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
