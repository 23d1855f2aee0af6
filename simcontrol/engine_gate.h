// The engine gate: how another thread works on the engine (evaluates expressions, reads or
// writes model state, schedules events) while a simulation runs, without ever stopping the
// simulation thread at an arbitrary instruction.
//
// The simulation thread holds the engine from its start to its end (Enter, Leave) and offers
// it at safe points: every poll and the head of each run (Checkpoint), and every blocking wait
// (an Unlocked scope: the pause wait, the slow-down, a prompt). A Hold, taken on any other
// thread, asks for the engine, waits until the simulation thread is parked at such a point (or
// none runs), saves the evaluator's context, and on release restores it and lets the thread go
// on. A Hold taken on the simulation thread itself is granted at once and does nothing.
//
// The simulation thread lets go of the event queues before it parks, so a holder may schedule
// and cancel events. A stop releases the waits of the Unlocked scopes (they end on state 3) but
// never a Hold: the engine stays with its holder until the Hold ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class EngineGate {
 public:
  EngineGate() = default;
  EngineGate(const EngineGate&) = delete;
  EngineGate& operator=(const EngineGate&) = delete;

  // On the simulation thread: takes the engine (waiting while a Hold is active), and gives it
  // up when the thread ends.
  void Enter();
  void Leave();

  // On the simulation thread: parks while a Hold is asked for or active. Costs one load when
  // none is.
  void Checkpoint() {
    if (requests_.load(std::memory_order_acquire) != 0) Park();
  }

 private:
  // What the scopes below keep: their gate, and whether they were made on the thread that
  // holds the engine.
  class Scope {
   public:
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   protected:
    explicit Scope(EngineGate& gate) : gate_(gate) {}
    EngineGate& gate_;
    bool engine_thread_ = false;
  };

 public:
  // On the simulation thread, around a wait: the engine may be held meanwhile; leaving the
  // scope waits until an active Hold has ended.
  class Unlocked : Scope {
   public:
    explicit Unlocked(EngineGate& gate);
    ~Unlocked();
  };

  // On any other thread: the engine for the life of the object.
  class Hold : Scope {
   public:
    explicit Hold(EngineGate& gate);
    ~Hold();
  };

  // On the simulation thread, inside no Unlocked scope: sleeps ms milliseconds as a parked
  // wait; ends early once sim_state is 3 (after a Wake). 1 when it slept to the end.
  int Sleep(int32_t ms);
  // Wakes the gate's waits so that they re-read sim_state; the control calls it on a stop.
  void Wake();

  // True on the thread that holds the engine.
  bool OnEngineThread() const;
  // Holds granted since the program started (for tests and benchmarks).
  int64_t HoldCount() const { return holds_.load(); }

 private:
  void Park();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int32_t> requests_{0};  // holds asked for or active
  bool holding_ = false;              // a Hold is active
  int64_t releases_ = 0;              // Holds ended
  int32_t parked_ = 0;                // the simulation thread is parked or waiting
  bool engine_busy_ = false;          // the simulation thread holds the engine
  std::thread::id engine_thread_{};
  std::atomic<int64_t> holds_{0};
};

// The one gate of the program, between the simulation thread and everything else.
extern EngineGate g_engineGate;
