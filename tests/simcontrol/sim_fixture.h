// Fake dynamic models that record their calls, a recording form, and a fixture that opens the
// simulation control in batch mode and leaves the program's run state as it found it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/dynamic_model.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "runtime/runtime_state.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/sim_control.h"
#include "simcontrol/sim_control_state.h"

// Waits (at most a minute) until pred holds; false when it never did.
inline bool wait_until(const std::function<bool()>& pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Records BeginSimulation, BeginRun and EndRun as "S runs length", "B run", "E run"; while a
// run goes on, an event fires every `interval` (none when it is 0).
class FakeModel : public CDynamicModel {
 public:
  explicit FakeModel(std::string name) : name_(std::move(name)) {}

  int BeginSimulation(int runs, double length) override {
    record("S " + std::to_string(runs) + " " + std::to_string(static_cast<int>(length)));
    if (on_begin_simulation) on_begin_simulation();
    return begin_simulation_result;
  }
  int BeginRun(int run) override {
    record("B " + std::to_string(run));
    run_seen.store(sim_get_run());
    if (interval > 0.0) sim_schedule_event(interval, tick, this, 1);
    if (on_begin_run) on_begin_run(run);
    return run == fail_begin_run ? 0 : 1;
  }
  int EndRun(int run) override {
    record("E " + std::to_string(run));
    if (on_end_run) on_end_run(run);
    return 1;
  }

  // The calls, each prefixed by the model's name.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Times of the fired events, per run (index run - 1).
  std::vector<std::vector<double>> Fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

  int begin_simulation_result = 1;
  int fail_begin_run = -99;
  double interval = 0.0;
  std::function<void()> on_begin_simulation;
  std::function<void(int)> on_begin_run;
  std::function<void(int)> on_end_run;
  std::atomic<int64_t> ticks{0};
  std::atomic<int32_t> run_seen{-1};

 private:
  static int32_t tick(void* data, int32_t flag) {
    if (flag != 0) return 0;
    auto* m = static_cast<FakeModel*>(data);
    {
      std::lock_guard<std::mutex> lock(m->mutex_);
      const int run = sim_get_run();
      if (run >= 1) {
        if (static_cast<int>(m->fired_.size()) < run) m->fired_.resize(run);
        m->fired_[run - 1].push_back(sim_get_time());
      }
    }
    m->ticks.fetch_add(1);
    sim_schedule_event(m->interval, tick, data, 1);
    return 0;
  }
  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(name_ + " " + call);
  }

  std::string name_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::vector<double>> fired_;
};

// Records what the control shows.
class RecordingView : public ISimControlView {
 public:
  void SetSimulateText(const char* text) override { add(std::string("simulate ") + text); }
  void SetPauseText(const char* text) override { add(std::string("pause ") + text); }
  void RequestPaint() override { paints.fetch_add(1); }
  void ShowRun(int run) override { add("run " + std::to_string(run)); }
  void ClearGlobalLists() override { add("clear lists"); }
  void RefreshDocumentChanged() override { add("refresh document"); }
  void Closed() override { add("closed"); }

  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

  std::atomic<int> paints{0};

 private:
  void add(std::string s) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(std::move(s));
  }
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

class SimControlFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_interactive = 0;
    sim_control_set_state(SIM_STOPPED);
    sim_control_reset_state();
    set_message_box_sink([this](const char* text, int) {
      std::lock_guard<std::mutex> lock(box_mutex_);
      boxes_.push_back(text);
      return box_answer_.load();
    });
  }
  void TearDown() override {
    if (control_ != nullptr && control_->IsOpen()) {
      EXPECT_EQ(control_->StopAndClose(), 1);
    }
    models_.clear();
    runtime_reset_state();
    sim_control_reset_state();
  }

  FakeModel& AddModel(const std::string& name) {
    models_.push_back(std::make_unique<FakeModel>(name));
    models_.back()->Register();
    return *models_.back();
  }
  // Opens the control (batch unless interactive) on a model of that run length.
  CSimControlDlg& Open(double length, bool interactive = false, ISimControlView* view = nullptr) {
    g_interactive = interactive ? 1 : 0;
    info_.run_length = length;
    control_ = CSimControlDlg::Open(nullptr, &info_, view);
    return *control_;
  }
  // Starts as a script does and waits for the thread's end.
  bool RunToEnd(CSimControlDlg& c) {
    c.StartStop(0, 0);
    return wait_until([&] { return !c.SimThreadRunning(); });
  }
  // The messages shown since the last call.
  std::vector<std::string> TakeBoxes() {
    std::lock_guard<std::mutex> lock(box_mutex_);
    std::vector<std::string> out;
    out.swap(boxes_);
    return out;
  }

  SimModelInfo info_;
  CSimControlDlg* control_ = nullptr;
  std::vector<std::unique_ptr<FakeModel>> models_;
  std::atomic<int> box_answer_{1};

 private:
  std::mutex box_mutex_;
  std::vector<std::string> boxes_;
};
