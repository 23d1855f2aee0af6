// Replicates over the cores of one machine: N tasks of the replicates example run N at once
// as run-local.sh runs them (xargs -P over task.sh), beside one task alone (the reference),
// both in every iteration and both with the example's map scaled to 1000 x 1000 cells so that
// a task is mostly simulation. throughput_ratio = N * t(one task) / t(N tasks): N when the
// tasks scale perfectly. cpu_s_per_task: the processor time of the N tasks' processes, per
// task, which a loaded machine does not stretch as it does the wall time. BM_ParallelLoops is
// the ceiling the machine gives at that moment: the same ratio for N processes of a fixed
// arithmetic loop that touch no memory, beside one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/marbo_process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 1000;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A copy of the example with the larger map.
fs::path prepare() {
  const fs::path folder =
      fs::temp_directory_path() / ("marbo_bench_replicates_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(MARBO_SOURCE_DIR "/examples/replicates", folder / "example",
           fs::copy_options::recursive);
  std::string text = read_file(folder / "example" / "replicates.mrb");
  auto set = [&](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  set("Model Width: 60", "Model Width: " + std::to_string(kSide));
  set("Model Height: 40", "Model Height: " + std::to_string(kSide));
  std::ofstream(folder / "example" / "replicates.mrb", std::ios::binary) << text;
  return folder;
}

// Tasks 1 .. n, n at once, in a fresh output folder: the wall time, or -1.
double run_tasks(const fs::path& folder, int n) {
  const fs::path out = folder / ("runs" + std::to_string(n));
  fs::remove_all(out);
  const std::string command = "cd " + quoted(folder.string()) + " && seq 1 " + std::to_string(n) +
                              " | env -u DISPLAY MARBO=" + quoted(MARBO_EXE) +
                              " OUT=" + quoted(out.string()) + " xargs -P " + std::to_string(n) +
                              " -n 1 example/task.sh";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return status == 0 ? wall.count() : -1.0;
}

void BM_ParallelTasks(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path folder = prepare();
  double one = 0.0, many = 0.0, cpu = 0.0;
  for (auto _ : state) {
    const double t1 = run_tasks(folder, 1);
    const double cpu0 = child_cpu_seconds();
    const double tn = run_tasks(folder, n);
    cpu += child_cpu_seconds() - cpu0;
    if (t1 < 0 || tn < 0) {
      state.SkipWithError("a task did not end with status 0");
      break;
    }
    one += t1;
    many += tn;
    state.SetIterationTime(tn);
  }
  const double iterations = static_cast<double>(state.iterations());
  if (many > 0) {
    state.counters["tasks"] = n;
    state.counters["one_task_s"] = one / iterations;
    state.counters["n_tasks_s"] = many / iterations;
    state.counters["throughput_ratio"] = n * one / many;
    state.counters["cpu_s_per_task"] = cpu / iterations / n;
  }
  fs::remove_all(folder);
}

// n processes of a fixed loop, at once: the wall time, or -1.
double run_loops(int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid < 0) return -1.0;
    if (pid == 0) {
      volatile double x = 1.0;
      for (long k = 0; k < 400'000'000L; ++k) x = x * 1.0000001 + 1e-9;
      _exit(0);
    }
  }
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    int status = 0;
    ok = wait(&status) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return ok ? wall.count() : -1.0;
}

void BM_ParallelLoops(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double one = 0.0, many = 0.0;
  for (auto _ : state) {
    const double t1 = run_loops(1);
    const double tn = run_loops(n);
    if (t1 < 0 || tn < 0) {
      state.SkipWithError("a loop process failed");
      break;
    }
    one += t1;
    many += tn;
    state.SetIterationTime(tn);
  }
  if (many > 0) {
    state.counters["tasks"] = n;
    state.counters["throughput_ratio"] = n * one / many;
  }
}

void task_counts(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int n : {2, 4}) {
    if (n < cores) b->Arg(n);
  }
  b->Arg(cores);
}

BENCHMARK(BM_ParallelTasks)
    ->Apply(task_counts)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_ParallelLoops)
    ->Apply(task_counts)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace
