/*
 * Feeds small script files to run_scenario_file and checks its result, the command list it builds,
 * the order in which commands run and the log. One recording stub stands in for the command
 * routines and shares its findings with the tests through file-level globals. Scripts live in a
 * scratch folder made for each test and removed after it.
 */
#include "scenario/scenario_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/error_report.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_scanner.h"
#include "tests/scenario/scenario_test_util.h"

namespace {

using TestHost = ScenarioTestHost;

// The stub is a plain function with no access to the fixture, so it reaches the host through this
// pointer.
TestHost* g_host = nullptr;
std::vector<int> g_ran;
std::string g_nested_script;  // run from inside a running command when set
int g_nested_result = 0;

// Records the code, then acts on three commands: ROWS sets an override for the runner to undo,
// COLS can start a second script in the middle of a run, and CLOSE returns -2, which becomes the
// result of a batch run.
int record(CScenarioCommand& c, int) {
  g_ran.push_back(c.m_code);
  if (c.m_code == SC_CMD_ROWS) g_host->rows = 77;
  if (c.m_code == SC_CMD_COLS && !g_nested_script.empty())
    g_nested_result = run_scenario_file(g_nested_script, *g_host, 0, 1);
  return c.m_code == SC_CMD_CLOSE ? -2 : 1;
}

class ScenarioRunnerTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    folder_ = std::filesystem::canonical(scenario_scratch_folder());
    start_ = std::filesystem::current_path();
    // Scanner state is global, so an earlier test's leftovers are cleared first.
    scenario_scanner_reset();
    scenario_install_command_routines({record, record, record, record, record});
    g_host = &host_;
    g_ran.clear();
    g_nested_script.clear();
  }
  void TearDown() override {
    std::filesystem::current_path(start_);
    std::filesystem::remove_all(folder_);
    scenario_install_command_routines({});
    g_host = nullptr;
    LogCaptureTest::TearDown();
  }
  std::string path(const char* name) const { return (folder_ / name).string(); }
  int run(const char* name, int interactive = 1) {
    return run_scenario_file(path(name), host_, 0, interactive);
  }
  // Each command appears as its code with its parameters in brackets; "none" means the runner
  // never asked for a list.
  std::string built() const { return host_.list ? seq_text(host_.list->m_commands) : "none"; }

  std::filesystem::path folder_, start_;
  TestHost host_;
};

TEST_F(ScenarioRunnerTest, BatchRunsEndWithCloseAllAndClose) {
  write_file(folder_ / "a.scn", "MARBO SCENARIO\nMODEL ROWS: 5\n");
  EXPECT_EQ(run("a.scn", 1), 1);
  EXPECT_EQ(built(), "1[5]");
  EXPECT_EQ(host_.rows, -1);  // the overrides a script set end with its run
  // A run that is not interactive gets two commands added at its end, codes 29 and 28, and the
  // latter's -2 is the result.
  EXPECT_EQ(run("a.scn", 0), -2);
  EXPECT_EQ(built(), "1[5] 29[] 28[]");
  EXPECT_EQ(g_ran, (std::vector<int>{1, 1, 29, 28}));
  EXPECT_EQ(host_.replaced, 2);
}

// A script is read completely before anything runs, so even the valid TILE ahead of an error is
// not executed. An include depth of -1 means that no file is open.
TEST_F(ScenarioRunnerTest, FailuresRunNothingAndLeaveNoFileOpen) {
  const struct {
    const char* text;
    int result;
    const char* logged;
  } cases[] = {
      {"MARBO SCENARIO\nIF a\nTILE\n", -1,
       "Marbo Error : At least one incomplete loop/while/if statement in scenario\n"},
      {"MARBO SCENARIO\nTILE\nMODEL ROWS: 1, 2\n", -1,
       "File %s contains an invalid command near text: "},
      {"MARBO SCENARIO\nTILE\nSIMSTART\n", -1, "parse error in file: %s at or near"},
      {"MARBO SCENARIO\nTILE\nTILE\nMODEL DIM: a\nSCENARIO : b\n", -1, "Could not open file"},
  };
  for (const auto& c : cases) {
    write_file(folder_ / "bad.scn", c.text);
    g_ran.clear();
    EXPECT_EQ(run("bad.scn", 0), c.result) << c.text;
    EXPECT_TRUE(g_ran.empty()) << c.text;
    EXPECT_EQ(scenario_include_depth(), -1);
    std::string expected = c.logged;
    const size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, path("bad.scn"));
    EXPECT_NE(take_log().find(expected), std::string::npos) << c.text;
  }
  // The next script runs.
  write_file(folder_ / "good.scn", "MARBO SCENARIO\nTILE\n");
  EXPECT_EQ(run("good.scn"), 1);
  EXPECT_EQ(g_ran, (std::vector<int>{SC_CMD_TILE}));
}

