// Cell selection: dispatch from mode to routine, candidate gathering, record reuse and the
// five routines.
#include "engine/selection.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/work_state.h"
#include "eval/region_walk.h"
#include "runtime/error_report.h"
#include "runtime/random.h"
#include "runtime/sort_helpers.h"

namespace {

constexpr const char* kModule = "LSE";

// Which candidates a routine keeps, and with which value.
enum class Keep {
  All,             // every candidate, no probability evaluated
  Positive,        // p > 0, with p
  Raw,             // every candidate with its p (recomputing trials)
  Finite,          // every candidate with its p, NaN as 0 (recomputing ordered selection)
  WeightPositive,  // p > 0, summed into the total weight
  WeightAll,       // every candidate, a weight that is not positive as 0
};

// One selection's working set; candidates and probabilities live on the auxiliary layers at
// the recorded bases (the layers may move when a nested selection grows them).
struct Selection : LseAuxMark {
  LandscapeEvent* e;
  VariableFrame* f;
  EventInstance* inst;
  CellEventInstance* src;
  int immediate;
  bool spread;
  int loc_slot, prob_slot, count_slot;
  int32_t src_loc = 0;
  int32_t here = 0;   // frame slot 0 points here while candidates are evaluated
  int64_t count = 0;  // candidates kept
  double total = 0.0;
  CellEventInstance* rec = nullptr;
  int result = 1;

  Selection(int imm, EventInstance* instance, CellEventInstance* source)
      : e(instance->event),
        f(instance->event->frame),
        inst(instance),
        src(source),
        immediate(imm),
        spread(source != nullptr),
        loc_slot(source ? LSE_SPREAD_LOCATION : LSE_EVENT_LOCATION),
        prob_slot(source ? LSE_SPREAD_PROB_INIT : LSE_PROB_INIT),
        count_slot(source ? LSE_SPREAD_OPENINGS : LSE_NUMBER_OF_CLUSTERS) {
    if (!spread) {
      lse_zero_location = 0;
      f->slots[VAR_CODE_SOURCE_LOCATION] = &lse_zero_location;
    } else {
      src_loc = src->location;
    }
  }
  // Releases the last record unless pending and gives the layers back.
  ~Selection() {
    if (f->slots[VAR_CODE_LOCATION] == &here) f->slots[VAR_CODE_LOCATION] = nullptr;
    if (rec && !rec->pending) lse_free_cell_event(rec);
  }

  // The count expression's value at the source location, not rounded.
  double count_value() {
    here = src_loc;
    f->slots[VAR_CODE_LOCATION] = &here;
    return lse_value(e, count_slot);
  }
  // A candidate's probability: probability list A at it, then its value.
  double probability(int32_t c) {
    here = c;
    lse_run_at(e, prob_slot, false, &here);
    f->slots[VAR_CODE_LOCATION] = &here;
    return lse_value(e, prob_slot);
  }

  bool gather(Keep keep);
  bool choose(int32_t c);
};

bool Selection::gather(Keep keep) {
  here = src_loc;
  lse_run_at(e, loc_slot, false, &here);
  const int64_t n =
      lse_list_region_cells(e, loc_slot, spread ? -1 : inst->static_list, src_loc, &here);
  if (n < 0) return false;
  lse_work.aux_loc_top = loc_base + n;

  const bool lists = lse_has_list(e, loc_slot, true) || lse_has_list(e, prob_slot);
  if (keep == Keep::All) {
    if (lists) {
      for (int64_t i = 0; i < n; ++i) {
        here = cand()[i];
        lse_run_at(e, loc_slot, true, &here);
        lse_run_at(e, prob_slot, false, &here);
      }
    }
    count = n;
    return true;
  }
  if (!lse_reserve_probabilities(n)) return false;
  // A constant probability without a list before it is the same at every candidate.
  const FuncKind pk = e->slots[prob_slot].main.kind;
  const bool fixed = (pk == FUNC_ONE || pk == FUNC_CONSTANT) && !lse_has_list(e, prob_slot);
  const double fixed_p = fixed && n > 0 ? lse_value(e, prob_slot) : 0.0;
  int64_t k = 0;
  double total_weight = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const int32_t c = cand()[i];
    here = c;
    lse_run_at(e, loc_slot, true, &here);
    double p = fixed ? fixed_p : probability(c);
    switch (keep) {
      case Keep::Positive:
      case Keep::WeightPositive:
        if (!(p > 0)) continue;
        break;
      case Keep::WeightAll:
        if (!(p >= 0)) p = 0.0;
        break;
      case Keep::Finite:
        if (std::isnan(p)) p = 0.0;
        break;
      default: break;
    }
    cand()[k] = c;
    prob()[k] = p;
    total_weight += p;
    ++k;
  }
  count = k;
  total = total_weight;
  lse_work.aux_loc_top = loc_base + k;
  lse_work.aux_prob_top = prob_base + k;
  return true;
}

