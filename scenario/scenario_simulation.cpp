#include "scenario/scenario_simulation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_ports.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"
#include "scenario/scenario_params.h"
#include "scenario/scenario_state.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/run_settings.h"
#include "simcontrol/sim_control.h"
#include "runtime/safe_file.h"

namespace {

constexpr const char* kNoSimulation = "Error: there is no simulation currently loaded";

// The string variables as the scheduled body running on this thread holds them.
thread_local std::unique_lock<std::recursive_mutex>* t_bodyVariables = nullptr;

// Takes the variables on the simulation thread, parked while a command of the script holds
// them, so that it may hold the engine meanwhile.
void lock_parked(std::unique_lock<std::recursive_mutex>& variables) {
  if (variables.try_lock()) return;
  EngineGate::Unlocked parked(g_engineGate);
  variables.lock();
}

bool has_current_document() { return find_document_by_name("") != nullptr; }

// Sleeps ms milliseconds: on the simulation thread (in a scheduled body) as a parked wait that a
// stop of the simulation ends, else in slices that a stop request ends. False when it was ended
// early.
bool sleep_ms(int32_t ms, int in_schedule) {
  if (in_schedule != 0) {
    // The script's commands may use the string variables while the body sleeps.
    std::unique_lock<std::recursive_mutex>* held = t_bodyVariables;
    if (held != nullptr && held->owns_lock()) held->unlock();
    const bool slept = g_engineGate.Sleep(ms) == 1;
    if (held != nullptr) lock_parked(*held);
    return slept;
  }
  using clock = std::chrono::steady_clock;
  const clock::time_point until = clock::now() + std::chrono::milliseconds(ms);
  while (scenario_state.stop_requested.load() == 0) {
    const clock::duration left = until - clock::now();
    if (left <= clock::duration::zero()) return true;
    std::this_thread::sleep_for(std::min<clock::duration>(left, std::chrono::milliseconds(50)));
  }
  return false;
}

int start_simulation(CScenarioCommand& c) {
  double length;
  int32_t runs, priority;
  if (!scenario_param_number(c, 0, &length) || !scenario_param_integer(c, 1, &runs) ||
      !scenario_param_integer(c, 2, &priority))
    return 0;
  CScenarioCommandList* list = g_pCurrentScenario;
  CRasterDoc* doc = find_document_by_name("");
  if (list == nullptr) return 0;
  if (doc == nullptr) {
    report_error(kNoSimulation, nullptr);
    return 1;
  }
  if (g_pSimControlDlg.load() == nullptr) {
    if (auto* marbo_doc = dynamic_cast<CMarboDoc*>(doc)) marbo_doc->OnSimulate();
    else report_error("Error creating simulation control", nullptr);
  }
  CSimControlDlg* control = g_pSimControlDlg.load();
  // Without a control nothing can run: a failure, so that the script does not go on as if the
  // simulation had run.
  if (control == nullptr) return 0;
  // After the control exists: opening it copies the model's run length.
  g_simControl.SetLength(length);
  g_simControl.m_nRuns.store(runs);
  g_simControl.m_nPriority.store(priority);
  list->SetRunning(1);
  control->Refresh();
  control->m_bScripted.store(1);
  if (list->m_bDryRun == 0) control->StartStop(0, 0);
  return 1;
}

int set_priority(CScenarioCommand& c) {
  int32_t priority;
  if (!scenario_param_integer(c, 0, &priority)) return 0;
  if (has_current_document()) g_simControl.m_nPriority.store(priority);
  else report_error(kNoSimulation, nullptr);
  return 1;
}

int reset_output(CScenarioCommand& c) {
  int32_t flag;
  if (!scenario_param_integer(c, 0, &flag)) return 0;
  CMarboModel* model = has_current_document() ? model_file_port().Model() : nullptr;
  if (model != nullptr) model->m_bResetRecordFiles = flag;
  else report_error("ERROR No simulation model loaded - cannot reset output", nullptr);
  return 1;
}

int schedule(CScenarioCommand& c) {
  double delay;
  if (!scenario_param_number(c, 0, &delay)) return 0;
  if (delay >= 0.0) sim_schedule_pre_run_event(delay, scenario_schedule_callback, &c, 0);
  return 1;
}

int pause(CScenarioCommand& c, int in_schedule) {
  double hours;
  if (!scenario_param_number(c, 0, &hours)) return 0;
  const int32_t ms = scenario_pause_milliseconds(hours);
  if (ms <= 0) return 1;
  const bool slept = sleep_ms(ms, in_schedule);
  return slept || in_schedule != 0 ? 1 : 0;
}

int wait_for_file(CScenarioCommand& c, int in_schedule) {
  std::string path;
  int32_t interval;
  if (!scenario_param_string(c, 0, &path) || !scenario_param_integer(c, 1, &interval)) return 0;
  if (path.empty()) {
    report_errorf(nullptr, "ERROR invalid specification for file to wait on: %s", path.c_str());
    return 0;  // a name that can never open
  }
  if (interval <= 0) interval = 100;  // never spin
  for (;;) {
    if (std::FILE* file = open_regular_file(path)) {
      std::fclose(file);
      return 1;
    }
    if (!sleep_ms(interval, in_schedule)) return 0;
  }
}

}  // namespace

