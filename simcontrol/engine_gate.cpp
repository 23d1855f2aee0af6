#include "simcontrol/engine_gate.h"

#include "eval/evaluator.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"

EngineGate g_engineGate;

namespace {

// The evaluator's context around the work of a holder: the simulation thread's registry and
// frame must be current again when it goes on.
void save_engine_context() { fn_save_context(); }
void restore_engine_context() { fn_restore_context(); }

}  // namespace

void EngineGate::Enter() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !holding_; });
  engine_busy_ = true;
  parked_ = 0;
  engine_thread_ = std::this_thread::get_id();
}

void EngineGate::Leave() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    engine_busy_ = false;
    parked_ = 0;
    engine_thread_ = std::thread::id{};
  }
  changed_.notify_all();
}

bool EngineGate::OnEngineThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return engine_busy_ && engine_thread_ == std::this_thread::get_id();
}

void EngineGate::Park() {
  sim_release_queues();
  std::unique_lock<std::mutex> lock(mutex_);
  ++parked_;
  changed_.notify_all();
  // Goes on once no hold is active and either none is asked for or one has ended since it
  // parked: holds asked for back to back cannot keep the run parked for good.
  const int64_t released = releases_;
  changed_.wait(lock,
                [&] { return !holding_ && (requests_.load() == 0 || releases_ != released); });
  --parked_;
}

EngineGate::Unlocked::Unlocked(EngineGate& gate) : Scope(gate) {
  sim_release_queues();
  std::lock_guard<std::mutex> lock(gate_.mutex_);
  engine_thread_ = gate_.engine_busy_ && gate_.engine_thread_ == std::this_thread::get_id();
  if (!engine_thread_) return;
  ++gate_.parked_;
  gate_.changed_.notify_all();
}

EngineGate::Unlocked::~Unlocked() {
  if (!engine_thread_) return;
  std::unique_lock<std::mutex> lock(gate_.mutex_);
  gate_.changed_.wait(lock, [&] { return !gate_.holding_; });
  --gate_.parked_;
}

EngineGate::Hold::Hold(EngineGate& gate) : Scope(gate) {
  std::unique_lock<std::mutex> lock(gate_.mutex_);
  engine_thread_ = gate_.engine_busy_ && gate_.engine_thread_ == std::this_thread::get_id();
  if (engine_thread_) return;
  gate_.requests_.fetch_add(1);
  gate_.changed_.wait(
      lock, [&] { return !gate_.holding_ && (!gate_.engine_busy_ || gate_.parked_ > 0); });
  gate_.holding_ = true;
  gate_.holds_.fetch_add(1);
  save_engine_context();
}

EngineGate::Hold::~Hold() {
  if (engine_thread_) return;
  {
    std::lock_guard<std::mutex> lock(gate_.mutex_);
    restore_engine_context();
    gate_.holding_ = false;
    ++gate_.releases_;
    gate_.requests_.fetch_sub(1);
  }
  gate_.changed_.notify_all();
}

int EngineGate::Sleep(int32_t ms) {
  if (ms <= 0) return sim_state.load() == SIM_STOPPED ? 0 : 1;
  Unlocked parked(*this);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, until, [] { return sim_state.load() == SIM_STOPPED; }) ? 0 : 1;
}

void EngineGate::Wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}
