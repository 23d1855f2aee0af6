// The fire example end to end: examples/firedemo/firedemo.scn on a side x side map under
// marbo -p (start-up, the three spread probabilities of three runs of ten years each,
// closing), its saves left out, beside hand-written fires of the same rules (the same sweep,
// runs, years and seeds) in this process: one on the program's generator written the plain
// way and one on a fast generator. Counters: the seconds of each (marbo_s the wall time,
// marbo_cpu_s the processor time of the child's threads, which leaves out its waits) and the
// ratios marbo / plain and marbo / fast, by wall and by processor time. MARBO_FIRE_EXE names
// another program to run in place of the one built beside this benchmark.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/hand_fire.h"
#include "bench/marbo_process.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The example at side x side in a scratch folder, its script without SAVE lines and without
// the yearly SCHEDULE body (which only saves).
fs::path prepare(int side) {
  const fs::path folder = fs::temp_directory_path() / ("marbo_bench_fire_script_" +
                                                       std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string src = MARBO_SOURCE_DIR "/examples/firedemo/";
  fs::copy_file(src + "fire.lse", folder / "fire.lse");
  std::string model = read_file(src + "firedemo.mrb");
  model = std::regex_replace(model, std::regex("Model Width: 60"),
                             "Model Width: " + std::to_string(side));
  model = std::regex_replace(model, std::regex("Model Height: 40"),
                             "Model Height: " + std::to_string(side));
  std::ofstream(folder / "firedemo.mrb", std::ios::binary) << model;
  std::istringstream in(read_file(src + "firedemo.scn"));
  std::ofstream out(folder / "firedemo.scn", std::ios::binary);
  bool schedule = false;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find_first_not_of(' ');
    const std::string word = at == std::string::npos ? "" : line.substr(at);
    if (word.rfind("SCHEDULE", 0) == 0) schedule = true;
    else if (schedule && line == "   END") schedule = false;
    else if (!schedule && word.rfind("SAVE", 0) != 0) out << line << '\n';
  }
  return folder;
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The script's sweep by hand: spread 0.2, 0.4, 0.6, three runs of ten years, seeds 41 + run.
template <class Generator>
int64_t hand_sweep(int side) {
  std::vector<uint8_t> fuel;
  std::vector<int16_t> burnt;
  std::vector<int32_t> stack;
  int64_t total = 0;
  for (int i = 1; i <= 3; ++i)
    for (int run = 1; run <= 3; ++run) {
      Generator g(41 + run);
      total += hand_fire_run(g, side, 10, 0.8, i * 0.2, fuel, burnt, stack);
    }
  benchmark::DoNotOptimize(burnt.data());
  return total;
}

void BM_FireScriptBesideHand(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const char* exe = std::getenv("MARBO_FIRE_EXE");
  if (!exe || !*exe) exe = MARBO_EXE;
  const fs::path folder = prepare(side);
  double marbo = 0, marbo_cpu = 0, plain = 0, fast = 0;
  int64_t burnt = 0, plain_burnt = 0, fast_burnt = 0;
  for (auto _ : state) {
    fs::remove(folder / "fires.txt");
    const double cpu0 = child_cpu_seconds();
    auto t = Clock::now();
    const int status = run_marbo_script(exe, folder, "firedemo.scn");
    marbo += since(t);
    marbo_cpu += child_cpu_seconds() - cpu0;
    if (status != 0) {
      state.SkipWithError("marbo -p did not end with status 0");
      break;
    }
    burnt += fires_table_burnt(read_file(folder / "fires.txt"));
    t = Clock::now();
    plain_burnt += hand_sweep<PlainGenerator>(side);
    plain += since(t);
    t = Clock::now();
    fast_burnt += hand_sweep<FastGenerator>(side);
    fast += since(t);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["marbo_s"] = marbo / n;
  state.counters["marbo_cpu_s"] = marbo_cpu / n;
  state.counters["plain_s"] = plain / n;
  state.counters["fast_s"] = fast / n;
  state.counters["marbo/plain"] = marbo / plain;
  state.counters["marbo/fast"] = marbo / fast;
  state.counters["cpu/plain"] = marbo_cpu / plain;
  state.counters["cpu/fast"] = marbo_cpu / fast;
  state.counters["burnt"] = static_cast<double>(burnt) / n;
  state.counters["plain_burnt"] = static_cast<double>(plain_burnt) / n;
  state.counters["fast_burnt"] = static_cast<double>(fast_burnt) / n;
  fs::remove_all(folder);
}
BENCHMARK(BM_FireScriptBesideHand)
    ->ArgName("side")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
