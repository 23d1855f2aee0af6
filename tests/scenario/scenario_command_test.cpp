#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error_report.h"
#include "runtime/runtime_state.h"
#include "runtime/state_change.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_expr.h"
#include "scenario/scenario_state.h"
#include "tests/scenario/scenario_test_util.h"

namespace {

using scenario_test::num;

std::unique_ptr<CScenarioCommand> command(int code, int params) {
  auto c = std::make_unique<CScenarioCommand>(code);
  for (int i = 0; i < params; ++i) c->m_params.push_back(num(i));
  return c;
}

// A fake simulation control and family routines that record what ran.
struct Fake {
  bool document = true;
  bool control = true;
  int polls_left = 0;  // looks at the thread before it ends
  bool moves = true;   // each look counts as a change of the thread (else only others wake it)
  int looks = 0;
  int stops = 0;
  int scripted_cleared = 0;
  int resets = 0;
  std::vector<int> ran;
  int result_of_close = -2;
};
Fake g_fake;

int record(CScenarioCommand& c, int) {
  g_fake.ran.push_back(c.m_code);
  return c.m_code == SC_CMD_CLOSE ? g_fake.result_of_close : 1;
}

class ScenarioCommandTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    g_fake = Fake{};
    ScenarioSimAccess sim;
    sim.has_document = [] { return g_fake.document; };
    sim.control_exists = [] { return g_fake.control; };
    sim.thread_running = [] {
      ++g_fake.looks;
      // The fake thread moves on at each look, as a real one notifies its end.
      if (g_fake.moves) state_change_notify();
      return g_fake.polls_left > 0 && g_fake.polls_left-- > 0;
    };
    sim.stop_and_close = [] {
      ++g_fake.stops;
      g_fake.control = false;
    };
    sim.clear_scripted = [] { ++g_fake.scripted_cleared; };
    sim.reset_display = [] { ++g_fake.resets; };
    scenario_install_sim_access(sim);
    scenario_install_command_routines({record, record, record, record, record});
    set_error_flag(0);
    g_pCurrentScenario = &list_;
  }
  void TearDown() override {
    scenario_reset_state();
    runtime_reset_state();
    LogCaptureTest::TearDown();
  }
  CScenarioCommandList list_;
};

TEST_F(ScenarioCommandTest, CheckParamsMessages) {
  const struct {
    int code;
    int params;
    const char* message;  // "" when the count fits
  } cases[] = {
      {SC_CMD_NULL, 0, ""},
      {SC_CMD_START_SIMULATION, 2,
       "Error: mis-match in number of START SIMULATION command params: 2 (should be: 3 )"},
      {SC_CMD_DIMENSIONS, 0,
       "Error: mis-match in number of DIMENSIONS command params: 0 (should be between: 1 and 2)"},
      {SC_CMD_DIMENSIONS, 2, ""},
      {SC_CMD_MODEL_FILE_LAYER, 4,
       "Error: mis-match in number of MODEL FILE command params: 4 (should be between: 2 and 3)"},
      {SC_CMD_ASSIGNMENT, 1,
       "Error: mis-match in number of ASSIGNMENT command params: 1 (should be at least: 2 )"},
      {SC_CMD_ASSIGNMENT, 30, ""},
      {SC_CMD_LEGEND, 2, ""},
      {SC_CMD_SAVE_JPEG, 7, ""},
      {SC_CMD_TILE, 1, "Error: mis-match in number of TILE command params: 1 (should be: 0 )"},
  };
  for (const auto& c : cases) {
    const auto cmd = command(c.code, c.params);
    EXPECT_EQ(cmd->CheckParams(), c.message[0] ? 0 : 1) << c.code;
    const std::string expected =
        c.message[0] ? std::string("Marbo Error : ") + c.message + "\n" : "";
    EXPECT_EQ(take_log(), expected);
  }
  EXPECT_EQ(command(42, 0)->CheckParams(), 0);
  EXPECT_EQ(take_log(), "");
  // A string-variable definition needs a plain name on the left, whatever its count.
  auto define = std::make_unique<CScenarioCommand>(SC_CMD_CREATE_STRING_VARIABLE);
  auto* lhs = new CScenarioExpr(CScenarioExpr::OPERATOR);
  lhs->m_pLeft = num(1);
  lhs->m_pRight = num(2);
  define->m_params = {lhs, num(3)};
  EXPECT_EQ(define->CheckParams(), 0);
  EXPECT_EQ(take_log(),
            "Marbo Error : Error: left-hand side of string variable definition must be a simple "
            "string variable\n");
}

