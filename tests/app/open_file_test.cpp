// Opening a file: the two words that make it a scenario script, and the script's results.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/marbo_app.h"
#include "app/scenario_port.h"
#include "runtime/error_report.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

int g_script_result = 1;
std::vector<std::string> g_scripts_run;

int fake_run(const char* path, CMarboApp&, int, int) {
  g_scripts_run.emplace_back(path);
  return g_script_result;
}

class OpenFileTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    g_scripts_run.clear();
    g_script_result = 1;
    ScenarioHooks hooks;
    hooks.run_file = fake_run;
    app_install_scenario_hooks(hooks);
  }
  void TearDown() override {
    app_install_scenario_hooks({});
    LogCaptureTest::TearDown();
  }
  app_test::TempFolder dir;
  CMarboApp app;
};

TEST_F(OpenFileTest, ScenarioScriptsByTheirFirstTwoWords) {
  struct Case {
    const char* text;
    bool script;
  } cases[] = {
      {"Scenario Information\n", true},
      {"MARBO\tScenario\n", true},
      {"Scenarios x", true},
      {"12345678Scenario", true},  // a word is cut after 8 characters
      {"123456789Scenario", false},
      {"SCENARIO INFORMATION", false},
      {"Scenario", false},  // fewer than two words
      {"x xScenario", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_scripts_run.clear();
    app_test::write_file(dir / "f", c.text);
    EXPECT_EQ(app.OpenDocumentFile(dir / "f"), c.script ? 1 : 0);
    EXPECT_EQ(g_scripts_run.size(), c.script ? 1u : 0u);
  }
}

TEST_F(OpenFileTest, ScriptResults) {
  app_test::write_file(dir / "a.scn", "Scenario Information\n");
  app_test::write_file(dir / "b.scn", "Scenario Information\n");
  g_script_result = -1;
  EXPECT_EQ(app.OpenDocumentFile(dir / "a.scn"), 0);
  EXPECT_TRUE(app.m_recentFiles.entries().empty());
  g_script_result = -2;  // the script ended the program
  EXPECT_EQ(app.OpenDocumentFile(dir / "a.scn"), 1);
  EXPECT_EQ(app.m_bExitRequested, 1);
  g_script_result = 1;
  EXPECT_EQ(app.OpenDocumentFile(dir / "b.scn"), 1);
  EXPECT_EQ(app.m_recentFiles.entries(), (std::vector<std::string>{dir / "b.scn", dir / "a.scn"}));
}

TEST_F(OpenFileTest, UnopenableFilesAndTheDefaultScenarioList) {
  take_log();
  EXPECT_EQ(app.OpenDocumentFile(dir / "missing"), 0);
  EXPECT_EQ(app.OpenDocumentFile(dir.path()), 0);
  EXPECT_EQ(take_log(), "\nERROR opening file " + dir / "missing" +
                            ": No such file or directory\nERROR opening file " + dir.path() +
                            ": it is a folder");

  app_install_scenario_hooks({});
  StringVariables vars;
  const auto list = app_create_scenario_list(vars);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->command_count(), 0);
  app_test::write_file(dir / "a.scn", "Scenario Information\n");
  EXPECT_EQ(app.OpenDocumentFile(dir / "a.scn"), 0);
  // The report starts on a line of its own after the open "ERROR opening file" line.
  EXPECT_EQ(take_log(), "\nMarbo Error : Scenario scripts are not available in this build: " +
                            dir / "a.scn" + "\n");
}

// Files that are no raster Marbo reads: a TIFF whose header would pass for an ERDAS header
// without its magic, junk, and a GRASS map compressed in a way not read.
// The first 24 bytes of an ERDAS header of 4 x 4 8-bit cells in one band, after a magic.
std::string erdas_start(const std::string& magic) {
  return magic + std::string("\0\0\x01\0\0\0\0\0\0\0\x04\0\0\0\x04\0\0\0", 18);
}

void unreadable_rasters(const app_test::TempFolder& dir) {
  // A TIFF whose first bytes pass for an ERDAS header without its magic, long enough for
  // its cells; and such a header without a magic that is too short for its cells.
  std::string tif = erdas_start(std::string("II*\0\x08\0", 6));
  tif.resize(300, '\0');
  app_test::write_file(dir / "t.tif", tif);
  std::string gis = erdas_start("      ");
  gis.resize(130, '\0');
  app_test::write_file(dir / "short.gis", gis);
  app_test::write_file(dir / "junk.bin", std::string(200, '\x7f'));
  std::filesystem::create_directories(dir / "PERM/cellhd");
  std::filesystem::create_directories(dir / "PERM/cell");
  app_test::write_file(dir / "PERM/cellhd/bz", "rows: 1\ncols: 2\ncompressed: 4\n");
  app_test::write_file(dir / "PERM/cell/bz", "12345678");
}

