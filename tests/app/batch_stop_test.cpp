// Batch runs as a job scheduler meets them: stopped by a signal or killed while the fires
// table grows, an error during a short simulation, and a second run in the same folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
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
constexpr int kTimeout = 240;  // seconds: a bound, never a measure

class BatchStop : public ::testing::Test {
 protected:
  // A folder with the fire example's model and the script.
  std::string folder(const std::string& name, const std::string& script) {
    const std::string f = dir / name;
    fs::create_directories(f);
    for (const char* file : {"fire.lse", "firedemo.mrb"})
      fs::copy_file(std::string(MARBO_SOURCE_DIR "/examples/firedemo/") + file, f + "/" + file);
    write_file(f + "/run.scn", "Marbo Scenario\n" + script);
    return f;
  }
  app_test::Started start(const std::string& f) {
    return app_test::start_program(kMarbo, {"-p", "run.scn"}, f, {{"MARBO_LOG_DIR", f}});
  }
  // Waits (within the bound) until the file has at least this many lines.
  static bool wait_for_lines(const std::string& path, size_t lines) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeout);
    while (std::chrono::steady_clock::now() < end) {
      const std::string text = read_file(path);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  app_test::TempFolder dir;
};

// The fires table holds one header and whole lines of seven fields, nothing else; no
// temporary file (of the table or of a SAVE) is left beside it.
void expect_whole_table(const std::string& f) {
  const std::string text = read_file(f + "/fires.txt");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "RECORD_ID\tSIM_RUN\tTIME\tROW\tCOL\tarea\tspreadProb");
  const std::regex record(R"(0\t\d+\t\d+\.000000\t\d+\t\d+\t\d+\t0\.600000)");
  size_t n = 0;
  while (std::getline(in, line)) {
    ++n;
    EXPECT_TRUE(std::regex_match(line, record)) << "line " << n << ": " << line;
  }
  EXPECT_GT(n, 0u);
  for (const auto& entry : fs::directory_iterator(f))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

struct Record {
  int run = 0;
  double time = 0.0;
};
// The SIM_RUN and TIME of the fires table's last line.
Record last_record(const std::string& f) {
  std::istringstream in(read_file(f + "/fires.txt"));
  std::string line, last;
  while (std::getline(in, line)) last = line;
  Record r;
  std::istringstream fields(last);
  std::string id;
  fields >> id >> r.run >> r.time;
  return r;
}

const char* kLong = "\"firedemo.mrb\"\nSIMSTART 10 1000000\nMKDIR after\n";
// The same run saving the burn map every year.
const char* kLongSaving =
    "\"firedemo.mrb\"\nSCHEDULE 1\n   SAVE burnt \"burnt.asc\" ARC ASCII\nEND\n"
    "SIMSTART 10 1000000\nMKDIR after\n";

// SIGHUP is what a closed terminal or session sends.
TEST_F(BatchStop, AStopSignalEndsTheRunWithItsRecordsWhole) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const std::string f = folder("s" + std::to_string(sig), kLongSaving);
    const app_test::Started run = start(f);
    ASSERT_TRUE(wait_for_lines(f + "/fires.txt", 100)) << "records appear as the run goes";
    ASSERT_EQ(kill(run.pid, sig), 0);
    const app_test::Outcome r = app_test::finish_program(run, kTimeout);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    const std::regex stopped("marbo: stopped by signal " + std::to_string(sig) +
                             R"( at time (\d+(\.\d+)?) of run ([1-9]\d*)\n)");
    std::smatch named;
    ASSERT_TRUE(std::regex_match(r.err, named, stopped)) << r.err;
    // The line names the step the records end in: the last record is of that step, or of the
    // one before when the stop came before that step's first fire ended (a run's first step
    // follows the last of the run before). None is later.
    const Record last = last_record(f);
    const double time = std::stod(named[1]);
    const int named_run = std::stoi(named[3]);
    const bool same_step = last.run == named_run && last.time == time;
    const bool step_before = (last.run == named_run && last.time == time - 1) ||
                             (last.run == named_run - 1 && time <= 1);
    EXPECT_TRUE(same_step || step_before)
        << r.err << "last record: run " << last.run << ", time " << last.time;
    const std::string log = read_file(f + "/marbo.log");
    EXPECT_NE(log.find("Marbo stopped by signal " + std::to_string(sig) + " at time "),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(f + "/after")) << "the script ends";
    EXPECT_NE(read_file(f + "/burnt.asc").find("ncols"), std::string::npos) << "a whole map";
    expect_whole_table(f);
  }
}

