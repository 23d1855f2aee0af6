// Spread and immediate mode. A cell event whose transition succeeds spreads after the delay
// its SPREAD TIMESTEP gives: a delay of 0 or more goes through the scheduler (lse_spread), a
// negative one is handled within the current time step by immediate mode, a private
// time-ordered list that runs the whole cascade without advancing the simulation clock.
// Simulation thread only.
#pragma once

#include <cstdint>

#include "engine/life_cycle.h"

// The scheduler's handler of a spread: flag 0 spreads and releases the cell event (the
// selection's result), flag -1 only releases it (1).
int32_t lse_spread(void* cell, int32_t flag);
// Runs the spread of the cell event at immediate time d > 0 and everything it causes; the
// last selection's result, 1 when none, or -1. The cell event is left to its selection.
int lse_immediate_mode(CellEventInstance* cell, double d);
// Queues a cell event in the running immediate list at time t; 1, or -1 reported.
int lse_immediate_queue(CellEventInstance* cell, double t);
// The time of the immediate records being processed.
double lse_immediate_clock();
