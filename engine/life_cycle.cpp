// Life cycle of landscape events: records, init and occurrence handlers, rescheduling and the
// cell transition.
#include "engine/life_cycle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/selection.h"
#include "engine/spread.h"
#include "engine/work_state.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"

// Creates, runs and releases the pooled records of running landscape events. The init handler
// schedules instances; an occurrence selects cells and reschedules itself; a cell transition may
// queue spread. Ownership is by counting: an instance counts its open clusters, an opening its
// live cells, and a cell with pending set is still awaited by a queue. Releasing the last cell
// closes its opening, and the last opening closes the instance. Expressions see the current
// records only through the frame slots, so these must be pointed at the right record before a
// slot's expressions run.
int32_t lse_zero_location = 0;

namespace {

constexpr const char* kModule = "LSE";
// The three marks differ, so a check also rejects a record of another kind, not just one that was
// given back.
constexpr uint32_t kInstanceMagic = 0x4C534549;  // "LSEI"
constexpr uint32_t kOpeningMagic = 0x4C53454F;   // "LSEO"
constexpr uint32_t kCellMagic = 0x4C534543;      // "LSEC"
constexpr double kPi = 3.1415926535898;

// Records come from the work state's pools by variable count; a record given back loses its
// live mark.
template <class R>
void give_record(void** pool, R* r) {
  r->magic = 0;
  lse_give_pooled(pool, r);
}

void report_released(const char* what) {
  char text[120];
  std::snprintf(text, sizeof text, "Attempt to use a released %s", what);
  report_error(text, kModule);
}

// Frees the instance record; frame slots 10 and 4 and the event's current reference follow.
void release_instance(EventInstance* inst) {
  LandscapeEvent* e = inst->event;
  VariableFrame* f = e->frame;
  // The variables of the newest instance are about to return to the pool, so both references to
  // them are dropped. When an older instance ends, the frame goes back to the newest one's
  // variables instead.
  if (e->current_vars == inst->vars) {
    e->current_vars = nullptr;
    f->slots[VAR_CODE_EVENT_VARS] = nullptr;
  } else {
    f->slots[VAR_CODE_EVENT_VARS] = e->current_vars;
  }
  f->slots[VAR_CODE_EVENT_ID] = nullptr;
  --lse_work.live_instances;
  give_record(lse_work.free_instances, inst);
}

// Leaves current_vars alone, which keeps naming the newest instance even while an older one is
// being worked on.
void point_at_instance(VariableFrame* f, EventInstance* inst) {
  f->slots[VAR_CODE_EVENT_ID] = &inst->id;
  f->slots[VAR_CODE_EVENT_VARS] = inst->vars;
}

double coef(const Func& f, int i) { return i < f.coef_count ? f.coefs[i] : 0.0; }

bool region_kind(int kind) {
  // Relies on the region kinds being consecutive in their enumeration; a kind added outside this
  // range would not count as a region.
  return kind >= FUNC_REGION_WHOLE_MAP && kind <= FUNC_REGION_LOCATION_LIST;
}

int64_t clamp_count(double v, int64_t cells) {
  // The negated test also turns NaN into 0, and the upper limit is applied before the cast so that
  // a huge product cannot overflow it.
  if (!(v > 0)) return 0;
  if (v > static_cast<double>(cells)) return cells;
  return static_cast<int64_t>(v);
}

// The number of cells a spread region can hold, by its kind.
int64_t spread_bound(const LandscapeEvent* e, int64_t rows, int64_t cols) {
  const Func& f = e->slots[LSE_SPREAD_LOCATION].main;
  if (!e->spread_flag || !region_kind(f.kind)) return 0;
  const int64_t cells = rows * cols;
  // Corners are truncated first and both ends count: coefficients 2, 3, 5, 9 give (5-2+1) *
  // (9-3+1) = 28 cells. An inverted rectangle gives 0.
  if (f.kind == FUNC_REGION_RECT && f.sub_count <= 1) {
    const double h = std::trunc(coef(f, 2)) - std::trunc(coef(f, 0)) + 1;
    const double w = std::trunc(coef(f, 3)) - std::trunc(coef(f, 1)) + 1;
    return h > 0 && w > 0 ? clamp_count(h * w, cells) : 0;
  }
  if (f.kind == FUNC_REGION_CENTRED && f.sub_count <= 1)
    return clamp_count(std::ceil(kPi * coef(f, 1) * coef(f, 1)), cells);
  // A line is bounded by the map diagonal, rounded up: 30 rows by 40 columns give 50.
  if (f.kind == FUNC_REGION_VECTOR)
    return static_cast<int64_t>(std::ceil(std::sqrt(double(rows * rows + cols * cols))));
  if (f.kind == FUNC_REGION_LOCATION_LIST && f.form == 0) return f.sub_count + f.coef_count;
  return cells;
}

// The probability capacity of an initiation region that is not cached.
int64_t location_bound(const LandscapeEvent* e, int64_t rows, int64_t cols) {
  const Func& f = e->slots[LSE_EVENT_LOCATION].main;
  const int64_t cells = rows * cols;
  if (f.kind == FUNC_REGION_RECT && f.sub_count <= 1)
    return clamp_count(std::trunc((coef(f, 2) - coef(f, 0) + 1) * (coef(f, 3) - coef(f, 1) + 1)),
                       cells);
  // The difference of two squares: coefficients 2 and 5 give 11 * 11 - 3 * 3 = 112 cells.
  if (f.kind == FUNC_REGION_CENTRED && f.sub_count <= 1) {
    const double outer = 2 * coef(f, 1) + 1, inner = 2 * coef(f, 0) - 1;
    return clamp_count(std::trunc(outer * outer - inner * inner), cells);
  }
  if (f.kind == FUNC_REGION_VECTOR)
    return static_cast<int64_t>(std::ceil(std::sqrt(double(rows * rows + cols * cols))));
  if (f.kind == FUNC_REGION_LOCATION_LIST) {
    // Forms 0 and 1 list their entries directly. For higher forms coefficient 0 is the index of a
    // registry variable whose channel count is the bound; an index outside the defined variables
    // falls back to the whole map.
    if (f.form <= 1) return f.sub_count + f.coef_count;
    const Registry* r = e->registry;
    const int i = static_cast<int>(std::trunc(coef(f, 0)));
    if (r && i >= 0 && i < r->numDefinedVars) return r->entries[i].numChannels;
    return cells;
  }
  return cells;
}

// Only a region with an odd form is cached, and only if clusters are asked for. A whole-map region
// with no sub-expression is left out, so no list is built for it.
bool static_location(const LandscapeEvent* e) {
  const Func& loc = e->slots[LSE_EVENT_LOCATION].main;
  if (!region_kind(loc.kind) || (loc.form & 1) == 0) return false;
  if (e->slots[LSE_NUMBER_OF_CLUSTERS].main.kind == FUNC_ZERO) return false;
  return loc.kind != FUNC_REGION_WHOLE_MAP || loc.sub_count >= 1;
}

SimEventHandler occurrence_of(const LandscapeEvent* e) {
  return e->occurrence_handler ? e->occurrence_handler : lse_landscape_occurrence;
}

// Schedules the instance's next occurrence after t; an instance that the scheduler does not
// take (a delay that is NaN or an unknown negative code) ends at once.
int schedule_occurrence(LandscapeEvent* e, EventInstance* inst, double t) {
  // Only 1 means the scheduler holds the instance. On any other result it is freed here, since
  // nothing else would reach it, and a result of 0 still counts as success so that init goes on to
  // the next instance.
  const int r = sim_schedule_event(t, occurrence_of(e), inst, 1);
  if (r == 1) return 1;
  lse_free_instance(inst);
  return r < 0 ? -1 : 1;
}

}  // namespace

