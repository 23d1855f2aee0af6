// UNION and INTERSECTION of two SETs of 100000 one-value elements (half of them shared), and
// LINKED on a graph of 100000 edges, evaluated through the handler table; beside the same
// work done with std::list and std::unordered_set (the set operations) and with a std::list of
// edges, scanned, or turned into a sorted adjacency array and searched (LINKED).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <random>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench/alloc_count.h"
#include "eval/evaluator.h"
#include "eval/structured/link_store.h"
#include "expr/func.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

namespace {

// A holds 0 to 99999 and B 50000 to 149999, so their union has 150000 elements and their
// intersection 50000.
constexpr int kN = 100000;

struct World {
  Registry* registry = nullptr;
  VariableFrame* frame = nullptr;
  // Container handles, kept as doubles. The registry is given their addresses, so a World must not
  // be copied or moved, and the benchmarks set them after construction.
  double a = 0, b = 0, g = 0;
  World() {
    registry = registry_create(1, 1, 0, 0, 0, 0, 0, 0, 0);
    // The order of these three registrations gives A, B and G the codes 15, 16 and 17 that the
    // benchmarks write into their nodes.
    registry_register_variable(&registry, "A", REG_VAR_ASPATIAL, REG_CONTAINER_SET, 1, 0, 1, 0);
    registry_register_variable(&registry, "B", REG_VAR_ASPATIAL, REG_CONTAINER_SET, 1, 0, 1, 0);
    registry_register_variable(&registry, "G", REG_VAR_ASPATIAL, REG_CONTAINER_GRAPH, 1, 0, 1, 1);
    registry_register_data(registry, &a, "A", 1, 0, 0, nullptr);
    registry_register_data(registry, &b, "B", 1, 0, 0, nullptr);
    registry_register_data(registry, &g, "G", 1, 0, 0, nullptr);
    frame = registry_make_frame(registry);
  }
  ~World() {
    // Frees the sets and graphs in one go, which is why set_of can hand out a bare id and
    // BM_Linked does not free its graph itself.
    link_free_all();
    registry_free_frame(registry, frame);
    registry_free(registry);
  }
};

void ref(Func* node, int32_t code) {
  func_init(node);
  func_create(node, FUNC_VARIABLE, 0, 0);
  node->first_var = code;
}

// A node of kind on code 15 (A) or 17 (G) with constant or reference arguments.
void call_node(Func* node, FuncKind kind, int32_t code, int subs) {
  func_init(node);
  func_create(node, kind, 0, subs);
  // The variable's code goes into the node and into its first argument, so subs must be at least
  // 1. The caller fills the arguments after that: one for a set operation, three for LINKED.
  node->first_var = code;
  ref(&node->subs[0], code);
}

double set_of(int first, int count) {
  LinkContainer* c = link_new(LINK_SET, 1, 0);
  for (int i = first; i < first + count; ++i) {
    const double v = i;
    link_insert_after(c, link_make_element(c, &v), nullptr);
  }
  return c->id;
}

void rate(benchmark::State& state, int64_t allocations) {
  state.counters["allocs/call"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_SetOp(benchmark::State& state) {
  const FuncKind kind = static_cast<FuncKind>(state.range(0));
  World w;
  Func node;
  call_node(&node, kind, 15, 2);
  ref(&node.subs[1], 16);
  w.b = set_of(kN / 2, kN);
  int64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A is rebuilt untimed so that each call starts from the same 100000 elements; the node names
    // A by code, not by handle, so it needs no rebuilding. On the first pass a is still 0.
    link_free(w.a, 1);
    w.a = set_of(0, kN);
    state.ResumeTiming();
    const int64_t before = g_bench_allocations.load();
    benchmark::DoNotOptimize(fn_evaluate(w.registry, &node, w.frame));
    allocations += g_bench_allocations.load() - before;
  }
  rate(state, allocations);
  func_free(&node);
}

void BM_SetOpReference(benchmark::State& state) {
  const bool is_union = state.range(0) == FUNC_UNION;
  std::vector<double> b;
  for (int i = kN / 2; i < kN / 2 + kN; ++i) b.push_back(i);
  std::unordered_set<double> index;
  int64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::list<double> a;
    for (int i = 0; i < kN; ++i) a.push_front(i);
    state.ResumeTiming();
    const int64_t before = g_bench_allocations.load();
    index.clear();
    if (is_union) {
      index.insert(a.begin(), a.end());
      // insert reports whether v was new, so only 100000 to 149999 are added to a.
      for (double v : b)
        if (index.insert(v).second) a.push_front(v);
    } else {
      index.insert(b.begin(), b.end());
      a.remove_if([&](double v) { return !index.count(v); });
    }
    allocations += g_bench_allocations.load() - before;
    benchmark::DoNotOptimize(a.size());
    state.PauseTiming();
    a.clear();
    state.ResumeTiming();
  }
  rate(state, allocations);
}

// A random graph of kN edges over kN / 2 node numbers, and a query pair that is joined only
// through a long chain (transitive) or not at all (direct).
std::vector<std::pair<int32_t, int32_t>> edges() {
  // The fixed seed gives BM_Linked and BM_LinkedReference the same graph. Ends lie in 1 to 50000;
  // pairs may repeat or join a node to itself.
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> pick(1, kN / 2);
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int i = 0; i < kN; ++i) out.emplace_back(pick(random), pick(random));
  return out;
}
constexpr int32_t kFrom = 1, kTo = kN / 2 + 1;  // kTo is joined to kN / 2 only