// A run killed outright leaves every line it wrote under the table's own name.
TEST_F(BatchStop, AKilledRunLeavesItsCompleteLines) {
  const std::string f = folder("k", kLong);
  const app_test::Started run = start(f);
  ASSERT_TRUE(wait_for_lines(f + "/fires.txt", 100));
  ASSERT_EQ(kill(run.pid, SIGKILL), 0);
  int sig = 0;
  app_test::finish_program(run, kTimeout, &sig);
  EXPECT_EQ(sig, SIGKILL);
  expect_whole_table(f);
}

// An error reported during the simulation (a SAVE of a missing layer in a SCHEDULE body) ends
// the script when the simulation ends, however short it is: the SAVE after it does not run.
TEST_F(BatchStop, AnErrorDuringASimulationEndsTheScript) {
  for (int years : {1, 10}) {
    SCOPED_TRACE(years);
    const std::string f = folder("e" + std::to_string(years),
                                 "\"firedemo.mrb\"\nSCHEDULE 1\n"
                                 "   SAVE nothing \"missing.asc\" ARC ASCII\nEND\n"
                                 "SIMSTART " + std::to_string(years) + " 1\n"
                                 "SAVE burnt \"after.asc\" ARC ASCII\n");
    const app_test::Outcome r = app_test::finish_program(start(f), kTimeout);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("marbo: Error: Cannot find raster named nothing to save.\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(f + "/after.asc"));
    EXPECT_FALSE(fs::exists(f + "/missing.asc"));
  }
}

// A second script in the folder of a running one fails at once and writes nothing; the first
// one's files are those of a run alone. The first holds its files between two simulations
// too (it waits there for "go").
TEST_F(BatchStop, ASecondRunInTheFolderIsRefused) {
  const std::string script =
      "\"firedemo.mrb\"\nSIMSTART 10 3\nRESET OUTPUT 0\nWAIT \"go\" 10\n"
      "spreadProb = 0.4\nSIMSTART 10 3\n";
  const std::string alone = folder("alone", script);
  write_file(alone + "/go", "");
  ASSERT_EQ(app_test::finish_program(start(alone), kTimeout).status, 0);

  const std::string f = folder("f", script);
  const app_test::Started first = start(f);
  ASSERT_TRUE(wait_for_lines(f + "/fires.txt", 1));
  const std::string before = read_file(f + "/fires.txt");
  const app_test::Outcome second = app_test::finish_program(start(f), kTimeout);
  EXPECT_EQ(second.status, 1) << second.err;
  const std::string refusal = f + "/firedemo.rec is being written by another marbo (pid " +
                              std::to_string(first.pid) + ")";
  EXPECT_NE(second.err.find("marbo: " + refusal + "\n"), std::string::npos) << second.err;
  EXPECT_EQ(second.err.find("is being written", second.err.find("is being written") + 1),
            std::string::npos)
      << "one line: " << second.err;
  EXPECT_EQ(read_file(f + "/fires.txt").rfind(before, 0), 0u) << "nothing emptied";

  write_file(f + "/go", "");
  const app_test::Outcome r = app_test::finish_program(first, kTimeout);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* file : {"fires.txt", "firedemo.rec"})
    EXPECT_EQ(read_file(f + "/" + file), read_file(alone + "/" + file)) << file;
  EXPECT_NE(read_file(f + "/fires.txt").find("\t0.400000\n"), std::string::npos);
}

}  // namespace
