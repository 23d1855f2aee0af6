// Scenario commands and command lists: the records the grammar builds, the table of the 42
// command codes, validation of a parsed list, and running it command by command.
//
// Lists run on the user-interface thread (in batch mode, the main thread); the commands of a
// scheduled body run later on the simulation thread against the same current list. What each
// command does is reached through a table of family routines (ScenarioCommandRoutines), and
// the wait for a running simulation through ScenarioSimAccess, so this file depends on
// neither the documents nor the simulation control.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engine/landscape_model.h"

class CScenarioExpr;
class CScenarioCommand;

// A body or else part, and the top level of a list: commands in source order, owned.
using ScenarioCommandSeq = std::vector<std::unique_ptr<CScenarioCommand>>;

// Command codes; codes above SC_CMD_SAVE_JPEG are invalid.
enum ScenarioCommandCode : int {
  SC_CMD_NULL = 0,
  SC_CMD_ROWS,
  SC_CMD_COLS,
  SC_CMD_DIMENSIONS,
  SC_CMD_MODEL_FILE,
  SC_CMD_MODEL_FILE_LAYER,
  SC_CMD_ASSIGNMENT,
  SC_CMD_ASSIGNMENT_SEQ,
  SC_CMD_RELINK,
  SC_CMD_LEGEND,
  SC_CMD_CREATE_STRING_VARIABLE,
  SC_CMD_LSEVENT_CONTROL,
  SC_CMD_SHARE_MEMORY,
  SC_CMD_EXTERNAL_MEMORY,
  SC_CMD_START_SIMULATION,
  SC_CMD_SET_PRIORITY,
  SC_CMD_DRY_RUN,
  SC_CMD_MINIMIZE,
  SC_CMD_MINIMIZE_ALL,
  SC_CMD_MINIMIZE_INITIAL_STATE,
  SC_CMD_MINIMIZE_STATIC,
  SC_CMD_MINIMIZE_LAYER,
  SC_CMD_TILE,
  SC_CMD_SET_RESOLUTION,
  SC_CMD_ALIGN,
  SC_CMD_RESIZE,
  SC_CMD_RESCALE,
  SC_CMD_CWD,
  SC_CMD_CLOSE,
  SC_CMD_CLOSE_ALL,
  SC_CMD_CLOSE_LAYER,
  SC_CMD_SYSTEM,
  SC_CMD_WAIT,
  SC_CMD_PAUSE,
  SC_CMD_RESET_OUTPUT,
  SC_CMD_WILDCARD_LOOP,
  SC_CMD_SEQUENCED_LOOP,
  SC_CMD_WHILE_LOOP,
  SC_CMD_IF,
  SC_CMD_SCHEDULE,
  SC_CMD_SAVE,
  SC_CMD_SAVE_JPEG,
  SC_CMD_COUNT
};

// When a command first waits for a simulation the script started.
enum class ScenarioWait { NEVER, ALWAYS, OUTSIDE_SCHEDULE };

// Who does a command's work.
enum class ScenarioFamily { NONE, SIMULATION, LOOPS, MODEL, LINKS, LAYERS };

struct ScenarioCommandInfo {
  const char* name;  // as validation messages show it
  int min_params;
  int max_params;  // -1: no upper bound
  ScenarioWait waits;
  ScenarioFamily family;
};
// The row of a code; null above the last code.
const ScenarioCommandInfo* scenario_command_info(int code);

class CScenarioCommand {
 public:
  CScenarioCommand() = default;
  explicit CScenarioCommand(int code) : m_code(code) {}
  ~CScenarioCommand();
  CScenarioCommand(const CScenarioCommand&) = delete;
  CScenarioCommand& operator=(const CScenarioCommand&) = delete;

  // Deletes every parameter once, also one that stands in the list twice.
  void DeleteParams();
  // 1 when the parameters fit the code, else 0 after a message (none above the last code).
  int CheckParams() const;
  // Runs the command: 1 go on, 0 failure, -2 end of the script. in_schedule is 1 inside a
  // scheduled body on the simulation thread and is passed on to body commands.
  int Execute(int in_schedule);
  // Waits for a simulation the current list started, asleep until its thread ends, an error
  // is reported or the script is ended: 1, or 0 when an error was reported (the simulation is
  // stopped when it still runs) or the script was ended.
  static int WaitForSimulation();

