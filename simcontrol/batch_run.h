// A whole simulation of the registered dynamic models without a window: the control is opened
// in batch mode, the simulation thread runs every run to its end, and the call returns once
// the thread has ended. What a script's START SIMULATION and WAIT do in batch mode, for
// callers that only want the simulation run (tests, benchmarks, small tools).
#pragma once

#include "simcontrol/sim_control.h"

// Runs `runs` runs of `length` (minor time units) and waits for their end. 1 when the
// simulation thread ran to its end, 0 when the control was open already or the thread could
// not start. Failures of the models are reported by the models themselves. User-interface
// thread; the control is closed again before the return.
int sim_run_batch(int runs, double length, const SimModelInfo* model = nullptr);
