// Structured variables: SORT of a LIST by the condition a[0] < b[0], and GET AT INDEX at
// growing positions, each beside a reference of the same work on std::list in this program.
//
// SORT is an insertion sort by its definition (each taken record is compared with the placed
// ones from the first on), so its cost depends on the input order: a descending input costs
// one condition per record, a random one about n^2/4. The references sort the same values by
// the same comparison: std::list::sort (merge sort), and the same insertion rule on a
// std::list. GET AT INDEX walks from the first element, so its time grows linearly with the
// position; the reference walks a std::list with std::next and copies the same three values.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <list>
#include <random>
#include <vector>

#include "eval/evaluator.h"
#include "eval/operands.h"
#include "eval/structured/link_store.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

namespace {

using Record = std::array<double, 3>;

// Globals C (the container handle), R, A and B (records of three values); one LIST.
struct Setup {
  Setup() : c(1), r(3), a(3), b(3) {
    registry = registry_create(1, 1, 0, 0, 0, 0, 0, 0, 0);
    for (const char* name : {"C", "R", "A", "B"}) {
      registry_register_variable(&registry, name, REG_VAR_ASPATIAL, 0, name[0] == 'C' ? 1 : 3, 0, 0,
                                 0);
    }
    registry_register_data(registry, c.data(), "C", 1, 0, 0, nullptr);
    registry_register_data(registry, r.data(), "R", 3, 0, 0, nullptr);
    registry_register_data(registry, a.data(), "A", 3, 0, 0, nullptr);
    registry_register_data(registry, b.data(), "B", 3, 0, 0, nullptr);
    frame = registry_make_frame(registry);
    frame->slots[VAR_CODE_LOCATION] = &location;
    frame->slots[VAR_CODE_SOURCE_LOCATION] = &location;
    list = link_new(LINK_LIST, 3, 1);
    c[0] = list->id;
  }
  ~Setup() {
    link_free_container(list, 1);
    registry_free_frame(registry, frame);
    registry_free(registry);
  }
  int32_t code(int i) const { return VAR_CODE_FIRST_GLOBAL + i; }

  // Fills the list with the values in order; their ids.
  std::vector<int32_t> fill(const std::vector<double>& values) {
    link_clear(list);
    std::vector<int32_t> ids;
    for (double v : values) {
      const double data[3] = {v, v + 1, v + 2};
      LinkElement* e = link_make_element(list, data);
      link_insert_before(list, e, nullptr);
      ids.push_back(e->id);
    }
    return ids;
  }
  // Links the elements back into the order of ids.
  void relink(const std::vector<int32_t>& ids) {
    const size_t n = ids.size();
    for (size_t k = 0; k < n; ++k) {
      LinkElement* e = link_element(ids[k]);
      e->prev = k > 0 ? ids[k - 1] : 0;
      e->next = k + 1 < n ? ids[k + 1] : 0;
    }
    list->first = ids.front();
    list->last = ids.back();
  }

  std::vector<double> c, r, a, b;
  Registry* registry = nullptr;
  VariableFrame* frame = nullptr;
  LinkContainer* list = nullptr;
  int32_t location = 0;
};

void variable(Func* n, int32_t code, int32_t element = 0) {
  func_create(n, FUNC_VARIABLE, 0, 0);
  n->first_var = code;
  n->first_elem = element;
}

// Values 0 .. n-1: descending, or shuffled with a fixed seed.
std::vector<double> input(int64_t n, bool random) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<double>(n - i);
  if (random) std::shuffle(v.begin(), v.end(), std::mt19937(7));
  return v;
}