bool lse_cache_static_region(LandscapeEvent* e, int slot, int32_t* list, int64_t* m_out) {
  VariableFrame* f = e->frame;
  Registry* reg = lse_slot_registry(e, slot);
  Func* region = &e->slots[slot].main;
  // No cell exists yet, but the region is evaluated with both location slots set, so they borrow a
  // dummy location 0. It has static storage and therefore cannot dangle.
  lse_zero_location = 0;
  f->slots[VAR_CODE_LOCATION] = &lse_zero_location;
  f->slots[VAR_CODE_SOURCE_LOCATION] = &lse_zero_location;
  // The first pass, without a list, only counts; the second fills the buffer reserved from that
  // count, with one extra place for the closing -1.
  int32_t m = fn_evaluate_region(reg, region, f, nullptr);
  if (!lse_reserve_temporary(int64_t{m} + 1)) return false;
  const int32_t listed = fn_evaluate_region(reg, region, f, lse_work.tmp_loc);
  // The two evaluations may differ in length; the smaller count keeps unfilled places out of the
  // list.
  if (listed < m) m = listed;
  lse_work.tmp_loc[m] = -1;
  const int32_t index = lse_cache_static_list(m);
  if (index < 0) return false;
  *list = index;
  // lse_landscape_init sizes the probabilities from this longest list once all instances exist.
  if (m > lse_work.static_longest) lse_work.static_longest = m;
  f->slots[VAR_CODE_LOCATION] = nullptr;
  f->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  *m_out = m;
  return true;
}

