// The simulation control library's process-wide state in one record, and its reset.
//
// `sim_control_state` holds the control's own words; the run settings and flags that the
// program's interface names (`g_simControl`, `sim_interactive`, `g_simLastPollTime`,
// `g_simPaintDone`, the control's pointers) keep their names in run_settings.h and
// sim_control.h, and `g_engineGate`, which other libraries take by name, in engine_gate.h.
// The record is constant-initialised, so other files' static initialisers may use it.
#pragma once

#include <atomic>
#include <cstdint>

struct SimControlState {
  // sim_control.cpp: the probe point the control installs beside its own hooks.
  std::atomic<int32_t (*)()> probe_point{nullptr};
  // sim_control.cpp: the desktop's count of image sends still queued (null without a desktop).
  std::atomic<const std::atomic<int32_t>*> pending_image_sends{nullptr};
};

extern constinit SimControlState sim_control_state;

// Puts the library back as the process started, for tests between cases, with the control
// closed or idle: the run settings at their defaults (1 run, 36525 minor units, step 1, no
// step pending, normal priority), started from the control, no poll yet, paint done, no probe
// point, no pending image sends. The state of the simulation is the runtime's
// (runtime_reset_state).
void sim_control_reset_state();
