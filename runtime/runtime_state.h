// The runtime library's process-wide state in one record.
//
// Every mutable word the runtime keeps for the whole process lives in `runtime_state`, one
// group per source file, so that a reader sees at once what a second instance would need and a
// test puts the library back as it started with one call. The record is constant-initialised
// (nothing runs before main to build it), so other files' static initialisers may use the
// runtime. The files reach their group through a constexpr reference: a field costs what a
// global did.
//
// Kept outside: the names the program's interface gives (`g_interactive`, `sim_state`,
// `sim_loop_state`), the per-thread words (`thread_local`), and the two objects whose
// construction is not constant (the message-box sink, the state-change condition variable),
// each beside the code that uses it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "runtime/event_list.h"
#include "runtime/model_text.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"

struct HandleSlot;

// Chunks of the handle table: slot indices 0 .. 2^24 - 2 in chunks of 2^12 slots.
constexpr uint32_t RUNTIME_HANDLE_CHUNKS = 4096;

// A short spin lock: held only for a few list operations and never while a handler runs, so
// waiting is rare and brief; a waiter yields its time slice.
class RuntimeSpinLock {
 public:
  void lock() {
    while (busy_.exchange(true, std::memory_order_acquire))
      while (busy_.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() { busy_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> busy_{false};
};

struct RuntimeState {
  // error_report.cpp: the log files, the error flag and count, the open line and the echo.
  struct Errors {
    char program_name[40] = "";
    FILE* log_file = nullptr;
    FILE* error_file = nullptr;
    std::atomic<int> error_flag{0};
    std::atomic<long> error_count{0};
    std::mutex sink_mutex;      // guards the message-box sink
    std::mutex write_mutex;     // writing to the log files and the echo stream
    FILE* open_line = nullptr;  // the file whose last message left its line open
    std::atomic<FILE*> echo{nullptr};
  } errors;

  // handles.cpp: the handle table. Its slots belong to live objects; a reset leaves it alone.
  struct Handles {
    std::atomic<HandleSlot*> chunks[RUNTIME_HANDLE_CHUNKS] = {};
    std::atomic<uint32_t> used{0};  // slots handed out at least once
    std::atomic<size_t> live{0};
    std::mutex mutex;                  // guards creation, release and the free list
    uint32_t free_head = 0xFFFFFFFFu;  // released slots, oldest first
    uint32_t free_tail = 0xFFFFFFFFu;
  } handles;

  // model_text.cpp: where model text goes besides the file.
  struct ModelText {
    std::atomic<ModelTextPeerHook> peer_hook{model_text_no_peers};
  } model_text;

  // random.cpp: the generator's state, its shuffle table and the cached normal deviate.
  struct Random {
    int32_t state = 0;
    int32_t table[32] = {};
    int32_t last = 0;
    double cached_normal = 0.0;
    int32_t cached = 0;
  } random;

  // scheduler.cpp: the clock and the event queues.
  struct Scheduler {
    // Clock, end time and run number are plain words because the variable frame points at
    // them; other threads read and write them through atomic references.
    double clock = 0.0;
    double end_time = 0.0;
    int32_t run = 0;
    std::atomic<int32_t> running{0};
    // The time and run of the last time step whose events began to fire.
    std::atomic<double> step_time{0.0};
    std::atomic<int32_t> step_run{0};
    // Guards the queues, the pre-run list and the pool (see Access in scheduler.cpp).
    RuntimeSpinLock lock;
    EventList main{};
    EventList current{};
    EventList trigger{};
    EventList end{};
    SimEvent* pre_run_first = nullptr;
    SimEvent* pre_run_last = nullptr;
    SimEvent* pool = nullptr;
    int32_t pool_count = 0;
    int32_t pool_limit = SIM_POOL_LIMIT;
    // Records in the trigger queue, written under the lock; the run loop reads it without
    // the lock to skip the trigger queue when it is empty.
    std::atomic<int32_t> trigger_count{0};
    int64_t lock_count = 0;           // written under the lock
    std::atomic<int32_t> owned{0};    // the runner holds the queues without the lock
    std::atomic<int32_t> outside{0};  // threads other than the runner using or awaiting them
  } scheduler;

  // sim_hooks.cpp: the installed control routines.
  struct Hooks {
    std::mutex state_mutex;  // guards changes of sim_state for waiters
    std::atomic<int32_t (*)()> poll{sim_default_poll};
    std::atomic<int32_t (*)()> wait_while_paused{sim_default_wait_while_paused};
    std::atomic<int32_t (*)(int32_t)> set_thread_critical{sim_default_set_thread_critical};
    std::atomic<int32_t (*)(const char*)> ask_continue{sim_default_ask_continue};
    std::atomic<int32_t (*)()> probe_point{sim_default_probe_point};
    std::atomic<int32_t> program_stop{0};  // program_request_stop was called
  } hooks;
};

extern constinit RuntimeState runtime_state;

// Puts the runtime back as the process started, for tests between cases, with no simulation
// running: interactive (`g_interactive` 1), state stopped, every queue emptied (pre-run list
// included) and the pool freed, clock, end time and run 0, the default hooks and no peer hook,
// no message-box sink, no log files or echo, no program stop asked for, error flag and count
// 0, the generator unseeded.
// The handle table is left alone.
void runtime_reset_state();