// Hands one chosen cell on to its transition, reusing the last record when it is idle.
bool Selection::choose(int32_t c) {
  if (!rec || rec->pending) {
    OpeningInstance* op = nullptr;
    if (!spread) {
      if (lse_new_opening(inst, &op) < 0) return false;
    } else {
      op = src->opening;
    }
    if (lse_new_cell_event(op, &rec) < 0) {
      rec = nullptr;
      if (!spread) lse_discard_opening(op);
      return false;
    }
  } else {
    OpeningInstance* op = rec->opening;
    if (!spread && op->live_cells > 1) {
      // Its last transition left cells of the cluster spreading: a new cluster for it.
      OpeningInstance* fresh = nullptr;
      if (lse_new_opening(inst, &fresh) < 0) return false;
      --op->live_cells;
      rec->opening = fresh;
      fresh->live_cells = 1;
    } else if (op->live_cells <= 1) {
      // A one-cell cluster has ended; its opening starts the next cluster afresh.
      f->slots[VAR_CODE_CELL_VARS] = rec->vars;
      f->slots[VAR_CODE_CLUSTER_VARS] = op->vars;
      lse_run_at(e, LSE_END_CLUSTER, false, &rec->location);
      std::memset(op->vars, 0, sizeof(double) * static_cast<size_t>(op->var_count));
    }
  }
  rec->location = c;
  f->slots[VAR_CODE_CELL_VARS] = rec->vars;
  f->slots[VAR_CODE_CLUSTER_VARS] = rec->opening->vars;
  if (!spread) {
    lse_run_at(e, LSE_NUMBER_OF_CLUSTERS, true, &rec->location);
    lse_run_at(e, LSE_PROB_INIT, true, &rec->location);
  } else {
    lse_run_at(e, LSE_SPREAD_OPENINGS, true, &rec->location);
    lse_run_at(e, LSE_SPREAD_PROB_INIT, true, &rec->location);
    rec->source_location = src_loc;
  }
  rec->pending = 1;
  if (lse_cell_transition(rec, immediate) < 0) {
    result = -1;
    return false;
  }
  return true;
}

void lower_recompute_flag() { fn_layer_changed.store(0, std::memory_order_relaxed); }
bool recompute_raised() { return fn_layer_changed.load(std::memory_order_relaxed) != 0; }

// Draws without a count limit in the WHILE form with replacement stop here, reported.
constexpr int64_t kWhileDrawLimit = 100000000;

void report_while_limit(const LandscapeEvent* e) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Landscape event %s: the count stayed positive for %lld draws; selection stopped",
                e->name, static_cast<long long>(kWhileDrawLimit));
  report_error(text, kModule);
}

// A Fenwick tree over the candidates' weights, on the auxiliary probability layer: finds the
// first candidate, in candidate order and skipping those already chosen, at which the running
// sum of weights exceeds r.
struct WeightTree {
  int64_t base;  // offset of entry 1 - 1 in the probability layer
  int64_t n;
  double* t() const { return lse_work.aux_prob + base; }
  void build(const double* w) {
    double* a = t();
    for (int64_t i = 1; i <= n; ++i) a[i] = w[i - 1];
    for (int64_t i = 1; i <= n; ++i) {
      const int64_t j = i + (i & -i);
      if (j <= n) a[j] += a[i];
    }
  }
  void add(int64_t i, double d) {
    double* a = t();
    for (++i; i <= n; i += i & -i) a[i] += d;
  }
  // Index of the first position whose prefix sum exceeds r, n when none does.
  int64_t find(double r) const {
    const double* a = t();
    int64_t pos = 0;
    int64_t step = 1;
    while (step * 2 <= n) step *= 2;
    for (; step > 0; step /= 2) {
      if (pos + step <= n && !(a[pos + step] > r)) {
        pos += step;
        r -= a[pos];
      }
    }
    return pos;
  }
};

}  // namespace

int64_t lse_round_count(double v) {
  const double r = std::floor(v + 0.5);
  if (std::isnan(r)) return 0;
  if (r > INT32_MAX) return INT32_MAX;
  if (r < -1.0) return -1;
  return static_cast<int64_t>(r);
}