TEST_F(ScenarioCommandTest, ValidateReportsOnlyTheFirstTopLevelFailure) {
  EXPECT_EQ(list_.Validate(), 1);
  EXPECT_EQ(list_.Run(), 1);
  auto loop = command(SC_CMD_WHILE_LOOP, 1);
  loop->m_pBody = std::make_unique<ScenarioCommandSeq>();
  loop->m_pBody->push_back(command(SC_CMD_ROWS, 3));  // bodies are not validated
  list_.m_commands.push_back(std::move(loop));
  EXPECT_EQ(list_.Validate(), 1);
  list_.m_commands.push_back(command(SC_CMD_ROWS, 2));
  list_.m_commands.push_back(command(SC_CMD_COLS, 2));
  EXPECT_EQ(list_.Validate(), 0);
  EXPECT_EQ(take_log(),
            "Marbo Error : Error: mis-match in number of ROWS command params: 2 (should be: 1 )\n");
}

TEST_F(ScenarioCommandTest, SharedParameterIsDeletedOnce) {
  auto share = std::make_unique<CScenarioCommand>(SC_CMD_SHARE_MEMORY);
  CScenarioExpr* name = new CScenarioExpr(CScenarioExpr::NAME);
  share->m_params = {name, name};
  share.reset();  // the sanitizer catches a second delete
}

TEST_F(ScenarioCommandTest, WaitColumn) {
  // Codes that never wait, that always wait, and that wait outside a schedule.
  const int never[] = {0, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  const int outside[] = {5, 6, 7, 8, 10, 31, 32, 33, 36, 37, 38, 40, 41};
  const int always[] = {1, 2, 3, 4, 9, 11, 12, 13, 14, 24, 25, 26, 27, 28, 29, 30, 34, 35, 39, 42};
  auto waits = [&](int code, int in_schedule) {
    g_fake.looks = 0;
    list_.m_bSimulationRunning = 1;
    command(code, 0)->Execute(in_schedule);
    const bool waited = list_.m_bSimulationRunning == 0;
    list_.m_bSimulationRunning = 0;
    return waited;
  };
  for (int code : never) EXPECT_FALSE(waits(code, 0) || waits(code, 1)) << code;
  for (int code : outside) EXPECT_TRUE(waits(code, 0) && !waits(code, 1)) << code;
  for (int code : always) EXPECT_TRUE(waits(code, 0)) << code;
  take_log();
  // In a scheduled body they would wait for the simulation that runs the body: refused.
  g_fake.ran.clear();
  for (int code : always) {
    list_.m_bSimulationRunning = 1;
    EXPECT_EQ(command(code, 0)->Execute(1), 0) << code;
    EXPECT_EQ(list_.m_bSimulationRunning, 1) << code;
  }
  list_.m_bSimulationRunning = 0;
  EXPECT_TRUE(g_fake.ran.empty());
  const std::string log = take_log();
  EXPECT_NE(log.find("Marbo Error : Error: START SIMULATION cannot be used in a SCHEDULE body\n"),
            std::string::npos);
  EXPECT_NE(log.find("Marbo Error : Error: CWD cannot be used in a SCHEDULE body\n"),
            std::string::npos);
}

TEST_F(ScenarioCommandTest, WaitForSimulation) {
  // Not running: nothing to wait for.
  EXPECT_EQ(CScenarioCommand::WaitForSimulation(), 1);
  EXPECT_EQ(g_fake.looks, 0);
  // Running until the thread ends: polls, then the display is reset.
  list_.SetRunning(1);
  g_fake.polls_left = 3;
  EXPECT_EQ(CScenarioCommand::WaitForSimulation(), 1);
  EXPECT_EQ(list_.m_bSimulationRunning, 0);
  EXPECT_EQ(g_fake.stops, 0);
  EXPECT_EQ(g_fake.scripted_cleared, 1);
  EXPECT_EQ(g_fake.resets, 1);
  // No document: reported, the flag stays.
  list_.SetRunning(1);
  g_fake.document = false;
  EXPECT_EQ(CScenarioCommand::WaitForSimulation(), 1);
  EXPECT_EQ(list_.m_bSimulationRunning, 1);
  EXPECT_EQ(take_log(), "Marbo Error : Error: no document found for running simulation\n");
  // An error reported meanwhile stops the simulation; the command is not done.
  g_fake.document = true;
  g_fake.polls_left = 1000000;
  set_error_flag(1);
  EXPECT_EQ(command(SC_CMD_ROWS, 1)->Execute(0), 0);
  EXPECT_EQ(g_fake.stops, 1);
  EXPECT_TRUE(g_fake.ran.empty());
  EXPECT_EQ(list_.m_bSimulationRunning, 0);
  EXPECT_EQ(g_fake.resets, 1);  // the stop destroyed the control
}

TEST_F(ScenarioCommandTest, AnErrorDuringTheSimulationEndsTheScriptAtItsEnd) {
  // The simulation ended, with an error reported during it, before the wait looked.
  list_.SetRunning(1);
  set_error_flag(1);
  EXPECT_EQ(command(SC_CMD_ROWS, 1)->Execute(0), 0);
  EXPECT_EQ(g_fake.stops, 0);
  EXPECT_TRUE(g_fake.ran.empty());
  EXPECT_EQ(list_.m_bSimulationRunning, 0);
  // A long simulation: the wait sleeps until the error is reported, then stops it.
  set_error_flag(0);
  list_.SetRunning(1);
  g_fake.moves = false;
  g_fake.polls_left = 1 << 30;
  std::thread reporter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    report_error("late", nullptr);
  });
  EXPECT_EQ(command(SC_CMD_ROWS, 1)->Execute(0), 0);
  reporter.join();
  EXPECT_EQ(g_fake.stops, 1);
  EXPECT_TRUE(g_fake.ran.empty());
  EXPECT_LT(g_fake.looks, 100) << "woken, not polled";
  take_log();
}

