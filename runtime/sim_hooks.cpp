#include "runtime/sim_hooks.h"
#include "runtime/probe_origin.h"

#include <sys/resource.h>
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/error_report.h"
#include "runtime/runtime_state.h"
#include "runtime/scheduler.h"

std::atomic<int32_t> sim_state{SIM_STOPPED};

namespace {

// This file's group of the runtime record.
constexpr RuntimeState::Hooks& hooks_state = runtime_state.hooks;

// Built at start-up (not constant), so kept beside its code rather than in the record.
std::condition_variable g_state_changed;

}  // namespace

void sim_set_state(int32_t state) {
  {
    std::lock_guard<std::mutex> lock(hooks_state.state_mutex);
    sim_state.store(state);
  }
  g_state_changed.notify_all();
}

void program_request_stop() { hooks_state.program_stop.store(1, std::memory_order_relaxed); }
bool program_stop_requested() {
  return hooks_state.program_stop.load(std::memory_order_relaxed) != 0;
}

void sim_install_hooks(const SimControlHooks& hooks) {
  hooks_state.poll.store(hooks.poll ? hooks.poll : sim_default_poll);
  hooks_state.wait_while_paused.store(hooks.wait_while_paused ? hooks.wait_while_paused
                                                    : sim_default_wait_while_paused);
  hooks_state.set_thread_critical.store(hooks.set_thread_critical ? hooks.set_thread_critical
                                                        : sim_default_set_thread_critical);
  hooks_state.ask_continue.store(hooks.ask_continue ? hooks.ask_continue : sim_default_ask_continue);
  hooks_state.probe_point.store(hooks.probe_point ? hooks.probe_point : sim_default_probe_point);
}

int32_t sim_poll() {
  const auto poll = hooks_state.poll.load(std::memory_order_acquire);
  // Without a control, a poll is a load: the default is not called.
  if (poll == sim_default_poll) return sim_state.load();
  return poll();
}
int32_t sim_wait_while_paused() {
  sim_release_queues();
  return hooks_state.wait_while_paused.load(std::memory_order_acquire)();
}
int32_t sim_set_thread_critical(int32_t on) {
  return hooks_state.set_thread_critical.load(std::memory_order_acquire)(on);
}
int32_t sim_ask_continue(const char* text) {
  sim_release_queues();
  return hooks_state.ask_continue.load(std::memory_order_acquire)(text);
}
int32_t sim_probe_point() {
  sim_release_queues();
  return hooks_state.probe_point.load(std::memory_order_acquire)();
}

namespace {
thread_local const void* t_probe_origin = nullptr;
}  // namespace

int32_t sim_probe_point_at(const void* origin) {
  const void* outer = t_probe_origin;
  t_probe_origin = origin;
  const int32_t result = sim_probe_point();
  t_probe_origin = outer;
  return result;
}
const void* sim_probe_origin() { return t_probe_origin; }

// Without a control window there is nothing to paint and no slow-down to apply.
int32_t sim_default_poll() { return sim_state.load(); }

int32_t sim_default_wait_while_paused() {
  std::unique_lock<std::mutex> lock(hooks_state.state_mutex);
  while (sim_state.load() == SIM_PAUSED)
    g_state_changed.wait_for(lock, std::chrono::milliseconds(250));
  return sim_state.load();
}

int32_t sim_default_set_thread_critical(int32_t on) {
  // A raised priority is a nice value 10 below the thread's own, never a real-time class;
  // going back restores the thread's own value (a batch run started with nice keeps it).
  // Lowering the nice value needs the privilege to do so, and the refusal is the answer.
  thread_local bool raised = false;
  thread_local int own_nice = 0;
  const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
  if (on != 0) {
    if (!raised) {
      errno = 0;
      const int current = getpriority(PRIO_PROCESS, thread);
      if (current == -1 && errno != 0) return 0;
      own_nice = current;
    }
    const int target = own_nice - 10 < -20 ? -20 : own_nice - 10;
    if (setpriority(PRIO_PROCESS, thread, target) != 0) return 0;
    raised = true;
    return 1;
  }
  if (!raised) return 1;
  if (setpriority(PRIO_PROCESS, thread, own_nice) != 0) return 0;
  raised = false;
  return 1;
}

int32_t sim_default_ask_continue(const char* text) {
  if (sim_state.load() == SIM_STOPPED) return 0;
  if (message_box(text, 1, 1) == 0) sim_set_state(SIM_STOPPED);
  return 0;
}

int32_t sim_default_probe_point() { return 0; }