TEST_F(ScenarioRunnerTest, IncludeStackOfThreeFiles) {
  write_file(folder_ / "top.scn", "MARBO SCENARIO\nSCENARIO : one.scn\nTILE\n");
  write_file(folder_ / "one.scn", "MODEL ROWS: 1\nSCENARIO : two.scn\nMODEL COLS: 3\n");
  write_file(folder_ / "two.scn", "MODEL DIM: 2\n");
  EXPECT_EQ(run("top.scn"), 1);
  // Included commands take the place of the SCENARIO line, so two.scn's 3[2] lands between those
  // of one.scn.
  EXPECT_EQ(built(), "1[1] 3[2] 2[3] 22[]");
  write_file(folder_ / "two.scn", "SCENARIO : three.scn\n");
  write_file(folder_ / "three.scn", "TILE\n");
  g_ran.clear();
  // top, one and two already fill the three levels, so three.scn is refused and nothing runs.
  EXPECT_EQ(run("top.scn"), -1);
  EXPECT_TRUE(g_ran.empty());
  EXPECT_EQ(scenario_include_depth(), -1);
  EXPECT_NE(take_log().find("Marbo Error : Maximum embedded files exceeded while opening file: "
                            "three.scn (in module ParseModel)\n"),
            std::string::npos);
}

TEST_F(ScenarioRunnerTest, ScriptFolderIsTheWorkingFolderDuringTheRun) {
  write_file(folder_ / "runs" / "a.scn", "MARBO SCENARIO\nSCENARIO : b.scn\n");
  write_file(folder_ / "runs" / "b.scn", "TILE\n");
  std::filesystem::current_path(folder_);
  // b.scn is found only because the script's folder is the working folder during the run;
  // afterwards the old one is back.
  EXPECT_EQ(run_scenario_file("runs\\a.scn", host_, 0, 1), 1);
  EXPECT_EQ(built(), "22[]");
  EXPECT_EQ(std::filesystem::current_path(), folder_);
  EXPECT_EQ(run_scenario_file("runs/a.scn", host_, 0, 1), 1);
  // Without a folder the working folder stays.
  write_file(folder_ / "c.scn", "MARBO SCENARIO\nSCENARIO : runs\\b.scn\n");
  EXPECT_EQ(run_scenario_file("c.scn", host_, 0, 1), 1);
  EXPECT_EQ(built(), "22[]");
}

// A missing file, or a folder in its place, gives 0 rather than the -1 of a bad script, and the
// current list is kept.
TEST_F(ScenarioRunnerTest, MissingScript) {
  EXPECT_EQ(run("absent.scn"), 0);
  EXPECT_EQ(run_scenario_file(folder_.string(), host_, 0, 1), 0);
  EXPECT_EQ(take_log(),
            "Marbo Error : Error: cannot find scenario file\n"
            "Marbo Error : Error: cannot find scenario file\n");
  EXPECT_EQ(host_.replaced, 0);
}

// COLS makes the stub open inner.scn. That call is refused with -1 before it replaces the list,
// and the outer script continues with TILE.
TEST_F(ScenarioRunnerTest, ScriptOpenedByARunningScriptIsRefused) {
  write_file(folder_ / "outer.scn", "MARBO SCENARIO\nMODEL COLS: 1\nTILE\n");
  write_file(folder_ / "inner.scn", "MARBO SCENARIO\nMINIMIZE\n");
  g_nested_script = path("inner.scn");
  EXPECT_EQ(run("outer.scn"), 1);
  EXPECT_EQ(g_nested_result, -1);
  EXPECT_EQ(host_.replaced, 1);
  EXPECT_EQ(g_ran, (std::vector<int>{SC_CMD_COLS, SC_CMD_TILE}));
  EXPECT_NE(take_log().find("contains an invalid sub-scenario: " + path("inner.scn") +
                            ". Use SCENARIO command"),
            std::string::npos);
}

}  // namespace
