// The engine's work state, one set for the program, shared by the event and agent handlers:
// the auxiliary location and probability layers (stacks: each selection takes its candidates
// from the top and gives them back), the temporary location layer, the cache of static
// location lists, the immediate list and clock, and the pools that recycle run-time records
// and immediate-list records. Internal to the engine; simulation thread only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/life_cycle.h"
#include "eval/evaluator.h"
#include "eval/region_walk.h"
#include "runtime/random.h"
#include "runtime/error_report.h"
#include "runtime/event_list.h"

struct LseWork {
  // Auxiliary layers: data, recorded capacity (entries), top of the stack.
  int32_t* aux_loc = nullptr;
  int64_t aux_loc_capacity = 0;
  int64_t aux_loc_top = 0;
  double* aux_prob = nullptr;
  int64_t aux_prob_capacity = 0;
  int64_t aux_prob_top = 0;
  int32_t* tmp_loc = nullptr;
  int64_t tmp_loc_capacity = 0;

  // Static location lists, each ending with -1.
  int32_t** static_lists = nullptr;
  int32_t* static_lengths = nullptr;
  int32_t static_count = 0;
  int32_t static_capacity = 0;
  int32_t static_longest = 0;

  // Immediate mode.
  EventList immediate{};
  double immediate_clock = 0.0;
  int32_t immediate_length = 0;
  int32_t immediate_peak = 0;
  SimEvent* immediate_reserve = nullptr;  // records kept for the next cascades of the run
  // Spreads of cell events waiting in the scheduler, and how many records the scheduler's
  // pool has been asked to keep for them.
  int32_t scheduled_spreads = 0;
  int32_t scheduled_kept = 0;

  // Live records, and free records by variable count.
  int32_t live_instances = 0;
  int32_t live_openings = 0;
  int32_t live_cells = 0;
  static constexpr int kPooledVars = 64;
  void* free_instances[kPooledVars] = {};
  void* free_openings[kPooledVars] = {};
  void* free_cells[kPooledVars] = {};
  void* free_groups[kPooledVars] = {};  // agent groups
  void* free_agents[kPooledVars] = {};  // agents

  int32_t nan_spread_reported = 0;  // one report per run of a SPREAD TIMESTEP that is NaN

  // The marked-cell set of a uniform draw of a few cells from REGION WHOLE MAP (one draw at
  // a time uses it: a nested draw lists its candidates instead).
  EvalCellSet cell_set{};
  int64_t cell_set_capacity = 0;  // words
  bool cell_set_busy = false;
};

extern LseWork lse_work;

// Room for n more entries above the top of each auxiliary layer, growing it when needed;
// false (reported) when it cannot grow. Growing moves the layer: callers keep offsets.
bool lse_reserve_locations(int64_t n);
bool lse_reserve_probabilities(int64_t n);
// Raises a recorded capacity to at least n.
void lse_need_locations(int64_t n);
void lse_need_probabilities(int64_t n);
// The cell set with room for a grid of cells, growing it when needed; null when it is busy
// or cannot grow (not reported: the caller lists its candidates instead).
EvalCellSet* lse_take_cell_set(int64_t cells);
// Gives the cell set back.
void lse_give_cell_set();
// Room for n entries in the temporary location layer (exactly n); false when it fails.
bool lse_reserve_temporary(int64_t n);

// Caches the temporary layer's first m entries (followed by -1) as a static list, sharing an
// equal one; the list's position, or -1 reported.
int32_t lse_cache_static_list(int32_t m);
// Evaluates a slot's static region once at location 0 and caches its cells: *list receives the
// list's position and *m its length. False after a reported failure.
bool lse_cache_static_region(LandscapeEvent* e, int slot, int32_t* list, int64_t* m);
// Lists the cells of a slot's region onto the auxiliary location layer above its top (the top
// stays): every cell for REGION WHOLE MAP without sub-expressions, else the cached static list
// at static_list (-1 none), else the region's cells around origin, with frame slot 0 at *here.
// The count, or -1 after a reported failure.
int64_t lse_list_region_cells(LandscapeEvent* e, int slot, int32_t static_list, int32_t origin,
                              int32_t* here);

