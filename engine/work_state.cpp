// The engine's work state: auxiliary layers, temporary layer, static-list cache, record pools.
#include "engine/work_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/agent_handlers.h"
#include "engine/engine_hooks.h"
#include "eval/region_walk.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"

// Holds the memory the engine keeps between events: the stacked auxiliary layers, the temporary
// layer, the static-list cache, the cell set and the record pools, all in the one global lse_work.
// An auxiliary layer can have a capacity planned before it is allocated, and grows on demand
// afterwards. A static list is built in the temporary layer and handed to the cache, from where
// region listing copies it onto the location layer. Release frees these and resets the state, but
// carries over the counts of records still live.
LseWork lse_work;

namespace {

constexpr const char* kModule = "LSE";
constexpr int32_t kStaticStep = 100;

// Grows a layer to hold at least need entries (doubling), keeping its contents.
template <class T>
bool grow(T** data, int64_t* capacity, int64_t need) {
  // A capacity can be planned while data is still null, so both are tested. Doubling starts from
  // the recorded capacity or 1024: with none recorded, a need of 3000 gives 4096.
  if (need <= *capacity && *data) return true;
  int64_t n = *capacity > 0 ? *capacity : 1024;
  while (n < need) n *= 2;
  auto* p = static_cast<T*>(std::realloc(*data, static_cast<size_t>(n) * sizeof(T)));
  // The old block stays valid when realloc fails, so data and capacity are left as they were.
  if (!p) return false;
  *data = p;
  *capacity = n;
  return true;
}

void report_mb(const char* format, double mb) {
  char text[160];
  std::snprintf(text, sizeof text, format, mb);
  report_error(text, kModule);
}

void free_pool(void** heads) {
  for (int i = 0; i < LseWork::kPooledVars; ++i) {
    void* p = heads[i];
    while (p) {
      // The link is the record's first word, so it is read before the block is freed.
      void* next = *static_cast<void**>(p);
      std::free(p);
      p = next;
    }
    heads[i] = nullptr;
  }
}

}  // namespace

namespace {

// What a failed allocation of an auxiliary layer reports, with the megabytes asked for.
constexpr const char* kLocationFailure =
    "Memory allocation failed for auxiliary location layer: %f Mb";
constexpr const char* kProbabilityFailure =
    "Memory allocation failed for auxiliary probability layer: %f Mb";

template <class T>
void report_layer(const char* failure, int64_t entries) {
  report_mb(failure, static_cast<double>(entries) * sizeof(T) / 1000000);
}

// Room for n more entries above the top of an auxiliary layer; false after the message.
template <class T>
bool reserve_layer(T*& data, int64_t& capacity, int64_t top, int64_t n, const char* failure) {
  if (top + n <= capacity && data) return true;
  if (grow(&data, &capacity, top + n)) return true;
  report_layer<T>(failure, top + n);
  return false;
}

// A layer at the capacity planned for it (none planned, or made already: nothing); false after
// the message, with no capacity left.
template <class T>
bool allocate_layer(T*& data, int64_t& capacity, const char* failure) {
  if (capacity <= 0 || data) return true;
  data = static_cast<T*>(std::malloc(static_cast<size_t>(capacity) * sizeof(T)));
  if (data) return true;
  report_layer<T>(failure, capacity);
  capacity = 0;
  return false;
}

}  // namespace

bool lse_reserve_locations(int64_t n) {
  LseWork& w = lse_work;
  return reserve_layer(w.aux_loc, w.aux_loc_capacity, w.aux_loc_top, n, kLocationFailure);
}

bool lse_reserve_probabilities(int64_t n) {
  LseWork& w = lse_work;
  return reserve_layer(w.aux_prob, w.aux_prob_capacity, w.aux_prob_top, n, kProbabilityFailure);
}

void lse_need_locations(int64_t n) {
  // Only a layer not yet allocated takes a planned size; afterwards the capacity must match the
  // real block, or reserving would skip growth that is needed.
  if (n > lse_work.aux_loc_capacity && !lse_work.aux_loc) lse_work.aux_loc_capacity = n;
}

void lse_need_probabilities(int64_t n) {
  if (n > lse_work.aux_prob_capacity && !lse_work.aux_prob) lse_work.aux_prob_capacity = n;
}

EvalCellSet* lse_take_cell_set(int64_t cells) {
  LseWork& w = lse_work;
  if (w.cell_set_busy) return nullptr;
  const int64_t words = fn_cell_set_words(cells);
  if (words > w.cell_set_capacity || !w.cell_set.bits || !w.cell_set.before) {
    const size_t n = static_cast<size_t>(words > 0 ? words : 1);
    auto* bits = static_cast<uint64_t*>(std::realloc(w.cell_set.bits, n * sizeof(uint64_t)));
    // Each pointer is stored as soon as its realloc succeeds, because the old block may be gone;
    // the capacity is raised only when both arrays have the room.
    if (bits) w.cell_set.bits = bits;
    auto* before = static_cast<int32_t*>(std::realloc(w.cell_set.before, n * sizeof(int32_t)));
    if (before) w.cell_set.before = before;
    if (!bits || !before) return nullptr;
    w.cell_set_capacity = static_cast<int64_t>(n);
  }
  w.cell_set.words = words;
  w.cell_set.count = 0;
  w.cell_set_busy = true;
  return &w.cell_set;
}