int lse_select_all(int immediate, EventInstance* instance, CellEventInstance* source, int shuffle) {
  Selection s(immediate, instance, source);
  if (!s.gather(Keep::All)) return -1;
  if (shuffle) shuffle_ints(static_cast<int>(s.count), s.cand());
  for (int64_t i = 0; i < s.count; ++i)
    if (!s.choose(s.cand()[i])) break;
  return s.result;
}

int lse_select_independent(int immediate, int recompute, EventInstance* instance,
                           CellEventInstance* source, int order) {
  Selection s(immediate, instance, source);
  if (!s.gather(recompute ? Keep::Raw : Keep::Positive)) return -1;
  const int n = static_cast<int>(s.count);
  if (order == 1) shuffle_pairs(n, s.prob(), s.cand());
  if (order == 2) heap_sort_doubles_index(n, 0, s.prob(), s.cand());
  for (int64_t i = n - 1; i >= 0; --i) {
    const double p = s.prob()[i];
    if (!(p > 0)) continue;
    if (!(random_uniform() <= p)) continue;
    if (!s.choose(s.cand()[i])) break;
    if (recompute && recompute_raised() && i != n - 1) {
      for (int64_t j = 0; j < i; ++j) {
        const double q = s.probability(s.cand()[j]);
        s.prob()[j] = q >= 0 ? q : 0.0;
      }
      lower_recompute_flag();
    }
  }
  return s.result;
}

// The candidates of a uniform draw of a few cells from REGION WHOLE MAP, as the marked-cell
// set of the listing with the entries that the draws without replacement have swapped: the
// same cells at the same positions as the listed candidates, without writing the list.
class FewCandidates {
 public:
  static constexpr int kDraws = 16;  // the most draws taken this way
  FewCandidates() = default;
  FewCandidates(const FewCandidates&) = delete;
  FewCandidates& operator=(const FewCandidates&) = delete;
  ~FewCandidates() {
    if (set_) lse_give_cell_set();
  }
  // Marks the candidates of s when its draw qualifies: count; false, having evaluated
  // nothing, when it does not (the caller then lists them).
  bool gather(Selection& s, int64_t draws, int32_t static_list, int64_t* count) {
    LandscapeEvent* e = s.e;
    Func* region = &e->slots[s.loc_slot].main;
    if (draws <= 0 || draws > kDraws || region->kind != FUNC_REGION_WHOLE_MAP ||
        lse_has_list(e, s.loc_slot, true) || lse_has_list(e, s.prob_slot) ||
        lse_static_list(static_list, nullptr))
      return false;
    Registry* reg = lse_slot_registry(e, s.loc_slot);
    const int64_t cells = int64_t{reg->rows} * reg->cols;
    whole_ = region->sub_count == 0;  // every cell, in order
    if (!whole_ && !(set_ = lse_take_cell_set(cells))) return false;
    s.here = s.src_loc;
    lse_run_at(e, s.loc_slot, false, &s.here);
    if (whole_) {
      *count = cells;
      return true;
    }
    s.here = s.src_loc;
    s.f->slots[VAR_CODE_LOCATION] = &s.here;
    fn_mark_region(reg, region, s.f, set_);
    *count = set_->count;
    return true;
  }
  int32_t at(int64_t i) const {
    for (int j = swapped_ - 1; j >= 0; --j)
      if (index_[j] == i) return value_[j];
    return whole_ ? static_cast<int32_t>(i) : fn_cell_set_at(*set_, i);
  }
  void put(int64_t i, int32_t v) {
    for (int j = 0; j < swapped_; ++j)
      if (index_[j] == i) {
        value_[j] = v;
        return;
      }
    index_[swapped_] = i;
    value_[swapped_++] = v;
  }

 private:
  EvalCellSet* set_ = nullptr;
  bool whole_ = false;
  int swapped_ = 0;
  int64_t index_[2 * kDraws];
  int32_t value_[2 * kDraws];
};