int scenario_simulation_command(CScenarioCommand& command, int in_schedule) {
  switch (command.m_code) {
    case SC_CMD_START_SIMULATION: return start_simulation(command);
    case SC_CMD_SET_PRIORITY: return set_priority(command);
    case SC_CMD_DRY_RUN:
      if (g_pCurrentScenario != nullptr) g_pCurrentScenario->m_bDryRun = 1;
      return 1;
    case SC_CMD_RESET_OUTPUT: return reset_output(command);
    case SC_CMD_SCHEDULE: return schedule(command);
    case SC_CMD_PAUSE: return pause(command, in_schedule);
    case SC_CMD_WAIT: return wait_for_file(command, in_schedule);
    default: return 1;
  }
}

int32_t scenario_schedule_callback(void* data, int32_t flag) {
  auto* schedule = static_cast<CScenarioCommand*>(data);
  if (flag != 0 || schedule == nullptr) return 1;
  std::unique_lock<std::recursive_mutex> variables(scenario_variables_mutex(), std::defer_lock);
  lock_parked(variables);
  t_bodyVariables = &variables;
  const int ran = schedule->m_pBody ? scenario_run_body(*schedule->m_pBody, 1) : 1;
  double delay = 0.0;
  const int evaluated = ran == 1 && scenario_param_number(*schedule, 0, &delay);
  t_bodyVariables = nullptr;
  if (!evaluated) return 0;
  if (delay > 0.0) sim_schedule_event(delay, scenario_schedule_callback, schedule, 0);
  return 1;
}

int32_t scenario_pause_milliseconds(double hours) {
  // Compared in double first: converting a count beyond 32 bits (or NaN) is undefined.
  const double ms = std::trunc(hours * 60.0 * 60.0 * 1000.0);
  return ms > 0.0 && ms <= 2147483647.0 ? static_cast<int32_t>(ms) : 0;
}

ScenarioSimAccess scenario_controller_sim_access() {
  ScenarioSimAccess access;
  access.has_document = has_current_document;
  access.control_exists = [] { return g_pSimControlDlg.load() != nullptr; };
  access.thread_running = [] {
    CSimControlDlg* control = g_pSimControlDlg.load();
    return control != nullptr && control->SimThreadRunning();
  };
  access.stop_and_close = [] {
    if (CSimControlDlg* control = g_pSimControlDlg.load()) control->StopAndClose();
  };
  access.clear_scripted = [] {
    if (CSimControlDlg* control = g_pSimControlDlg.load()) control->m_bScripted.store(0);
  };
  access.reset_display = [] {
    if (CSimControlDlg* control = g_pSimControlDlg.load()) control->ResetDisplay();
  };
  return access;
}

void scenario_request_stop() { scenario_state.stop_requested.store(1); }
void scenario_clear_stop() { scenario_state.stop_requested.store(0); }
