// A fixture that runs scripts with the simulation and loop commands against the real
// simulation control (headless) and fake dynamic models; the other families are test routines
// that record what they see:
//   $name$ = value      (CREATE STRING VARIABLE) sets the string variable;
//   SYSTEM "text"       records the text with its string variables filled in, and the clock;
//   TILE (never waits)  and CD (waits) call the hooks below when set.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_ports.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "runtime/scheduler.h"
#include "runtime/runtime_state.h"
#include "scenario/scenario_grammar.h"
#include "scenario/scenario_loops.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_scanner.h"
#include "scenario/scenario_simulation.h"
#include "scenario/scenario_state.h"
#include "simcontrol/sim_control_desktop.h"
#include "simcontrol/sim_control_state.h"
#include "tests/scenario/scenario_test_util.h"
#include "tests/simcontrol/sim_fixture.h"

class ScenarioFamilyTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    self_ = this;
    folder_ = std::filesystem::canonical(scenario_scratch_folder());
    scenario_scanner_reset();
    g_interactive = 0;
    sim_control_set_state(SIM_STOPPED);
    sim_control_reset_state();
    model_.m_dRunLength = 5000.0;
    port_.model = &model_;
    app_install_model_file_port(&port_);
    app_install_desktop_port(&desk_);
    scenario_install_sim_access(scenario_controller_sim_access());
    scenario_install_command_routines({.simulation = scenario_simulation_command,
                                       .loops = scenario_loop_command,
                                       .model = model_routine,
                                       .layers = layers_routine});
    set_error_flag(0);
    scenario_clear_stop();
    g_pCurrentScenario = &list_;
  }
  void TearDown() override {
    if (CSimControlDlg* control = g_pSimControlDlg.load()) {
      EXPECT_EQ(control->StopAndClose(), 1);
    }
    docs_.clear();
    models_.clear();
    runtime_reset_state();
    scenario_reset_state();
    app_install_desktop_port(nullptr);
    app_install_model_file_port(nullptr);
    list_.RemoveAll();
    std::filesystem::remove_all(folder_);
    self_ = nullptr;
    LogCaptureTest::TearDown();
  }

  // Opens a layer document (100 x 100 cells): the current document from then on.
  CMarboDoc& OpenDocument(const std::string& name = "layer") {
    docs_.push_back(std::make_unique<CMarboDoc>());
    docs_.back()->InitNewImage(name.c_str());
    return *docs_.back();
  }
  FakeModel& AddModel(const std::string& name = "m") {
    models_.push_back(std::make_unique<FakeModel>(name));
    models_.back()->Register();
    return *models_.back();
  }

  // Parses the statements (after the header) into the list (the fixture's by default): false
  // after a parse error.
  bool Parse(const std::string& statements, CScenarioCommandList* list = nullptr) {
    if (list == nullptr) list = &list_;
    const auto path = folder_ / "s.scn";
    write_file(path, "MARBO SCENARIO\n" + statements + "\n");
    list->RemoveAll();
    if (scenario_open_file(path.c_str()) != 1) return false;
    scenario_parse_begin(list);
    const int result = scenario_parse_tokens();
    while (scenario_include_depth() >= 0) scenario_close_file();
    scenario_parse_free_work();
    return result == 1 && scenario_parse_state.error_flag == 0;
  }
  // Parses and runs: the result of the run, or 99 when the script did not parse.
  int Run(const std::string& statements) {
    if (!Parse(statements)) return 99;
    return list_.Run();
  }
  // The SYSTEM texts recorded since the last call.
  std::vector<std::string> TakeSeen() {
    std::vector<std::string> out;
    out.swap(seen_);
    return out;
  }

  static int model_routine(CScenarioCommand& c, int) {
    std::string value;
    if (c.m_code != SC_CMD_CREATE_STRING_VARIABLE ||
        !c.m_params[1]->EvalString(g_pCurrentScenario, &value, 1))
      return 0;
    (*g_pCurrentScenario->m_pStringVariables)[c.m_params[0]->m_text] = value;
    return 1;
  }
  static int layers_routine(CScenarioCommand& c, int) {
    ScenarioFamilyTest& t = *self_;
    switch (c.m_code) {
      case SC_CMD_SYSTEM: {
        std::string text;
        if (!c.m_params[0]->EvalString(g_pCurrentScenario, &text, 0)) return 0;
        t.seen_.push_back(text);
        t.seen_times_.push_back(sim_get_time());
        t.system_count.fetch_add(1);
        return 1;
      }
      case SC_CMD_TILE: return t.on_tile ? t.on_tile() : 1;
      case SC_CMD_CWD: return t.on_cwd ? t.on_cwd() : 1;
      case SC_CMD_CLOSE: return -2;
      default: return 1;
    }
  }

  std::function<int()> on_tile;
  std::function<int()> on_cwd;
  std::vector<double> seen_times_;
  std::atomic<int> system_count{0};
  StringVarMap variables_;
  CScenarioCommandList list_{&variables_};
  std::filesystem::path folder_;
  CMarboModel model_;
  ScenarioModelPort port_;
  SimControlDesktop desk_;

 private:
  static inline ScenarioFamilyTest* self_ = nullptr;
  std::vector<std::string> seen_;
  std::vector<std::unique_ptr<CMarboDoc>> docs_;
  std::vector<std::unique_ptr<FakeModel>> models_;
};
