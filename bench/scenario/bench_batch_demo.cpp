// The firedemo example scaled to 1024 x 1024 cells, 10 runs of 50 years: the whole program
// (marbo -p on a script that loads the model and starts the simulation: start-up, parsing,
// model set-up, the runs, closing) beside the same simulation run in this process through the
// batch run (the engine alone). Both count burnt cells per second from the record file; the
// ratio of their times is the overhead of the program around the engine. cpu_s_per_iter: the
// processor time of all threads (of the child process for marbo -p), which a loaded machine
// does not stretch as it does the wall time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/hand_fire.h"
#include "bench/marbo_process.h"
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "simcontrol/batch_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 1024;
constexpr int kRuns = 10;
constexpr double kLength = 50.0;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch folder with the example at the benchmark's size and a script that runs it.
fs::path prepare(const char* tag) {
  const fs::path folder = fs::temp_directory_path() /
                          ("marbo_bench_batch_" + std::string(tag) + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(MARBO_SOURCE_DIR "/examples/firedemo/fire.lse", folder / "fire.lse");
  std::string text = read_file(MARBO_SOURCE_DIR "/examples/firedemo/firedemo.mrb");
  auto set = [&](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  set("Model Width: 60", "Model Width: " + std::to_string(kSide));
  set("Model Height: 40", "Model Height: " + std::to_string(kSide));
  std::ofstream(folder / "firedemo.mrb", std::ios::binary) << text;
  std::ofstream(folder / "run.scn", std::ios::binary)
      << "Marbo Scenario\n\"firedemo.mrb\"\nSIMSTART " << kLength << " " << kRuns << "\n";
  return folder;
}

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The burnt cells of all runs, from the record file.
int64_t burnt(const fs::path& folder) { return fires_table_burnt(read_file(folder / "fires.txt")); }

void BM_MarboBatchProcess(benchmark::State& state) {
  const fs::path folder = prepare("process");
  int64_t cells = 0;
  const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    fs::remove(folder / "fires.txt");
    if (run_marbo_script(MARBO_EXE, folder, "run.scn") != 0) {
      state.SkipWithError("marbo -p did not end with status 0");
      break;
    }
    cells += burnt(folder);
  }
  state.SetItemsProcessed(cells);
  state.counters["burnt_cells_per_s"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
  state.counters["cpu_s_per_iter"] =
      benchmark::Counter(cpu_seconds(RUSAGE_CHILDREN) - cpu0, benchmark::Counter::kAvgIterations);
  fs::remove_all(folder);
}

void BM_EngineInProcess(benchmark::State& state) {
  const fs::path folder = prepare("engine");
  const fs::path back = fs::current_path();
  fs::current_path(folder);
  log_init("Marbo", nullptr, nullptr);
  g_interactive = 0;
  marbo_readers_install();
  std::vector<std::unique_ptr<CRasterDoc>> docs;
  for (const char* name : {"fuel", "burnt"}) {
    docs.push_back(std::make_unique<CRasterDoc>());
    docs.back()->InitNewImage(name);
  }
  int64_t cells = 0;
  {
    CMarboModel model;
    model.m_strModelFile = "firedemo.mrb";
    if (model.LoadModelFile(nullptr, 1, 1, nullptr) != 1 || model.Setup() != 1) {
      state.SkipWithError("the model did not load");
    } else {
      const double cpu0 = cpu_seconds(RUSAGE_SELF);
      for (auto _ : state) {
        fs::remove("fires.txt");
        if (!sim_run_batch(kRuns, kLength)) {
          state.SkipWithError("the batch run did not start");
          break;
        }
        cells += burnt(folder);
      }
      state.counters["cpu_s_per_iter"] =
          benchmark::Counter(cpu_seconds(RUSAGE_SELF) - cpu0, benchmark::Counter::kAvgIterations);
    }
  }
  docs.clear();
  state.SetItemsProcessed(cells);
  state.counters["burnt_cells_per_s"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
  fs::current_path(back);
  fs::remove_all(folder);
}

BENCHMARK(BM_EngineInProcess)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_MarboBatchProcess)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace
