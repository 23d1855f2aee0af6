// The simulation and timing commands of scenario scripts: START SIMULATION, SET PRIORITY,
// DRY RUN, RESET OUTPUT, SCHEDULE (with the handler that runs a scheduled body on the
// simulation clock), PAUSE and WAIT; and the binding of the wait for a running simulation to
// the simulation control.
//
// START SIMULATION opens the control through the current document's Simulate command
// (CMarboDoc::OnSimulate) and starts the run in the control's script mode; the script goes on
// at once with the commands that never wait. Scheduled bodies run on the simulation thread.
#pragma once

#include <cstdint>

#include "scenario/scenario_command_list.h"

// The family routine of the SIMULATION commands (install it as ScenarioCommandRoutines::
// simulation).
int scenario_simulation_command(CScenarioCommand& command, int in_schedule);

// The scheduler's handler of a SCHEDULE command (its data): flag 0 runs the body with the
// in-schedule flag 1, then schedules itself again after the re-evaluated delay while that is
// above 0. Any other flag, or no command, does nothing. 1, or 0 when the body or the delay
// failed (that ends this chain of firings only).
int32_t scenario_schedule_callback(void* schedule, int32_t flag);

// The sleep of PAUSE: hours * 3,600,000 ms truncated toward zero; 0 (no sleep) for counts
// that are not positive or do not fit 32 bits, and for NaN.
int32_t scenario_pause_milliseconds(double hours);

// The wait for a running simulation as the simulation control and the document table give it.
ScenarioSimAccess scenario_controller_sim_access();

// Ends the sleeps of PAUSE and WAIT on the script's thread within 50 ms; they then give 0, so
// the script stops. Async-signal-safe. The request stays until it is cleared.
void scenario_request_stop();
void scenario_clear_stop();
