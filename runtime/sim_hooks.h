// The run-state word and the simulation-control hooks that the scheduler and the control
// kinds call. The simulation control installs its own routines at start-up; until then (and
// in tests and batch runs) the defaults below apply.
#pragma once

#include <atomic>
#include <cstdint>

enum SimStateCode : int32_t { SIM_RUNNING = 0, SIM_PAUSED = 2, SIM_STOPPED = 3 };

// 0 running, 2 paused, 3 stopped; starts at 3. Written by the simulation control from any
// thread; prefer sim_set_state, which also wakes a paused wait at once.
extern std::atomic<int32_t> sim_state;
void sim_set_state(int32_t state);

// A stop of the whole program (a stop signal in batch mode): the readers of long files give up
// at their next block, so that the program ends soon. Async-signal-safe; a reset clears it.
void program_request_stop();
bool program_stop_requested();

// The defaults, for a control that wants to wrap them.
int32_t sim_default_poll();
int32_t sim_default_wait_while_paused();
int32_t sim_default_set_thread_critical(int32_t on);
int32_t sim_default_ask_continue(const char* text);
int32_t sim_default_probe_point();

// Each member defaults to the real routine; a null member also takes the default. The
// simulation thread may hold the event queues without a lock while it runs (see
// sim_release_queues in runtime/scheduler.h): the wrappers below let go of them before the
// pause wait, the continue prompt and the probe; a poll that may itself wait for another
// thread (a hold of the engine gate) calls sim_release_queues() before it waits.
struct SimControlHooks {
  int32_t (*poll)() = sim_default_poll;
  int32_t (*wait_while_paused)() = sim_default_wait_while_paused;
  int32_t (*set_thread_critical)(int32_t on) = sim_default_set_thread_critical;
  int32_t (*ask_continue)(const char* text) = sim_default_ask_continue;
  int32_t (*probe_point)() = sim_default_probe_point;
};

// Replaces the hooks (null members take the defaults); sim_install_hooks({}) restores them all.
void sim_install_hooks(const SimControlHooks& hooks);

// Returns sim_state. The default is throttled: it does its work only when the clock is 0 or
// has advanced by at least 1.0 since the last poll that did; without a control window there
// is no work beyond that.
int32_t sim_poll();
// Sleeps in 250 ms steps while sim_state is 2; returns sim_state.
int32_t sim_wait_while_paused();
// Time-critical priority for the calling thread when on is non-zero, normal when 0;
// returns 1 when the priority was set, 0 when the system refused.
int32_t sim_set_thread_critical(int32_t on);
// Shows the text with OK and Cancel (unless stopped); Cancel stops the simulation. Returns 0.
int32_t sim_ask_continue(const char* text);
// Gives the probe window a chance to refresh; without one it does nothing. Returns 0.
int32_t sim_probe_point();
