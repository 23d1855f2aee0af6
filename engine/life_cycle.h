// The life cycle of a landscape event: its run-time records (event instances, openings and
// cell events), the init and occurrence handlers, rescheduling, the cell transition and the
// engine's work state that the event and agent handlers share.
//
// An event instance occurs again and again on the scheduler; at each occurrence it chooses
// initiation cells (engine/selection.h), each opening a cluster whose cells make transitions
// and may spread (engine/spread.h). Every handler here runs on the simulation thread and
// touches no user interface. The work state is module-wide and unlocked: lse_free_aux_layers
// resets it at the start of every run, and it is released at the end of a run once the last
// record has gone.
#pragma once

#include <cstdint>

#include "engine/landscape_event.h"

struct OpeningInstance;

// One occurrence chain of an event.
struct EventInstance {
  LandscapeEvent* event;
  int32_t id;             // frame slot 4 points here
  double start_time;      // the clock when the instance was created
  int32_t open_clusters;  // openings with cell events, plus one during an occurrence
  int32_t static_list;    // position of the cached EVENT LOCATION list, -1 for none
  uint32_t magic;         // live-record mark; a released record is refused
  int32_t var_count;
  double* vars;  // the event variables, var_count doubles
};

// One cluster.
struct OpeningInstance {
  EventInstance* instance;
  int32_t live_cells;  // cell events of the cluster not yet released
  uint32_t magic;
  int32_t var_count;
  double* vars;  // the opening variables, zero at creation
};

// One cell of a cluster.
struct CellEventInstance {
  LandscapeEvent* event;
  OpeningInstance* opening;
  EventInstance* instance;
  int32_t location;         // cell index
  int32_t source_location;  // the cell that spread to this one, -1 for none
  int16_t pending;          // held by a selection or waiting for its spread: never released
  uint32_t magic;
  int32_t var_count;
  double* vars;  // the cell variables, zero at creation
};

// Record creation; 1, or -1 after reporting a failed allocation.
int lse_new_instance(LandscapeEvent* event, EventInstance** out);
int lse_new_opening(EventInstance* instance, OpeningInstance** out);
int lse_new_cell_event(OpeningInstance* opening, CellEventInstance** out);
// Releases an instance without open clusters (FINAL EVENT list A runs first); nothing for
// null, while clusters are open, or for a record already released (reported).
void lse_free_instance(EventInstance* instance);
// Releases a cell event that is not pending, with the END lists of its cell, its cluster and
// its instance as they end; nothing for null or pending, a released record is reported.
void lse_free_cell_event(CellEventInstance* cell);

// The handlers of landscape events (lse_schedule_event installs them for type 1).
int lse_landscape_init(LandscapeEvent* event);
int32_t lse_landscape_occurrence(void* instance, int32_t flag);
int lse_reschedule(LandscapeEvent* event, EventInstance* instance);
// The transition of a chosen cell whose location is set; immediate is set when the
// selection runs inside immediate mode. 1, the scheduler's or immediate mode's result, or -1.
int lse_cell_transition(CellEventInstance* cell, int immediate);

// Work layers. lse_free_aux_layers starts a run: it releases the whole work state (layers,
// capacities, static location lists, record pools); the init handlers then record the
// capacities they need and lse_alloc_aux_layers allocates them (1, or -1 reported).
void lse_free_aux_layers();
int lse_alloc_aux_layers();

// Counters of the work state, for tests and benchmarks.
struct LseWorkStats {
  int32_t live_instances;
  int32_t live_openings;
  int32_t live_cells;
  int32_t static_lists;     // cached static location lists
  int32_t static_capacity;  // entries the cache has room for
  int64_t aux_location_capacity;
  int64_t aux_probability_capacity;
  int32_t immediate_peak;  // longest immediate list since the work state was reset
};
LseWorkStats lse_work_stats();
// The cached static location list at position i (ending with -1) and its length; null when
// there is none.
const int32_t* lse_static_list(int32_t i, int32_t* length);
