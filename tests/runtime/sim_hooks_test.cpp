/*
 * Tests the simulation hooks: defaults, their replacement and return, the continue-or-cancel
 * question, and the blocking wait on a paused state. The tests share global state (the simulation
 * state, the installed hooks, the error flag), so each sets what it needs and the fixture resets
 * the runtime after it.
 */
#include "runtime/sim_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error_report.h"
#include "runtime/runtime_state.h"

namespace {

struct HooksFixture : testing::Test {
  void TearDown() override { runtime_reset_state(); }
};
using SimHooks = HooksFixture;

TEST_F(SimHooks, StateStartsStopped) { EXPECT_EQ(sim_state.load(), SIM_STOPPED); }

int32_t poll_42() { return 42; }
int32_t critical_7(int32_t on) { return on + 7; }

TEST_F(SimHooks, InstalledHooksReplaceDefaultsUntilReset) {
  sim_install_hooks({.poll = poll_42, .set_thread_critical = critical_7});
  EXPECT_EQ(sim_poll(), 42);
  EXPECT_EQ(sim_set_thread_critical(1), 8);
  sim_set_state(SIM_RUNNING);
  EXPECT_EQ(sim_wait_while_paused(), SIM_RUNNING);  // default kept
  // A member left null falls back to its default, so an empty set undoes the install above:
  // sim_poll then returns the state itself instead of 42.
  sim_install_hooks({});
  for (int32_t s : {SIM_RUNNING, SIM_PAUSED, SIM_STOPPED}) {
    sim_set_state(s);
    EXPECT_EQ(sim_poll(), s);
  }
  EXPECT_EQ(sim_set_thread_critical(0), 1);
  EXPECT_EQ(sim_probe_point(), 0);
}

TEST_F(SimHooks, AskContinue) {
  struct Case {
    const char* name;
    int32_t interactive;
    int32_t state;
    int answer;  // the box's answer: 1 OK, 0 Cancel
    bool box_shown;
    int32_t state_after;
  };
  const std::vector<Case> cases = {
      {"batch", 0, SIM_RUNNING, 0, false, SIM_RUNNING},
      {"ok", 1, SIM_RUNNING, 1, true, SIM_RUNNING},
      {"cancel stops", 1, SIM_PAUSED, 0, true, SIM_STOPPED},
      {"already stopped", 1, SIM_STOPPED, 0, false, SIM_STOPPED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    set_message_box_sink([&](const char* text, int ok_cancel) {
      EXPECT_EQ(ok_cancel, 1);
      shown.push_back(text);
      return c.answer;
    });
    g_interactive = c.interactive;
    set_error_flag(0);
    sim_set_state(c.state);
    // The result is 0 in all four cases, so the outcome shows elsewhere: a box raises the error
    // flag, and Cancel turns SIM_PAUSED into SIM_STOPPED.
    EXPECT_EQ(sim_ask_continue("Out of range"), 0);
    EXPECT_EQ(shown.size(), c.box_shown ? 1u : 0u);
    EXPECT_EQ(get_error_flag(), c.box_shown ? 1 : 0);
    EXPECT_EQ(sim_state.load(), c.state_after);
  }
}

TEST_F(SimHooks, WaitWhilePausedReturnsWhenResumed) {
  for (int32_t resume : {SIM_RUNNING, SIM_STOPPED}) {
    sim_set_state(SIM_PAUSED);
    std::atomic<int32_t> result{-100};
    std::thread waiter([&] { result = sim_wait_while_paused(); });
    // A waiter that starts late cannot fail the test: result still holds -100, and the later call
    // finds the resumed state.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), -100);
    sim_set_state(resume);
    waiter.join();
    EXPECT_EQ(result.load(), resume);
  }
}

}  // namespace
