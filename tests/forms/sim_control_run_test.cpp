// The grow example run from the simulation control's form on the real simulation thread, the
// test playing the user-interface thread: Simulate, watch the time, Pause, Set the model's
// global, Continue, then Stop the next run. Also run under ThreadSanitizer (make tsan).
#include <chrono>
#include <functional>
#include <thread>

#include "forms/sim_control_form.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/sim_control.h"
#include "tests/forms/sim_control_fakes.h"
#include "tests/simcontrol/model_runs/model_runs_fixture.h"

namespace {

struct FormRun : ModelRunTest {
  void SetUp() override {
    ModelRunTest::SetUp();
    copy_example("grow");
    ASSERT_EQ(open_model("grow.mrb"), 1) << take_log();
    info = model_info();
    g_interactive = 1;
    form = std::make_unique<SimControlForm>(view, queue.Poster());
  }
  void TearDown() override {
    form.reset();  // stops a run still going
    sim_install_hooks({});
    sim_set_state(SIM_STOPPED);
    ModelRunTest::TearDown();
  }
  // Runs the posted calls, as the user-interface thread's event loop does, until pred holds
  // (at most 60 s).
  bool Pump(const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      queue.Drain();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The one value of every cell of the age layer, or -1 when the cells differ.
  int Age() {
    const CSRaster& age = layer("age");
    const int first = age.GetCell(0, 0);
    for (unsigned r = 0; r < age.GetRows(); ++r)
      for (unsigned c = 0; c < age.GetCols(); ++c)
        if (age.GetCell(static_cast<int>(r), static_cast<int>(c)) != first) return -1;
    return first;
  }
  int ShownYears() { return view.time_minor.empty() ? 0 : std::stoi(view.time_minor); }

  SimModelInfo info;
  PostQueue queue;
  FakeSimControlView view;
  std::unique_ptr<SimControlForm> form;
};

TEST_F(FormRun, GrowRunsPausesTakesANewRateContinuesAndStops) {
  ASSERT_TRUE(form->Open(find_document_by_name("age"), &info));
  EXPECT_EQ(view.units, "Years          Centuries");
  EXPECT_EQ(view.texts.length_minor, "50");
  ASSERT_EQ(view.names, std::vector<std::string>{"rate"});
  EXPECT_EQ(view.values, std::vector<std::string>{"1.000000"});

  view.texts.runs = "2";
  view.texts.slowdown = "40";
  form->OnSimulate();
  ASSERT_TRUE(Pump([&] { return ShownYears() >= 10; }));
  EXPECT_EQ(view.simulate, "Stop");
  EXPECT_EQ(view.run, "1");
  form->OnPause();
  ASSERT_TRUE(Pump([&] { return view.pause == "Continue"; }));
  int paused_age;
  {
    EngineGate::Hold hold(g_engineGate);  // the thread is parked: the cells hold still
    paused_age = Age();
  }
  ASSERT_GE(paused_age, 10);
  view.texts.name = "rate";
  view.texts.value = "2";
  form->OnSetValue();
  EXPECT_EQ(model->m_globals.at("rate")->GetValue(0), 2.0);
  form->OnPause();  // Continue
  EXPECT_EQ(view.pause, "Continue");
  ASSERT_TRUE(Pump([&] { return view.pause == "Pause"; }));
  ASSERT_TRUE(Pump([&] { return view.values == std::vector<std::string>{"2.000000"}; }));

  // The second run starts from the model's own rate; lowering the total of runs below it
  // snaps back.
  ASSERT_TRUE(Pump([&] { return view.run == "2"; }));
  form->OnChangeRuns("1");
  EXPECT_EQ(view.texts.runs, "2");
  EXPECT_EQ(g_simControl.m_nRuns.load(), 2);
  ASSERT_TRUE(Pump([&] { return ShownYears() >= 5; }));
  form->OnSimulate();  // Stop
  ASSERT_TRUE(Pump([&] { return !g_pSimControlDlg.load()->SimThreadRunning(); }));
  queue.Drain();
  EXPECT_EQ(view.simulate, "Simulate");

  // The second run aged the cells at the model's rate of 1 a year until it was stopped.
  const int stopped_age = Age();
  EXPECT_GE(stopped_age, 5);
  EXPECT_LT(stopped_age, 50);
  EXPECT_EQ(model->m_globals.at("rate")->GetValue(0), 1.0);
  EXPECT_EQ(get_error_flag(), 0) << take_log();

  EXPECT_TRUE(form->OnCancel());
  EXPECT_TRUE(view.closed);
}

// The first run alone, to its end: the cells show the rate change.
TEST_F(FormRun, GrowFinishesWithTheRateSetWhilePaused) {
  ASSERT_TRUE(form->Open(find_document_by_name("age"), &info));
  view.texts.runs = "1";
  view.texts.slowdown = "20";
  form->OnSimulate();
  ASSERT_TRUE(Pump([&] { return ShownYears() >= 5; }));
  form->OnPause();
  int paused_age;
  {
    EngineGate::Hold hold(g_engineGate);
    paused_age = Age();
  }
  ASSERT_GE(paused_age, 5);
  view.texts.name = "rate";
  view.texts.value = "2";
  form->OnSetValue();
  view.texts.slowdown = "0";
  form->OnChangeSlowdown(view.texts.slowdown);
  form->OnPause();
  ASSERT_TRUE(Pump([&] { return !g_pSimControlDlg.load()->SimThreadRunning(); }));
  EXPECT_EQ(Age(), paused_age + 2 * (50 - paused_age));
  EXPECT_EQ(get_error_flag(), 0) << take_log();
}

}  // namespace
