#include "runtime/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error_report.h"
#include "runtime/runtime_state.h"

namespace {

// An event that writes "label flag @time" to the trace and may act when fired.
struct Ev {
  std::string label;
  std::function<int32_t()> on_fire;
  int32_t result = 0;  // returned when on_fire is empty, whatever the flag
};

std::vector<std::string> g_trace;

int32_t record(void* data, int32_t flag) {
  auto* e = static_cast<Ev*>(data);
  char buf[64];
  std::snprintf(buf, sizeof buf, " %d @%g", flag, sim_get_time());
  g_trace.push_back(e->label + buf);
  return flag == 0 && e->on_fire ? e->on_fire() : e->result;
}

class Scheduler : public testing::Test {
 public:
  void SetUp() override {
    if (errors_) std::fclose(errors_);
    errors_ = std::tmpfile();
    log_init("Marbo", nullptr, errors_);
    g_interactive = 0;
    sim_install_hooks({});
    sim_clear_events(1);
    sim_set_state(SIM_RUNNING);
    g_trace.clear();
    sim_set_length(10);
  }
  void TearDown() override {
    runtime_reset_state();
    if (errors_) std::fclose(errors_);
    errors_ = nullptr;
  }
  Ev* ev(const std::string& label, std::function<int32_t()> on_fire = {}) {
    return &evs_.emplace_back(Ev{label, std::move(on_fire)});
  }
  Ev* failing(const std::string& label) { return &evs_.emplace_back(Ev{label, {}, -1}); }
  void at(double delay, Ev* e, int32_t counted = 1) {
    ASSERT_EQ(sim_schedule_event(delay, record, e, counted), 1);
  }
  std::string errors() {
    std::string out;
    std::rewind(errors_);
    for (int c; (c = std::fgetc(errors_)) != EOF;) out += static_cast<char>(c);
    return out;
  }
  using Trace = std::vector<std::string>;
  std::deque<Ev> evs_;
  FILE* errors_ = nullptr;
};

TEST_F(Scheduler, OrderWithinAndAcrossSteps) {
  // From a handler at time 1: -1.0 and 0 both fire at 1, the -1.0 ones first, after the
  // events already due.
  at(1, ev("e1", [this] {
       EXPECT_EQ(sim_get_run(), 7);
       EXPECT_EQ(sim_is_running(), 1);
       at(0.5, ev("half"));
       at(0, ev("zero"));
       at(-1, ev("cur"));
       at(-1, ev("cur2"));
       return 0;
     }));
  at(1, ev("e2"));
  EXPECT_EQ(sim_run(7), 0.0);
  EXPECT_EQ(g_trace,
            (Trace{"e1 0 @1", "e2 0 @1", "cur 0 @1", "cur2 0 @1", "zero 0 @1", "half 0 @1.5"}));
  EXPECT_EQ(sim_get_run(), 0);
  EXPECT_EQ(sim_is_running(), 0);
  EXPECT_EQ(sim_get_end_time(), 0.0);
}

TEST_F(Scheduler, TriggerFiresAfterFirstStepBeyondItsStamp) {
  at(5, ev("e5"));
  at(6, ev("e6"));
  at(7, ev("e7"));
  at(-2, ev("T"));
  sim_run(1);
  EXPECT_EQ(g_trace, (Trace{"e5 0 @5", "e6 0 @6", "T 0 @6", "e7 0 @7"}));
}

TEST_F(Scheduler, DelaysThatScheduleNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double delay;
    int result;
  };
  // -2.0 on an empty main queue is accepted but schedules nothing.
  for (Case c : {Case{-2.0, 1}, Case{-0.5, 0}, Case{-4.0, 0}, Case{nan, 0}}) {
    SCOPED_TRACE(c.delay);
    EXPECT_EQ(sim_schedule_event(c.delay, record, ev("x"), 1), c.result);
  }
  EXPECT_EQ(sim_event_pool_count(), 1);
  sim_clear_events(1);
  EXPECT_TRUE(g_trace.empty());

