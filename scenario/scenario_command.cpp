/*
 * Checks and runs the commands of a scenario script. A table indexed by command code gives each
 * command its parameter limits, its waiting rule and its family; Execute applies the waiting rule,
 * then passes the command to the routine installed for that family. Run and scenario_run_body step
 * through commands and stop at the first result other than 1. Whether a simulation is pending is
 * kept in the current list's m_bSimulationRunning, which WaitForSimulation clears once the wait is
 * over.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/error_report.h"
#include "runtime/state_change.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_state.h"
#include "scenario/scenario_expr.h"

namespace {

using W = ScenarioWait;
using F = ScenarioFamily;

// Columns are name, least and greatest parameter count, waiting rule and family; a greatest count
// of -1 means no upper limit. Rows must stand in the order of the command codes, because the code
// is the index. The assertion below catches a missing or extra row, but not two rows exchanged.
constexpr ScenarioCommandInfo kCommands[] = {
    {"NULL", 0, 0, W::NEVER, F::NONE},
    {"ROWS", 1, 1, W::ALWAYS, F::MODEL},
    {"COLS", 1, 1, W::ALWAYS, F::MODEL},
    {"DIMENSIONS", 1, 2, W::ALWAYS, F::MODEL},
    {"MODEL FILE", 2, 3, W::ALWAYS, F::MODEL},
    {"MODEL FILE", 2, 3, W::OUTSIDE_SCHEDULE, F::MODEL},
    {"ASSIGNMENT", 2, -1, W::OUTSIDE_SCHEDULE, F::MODEL},
    {"ASSIGNMENT SEQ", 2, 2, W::OUTSIDE_SCHEDULE, F::MODEL},
    {"RELINK", 2, 2, W::OUTSIDE_SCHEDULE, F::LINKS},
    {"LEGEND", 2, -1, W::ALWAYS, F::LINKS},
    {"CREATE STRING VARIABLE", 2, 2, W::OUTSIDE_SCHEDULE, F::MODEL},
    {"LSEVENT CONTROL", 2, 2, W::ALWAYS, F::LINKS},
    {"SHARE MEMORY", 2, 2, W::ALWAYS, F::LINKS},
    {"EXTERNAL MEMORY", 2, 2, W::ALWAYS, F::LINKS},
    {"START SIMULATION", 3, 3, W::ALWAYS, F::SIMULATION},
    {"SET PRIORITY", 1, 1, W::NEVER, F::SIMULATION},
    {"DRY RUN", 0, 0, W::NEVER, F::SIMULATION},
    {"MINIMIZE", 0, 0, W::NEVER, F::LAYERS},
    {"MINIMIZE ALL", 0, 0, W::NEVER, F::LAYERS},
    {"MINIMIZE INITIAL STATE", 0, 0, W::NEVER, F::LAYERS},
    {"MINIMIZE STATIC", 0, 0, W::NEVER, F::LAYERS},
    {"MINIMIZE LAYER", 1, 1, W::NEVER, F::LAYERS},
    {"TILE", 0, 0, W::NEVER, F::LAYERS},
    {"SET RESOLUTION", 1, 1, W::NEVER, F::LAYERS},
    {"ALIGN", 2, 2, W::ALWAYS, F::LAYERS},
    {"RESIZE", 5, 5, W::ALWAYS, F::LAYERS},
    {"RESCALE", 3, 4, W::ALWAYS, F::LAYERS},
    {"CWD", 1, 1, W::ALWAYS, F::LAYERS},
    {"CLOSE", 0, 0, W::ALWAYS, F::LAYERS},
    {"CLOSE ALL", 0, 0, W::ALWAYS, F::LAYERS},
    {"CLOSE LAYER", 1, 1, W::ALWAYS, F::LAYERS},
    {"SYSTEM", 1, 1, W::OUTSIDE_SCHEDULE, F::LAYERS},
    {"WAIT", 2, 2, W::OUTSIDE_SCHEDULE, F::SIMULATION},
    {"PAUSE", 1, 1, W::OUTSIDE_SCHEDULE, F::SIMULATION},
    {"RESET OUTPUT", 1, 1, W::ALWAYS, F::SIMULATION},
    {"WILDCARD LOOP", 2, 2, W::ALWAYS, F::LOOPS},
    {"SEQUENCED LOOP", 4, 4, W::OUTSIDE_SCHEDULE, F::LOOPS},
    {"WHILE LOOP", 1, 1, W::OUTSIDE_SCHEDULE, F::LOOPS},
    {"IF", 1, 1, W::OUTSIDE_SCHEDULE, F::LOOPS},
    {"SCHEDULE", 1, 1, W::ALWAYS, F::SIMULATION},
    {"SAVE", 4, 4, W::OUTSIDE_SCHEDULE, F::LAYERS},
    {"SAVE JPEG", 7, 7, W::OUTSIDE_SCHEDULE, F::LAYERS},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == SC_CMD_COUNT, "one row per command code");

int not_available(CScenarioCommand& command, int) {
  const std::string text =
      std::string("Error: ") + kCommands[command.m_code].name + " is not available in this build";
  report_error(text.c_str(), nullptr);
  return 0;
}

// A family whose routine is null falls back to not_available, which reports the command's name and
// returns 0, so the script stops there instead of calling through a null pointer.
int (*routine_of(F family))(CScenarioCommand&, int) {
  int (*r)(CScenarioCommand&, int) = nullptr;
  switch (family) {
    case F::SIMULATION: r = scenario_state.routines.simulation; break;
    case F::LOOPS: r = scenario_state.routines.loops; break;
    case F::MODEL: r = scenario_state.routines.model; break;
    case F::LINKS: r = scenario_state.routines.links; break;
    case F::LAYERS: r = scenario_state.routines.layers; break;
    case F::NONE: break;
  }
  return r ? r : not_available;
}

// A probe that was not installed counts as "no", so without simulation access there is neither a
// document nor a running thread.
bool has(bool (*probe)()) { return probe != nullptr && probe(); }

}  // namespace

const ScenarioCommandInfo* scenario_command_info(int code) {
  return code >= 0 && code < SC_CMD_COUNT ? &kCommands[code] : nullptr;
}

void scenario_install_command_routines(const ScenarioCommandRoutines& routines) {
  scenario_state.routines = routines;
}

void scenario_install_sim_access(const ScenarioSimAccess& access) { scenario_state.sim = access; }

// Recursive, so that a thread already holding the variables can execute a further command that
// locks them again without blocking itself.
std::recursive_mutex& scenario_variables_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

CScenarioCommand::~CScenarioCommand() { DeleteParams(); }

void CScenarioCommand::DeleteParams() {
  // The same expression may stand in several slots, so each one is deleted only at its first
  // position. For {a, b, a}, slots 0 and 1 are deleted and slot 2 is skipped because a is found at
  // 0.
  for (size_t i = 0; i < m_params.size(); ++i) {
    CScenarioExpr* e = m_params[i];
    if (std::find(m_params.begin(), m_params.begin() + static_cast<long>(i), e) ==
        m_params.begin() + static_cast<long>(i))
      delete e;
  }
  m_params.clear();
}

int CScenarioCommand::CheckParams() const {
  const ScenarioCommandInfo* info = scenario_command_info(m_code);
  if (info == nullptr) return 0;
  if (m_code == SC_CMD_CREATE_STRING_VARIABLE &&
      (m_params.empty() || m_params[0] == nullptr || m_params[0]->m_kind != CScenarioExpr::NAME)) {
    report_error(
        "Error: left-hand side of string variable definition must be a simple string variable",
        nullptr);
    return 0;
  }
  // Three forms of limit, each with its own message: exact (ROWS, 1), a range (DIMENSIONS, 1 to 2)
  // and a minimum only (ASSIGNMENT, 2 or more). DIMENSIONS with 3 parameters therefore reports
  // "between: 1 and 2".
  const int n = static_cast<int>(m_params.size());
  char text[256];
  if (info->min_params == info->max_params) {
    if (n == info->min_params) return 1;
    std::snprintf(text, sizeof text,
                  "Error: mis-match in number of %s command params: %d (should be: %d )",
                  info->name, n, info->min_params);
  } else if (info->max_params >= 0) {
    if (n >= info->min_params && n <= info->max_params) return 1;
    std::snprintf(
        text, sizeof text,
        "Error: mis-match in number of %s command params: %d (should be between: %d and %d)",
        info->name, n, info->min_params, info->max_params);
  } else {
    if (n >= info->min_params) return 1;
    std::snprintf(text, sizeof text,
                  "Error: mis-match in number of %s command params: %d (should be at least: %d )",
                  info->name, n, info->min_params);
  }
  report_error(text, nullptr);
  return 0;
}

int CScenarioCommand::Execute(int in_schedule) {
  const ScenarioCommandInfo* info = scenario_command_info(m_code);
  // An unknown code is treated as one that waits. IF, marked OUTSIDE_SCHEDULE, waits when
  // in_schedule is 0 and runs directly inside a schedule body; ROWS, marked ALWAYS, is refused
  // there.
  const bool waits = info == nullptr || info->waits == W::ALWAYS ||
                     (info->waits == W::OUTSIDE_SCHEDULE && in_schedule == 0);
  if (waits && in_schedule != 0) {
    // The simulation that runs a scheduled body cannot end while the body waits for it.
    const std::string text = std::string("Error: ") + (info ? info->name : "command") +
                             " cannot be used in a SCHEDULE body";
    report_error(text.c_str(), nullptr);
    return 0;
  }
  if (waits && WaitForSimulation() == 0) return 0;
  if (info == nullptr || info->family == F::NONE) return 1;
  std::unique_lock<std::recursive_mutex> variables(scenario_variables_mutex(), std::defer_lock);
  // A command that did not wait may run beside a live simulation, so it holds the variables until
  // its routine returns. One that waited gets here only after the simulation was found ended or
  // none was pending, and takes no lock.
  if (!waits && in_schedule == 0) variables.lock();  // a scheduled body holds them already
  return routine_of(info->family)(*this, in_schedule);
}

int CScenarioCommand::WaitForSimulation() {
  CScenarioCommandList* list = g_pCurrentScenario;
  if (list == nullptr || !list->m_bSimulationRunning) return 1;
  if (!has(scenario_state.sim.has_document)) {
    report_error("Error: no document found for running simulation", nullptr);
    return 1;
  }
  // Woken when the simulation thread ends, an error is reported or the script is ended.
  for (;;) {
    // Read before the conditions are tested: a change that comes after this line makes the wait
    // return at once, and the loop tests again.
    const uint64_t seen = state_change_count();
    if (!has(scenario_state.sim.control_exists) || !has(scenario_state.sim.thread_running)) break;
    if (get_error_flag() != 0 || scenario_script_ended()) break;
    state_change_wait(seen);
  }
  // An error reported during the simulation ends the script, also when the simulation ended
  // before the wait looked.
  int result = get_error_flag() == 0 && !scenario_script_ended() ? 1 : 0;
  // The thread can still be running here when the loop was left because of an error or a script
  // end. The simulation is then stopped and the result forced to 0, so the waiting command is not
  // carried out.
  if (has(scenario_state.sim.control_exists) && has(scenario_state.sim.thread_running)) {
    if (scenario_state.sim.stop_and_close) scenario_state.sim.stop_and_close();
    result = 0;
  }
  if (has(scenario_state.sim.control_exists)) {
    if (scenario_state.sim.clear_scripted) scenario_state.sim.clear_scripted();
    if (scenario_state.sim.reset_display) scenario_state.sim.reset_display();
  }
  list->m_bSimulationRunning = 0;
  return result;
}

int scenario_run_body(ScenarioCommandSeq& body, int in_schedule) {
  for (size_t i = 0; i < body.size(); ++i) {
    // The end of the script is looked at only outside a schedule; a scheduled body goes on until a
    // command fails. Unlike Run, which hands back a command's own result, this turns every result
    // other than 1 into 0.
    if (in_schedule == 0 && scenario_script_ended()) return 0;
    if (body[i]->Execute(in_schedule) != 1) return 0;
  }
  return 1;
}

void scenario_end_script() { scenario_state.script_ended.store(1); }
bool scenario_script_ended() { return scenario_state.script_ended.load() != 0; }
void scenario_clear_script_end() { scenario_state.script_ended.store(0); }

void CScenarioCommandList::RemoveAll() {
  // Resetting in index order destroys the commands first to last, an order that clear() alone does
  // not promise.
  for (auto& command : m_commands) command.reset();
  m_commands.clear();
}

int CScenarioCommandList::Validate() const {
  for (const auto& command : m_commands)
    if (!command->CheckParams()) return 0;
  return 1;
}

int CScenarioCommandList::Run() {
  // Clears an error left from before, which would otherwise make the first wait for a simulation
  // return 0. The script-end mark is not cleared here, so one still set ends the run before its
  // first command.
  set_error_flag(0);
  for (size_t i = 0; i < m_commands.size(); ++i) {
    if (scenario_script_ended()) return 0;
    // Set again before every command, so that WaitForSimulation finds this list's running flag
    // even if the previous command changed the pointer.
    g_pCurrentScenario = this;
    const int result = m_commands[i]->Execute(0);
    if (result != 1) return result;
  }
  // A simulation started by the last commands is not waited for; only clear_scripted is called,
  // and the running flag stays set.
  if (m_bSimulationRunning && has(scenario_state.sim.control_exists) && scenario_state.sim.clear_scripted)
    scenario_state.sim.clear_scripted();
  return 1;
}
