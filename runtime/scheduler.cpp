#include "runtime/scheduler.h"

namespace {
double g_clock = 0.0;
double g_end_time = 0.0;
int32_t g_run = 0;
}  // namespace

double* sim_time_ptr() { return &g_clock; }
double* sim_end_time_ptr() { return &g_end_time; }
int32_t* sim_run_ptr() { return &g_run; }
