#include "runtime/event_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

int32_t noop(void*, int32_t) { return 0; }
int32_t other(void*, int32_t) { return 0; }

// Records owned by the test; ids go in user_int.
struct Records {
  std::deque<SimEvent> store;
  SimEvent* make(double time, int32_t counted = 0, SimEventHandler h = noop) {
    SimEvent& r = store.emplace_back();
    r.time = time;
    r.counted = counted;
    r.handler = h;
    r.data = &r;
    r.user_int = static_cast<int32_t>(store.size()) - 1;
    return &r;
  }
};

// Inserts records of the given (time, counted) in order.
void fill(EventList* l, Records& rs, std::initializer_list<std::pair<double, int32_t>> items) {
  for (auto [t, counted] : items) elist_insert(l, rs.make(t, counted));
}

// The list as (time, id) in order, slot by slot.
struct Slot {
  double time;
  std::vector<int32_t> ids;
  bool operator==(const Slot& o) const {
    return ids == o.ids && (time == o.time || (std::isnan(time) && std::isnan(o.time)));
  }
};

void PrintTo(const Slot& s, std::ostream* os) {
  *os << s.time << ":";
  for (int32_t id : s.ids) *os << " " << id;
}

// The slot links are brought up to date first: a list with an index does not keep them.
std::vector<Slot> slots_of(EventList& l) {
  elist_link_slots(&l);
  std::vector<Slot> out;
  for (SimEvent* s = l.first; s; s = s->next_slot) {
    Slot slot{s->time, {}};
    for (SimEvent* r = s; r; r = r->next_in_slot) slot.ids.push_back(r->user_int);
    out.push_back(slot);
  }
  return out;
}

// Checks the list's links and counts, its slot index, and the time order while ordered.
void check_invariants(EventList& l) {
  ASSERT_EQ(elist_check_index(&l), 1);
  elist_link_slots(&l);
  int32_t slots = 0, counted = 0;
  SimEvent* prev = nullptr;
  bool cursor_seen = l.cursor == nullptr;
  for (SimEvent* s = l.first; s; prev = s, s = s->next_slot) {
    ASSERT_EQ(s->prev_slot, prev);
    if (s == l.cursor) cursor_seen = true;
    SimEvent* r = s;
    while (r->next_in_slot) r = r->next_in_slot;
    ASSERT_EQ(s->last_in_slot, r);
    counted += s->counted;
    ++slots;
  }
  ASSERT_EQ(l.last, prev);
  ASSERT_EQ(slots, l.num_slots);
  ASSERT_EQ(counted, l.num_counted);
  ASSERT_TRUE(cursor_seen);
  ASSERT_EQ(elist_check_index(&l), 1);
  if (l.unordered) return;
  std::vector<SimEvent*> listed;
  for (SimEvent* s = l.first; s; s = s->next_slot) listed.push_back(s);
  for (size_t i = 1; i < listed.size(); ++i)
    ASSERT_TRUE(listed[i - 1]->time < listed[i]->time || std::isnan(listed[i]->time));
}

TEST(EventList, InsertOrdersByTimeThenArrival) {
  Records rs;
  EventList l{};
  for (double t : {5.0, 3.0, 5.0, 4.0}) elist_insert(&l, rs.make(t));
  EXPECT_EQ(slots_of(l), (std::vector<Slot>{{3, {1}}, {4, {3}}, {5, {0, 2}}}));
  check_invariants(l);
}

TEST(EventList, LifoPutsEqualTimesAhead) {
  Records rs;
  EventList l{};
  elist_insert(&l, rs.make(2, 1));
  elist_insert(&l, rs.make(1));
  elist_insert_lifo(&l, rs.make(2, 1));
  elist_insert_lifo(&l, rs.make(0));
  EXPECT_EQ(slots_of(l), (std::vector<Slot>{{0, {3}}, {1, {1}}, {2, {2, 0}}}));
  EXPECT_EQ(l.cursor, l.first);
  EXPECT_EQ(l.last->counted, 2);
  check_invariants(l);
}