  EXPECT_EQ(sim_schedule_event(1, nullptr, nullptr, 1), -1);
  EXPECT_EQ(sim_schedule_pre_run_event(1, nullptr, nullptr, 0), -1);
  EXPECT_EQ(sim_schedule_pre_run_event(-1, record, ev("p"), 0), -1);
  const std::string line =
      "Marbo Error : Attempt to schedule NULL event. Ignoring event. (in module SIM)\n";
  EXPECT_EQ(errors(), line + line + line);
}

TEST_F(Scheduler, EventBeyondEndTimeIsCancelledAtTheEnd) {
  at(5, ev("e5", [this] {
       at(-3, ev("X"));
       return 0;
     }));
  at(12, ev("e12"));
  EXPECT_EQ(sim_run(3), 0.0);
  // The end-of-run handler sees the clock left at end time + 0.1; the clearing resets it.
  EXPECT_EQ(g_trace, (Trace{"e5 0 @5", "X -1 @10.1", "e12 -1 @0"}));
  // The last step fired is kept past the clearing: the event beyond the end is none.
  EXPECT_EQ(sim_last_step().time, 5.0);
  EXPECT_EQ(sim_last_step().run, 3);
}

TEST_F(Scheduler, FailingHandlerEndsRun) {
  struct Case {
    const char* name;
    std::function<void(Scheduler*)> setup;
    Trace trace;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"event",
       [](Scheduler* s) {
         s->at(3, s->failing("a"));
         s->at(3, s->ev("b"));
         s->at(4, s->ev("c"));
       },
       {"p 0 @0.5", "a 0 @3", "b -1 @0", "c -1 @0", "p -1 @0"},
       "Unsuccessful event handling - simulation terminated."},
      {"trigger",
       [](Scheduler* s) {
         s->at(3, s->ev("a"));
         s->at(4, s->ev("c"));
         s->at(5, s->ev("d"));
         s->at(-2, s->failing("T"));
       },
       {"p 0 @0.5", "a 0 @3", "c 0 @4", "T 0 @4", "d -1 @0", "p -1 @0"},
       "Unsuccessful trigger event handling - simulation terminated."},
      {"end of run",
       [](Scheduler* s) {
         s->at(-3, s->failing("X"));
         s->at(3, s->ev("a"));
         s->at(-3, s->ev("Y"));
       },
       {"p 0 @0.5", "a 0 @3", "X -1 @3", "Y -1 @0", "p -1 @0"},
       "Unsuccessful end event handling - simulation terminated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Pre-run events are scheduled at run start; the failure drops them for good.
    ASSERT_EQ(sim_schedule_pre_run_event(0.5, record, ev("p"), 0), 1);
    c.setup(this);
    if (std::string(c.name) == "end of run") sim_set_end_time(3);
    EXPECT_EQ(sim_run(1), -1.0);
    EXPECT_EQ(g_trace, c.trace);
    EXPECT_EQ(errors(), std::string("Marbo Error : ") + c.message + " (in module SIM)\n");
    g_trace.clear();
    sim_set_length(10);
    at(1, ev("next"));
    sim_run(2);
    EXPECT_EQ(g_trace, (Trace{"next 0 @1"}));
    TearDown();
  }
}

int32_t g_fired = 0;
std::vector<int32_t> g_polls;
int32_t count_event(void*, int32_t flag) {
  if (flag == 0) ++g_fired;
  return 0;
}
int32_t counting_poll() {
  g_polls.push_back(g_fired);
  return SIM_RUNNING;
}

TEST_F(Scheduler, LongChainPollsEvery10001Events) {
  g_fired = 0;
  g_polls.clear();
  sim_install_hooks({.poll = counting_poll});
  for (int i = 0; i < 25000; ++i) sim_schedule_event(1, count_event, nullptr, 1);
  sim_run(1);
  EXPECT_EQ(g_polls, (std::vector<int32_t>{10001, 20002, 25000}));
}

