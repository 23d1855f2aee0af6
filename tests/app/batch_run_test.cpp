// Batch runs as a job scheduler sees them: exit status, errors on the standard error stream,
// refused command lines, the log of each running instance, distinct clock seeds, and the
// examples run from their own scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/app_test_util.h"
#include "tests/app/subprocess.h"

namespace fs = std::filesystem;

namespace {

using app_test::read_file;
using app_test::write_file;

const std::string kMarbo = MARBO_EXE;
constexpr int kTimeout = 120;

// A one-layer model: age grows by one a year.
const char* kGrowModel =
    "Marbo Model Information\nScenario Name: g\nModel Width: 4\nModel Height: 3\n"
    "Time Units: Years Centuries 100 50\nLandscape Events:\n   g.lse\nSpatial Variables:\n"
    "   age : 100 <- 0\nGlobal Variables:\n   rate = 1\nOutput Frequency: 1\n";
const char* kGrowEvent =
    "LSEVENT: g\nDEFINITIONS\n   LAYER: age\nENDDEF\nTRANSITIONS\n   age = age + 1\n   = 0\n"
    "ENDTR\nRETURNTIME = 1\n";

// The seed a log names on its first line, or -1.
long logged_seed(const std::string& log) {
  const std::string head = "Marbo Random seed: ";
  if (log.rfind(head, 0) != 0) return -1;
  return std::strtol(log.c_str() + head.size(), nullptr, 10);
}

class BatchRun : public ::testing::Test {
 protected:
  // Runs marbo in folder with its log there.
  app_test::Outcome marbo(const std::vector<std::string>& args, const std::string& folder) {
    return app_test::run_program(kMarbo, args, folder, {{"MARBO_LOG_DIR", folder}}, kTimeout);
  }
  std::string model_folder(const std::string& name) {
    const std::string folder = dir / name;
    fs::create_directories(folder);
    write_file(folder + "/g.mrb", kGrowModel);
    write_file(folder + "/g.lse", kGrowEvent);
    return folder;
  }
  app_test::TempFolder dir;
};

TEST_F(BatchRun, ExitStatusOfScriptsThatReportErrors) {
  // Each script ends with MKDIR after: a reported error that does not fail its command lets
  // the script run on, and the run still exits 1.
  struct Case {
    const char* what;
    const char* body;
    int status;
    bool runs_on;
    const char* stderr_line;  // a line the standard error stream must hold; "" none at all
  } cases[] = {
      {"a clean run", "\"g.mrb\"\nSIMSTART 2 1\nSAVE age \"out.asc\" ARC ASCII\n", 0, true, ""},
      {"a missing layer", "\"g.mrb\"\nSAVE burned \"x.asc\" ARC ASCII\n", 1, true,
       "marbo: Error: Cannot find raster named burned to save.\n"},
      {"a missing folder", "\"g.mrb\"\nSAVE age \"nosuchdir/x.asc\" ARC ASCII\n", 1, true,
       "marbo: Error: Could not save raster age to file nosuchdir/x.asc.\n"},
      {"an unwritable file", "\"g.mrb\"\nSAVE age \"taken\" ARC ASCII\n", 1, true,
       "marbo: Error: Could not save raster age to file taken.\n"},
      // MKDIR logs its failure without reporting it: no error of the run, but on stderr.
      {"a folder that cannot be made", "MKDIR \"taken/file/x\"\n", 0, true,
       "marbo: Error: cannot make folder taken/file/x: Not a directory\n"},
      {"an unknown global", "\"g.mrb\"\nnosuch = 3\n", 1, false, "nosuch"},
      {"a parse error", "SAVE\n", 1, false, "marbo: parse error in file: "},
      {"a missing model", "\"missing.mrb\"\n", 1, false,
       "marbo: cannot open missing.mrb: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "m");
    const std::string folder = model_folder("m");
    fs::create_directories(folder + "/taken");  // a folder where the file should go
    write_file(folder + "/taken/file", "");
    write_file(folder + "/run.scn", std::string("Marbo Scenario\n") + c.body + "MKDIR after\n");
    const app_test::Outcome r = marbo({"-p", "run.scn"}, folder);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.err << read_file(folder + "/marbo.log");
    EXPECT_EQ(fs::is_directory(folder + "/after"), c.runs_on);
    if (*c.stderr_line) {
      EXPECT_NE(r.err.find(c.stderr_line), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    // One "marbo: " line per message.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("marbo: ", 0), 0u);
  }
}

TEST_F(BatchRun, MissingScriptIsNamedOnStandardError) {
  const app_test::Outcome r = marbo({"-p", "nosuch.scn"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "marbo: cannot open nosuch.scn: No such file or directory\n");
  // The log keeps its own text, on a line of its own.
  EXPECT_EQ(app_test::without_seed_line(read_file(dir / "marbo.log")),
            "\nERROR opening file nosuch.scn: No such file or directory\n");
}

TEST_F(BatchRun, UnknownOptionsAndExtraArgumentsAreRefused) {
  write_file(dir / "a.scn", "Marbo Scenario\nMKDIR ran\n");
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{"-p", "a.scn", "extra"}, "marbo: unexpected argument extra after a.scn\n"},
      {{"a.scn", "b.scn", "-p"}, "marbo: unexpected argument b.scn after a.scn\n"},
      {{"--frobnicate", "-p", "a.scn"}, "marbo: unknown option --frobnicate\n"},
      {{"-x"}, "marbo: unknown option -x\n"},
      {{"--help", "-"}, "marbo: unknown option -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const app_test::Outcome r = marbo(c.args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.first_line, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Usage: marbo [-p] [FILE]\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "ran"));
    EXPECT_FALSE(fs::exists(dir / "marbo.log"));
  }
}

TEST_F(BatchRun, RunningInstancesKeepTheirOwnLogs) {
  // The first run holds marbo.log while it waits for a file; a second run in the same log
  // folder logs beside it and says so; the first run's log keeps everything it wrote.
  const std::string logs = dir / "logs";
  fs::create_directories(logs);
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  write_file(logs + "/marbo.log", "a log of an earlier run\n");
  write_file(dir / "a/hold.scn",
             "Marbo Scenario\nWAIT \"go\" 20\nSAVE first \"x.asc\" ARC ASCII\n");
  write_file(dir / "b/quick.scn", "Marbo Scenario\nSAVE second \"x.asc\" ARC ASCII\n");
  const std::map<std::string, std::string> env{{"MARBO_LOG_DIR", logs}};
  auto first = std::async(std::launch::async, [&] {
    return app_test::run_program(kMarbo, {"-p", "hold.scn"}, dir / "a", env, kTimeout);
  });
  // The first run holds the log once it has written its seed there.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (logged_seed(read_file(logs + "/marbo.log")) < 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(logged_seed(read_file(logs + "/marbo.log")), 0);

  const app_test::Outcome second =
      app_test::run_program(kMarbo, {"-p", "quick.scn"}, dir / "b", env, kTimeout);
  write_file(dir / "a/go", "");
  const app_test::Outcome one = first.get();

  EXPECT_EQ(second.status, 1);
  std::string own;
  for (const auto& e : fs::directory_iterator(logs))
    if (e.path().filename() != "marbo.log") own = e.path().filename();
  ASSERT_EQ(own.rfind("marbo-", 0), 0u) << own;
  EXPECT_EQ(own.substr(own.size() - 4), ".log");
  EXPECT_EQ(second.err.rfind("marbo: " + logs + "/marbo.log is in use by another running "
                             "instance; this run logs to " + logs + "/" + own + "\n", 0),
            0u)
      << second.err;
  const std::string second_log = read_file(logs + "/" + own);
  EXPECT_GE(logged_seed(second_log), 1);
  EXPECT_NE(second_log.find("Cannot find raster named second"), std::string::npos);

  EXPECT_EQ(one.status, 1);
  const std::string first_log = read_file(logs + "/marbo.log");
  EXPECT_EQ(first_log.find("earlier run"), std::string::npos);
  EXPECT_NE(first_log.find("Cannot find raster named first"), std::string::npos) << first_log;
  EXPECT_EQ(first_log.find("second"), std::string::npos) << first_log;

  // Once the first run has ended, marbo.log is free again.
  fs::remove(logs + "/" + own);
  EXPECT_EQ(app_test::run_program(kMarbo, {"-p", "quick.scn"}, dir / "b", env, kTimeout).err,
            "marbo: Error: Cannot find raster named second to save.\n");
  EXPECT_NE(read_file(logs + "/marbo.log").find("second"), std::string::npos);
}

TEST_F(BatchRun, ProcessesStartedTogetherDrawDifferentNumbers) {
  // Four copies of a script without SEED, started at once: four seeds, four maps. A model
  // that sets SEED to the logged seed draws the first run's map again.
  const char* event =
      "LSEVENT: d\nDEFINITIONS\n   LAYER: age\nENDDEF\nINITIALSTATE\n"
      "   age = UNIFORM(0, 1000000)\n   = 1\nENDIS\nRETURNTIME = 1\n";
  const char* script = "Marbo Scenario\n\"g.mrb\"\nSIMSTART 1 1\nSAVE age \"age.asc\" ARC ASCII\n";
  constexpr int kCopies = 4;
  std::vector<std::string> folders;
  for (int i = 0; i < kCopies; ++i) {
    folders.push_back(model_folder("c" + std::to_string(i)));
    std::string model = kGrowModel;
    model.replace(model.find("100 <- 0"), 8, "1000000 <- 0");
    write_file(folders.back() + "/g.mrb", model);
    write_file(folders.back() + "/g.lse", event);
    write_file(folders.back() + "/run.scn", script);
  }
  std::vector<std::future<app_test::Outcome>> runs;
  for (const std::string& f : folders)
    runs.push_back(std::async(std::launch::async, [&, f] { return marbo({"-p", "run.scn"}, f); }));
  std::set<long> seeds;
  std::set<std::string> maps;
  for (int i = 0; i < kCopies; ++i) {
    const app_test::Outcome r = runs[i].get();
    ASSERT_EQ(r.status, 0) << r.err;
    seeds.insert(logged_seed(read_file(folders[i] + "/marbo.log")));
    maps.insert(read_file(folders[i] + "/age.asc"));
  }
  EXPECT_EQ(seeds.size(), static_cast<size_t>(kCopies));
  EXPECT_EQ(seeds.count(-1), 0u);
  EXPECT_EQ(maps.size(), static_cast<size_t>(kCopies));

  const long seed = logged_seed(read_file(folders[0] + "/marbo.log"));
  std::string again = event;
  again.replace(again.find("   age ="), 0, "   SEED(" + std::to_string(seed) + ")\n");
  write_file(folders[1] + "/g.lse", again);
  ASSERT_EQ(marbo({"-p", "run.scn"}, folders[1]).status, 0);
  EXPECT_EQ(read_file(folders[1] + "/age.asc"), read_file(folders[0] + "/age.asc"));
}

// The values of an ARC ASCII grid after its six header lines.
std::vector<double> arc_values(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 6; ++i) std::getline(in, line);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

TEST_F(BatchRun, EachExampleRunsFromItsScript) {
  for (const char* name : {"grow", "deer", "firetrack"}) {
    SCOPED_TRACE(name);
    const std::string folder = dir / name;
    fs::copy(std::string(MARBO_SOURCE_DIR "/examples/") + name, folder,
             fs::copy_options::recursive);
    const app_test::Outcome r = marbo({"-p", std::string(name) + ".scn"}, folder);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err << read_file(folder + "/marbo.log");
    EXPECT_EQ(r.err, "");
  }
  // grow: 50 everywhere after 50 years.
  const std::vector<double> age = arc_values(read_file(dir / "grow/age.asc"));
  ASSERT_EQ(age.size(), 20u * 10u);
  EXPECT_EQ(std::count(age.begin(), age.end(), 50.0), 200);
  // deer: the herds stood somewhere.
  const std::vector<double> visits = arc_values(read_file(dir / "deer/visits.asc"));
  ASSERT_EQ(visits.size(), 20u * 20u);
  EXPECT_GT(*std::max_element(visits.begin(), visits.end()), 0.0);
  // firetrack: per fire, the list, the tree and the walk all hold every burnt cell.
  std::istringstream fires(read_file(dir / "firetrack/fires.txt"));
  std::string header;
  std::getline(fires, header);
  EXPECT_NE(header.find("area\tlisted\tnodes\twalked"), std::string::npos) << header;
  int lines = 0;
  for (std::string line; std::getline(fires, line); ++lines) {
    std::istringstream fields(line);
    std::vector<double> v;
    for (double x; fields >> x;) v.push_back(x);
    ASSERT_GE(v.size(), 4u) << line;
    const size_t n = v.size();
    EXPECT_EQ(v[n - 4], v[n - 3]) << line;
    EXPECT_EQ(v[n - 4], v[n - 2]) << line;
    EXPECT_EQ(v[n - 4], v[n - 1]) << line;
  }
  EXPECT_GT(lines, 0);
  const std::vector<double> burnt = arc_values(read_file(dir / "firetrack/burnt.asc"));
  EXPECT_EQ(burnt.size(), 60u * 40u);
}

}  // namespace
