// The simulation clock and the discrete-event scheduler.
//
// One clock, end time and run number for the program, four event queues (main, current
// time step, triggers, end of run), a pre-run list kept across runs and a pool of recycled
// records. The simulation thread drives runs with sim_run; other threads may schedule and
// cancel at any time. While no other thread uses them, the thread inside sim_run reaches the
// queues and the pool without locking; otherwise they are guarded by one short lock that is
// never held while a handler runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/event_list.h"
#include "runtime/sim_hooks.h"

// Delay codes of sim_schedule_event besides delays of 0 or more.
constexpr double SIM_DELAY_CURRENT_STEP = -1.0;  // later in the current time step
constexpr double SIM_DELAY_TRIGGER = -2.0;       // after the first step beyond the earliest event
constexpr double SIM_DELAY_END_OF_RUN = -3.0;    // at the end of the run

// Most records the pool keeps; records given back beyond it are freed.
constexpr int32_t SIM_POOL_LIMIT = 1000;

// After this many events of one time step the control is polled.
constexpr int32_t SIM_EVENTS_PER_POLL = 10001;

// 0 at a run's start; after each poll the state the control returned; 3 ends the run.
extern std::atomic<int32_t> sim_loop_state;

int sim_set_length(double length);
int32_t sim_is_running();
double sim_get_time();
double* sim_time_ptr();
double sim_get_end_time();
double* sim_end_time_ptr();
void sim_set_end_time(double time);
int32_t sim_get_run();
int32_t* sim_run_ptr();
// The time and run of the last time step whose events the run loop began to fire (0 and 0
// before any); the clearing at a run's end leaves them. After a stop: where the records end.
struct SimStep {
  double time;
  int32_t run;
};
SimStep sim_last_step();
// Ends the run under way at its next event; async-signal-safe.
void sim_request_stop();

int sim_schedule_event(double delay, SimEventHandler handler, void* data, int32_t counted);
int sim_schedule_pre_run_event(double time, SimEventHandler handler, void* data, int32_t counted);
int sim_cancel_event(SimEventHandler handler, void* data, int32_t counted);
double sim_run(int32_t run);
int sim_clear_events(int32_t flag);
int sim_sleep(int32_t ms);
// Called by the simulation thread before it waits on anything another thread may need to do
// first (a paused run, a box, a probe, a control's poll): until its next loop passes, other
// threads reach the queues at once.
void sim_release_queues();
// How often the queue lock has been taken since the program started (for tests).
int64_t sim_queue_lock_count();

// The record pool, shared with the other users of event lists. Records are allocated with
// new (elist_clear deletes them). sim_event_take gives a cleared record, or null after
// reporting a failed allocation; sim_event_give recycles one (deleting it when the pool is full).
SimEvent* sim_event_take();
void sim_event_give(SimEvent* record);
int32_t sim_event_pool_count();
// Lets the pool keep up to n records (never fewer than SIM_POOL_LIMIT), so that a user that
// keeps n records scheduled at once takes them back from the pool; n <= 0 restores the limit
// and frees the records beyond it.
void sim_event_pool_keep(int32_t n);