// The new instance becomes the current one of both event and frame, so a caller still working on
// an older instance must point the frame back. On failure the output is null and no count has
// changed.
int lse_new_instance(LandscapeEvent* event, EventInstance** out) {
  *out = nullptr;
  auto* r = lse_take_record<EventInstance>(lse_work.free_instances, event->registry,
                                           &Registry::numEventVars,
                                           "Memory allocation failed for event instance.");
  if (!r) return -1;
  r->event = event;
  r->id = event->next_instance++;
  r->start_time = sim_get_time();
  r->open_clusters = 0;
  r->static_list = -1;
  r->magic = kInstanceMagic;
  ++lse_work.live_instances;
  point_at_instance(event->frame, r);
  event->current_vars = r->vars;
  *out = r;
  return 1;
}

// Counts at once as an open cluster of its instance while holding no cells. It must therefore gain
// a cell, whose release closes it, or be given to lse_discard_opening; otherwise the instance
// stays open.
int lse_new_opening(EventInstance* instance, OpeningInstance** out) {
  *out = nullptr;
  LandscapeEvent* e = instance->event;
  auto* r = lse_take_record<OpeningInstance>(lse_work.free_openings, e->registry,
                                             &Registry::numClusterVars,
                                             "Memory allocation failed for opening instance.");
  if (!r) return -1;
  r->instance = instance;
  r->live_cells = 0;
  r->magic = kOpeningMagic;
  ++lse_work.live_openings;
  e->frame->slots[VAR_CODE_CLUSTER_VARS] = r->vars;
  ++instance->open_clusters;
  *out = r;
  return 1;
}

int lse_new_cell_event(OpeningInstance* opening, CellEventInstance** out) {
  *out = nullptr;
  EventInstance* inst = opening->instance;
  LandscapeEvent* e = inst->event;
  auto* r =
      lse_take_record<CellEventInstance>(lse_work.free_cells, e->registry, &Registry::numCellVars,
                                         "Memory allocation failed for cell event instance.");
  if (!r) return -1;
  r->event = e;
  r->opening = opening;
  r->instance = inst;
  r->location = 0;
  r->source_location = -1;
  // Not yet awaited by any queue, so the cell can be freed until a transition sets this.
  r->pending = 0;
  r->magic = kCellMagic;
  ++lse_work.live_cells;
  lse_point_at_cell_vars(e->frame, r->vars);
  ++opening->live_cells;
  *out = r;
  return 1;
}

