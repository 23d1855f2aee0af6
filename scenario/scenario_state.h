// The scenario library's process-wide state in one record, and its reset.
//
// `scenario_state` holds the installed routines and accesses, the stop and end flags, the
// include stack of the runner and the grammar's parse state, one group per source file. The
// current command list keeps its own name (`g_pCurrentScenario`); the lock of the string
// variables held by the running body is per thread and stays in scenario_simulation.cpp. The
// record is constant-initialised, so other files' static initialisers may use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_grammar.h"
#include "scenario/scenario_runner.h"

// A script file of the include stack.
struct ScenarioOpenFile {
  std::FILE* file = nullptr;
  std::string path;
  void* buffer = nullptr;
  bool headed = false;  // begins with a scenario header word
};

struct ScenarioState {
  // scenario_command.cpp: the command families' routines, the simulation's access and the
  // flag a script's end raises.
  ScenarioCommandRoutines routines;
  ScenarioSimAccess sim;
  std::atomic<int32_t> script_ended{0};
  // scenario_expr.cpp: where expressions find the model's globals.
  ScenarioModelAccess model_access;
  // scenario_link_commands.cpp: the documents' access.
  ScenarioDocumentAccess document_access;
  // scenario_runner.cpp: the include stack and the run guard, one parse at a time.
  struct Runner {
    ScenarioOpenFile files[SCENARIO_MAX_OPEN_FILES];
    int depth = -1;
    bool running = false;  // a list's commands are running
  } runner;
  // scenario_grammar.cpp: the parse (also reached as scenario_parse_state).
  ScenarioParseState parse;
  // scenario_simulation.cpp: a stop asked of the running simulation command.
  std::atomic<int32_t> stop_requested{0};
};

// Not constinit: clang 14 cannot initialise the std::string members of libstdc++ 12 as
// constants (the check build uses clang). Nothing reads it before main.
extern ScenarioState scenario_state;

// The grammar's state under the name its actions and the runner use.
inline constexpr ScenarioParseState& scenario_parse_state = scenario_state.parse;

// Puts the library back as the process started, for tests between cases, with no script
// running: no routines or accesses installed, the stop and end flags clear, no current command
// list, the parse state empty (its work list freed). The include stack is empty between scripts
// and is left alone.
void scenario_reset_state();
