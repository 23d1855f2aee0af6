#include "program/marbo_main.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_ports.h"
#include "app/marbo_app.h"
#include "app/startup.h"
#include "engine/marbo_model.h"
#include "exchange/vorn_doc.h"
#include "lang/marbo_readers.h"
#include "runtime/error_report.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_loops.h"
#include "scenario/scenario_model_commands.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_simulation.h"
#include "simcontrol/sim_control.h"
#include "simcontrol/sim_control_desktop.h"
#ifdef MARBO_HAVE_DESKTOP
#include "gui/desktop_app.h"
#endif

namespace {

// The application's current list is a scenario command list.
class AppScenarioList final : public ScenarioCommandList {
 public:
  explicit AppScenarioList(StringVariables& variables) : list(&variables) {}
  int command_count() const override { return static_cast<int>(list.m_commands.size()); }
  CScenarioCommandList list;
};

class AppScenarioHost final : public ScenarioHost {
 public:
  explicit AppScenarioHost(CMarboApp& app) : app_(app) {}
  CScenarioCommandList* ReplaceCurrentList() override {
    app_.m_pScenario.reset();
    auto fresh = std::make_unique<AppScenarioList>(app_.m_stringVariables);
    CScenarioCommandList* list = &fresh->list;
    app_.m_pScenario = std::move(fresh);
    return list;
  }
  int32_t& RowsOverride() override { return app_.m_nRowsOverride; }
  int32_t& ColsOverride() override { return app_.m_nColsOverride; }

 private:
  CMarboApp& app_;
};

std::unique_ptr<ScenarioCommandList> create_scenario_list(StringVariables& variables) {
  return std::make_unique<AppScenarioList>(variables);
}

// A batch script ends with the CLOSE appended to it: anything else (a failed validation
// gives 1) is a failure. Interactively the script's own result counts.
int run_scenario(const char* path, CMarboApp& app, int dry_run, int interactive) {
  AppScenarioHost host(app);
  const int result = run_scenario_file(path, host, dry_run, interactive);
  if (result == -2) return -2;
  if (result == 1 && interactive) return 1;
  return -1;
}

// The dynamic model of model files: the program's one simulation model.
class AppModelFile final : public ModelFilePort {
 public:
  int LoadModelFile(const std::string& path, StringVariables& vars) override {
    model_.m_strModelFile = path;
    return model_.LoadModelFile(&vars, 1, 1, nullptr) == 1 ? 1 : 0;
  }
  int Setup() override { return model_.Setup() == 1 ? 1 : 0; }
  int GetCols() override { return model_.m_nCols; }
  int GetRows() override { return model_.m_nRows; }
  void SetCols(int cols) override { model_.m_nCols = cols; }
  void SetRows(int rows) override { model_.m_nRows = rows; }
  double OutputFrequency() override { return model_.m_dOutputFrequency; }
  std::vector<std::pair<std::string, std::string>> OutputViews() override {
    return {model_.m_outputViewMap.begin(), model_.m_outputViewMap.end()};
  }
  int SaveModelFile(const std::string& path) override {
    model_.m_strModelFile = path;
    return model_.WriteModelFile() == 1 ? 1 : 0;
  }
  CMarboModel* Model() override { return &model_; }

 private:
  CMarboModel model_;
};

}  // namespace

int marbo_main(int argc, char** argv) {
  StartupInputs in = startup_inputs_from_process(argc, argv);
  if (const int refused = command_line_refusal(in.command_line, stderr)) return refused;
  if (in.command_line.help) {
    std::fputs(command_line_usage(), stdout);
    return 0;
  }
  if (in.command_line.version) {
    std::printf("%s\n", MARBO_VERSION_TEXT);
    return 0;
  }
  app_install_scenario_hooks({create_scenario_list, run_scenario});
  marbo_readers_install();
  AppModelFile model_file;
  app_install_model_file_port(&model_file);
  // The simulation control without a window, and the scenario commands that drive it.
  SimControlDesktop desktop;
  app_install_desktop_port(&desktop);
  scenario_install_sim_access(scenario_controller_sim_access());
  // The run waits at its safe points while images to exchange peers are still going out.
  sim_set_pending_image_sends(&g_nPendingImageSends);
  CMarboApp app;
  scenario_install_document_access({&app});
  scenario_install_command_routines({.simulation = scenario_simulation_command,
                                     .loops = scenario_loop_command,
                                     .model = scenario_model_command,
                                     .links = scenario_link_command,
                                     .layers = scenario_layer_command});
  // Boxes of start-up (the configuration file's errors) wait for the desktop, which does not
  // exist yet; batch mode shows none.
  std::vector<std::string> early_boxes;
  set_message_box_sink([&early_boxes](const char* text, int) {
    early_boxes.emplace_back(text);
    return 1;
  });
  const int started = app_startup(app, in);
  set_message_box_sink(nullptr);
  // Without the desktop nobody will show them: they go to the standard error stream.
  if (!app.m_bInteractive || started < 0)
    for (const std::string& text : early_boxes) echo_message(text.c_str());
  if (started < 0) return app.ExitInstance(1);
  if (app.m_bInteractive) {
#ifdef MARBO_HAVE_DESKTOP
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM"))
      return app.ExitInstance(gui::runDesktop(app, in.command_line.file, early_boxes, argc, argv));
    std::fputs(
        "marbo: the desktop needs a display (DISPLAY is not set); "
        "run a scenario script in batch mode with marbo -p FILE\n",
        stderr);
    return app.ExitInstance(2);
#else
    std::fputs(
        "marbo: the desktop interface is not built in this version; "
        "run a scenario script in batch mode with marbo -p FILE\n",
        stderr);
    return app.ExitInstance(2);
#endif
  }
  return app.ExitInstance(app_run_batch(app, in.command_line.file));
}
