// Agents on a random walk: one population step of n agents, each surviving and moving to one
// of its 8 neighbours weighted by a layer (MOVE PROB), beside a hand-written loop of the same
// walk over the same weights. And the END GROUP pass over every cell (one layer assignment)
// beside a hand-written loop over the layer.
//
// Counters: agent-steps per second (items) for the walk; cells per second for the pass.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/engine/event_builder.h"
#include "engine/agent_handlers.h"
#include "engine/life_cycle.h"
#include "engine/work_state.h"
#include "runtime/random.h"

namespace {

using namespace bench_lse;

constexpr int kRows = 1000, kCols = 1000;

struct Walk {
  explicit Walk(int64_t n) : b(kRows, kCols, {}, {"p", "seen"}) {
    random_set_seed(11);
    for (double& v : b.layer(0)) v = 0.01 + 0.98 * random_uniform();
    b.ev.type = LSE_TYPE_AGENT;
    b.ev.spread_flag = 1;
    b.ev.options[LSE_NUMBER_OF_ACTIVE_CELLS] = LSE_OPTION_WITH_REPLACEMENT;
    b.set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_WHOLE_MAP, {}));
    b.set_main(LSE_PROB_INIT, node(FUNC_ONE));
    b.set_main(LSE_NUMBER_OF_CLUSTERS, constant(1));
    b.set_main(LSE_NUMBER_OF_ACTIVE_CELLS, constant(double(n)));
    b.set_main(LSE_TRANSITIONS, constant(1));
    b.set_main(LSE_SPREAD_TIMESTEP, constant(0));  // stepped by the benchmark
    b.set_main(LSE_SPREAD_LOCATION, region(FUNC_REGION_CENTRED, {1, 1, 4}));
    b.set_main(LSE_SPREAD_OPENINGS, constant(0));
    b.set_main(LSE_SPREAD_PROB_INIT, variable(b.lcode(0)));
    lse_free_aux_layers();
    lse_need_locations(int64_t{kRows} * kCols + 1);
    lse_need_probabilities(16);
    lse_alloc_aux_layers();
    agent_new_population(&b.ev, &pop);
    ++pop->group_count;  // held: the benchmark releases it
    agent_fill_population(pop);
  }
  ~Walk() { lse_free_aux_layers(); }
  EventBuilder b;
  AgentPopulation* pop = nullptr;
};

void BM_AgentWalk(benchmark::State& state) {
  const int64_t n = state.range(0);
  Walk w(n);
  for (auto _ : state) agent_step_callback(w.pop, 0);
  state.SetItemsProcessed(state.iterations() * n);
}

// The same walk by hand: 8 neighbours inside the map, float weights, a weighted draw.
void BM_AgentWalkReference(benchmark::State& state) {
  const int64_t n = state.range(0);
  random_set_seed(11);
  std::vector<double> p(size_t(kRows) * kCols);
  for (double& v : p) v = 0.01 + 0.98 * random_uniform();
  std::vector<int32_t> at(static_cast<size_t>(n));
  for (int32_t& a : at) a = int32_t(random_uniform() * kRows * kCols);
  for (auto _ : state) {
    for (int32_t& a : at) {
      const int r = a / kCols, c = a % kCols;
      int32_t cand[8];
      float wt[8];
      int k = 0;
      double total = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if ((dr == 0 && dc == 0) || rr < 0 || cc < 0 || rr >= kRows || cc >= kCols) continue;
          const float v = static_cast<float>(p[size_t(rr) * kCols + cc]);
          if (!(v > 0)) continue;
          cand[k] = rr * kCols + cc;
          wt[k++] = v;
          total += v;
        }
      double x = random_uniform() * total;
      if (x == total) x = total - 1.2e-7;
      double sum = 0;
      for (int i = 0; i < k; ++i) {
        sum += wt[i];
        if (sum > x) {
          a = cand[i];
          break;
        }
      }
    }
    benchmark::DoNotOptimize(at.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// END GROUP list A (seen = seen + 1) over every cell as an empty group is released.
void BM_EndGroupPass(benchmark::State& state) {
  EventBuilder b(kRows, kCols, {}, {"seen"});
  b.ev.type = LSE_TYPE_AGENT;
  b.set_list(LSE_END_CLUSTER, false, {{b.lcode(0), linear(b.lcode(0), 1, 1)}});
  lse_free_aux_layers();
  AgentPopulation* pop = nullptr;
  agent_new_population(&b.ev, &pop);
  ++pop->group_count;  // held, so that releasing its group does not release it
  for (auto _ : state) {
    AgentGroup* g = nullptr;
    agent_new_group(pop, &g);
    agent_free_group(g);
  }
  benchmark::DoNotOptimize(b.layer(0).data());
  state.SetItemsProcessed(state.iterations() * int64_t{kRows} * kCols);
  lse_free_aux_layers();
}

void BM_EndGroupPassReference(benchmark::State& state) {
  std::vector<double> seen(size_t(kRows) * kCols, 0.0);
  for (auto _ : state) {
    for (double& v : seen) v = v + 1;
    benchmark::DoNotOptimize(seen.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRows} * kCols);
}

BENCHMARK(BM_AgentWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgentWalkReference)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndGroupPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndGroupPassReference)->Unit(benchmark::kMillisecond);

}  // namespace