void lse_give_cell_set() { lse_work.cell_set_busy = false; }

bool lse_reserve_temporary(int64_t n) {
  LseWork& w = lse_work;
  // Only an exact size match is reused. Otherwise the old contents are dropped, and an n of 0
  // still asks for one entry, so a null pointer means failure.
  if (w.tmp_loc && w.tmp_loc_capacity == n) return true;
  std::free(w.tmp_loc);
  w.tmp_loc = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n > 0 ? n : 1) * 4));
  w.tmp_loc_capacity = w.tmp_loc ? n : 0;
  if (w.tmp_loc) return true;
  report_error("Memory allocation failed for temporary location layer (1).", kModule);
  return false;
}

int32_t lse_cache_static_list(int32_t m) {
  LseWork& w = lse_work;
  const int32_t* list = w.tmp_loc;
  // Lists match only with the same cells in the same order. On a match the temporary layer keeps
  // its storage; a new list takes it over, so the layer must be reserved again before it is next
  // written.
  for (int32_t i = 0; i < w.static_count; ++i)
    if (w.static_lengths[i] == m &&
        std::memcmp(w.static_lists[i], list, static_cast<size_t>(m) * sizeof(int32_t)) == 0)
      return i;
  if (w.static_count >= w.static_capacity) {
    const int32_t n = w.static_capacity + kStaticStep;
    auto* lengths = static_cast<int32_t*>(
        std::realloc(w.static_lengths, static_cast<size_t>(n) * sizeof(int32_t)));
    if (!lengths) {
      report_error("Error allocating static layer 2", kModule);
      return -1;
    }
    // Stored before the second realloc, which may fail; static_capacity stays unchanged until both
    // arrays have grown, so the next new list resizes both again.
    w.static_lengths = lengths;
    auto* lists = static_cast<int32_t**>(
        std::realloc(w.static_lists, static_cast<size_t>(n) * sizeof(int32_t*)));
    if (!lists) {
      report_error("Error allocating static layer 3", kModule);
      return -1;
    }
    w.static_lists = lists;
    w.static_capacity = n;
  }
  // The temporary layer's storage becomes the list; the layer is left empty.
  const int32_t i = w.static_count++;
  w.static_lists[i] = w.tmp_loc;
  w.static_lengths[i] = m;
  w.tmp_loc = nullptr;
  w.tmp_loc_capacity = 0;
  return i;
}

SimEvent* lse_take_record() {
  LseWork& w = lse_work;
  SimEvent* r = w.immediate_reserve;
  if (r) {
    w.immediate_reserve = r->next_slot;
    *r = SimEvent{};
    return r;
  }
  r = sim_event_take();
  if (!r) report_error("Allocating memory for a new event", "Func");
  return r;
}

void lse_count_scheduled_spread(int32_t change) {
  LseWork& w = lse_work;
  w.scheduled_spreads += change;
  if (w.scheduled_spreads <= w.scheduled_kept) return;
  // Doubling keeps requests to the scheduler's pool rare: counts rising from 1 to 7 ask for 2, 6
  // and 14 records. Near half of INT32_MAX the request is capped, as doubling could overflow.
  w.scheduled_kept = w.scheduled_spreads < INT32_MAX / 2 ? w.scheduled_spreads * 2 : INT32_MAX;
  sim_event_pool_keep(w.scheduled_kept);
}

void lse_give_record(SimEvent* record) {
  record->next_slot = lse_work.immediate_reserve;
  lse_work.immediate_reserve = record;
}

void lse_free_aux_layers() {
  // Agents go first, because the next call frees the agent pools and resets the state.
  agent_release_all();
  lse_release_work_state();
}

int lse_alloc_aux_layers() {
  LseWork& w = lse_work;
  std::free(w.tmp_loc);
  w.tmp_loc = nullptr;
  w.tmp_loc_capacity = 0;
  if (!allocate_layer(w.aux_prob, w.aux_prob_capacity, kProbabilityFailure)) return -1;
  if (!allocate_layer(w.aux_loc, w.aux_loc_capacity, kLocationFailure)) return -1;
  return 1;
}

