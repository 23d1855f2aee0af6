/*
 * Defines the settings and flags both threads share, the arithmetic of split durations and the
 * setting of thread nice values.
 */
#include "simcontrol/run_settings.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

CSimControl g_simControl;
std::atomic<int32_t> sim_interactive{1};
std::atomic<double> g_simLastPollTime{0.0};
std::atomic<int32_t> g_simPaintDone{1};

namespace {

// An integral double as int64_t; 0 for NaN, clamped at the range's ends.
int64_t to_int64(double v) {
  // Only NaN differs from itself; casting it or an out-of-range double would be undefined.
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

SimDuration sim_split_duration(double d, double minor_per_major) {
  // The negated test also catches a NaN ratio; the whole duration then counts as minor units.
  if (!(minor_per_major > 0.0)) return {to_int64(std::trunc(d)), 0};
  // With 60 minor per major, 150 gives major 2, minor 30; -30 gives major -1, minor 30.
  const double major = std::floor(d / minor_per_major);
  return {to_int64(std::trunc(d - major * minor_per_major)), to_int64(major)};
}

double sim_join_duration(double minor, double major, double minor_per_major) {
  return minor + major * minor_per_major;
}

int sim_priority_nice(int32_t code) {
  switch (code) {
    case 1: return -2;
    case 2: return 5;
    case 3: return 10;
    default: return kSimNiceNormal;
  }
}

int64_t sim_current_tid() { return static_cast<int64_t>(::syscall(SYS_gettid)); }

int sim_set_thread_nice(int64_t tid, int nice) {
  // On Linux, setpriority with a thread id changes that thread alone.
  const id_t who = static_cast<id_t>(tid == 0 ? sim_current_tid() : tid);
  const int saved = errno;
  const int ok = ::setpriority(PRIO_PROCESS, who, nice) == 0 ? 1 : 0;
  errno = saved;
  return ok;
}
