// The firedemo example scaled to 1024 x 1024 cells, 10 runs of 50 years, read from its files
// and run on the simulation thread through the batch run, beside a hand-written program of
// the same rules (fuel drawn per cell, two ignitions a year drawn among the cells with fuel,
// each burning cell trying its four neighbours once).
//
// Counters: burnt cells per second (items); outside_engine: the share of the time spent in the
// model's own work (begin-simulation, end-run, output layers, variable binding, record and
// scenario files) rather than in the events; aux_bytes: the engine's auxiliary layers after
// begin-run, beside formula_bytes = (rows x cols + min(S, 1000) + 1) x (4 + 8) for the spread
// bound S = 4 of a centred region of radius 1; rss_mb: the peak resident size at begin-run.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/hand_fire.h"
#include "engine/life_cycle.h"
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/random.h"
#include "simcontrol/batch_run.h"

namespace {

constexpr int kSide = 1024;
constexpr int kRuns = 10;
constexpr double kYears = 50.0;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The simulation model, timing its own begin-simulation and end-run and noting the work state
// after each begin-run.
double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class TimedModel : public CMarboModel {
 public:
  int BeginSimulation(int runs, double length) override {
    sim_thread = std::this_thread::get_id();
    sim_cpu_start = thread_cpu_seconds();
    const auto t = Clock::now();
    const int r = CMarboModel::BeginSimulation(runs, length);
    own += seconds_since(t);
    return r;
  }
  int BeginRun(int run) override {
    const int r = CMarboModel::BeginRun(run);
    const LseWorkStats s = lse_work_stats();
    aux_bytes = s.aux_location_capacity * 4 + s.aux_probability_capacity * 8;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    rss_kb = u.ru_maxrss;
    return r;
  }
  int EndRun(int run) override {
    const auto t = Clock::now();
    const int r = CMarboModel::EndRun(run);
    own += seconds_since(t);
    if (std::this_thread::get_id() == sim_thread) sim_cpu = thread_cpu_seconds() - sim_cpu_start;
    return r;
  }
  // The simulation thread's CPU time from begin-simulation to the last end-run.
  std::thread::id sim_thread;
  double sim_cpu_start = 0.0;
  double sim_cpu = 0.0;
  double own = 0.0;
  int64_t aux_bytes = 0;
  long rss_kb = 0;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The example in a scratch folder at the benchmark's size, with its output documents.
struct FireDemo {
  explicit FireDemo(int side = kSide) {
    log_init("Marbo", nullptr, nullptr);
    g_interactive = 0;
    marbo_readers_install();
    folder =
        std::filesystem::temp_directory_path() / ("marbo_bench_fire_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    std::filesystem::copy_file(MARBO_SOURCE_DIR "/examples/firedemo/fire.lse", "fire.lse",
                               std::filesystem::copy_options::overwrite_existing);
    std::string text = read_file(MARBO_SOURCE_DIR "/examples/firedemo/firedemo.mrb");
    auto set = [&](const std::string& from, const std::string& to) {
      text.replace(text.find(from), from.size(), to);
    };
    set("Model Width: 60", "Model Width: " + std::to_string(side));
    set("Model Height: 40", "Model Height: " + std::to_string(side));
    std::ofstream("firedemo.mrb", std::ios::binary) << text;
    for (const char* name : {"fuel", "burnt"}) {
      docs.push_back(std::make_unique<CRasterDoc>());
      docs.back()->InitNewImage(name);
    }
    model.m_strModelFile = "firedemo.mrb";
    ready = model.LoadModelFile(nullptr, 1, 1, nullptr) == 1 && model.Setup() == 1;
  }
  ~FireDemo() {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
  }
  // The burnt cells of all runs, from the record file.
  int64_t burnt() { return fires_table_burnt(read_file("fires.txt")); }
  std::filesystem::path folder;
  std::vector<std::unique_ptr<CRasterDoc>> docs;
  TimedModel model;
  bool ready = false;
};

void BM_FiredemoModel(benchmark::State& state) {
  FireDemo demo;
  if (!demo.ready) {
    state.SkipWithError("the firedemo model did not set up");
    return;
  }
  int64_t burnt = 0;
  double total = 0.0, own = 0.0;
  for (auto _ : state) {
    demo.model.own = 0.0;
    const auto t = Clock::now();
    sim_run_batch(kRuns, kYears);
    total += seconds_since(t);
    burnt += demo.burnt();
    // The output layers and the binding of each run, as begin-run does them, timed alone.
    const auto b = Clock::now();
    for (int run = 1; run <= kRuns; ++run) {
      demo.model.InitOutputModels(run);
      if (run == 1) demo.model.RegisterVariables();
      else demo.model.ResetLayerVariables();
    }
    own += demo.model.own + seconds_since(b);
  }
  state.SetItemsProcessed(burnt);
  state.counters["outside_engine"] = own / total;
  state.counters["aux_bytes"] = static_cast<double>(demo.model.aux_bytes);
  state.counters["formula_bytes"] = (double{kSide} * kSide + 4 + 1) * (4 + 8);
  state.counters["rss_mb"] = demo.model.rss_kb / 1024.0;
}
BENCHMARK(BM_FiredemoModel)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same rules written by hand, on the program's generator.
struct ProgramGenerator {
  double uniform() { return random_uniform(); }
};
int64_t reference_run(std::vector<uint8_t>& fuel, std::vector<int16_t>& burnt,
                      std::vector<int32_t>& stack, int side = kSide, int years = 50) {
  ProgramGenerator g;
  return hand_fire_run(g, side, years, 0.8, 0.6, fuel, burnt, stack);
}

void BM_ReferenceFiredemo(benchmark::State& state) {
  std::vector<uint8_t> fuel(static_cast<size_t>(kSide) * kSide);
  std::vector<int16_t> burnt_years;
  std::vector<int32_t> stack;
  int64_t burnt = 0;
  for (auto _ : state)
    for (int run = 1; run <= kRuns; ++run) {
      random_set_seed(41 + run);
      burnt += reference_run(fuel, burnt_years, stack);
    }
  state.SetItemsProcessed(burnt);
}
BENCHMARK(BM_ReferenceFiredemo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The example at the scenario's length (three runs of ten years) on a side x side map beside
// the hand-written fire on the same map, each timed alone by its thread's CPU time (which a
// loaded machine disturbs less than the wall time; the model's is the simulation thread's,
// without the batch run's waiting): model_s, hand_s and their ratio.
void BM_FiredemoBesideHand(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  constexpr int kScenarioRuns = 3;
  constexpr int kScenarioYears = 10;
  FireDemo demo(side);
  if (!demo.ready) {
    state.SkipWithError("the firedemo model did not set up");
    return;
  }
  std::vector<uint8_t> fuel(static_cast<size_t>(side) * side);
  std::vector<int16_t> burnt_years;
  std::vector<int32_t> stack;
  double model = 0.0, hand = 0.0;
  int64_t burnt = 0, hand_burnt = 0;
  for (auto _ : state) {
    demo.model.sim_cpu = 0.0;
    sim_run_batch(kScenarioRuns, kScenarioYears);
    model += demo.model.sim_cpu;
    burnt += demo.burnt();
    const double t = thread_cpu_seconds();
    for (int run = 1; run <= kScenarioRuns; ++run) {
      random_set_seed(41 + run);
      hand_burnt += reference_run(fuel, burnt_years, stack, side, kScenarioYears);
    }
    hand += thread_cpu_seconds() - t;
  }
  state.SetItemsProcessed(burnt);
  state.counters["model_s"] = model / static_cast<double>(state.iterations());
  state.counters["hand_s"] = hand / static_cast<double>(state.iterations());
  state.counters["model/hand"] = model / hand;
  state.counters["burnt"] = static_cast<double>(burnt);
  state.counters["hand_burnt"] = static_cast<double>(hand_burnt);
}
BENCHMARK(BM_FiredemoBesideHand)
    ->ArgName("side")
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