TEST_F(ScenarioCommandTest, AnEndedScriptStartsNoFurtherCommand) {
  list_.m_commands.push_back(command(SC_CMD_ROWS, 1));
  ScenarioCommandSeq body;
  body.push_back(command(SC_CMD_SET_PRIORITY, 1));
  scenario_end_script();
  EXPECT_EQ(list_.Run(), 0);
  EXPECT_EQ(scenario_run_body(body, 0), 0);
  EXPECT_TRUE(g_fake.ran.empty());
  // A scheduled body still runs (its simulation is being stopped).
  EXPECT_EQ(scenario_run_body(body, 1), 1);
  EXPECT_EQ(g_fake.ran, std::vector<int>{SC_CMD_SET_PRIORITY});
  // The running simulation is stopped at the wait.
  list_.SetRunning(1);
  g_fake.polls_left = 1 << 30;
  EXPECT_EQ(CScenarioCommand::WaitForSimulation(), 0);
  EXPECT_EQ(g_fake.stops, 1);
  scenario_clear_script_end();
  EXPECT_EQ(list_.Run(), 1);
}

TEST_F(ScenarioCommandTest, RunStopsAtTheFirstResultOtherThanOne) {
  set_error_flag(1);
  list_.m_commands.push_back(command(SC_CMD_ROWS, 1));
  list_.m_commands.push_back(command(SC_CMD_CLOSE, 0));
  list_.m_commands.push_back(command(SC_CMD_COLS, 1));
  g_pCurrentScenario = nullptr;
  EXPECT_EQ(list_.Run(), -2);
  EXPECT_EQ(get_error_flag(), 0);
  EXPECT_EQ(g_pCurrentScenario, &list_);
  EXPECT_EQ(g_fake.ran, (std::vector<int>{SC_CMD_ROWS, SC_CMD_CLOSE}));
  // In a body, -2 is a failure.
  ScenarioCommandSeq body;
  body.push_back(command(SC_CMD_CLOSE, 0));
  body.push_back(command(SC_CMD_COLS, 1));
  EXPECT_EQ(scenario_run_body(body, 0), 0);
  // A simulation nobody waited for: the control draws again.
  list_.RemoveAll();
  list_.m_commands.push_back(command(SC_CMD_TILE, 0));
  list_.SetRunning(1);
  EXPECT_EQ(list_.Run(), 1);
  EXPECT_EQ(g_fake.scripted_cleared, 1);
}

TEST_F(ScenarioCommandTest, FamiliesNotBuiltReportIt) {
  scenario_install_command_routines({});
  EXPECT_EQ(command(SC_CMD_START_SIMULATION, 3)->Execute(0), 0);
  EXPECT_EQ(command(SC_CMD_NULL, 0)->Execute(0), 1);
  EXPECT_EQ(command(42, 0)->Execute(0), 1);
  EXPECT_EQ(take_log(), "Marbo Error : Error: START SIMULATION is not available in this build\n");
}

}  // namespace
