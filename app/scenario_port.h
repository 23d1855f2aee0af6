// The seam between the application and the scenario library.
//
// Start-up creates the current scenario command list through these hooks and file opening
// runs scripts through them. Until the scenario library installs its own routines, the
// current list is an empty one and running a script reports that scenario scripts are not
// available in this build.
#pragma once

#include <memory>
#include <string>

#include "engine/landscape_model.h"

class CMarboApp;

// The scenario string variables, shared with every scenario command list.
using StringVariables = StringVarMap;

// The current scenario command list as the application holds it.
class ScenarioCommandList {
 public:
  virtual ~ScenarioCommandList() = default;
  // Number of commands in the list.
  virtual int command_count() const = 0;
};

// Each member may be null to keep the default.
struct ScenarioHooks {
  // Creates the current command list bound to the string variables; null when it cannot.
  std::unique_ptr<ScenarioCommandList> (*create_list)(StringVariables& variables) = nullptr;
  // Runs the script at path to its end: 1 when it ran to its end, -2 when it ended the
  // program, -1 when parsing, validation or a command failed.
  int (*run_file)(const char* path, CMarboApp& app, int dry_run, int interactive) = nullptr;
};

// Replaces the hooks (null members take the defaults); app_install_scenario_hooks({})
// restores them all.
void app_install_scenario_hooks(const ScenarioHooks& hooks);

std::unique_ptr<ScenarioCommandList> app_create_scenario_list(StringVariables& variables);
int run_scenario_file(const char* path, CMarboApp& app, int dry_run, int interactive);
