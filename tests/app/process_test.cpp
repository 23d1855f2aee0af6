// The marbo executable in a subprocess, in a folder of each test's own, without a display.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/app_test_util.h"
#include "tests/app/subprocess.h"

namespace {

using app_test::exists;
using app_test::Outcome;
using app_test::read_file;
using app_test::run_program;
using app_test::write_file;

const std::string kMarbo = MARBO_EXE;
// An interactive start without a display (the tests run the program without one).
const std::string kDesktopLine =
    "marbo: the desktop needs a display (DISPLAY is not set); "
    "run a scenario script in batch mode with marbo -p FILE\n";

// The log moves to the test's folder through MARBO_LOG_DIR.
class ProcessTest : public ::testing::Test {
 protected:
  Outcome marbo(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("MARBO_LOG_DIR", dir.path());
    return run_program(kMarbo, args, dir.path(), env);
  }
  std::string log() const { return read_file(dir / "marbo.log"); }
  app_test::TempFolder dir;
};

TEST_F(ProcessTest, MissingFileInBatchMode) {
  write_file(dir / "marbo.log", "an old log\n");
  const Outcome r = marbo({"-p", "/nonexistent"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(log(), "\nERROR opening file");
  EXPECT_EQ(r.err, "");
}

TEST_F(ProcessTest, BatchOrInteractiveDecision) {
  // A batch run of a missing file exits 1 with its log line; an interactive start says so on
  // the standard error stream and exits 2.
  struct Case {
    const char* config;  // null: no marbo.cfg
    std::vector<std::string> args;
    bool batch;
  } cases[] = {
      {"Marbo Config\nInterface 0\n", {}, false},
      {"Marbo Config\nInterface 1\n", {"-p", "missing.scn"}, true},
      {"Marbo Config\nInterface 0\n", {"missing.scn"}, true},
      {nullptr, {"missing.scn"}, false},
      {"Marbo Config\nInterface 0\n", {"-p"}, false},
      {"Marbo Config\nInterface 0\n", {"-x", "missing.scn"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.config ? " with Interface" : ""));
    std::filesystem::remove(dir / "marbo.cfg");
    if (c.config) write_file(dir / "marbo.cfg", c.config);
    const Outcome r = marbo(c.args);
    if (c.batch) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(log(), "\nERROR opening file");
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, kDesktopLine);
      EXPECT_EQ(log(), "");
    }
    if (c.args.size() == 2 && c.args[0] == "-x") {
      EXPECT_EQ(r.err, "marbo: unknown option -x ignored\n");
    }
  }
}

TEST_F(ProcessTest, ScenarioScriptIsParsed) {
  write_file(dir / "run.scn", "Scenario Information\nDIMENSIONS 10 10\n");
  const Outcome r = marbo({"-p", "run.scn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      log().rfind("Marbo Error : parse error in file: " + (dir / "run.scn") + " at or near [", 0),
      0u)
      << log();
}

TEST_F(ProcessTest, BatchRasterOpensAndABadOneFails) {
  write_file(dir / "a.asc", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n7\n");
  EXPECT_EQ(marbo({"-p", "a.asc"}).status, 0);
  write_file(dir / "empty.asc", "");
  EXPECT_EQ(marbo({"-p", "empty.asc"}).status, 1);
  EXPECT_NE(log().find("\nERROR opening file"), std::string::npos);
}

TEST_F(ProcessTest, ConfigurationSyntaxErrorLogLines) {
  // The file sets batch mode before its error; the error is logged and start-up goes on.
  write_file(dir / "marbo.cfg", "Marbo Config\nInterface 0\nDefault Open File Type:All\n");
  const Outcome r = marbo({"missing.scn"});
  EXPECT_EQ(r.status, 1);
  const std::string context = "Marbo Config\nInterface 0\nDefault Open File Type:All\n@";
  EXPECT_EQ(log(), "Marbo Error : parse error in file: marbo.cfg at or near [" + context +
                       "][Type:All]\n"
                       "File marbo.cfg contains an error at: [Type:All]\n"
                       "Text before error was :\n[" +
                       context +
                       "]\n"
                       "Marbo Error : Error reading config file\n"
                       "\nERROR opening file");
}

TEST_F(ProcessTest, ConfigurationLookupOrder) {
  // The working folder, then the search path, then the executable's folder; each name also
  // with ".ce". The program is copied so that its folder is the test's own.
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "path");
  std::filesystem::create_directories(dir / "work");
  const std::string program = dir / "bin/marbo";
  std::filesystem::copy_file(kMarbo, program);
  const std::string batch = "Marbo Config\nInterface 0\n";
  const std::string interactive = "Marbo Config\nInterface 1\n";
  const std::map<std::string, std::string> env = {{"MARBOPath", dir / "none;" + dir / "path"}};

  write_file(dir / "bin/marbo.cfg", batch);
  EXPECT_EQ(run_program(program, {"f"}, dir / "work", env).status, 1);
  // With no MARBO_LOG_DIR the log lies beside the program.
  EXPECT_EQ(read_file(dir / "bin/marbo.log"), "\nERROR opening file");
  EXPECT_FALSE(exists(dir / "work/marbo.log"));

  write_file(dir / "path/marbo.cfg.ce", interactive);
  EXPECT_EQ(run_program(program, {"f"}, dir / "work", env).status, 2);
  write_file(dir / "work/marbo.cfg", batch);
  EXPECT_EQ(run_program(program, {"f"}, dir / "work", env).status, 1);
}

TEST_F(ProcessTest, LogFolderFallbacks) {
  // A log folder that cannot be written: the working folder, with one warning line.
  Outcome r = marbo({"-p", "missing"}, {{"MARBO_LOG_DIR", dir / "no/such/folder"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(log(), "\nERROR opening file");
  EXPECT_EQ(r.err, "marbo: cannot write in " + dir / "no/such/folder/" +
                       "; marbo.log and _marboTmp.ce go to " + dir.path() + "/\n");
  // A log that cannot be opened: one line, and the program goes on.
  std::filesystem::remove(dir / "marbo.log");
  std::filesystem::create_directories(dir / "marbo.log");
  r = marbo({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Cannot open log file marbo.log!\n" + kDesktopLine);
}

TEST_F(ProcessTest, HelpAndVersionWriteNoLog) {
  Outcome r = marbo({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Marbo Version 3.4\n");
  r = marbo({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: marbo [-p] [FILE]\n", 0), 0u);
  EXPECT_NE(r.out.find("-p FILE"), std::string::npos);
  EXPECT_FALSE(exists(dir / "marbo.log"));
}

}  // namespace