bool lse_cell_is_live(const CellEventInstance* cell) { return cell && cell->magic == kCellMagic; }

// For an opening without cells. It runs neither END CLUSTER nor END EVENT and never releases the
// instance, even when the count falls to 0.
void lse_discard_opening(OpeningInstance* opening) {
  --opening->instance->open_clusters;
  --lse_work.live_openings;
  opening->instance->event->frame->slots[VAR_CODE_CLUSTER_VARS] = nullptr;
  give_record(lse_work.free_openings, opening);
}

void lse_free_instance(EventInstance* instance) {
  if (!instance) return;
  if (instance->magic != kInstanceMagic) {
    report_released("event instance");
    return;
  }
  // Cells still refer to this instance; the release of the last one frees it through
  // lse_free_cell_event, so leaving it here loses nothing.
  if (instance->open_clusters > 0) return;
  LandscapeEvent* e = instance->event;
  point_at_instance(e->frame, instance);
  lse_run_all(e, LSE_FINAL_EVENT);
  release_instance(instance);
}

void lse_free_cell_event(CellEventInstance* cell) {
  if (!cell) return;
  if (cell->magic != kCellMagic) {
    report_released("cell event instance");
    return;
  }
  // A queue still holds the cell's address; pending must be cleared before the cell can go.
  if (cell->pending) return;
  LandscapeEvent* e = cell->event;
  VariableFrame* f = e->frame;
  OpeningInstance* op = cell->opening;
  // Other cells may have run since this one, so the frame is pointed at this cell and its opening
  // before the end expressions are evaluated.
  f->slots[VAR_CODE_CELL_VARS] = cell->vars;
  f->slots[VAR_CODE_CLUSTER_VARS] = op->vars;
  lse_run_at(e, LSE_END_AGENT, false, &cell->location);
  // Endings run from the inside out: END AGENT, END CLUSTER, END EVENT. The cell's location serves
  // the first two and the outer records must exist for the inner ones, so each record goes back
  // only after its own expressions have run.
  if (--op->live_cells <= 0) {
    lse_run_at(e, LSE_END_CLUSTER, false, &cell->location);
    EventInstance* inst = op->instance;
    if (--inst->open_clusters <= 0) {
      point_at_instance(f, inst);
      lse_run_all(e, LSE_END_EVENT);
      // This path ends an instance that no longer awaits an occurrence: END EVENT has run, and
      // FINAL EVENT is left to lse_free_instance.
      release_instance(inst);
    }
    --lse_work.live_openings;
    give_record(lse_work.free_openings, op);
    f->slots[VAR_CODE_CLUSTER_VARS] = nullptr;
  }
  // Slots are cleared only where they refer to this cell, because they may already point at
  // another cell that is still in use.
  void** slots = f->slots;
  if (slots[VAR_CODE_CELL_VARS] == cell->vars) slots[VAR_CODE_CELL_VARS] = nullptr;
  if (slots[VAR_CODE_SOURCE_CELL_VARS] == cell->vars) slots[VAR_CODE_SOURCE_CELL_VARS] = nullptr;
  for (int code : {VAR_CODE_LOCATION, VAR_CODE_SOURCE_LOCATION})
    if (slots[code] == &cell->location || slots[code] == &cell->source_location)
      slots[code] = nullptr;
  --lse_work.live_cells;
  give_record(lse_work.free_cells, cell);
}

