// What the simulation control costs a run: 10^6 events, each at its own time, so that the run
// loop polls the control after every event. The same run with the scheduler's default hooks
// is the reference; beside it the run with the control's poll and the engine gate's
// checkpoint, and the same with another thread taking a hold of the engine every millisecond.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/error_report.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/sim_control.h"

namespace {

constexpr long kEvents = 1000000;
long g_fired = 0;

int32_t agent(void* data, int32_t flag) {
  if (flag != 0) return 0;
  if (++g_fired < kEvents) sim_schedule_event(0.001, agent, data, 1);
  return 0;
}

enum class Mode { Reference, Controller, ControllerWithHolds };

void run_events(benchmark::State& state, Mode mode) {
  const SimModelInfo model;
  g_interactive = 0;
  if (mode == Mode::Reference) sim_install_hooks({});
  else CSimControlDlg::Open(nullptr, &model);
  long events = 0;
  long holds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sim_set_state(SIM_RUNNING);
    sim_set_length(1e300);
    g_fired = 0;
    sim_schedule_event(0.0, agent, nullptr, 1);
    const bool engine = mode != Mode::Reference;
    if (engine) g_engineGate.Enter();
    std::atomic<bool> done{false};
    std::thread holder;
    if (mode == Mode::ControllerWithHolds)
      holder = std::thread([&] {
        while (!done.load()) {
          { EngineGate::Hold hold(g_engineGate); }
          ++holds;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    state.ResumeTiming();
    sim_run(1);
    state.PauseTiming();
    done = true;
    if (engine) g_engineGate.Leave();  // a holder waiting for the engine gets it now
    if (holder.joinable()) holder.join();
    events += g_fired;
    state.ResumeTiming();
  }
  if (g_fired != kEvents) state.SkipWithError("the run did not fire every event");
  state.counters["per_event"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (mode == Mode::ControllerWithHolds)
    state.counters["holds_per_run"] = static_cast<double>(holds) / state.iterations();
  if (mode != Mode::Reference) CSimControlDlg::Instance().StopAndClose();
  sim_install_hooks({});
  sim_set_state(SIM_STOPPED);
  sim_clear_events(1);
}

void BM_RunWithoutController(benchmark::State& s) { run_events(s, Mode::Reference); }
void BM_RunWithController(benchmark::State& s) { run_events(s, Mode::Controller); }
void BM_RunWithControllerAndHolds(benchmark::State& s) { run_events(s, Mode::ControllerWithHolds); }

BENCHMARK(BM_RunWithoutController)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunWithController)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunWithControllerAndHolds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
