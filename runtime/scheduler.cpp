#include "runtime/scheduler.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <thread>

#include "runtime/error_report.h"
#include "runtime/runtime_state.h"

std::atomic<int32_t> sim_loop_state{0};

namespace {

constexpr const char* kModule = "SIM";

// This file's group of the runtime record.
constexpr RuntimeState::Scheduler& sched = runtime_state.scheduler;

// Access to the queues, the pre-run list and the pool. The thread inside sim_run (the
// runner) holds them without the lock while no other thread asks for them (`sched.owned`):
// another thread announces itself in `sched.outside`, waits until the runner lets go (at the
// runner's next scheduler call or before any wait of the run), and from then on every access
// takes the lock. The runner tries to hold them again every kReownPasses passes of its loop.
thread_local bool t_runner = false;
constexpr uint32_t kReownPasses = 1024;

void let_go() {
  if (sched.owned.load(std::memory_order_relaxed) != 0) sched.owned.store(0, std::memory_order_release);
}

// The runner takes the queues for itself unless another thread is using or waiting for them.
void try_own() {
  sched.owned.store(1, std::memory_order_seq_cst);
  if (sched.outside.load(std::memory_order_seq_cst) != 0) sched.owned.store(0, std::memory_order_release);
}

class Access {
 public:
  Access() {
    if (t_runner) {
      if (sched.owned.load(std::memory_order_relaxed) != 0) {
        if (sched.outside.load(std::memory_order_relaxed) == 0) return;
        sched.owned.store(0, std::memory_order_release);
      }
    } else {
      sched.outside.fetch_add(1, std::memory_order_seq_cst);
      outside_ = true;
      while (sched.owned.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
    sched.lock.lock();
    ++sched.lock_count;
    locked_ = true;
  }
  ~Access() {
    if (locked_) sched.lock.unlock();
    if (outside_) sched.outside.fetch_sub(1, std::memory_order_release);
  }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

 private:
  bool locked_ = false;
  bool outside_ = false;
};

// Marks the calling thread as the runner for the life of a sim_run call.
struct RunnerScope {
  RunnerScope() {
    t_runner = true;
    try_own();
  }
  ~RunnerScope() {
    let_go();
    t_runner = false;
  }
};

inline double load(const double& v) {
  return std::atomic_ref<const double>(v).load(std::memory_order_relaxed);
}
inline void store(double& v, double x) {
  std::atomic_ref<double>(v).store(x, std::memory_order_relaxed);
}
inline void store_run(int32_t x) {
  std::atomic_ref<int32_t>(sched.run).store(x, std::memory_order_relaxed);
}

// Pool operations; the caller holds the lock.
SimEvent* take_locked() {
  SimEvent* r = sched.pool;
  if (r != nullptr) {
    sched.pool = r->next_slot;
    --sched.pool_count;
    *r = SimEvent{};
    return r;
  }
  return new (std::nothrow) SimEvent{};
}

void give_locked(SimEvent* r) {
  if (sched.pool_count >= sched.pool_limit) {
    delete r;
    return;
  }
  r->next_slot = sched.pool;
  sched.pool = r;
  ++sched.pool_count;
}

void give(SimEvent* r) {
  Access access;
  give_locked(r);
}

// Schedules with the lock held; returns the result of sim_schedule_event, or -2 when no
// record could be allocated (reported by the caller once the lock is released).
int schedule_locked(double delay, SimEventHandler handler, void* data, int32_t counted) {
  SimEvent* r = take_locked();
  if (r == nullptr) return -2;
  r->handler = handler;
  r->data = data;
  r->counted = counted != 0 ? 1 : 0;
  if (delay >= 0.0) {
    r->time = load(sched.clock) + delay;
    elist_insert(&sched.main, r);
  } else if (delay == SIM_DELAY_CURRENT_STEP) {
    r->time = load(sched.clock);
    elist_append_to_front_slot(&sched.current, r);
  } else if (delay == SIM_DELAY_TRIGGER) {
    if (sched.main.first == nullptr) {
      give_locked(r);
      return 1;
    }
    r->time = sched.main.first->time;
    elist_append_slot(&sched.trigger, r);
    sched.trigger_count.fetch_add(1, std::memory_order_release);
  } else if (delay == SIM_DELAY_END_OF_RUN) {
    r->time = load(sched.clock);
    elist_append_slot(&sched.end, r);
  } else {
    // Any other negative delay, and NaN, which has no place in time.
    give_locked(r);
    return 0;
  }
  return 1;
}

int report_allocation_failure() {
  report_error("Allocating memory for a new event", kModule);
  return -1;
}

// Puts a taken chain, or the unfired rest of one (from r on), back as the main queue's first
// slot; a rest gets its own slot count and last record.
void push_back_chain(SimEvent* r, bool whole) {
  if (r == nullptr) return;
  if (!whole) {
    int32_t counted = 0;
    SimEvent* last = r;
    for (SimEvent* e = r; e != nullptr; e = e->next_in_slot) {
      counted += e->counted != 0 ? 1 : 0;
      last = e;
    }
    r->counted = counted;
    r->last_in_slot = last;
  }
  Access access;
  elist_push_front_slot(&sched.main, r);
}

// Cancels and frees every record of the list, slot by slot, calling no handler under the lock.
void drain(EventList* list) {
  for (;;) {
    SimEvent* slot;
    {
      Access access;
      slot = elist_pop(list);
      if (slot != nullptr && list == &sched.trigger)
        sched.trigger_count.fetch_sub(1, std::memory_order_relaxed);
    }
    if (slot == nullptr) return;
    while (slot != nullptr) {
      SimEvent* next = slot->next_in_slot;
      slot->handler(slot->data, -1);
      delete slot;
      slot = next;
    }
  }
}

// Polls the control; a stop (3) already in the loop state stays. The loop state is written
// only when the answer changes it, so a poll that finds the run going on costs a load.
void poll_control() {
  int32_t s = sim_poll();
  if (s == SIM_PAUSED) {
    let_go();
    s = sim_wait_while_paused();
  }
  int32_t cur = sim_loop_state.load(std::memory_order_relaxed);
  while (cur != s && cur != SIM_STOPPED && !sim_loop_state.compare_exchange_weak(cur, s)) {}
}

// Records fired by the run loop, given back to the pool a batch at a time under a lock the
// loop takes anyway.
struct Spent {
  static constexpr int32_t kBatch = 64;
  SimEvent* first = nullptr;
  int32_t count = 0;

  void add(SimEvent* r) {
    r->next_slot = first;
    first = r;
    if (++count == kBatch) {
      Access access;
      give_all_locked();
    }
  }
  void give_all_locked() {
    while (first != nullptr) {
      SimEvent* next = first->next_slot;
      give_locked(first);
      first = next;
    }
    count = 0;
  }
};

double fail_run(const char* message) {
  report_error(message, kModule);
  sim_clear_events(1);
  return -1.0;
}

}  // namespace

int sim_set_length(double length) {
  store(sched.clock, 0.0);
  store(sched.end_time, length);
  sched.running.store(0);
  return 1;
}

int32_t sim_is_running() { return sched.running.load(); }
double sim_get_time() { return load(sched.clock); }
double* sim_time_ptr() { return &sched.clock; }
double sim_get_end_time() { return load(sched.end_time); }
double* sim_end_time_ptr() { return &sched.end_time; }
void sim_set_end_time(double time) { store(sched.end_time, time); }
int32_t sim_get_run() { return std::atomic_ref<int32_t>(sched.run).load(std::memory_order_relaxed); }
int32_t* sim_run_ptr() { return &sched.run; }
SimStep sim_last_step() {
  return {sched.step_time.load(std::memory_order_relaxed),
          sched.step_run.load(std::memory_order_relaxed)};
}

void sim_request_stop() {
  if (sched.running.load() != 0) sim_loop_state.store(SIM_STOPPED);
}

int sim_schedule_event(double delay, SimEventHandler handler, void* data, int32_t counted) {
  if (handler == nullptr) {
    report_error("Attempt to schedule NULL event. Ignoring event.", kModule);
    return -1;
  }
  int result;
  {
    Access access;
    result = schedule_locked(delay, handler, data, counted);
  }
  return result == -2 ? report_allocation_failure() : result;
}

int sim_schedule_pre_run_event(double time, SimEventHandler handler, void* data, int32_t counted) {
  (void)counted;  // pre-run events are always scheduled uncounted
  if (handler == nullptr || !(time >= 0.0)) {
    report_error("Attempt to schedule NULL event. Ignoring event.", kModule);
    return -1;
  }
  {
    Access access;
    SimEvent* r = take_locked();
    if (r != nullptr) {
      r->time = time;
      r->handler = handler;
      r->data = data;
      if (sched.pre_run_last != nullptr) sched.pre_run_last->next_slot = r;
      else sched.pre_run_first = r;
      sched.pre_run_last = r;
      return 1;
    }
  }
  return report_allocation_failure();
}

int sim_cancel_event(SimEventHandler handler, void* data, int32_t counted) {
  SimEvent* r;
  {
    Access access;
    r = elist_remove(&sched.main, handler, data, counted);
    if (r == nullptr) r = elist_remove(&sched.current, handler, data, counted);
    if (r == nullptr) {
      r = elist_remove(&sched.trigger, handler, data, counted);
      if (r != nullptr) sched.trigger_count.fetch_sub(1, std::memory_order_relaxed);
    }
    if (r == nullptr) r = elist_remove(&sched.end, handler, data, counted);
  }
  if (r == nullptr) return 0;
  r->handler(r->data, -1);
  give(r);
  return 1;
}

double sim_run(int32_t run) {
  RunnerScope runner;
  store(sched.clock, 0.0);
  store_run(run);
  sim_loop_state.store(0);
  sched.running.store(1);

  bool alloc_failed = false;
  {
    Access access;
    for (SimEvent* p = sched.pre_run_first; p != nullptr; p = p->next_slot)
      if (schedule_locked(p->time, p->handler, p->data, 0) == -2) alloc_failed = true;
  }
  if (alloc_failed) report_allocation_failure();

  SimEvent* unfired = nullptr;  // taken but not fired when the loop ends
  bool whole = false;           // unfired is a whole chain beyond the end time
  Spent spent;
  for (uint32_t passes = 1;; ++passes) {
    if (passes % kReownPasses == 0 && sched.owned.load(std::memory_order_relaxed) == 0) try_own();
    SimEvent* chain;
    {
      Access access;
      spent.give_all_locked();
      const double end = load(sched.end_time);
      if (!(load(sched.clock) <= end) || (sched.main.first == nullptr && sched.current.first == nullptr) ||
          sim_loop_state.load() == SIM_STOPPED || sched.main.num_counted <= 0)
        break;
      double t;
      if (sched.current.first != nullptr) {
        chain = elist_pop(&sched.current);
        t = chain->time;
        if (sched.main.first != nullptr && sched.main.first->time == t) {
          SimEvent* more = elist_pop(&sched.main);
          chain->last_in_slot->next_in_slot = more;
          chain->last_in_slot = more->last_in_slot;
          chain->counted += more->counted;
        }
      } else {
        chain = elist_pop(&sched.main);
        t = chain->time;
      }
      if (t > end) {
        store(sched.clock, end + 0.1);
        unfired = chain;
        whole = true;
        break;
      }
      store(sched.clock, t);
      sched.step_time.store(t, std::memory_order_relaxed);
      sched.step_run.store(run, std::memory_order_relaxed);
    }

    int32_t since_poll = 0;
    SimEvent* r = chain;
    while (r != nullptr && sim_loop_state.load(std::memory_order_relaxed) != SIM_STOPPED) {
      SimEvent* next = r->next_in_slot;
      const int32_t result = r->handler(r->data, 0);
      spent.add(r);
      r = next;
      if (result == -1) {
        // The rest of the chain is cancelled with every other pending event.
        {
          Access access;
          spent.give_all_locked();
        }
        push_back_chain(r, false);
        return fail_run("Unsuccessful event handling - simulation terminated.");
      }
      if (++since_poll == SIM_EVENTS_PER_POLL) {
        poll_control();
        since_poll = 0;
      }
    }
    unfired = r;

    while (sched.trigger_count.load(std::memory_order_acquire) > 0) {
      SimEvent* trigger;
      {
        Access access;
        if (sched.trigger.first == nullptr || !(sched.trigger.first->time < load(sched.clock))) break;
        trigger = elist_pop(&sched.trigger);
        sched.trigger_count.fetch_sub(1, std::memory_order_relaxed);
      }
      const int32_t result = trigger->handler(trigger->data, 0);
      spent.add(trigger);
      if (result == -1) {
        {
          Access access;
          spent.give_all_locked();
        }
        push_back_chain(unfired, false);
        return fail_run("Unsuccessful trigger event handling - simulation terminated.");
      }
    }

    poll_control();
    if (unfired != nullptr) break;
  }
  {
    Access access;
    spent.give_all_locked();
  }
  push_back_chain(unfired, whole);

  for (;;) {
    SimEvent* e;
    {
      Access access;
      if (sched.end.first == nullptr || !(sched.end.first->time < load(sched.clock))) break;
      e = elist_pop(&sched.end);
    }
    const int32_t result = e->handler(e->data, -1);
    delete e;
    if (result == -1) return fail_run("Unsuccessful end event handling - simulation terminated.");
  }
  sim_clear_events(0);
  return load(sched.clock);
}

int sim_clear_events(int32_t flag) {
  sched.running.store(0);
  store(sched.end_time, 0.0);
  store(sched.clock, 0.0);
  store_run(0);

  // Another thread may schedule while the queues drain: they are drained again until all
  // are found empty under one access, so that every record gets its call.
  for (;;) {
    drain(&sched.main);
    drain(&sched.current);
    drain(&sched.trigger);
    drain(&sched.end);
    if (flag != 0) {
      for (;;) {
        SimEvent* p;
        {
          Access access;
          p = sched.pre_run_first;
          if (p == nullptr) {
            sched.pre_run_last = nullptr;
            break;
          }
          sched.pre_run_first = p->next_slot;
        }
        p->handler(p->data, -1);
        delete p;
      }
    }
    Access access;
    if (sched.main.first != nullptr || sched.current.first != nullptr || sched.trigger.first != nullptr ||
        sched.end.first != nullptr || (flag != 0 && sched.pre_run_first != nullptr))
      continue;
    while (sched.pool != nullptr) {
      SimEvent* next = sched.pool->next_slot;
      delete sched.pool;
      sched.pool = next;
    }
    sched.pool_count = 0;
    elist_clear(&sched.main);
    elist_clear(&sched.current);
    elist_clear(&sched.trigger);
    elist_clear(&sched.end);
    return 1;
  }
}

int64_t sim_queue_lock_count() {
  Access access;
  return sched.lock_count;
}

void sim_release_queues() {
  if (t_runner) let_go();
}

int sim_sleep(int32_t ms) {
  sim_release_queues();
  if (sim_state.load() == SIM_STOPPED) return 0;
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 1;
}

SimEvent* sim_event_take() {
  SimEvent* r;
  {
    Access access;
    r = take_locked();
  }
  if (r == nullptr) report_allocation_failure();
  return r;
}

void sim_event_give(SimEvent* record) {
  if (record != nullptr) give(record);
}

int32_t sim_event_pool_count() {
  Access access;
  return sched.pool_count;
}

void sim_event_pool_keep(int32_t n) {
  Access access;
  sched.pool_limit = n > SIM_POOL_LIMIT ? n : SIM_POOL_LIMIT;
  while (sched.pool_count > sched.pool_limit) {
    SimEvent* r = sched.pool;
    sched.pool = r->next_slot;
    --sched.pool_count;
    delete r;
  }
}