int lse_select_uniform(int64_t n, int immediate, int replacement, EventInstance* instance,
                       CellEventInstance* source) {
  Selection s(immediate, instance, source);
  const bool while_form = n < 0;
  if (while_form && !(s.count_value() > 0)) return 1;
  FewCandidates few;
  int64_t L = 0;
  const bool marked = few.gather(s, n, source ? -1 : instance->static_list, &L);
  if (!marked) {
    if (!s.gather(Keep::All)) return -1;
    L = s.count;
  }
  if (L == 0) return 1;
  if (!replacement && n > L) n = L;
  int64_t r = L;
  for (int64_t draws = 0;;) {
    if (n > 0 && draws >= n) break;
    if (r == 0) break;
    if (while_form && replacement && draws >= kWhileDrawLimit) {
      report_while_limit(s.e);
      break;
    }
    const int64_t k = lse_draw_index(r);
    int32_t chosen;
    if (marked) {
      chosen = few.at(k);
      if (!replacement) {
        few.put(k, few.at(r - 1));
        few.put(r - 1, chosen);
        --r;
      }
    } else {
      int32_t* c = s.cand();
      chosen = c[k];
      if (!replacement) {
        c[k] = c[r - 1];
        c[r - 1] = chosen;
        --r;
      }
    }
    if (!s.choose(chosen)) break;
    ++draws;
    if (while_form && !(s.count_value() > 0)) break;
  }
  return s.result;
}

int lse_select_weighted(int64_t n, int immediate, int replacement, int recompute,
                        EventInstance* instance, CellEventInstance* source) {
  Selection s(immediate, instance, source);
  const bool while_form = n < 0;
  if (while_form && !(s.count_value() > 0)) return 1;
  if (!s.gather(recompute ? Keep::WeightAll : Keep::WeightPositive)) return -1;
  const int64_t L = s.count;
  double W = s.total;
  if (!replacement && n > L) n = L;
  if (L == 0 || !(W > 0)) return s.result;
  // With replacement: the running sums in candidate order, searched by bisection (the same
  // cell as the walk). Without: a tree of the weights left.
  if (!lse_reserve_probabilities(L + 1)) {
    report_error("Error allocating selection memory in lshandlers!", kModule);
    return -1;
  }
  const int64_t aux_base = s.prob_base + L;
  lse_work.aux_prob_top = aux_base + L + 1;
  auto sums = [aux_base] { return lse_work.aux_prob + aux_base; };
  WeightTree tree{aux_base, L};
  auto rebuild = [&] {
    if (replacement) {
      double run = 0.0;
      const double* w = s.prob();
      double* p = sums();
      for (int64_t i = 0; i < L; ++i) p[i] = run += w[i];
    } else {
      tree.build(s.prob());
    }
  };
  rebuild();
  for (int64_t draws = 0;;) {
    if (draws > 0 && recompute && recompute_raised()) {
      W = 0.0;
      for (int64_t i = 0; i < L; ++i) {
        double q = s.probability(s.cand()[i]);
        if (!(q >= 0)) q = 0.0;
        s.prob()[i] = q;
        W += q;
      }
      lower_recompute_flag();
      rebuild();
    }
    if (!(W > 0)) break;
    double r = random_uniform() * W;
    if (r == W) r = W >= 1.2e-7 ? W - 1.2e-7 : 0.0;
    int64_t k = replacement ? 0 : tree.find(r);
    if (replacement) {
      const double* p = sums();
      int64_t lo = 0, hi = L;  // first position whose running sum exceeds r
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (p[mid] > r) hi = mid;
        else lo = mid + 1;
      }
      k = lo;
    }
    bool last = false;
    if (k >= L) {
      // Past the last candidate: on from the first, summing every candidate's weight.
      double run = replacement ? sums()[L - 1] : W;
      k = L - 1;
      for (int64_t i = 0; i < L; ++i) {
        run += s.prob()[i];
        if (run > r) {
          k = i;
          break;
        }
      }
      last = true;
    }
    const int32_t chosen = s.cand()[k];
    if (!replacement) {
      const double w = s.prob()[k];
      W -= w;
      if (w != 0.0) tree.add(k, -w);
    }
    if (!s.choose(chosen)) break;
    ++draws;
    if (last) break;
    if (n > 0 && draws >= n) break;
    if (while_form && (draws >= L || !(s.count_value() > 0))) break;
  }
  return s.result;
}