void BM_Linked(benchmark::State& state) {
  World w;
  LinkContainer* g = link_new(LINK_GRAPH, 1, 1);
  w.g = g->id;
  for (const auto& e : edges()) link_add_edge(g, e.first, e.second, nullptr);
  // The one edge that reaches kTo: a direct query for 1 and 50001 finds no edge, and a transitive
  // one has to arrive through node 50000.
  link_add_edge(g, kN / 2, kTo, nullptr);
  Func node;
  call_node(&node, FUNC_LINKED, 17, 4);
  const double args[] = {kFrom, kTo, static_cast<double>(state.range(0))};
  // Argument 0 is already the graph, so args[i] goes to subs[i + 1]: from, to, and the transitive
  // flag.
  for (int i = 0; i < 3; ++i) {
    func_init(&node.subs[i + 1]);
    func_create(&node.subs[i + 1], FUNC_CONSTANT, 1, 0);
    node.subs[i + 1].coefs[0] = args[i];
  }
  double found = 0;
  const int64_t before = g_bench_allocations.load();
  for (auto _ : state) found += fn_evaluate(w.registry, &node, w.frame);
  rate(state, g_bench_allocations.load() - before);
  state.counters["joined"] = found / static_cast<double>(state.iterations());
  func_free(&node);
}

void BM_LinkedReference(benchmark::State& state) {
  const bool transitive = state.range(0) != 0;
  // The edges in a linked list, as a graph keeps them.
  const std::vector<std::pair<int32_t, int32_t>> made = edges();
  std::list<std::pair<int32_t, int32_t>> list(made.begin(), made.end());
  list.emplace_front(kN / 2, kTo);
  std::vector<std::pair<int32_t, int32_t>> adjacent;
  std::vector<int32_t> pending;
  std::vector<char> seen;
  double found = 0;
  const int64_t before = g_bench_allocations.load();
  for (auto _ : state) {
    bool joined = false;
    if (!transitive) {
      for (const auto& e : list)
        if ((e.first == kFrom && e.second == kTo) || (e.second == kFrom && e.first == kTo))
          joined = true;
    } else {
      // Rebuilt and sorted on each pass, so a query pays for its own index; clear keeps the
      // capacity, so later passes do not grow the array.
      adjacent.clear();
      for (const auto& e : list) {
        // Both directions go in because an edge joins its ends either way round: 100001 edges give
        // 200002 entries.
        adjacent.emplace_back(e.first, e.second);
        adjacent.emplace_back(e.second, e.first);
      }
      std::sort(adjacent.begin(), adjacent.end());
      // Indexed by node number, of which the largest is kTo = 50001.
      seen.assign(kN + 2, 0);
      pending.assign(1, kFrom);
      seen[kFrom] = 1;
      while (!pending.empty() && !joined) {
        const int32_t x = pending.back();
        pending.pop_back();
        // Node numbers start at 1, so (x, 0) sorts before every edge of x and the search lands on
        // the first one, or on a later node if x has none.
        auto it = std::lower_bound(adjacent.begin(), adjacent.end(), std::make_pair(x, 0));
        for (; it != adjacent.end() && it->first == x; ++it) {
          if (it->second == kTo) joined = true;
          // Marking on push keeps a node from entering pending twice, so the walk ends even where
          // the graph has cycles.
          if (!seen[it->second]) {
            seen[it->second] = 1;
            pending.push_back(it->second);
          }
        }
      }
    }
    found += joined;
  }
  rate(state, g_bench_allocations.load() - before);
  state.counters["joined"] = found / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_SetOp)->Arg(FUNC_UNION)->Arg(FUNC_INTERSECTION)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOpReference)
    ->Arg(FUNC_UNION)
    ->Arg(FUNC_INTERSECTION)
    ->Unit(benchmark::kMillisecond);
// 0 asks for a direct edge, 1 for a chain of edges.
BENCHMARK(BM_Linked)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkedReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
