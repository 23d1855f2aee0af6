/*
 * Keeps one process-wide change counter behind a mutex and a condition variable; waiters compare
 * counts, so an early notification still counts.
 */
#include "runtime/state_change.h"

#include <condition_variable>
#include <mutex>

namespace {

struct StateChange {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t count = 0;
};

// Never destroyed: a thread may still notify while the process ends.
StateChange& state_change() {
  static StateChange* s = new StateChange;
  return *s;
}

}  // namespace

uint64_t state_change_count() {
  StateChange& s = state_change();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.count;
}

void state_change_notify() {
  StateChange& s = state_change();
  {
    // Counting under the mutex keeps a waiter from testing the old count and then sleeping through
    // the wake-up.
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.count;
  }
  s.changed.notify_all();
}

void state_change_wait(uint64_t seen) {
  StateChange& s = state_change();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.changed.wait(lock, [&] { return s.count != seen; });
}