std::vector<int32_t> g_poll_answers;
int32_t g_waits = 0;
int32_t scripted_poll() {
  if (g_poll_answers.empty()) return SIM_RUNNING;
  int32_t s = g_poll_answers.front();
  g_poll_answers.erase(g_poll_answers.begin());
  return s;
}
int32_t counting_wait() {
  ++g_waits;
  return SIM_RUNNING;
}

TEST_F(Scheduler, PollAnswersPauseAndStop) {
  struct Case {
    std::vector<int32_t> answers;
    int32_t waits;
    Trace trace;
  };
  const std::vector<Case> cases = {
      {{SIM_PAUSED}, 1, {"a 0 @1", "b 0 @2", "c 0 @3"}},
      {{SIM_RUNNING, SIM_STOPPED}, 0, {"a 0 @1", "b 0 @2", "c -1 @0"}},
  };
  for (const Case& c : cases) {
    SetUp();
    g_poll_answers = c.answers;
    g_waits = 0;
    sim_install_hooks({.poll = scripted_poll, .wait_while_paused = counting_wait});
    at(1, ev("a"));
    at(2, ev("b"));
    at(3, ev("c"));
    sim_run(1);
    EXPECT_EQ(g_waits, c.waits);
    EXPECT_EQ(g_trace, c.trace);
    TearDown();
  }
}

TEST_F(Scheduler, StopsFromWithinAStep) {
  struct Case {
    const char* name;
    std::function<void()> stop;
    Trace trace;
  };
  const std::vector<Case> cases = {
      // The request holds even though the control answers "running" at the next poll.
      {"request stop", [] { sim_request_stop(); }, {"a 0 @1", "b -1 @0", "c -1 @0"}},
      // An end time of -2.0 ends the run at the loop's next test.
      {"end time -2", [] { sim_set_end_time(-2.0); }, {"a 0 @1", "b 0 @1", "c -1 @0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    at(1, ev("a", [&c] {
         c.stop();
         return 0;
       }));
    at(1, ev("b"));
    at(2, ev("c"));
    sim_run(4);
    EXPECT_EQ(g_trace, c.trace);
    // The step the run stopped in.
    EXPECT_EQ(sim_last_step().time, 1.0);
    EXPECT_EQ(sim_last_step().run, 4);
    TearDown();
  }
}

TEST_F(Scheduler, CountedEventsKeepTheRunAlive) {
  at(0.5, ev("h"), 0);
  at(1, ev("e"));
  at(5, ev("h2"), 0);
  EXPECT_EQ(sim_run(1), 0.0);
  EXPECT_EQ(g_trace, (Trace{"h 0 @0.5", "e 0 @1", "h2 -1 @0"}));

  g_trace.clear();
  sim_set_length(10);
  at(1, ev("u"), 0);
  sim_run(2);
  EXPECT_EQ(g_trace, (Trace{"u -1 @0"}));
}

TEST_F(Scheduler, PreRunEventsRepeatEveryRun) {
  ASSERT_EQ(sim_schedule_pre_run_event(0.5, record, ev("p"), 1), 1);
  for (int run = 1; run <= 2; ++run) {
    sim_set_length(10);
    at(1, ev("e"));
    sim_run(run);
  }
  sim_clear_events(1);
  EXPECT_EQ(g_trace, (Trace{"p 0 @0.5", "e 0 @1", "p 0 @0.5", "e 0 @1", "p -1 @0"}));
}