int lse_landscape_init(LandscapeEvent* event) {
  if (!event) return 1;
  VariableFrame* f = event->frame;
  Registry* reg = event->registry;
  if (!f || !reg) {
    report_error("Attempt to start a landscape event without registry or frame", kModule);
    return -1;
  }
  f->slots[VAR_CODE_LOCATION] = nullptr;
  f->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  const int64_t rows = reg->rows > 0 ? reg->rows : 0;
  const int64_t cols = reg->cols > 0 ? reg->cols : 0;
  const int64_t cells = rows * cols;
  const int64_t S = spread_bound(event, rows, cols);
  const bool prob_used = event->slots[LSE_PROB_INIT].main.kind != FUNC_ZERO;

  // The preliminaries come before the value, which they may influence; the rounded value is the
  // number of instances to start.
  lse_run_all(event, LSE_INITIAL_STATE);
  const int64_t n = lse_round_count(lse_value(event, LSE_INITIAL_STATE));
  bool used_static = false;
  for (int64_t i = 0; i < n; ++i) {
    EventInstance* inst = nullptr;
    if (lse_new_instance(event, &inst) < 0) return -1;
    lse_run_all(event, LSE_START_EVENT);
    lse_run_all(event, LSE_INITIAL_STATE, true);
    if (static_location(event)) {
      int64_t m = 0;
      if (!lse_cache_static_region(event, LSE_EVENT_LOCATION, &inst->static_list, &m)) {
        // No cluster is open yet, so this really frees the instance and runs FINAL EVENT on the
        // way.
        lse_free_instance(inst);
        return -1;
      }
      used_static = true;
      // Initiation cells come from the cached list, so the buffer holds spread cells, plus the m
      // listed ones when probabilities are used.
      lse_need_locations(prob_used ? m + S : S);
    } else {
      // Without a cached list there is room for the whole map, at most 1000 spread cells and one
      // more place. A 100 by 100 map with a spread bound of 29 needs 10030.
      lse_need_locations(cells + (S < 1000 ? S : 1000) + 1);
    }
    point_at_instance(f, inst);
    lse_run_all(event, LSE_RETURN_TIME);
    // Evaluated anew for each instance, so instances of one event may first occur at different
    // times.
    const double t = lse_value(event, LSE_RETURN_TIME);
    if (schedule_occurrence(event, inst, t) < 0) return -1;
  }
  int64_t need = 1;
  if (prob_used && event->slots[LSE_NUMBER_OF_CLUSTERS].main.kind != FUNC_ZERO)
    need = S + (used_static ? lse_work.static_longest : location_bound(event, rows, cols));
  // The same ceiling as for locations: the map, 1000 spread cells and one more.
  if (need > cells + 1001) need = cells + 1001;
  lse_need_probabilities(need);
  return 1;
}

int32_t lse_landscape_occurrence(void* data, int32_t flag) {
  auto* inst = static_cast<EventInstance*>(data);
  if (!inst || inst->magic != kInstanceMagic) {
    report_released("event instance");
    return -1;
  }
  // A nonzero flag ends the instance instead of running it. If clusters are still open the free
  // does nothing, and their last cell releases the record later.
  if (flag != 0) {
    lse_free_instance(inst);
    lse_release_work_state_if_idle();
    return 1;
  }
  LandscapeEvent* e = inst->event;
  VariableFrame* f = e->frame;
  f->slots[VAR_CODE_LOCATION] = nullptr;
  f->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  point_at_instance(f, inst);
  // A hold on the instance during selection: without it, cells that end at once could bring the
  // count to 0 and release the record still in use here.
  ++inst->open_clusters;
  lse_run_all(e, LSE_RETURN_TIME, true);
  lse_run_all(e, LSE_NUMBER_OF_CLUSTERS);
  const int selected = lse_select(e->initiation_mode, 0, inst, nullptr);
  // The hold is dropped. If no cluster outlived the selection, END EVENT runs here, since no later
  // cell release will do it; the record stays allocated for lse_reschedule to reuse.
  if (--inst->open_clusters <= 0) {
    point_at_instance(f, inst);
    lse_run_all(e, LSE_END_EVENT);
  }
  f->slots[VAR_CODE_LOCATION] = nullptr;
  f->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  const int rescheduled = lse_reschedule(e, inst);
  // A failed selection is reported only after rescheduling, so the instance is still passed on or
  // freed.
  return selected < 0 ? -1 : rescheduled;
}

