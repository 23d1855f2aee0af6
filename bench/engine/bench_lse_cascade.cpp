// Fire cascades through the landscape event engine beside a hand-written fire of the same
// rules: a cell burns once; a burning cell tries each of its four neighbours with probability
// 0.6 (one uniform deviate per neighbour, visited from the last candidate of the centred
// region); the engine's spread is immediate (SPREADTIME -1), cost-weighted (SPREADTIME
// UNIFORM(-2, -1)) or scheduled (SPREADTIME 1, from about 10^5 ignitions).
//
// Counters: burnt cells per second (items), the longest immediate list, heap allocations per
// burnt cell over whole runs (run set-up included) and, for scheduled spread, per cell burnt
// after the first ten waves of spread (the warm-up: the ignitions and the waves in which the
// front grows to its widest, so that records are made rather than reused).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/engine/event_builder.h"
#include "engine/life_cycle.h"
#include "runtime/random.h"
#include "runtime/scheduler.h"

namespace {

using namespace bench_lse;

constexpr int kSide = 1024;
constexpr int32_t kSeed = 20261216;

enum class Spread { Immediate, Cost, Scheduled };

// The fire event: one ignition at the centre (or trials of 0.1 over the whole map).
struct Fire {
  explicit Fire(Spread kind) : b(kSide, kSide, {}, {"burnt"}) {
    LandscapeEvent& ev = b.ev;
    ev.spread_flag = 1;
    ev.spread_mode = LSE_SELECT_TRIALS_REVERSE;
    if (kind == Spread::Scheduled) {
      ev.initiation_mode = LSE_SELECT_TRIALS_REVERSE;
      b.set_main(LSE_PROB_INIT, constant(0.1));
    } else {
      b.set_main(LSE_EVENT_LOCATION,
                 region(FUNC_REGION_LOCATION_LIST, {double(kSide / 2 * kSide + kSide / 2)}));
    }
    b.set_main(LSE_TRANSITIONS, linear(b.lcode(0), -1, 1));
    b.set_list(LSE_TRANSITIONS, true, {{b.lcode(0), constant(1)}});
    b.set_main(LSE_SPREAD_TIMESTEP, kind == Spread::Immediate ? constant(-1)
                                    : kind == Spread::Cost    ? uniform(-2, -1)
                                                              : constant(1));
    b.set_main(LSE_SPREAD_LOCATION, region(FUNC_REGION_CENTRED, {1, 1, 0}));
    b.set_main(LSE_SPREAD_PROB_INIT, constant(0.6));
    length = kind == Spread::Scheduled ? 1e9 : 0;
  }
  // Heap allocations counted when the clock passes kWarmUp (the ignitions and the first waves
  // of scheduled spread, while the front grows to its widest), with the cells burnt by then.
  static constexpr double kWarmUp = 10.5;
  static int32_t snapshot(void* data, int32_t flag) {
    auto* fire = static_cast<Fire*>(data);
    if (flag == 0) {
      fire->warm_allocations = g_bench_allocations.load();
      int64_t n = 0;
      for (double v : fire->b.layer(0)) n += v != 0.0;
      fire->warm_burnt = n;
    }
    return 1;
  }
  int64_t burn() {
    lse_free_aux_layers();
    sim_set_length(length);
    warm_allocations = -1;
    if (length > 0) sim_schedule_event(kWarmUp, snapshot, this, 0);
    lse_schedule_event(&b.ev);
    lse_alloc_aux_layers();
    sim_set_state(SIM_RUNNING);
    sim_run(1);
    sim_set_state(SIM_STOPPED);
    int64_t n = 0;
    for (double v : b.layer(0)) n += v != 0.0;
    return n;
  }
  EventBuilder b;
  double length;
  int64_t warm_allocations = -1;
  int64_t warm_burnt = 0;
};

void BM_EngineFire(benchmark::State& state) {
  const Spread kind = static_cast<Spread>(state.range(0));
  Fire fire(kind);
  int64_t burnt = 0, allocations = 0, later_allocations = 0, later_burnt = 0;
  int32_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(fire.b.layer(0).begin(), fire.b.layer(0).end(), 0.0);
    random_set_seed(kSeed);
    const int64_t before = g_bench_allocations.load();
    state.ResumeTiming();
    const int64_t n = fire.burn();
    state.PauseTiming();
    allocations += g_bench_allocations.load() - before;
    burnt += n;
    if (fire.warm_allocations >= 0) {
      later_allocations += g_bench_allocations.load() - fire.warm_allocations;
      later_burnt += n - fire.warm_burnt;
    }
    const LseWorkStats st = lse_work_stats();
    if (st.immediate_peak > peak) peak = st.immediate_peak;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(burnt);
  state.counters["burnt_per_run"] = double(burnt) / double(state.iterations());
  state.counters["peak_immediate"] = peak;
  state.counters["allocs_per_cell"] = double(allocations) / double(burnt);
  if (later_burnt > 0)
    state.counters["allocs_per_later_cell"] = double(later_allocations) / double(later_burnt);
  lse_free_aux_layers();
}
BENCHMARK(BM_EngineFire)
    ->ArgName("spread")
    ->Arg(int(Spread::Immediate))
    ->Arg(int(Spread::Cost))
    ->Arg(int(Spread::Scheduled))
    ->Unit(benchmark::kMillisecond);

// The same fire by hand: a plain queue over a double layer, the same generator and draws.
int64_t reference_fire(std::vector<double>& burnt, bool scattered) {
  std::vector<int32_t> queue;
  queue.reserve(burnt.size());
  if (scattered) {
    for (int32_t i = int32_t(burnt.size()) - 1; i >= 0; --i)
      if (random_uniform() <= 0.1 && burnt[i] == 0.0) {
        burnt[i] = 1.0;
        queue.push_back(i);
      }
  } else {
    const int32_t start = kSide / 2 * kSide + kSide / 2;
    burnt[start] = 1.0;
    queue.push_back(start);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const int32_t r = queue[head] / kSide, c = queue[head] % kSide;
    const int32_t dr[4] = {1, 0, 0, -1}, dc[4] = {0, 1, -1, 0};
    for (int k = 0; k < 4; ++k) {
      const int32_t rr = r + dr[k], cc = c + dc[k];
      if (rr < 0 || rr >= kSide || cc < 0 || cc >= kSide) continue;
      if (!(random_uniform() <= 0.6)) continue;
      const int32_t n = rr * kSide + cc;
      if (burnt[n] != 0.0) continue;
      burnt[n] = 1.0;
      queue.push_back(n);
    }
  }
  return int64_t(queue.size());
}

void BM_ReferenceFire(benchmark::State& state) {
  const bool scattered = state.range(0) == int(Spread::Scheduled);
  std::vector<double> burnt(size_t(kSide) * kSide);
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(burnt.begin(), burnt.end(), 0.0);
    random_set_seed(kSeed);
    state.ResumeTiming();
    total += reference_fire(burnt, scattered);
  }
  state.SetItemsProcessed(total);
  state.counters["burnt_per_run"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_ReferenceFire)
    ->ArgName("spread")
    ->Arg(int(Spread::Immediate))
    ->Arg(int(Spread::Scheduled))
    ->Unit(benchmark::kMillisecond);

}  // namespace