TEST_F(Scheduler, CancelSearchesEveryQueue) {
  Ev* a = ev("a");
  Ev* b = ev("b");
  Ev* c = ev("c");
  Ev* d = ev("d");
  at(2, a);
  at(-1, b);
  at(-2, c);
  at(-3, d);
  for (Ev* e : {d, b, a, c}) {
    EXPECT_EQ(sim_cancel_event(record, e, 1), 1);
    EXPECT_EQ(sim_cancel_event(record, e, 1), 0);
  }
  EXPECT_EQ(g_trace, (Trace{"d -1 @0", "b -1 @0", "a -1 @0", "c -1 @0"}));
}

TEST_F(Scheduler, PoolKeepsAtMostLimitRecords) {
  std::vector<SimEvent*> taken;
  for (int i = 0; i < SIM_POOL_LIMIT + 500; ++i) taken.push_back(sim_event_take());
  EXPECT_EQ(sim_event_pool_count(), 0);
  for (SimEvent* r : taken) sim_event_give(r);
  EXPECT_EQ(sim_event_pool_count(), SIM_POOL_LIMIT);
  SimEvent* r = sim_event_take();
  EXPECT_EQ(sim_event_pool_count(), SIM_POOL_LIMIT - 1);
  EXPECT_EQ(r->handler, nullptr);
  sim_event_give(r);
  sim_clear_events(0);
  EXPECT_EQ(sim_event_pool_count(), 0);
}

// A raised limit keeps every record given back; restoring it frees those beyond the limit.
TEST_F(Scheduler, PoolKeepsWhatItIsAskedToKeepUntilTheLimitIsRestored) {
  const int32_t keep = SIM_POOL_LIMIT + 300;
  sim_event_pool_keep(keep);
  std::vector<SimEvent*> taken;
  for (int i = 0; i < keep + 200; ++i) taken.push_back(sim_event_take());
  for (SimEvent* r : taken) sim_event_give(r);
  EXPECT_EQ(sim_event_pool_count(), keep);
  sim_event_pool_keep(SIM_POOL_LIMIT - 10);  // never below the limit
  EXPECT_EQ(sim_event_pool_count(), SIM_POOL_LIMIT);
  sim_event_pool_keep(keep);
  sim_event_pool_keep(0);
  EXPECT_EQ(sim_event_pool_count(), SIM_POOL_LIMIT);
  sim_clear_events(0);
  EXPECT_EQ(sim_event_pool_count(), 0);
}

std::atomic<int32_t> g_calls{0};
int32_t count_call(void*, int32_t) {
  g_calls.fetch_add(1);
  return 0;
}
int32_t g_steps = 0;
std::atomic<bool> g_other_started{false};
int32_t tick(void*, int32_t flag) {
  if (flag != 0) return 0;
  while (!g_other_started) std::this_thread::yield();
  if (++g_steps < 20000) sim_schedule_event(1, tick, nullptr, 1);
  return 0;
}

TEST_F(Scheduler, SchedulingFromAnotherThreadDuringRun) {
  // Every event another thread schedules or cancels while the run goes on gets exactly one
  // call: fired, cancelled by that thread, or cancelled at the end.
  g_calls = 0;
  g_steps = 0;
  sim_set_length(1e9);
  ASSERT_EQ(sim_schedule_event(1, tick, nullptr, 1), 1);
  static int keys[7];
  constexpr int kEvents = 20000;
  g_other_started = false;
  std::thread other([] {
    g_other_started = true;
    const double delays[] = {0.5, -1.0, -3.0};
    for (int i = 0; i < kEvents; ++i) {
      sim_schedule_event(delays[i % 3], count_call, &keys[i % 7], 0);
      if (i % 5 == 0) sim_cancel_event(count_call, &keys[i % 7], 0);
    }
  });
  sim_run(1);
  other.join();
  sim_clear_events(1);
  EXPECT_EQ(g_steps, 20000);
  EXPECT_EQ(g_calls.load(), kEvents);
}