int lse_reschedule(LandscapeEvent* event, EventInstance* instance) {
  if (!event) return 1;
  if (!instance) return -1;
  EventInstance* next = instance;
  // Nothing refers to the old occurrence any more, so the same record goes on under a new number
  // with its variables kept.
  if (instance->open_clusters <= 0) {
    instance->id = event->next_instance++;
    point_at_instance(event->frame, instance);
  } else {
    // Living cells still use the old instance, so the next occurrence needs its own record. The
    // variables are copied before START EVENT runs, so its expressions start from the old values
    // and may change them; the cached list is shared by index.
    if (lse_new_instance(event, &next) < 0) return -1;
    std::memcpy(next->vars, instance->vars, sizeof(double) * static_cast<size_t>(next->var_count));
    lse_run_all(event, LSE_START_EVENT);
    next->static_list = instance->static_list;
  }
  lse_run_all(event, LSE_RETURN_TIME);
  const double t = lse_value(event, LSE_RETURN_TIME);
  // Zero, negative and NaN times all end the chain of occurrences, and freeing the instance runs
  // FINAL EVENT. The first scheduling in lse_landscape_init instead passes any time to the
  // scheduler.
  if (t > 0) {
    const int r = sim_schedule_event(t, occurrence_of(event), next, 1);
    if (r != 1) {
      lse_free_instance(next);
      return -1;
    }
  } else {
    lse_free_instance(next);
  }
  return 1;
}

int lse_cell_transition(CellEventInstance* cell, int immediate) {
  LandscapeEvent* e = cell->event;
  VariableFrame* f = e->frame;
  lse_run_at(e, LSE_TRANSITIONS, false, &cell->location);
  f->slots[VAR_CODE_LOCATION] = &cell->location;
  const double v = lse_value(e, LSE_TRANSITIONS);
  // Written as a negation so that NaN also means no transition. The consequents and the spread
  // time are evaluated only past this point.
  if (!(v > 0)) {
    cell->pending = 0;
    return 1;
  }
  lse_run_at(e, LSE_TRANSITIONS, true, &cell->location);
  if (!e->spread_flag) {
    cell->pending = 0;
    return 1;
  }
  lse_run_at(e, LSE_SPREAD_TIMESTEP, false, &cell->location);
  f->slots[VAR_CODE_LOCATION] = &cell->location;
  const double t = lse_value(e, LSE_SPREAD_TIMESTEP);
  // Set before the cell is handed to any queue, so that lse_free_cell_event leaves it alone
  // meanwhile; the failure branches below take it back.
  cell->pending = 1;
  if (t >= 0) {
    const int r = sim_schedule_event(t, lse_spread, cell, 1);
    if (r != 1) cell->pending = 0;
    else lse_count_scheduled_spread(1);
    return r;
  }
  // A negative time asks for immediate spread, its magnitude being the time. Outside immediate
  // mode the cell starts that mode; inside it joins the queue. With the immediate clock at 10,
  // -2.5 is queued for 12.5, or for 2.5 when the time is absolute.
  if (t < 0) {
    if (!immediate) return lse_immediate_mode(cell, -t);
    const bool absolute = (e->options[LSE_SPREAD_TIMESTEP] & LSE_OPTION_ABSOLUTE) != 0;
    const int r = lse_immediate_queue(cell, absolute ? -t : lse_immediate_clock() - t);
    if (r < 0) cell->pending = 0;
    return r;
  }
  // A spread time that is not a number has no place in time: the cell does not spread.
  cell->pending = 0;
  // Reported once per work state, as the same expression may fail for very many cells.
  if (!lse_work.nan_spread_reported) {
    lse_work.nan_spread_reported = 1;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Landscape event %s: SPREAD TIMESTEP is not a number; the cell does not spread",
                  e->name);
    report_error(text, kModule);
  }
  return 1;
}
