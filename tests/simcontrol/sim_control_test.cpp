#include <sys/resource.h>

#include "eval/eval_context.h"
#include "eval/evaluator.h"
#include "sim_fixture.h"

namespace {

using SimControl = SimControlFixture;
using Calls = std::vector<std::string>;

TEST_F(SimControl, SettingsStartAsDocumentedAndReopeningTakesOnlyTheModelLength) {
  const CSimControl fresh;
  EXPECT_EQ(fresh.m_nRuns.load(), 1);
  EXPECT_EQ(fresh.m_fLength.load(), 36525.0);
  EXPECT_EQ(fresh.m_fStep.load(), 1.0);
  EXPECT_EQ(fresh.m_bStepPending.load(), 0);
  EXPECT_EQ(fresh.m_nPriority.load(), 0);
  EXPECT_EQ(sim_state.load(), SIM_STOPPED);

  Open(36525.0);
  g_simControl.m_nRuns = 4;
  g_simControl.m_fStep = 2.0;
  g_simControl.m_nPriority = 2;
  g_simControl.SetLength(10.0);
  ASSERT_EQ(control_->StopAndClose(), 1);
  EXPECT_EQ(g_pSimControlDlg.load(), nullptr);
  EXPECT_EQ(g_pActiveSimControlDlg.load(), nullptr);

  CSimControlDlg& c = Open(3652.5);
  EXPECT_EQ(g_pSimControlDlg.load(), &c);
  EXPECT_EQ(g_pActiveSimControlDlg.load(), &c);
  EXPECT_EQ(c.m_bInteractive.load(), 0);
  EXPECT_EQ(g_simControl.m_fLength.load(), 3652.5);
  EXPECT_EQ(g_simControl.m_nRuns.load(), 4);
  EXPECT_EQ(g_simControl.m_fStep.load(), 2.0);
  EXPECT_EQ(g_simControl.m_nPriority.load(), 2);
}

TEST_F(SimControl, RunsEveryModelRunAfterRunThenCleansUp) {
  FakeModel& a = AddModel("a");
  FakeModel& b = AddModel("b");
  a.interval = 1.0;
  std::vector<int32_t> runs_seen;
  b.on_begin_run = [&](int) { runs_seen.push_back(sim_get_run()); };
  CSimControlDlg& c = Open(5.0);
  g_simControl.m_nRuns = 2;
  ASSERT_TRUE(RunToEnd(c));

  EXPECT_EQ(a.Calls(), (Calls{"a S 2 5", "a B 1", "a E 1", "a B 2", "a E 2", "a E -1"}));
  EXPECT_EQ(b.Calls(), (Calls{"b S 2 5", "b B 1", "b E 1", "b B 2", "b E 2", "b E -1"}));
  EXPECT_EQ(runs_seen, (std::vector<int32_t>{1, 2}));
  // Each run starts its clock at 0 and ends at its length.
  const std::vector<double> one_run{1, 2, 3, 4, 5};
  EXPECT_EQ(a.Fired(), (std::vector<std::vector<double>>{one_run, one_run}));
  EXPECT_EQ(sim_get_run(), 0);
  EXPECT_EQ(sim_state.load(), SIM_STOPPED);
}

TEST_F(SimControl, NoRunsOrAFailedBeginLeavesTheRightModelsToCleanUp) {
  {
    FakeModel& a = AddModel("a");
    FakeModel& b = AddModel("b");
    CSimControlDlg& c = Open(5.0);
    g_simControl.m_nRuns = 0;
    std::atomic_ref<int32_t>(*sim_run_ptr()).store(7);
    ASSERT_TRUE(RunToEnd(c));
    EXPECT_EQ(a.Calls(), (Calls{"a S 0 5", "a E -1"}));
    EXPECT_EQ(b.Calls(), (Calls{"b S 0 5", "b E -1"}));
    EXPECT_EQ(sim_get_run(), 7);
    models_.clear();
  }
  FakeModel& a = AddModel("a");
  FakeModel& b = AddModel("b");
  FakeModel& c3 = AddModel("c");
  b.begin_simulation_result = 0;
  g_simControl.m_nRuns = 2;
  ASSERT_TRUE(RunToEnd(*control_));
  EXPECT_EQ(a.Calls(), (Calls{"a S 2 5", "a E -1"}));
  EXPECT_EQ(b.Calls(), (Calls{"b S 2 5"}));
  EXPECT_EQ(c3.Calls(), Calls{});
  EXPECT_EQ(sim_state.load(), SIM_STOPPED);
}

TEST_F(SimControl, FailedBeginRunStopsAfterThatRunYetEveryModelBegins) {
  FakeModel& a = AddModel("a");
  FakeModel& b = AddModel("b");
  a.fail_begin_run = 1;
  b.interval = 1.0;
  CSimControlDlg& c = Open(5.0);
  g_simControl.m_nRuns = 3;
  ASSERT_TRUE(RunToEnd(c));
  EXPECT_EQ(b.Calls(), (Calls{"b S 3 5", "b B 1", "b E 1", "b E -1"}));
  EXPECT_EQ(b.Fired(), (std::vector<std::vector<double>>{}));  // the run's events never ran
}

TEST_F(SimControl, StartLatchRefusesOnlyWhileThePreviousThreadIsEnding) {
  FakeModel& a = AddModel("a");
  CSimControlDlg& c = Open(5.0);
  g_interactive = 1;  // let the messages through to the recording sink

  // A thread that ends at once does not leave the control looking busy.
  g_simControl.m_nRuns = 0;
  ASSERT_TRUE(RunToEnd(c));
  ASSERT_TRUE(RunToEnd(c));
  EXPECT_EQ(a.Calls(), (Calls{"a S 0 5", "a E -1", "a S 0 5", "a E -1"}));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});

  std::atomic<bool> in_cleanup{false}, release{false};
  a.on_end_run = [&](int run) {
    if (run != -1) return;
    in_cleanup = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  g_simControl.m_nRuns = 1;
  c.StartStop(0, 0);
  ASSERT_TRUE(wait_until([&] { return in_cleanup.load(); }));
  c.StartStop(0, 0);  // still running: a stop request
  EXPECT_EQ(sim_state.load(), SIM_STOPPED);
  c.StartStop(0, 0);  // stopped, but the thread is still ending
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{
                             "The previous simulation has not yet terminated...wait a bit."});
  release = true;
  ASSERT_TRUE(wait_until([&] { return !c.SimThreadRunning(); }));
  EXPECT_EQ(a.Calls().size(), 8u);  // S, B 1, E 1, E -1 after the four above; nothing more
  ASSERT_TRUE(RunToEnd(c));
  EXPECT_EQ(a.Calls().size(), 12u);
}