TEST(EventList, PopTakesWholeSlotWithCounts) {
  Records rs;
  EventList l{};
  fill(&l, rs, {{1, 0}, {1, 1}, {1, 0}, {2, 1}});
  l.cursor = l.first;
  EXPECT_EQ(l.num_counted, 2);
  SimEvent* s = elist_pop(&l);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->user_int, 0);
  EXPECT_EQ(s->last_in_slot->user_int, 2);
  EXPECT_EQ(l.num_counted, 1);
  EXPECT_EQ(l.num_slots, 1);
  EXPECT_EQ(l.cursor, l.first);
  EXPECT_EQ(l.first->prev_slot, nullptr);
  check_invariants(l);
  elist_pop(&l);
  EXPECT_EQ(elist_pop(&l), nullptr);
  EXPECT_EQ(l.first, nullptr);
  EXPECT_EQ(l.last, nullptr);
  EXPECT_EQ(l.cursor, nullptr);
}

TEST(EventList, PeekTime) {
  Records rs;
  EventList l{};
  double t = 42.0;
  EXPECT_EQ(elist_peek_time(&l, &t), -1);
  EXPECT_EQ(t, 42.0);
  EXPECT_EQ(elist_head(&l), nullptr);
  elist_insert(&l, rs.make(7));
  EXPECT_EQ(elist_peek_time(&l, &t), 1);
  EXPECT_EQ(t, 7.0);
}