void lse_release_work_state() {
  LseWork& w = lse_work;
  std::free(w.aux_loc);
  std::free(w.aux_prob);
  std::free(w.tmp_loc);
  std::free(w.cell_set.bits);
  std::free(w.cell_set.before);
  for (int32_t i = 0; i < w.static_count; ++i) std::free(w.static_lists[i]);
  std::free(w.static_lists);
  std::free(w.static_lengths);
  // Records still queued belong to a cascade in progress; none is at a run's start.
  while (SimEvent* r = w.immediate_reserve) {
    w.immediate_reserve = r->next_slot;
    sim_event_give(r);
  }
  free_pool(w.free_instances);
  free_pool(w.free_openings);
  free_pool(w.free_cells);
  free_pool(w.free_groups);
  free_pool(w.free_agents);
  if (w.scheduled_kept > 0) sim_event_pool_keep(0);
  const int32_t live_instances = w.live_instances;
  const int32_t live_openings = w.live_openings;
  const int32_t live_cells = w.live_cells;
  const int32_t scheduled_spreads = w.scheduled_spreads;
  // Clears the freed pointers, pool heads and stack tops together. The count of waiting spreads is
  // put back because lse_spread still counts down for them; from zero it would go negative.
  w = LseWork{};
  w.scheduled_spreads = scheduled_spreads;
  fn_layer_changed.store(0, std::memory_order_relaxed);
  // Records still live (held by a scheduler that was not drained) keep being counted.
  w.live_instances = live_instances;
  w.live_openings = live_openings;
  w.live_cells = live_cells;
}

void lse_release_work_state_if_idle() {
  const LseWork& w = lse_work;
  // A queued immediate record blocks the release as well as a live one, since a cascade in
  // progress still needs its list.
  if (w.live_instances == 0 && w.live_openings == 0 && w.live_cells == 0 &&
      w.immediate.first == nullptr)
    lse_release_work_state();
}

LseWorkStats lse_work_stats() {
  const LseWork& w = lse_work;
  return {w.live_instances,  w.live_openings,    w.live_cells,        w.static_count,
          w.static_capacity, w.aux_loc_capacity, w.aux_prob_capacity, w.immediate_peak};
}

const int32_t* lse_static_list(int32_t i, int32_t* length) {
  if (i < 0 || i >= lse_work.static_count) return nullptr;
  if (length) *length = lse_work.static_lengths[i];
  return lse_work.static_lists[i];
}

int64_t lse_list_region_cells(LandscapeEvent* e, int slot, int32_t static_list, int32_t origin,
                              int32_t* here) {
  Func* region = &e->slots[slot].main;
  Registry* reg = lse_slot_registry(e, slot);
  VariableFrame* f = e->frame;
  const int64_t cells = int64_t{reg->rows} * reg->cols;
  int32_t listed = 0;
  // Tested before the static list, so the whole map is written directly as indices 0 to cells - 1:
  // a grid of 3 rows and 4 columns gives 0 to 11.
  if (region->kind == FUNC_REGION_WHOLE_MAP && region->sub_count == 0) {
    if (!lse_reserve_locations(cells)) return -1;
    int32_t* c = lse_work.aux_loc + lse_work.aux_loc_top;
    for (int64_t i = 0; i < cells; ++i) c[i] = static_cast<int32_t>(i);
    return cells;
  }
  if (const int32_t* list = lse_static_list(static_list, &listed)) {
    // A copy: shuffles and swaps must not reorder the list that other instances share.
    if (!lse_reserve_locations(listed)) return -1;
    std::memcpy(lse_work.aux_loc + lse_work.aux_loc_top, list,
                sizeof(int32_t) * static_cast<size_t>(listed));
    return listed;
  }
  if (!func_kind_is_region(region->kind)) return 0;
  // One entry more than the grid has cells, so a list without repeated cells does not fill the
  // room; a count equal to the room can then mean that the list was cut short.
  if (!lse_reserve_locations(cells + 1)) return -1;
  *here = origin;
  // The frame still points at here after the return, so the caller's variable must outlive every
  // use of the slot.
  f->slots[VAR_CODE_LOCATION] = here;
  int64_t room = lse_work.aux_loc_capacity - lse_work.aux_loc_top;
  if (room > INT32_MAX) room = INT32_MAX;
  int64_t n = fn_list_region(reg, region, f, lse_work.aux_loc + lse_work.aux_loc_top,
                             static_cast<int32_t>(room));
  if (n == room) {
    // The region may hold more: count it, make room, list it again.
    *here = origin;
    f->slots[VAR_CODE_LOCATION] = here;
    // The pass without an output array only counts. Reserving may move the layer, so its address
    // is worked out again for the last pass, and the origin is set again before each pass.
    const int32_t m = fn_evaluate_region(reg, region, f, nullptr);
    if (!lse_reserve_locations(int64_t{m} + 1)) return -1;
    *here = origin;
    f->slots[VAR_CODE_LOCATION] = here;
    n = fn_evaluate_region(reg, region, f, lse_work.aux_loc + lse_work.aux_loc_top);
  }
  return n < 0 ? 0 : n;
}
