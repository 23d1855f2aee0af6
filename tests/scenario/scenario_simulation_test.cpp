#include "scenario/scenario_simulation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/marbo_app.h"
#include "tests/scenario/scenario_family_fixture.h"

namespace {

using SimulationCommandTest = ScenarioFamilyTest;

TEST_F(SimulationCommandTest, StartWithoutDocumentReportsAndGoesOn) {
  EXPECT_EQ(Run("SIMSTART 100 2\nSYSTEM after"), 1);
  EXPECT_EQ(take_log(), "Marbo Error : Error: there is no simulation currently loaded\n");
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"after"});
  EXPECT_EQ(g_pSimControlDlg.load(), nullptr);
  EXPECT_EQ(list_.m_bSimulationRunning, 0);
}

TEST_F(SimulationCommandTest, StartFailsWhenTheControlCannotBeCreated) {
  app_install_desktop_port(nullptr);  // no desktop can create it
  OpenDocument();
  EXPECT_EQ(Run("SIMSTART 100 2\nSYSTEM after"), 0);
  EXPECT_EQ(take_log(), "Marbo Error : Error creating simulation control\n");
  EXPECT_TRUE(TakeSeen().empty());
  EXPECT_EQ(list_.m_bSimulationRunning, 0);
}

TEST_F(SimulationCommandTest, StartRunsThroughTheControlAndTheNextWaitingCommandWaits) {
  CMarboDoc& doc = OpenDocument();
  FakeModel& model = AddModel();
  // The first run holds until the never-waiting TILE has looked at the running simulation.
  std::atomic<int> release{0};
  model.on_begin_run = [&](int run) {
    if (run == 1) wait_until([&] { return release.load() != 0; });
  };
  bool running_at_tile = false, scripted_at_tile = false, running_at_cd = true;
  on_tile = [&] {
    CSimControlDlg* c = g_pSimControlDlg.load();
    running_at_tile = c != nullptr && c->SimThreadRunning();
    scripted_at_tile = c != nullptr && c->m_bScripted.load() != 0;
    release = 1;
    return 1;
  };
  on_cwd = [&] {
    CSimControlDlg* c = g_pSimControlDlg.load();
    running_at_cd = c == nullptr || c->SimThreadRunning();
    return 1;
  };
  EXPECT_EQ(Run("SIMSTART 250 3 LOW PRIORITY\nTILE\nCD out"), 1);
  EXPECT_EQ(take_log(), "");
  EXPECT_TRUE(running_at_tile);
  EXPECT_TRUE(scripted_at_tile);
  EXPECT_FALSE(running_at_cd);
  // The script's settings replaced the model's run length; every run ran.
  EXPECT_EQ(g_simControl.m_fLength.load(), 250.0);
  EXPECT_EQ(g_simControl.m_nRuns.load(), 3);
  EXPECT_EQ(g_simControl.m_nPriority.load(), 2);
  EXPECT_EQ(model.Calls(), (std::vector<std::string>{"m S 3 250", "m B 1", "m E 1", "m B 2",
                                                     "m E 2", "m B 3", "m E 3", "m E -1"}));
  // The control stays open on the document, no longer scripted.
  CSimControlDlg* control = g_pSimControlDlg.load();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->m_pRefreshDoc, &doc);
  EXPECT_EQ(control->m_bScripted.load(), 0);
  EXPECT_EQ(list_.m_bSimulationRunning, 0);
}

TEST_F(SimulationCommandTest, AnErrorReportedMeanwhileStopsTheSimulationAtTheNextWait) {
  OpenDocument();
  FakeModel& model = AddModel();
  model.interval = 1.0;  // a run far too long to end by itself
  bool cd_ran = false;
  on_tile = [] {
    report_error("WARNING only a warning", nullptr);
    return 1;
  };
  on_cwd = [&] {
    cd_ran = true;
    return 1;
  };
  EXPECT_EQ(Run("SIMSTART 100000000 1\nTILE\nCD out\nSYSTEM never"), 0);
  EXPECT_EQ(take_log(), "Marbo Error : WARNING only a warning\n");
  EXPECT_FALSE(cd_ran);
  EXPECT_TRUE(TakeSeen().empty());
  EXPECT_EQ(g_pSimControlDlg.load(), nullptr);  // stopped and closed
  EXPECT_EQ(list_.m_bSimulationRunning, 0);
  EXPECT_EQ(model.Calls().front(), "m S 1 100000000");
  EXPECT_EQ(model.Calls().back(), "m E -1");
}

