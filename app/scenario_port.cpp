/*
 * Keeps one program-wide set of hooks and, at each call, takes the installed routine or the
 * default for that member alone, so a partly filled set works. Installing hooks affects later
 * calls only; a list already created stays as it is.
 */
#include "app/scenario_port.h"

#include <string>

#include "runtime/error_report.h"

namespace {

class EmptyScenarioList final : public ScenarioCommandList {
 public:
  int command_count() const override { return 0; }
};

std::unique_ptr<ScenarioCommandList> default_create_list(StringVariables&) {
  return std::make_unique<EmptyScenarioList>();
}

int default_run_file(const char* path, CMarboApp&, int, int) {
  // A null path becomes empty text, since a string cannot be built from a null pointer.
  const std::string text =
      std::string("Scenario scripts are not available in this build: ") + (path ? path : "");
  report_error(text.c_str(), nullptr);
  return -1;
}

ScenarioHooks g_hooks;

}  // namespace

void app_install_scenario_hooks(const ScenarioHooks& hooks) { g_hooks = hooks; }

std::unique_ptr<ScenarioCommandList> app_create_scenario_list(StringVariables& variables) {
  return (g_hooks.create_list ? g_hooks.create_list : default_create_list)(variables);
}

int run_scenario_file(const char* path, CMarboApp& app, int dry_run, int interactive) {
  return (g_hooks.run_file ? g_hooks.run_file : default_run_file)(path, app, dry_run, interactive);
}