void BM_Sort(benchmark::State& state) {
  const bool random = state.range(1) != 0;
  Setup s;
  const std::vector<int32_t> ids = s.fill(input(state.range(0), random));
  Func sort;
  func_init(&sort);
  func_create(&sort, FUNC_SORT, 0, 0);
  variable(&sort.subs[0], s.code(0));
  variable(&sort.subs[1], s.code(2));
  variable(&sort.subs[2], s.code(3));
  Func* cond = &sort.subs[3];
  func_create(cond, FUNC_RELATION, 2, 2);
  cond->coefs[0] = 3;  // <
  variable(&cond->subs[0], s.code(2));
  variable(&cond->subs[1], s.code(3));
  EvalContext cx{s.registry, s.frame};
  for (auto _ : state) {
    state.PauseTiming();
    s.relink(ids);
    state.ResumeTiming();
    benchmark::DoNotOptimize(fn_value(cx, &sort));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  func_free(&sort);
}

bool less_first(const Record& x, const Record& y) { return x[0] < y[0]; }

std::list<Record> records(int64_t n, bool random) {
  std::list<Record> l;
  for (double v : input(n, random)) l.push_back({v, v + 1, v + 2});
  return l;
}

void BM_SortReferenceListSort(benchmark::State& state) {
  const std::list<Record> original = records(state.range(0), state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::list<Record> l = original;
    state.ResumeTiming();
    l.sort(less_first);
    benchmark::DoNotOptimize(l.front());
    state.PauseTiming();
    l.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The insertion rule of SORT, by hand: records taken in order, each placed before the first
// placed record that it compares less than, else at the end.
void BM_SortReferenceInsertion(benchmark::State& state) {
  const std::list<Record> original = records(state.range(0), state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::list<Record> old = original;
    std::list<Record> out;
    state.ResumeTiming();
    while (!old.empty()) {
      auto at = out.begin();
      while (at != out.end() && !less_first(old.front(), *at)) ++at;
      out.splice(at, old, old.begin());
    }
    benchmark::DoNotOptimize(out.front());
    state.PauseTiming();
    out.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Descending 10^5 (one condition per record), random 10^3 and 10^4, and random 10^5 once
// (about 2.5 * 10^9 conditions).
void sort_args(benchmark::internal::Benchmark* b) {
  b->Args({100000, 0})->Args({1000, 1})->Args({10000, 1})->Unit(benchmark::kMillisecond);
}
void sort_once(benchmark::internal::Benchmark* b) {
  b->Args({100000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Sort)->Apply(sort_args);
BENCHMARK(BM_SortReferenceInsertion)->Apply(sort_args);
BENCHMARK(BM_SortReferenceListSort)->Apply(sort_args);
BENCHMARK(BM_Sort)->Apply(sort_once);
BENCHMARK(BM_SortReferenceInsertion)->Apply(sort_once);
BENCHMARK(BM_SortReferenceListSort)->Apply(sort_once);

constexpr int64_t kListLength = 100000;

void BM_GetAtIndex(benchmark::State& state) {
  Setup s;
  s.fill(input(kListLength, false));
  Func get;
  func_init(&get);
  func_create(&get, FUNC_GET_AT_INDEX, 0, 0);
  variable(&get.subs[0], s.code(0));
  variable(&get.subs[1], s.code(1));
  func_create(&get.subs[2], FUNC_CONSTANT, 1, 0);
  get.subs[2].coefs[0] = static_cast<double>(state.range(0));
  EvalContext cx{s.registry, s.frame};
  for (auto _ : state) benchmark::DoNotOptimize(fn_value(cx, &get));
  state.counters["position"] = static_cast<double>(state.range(0));
  func_free(&get);
}

void BM_GetAtIndexReference(benchmark::State& state) {
  const std::list<Record> l = records(kListLength, false);
  Record out{};
  for (auto _ : state) {
    auto it = l.begin();
    std::advance(it, state.range(0));
    out = *it;
    benchmark::DoNotOptimize(out);
  }
  state.counters["position"] = static_cast<double>(state.range(0));
}

void position_args(benchmark::internal::Benchmark* b) {
  for (int64_t p : {0, 10, 100, 1000, 10000, 99999}) b->Arg(p);
}
BENCHMARK(BM_GetAtIndex)->Apply(position_args);
BENCHMARK(BM_GetAtIndexReference)->Apply(position_args);

}  // namespace