  int m_code = SC_CMD_NULL;
  // A SYSTEM command built from MKDIR: its text "mkdir <folders>" makes the folders directly.
  int m_bMakeFolder = 0;
  std::vector<CScenarioExpr*> m_params;  // owned
  std::unique_ptr<ScenarioCommandSeq> m_pBody;
  std::unique_ptr<ScenarioCommandSeq> m_pElse;
};

// Runs the commands of a body in order with the same in_schedule flag: 1, or 0 as soon as
// one gives anything but 1 (a -2 inside a body counts as a failure).
int scenario_run_body(ScenarioCommandSeq& body, int in_schedule);

class CScenarioCommandList {
 public:
  explicit CScenarioCommandList(StringVarMap* string_variables = nullptr)
      : m_pStringVariables(string_variables) {}

  // Deletes every command, from the head.
  void RemoveAll();
  // 1 when every top-level command passes CheckParams; only the first failure is reported.
  int Validate() const;
  // Clears the error flag and runs the top-level commands in order: 1, or the first result
  // of a command that is not 1.
  int Run();
  void SetRunning(int value) { m_bSimulationRunning = value; }

  ScenarioCommandSeq m_commands;
  StringVarMap* m_pStringVariables;  // not owned: the application's string variables
  int m_bDryRun = 0;
  int m_bSimulationRunning = 0;
};

// The list whose commands are running; every scenario evaluation uses it as context.
extern CScenarioCommandList* g_pCurrentScenario;

// Keeps the string variables to one thread at a time: held by the commands that run beside a
// scripted simulation (those that never wait) and by a scheduled body while it runs on the
// simulation thread (except while it sleeps in PAUSE or WAIT).
std::recursive_mutex& scenario_variables_mutex();

// The work of each family of commands. A null member keeps the default, which reports
// "Error: <display name> is not available in this build" and gives 0.
struct ScenarioCommandRoutines {
  int (*simulation)(CScenarioCommand& command, int in_schedule) = nullptr;
  int (*loops)(CScenarioCommand& command, int in_schedule) = nullptr;
  int (*model)(CScenarioCommand& command, int in_schedule) = nullptr;
  int (*links)(CScenarioCommand& command, int in_schedule) = nullptr;
  int (*layers)(CScenarioCommand& command, int in_schedule) = nullptr;
};
void scenario_install_command_routines(const ScenarioCommandRoutines& routines);

// How a wait reaches the simulation control and the documents. Null members mean: no
// control exists, no document is open.
struct ScenarioSimAccess {
  bool (*has_document)() = nullptr;    // a current document exists
  bool (*control_exists)() = nullptr;  // the simulation control exists
  bool (*thread_running)() = nullptr;  // its simulation thread is set
  void (*stop_and_close)() = nullptr;  // stops the simulation (may destroy the control)
  void (*clear_scripted)() = nullptr;  // clears the control's scripted flag
  void (*reset_display)() = nullptr;
};
// The wait for a simulation sleeps until runtime/state_change.h counts a change: the thread's
// end, a reported error or the script's end must be notified there.
void scenario_install_sim_access(const ScenarioSimAccess& access);

// Ends the running script (a signal in batch mode): no further command of a list or a loop
// body starts, the list's Run gives 0, and a wait for a running simulation stops it. The
// request stays until it is cleared. Async-signal-safe; a waiter notices it at the next
// state_change_notify.
void scenario_end_script();
bool scenario_script_ended();
void scenario_clear_script_end();

// How the scenario language reaches the loaded dynamic model's global variables. The
// program installs the routine when the model exists; until then (and in tests that install
// none) no model is loaded.
struct ScenarioModelAccess {
  const GlobalVarMap* (*globals)() = nullptr;
};
void scenario_install_model_access(const ScenarioModelAccess& access);
// The loaded model's global variables, or null when no model (no current document) is there.
const GlobalVarMap* scenario_model_globals();
