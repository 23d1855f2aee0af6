// Parsed loops, waits and pauses that would never end on their own end when the run stops;
// durations far beyond any integer are kept as written.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "eval/evaluator.h"
#include "runtime/frame.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "tests/lang/lse_construct_fixture.h"

namespace {

// Evaluates waits, pauses and an endless loop to show that a stopped run lets them return. Each
// text is parsed into ce through main_shape, and evaluate runs its main expression on a fresh
// frame that it frees again. The simulation state is shared by the whole process, so TearDown sets
// it to SIM_STOPPED before the base fixture is torn down. A scheduled event is a plain function,
// so the loop test hands it the expression through g_loop.
class StoppedRun : public LseConstructTest {
 protected:
  void SetUp() override { LseConstructTest::SetUp(); }
  void TearDown() override {
    sim_set_state(SIM_STOPPED);
    LseConstructTest::TearDown();
  }
  double evaluate() {
    VariableFrame* frame = registry_make_frame(ce.registry);
    const double v = fn_evaluate(ce.registry, &ce.main, frame);
    registry_free_frame(ce.registry, frame);
    return v;
  }
};

CellExpression* g_loop = nullptr;
int32_t run_loop(void*, int32_t flag) {
  if (flag == 0) {
    VariableFrame* frame = registry_make_frame(g_loop->registry);
    fn_evaluate(g_loop->registry, &g_loop->main, frame);
    registry_free_frame(g_loop->registry, frame);
  }
  return 1;
}

TEST_F(StoppedRun, PausesAndWaitsReturnAtOnce) {
  EXPECT_EQ(main_shape("PAUSE (10 ^ 300)"), "PAUSE()[1e+300]");
  sim_set_state(SIM_STOPPED);
  const auto start = std::chrono::steady_clock::now();
  evaluate();
  EXPECT_EQ(main_shape("PAUSE (10 ^ 300) IF 1"), "PAUSE(1)[1e+300]");
  evaluate();
  EXPECT_EQ(main_shape("WAIT UNTIL 0"), "WAIT_UNTIL(0)");
  EXPECT_EQ(evaluate(), 0.0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(main_shape("PAUSE (0 - 10 ^ 300)"), "PAUSE()[-1e+300]");
}

TEST_F(StoppedRun, EndlessWhileEndsWhenTheRunIsAskedToStop) {
  ASSERT_EQ(main_shape("WHILE 1\nEND"), "WHILE(1){}");
  g_loop = &ce;
  sim_set_state(SIM_RUNNING);
  sim_set_length(10);
  ASSERT_EQ(sim_schedule_event(0, run_loop, nullptr, 1), 1);
  // The stopper waits until the run has started and then 50 ms more, so the request should arrive
  // while WHILE 1 is being evaluated. If the loop ignored it, sim_run would not return.
  std::thread stopper([] {
    while (!sim_is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sim_request_stop();
  });
  sim_run(1);
  stopper.join();
  SUCCEED();
}

}  // namespace