// At the desktop a file that does not open gives one box naming it and why, the readers'
// errors its reason; opened for a script, it gives none (the script reports its own error).
TEST_F(OpenFileTest, AtTheDesktopAFileThatDoesNotOpenGivesOneBoxNamingIt) {
  std::vector<std::string> boxes;
  set_message_box_sink([&boxes](const char* text, int) {
    boxes.emplace_back(text);
    return 1;
  });
  const int32_t interactive = g_interactive;
  g_interactive = 1;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  app_test::write_file(dir / "short.asc", "ncols 9\nnrows 9\n1 2 3\n");
  const std::string short_reason = "Data Error: " + dir / "short.asc" +
                                   " declares 9 x 9 cells; its 7 bytes of values cannot hold them";
  unreadable_rasters(dir);
  const struct {
    std::string file, reason;
  } cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir.path(), "it is a folder"},
      {dir / "fifo", "it is a FIFO"},
      {dir / "short.asc", short_reason},
      {dir / "t.tif", "not a raster in a format Marbo reads"},
      {dir / "PERM/cell/bz",
       "GRASS map " + dir / "PERM/cell/bz" + " is compressed with BZIP2, which is not read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    boxes.clear();
    take_log();
    EXPECT_EQ(app.OpenFileAtDesktop(c.file), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("cannot open " + c.file + ": " + c.reason, 0), 0u) << boxes[0];
    EXPECT_EQ(app.m_strOpenFailure, boxes[0]);
    EXPECT_NE(take_log().find("\nERROR opening file " + c.file + ": " + c.reason),
              std::string::npos);
  }
  // File Open of several: a box for each that fails, the others open.
  boxes.clear();
  app_test::write_file(dir / "good.asc", "ncols 1\nnrows 1\n7\n");
  app.OpenChosenFiles({dir / "missing", dir / "good.asc"});
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(app.m_strOpenFailure, "");
  // For a script the readers' errors are boxes of their own and no box names the file.
  boxes.clear();
  EXPECT_EQ(app.OpenDocumentFile(dir / "short.asc"), 0);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0], short_reason);
  for (const std::string& box : boxes) EXPECT_EQ(box.find("cannot open"), std::string::npos);
  EXPECT_EQ(app.m_strOpenFailure,
            "cannot open " + dir / "short.asc" + ": not a raster in a format Marbo reads");
  g_interactive = interactive;
  set_message_box_sink(nullptr);
}

}  // namespace

namespace {

// In batch mode a file that does not open gives one line naming it: the reason of the reader
// whose format the file is, or that it is of no format read; no other reader has its say.
TEST_F(OpenFileTest, InBatchModeAFileThatDoesNotOpenGivesOneLine) {
  const int32_t interactive = g_interactive;
  g_interactive = 0;
  unreadable_rasters(dir);
  app_test::write_file(dir / "short.asc", "ncols 9\nnrows 9\n1 2 3\n");
  const struct {
    std::string file, reason;
  } cases[] = {
      {dir / "t.tif", "not a raster in a format Marbo reads"},
      {dir / "junk.bin", "not a raster in a format Marbo reads"},
      {dir / "short.gis", "not a raster in a format Marbo reads"},
      {dir / "PERM/cell/bz",
       "GRASS map " + dir / "PERM/cell/bz" + " is compressed with BZIP2, which is not read."},
      {dir / "short.asc", "Data Error: " + dir / "short.asc" +
                              " declares 9 x 9 cells; its 7 bytes of values cannot hold them; "
                              "Error reading GRASS data: min_max"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FILE* echo = std::tmpfile();
    log_set_echo_stream(echo);
    EXPECT_EQ(app.OpenDocumentFile(c.file), 0);
    log_set_echo_stream(nullptr);
    std::rewind(echo);
    std::string lines;
    for (int ch; (ch = std::fgetc(echo)) != EOF;) lines += static_cast<char>(ch);
    std::fclose(echo);
    EXPECT_EQ(lines, "marbo: cannot open " + c.file + ": " + c.reason + "\n");
  }
  // Such a header with every cell behind it reads.
  std::string gis = erdas_start("      ");
  gis.resize(128 + 16, '\x05');
  app_test::write_file(dir / "whole.gis", gis);
  EXPECT_EQ(app.OpenDocumentFile(dir / "whole.gis"), 1);
  g_interactive = interactive;
}

TEST_F(OpenFileTest, FileOpenStartsInTheWorkingFolderAfterTheFirstAndFollowsTheLastFile) {
  for (const char* name : {"a.scn", "b.SCN", "c.scn"})
    app_test::write_file(dir / name, "Scenario x\n");
  CMarboApp::FileOpenSetup first = app.PrepareFileOpen();
  EXPECT_EQ(first.startFolder, "");
  EXPECT_EQ(first.filterIndex, 1);
  app.OpenChosenFiles({dir / "c.scn", dir / "a.scn", dir / "b.SCN"});
  EXPECT_EQ(g_scripts_run, (std::vector<std::string>{dir / "c.scn", dir / "a.scn", dir / "b.SCN"}));
  EXPECT_EQ(app.m_bScenarioFilter, 0);  // "SCN" is not "scn"
  CMarboApp::FileOpenSetup next = app.PrepareFileOpen();
  EXPECT_EQ(next.startFolder, std::filesystem::current_path().string());
  EXPECT_EQ(next.filterIndex, 2);
  int dry_during = -1;
  ScenarioHooks hooks;
  static int* seen;
  seen = &dry_during;
  hooks.run_file = [](const char*, CMarboApp&, int dry, int) {
    *seen = dry;
    return 1;
  };
  app_install_scenario_hooks(hooks);
  app.DryRun(
      [&](const CMarboApp::FileOpenSetup&) { return std::vector<std::string>{dir / "a.scn"}; });
  EXPECT_EQ(dry_during, 1);
  EXPECT_EQ(app.m_bDryRun, 0);
  EXPECT_EQ(app.m_bScenarioFilter, 1);
}

}  // namespace