int lse_select_ordered(int64_t n, int immediate, int recompute, EventInstance* instance,
                       CellEventInstance* source) {
  Selection s(immediate, instance, source);
  const bool while_form = n < 0;
  if (while_form && !(s.count_value() > 0)) return 1;
  if (!s.gather(recompute ? Keep::Finite : Keep::Positive)) return -1;
  const int64_t L = s.count;
  if (n > 0 && n > L) n = L;
  heap_sort_doubles_index(static_cast<int>(L), 0, s.prob(), s.cand());
  int64_t pos = L - 1;
  int64_t run_low = L;  // lowest position of the current run of equal p; L: no run
  for (int64_t choices = 0; pos >= 0;) {
    if (recompute && choices > 0 && recompute_raised()) {
      bool any = false;
      for (int64_t i = 0; i < L; ++i) {
        double q = s.probability(s.cand()[i]);
        if (std::isnan(q)) q = 0.0;
        s.prob()[i] = q;
        any = any || q > 0;
      }
      heap_sort_doubles_index(static_cast<int>(L), 0, s.prob(), s.cand());
      lower_recompute_flag();
      if (!any) break;
      pos = L - 1;
      run_low = L;
    }
    double* p = s.prob();
    int32_t* c = s.cand();
    if (pos < run_low) {
      run_low = pos;
      while (run_low > 0 && p[run_low - 1] == p[pos]) --run_low;
    }
    const int64_t remaining = pos - run_low + 1;
    if (remaining > 1) {
      const int64_t g = static_cast<int64_t>(random_uniform() * static_cast<double>(remaining));
      if (g < remaining - 1) {
        std::swap(c[run_low + g], c[pos]);
        std::swap(p[run_low + g], p[pos]);
      }
    }
    const int32_t chosen = c[pos];
    --pos;
    if (!s.choose(chosen)) break;
    ++choices;
    if (n > 0 && choices >= n) break;
    if (while_form && !(s.count_value() > 0)) break;
  }
  return s.result;
}

int lse_select(int mode, int immediate, EventInstance* instance, CellEventInstance* source) {
  LandscapeEvent* e = instance->event;
  const int count_slot = source ? LSE_SPREAD_OPENINGS : LSE_NUMBER_OF_CLUSTERS;
  const int repl = e->options[count_slot] & LSE_OPTION_WITH_REPLACEMENT;
  auto count = [&] {
    VariableFrame* f = e->frame;
    int32_t here = source ? source->location : 0;
    f->slots[VAR_CODE_LOCATION] = &here;
    const int64_t n = lse_round_count(lse_value(e, count_slot));
    f->slots[VAR_CODE_LOCATION] = nullptr;
    return n;
  };
  // A count above 0 selects that many, 0 none; a negative count takes the fallback.
  auto counted = [&](auto by_count, auto fallback) {
    const int64_t n = count();
    if (n > 0) return by_count(n);
    return n == 0 ? 1 : fallback();
  };
  const bool recomputing = (mode >= 8 && mode <= 11) || (mode >= 15 && mode <= 17);
  if (recomputing) lower_recompute_flag();
  // Modes 12-14 order the candidates as they stand, 15-17 recompute.
  const int recompute = mode >= 15 ? 1 : 0;
  switch (mode) {
    case 1: return lse_select_all(immediate, instance, source, 1);
    case 2:
      return counted(
          [&](int64_t n) { return lse_select_uniform(n, immediate, repl, instance, source); },
          [&] { return lse_select_all(immediate, instance, source, 0); });
    case 3: return lse_select_uniform(-1, immediate, repl, instance, source);
    case 4: return lse_select_independent(immediate, 0, instance, source, 0);
    case 5: return lse_select_independent(immediate, 0, instance, source, 1);
    case 6:
      return counted(
          [&](int64_t n) { return lse_select_weighted(n, immediate, repl, 0, instance, source); },
          [&] { return lse_select_independent(immediate, 0, instance, source, 0); });
    case 7: return lse_select_weighted(-1, immediate, repl, 0, instance, source);
    case 8: return lse_select_independent(immediate, 1, instance, source, 0);
    case 9: return lse_select_independent(immediate, 1, instance, source, 1);
    case 10:
      return counted(
          [&](int64_t n) { return lse_select_weighted(n, immediate, 1, 1, instance, source); },
          [&] { return lse_select_independent(immediate, 1, instance, source, 0); });
    case 11: return lse_select_weighted(-1, immediate, 1, 1, instance, source);
    case 12:
    case 15: return lse_select_independent(immediate, recompute, instance, source, 2);
    case 13:
    case 16:
      return counted(
          [&](int64_t n) { return lse_select_ordered(n, immediate, recompute, instance, source); },
          [&] { return lse_select_independent(immediate, recompute, instance, source, 2); });
    case 14:
    case 17: return lse_select_ordered(-1, immediate, recompute, instance, source);
    default: return lse_select_all(immediate, instance, source, 0);
  }
}