TEST_F(SimulationCommandTest, DryRunRefreshesTheControlAndStartsNothing) {
  OpenDocument();
  FakeModel& model = AddModel();
  ASSERT_TRUE(Parse("SIMSTART 40 7\nCD out"));
  auto dry = std::make_unique<CScenarioCommand>(SC_CMD_DRY_RUN);
  list_.m_commands.insert(list_.m_commands.begin(), std::move(dry));
  bool cd_ran = false;
  on_cwd = [&] {
    cd_ran = true;
    return 1;
  };
  EXPECT_EQ(list_.Run(), 1);
  EXPECT_EQ(list_.m_bDryRun, 1);
  EXPECT_TRUE(cd_ran);
  ASSERT_NE(g_pSimControlDlg.load(), nullptr);
  EXPECT_FALSE(g_pSimControlDlg.load()->SimThreadRunning());
  EXPECT_EQ(g_simControl.m_fLength.load(), 40.0);
  EXPECT_EQ(g_simControl.m_nRuns.load(), 7);
  EXPECT_TRUE(model.Calls().empty());
  EXPECT_EQ(list_.m_bSimulationRunning, 0);
}

TEST_F(SimulationCommandTest, ScheduledBodiesFireOnTheSimulationClock) {
  const struct {
    const char* script;
    std::vector<double> times;  // of both runs together
  } cases[] = {
      {"SCHEDULE 0\nSYSTEM x\nEND\nSIMSTART 35 2", {0, 0}},
      {"SCHEDULE 10\nSYSTEM x\nEND\nSIMSTART 35 2", {10, 20, 30, 10, 20, 30}},
      // The body sets its own delay to 0: no repetition after that firing.
      {"$d$ = 10\nSCHEDULE $d$\nSYSTEM x\n$d$ = 0\nEND\nSIMSTART 35 2", {10, 10}},
      {"SCHEDULE -1\nSYSTEM x\nEND\nSIMSTART 35 2", {}},
      // A registration lasts for the next simulation only.
      {"SCHEDULE 5\nSYSTEM x\nEND\nSIMSTART 12 1\nCD a\nSIMSTART 12 1", {5, 10}},
  };
  OpenDocument();
  AddModel().interval = 1.0;
  for (const auto& c : cases) {
    seen_times_.clear();
    EXPECT_EQ(Run(std::string(c.script) + "\nCD fin"), 1) << c.script;
    EXPECT_EQ(seen_times_, c.times) << c.script;
    EXPECT_EQ(take_log(), "") << c.script;
    TakeSeen();
  }
}

TEST_F(SimulationCommandTest, AFailingScheduledBodyEndsOnlyItsChain) {
  OpenDocument();
  FakeModel& model = AddModel();
  model.interval = 1.0;
  // CD would wait for the simulation that runs the body: refused, and the chain ends.
  EXPECT_EQ(Run("SCHEDULE 10\nSYSTEM x\nCD out\nEND\nSIMSTART 35 1"), 1);
  ASSERT_TRUE(wait_until([] { return !g_pSimControlDlg.load()->SimThreadRunning(); }));
  EXPECT_EQ(seen_times_, std::vector<double>{10});
  EXPECT_EQ(take_log(), "Marbo Error : Error: CWD cannot be used in a SCHEDULE body\n");
  EXPECT_EQ(model.Calls().back(), "m E -1");  // the run itself went on to its end
}

TEST_F(SimulationCommandTest, PauseInAScheduledBodyEndsWhenTheSimulationStops) {
  OpenDocument();
  AddModel().interval = 1.0;
  // An error reported once the body sleeps; the script's wait then stops the simulation, which
  // must end the hour's pause at once (a stop that has to give up leaves the control open).
  std::thread reporter([this] {
    EXPECT_TRUE(wait_until([this] { return system_count.load() > 0; }));
    report_error("stop now", nullptr);
  });
  EXPECT_EQ(Run("SCHEDULE 1\nSYSTEM x\nPAUSE 1\nEND\nSIMSTART 10 1\nCD out"), 0);
  reporter.join();
  EXPECT_EQ(g_pSimControlDlg.load(), nullptr);
}