// Random self-scheduling events with every kind of delay, run against a plain model of the
// scheduler's rules: the main queue in time, then arrival order; -1.0 later in the step;
// -2.0 stamped with the earliest time and fired after the first step beyond it; -3.0 at the
// end; what is left cancelled at the clearing.
namespace model_run {

struct Spawn {
  double delay;
  int32_t counted;
};

// What event `id` schedules when it fires, the same in the model and the real run.
std::vector<Spawn> spawns_of(int32_t id, uint32_t seed) {
  std::mt19937 gen(seed * 7919u + static_cast<uint32_t>(id));
  std::vector<Spawn> out;
  const int n = static_cast<int>(gen() % 3);
  for (int i = 0; i < n; ++i) {
    const uint32_t kind = gen() % 10;
    double d = kind == 0   ? -1.0
               : kind == 1 ? -2.0
               : kind == 2 ? -3.0
               : kind == 3 ? 0.0
               : kind < 7  ? 0.5 * static_cast<double>(gen() % 8)  // shared times
                           : static_cast<double>(gen() % 100000) / 9973.0;
    out.push_back({d, static_cast<int32_t>(gen() % 4 != 0)});
  }
  return out;
}

int32_t g_cap = 0;         // events scheduled in all
int32_t g_most_slots = 0;  // of the main queue at once
std::vector<std::string> g_real;
int32_t g_next_id = 0;
uint32_t g_seed = 0;

std::string line(int32_t id, int32_t flag, double clock) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d %d @%.6f", id, flag, clock);
  return buf;
}

int32_t real_event(void* data, int32_t flag) {
  const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
  g_real.push_back(line(id, flag, sim_get_time()));
  g_most_slots = std::max(g_most_slots, runtime_state.scheduler.main.num_slots);
  if (flag != 0) return 0;
  for (const Spawn& sp : spawns_of(id, g_seed)) {
    if (g_next_id >= g_cap) break;
    sim_schedule_event(sp.delay, real_event, reinterpret_cast<void*>(intptr_t{g_next_id++}),
                       sp.counted);
  }
  return 0;
}

struct Rec {
  double time;
  int32_t id;
  int32_t counted;
};

// The model: plain containers and the rules written out.
std::vector<std::string> model(const std::vector<Spawn>& start, double end) {
  std::vector<std::string> out;
  std::multimap<double, Rec> main;  // equal keys keep insertion order
  std::vector<Rec> current, triggers, at_end;
  double clock = 0.0;
  int32_t next_id = 0;
  int32_t counted_in_main = 0;
  auto schedule = [&](double d, int32_t id, int32_t counted) {
    if (d >= 0.0) {
      main.emplace(clock + d, Rec{clock + d, id, counted});
      counted_in_main += counted;
    } else if (d == -1.0) current.push_back({clock, id, counted});
    else if (d == -2.0) {
      if (!main.empty()) triggers.push_back({main.begin()->first, id, counted});
    } else if (d == -3.0) at_end.push_back({clock, id, counted});
  };
  auto fire = [&](int32_t id) {
    out.push_back(line(id, 0, clock));
    for (const Spawn& sp : spawns_of(id, g_seed)) {
      if (next_id >= g_cap) break;
      schedule(sp.delay, next_id++, sp.counted);
    }
  };
  for (const Spawn& sp : start) schedule(sp.delay, next_id++, sp.counted);
  g_next_id = next_id;
  std::vector<Rec> unfired;
  for (;;) {
    if (!(clock <= end) || (main.empty() && current.empty()) || counted_in_main <= 0) break;
    std::vector<Rec> chain;
    double t;
    auto take_main_slot = [&] {
      const double first = main.begin()->first;
      auto range = main.equal_range(first);
      for (auto it = range.first; it != range.second; ++it) {
        chain.push_back(it->second);
        counted_in_main -= it->second.counted;
      }
      main.erase(range.first, range.second);
      return first;
    };
    if (!current.empty()) {
      chain = current;
      current.clear();
      t = chain.front().time;
      if (!main.empty() && main.begin()->first == t) take_main_slot();
    } else {
      t = take_main_slot();
    }
    if (t > end) {
      clock = end + 0.1;
      unfired = chain;
      break;
    }
    clock = t;
    for (const Rec& r : chain) fire(r.id);
    while (!triggers.empty() && triggers.front().time < clock) {
      const Rec tr = triggers.front();
      triggers.erase(triggers.begin());
      fire(tr.id);
    }
  }
  // Unfired records go back in front of the main queue; end-of-run events before the clock
  // are called with -1; the clearing cancels the rest at clock 0.
  while (!at_end.empty() && at_end.front().time < clock) {
    out.push_back(line(at_end.front().id, -1, clock));
    at_end.erase(at_end.begin());
  }
  clock = 0.0;
  for (const Rec& r : unfired) out.push_back(line(r.id, -1, clock));
  for (auto& [tm, r] : main) out.push_back(line(r.id, -1, clock));
  for (const Rec& r : current) out.push_back(line(r.id, -1, clock));
  for (const Rec& r : triggers) out.push_back(line(r.id, -1, clock));
  for (const Rec& r : at_end) out.push_back(line(r.id, -1, clock));
  return out;
}

}  // namespace model_run

