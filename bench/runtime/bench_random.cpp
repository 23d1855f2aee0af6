// Throughput of the program's random generator, and its block fill beside the same generator
// written the plain way (one Schrage step and one table move per draw).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/hand_fire.h"
#include "runtime/random.h"

namespace {

void BM_Uniform(benchmark::State& state) {
  random_set_seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(random_uniform());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Uniform);

void BM_Exponential(benchmark::State& state) {
  random_set_seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(random_exponential());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Exponential);

void BM_Gaussian(benchmark::State& state) {
  random_set_seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(random_gaussian());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Gaussian);

constexpr int kBlock = 4096;

void BM_UniformFill(benchmark::State& state) {
  std::vector<double> out(kBlock);
  random_set_seed(1);
  for (auto _ : state) {
    random_uniform_fill(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_UniformFill);

void BM_PlainLoopFill(benchmark::State& state) {
  std::vector<double> out(kBlock);
  PlainGenerator plain;
  for (auto _ : state) {
    plain.fill(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_PlainLoopFill);

// The floor of any walk of the shuffle table: one dependent load per draw from a 32-entry
// table of next indices.
uint32_t chase(const uint8_t* next, uint32_t j, int n) {
  for (int i = 0; i < n; ++i) j = next[j];
  return j;
}

// Both in turn on the same block in each iteration: ns per draw of each, fill / plain, and
// the floor of one dependent load per draw (chain_ns, which a loaded machine stretches as it
// stretches the others).
void BM_FillBesidePlainLoop(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> a(kBlock), b(kBlock);
  PlainGenerator plain;
  uint8_t next[32];
  for (int j = 0; j < 32; ++j) next[j] = static_cast<uint8_t>(plain.table[j] / 67108864);
  uint32_t j = 0;
  random_set_seed(1);
  double fill_s = 0.0, plain_s = 0.0, chain_s = 0.0;
  for (auto _ : state) {
    const auto t3 = Clock::now();
    j = chase(next, j, kBlock);
    benchmark::DoNotOptimize(j);
    chain_s += std::chrono::duration<double>(Clock::now() - t3).count();
    const auto t0 = Clock::now();
    random_uniform_fill(a.data(), kBlock);
    benchmark::DoNotOptimize(a.data());
    const auto t1 = Clock::now();
    plain.fill(b.data(), kBlock);
    benchmark::DoNotOptimize(b.data());
    const auto t2 = Clock::now();
    fill_s += std::chrono::duration<double>(t1 - t0).count();
    plain_s += std::chrono::duration<double>(t2 - t1).count();
    if (a != b) {
      state.SkipWithError("the fill and the plain loop drew different values");
      break;
    }
  }
  const double draws = static_cast<double>(state.iterations()) * kBlock;
  state.counters["fill_ns"] = fill_s / draws * 1e9;
  state.counters["plain_ns"] = plain_s / draws * 1e9;
  state.counters["chain_ns"] = chain_s / draws * 1e9;
  state.counters["fill/plain"] = fill_s / plain_s;
}
BENCHMARK(BM_FillBesidePlainLoop);

}  // namespace
