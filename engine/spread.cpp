// Spread of cell events: the scheduled spread handler and immediate mode.
#include "engine/spread.h"

#include "engine/selection.h"
#include "engine/work_state.h"
#include "runtime/error_report.h"

namespace {

// Runs the spread of cell events, either one at a time from the scheduler or as a whole cascade
// inside one time step. Both paths meet in one routine that points the event's frame at the source
// cell, lets the selection choose recipients and then runs the SPREAD TIMESTEP consequents. The
// cascade pops time slots from the immediate list in lse_work; cells queued while it runs join
// that list, and the loop ends when it is empty.
constexpr const char* kModule = "LSE";

void point_at_source(VariableFrame* f, CellEventInstance* s) {
  f->slots[VAR_CODE_LOCATION] = &s->location;
  f->slots[VAR_CODE_SOURCE_LOCATION] = &s->location;
  f->slots[VAR_CODE_CELL_VARS] = s->vars;
  f->slots[VAR_CODE_SOURCE_CELL_VARS] = s->vars;
}

// The spread of one cell event: its recipients chosen by the spread mode with it as source.
int spread_one(CellEventInstance* s, int immediate, bool scheduled) {
  LandscapeEvent* e = s->event;
  VariableFrame* f = e->frame;
  point_at_source(f, s);
  // Immediate mode leaves these three slots as they stand; a scheduled spread sets them itself,
  // because the frame belongs to the event and may hold another instance's values.
  if (scheduled) {
    f->slots[VAR_CODE_EVENT_ID] = &s->instance->id;
    f->slots[VAR_CODE_EVENT_VARS] = s->instance->vars;
    f->slots[VAR_CODE_CLUSTER_VARS] = s->opening->vars;
  }
  lse_run_at(e, LSE_SPREAD_OPENINGS, false, &s->location);
  const int result = lse_select(e->spread_mode, immediate, s->instance, s);
  // The selection may run transitions for other cells on the same frame, so the slots are pointed
  // back at this source before its consequents run.
  point_at_source(f, s);
  lse_run_at(e, LSE_SPREAD_TIMESTEP, true, &s->location);
  s->pending = 0;
  return result;
}

bool live_cell(const CellEventInstance* s) {
  if (lse_cell_is_live(s) && s->pending) return true;
  report_error("Attempt to spread a cell event that is not waiting for its spread", kModule);
  return false;
}

}  // namespace

double lse_immediate_clock() { return lse_work.immediate_clock; }

int32_t lse_spread(void* data, int32_t flag) {
  auto* s = static_cast<CellEventInstance*>(data);
  lse_count_scheduled_spread(-1);
  if (!live_cell(s)) return -1;
  if (flag != 0) {
    point_at_source(s->event->frame, s);
    s->pending = 0;
    lse_free_cell_event(s);
    lse_release_work_state_if_idle();
    return 1;
  }
  const int result = spread_one(s, 0, true);
  lse_free_cell_event(s);
  return result;
}

int lse_immediate_queue(CellEventInstance* cell, double t) {
  SimEvent* r = lse_take_record();
  if (!r) return -1;
  r->time = t;
  r->counted = 1;
  r->data = cell;
  elist_insert(&lse_work.immediate, r);
  if (++lse_work.immediate_length > lse_work.immediate_peak)
    lse_work.immediate_peak = lse_work.immediate_length;
  return 1;
}

int lse_immediate_mode(CellEventInstance* start, double d) {
  VariableFrame* f = start->event->frame;
  void* saved_location = f->slots[VAR_CODE_LOCATION];
  void* saved_source = f->slots[VAR_CODE_SOURCE_LOCATION];
  void* saved_source_vars = f->slots[VAR_CODE_SOURCE_CELL_VARS];
  EventList& list = lse_work.immediate;
  if (list.first) {
    report_error("Previous immediate mode didn't cleanup properly", kModule);
    return -1;
  }
  elist_init(&list);
  lse_work.immediate_length = 0;
  if (lse_immediate_queue(start, d) < 0) return -1;
  int result = 1;
  bool failed = false;
  while (list.first) {
    SimEvent* slot = elist_pop(&list);
    lse_work.immediate_clock = slot->time;
    SimEvent* r = slot;
    while (r) {
      // Strictly earlier times interrupt the slot, equal ones do not. With A, B and C at 2.0, a
      // cell that A queues at 1.5 runs before B.
      if (list.first && list.first->time < r->time) break;
      SimEvent* next = r->next_in_slot;
      auto* cell = static_cast<CellEventInstance*>(r->data);
      result = spread_one(cell, 1, false);
      // A failure does not stop the cascade: the remaining cells still run and are released, and
      // the call returns -1 at the end.
      if (result < 0) failed = true;
      if (cell != start) lse_free_cell_event(cell);
      lse_give_record(r);
      --lse_work.immediate_length;
      r = next;
    }
    if (r) {
      // Earlier times were queued meanwhile: the rest of this slot goes back in its order,
      // ahead of anything queued since at its own time, and the list stays in time order
      // however many earlier times there are.
      SimEvent* reversed = nullptr;
      // With B and C left, the reversal gives C, B; inserting each at the front then restores B,
      // C. They were never taken off immediate_length, so it is not raised here.
      while (r) {
        SimEvent* next = r->next_in_slot;
        r->next_in_slot = reversed;
        reversed = r;
        r = next;
      }
      while (reversed) {
        SimEvent* next = reversed->next_in_slot;
        reversed->next_slot = reversed->prev_slot = nullptr;
        reversed->counted = 1;
        elist_insert_lifo(&list, reversed);
        reversed = next;
      }
    }
  }
  f->slots[VAR_CODE_CELL_VARS] = start->vars;
  f->slots[VAR_CODE_SOURCE_CELL_VARS] = saved_source_vars;
  f->slots[VAR_CODE_LOCATION] = saved_location;
  f->slots[VAR_CODE_SOURCE_LOCATION] = saved_source;
  return failed ? -1 : result;
}
