/*
 * Defines the shared state record and resets it mostly through the runtime's own calls, storing
 * directly into a few remaining fields.
 */
#include "runtime/runtime_state.h"

#include "runtime/error_report.h"

constinit RuntimeState runtime_state;

void runtime_reset_state() {
  g_interactive = 1;
  sim_install_hooks({});
  sim_set_state(SIM_STOPPED);
  runtime_state.hooks.program_stop = 0;
  sim_clear_events(1);  // clock, end time and run too
  sim_event_pool_keep(0);
  sim_loop_state = 0;
  runtime_state.scheduler.step_time = 0.0;
  runtime_state.scheduler.step_run = 0;
  model_text_install_hooks({});
  set_message_box_sink(nullptr);
  log_init(nullptr, nullptr, nullptr);  // error flag too
  log_set_echo_stream(nullptr);
  runtime_state.errors.error_count = 0;
  // This group holds only plain words, so it can be assigned whole; atomics or mutexes make the
  // other groups non-assignable.
  runtime_state.random = RuntimeState::Random{};
}