// The large runs keep thousands of events pending, many of them at shared times, so that the
// main queue finds places through its index as well as by walking.
TEST_F(Scheduler, RandomRunsMatchThePlainModel) {
  using namespace model_run;
  struct Config {
    uint32_t seed;
    int starting;  // events scheduled before the run
    int32_t cap;
  };
  std::vector<Config> configs;
  for (uint32_t seed = 1; seed <= 6; ++seed) configs.push_back({seed, 40, 3000});
  configs.push_back({7, 10000, 60000});
  for (const Config& config : configs) {
    const uint32_t seed = config.seed;
    SCOPED_TRACE(seed);
    SetUp();
    g_seed = seed;
    g_cap = config.cap;
    std::mt19937 gen(seed);
    std::vector<Spawn> start;
    for (int i = 0; i < config.starting; ++i)
      start.push_back({static_cast<double>(gen() % 50) / 4.0, static_cast<int32_t>(gen() % 2)});
    const double end = 30.0;
    const std::vector<std::string> expected = model(start, end);
    g_real.clear();
    g_next_id = 0;
    g_most_slots = 0;
    sim_set_length(end);
    for (const Spawn& sp : start)
      sim_schedule_event(sp.delay, real_event, reinterpret_cast<void*>(intptr_t{g_next_id++}),
                         sp.counted);
    sim_run(1);
    ASSERT_GT(expected.size(), 200u);
    ASSERT_EQ(g_real, expected);
    if (config.starting > 1000) EXPECT_GT(g_most_slots, config.starting / 4);
    TearDown();
  }
}

// With no other thread about, a run reaches its queues without taking the lock for each
// event.
TEST_F(Scheduler, RunAloneTakesNoLockPerEvent) {
  sim_set_length(1e9);
  struct Chain {
    static int32_t step(void* data, int32_t flag) {
      auto* left = static_cast<int32_t*>(data);
      if (flag == 0 && --*left > 0) sim_schedule_event(0.37, step, data, 1);
      return 0;
    }
  };
  int32_t left = 10000;
  sim_schedule_event(1, Chain::step, &left, 1);
  const int64_t before = sim_queue_lock_count();
  sim_run(1);
  EXPECT_EQ(left, 0);
  EXPECT_LT(sim_queue_lock_count() - before, 100);
}

TEST_F(Scheduler, SleepReturnsAtOnceWhenStopped) {
  sim_set_state(SIM_STOPPED);
  EXPECT_EQ(sim_sleep(60000), 0);
  sim_set_state(SIM_RUNNING);
  EXPECT_EQ(sim_sleep(0), 1);
  EXPECT_EQ(sim_sleep(2), 1);
}

}  // namespace
