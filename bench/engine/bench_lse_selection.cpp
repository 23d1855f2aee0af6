// Cell selection throughput by mode family over L candidates (the whole map of L cells, a
// probability layer of values in (0, 1)) and n draws, beside a hand-written pass over the same
// probabilities; and the whole-map list pass of INITIAL STATE list A beside a hand-written loop.
//
// Chosen cells make no transition (TRANSITIONS 0), so the figures are the selection's own.
// Counters: candidates per second (items) and draws per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/engine/event_builder.h"
#include "engine/life_cycle.h"
#include "engine/selection.h"
#include "runtime/random.h"
#include "runtime/scheduler.h"

namespace {

using namespace bench_lse;

// Rows and columns of a map of L cells.
int rows_of(int64_t L) { return L >= 1000000 ? 1000 : 100; }

struct Candidates {
  Candidates(int64_t L, int mode, int64_t n, int replacement)
      : b(rows_of(L), int(L / rows_of(L)), {}, {"p"}) {
    random_set_seed(7);
    for (double& v : b.layer(0)) v = 0.01 + 0.98 * random_uniform();
    b.set_main(LSE_PROB_INIT, variable(b.lcode(0)));
    b.set_main(LSE_NUMBER_OF_CLUSTERS, constant(double(n)));
    b.ev.options[LSE_NUMBER_OF_CLUSTERS] = replacement;
    b.ev.initiation_mode = mode;
    lse_free_aux_layers();
    lse_new_instance(&b.ev, &inst);
    ++inst->open_clusters;  // held, as during an occurrence
  }
  ~Candidates() {
    --inst->open_clusters;
    lse_free_instance(inst);
    lse_free_aux_layers();
  }
  EventBuilder b;
  EventInstance* inst = nullptr;
};

// Args: mode, L, n, replacement.
void BM_Select(benchmark::State& state) {
  const int mode = int(state.range(0));
  const int64_t L = state.range(1), n = state.range(2);
  Candidates c(L, mode, n, int(state.range(3)));
  lse_select(mode, 0, c.inst, nullptr);  // grows the work layers once
  for (auto _ : state) lse_select(mode, 0, c.inst, nullptr);
  state.SetItemsProcessed(state.iterations() * L);
  state.counters["draws_per_s"] =
      benchmark::Counter(double(state.iterations() * n), benchmark::Counter::kIsRate);
}

void selection_args(benchmark::internal::Benchmark* b) {
  const int64_t Ls[] = {10000, 100000, 1000000};
  // Modes whose work does not depend on n.
  for (int mode : {0, 1, 4, 5})
    for (int64_t L : Ls) b->Args({mode, L, 0, 0});
  const int64_t ns[] = {1, 100, 10000};
  for (int mode : {2, 6, 10, 13, 16})
    for (int64_t L : Ls)
      for (int64_t n : ns) {
        b->Args({mode, L, n, 0});
        if (mode == 6) b->Args({mode, L, n, 1});
      }
}
BENCHMARK(BM_Select)
    ->ArgNames({"mode", "L", "n", "repl"})
    ->Apply(selection_args)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2);

// The hand-written work of the lightest probability mode: read L probabilities, one trial each.
void BM_ReferenceTrials(benchmark::State& state) {
  const int64_t L = state.range(0);
  std::vector<double> p(static_cast<size_t>(L));
  random_set_seed(7);
  for (double& v : p) v = 0.01 + 0.98 * random_uniform();
  std::vector<int32_t> chosen(static_cast<size_t>(L));
  for (auto _ : state) {
    int64_t k = 0;
    for (int64_t i = L - 1; i >= 0; --i)
      if (p[size_t(i)] > 0 && random_uniform() <= p[size_t(i)]) chosen[size_t(k++)] = int32_t(i);
    benchmark::DoNotOptimize(k);
  }
  state.SetItemsProcessed(state.iterations() * L);
}
BENCHMARK(BM_ReferenceTrials)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// INITIAL STATE list A over the whole map: T := 2 * A + 1, through the init handler (no
// instance), beside the same loop by hand.
void BM_InitialStateList(benchmark::State& state) {
  const int side = int(state.range(0));
  EventBuilder b(side, side, {"counter"}, {"A", "T"});
  for (size_t i = 0; i < b.layer(0).size(); ++i) b.layer(0)[i] = double(i % 251);
  b.set_main(LSE_INITIAL_STATE, constant(0));
  if (state.range(1) == 1)
    b.set_list(LSE_INITIAL_STATE, false, {{b.lcode(1), linear(b.lcode(0), 2, 1)}});
  else if (state.range(1) == 2)  // no layer target: evaluated once
    b.set_list(LSE_INITIAL_STATE, false, {{b.gcode(0), linear(b.gcode(0), 1, 1)}});
  for (auto _ : state) {
    lse_free_aux_layers();
    lse_schedule_event(&b.ev);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
  lse_free_aux_layers();
}
BENCHMARK(BM_InitialStateList)
    ->ArgNames({"side", "list"})
    ->Args({1024, 1})
    ->Args({2048, 1})
    ->Args({1024, 0})
    ->Args({1024, 2})
    ->Unit(benchmark::kMicrosecond);

void BM_ReferenceList(benchmark::State& state) {
  const int side = int(state.range(0));
  std::vector<double> a(size_t(side) * side), t(a.size());
  for (size_t i = 0; i < a.size(); ++i) a[i] = double(i % 251);
  for (auto _ : state) {
    for (size_t i = 0; i < a.size(); ++i) t[i] = 2 * a[i] + 1;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_ReferenceList)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace
