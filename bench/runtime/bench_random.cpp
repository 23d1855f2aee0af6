// Throughput of the program's random generator.

#include <benchmark/benchmark.h>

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

}  // namespace
