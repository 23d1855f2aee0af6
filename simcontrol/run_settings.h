// The run settings and the run state that the user-interface thread and the simulation thread
// share: how many runs, how long, the Step size and the priority of the next simulation; the
// flag saying who started the running one; the poll and paint handshake. Every word is atomic:
// each side re-reads it whenever it decides on it.
//
// Also the two small rules that the control and its forms share: durations shown as a pair of
// whole numbers (minor part, major part) and the priority codes, which map to nice values of
// the simulation thread (best effort; never a real-time class).
#pragma once

#include <atomic>
#include <cstdint>

// The run settings; one program-wide instance, g_simControl. Read and written directly by the
// simulation control, the priority dialog, the scenario commands and the simulation thread.
class CSimControl {
 public:
  void SetLength(double length) { m_fLength.store(length); }

  std::atomic<int32_t> m_nRuns{1};
  std::atomic<double> m_fLength{36525.0};  // minor time units
  std::atomic<double> m_fStep{1.0};        // minor time units
  // A simulation started by Step pauses after the first step.
  std::atomic<int32_t> m_bStepPending{0};
  // 0 normal, 1 high, 2 low, 3 lowest; any other value counts as 0.
  std::atomic<int32_t> m_nPriority{0};
};

extern CSimControl g_simControl;

// 1 when the running simulation was started from the control (Simulate or Step), 0 when a
// script started it; set at every start.
extern std::atomic<int32_t> sim_interactive;
// Clock at the last poll that did its display work; 0.0 at the start of every run.
extern std::atomic<double> g_simLastPollTime;
// Set by the control's paint handler; the poll asks for a paint only while it is set, and
// clears it when it does.
extern std::atomic<int32_t> g_simPaintDone;

// A duration d in minor units shown as major := floor(d / minor_per_major) and minor := the
// integer part of d - major * minor_per_major.
struct SimDuration {
  int64_t minor;
  int64_t major;
};
SimDuration sim_split_duration(double d, double minor_per_major);
double sim_join_duration(double minor, double major, double minor_per_major);

// Nice values of the simulation thread.
inline constexpr int kSimNiceNormal = 0;
inline constexpr int kSimNiceTimeCritical = -5;
// The nice value a priority code starts the thread with: 1 -> -2, 2 -> +5, 3 -> +10, any other
// code -> 0.
int sim_priority_nice(int32_t code);
// Sets the nice value of the thread tid (0: the calling thread). Best effort: 1 when the
// system accepted it, 0 when it refused (an unprivileged process may not lower a nice value).
int sim_set_thread_nice(int64_t tid, int nice);
// The kernel id of the calling thread.
int64_t sim_current_tid();
