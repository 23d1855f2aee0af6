#include "forms/sim_prompts.h"

#include <atomic>
#include <thread>

#include "tests/simcontrol/sim_fixture.h"

namespace {

using Prompt = SimControlFixture;

TEST_F(Prompt, OtherThreadsWaitForTheirAnswerEvenWhileNoRunGoesOn) {
  ASSERT_EQ(sim_state.load(), SIM_STOPPED);
  for (const int answer : {0, 1}) {
    bool stopped_seen = true;
    const int got = sim_prompt([&](const std::function<bool()>& stop) -> std::optional<int> {
      stopped_seen = stop();
      return answer;
    });
    EXPECT_FALSE(stopped_seen);
    EXPECT_EQ(got, answer);
  }
}

// A box raised by the simulation thread: the user answers it, or the run is stopped while it
// is up; meanwhile the engine can be held (the box is a parked wait).
TEST_F(Prompt, TheSimulationThreadGivesUpAsOkOnceItsRunIsStopped) {
  struct Case {
    const char* name;
    bool stop_run;  // else the user answers Cancel
    int result;
  };
  for (const Case k : {Case{"answered", false, 0}, Case{"run stopped", true, kSimPromptGivenUp}}) {
    SCOPED_TRACE(k.name);
    models_.clear();
    FakeModel& m = AddModel("m");
    std::atomic<bool> asking{false}, answer{false};
    std::atomic<int> result{-1};
    m.on_begin_run = [&](int) {
      result = sim_prompt([&](const std::function<bool()>& stop) -> std::optional<int> {
        asking = true;
        while (!stop()) {
          if (answer) return 0;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
      });
    };
    CSimControlDlg& c = Open(10.0);
    c.StartStop(0, 0);
    ASSERT_TRUE(wait_until([&] { return asking.load(); }));
    { EngineGate::Hold hold(g_engineGate); }
    if (k.stop_run) c.StartStop(0, 0);
    else answer = true;
    ASSERT_TRUE(wait_until([&] { return !c.SimThreadRunning(); }));
    EXPECT_EQ(result.load(), k.result);
    ASSERT_EQ(c.StopAndClose(), 1);
  }
}

}  // namespace
