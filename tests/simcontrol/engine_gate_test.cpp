/*
 * Exercises a gate through which other threads halt an engine thread at points the engine chooses.
 * The engine thread brackets its work with Enter and Leave and can be parked at a Checkpoint, in
 * an Unlocked wait or in a Sleep. A Hold on another thread keeps it parked until the Hold goes out
 * of scope. The tests watch an atomic step counter, which must stand still during a hold and move
 * again afterwards.
 */
#include "simcontrol/engine_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/sim_hooks.h"
#include "sim_fixture.h"

namespace {

TEST(EngineGate, HoldIsGrantedAtOnceWithoutAnEngineThreadAndOnTheEngineThreadItself) {
  EngineGate gate;
  { EngineGate::Hold hold(gate); }
  EXPECT_EQ(gate.HoldCount(), 1);

  std::thread engine([&] {
    gate.Enter();
    EXPECT_TRUE(gate.OnEngineThread());
    { EngineGate::Hold own(gate); }  // no wait for itself
    gate.Checkpoint();               // nobody asks: passes
    gate.Leave();
  });
  engine.join();
  // Still 1: the hold the engine thread took on itself was granted without being counted.
  EXPECT_EQ(gate.HoldCount(), 1);
  EXPECT_FALSE(gate.OnEngineThread());
}

TEST(EngineGate, ParkedThreadGoesOnOnlyAfterTheHoldEnds) {
  struct Case {
    const char* name;
    bool in_wait;  // parked in an Unlocked wait rather than at a checkpoint
  };
  for (const Case k : {Case{"checkpoint", false}, Case{"blocking wait", true}}) {
    SCOPED_TRACE(k.name);
    EngineGate gate;
    std::atomic<bool> stop{false}, wait_over{false};
    std::atomic<int64_t> steps{0};
    std::thread engine([&] {
      gate.Enter();
      while (!stop) {
        if (k.in_wait) {
          EngineGate::Unlocked waiting(gate);
          while (!wait_over && !stop) std::this_thread::yield();
        }
        steps.fetch_add(1);
        gate.Checkpoint();
      }
      gate.Leave();
    });
    // In the wait case steps cannot grow before wait_over is set, so only the checkpoint case
    // waits for progress here.
    ASSERT_TRUE(wait_until([&] { return k.in_wait || steps.load() > 10; }));
    {
      EngineGate::Hold hold(gate);
      wait_over = true;  // the wait ends while the engine is held
      const int64_t held_at = steps.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(steps.load(), held_at);
    }
    ASSERT_TRUE(wait_until([&] { return steps.load() > 0; }));
    stop = true;
    engine.join();
  }
}

TEST(EngineGate, SleepEndsWhenTheRunStops) {
  EngineGate gate;
  // Set before the thread starts, because Sleep returns 0 at once when the run is stopped.
  sim_set_state(SIM_RUNNING);
  std::atomic<int> result{-1};
  std::thread engine([&] {
    gate.Enter();
    result = gate.Sleep(600000);
    gate.Leave();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  { EngineGate::Hold hold(gate); }  // a sleeping engine counts as parked
  // The state changes before Wake, so the woken sleeper finds the run stopped.
  sim_set_state(SIM_STOPPED);
  gate.Wake();
  engine.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(gate.Sleep(5), 0);  // stopped: no sleep at all
}

}  // namespace

namespace {

TEST(EngineGate, BackToBackHoldsDoNotKeepTheEngineParked) {
  EngineGate gate;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> steps{0};
  std::thread engine([&] {
    gate.Enter();
    while (!stop) {
      steps.fetch_add(1);
      gate.Checkpoint();
    }
    gate.Leave();
  });
  std::thread holder([&] {
    while (!stop) EngineGate::Hold hold(gate);
  });
  ASSERT_TRUE(wait_until([&] { return gate.HoldCount() > 10; }));
  // Both counters are sampled while the threads already compete, so the growth checked below
  // happens under constant holding.
  const int64_t before = steps.load();
  const int64_t holds = gate.HoldCount();
  EXPECT_TRUE(wait_until([&] { return steps.load() > before + 100; }));
  EXPECT_TRUE(wait_until([&] { return gate.HoldCount() > holds + 100; }));  // both go on
  stop = true;
  holder.join();
  engine.join();
}

}  // namespace