// A run-time record R with its var_count doubles after it in the same block, zeroed: from the
// pool by variable count (null pool: always allocated), else allocated; null when that fails.
// A free record links the next through its first word.
template <class R>
R* lse_take_pooled(void** pool, int32_t vars) {
  R* r = nullptr;
  if (pool && vars < LseWork::kPooledVars && pool[vars]) {
    r = static_cast<R*>(pool[vars]);
    pool[vars] = *reinterpret_cast<void**>(r);
  } else {
    r = static_cast<R*>(std::malloc(sizeof(R) + sizeof(double) * static_cast<size_t>(vars)));
    if (!r) return nullptr;
  }
  r->var_count = vars;
  r->vars = reinterpret_cast<double*>(r + 1);
  if (vars > 0) std::memset(r->vars, 0, sizeof(double) * static_cast<size_t>(vars));
  return r;
}
// Gives a record back to its pool (freed when its variable count is not pooled).
template <class R>
void lse_give_pooled(void** pool, R* r) {
  if (r->var_count < LseWork::kPooledVars) {
    *reinterpret_cast<void**>(r) = pool[r->var_count];
    pool[r->var_count] = r;
  } else {
    std::free(r);
  }
}
// A registry count that is never negative; 0 without a registry.
inline int32_t lse_var_count(const Registry* r, int32_t Registry::*field) {
  return r ? (r->*field > 0 ? r->*field : 0) : 0;
}
// lse_take_pooled for as many variables as the registry counts in field; null after failure
// is reported (module "LSE").
template <class R>
R* lse_take_record(void** pool, const Registry* reg, int32_t Registry::*field,
                   const char* failure) {
  R* r = lse_take_pooled<R>(pool, lse_var_count(reg, field));
  if (!r) report_error(failure, "LSE");
  return r;
}
// The tops of the auxiliary layers when it is made, given back when it goes: what a selection
// stacks on the layers lasts as long as the selection.
struct LseAuxMark {
  int64_t loc_base = lse_work.aux_loc_top;
  int64_t prob_base = lse_work.aux_prob_top;

  LseAuxMark() = default;
  ~LseAuxMark() {
    lse_work.aux_loc_top = loc_base;
    lse_work.aux_prob_top = prob_base;
  }
  LseAuxMark(const LseAuxMark&) = delete;
  LseAuxMark& operator=(const LseAuxMark&) = delete;

  int32_t* cand() const { return lse_work.aux_loc + loc_base; }
  double* prob() const { return lse_work.aux_prob + prob_base; }
};
// Points the frame's cell variables at vars, and its SOURCE cell variables when none are set.
inline void lse_point_at_cell_vars(VariableFrame* f, double* vars) {
  f->slots[VAR_CODE_CELL_VARS] = vars;
  if (!f->slots[VAR_CODE_SOURCE_CELL_VARS]) f->slots[VAR_CODE_SOURCE_CELL_VARS] = vars;
}

// A cell event's spread is scheduled (+1) or has left the scheduler (-1): the scheduler's pool
// keeps records for as many waiting spreads as there have been at once in the run, so that
// scheduled spread takes its records from the pool after the first wave.
void lse_count_scheduled_spread(int32_t change);

// Immediate-list records: from the reserve, then the scheduler's pool; null reported.
SimEvent* lse_take_record();
void lse_give_record(SimEvent* record);

// True for a cell event record that has not been released.
bool lse_cell_is_live(const CellEventInstance* cell);

// Gives back an opening that never held a cell event.
void lse_discard_opening(OpeningInstance* opening);

// Releases the whole work state once no run-time record is live any more.
void lse_release_work_state_if_idle();
void lse_release_work_state();

// Property helpers: a slot's lists and value in the slot's registry and the event's frame.
// Empty lists cost nothing; "every cell" lists run with layer targets written at every cell.
inline Registry* lse_slot_registry(LandscapeEvent* e, int slot) {
  Registry* r = e->slots[slot].registry;
  return r ? r : e->registry;
}
inline void lse_run_all(LandscapeEvent* e, int slot, bool consequent = false) {
  AssignmentList* list = consequent ? &e->slots[slot].consequent : &e->slots[slot].preliminary;
  if (list->count > 0) fn_assign_all(list, lse_slot_registry(e, slot), e->frame, 1);
}
// Runs a list at *location, frame slot 0 pointing there.
inline void lse_run_at(LandscapeEvent* e, int slot, bool consequent, int32_t* location) {
  AssignmentList* list = consequent ? &e->slots[slot].consequent : &e->slots[slot].preliminary;
  if (list->count <= 0) return;
  e->frame->slots[VAR_CODE_LOCATION] = location;
  fn_assign_at(list, *location, lse_slot_registry(e, slot), e->frame);
}
inline bool lse_has_list(LandscapeEvent* e, int slot, bool consequent = false) {
  return (consequent ? e->slots[slot].consequent : e->slots[slot].preliminary).count > 0;
}
inline double lse_value(LandscapeEvent* e, int slot) {
  return fn_evaluate(lse_slot_registry(e, slot), &e->slots[slot].main, e->frame);
}

// A uniform index below n (n > 0): trunc(u * n), n - 1 when that comes out as n.
inline int64_t lse_draw_index(int64_t n) {
  const int64_t k = static_cast<int64_t>(random_uniform() * static_cast<double>(n));
  return k >= n ? n - 1 : k;
}

// A location 0 for frame slots that have no cell to point at.
extern int32_t lse_zero_location;