TEST_F(SimControl, ManualRunsShowTheirProgressAndScriptedRunsLeaveTheFieldsAlone) {
  FakeModel& m = AddModel("m");
  struct Case {
    const char* name;
    int32_t scripted;
    int fail_begin_run;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"manual", 0, -99, {"simulate Stop", "pause Pause", "run 1", "run 2", "simulate Simulate"}},
      {"manual, begin-run fails",
       0,
       1,
       {"simulate Stop", "pause Pause", "run 1", "simulate Simulate"}},
      {"scripted", 1, -99, {"simulate Stop", "pause Pause"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RecordingView view;
    CSimControlDlg& c = Open(3.0, true, &view);
    g_simControl.m_nRuns = 2;
    m.fail_begin_run = k.fail_begin_run;
    c.m_bScripted = k.scripted;
    c.OnSimulate();
    ASSERT_TRUE(wait_until([&] { return !c.SimThreadRunning(); }));
    EXPECT_EQ(view.Texts(), k.texts);
    ASSERT_EQ(c.StopAndClose(), 1);
  }
}

TEST_F(SimControl, PollDoesItsDisplayWorkOncePerUnitOfTimeAndReadsTheSlowdownWhenManual) {
  RecordingView view;
  CSimControlDlg& c = Open(100.0, true, &view);
  sim_set_state(SIM_RUNNING);
  g_simLastPollTime = 0.0;
  struct Step {
    double clock;
    bool works;
  };
  for (const Step s : {Step{0.0, true},
                       {0.0, true},
                       {0.5, false},
                       {1.0, true},
                       {1.5, false},
                       {2.0, true},
                       {2.99, false},
                       {3.0, true}}) {
    std::atomic_ref<double>(*sim_time_ptr()).store(s.clock);
    g_simPaintDone = 1;
    const int before = view.paints.load();
    EXPECT_EQ(sim_poll(), SIM_RUNNING);
    EXPECT_EQ(view.paints.load() - before, s.works ? 1 : 0) << "clock " << s.clock;
  }
  // No new paint while the last one is not done.
  std::atomic_ref<double>(*sim_time_ptr()).store(0.0);
  g_simPaintDone = 0;
  const int before = view.paints.load();
  sim_poll();
  EXPECT_EQ(view.paints.load(), before);
  // The form's paint sets the flag again; then the next poll asks once more.
  g_simPaintDone = 1;
  sim_poll();
  EXPECT_EQ(view.paints.load(), before + 1);
  EXPECT_EQ(g_simPaintDone.load(), 0);

  // The slow-down edit counts only while the run was started from the control.
  c.SetSlowdownEdit(3);
  sim_interactive = 0;
  sim_poll();
  EXPECT_EQ(c.m_nSlowdown.load(), 0);
  sim_interactive = 1;
  sim_poll();
  EXPECT_EQ(c.m_nSlowdown.load(), 3);
  sim_set_state(SIM_STOPPED);
  EXPECT_EQ(sim_poll(), SIM_STOPPED);
  sim_set_length(0.0);
  ASSERT_EQ(c.StopAndClose(), 1);  // before the view goes
}

// A model whose events fire every 0.25 over a run of 10.
struct Stepping : SimControlFixture {
  void SetUp() override {
    SimControlFixture::SetUp();
    FakeModel& m = AddModel("m");
    m.interval = 0.25;
    model = &m;
    Open(10.0);
  }
  bool PausedAt(double clock) {
    return wait_until([&] { return sim_state.load() == SIM_PAUSED; }) && sim_get_time() == clock;
  }
  FakeModel* model = nullptr;
};

TEST_F(Stepping, StepStartsARunThatPausesAtTheStepAndStepsAgainWhenPaused) {
  control_->OnStep(0.0, 2.0);
  EXPECT_EQ(g_simControl.m_fStep.load(), 2.0);
  ASSERT_TRUE(PausedAt(2.0));
  const int64_t ticks = model->ticks.load();
  control_->OnStep(0.0, 3.0);
  ASSERT_TRUE(wait_until([&] { return sim_get_time() > 2.0; }));
  ASSERT_TRUE(PausedAt(5.0));
  EXPECT_EQ(model->ticks.load() - ticks, 12);
  control_->OnPause();  // Continue
  ASSERT_TRUE(wait_until([&] { return !control_->SimThreadRunning(); }));
  EXPECT_EQ(model->Fired().at(0).size(), 40u);
}

TEST_F(Stepping, StepUnitsAddUpAndAStepBeyondTheRunNeverPauses) {
  control_->OnStep(1.0, 0.5);
  EXPECT_EQ(g_simControl.m_fStep.load(), 365.75);
  // The run ends at 10; clearing the step event away does not pause.
  ASSERT_TRUE(wait_until([&] { return !control_->SimThreadRunning(); }));
  EXPECT_EQ(sim_state.load(), SIM_STOPPED);
  EXPECT_EQ(model->Fired().at(0).size(), 40u);
}

TEST_F(Stepping, PauseBetweenRunsBeginsAndEndsThoseRunsWithoutEvents) {
  g_simControl.m_nRuns = 4;
  model->on_end_run = [&](int run) {
    if (run == 1) control_->OnPause();  // pause pressed between runs 1 and 2
    if (run == 3) control_->OnPause();  // Continue before run 4
  };
  ASSERT_TRUE(RunToEnd(*control_));
  EXPECT_EQ(model->Calls(), (Calls{"m S 4 10", "m B 1", "m E 1", "m B 2", "m E 2", "m B 3", "m E 3",
                                   "m B 4", "m E 4", "m E -1"}));
  const auto fired = model->Fired();
  ASSERT_EQ(fired.size(), 4u);
  EXPECT_EQ(fired[0].size(), 40u);
  EXPECT_EQ(fired[1].size(), 0u);
  EXPECT_EQ(fired[2].size(), 0u);
  EXPECT_EQ(fired[3].size(), 40u);
}

TEST_F(Stepping, HoldIsGrantedWhileParkedInThePauseWaitAndTheHolderSchedules) {
  control_->OnStep(0.0, 2.0);
  ASSERT_TRUE(PausedAt(2.0));
  static std::atomic<double> fired_at{-1.0};
  fired_at = -1.0;
  const auto handler = [](void*, int32_t flag) -> int32_t {
    if (flag == 0) fired_at = sim_get_time();
    return 0;
  };
  {
    EngineGate::Hold hold(g_engineGate);
    EXPECT_EQ(sim_schedule_event(0.5, handler, nullptr, 1), 1);
  }
  control_->OnPause();  // Continue
  ASSERT_TRUE(wait_until([&] { return !control_->SimThreadRunning(); }));
  EXPECT_EQ(fired_at.load(), 2.5);
}

TEST_F(Stepping, HoldStopsTheRunningEngineAtAPollAndRestoresTheEvaluatorContext) {
  model->interval = 0.001;
  g_simControl.SetLength(1e9);
  control_->StartStop(0, 0);
  ASSERT_TRUE(wait_until([&] { return model->ticks.load() > 100; }));
  Registry* registry_before = fn_current_context().registry;
  {
    EngineGate::Hold hold(g_engineGate);
    const int64_t ticks = model->ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(model->ticks.load(), ticks);  // parked
    EXPECT_EQ(sim_schedule_event(
                  SIM_DELAY_CURRENT_STEP, [](void*, int32_t) { return 0; }, nullptr, 0),
              1);
    fn_current_context().registry = nullptr;  // a holder's own evaluation
  }
  EXPECT_EQ(fn_current_context().registry, registry_before);
  const int64_t ticks = model->ticks.load();
  ASSERT_TRUE(wait_until([&] { return model->ticks.load() > ticks + 100; }));
  EXPECT_EQ(control_->StopAndClose(), 1);
}

TEST_F(SimControl, StopAndCloseEndsParkedWaitsAndAHoldIsGrantedDuringThem) {
  FakeModel& m = AddModel("m");
  m.interval = 1.0;
  std::atomic<int32_t> unacknowledged{0};
  struct Case {
    const char* name;
    bool pause;
    int32_t slowdown;
    int32_t pending_sends;
  };
  for (const Case k : {Case{"slow-down", false, 60000, 0}, Case{"pause wait", true, 0, 0},
                       Case{"pending image sends", false, 0, 1}}) {
    SCOPED_TRACE(k.name);
    RecordingView view;
    CSimControlDlg& c = Open(1e6, true, &view);
    c.SetSlowdownEdit(k.slowdown);
    unacknowledged = k.pending_sends;
    sim_set_pending_image_sends(&unacknowledged);
    c.OnSimulate();
    ASSERT_TRUE(wait_until([&] { return m.Calls().size() >= 2; }));
    if (k.pause) c.OnPause();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t ticks = m.ticks.load();
    {
      EngineGate::Hold hold(g_engineGate);
      EXPECT_EQ(m.ticks.load(), ticks);
    }
    EXPECT_EQ(c.StopAndClose(), 1);
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(m.ticks.load(), ticks);  // the wait never ended on its own
    sim_set_pending_image_sends(nullptr);
  }
}

TEST_F(SimControl, PriorityCodesSetTheThreadsNiceValueAndCriticalSectionNormalises) {
  for (int32_t code : {0, 1, 2, 3, 7, -1}) {
    EXPECT_EQ(sim_priority_nice(code), code == 1 ? -2 : code == 2 ? 5 : code == 3 ? 10 : 0);
  }
  FakeModel& m = AddModel("m");
  std::atomic<int> nice_at_start{99}, nice_after_critical{99};
  std::atomic<int32_t> critical_result{-1};
  m.on_begin_simulation = [&] { nice_at_start = getpriority(PRIO_PROCESS, sim_current_tid()); };
  m.on_begin_run = [&](int) {
    critical_result = sim_set_thread_critical(0);
    nice_after_critical = getpriority(PRIO_PROCESS, sim_current_tid());
  };
  CSimControlDlg& c = Open(1.0);
  const int base = getpriority(PRIO_PROCESS, sim_current_tid());
  for (int32_t code : {7, 2, 3}) {
    SCOPED_TRACE(code);
    g_simControl.m_nPriority = code;
    ASSERT_TRUE(RunToEnd(c));
    // Lowering a nice value below the process's own may be refused.
    const int target = sim_priority_nice(code);
    EXPECT_TRUE(nice_at_start.load() == target || (target < base && nice_at_start.load() == base))
        << nice_at_start.load();
    EXPECT_EQ(nice_after_critical.load(), critical_result.load() == 1 ? 0 : nice_at_start.load());
  }
  // Without a simulation thread nothing happens.
  EXPECT_EQ(sim_set_thread_critical(1), 0);
}

TEST_F(SimControl, ContinuePromptCountsAsOkInBatchAndCancelStops) {
  struct Case {
    const char* name;
    int32_t interactive;
    bool control_open;
    int answer;
    size_t boxes;
    int32_t state_after;
  };
  const Case cases[] = {
      {"batch", 0, true, 0, 0, SIM_RUNNING},
      {"ok", 1, true, 1, 1, SIM_RUNNING},
      {"cancel without control", 1, false, 0, 1, SIM_STOPPED},
      {"cancel with control", 1, true, 0, 1, SIM_STOPPED},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Open(1.0);
    if (!k.control_open) {
      ASSERT_EQ(control_->StopAndClose(), 1);
    }
    sim_install_hooks({.ask_continue = sim_control_ask_continue});
    g_interactive = k.interactive;
    box_answer_ = k.answer;
    sim_set_state(SIM_RUNNING);
    EXPECT_EQ(sim_ask_continue("Assertion failed. Continue?"), 0);
    EXPECT_EQ(TakeBoxes().size(), k.boxes);
    EXPECT_EQ(sim_state.load(), k.state_after);
    sim_set_state(SIM_STOPPED);
  }
}

}  // namespace