TEST(EventList, RemoveCases) {
  // Slot 1: ids 0,1,2 (id 1 counted); slot 2: id 3 alone (counted).
  struct Case {
    const char* name;
    int victim;
    std::vector<Slot> after;
    int32_t first_slot_count;
    int32_t list_counted;
    int32_t insert_time;  // then insert one more at this time
    std::vector<Slot> after_insert;
  };
  const std::vector<Case> cases = {
      {"last of chain", 2, {{1, {0, 1}}, {2, {3}}}, 1, 2, 1, {{1, {0, 1, 4}}, {2, {3}}}},
      {"middle of chain", 1, {{1, {0, 2}}, {2, {3}}}, 0, 1, 1, {{1, {0, 2, 4}}, {2, {3}}}},
      {"slot head", 0, {{1, {1, 2}}, {2, {3}}}, 1, 2, 0, {{0, {4}}, {1, {1, 2}}, {2, {3}}}},
      {"only record", 3, {{1, {0, 1, 2}}}, 1, 1, 2, {{1, {0, 1, 2}}, {2, {4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records rs;
    EventList l{};
    fill(&l, rs, {{1, 0}, {1, 1}, {1, 0}, {2, 1}});
    SimEvent* v = &rs.store[c.victim];
    l.cursor = c.victim == 3 ? v : l.first;
    const int32_t amount = c.victim % 2;  // ids 1 and 3 are counted
    SimEvent* got = elist_remove(&l, noop, v->data, amount);
    EXPECT_EQ(got, v);
    EXPECT_EQ(slots_of(l), c.after);
    EXPECT_EQ(l.first->counted, c.first_slot_count);
    EXPECT_EQ(l.num_counted, c.list_counted);
    check_invariants(l);
    elist_insert(&l, rs.make(c.insert_time));
    EXPECT_EQ(slots_of(l), c.after_insert);
    check_invariants(l);
  }
}

TEST(EventList, RemoveMatchesHandlerAndData) {
  Records rs;
  EventList l{};
  SimEvent* a = rs.make(1, 0, other);
  elist_insert(&l, a);
  EXPECT_EQ(elist_remove(&l, noop, a->data, 0), nullptr);
  EXPECT_EQ(elist_remove(&l, other, nullptr, 0), nullptr);
  EXPECT_EQ(elist_remove(&l, other, a->data, 0), a);
  EXPECT_EQ(l.first, nullptr);
  EXPECT_EQ(l.cursor, nullptr);
}

TEST(EventList, AppendAndPushIgnoreTime) {
  Records rs;
  EventList l{};
  elist_append_to_front_slot(&l, rs.make(5, 1));
  elist_append_to_front_slot(&l, rs.make(9, 1));
  elist_append_slot(&l, rs.make(1));
  elist_push_front_event(&l, rs.make(7, 1));
  EXPECT_EQ(slots_of(l), (std::vector<Slot>{{7, {3}}, {5, {0, 1}}, {1, {2}}}));
  EXPECT_EQ(l.num_counted, 3);
  EXPECT_EQ(l.cursor, nullptr);
  check_invariants(l);
  // Insertion then walks from the first slot as the list stands: 6 < 7 and nothing before.
  elist_insert(&l, rs.make(6));
  EXPECT_EQ(slots_of(l).front(), (Slot{6, {4}}));
  check_invariants(l);
  // Once emptied the list orders itself again.
  while (elist_pop(&l)) {}
  EXPECT_EQ(l.unordered, 0);
}

TEST(EventList, PushFrontSlotRestoresPoppedSlot) {
  Records rs;
  EventList l{};
  fill(&l, rs, {{1, 1}, {1, 1}, {3, 0}});
  SimEvent* s = elist_pop(&l);
  elist_push_front_slot(&l, s);
  EXPECT_EQ(slots_of(l), (std::vector<Slot>{{1, {0, 1}}, {3, {2}}}));
  EXPECT_EQ(l.num_counted, 2);
  check_invariants(l);
  EventList empty{};
  elist_push_front_slot(&empty, elist_pop(&l));
  EXPECT_EQ(empty.cursor, empty.first);
  EXPECT_EQ(empty.last, empty.first);
  check_invariants(empty);
}

TEST(EventList, NanTimesSortLast) {
  Records rs;
  EventList l{};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double t : {nan, 2.0, nan, 1.0, 3.0}) elist_insert(&l, rs.make(t));
  EXPECT_EQ(slots_of(l), (std::vector<Slot>{{1, {3}}, {2, {1}}, {3, {4}}, {nan, {0, 2}}}));
  check_invariants(l);
}

TEST(EventList, ClearFreesEveryRecord) {
  EventList l{};
  for (double t : {1.0, 1.0, 2.0}) {
    SimEvent* r = new SimEvent{};
    r->time = t;
    r->counted = 1;
    elist_insert(&l, r);
  }
  EXPECT_EQ(elist_clear(&l), 1);
  EXPECT_EQ(l.first, nullptr);
  EXPECT_EQ(l.num_slots, 0);
  EXPECT_EQ(l.num_counted, 0);
}

// Random operations against a plain model: order (time, then arrival; lifo ahead; NaN times
// last), counts, first and last slots and the index stay right whether the place is found by
// walking or through the index, and whether or not the slot links are current.
TEST(EventList, MatchesModelUnderRandomOperations) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Config {
    int spread;     // of the times inserted at each step
    int nan_every;  // about one insertion in this many has NaN time (0: none)
  };
  for (Config config : {Config{4, 400}, Config{400, 0}, Config{1000000, 0}, Config{1000000, 400}}) {
    const int spread = config.spread;
    SCOPED_TRACE(testing::Message() << spread << " " << config.nan_every);
    std::mt19937 gen(spread + config.nan_every);
    Records rs;
    EventList l{};
    std::vector<Slot> model;  // kept sorted, a NaN slot last
    auto model_insert = [&](SimEvent* r, bool lifo) {
      auto it = std::find_if(model.begin(), model.end(), [&](const Slot& s) {
        return std::isnan(r->time) ? std::isnan(s.time) : !(s.time < r->time);
      });
      if (it != model.end() && (it->time == r->time || std::isnan(r->time))) {
        if (lifo) it->ids.insert(it->ids.begin(), r->user_int);
        else it->ids.push_back(r->user_int);
      } else {
        model.insert(it, Slot{r->time, {r->user_int}});
      }
    };
    std::vector<int32_t> flag;  // each record's own counted flag, by id
    int32_t model_counted = 0;
    int32_t deepest = 0;
    // Without touching the slot links: the ends, the number of slots and the counts.
    auto check_ends = [&] {
      ASSERT_EQ(l.num_slots, static_cast<int32_t>(model.size()));
      ASSERT_EQ(l.num_counted, model_counted);
      if (model.empty()) {
        ASSERT_EQ(l.first, nullptr);
        ASSERT_EQ(l.last, nullptr);
        return;
      }
      ASSERT_EQ(l.first->user_int, model.front().ids.front());
      ASSERT_EQ(l.last->user_int, model.back().ids.front());
      deepest = std::max(deepest, l.index_depth);
    };
    auto check = [&] {
      ASSERT_EQ(slots_of(l), model);
      check_invariants(l);
      for (SimEvent* h = l.first; h; h = h->next_slot) {
        int32_t sum = 0;
        for (SimEvent* r = h; r; r = r->next_in_slot) sum += flag[r->user_int];
        ASSERT_EQ(h->counted, sum);
      }
    };
    auto slot_ids = [](const SimEvent* s) {
      std::vector<int32_t> ids;
      for (const SimEvent* r = s; r; r = r->next_in_slot) ids.push_back(r->user_int);
      return ids;
    };
    for (int step = 0; step < 4000; ++step) {
      int op = static_cast<int>(gen() % 11);
      if (op < 6 || model.empty()) {
        double base = step / 10.0;
        const bool no_time = config.nan_every > 0 && gen() % config.nan_every == 0;
        double t = no_time ? nan : std::floor(base + static_cast<double>(gen() % spread) / 4.0);
        SimEvent* r = rs.make(t, static_cast<int32_t>(gen() % 2));
        flag.push_back(r->counted);
        model_counted += r->counted;
        bool lifo = op == 5;
        lifo ? elist_insert_lifo(&l, r) : elist_insert(&l, r);
        model_insert(r, lifo);
      } else if (op < 8) {
        SimEvent* s = elist_pop(&l);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(slot_ids(s), model.front().ids);
        ASSERT_EQ(s->next_slot, nullptr);
        for (int32_t id : model.front().ids) model_counted -= flag[id];
        model.erase(model.begin());
      } else if (op < 10) {
        size_t si = gen() % model.size();
        size_t k = gen() % model[si].ids.size();
        int32_t id = model[si].ids[k];
        SimEvent* v = &rs.store[id];
        ASSERT_EQ(elist_remove(&l, noop, v->data, flag[id]), v);
        model_counted -= flag[id];
        model[si].ids.erase(model[si].ids.begin() + static_cast<long>(k));
        if (model[si].ids.empty()) model.erase(model.begin() + static_cast<long>(si));
      } else {
        // A popped slot put back, as the scheduler does with an unfired chain.
        SimEvent* s = elist_pop(&l);
        ASSERT_NE(s, nullptr);
        elist_push_front_slot(&l, s);
      }
      check_ends();
      if (step % 97 == 0) check();
    }
    check();
    if (config.nan_every == 0) EXPECT_GE(deepest, 2);  // the index had inner nodes
    while (elist_pop(&l) != nullptr) {                 // an emptied list holds no index memory
    }
    EXPECT_EQ(l.index_root, nullptr);
  }
}

// A queue of over twenty thousand records, a quarter of them on a grid of shared times, used
// the way the scheduler and the spreads use theirs: every popped slot must hold exactly the
// records of the earliest time, those inserted at the back in arrival order behind those
// inserted at the front in reverse arrival order, through removals, slots put back and the
// index growing and shrinking. The number of slots is steered up past the size where the
// index turns wide, down below the one where it turns narrow again, and up once more.
TEST(EventList, LargeQueuePopsInTimeThenArrivalOrder) {
  std::mt19937 gen(20261218);
  Records rs;
  EventList l{};
  // The model: (time, key) in firing order, key +seq at the back of a time, -seq at its front.
  std::set<std::tuple<double, int64_t, int32_t>> model;
  std::vector<std::tuple<double, int64_t, int32_t>> entry;  // by id, for removals
  std::vector<int32_t> live;                                // ids in the model
  std::vector<size_t> live_at;                              // by id: place in live
  std::vector<int32_t> flag;  // by id: the record's own counted flag, not its slot's count
  int64_t seq = 0;
  int32_t model_counted = 0;
  double clock = 0.0;
  std::vector<int32_t> popped, expected;
  auto insert = [&](double t, bool lifo) {
    SimEvent* r = rs.make(t, static_cast<int32_t>(gen() % 2));
    ++seq;
    const auto e = std::make_tuple(t, lifo ? -seq : seq, r->user_int);
    model.insert(e);
    entry.push_back(e);
    live_at.push_back(live.size());
    live.push_back(r->user_int);
    flag.push_back(r->counted);
    model_counted += r->counted;
    lifo ? elist_insert_lifo(&l, r) : elist_insert(&l, r);
  };
  auto forget = [&](int32_t id) {
    model.erase(entry[id]);
    model_counted -= flag[id];
    const int32_t moved = live.back();
    live[live_at[id]] = moved;
    live_at[moved] = live_at[id];
    live.pop_back();
  };
  auto pop = [&](bool put_back) {
    SimEvent* s = elist_pop(&l);
    ASSERT_NE(s, nullptr);
    const double t = std::get<0>(*model.begin());
    ASSERT_EQ(s->time, t);
    std::vector<int32_t> chain;
    for (SimEvent* r = s; r != nullptr; r = r->next_in_slot) chain.push_back(r->user_int);
    std::vector<int32_t> want;
    for (auto it = model.begin(); it != model.end() && std::get<0>(*it) == t; ++it)
      want.push_back(std::get<2>(*it));
    ASSERT_EQ(chain, want);
    if (put_back) {
      elist_push_front_slot(&l, s);
      return;
    }
    for (int32_t id : chain) forget(id);
    popped.insert(popped.end(), chain.begin(), chain.end());
    expected.insert(expected.end(), want.begin(), want.end());
    clock = t;
  };
  auto draw_time = [&] {
    if (gen() % 4 == 0) return clock + 0.25 * static_cast<double>(gen() % 64);  // shared
    return clock + std::uniform_real_distribution<double>(0.0, 40.0)(gen);
  };
  for (int i = 0; i < 20000; ++i) insert(draw_time(), false);
  int32_t most_slots = 0;
  std::vector<int32_t> widths;  // of the index, each time it changed
  for (int step = 0; step < 60000; ++step) {
    const int32_t target = step < 15000 ? 20000 : step < 45000 ? 2000 : 6000;
    const uint32_t inserts = l.num_slots < target ? 70 : 10;  // of 80 operations
    const uint32_t op = gen() % 80;
    if (op < inserts - 4) {
      insert(draw_time(), false);
    } else if (op < inserts) {
      insert(draw_time(), true);
    } else if (op == inserts && !live.empty()) {  // a search of the whole list: now and then
      const int32_t id = live[gen() % live.size()];
      ASSERT_EQ(elist_remove(&l, noop, &rs.store[id], flag[id]), &rs.store[id]);
      forget(id);
    } else if (!model.empty()) {
      pop(op < inserts + 4);
    }
    ASSERT_EQ(l.num_counted, model_counted);
    most_slots = std::max(most_slots, l.num_slots);
    if (l.index_fan != 0 && (widths.empty() || widths.back() != l.index_fan)) {
      widths.push_back(l.index_fan);
      check_invariants(l);
    }
    if (step % 20000 == 0) check_invariants(l);
  }
  EXPECT_GT(most_slots, 17000);
  EXPECT_EQ(widths, (std::vector<int32_t>{32, 64, 32}));
  while (!model.empty()) pop(false);
  EXPECT_EQ(elist_pop(&l), nullptr);
  EXPECT_EQ(popped, expected);
  EXPECT_EQ(l.index_root, nullptr);
}

}  // namespace
