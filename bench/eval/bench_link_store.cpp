// Container store: adding, removing and finding elements of SET, LIST and GRAPH containers
// of a million one-value elements, beside std::list doing the same work (a node per element,
// removal by a kept position, a linear search by value).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <vector>

#include "bench/alloc_count.h"
#include "eval/structured/link_store.h"

namespace {

constexpr int kN = 1000000;
constexpr int kFinds = 8;  // searches per iteration, spread over the chain

// kIsRate divides ops by the measured time and kInvert turns that over, giving seconds per
// operation: 1000000 adds in 0.05 s show as 50 ns. Paused stretches are outside the measured time.
// ops must be above zero, since it divides the allocations too.
void report(benchmark::State& state, int64_t ops, int64_t allocations) {
  state.counters["time/op"] = benchmark::Counter(
      static_cast<double>(ops), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/op"] = static_cast<double>(allocations) / static_cast<double>(ops);
}

// Adds the values 0 to kN - 1 in that order, so (*ids)[i] is the id of the element holding i; ids
// may be null when the caller removes nothing. The caller owns the container and frees it.
LinkContainer* filled(int type, std::vector<LinkId>* ids) {
  LinkContainer* c = link_new(type, 1, 1);
  for (int i = 0; i < kN; ++i) {
    const double v = i;
    LinkElement* e = link_make_element(c, &v);
    link_insert_after(c, e, nullptr);
    if (ids) ids->push_back(e->id);
  }
  return c;
}

void BM_StoreAdd(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  int64_t ops = 0, allocations = 0;
  for (auto _ : state) {
    LinkContainer* c = link_new(type, 1, 1);
    // Read after link_new, so the count covers the elements and not the container itself, although
    // making the container is timed.
    const int64_t before = g_bench_allocations.load();
    for (int i = 0; i < kN; ++i) {
      const double v = i;
      link_insert_after(c, link_make_element(c, &v), nullptr);
    }
    allocations += g_bench_allocations.load() - before;
    ops += kN;
    state.PauseTiming();
    link_free_container(c, 1);
    state.ResumeTiming();
  }
  report(state, ops, allocations);
}

void BM_StoreRemove(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  int64_t ops = 0, allocations = 0;
  std::vector<LinkId> ids;
  for (auto _ : state) {
    state.PauseTiming();
    ids.clear();
    LinkContainer* c = filled(type, &ids);
    // Values 0 to 249999 keep their order and the rest turn round, so removal runs 0, 1, ...
    // 249999 and then 999999 down to 250000: inward from one end of the chain, then from the
    // other.
    std::reverse(ids.begin() + kN / 4, ids.end());  // not only at the head
    state.ResumeTiming();
    const int64_t before = g_bench_allocations.load();
    for (LinkId id : ids) link_remove_element(c, id);
    allocations += g_bench_allocations.load() - before;
    ops += kN;
    state.PauseTiming();
    link_free_container(c, 1);
    state.ResumeTiming();
  }
  report(state, ops, allocations);
}

void BM_StoreContains(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  LinkContainer* c = filled(type, nullptr);
  int64_t ops = 0, found = 0;
  const int64_t before = g_bench_allocations.load();
  for (auto _ : state) {
    for (int k = 0; k < kFinds; ++k) {
      // With kN / 16 = 62500 the values are 62500, 187500, ... 937500. Their mean is 500000, so
      // the searches average half the chain whichever end they start from.
      const double v = (k * 2 + 1) * (kN / (2 * kFinds));
      found += link_contains(c, &v);
    }
    ops += kFinds;
  }
  report(state, ops, g_bench_allocations.load() - before);
  benchmark::DoNotOptimize(found);
  link_free_container(c, 1);
}

void BM_ListAdd(benchmark::State& state) {
  int64_t ops = 0, allocations = 0;
  for (auto _ : state) {
    std::list<double> l;
    const int64_t before = g_bench_allocations.load();
    for (int i = 0; i < kN; ++i) l.push_front(i);
    allocations += g_bench_allocations.load() - before;
    ops += kN;
    state.PauseTiming();
    // Empties the list while timing is paused; left to the destructor, which runs after
    // ResumeTiming, the million node frees would be timed.
    l.clear();
    state.ResumeTiming();
  }
  report(state, ops, allocations);
}

void BM_ListRemove(benchmark::State& state) {
  int64_t ops = 0, allocations = 0;
  std::vector<std::list<double>::iterator> at;
  for (auto _ : state) {
    state.PauseTiming();
    std::list<double> l;
    at.clear();
    // insert returns the position of the new node, and a std::list position stays valid while
    // other nodes are erased, so the kept positions can be used in any order.
    for (int i = 0; i < kN; ++i) at.push_back(l.insert(l.begin(), i));
    std::reverse(at.begin() + kN / 4, at.end());
    state.ResumeTiming();
    const int64_t before = g_bench_allocations.load();
    for (auto it : at) l.erase(it);
    allocations += g_bench_allocations.load() - before;
    ops += kN;
  }
  report(state, ops, allocations);
}

void BM_ListContains(benchmark::State& state) {
  std::list<double> l;
  for (int i = 0; i < kN; ++i) l.push_front(i);
  int64_t ops = 0, found = 0;
  for (auto _ : state) {
    for (int k = 0; k < kFinds; ++k) {
      const double v = (k * 2 + 1) * (kN / (2 * kFinds));
      found += std::find(l.begin(), l.end(), v) != l.end();
    }
    ops += kFinds;
  }
  // Zero is passed rather than measured: std::find over a list allocates nothing.
  report(state, ops, 0);
  benchmark::DoNotOptimize(found);
}

}  // namespace

// Each Arg arrives as state.range(0) and picks the container type; store and list benchmarks
// alternate so that matching results print together.
BENCHMARK(BM_StoreAdd)
    ->Arg(LINK_SET)
    ->Arg(LINK_LIST)
    ->Arg(LINK_GRAPH)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreRemove)
    ->Arg(LINK_SET)
    ->Arg(LINK_LIST)
    ->Arg(LINK_GRAPH)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreContains)
    ->Arg(LINK_SET)
    ->Arg(LINK_LIST)
    ->Arg(LINK_GRAPH)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListContains)->Unit(benchmark::kMillisecond);