TEST_F(SimulationCommandTest, TheScriptGoesOnWhileAScheduledBodySleeps) {
  OpenDocument();
  AddModel().interval = 1.0;
  EXPECT_EQ(Run("SCHEDULE 0\nSYSTEM x\nPAUSE 1\nEND\nSIMSTART 10 1"), 1);
  ASSERT_TRUE(wait_until([this] { return system_count.load() > 0; }));
  // A command that never waits takes the string variables while the body sleeps its hour.
  CScenarioCommand priority(SC_CMD_SET_PRIORITY);
  priority.m_params.push_back(new CScenarioExpr(CScenarioExpr::NUMBER));
  priority.m_params[0]->m_number = 3;
  auto done = std::async(std::launch::async, [&] { return priority.Execute(0); });
  const bool ready = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ready) g_pSimControlDlg.load()->StopAndClose();  // ends the pause, and the wait with it
  ASSERT_TRUE(ready);
  EXPECT_EQ(done.get(), 1);
  EXPECT_EQ(g_simControl.m_nPriority.load(), 3);
}

// The application's current list, as the program holds it.
struct HeldList final : ScenarioCommandList {
  explicit HeldList(StringVarMap* variables) : list(variables) {}
  int command_count() const override { return static_cast<int>(list.m_commands.size()); }
  CScenarioCommandList list;
};

TEST_F(SimulationCommandTest, ClosingTheProgramStopsTheSimulationBeforeTheScriptIsDeleted) {
  OpenDocument();
  AddModel().interval = 1.0;
  auto app = std::make_unique<CMarboApp>();
  auto held = std::make_unique<HeldList>(&app->m_stringVariables);
  CScenarioCommandList& list = held->list;
  app->m_pScenario = std::move(held);
  // The script ends while its simulation runs and fires the scheduled body again and again.
  ASSERT_TRUE(Parse("SCHEDULE 1\nSYSTEM x\nEND\nSIMSTART 100000000 1", &list));
  EXPECT_EQ(list.Run(), 1);
  EXPECT_TRUE(wait_until([this] { return system_count.load() > 3; }));
  app.reset();  // the sanitizer catches a body that fires from the deleted list
  EXPECT_EQ(g_pSimControlDlg.load(), nullptr);
  g_pCurrentScenario = &list_;
}

TEST_F(SimulationCommandTest, PriorityAndRecordResetNeedADocument) {
  model_.m_bResetRecordFiles = 1;
  EXPECT_EQ(Run("SIMPRIORITY HIGH PRIORITY\nRESET OUTPUT 0"), 1);
  EXPECT_EQ(take_log(),
            "Marbo Error : Error: there is no simulation currently loaded\n"
            "Marbo Error : ERROR No simulation model loaded - cannot reset output\n");
  EXPECT_EQ(g_simControl.m_nPriority.load(), 0);
  EXPECT_EQ(model_.m_bResetRecordFiles, 1);
  OpenDocument();
  EXPECT_EQ(Run("SIMPRIORITY VLOW PRIORITY\nRESET OUTPUT 0"), 1);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(g_simControl.m_nPriority.load(), 3);
  EXPECT_EQ(model_.m_bResetRecordFiles, 0);
}

TEST(PauseMilliseconds, OnlyCountsThatFitSleep) {
  const struct {
    double hours;
    int32_t ms;
  } cases[] = {
      {0.5, 1800000},    {596.5, 2147400000}, {596.75, 0},  // 2,148,300,000 ms: above the 32-bit count
      {600, 0},          {1e300, 0},          {0, 0},      {-1, 0},
      {-1e300, 0},       {1e-7, 0},  // 0.36 ms truncates to 0
      {std::nan(""), 0}, {HUGE_VAL, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(scenario_pause_milliseconds(c.hours), c.ms) << c.hours;
}

TEST_F(SimulationCommandTest, StopRequestEndsASleepingPause) {
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scenario_request_stop();
  });
  EXPECT_EQ(Run("PAUSE 0.5\nSYSTEM after"), 0);  // half an hour, unless the stop ends it
  stopper.join();
  EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(SimulationCommandTest, WaitForAFile) {
  const std::string there = (folder_ / "there.txt").string();
  write_file(there, "x");
  // An existing file: no sleep even when a stop is requested.
  scenario_request_stop();
  EXPECT_EQ(Run("WAIT \"" + there + "\" 100000"), 1);
  EXPECT_EQ(Run("WAIT \"" + (folder_ / "missing").string() + "\" 10"), 0);
  // An empty name can never open.
  variables_["e"] = "";
  EXPECT_EQ(Run("WAIT \"$e$\" 10"), 0);
  EXPECT_EQ(take_log(), "Marbo Error : ERROR invalid specification for file to wait on: \n");
  scenario_clear_stop();
  // A file that appears later; a negative interval does not spin.
  const std::string later = (folder_ / "later.txt").string();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    write_file(later, "x");
  });
  EXPECT_EQ(Run("WAIT \"" + later + "\" -5\nSYSTEM after"), 1);
  writer.join();
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"after"});
}

}  // namespace
