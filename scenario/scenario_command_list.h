// The scenario command list as the expressions see it: the string variables it is bound to
// and its two flags. The commands it holds and running them come with the command objects.
#pragma once

#include "engine/landscape_model.h"

class CScenarioCommandList {
 public:
  explicit CScenarioCommandList(StringVarMap* string_variables = nullptr)
      : m_pStringVariables(string_variables) {}

  StringVarMap* m_pStringVariables;  // not owned: the application's string variables
  int m_bDryRun = 0;
  int m_bSimulationRunning = 0;
};

// The list whose commands are running; every scenario evaluation uses it as context.
extern CScenarioCommandList* g_pCurrentScenario;

// How the scenario language reaches the loaded dynamic model's global variables. The
// program installs the routine when the model exists; until then (and in tests that install
// none) no model is loaded.
struct ScenarioModelAccess {
  const GlobalVarMap* (*globals)() = nullptr;
};
void scenario_install_model_access(const ScenarioModelAccess& access);
// The loaded model's global variables, or null when no model (no current document) is there.
const GlobalVarMap* scenario_model_globals();
