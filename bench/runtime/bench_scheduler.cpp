// Scheduler throughput: whole runs of self-rescheduling events.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <queue>
#include <vector>

#include "runtime/random.h"
#include "runtime/scheduler.h"

// Counts every allocation through operator new. The replacement pair is malloc/free, which
// GCC cannot see through once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocations{0};

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

enum class Delay { Fixed, Uniform, Exponential };

struct Workload {
  Delay delay;
  long events;  // events to fire in one run
  long fired = 0;
  long warm = 0;  // allocations counted once the steady state is reached
  long steady_allocations = 0;
};

Workload* g_work = nullptr;

int32_t agent(void* data, int32_t flag) {
  if (flag != 0) return 0;
  Workload& w = *g_work;
  ++w.fired;
  if (w.fired == w.events / 10) w.warm = g_allocations.load(std::memory_order_relaxed);
  if (w.fired >= w.events) {
    if (w.fired == w.events)
      w.steady_allocations = g_allocations.load(std::memory_order_relaxed) - w.warm;
    return 0;  // the run drains
  }
  double d = 1.0;
  if (w.delay == Delay::Uniform) d = 2.0 * random_uniform();
  if (w.delay == Delay::Exponential) d = random_exponential();
  sim_schedule_event(d, agent, data, 1);
  return 0;
}

// Runs `events` events with `pending` self-rescheduling agents outstanding.
void run_workload(benchmark::State& state, Delay delay) {
  const long pending = state.range(0);
  const long events = state.range(1);
  sim_set_state(SIM_RUNNING);
  random_set_seed(12345);
  long steady = 0;
  long fired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Workload w{delay, events};
    g_work = &w;
    sim_set_length(1e300);
    for (long i = 0; i < pending; ++i)
      sim_schedule_event(delay == Delay::Fixed ? 1.0 : random_exponential(), agent,
                         reinterpret_cast<void*>(i), 1);
    state.ResumeTiming();
    sim_run(1);
    fired += w.fired;
    steady += w.steady_allocations;
  }
  sim_clear_events(1);
  sim_set_state(SIM_STOPPED);
  state.SetItemsProcessed(fired);
  // Allocations from the first tenth of each run on (the pool warms up before that).
  state.counters["allocs_per_event"] =
      static_cast<double>(steady) / static_cast<double>(state.iterations() * events * 9 / 10);
  state.counters["ns_per_event"] = benchmark::Counter(
      static_cast<double>(fired), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Steady state, fewer than 1,000 pending: all agents at unit steps (one chain per step) and
// at random distinct times.
void BM_SteadyFixedStep(benchmark::State& s) { run_workload(s, Delay::Fixed); }
void BM_SteadyRandomTimes(benchmark::State& s) { run_workload(s, Delay::Uniform); }
// Many pending events at exponential delays: the cost of inserting far from the cursor.
void BM_PendingExponential(benchmark::State& s) { run_workload(s, Delay::Exponential); }

BENCHMARK(BM_SteadyFixedStep)->Args({500, 1000000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyRandomTimes)
    ->Args({500, 1000000})
    ->Args({990, 1000000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingExponential)->Args({100000, 1000000})->Unit(benchmark::kMillisecond);

// The reference: the same workload on a plain binary heap of (time, arrival number, event
// index) keys, the events' handlers and data in a table beside it, with the same random
// draws and no pool, lock or polls.
struct HeapKey {
  double time;
  uint64_t arrival;
  uint32_t event;  // index into HeapQueue::events
};
struct Later {
  bool operator()(const HeapKey& a, const HeapKey& b) const {
    return a.time > b.time || (a.time == b.time && a.arrival > b.arrival);
  }
};
struct HeapEvent {
  SimEventHandler handler;
  void* data;
};
struct HeapQueue {
  std::priority_queue<HeapKey, std::vector<HeapKey>, Later> keys;
  std::vector<HeapEvent> events;
  std::vector<uint32_t> free_events;  // entries of events fired
  double clock = 0.0;
  uint64_t arrivals = 0;

  void schedule(double time, SimEventHandler handler, void* data) {
    uint32_t e;
    if (!free_events.empty()) {
      e = free_events.back();
      free_events.pop_back();
      events[e] = {handler, data};
    } else {
      e = static_cast<uint32_t>(events.size());
      events.push_back({handler, data});
    }
    keys.push({time, arrivals++, e});
  }
};
HeapQueue* g_heap = nullptr;

int32_t heap_agent(void* data, int32_t flag) {
  if (flag != 0) return 0;
  Workload& w = *g_work;
  if (++w.fired >= w.events) return 0;
  double d = 1.0;
  if (w.delay == Delay::Uniform) d = 2.0 * random_uniform();
  if (w.delay == Delay::Exponential) d = random_exponential();
  g_heap->schedule(g_heap->clock + d, heap_agent, data);
  return 0;
}

void run_heap_workload(benchmark::State& state, Delay delay) {
  const long pending = state.range(0);
  const long events = state.range(1);
  random_set_seed(12345);
  long fired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Workload w{delay, events};
    g_work = &w;
    std::vector<HeapKey> storage;
    storage.reserve(pending + 16);
    HeapQueue heap{decltype(HeapQueue::keys)(Later{}, std::move(storage)), {}, {}};
    heap.events.reserve(pending + 16);
    heap.free_events.reserve(pending + 16);
    g_heap = &heap;
    for (long i = 0; i < pending; ++i)
      heap.schedule(delay == Delay::Fixed ? 1.0 : random_exponential(), heap_agent,
                    reinterpret_cast<void*>(i));
    state.ResumeTiming();
    while (!heap.keys.empty()) {
      const HeapKey k = heap.keys.top();
      heap.keys.pop();
      heap.clock = k.time;
      const HeapEvent e = heap.events[k.event];
      heap.free_events.push_back(k.event);
      e.handler(e.data, 0);
    }
    fired += w.fired;
  }
  state.SetItemsProcessed(fired);
  state.counters["ns_per_event"] = benchmark::Counter(
      static_cast<double>(fired), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HeapFixedStep(benchmark::State& s) { run_heap_workload(s, Delay::Fixed); }
void BM_HeapRandomTimes(benchmark::State& s) { run_heap_workload(s, Delay::Uniform); }
void BM_HeapPendingExponential(benchmark::State& s) { run_heap_workload(s, Delay::Exponential); }

BENCHMARK(BM_HeapFixedStep)->Args({500, 1000000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapRandomTimes)
    ->Args({500, 1000000})
    ->Args({990, 1000000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapPendingExponential)->Args({100000, 1000000})->Unit(benchmark::kMillisecond);

int32_t g_polls = 0;
int32_t count_poll() {
  ++g_polls;
  return SIM_RUNNING;
}
int32_t one_shot(void*, int32_t) { return 0; }

// One time step of 25,000 events, polls included.
void BM_LongChain(benchmark::State& state) {
  sim_set_state(SIM_RUNNING);
  sim_install_hooks({.poll = count_poll});
  for (auto _ : state) {
    state.PauseTiming();
    sim_set_length(10);
    for (int i = 0; i < 25000; ++i) sim_schedule_event(1, one_shot, nullptr, 1);
    state.ResumeTiming();
    sim_run(1);
  }
  sim_install_hooks({});
  sim_clear_events(1);
  sim_set_state(SIM_STOPPED);
  state.SetItemsProcessed(state.iterations() * 25000);
}
BENCHMARK(BM_LongChain)->Unit(benchmark::kMicrosecond);

}  // namespace
