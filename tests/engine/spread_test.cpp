// Spread on the scheduler and in immediate mode: the order of immediate times, ABSOLUTE
// times, first in first out, spreads without recipients, and whole cascades.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/spread.h"
#include "engine/work_state.h"
#include "tests/engine/lse_fixture.h"

namespace {

using namespace lse_test;

class SpreadTest : public EngineTest {
 protected:
  // A one-row map where cell i spreads to the cells next1..next3 name (-1 none) after the
  // delay of layer "delay"; each cell burns once. SPREAD TIMESTEP list B traces each spread.
  struct Cell {
    double delay;
    std::vector<int> next;
  };
  void prepare(const std::vector<Cell>& cells, int absolute = 0) {
    reset();
    const int burnt = layer("burnt"), delay = layer("delay");
    const int next[3] = {layer("next0"), layer("next1"), layer("next2")};
    build(1, static_cast<int>(cells.size()));
    for (size_t i = 0; i < cells.size(); ++i) {
      cell(delay, static_cast<int>(i)) = cells[i].delay;
      for (int k = 0; k < 3; ++k)
        cell(next[k], static_cast<int>(i)) =
            k < static_cast<int>(cells[i].next.size()) ? cells[i].next[k] : -1;
    }
    ev.spread_flag = 1;
    ev.options[LSE_SPREAD_TIMESTEP] = absolute;
    set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_LOCATION_LIST, {0}));
    set_main(LSE_TRANSITIONS, linear(lcode(burnt), -1, 1));
    add(LSE_TRANSITIONS, true, lcode(burnt), constant(1));
    set_main(LSE_SPREAD_TIMESTEP, variable(lcode(delay)));
    Func list;
    func_init(&list);
    ASSERT_EQ(func_create(&list, FUNC_REGION_LOCATION_LIST, 0, 4), 1);
    list.subs[0] = kind(FUNC_ONE);
    for (int k = 0; k < 3; ++k) list.subs[k + 1] = variable(lcode(next[k]));
    set_main(LSE_SPREAD_LOCATION, list);
    trace(LSE_SPREAD_TIMESTEP, true);
  }
};

TEST_F(SpreadTest, ImmediateSpreadsRunInTimeOrderFirstInFirstOut) {
  const struct {
    const char* what;
    std::vector<Cell> cells;
    int absolute;
    std::vector<double> order;
  } cases[] = {
      // Queued at clock 2 with -3, -1, -2: times 5, 3, 4.
      {"by time", {{-2, {1, 2, 3}}, {-3, {}}, {-1, {}}, {-2, {}}}, 0, {0, 2, 3, 1}},
      {"equal times", {{-2, {1, 2, 3}}, {-1, {}}, {-1, {}}, {-1, {}}}, 0, {0, 1, 2, 3}},
      // ABSOLUTE: cell 3, queued at 1 while cells 1 and 2 wait at 4, goes before cell 2.
      {"absolute", {{-4, {1, 2}}, {-4, {3}}, {-4, {}}, {-1, {}}}, 1, {0, 1, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(c.cells, c.absolute);
    ASSERT_EQ(run(0), 1);
    EXPECT_EQ(traced(), c.order);
    EXPECT_EQ(sim_get_time(), 0.0);
    const LseWorkStats st = lse_work_stats();
    EXPECT_EQ(st.live_cells, 0);
    EXPECT_EQ(take_log(), "");
  }
}

TEST_F(SpreadTest, AZeroDelayGoesThroughTheSchedulerANegativeOneIsImmediate) {
  for (double delay : {0.0, -1.0}) {
    SCOPED_TRACE(delay);
    prepare({{delay, {1}}, {delay, {}}});
    trace_expr(LSE_FINAL_EVENT, false, constant(900));
    ASSERT_EQ(run(0), 1);
    // The occurrence ends its instance (FINAL EVENT) before a scheduled spread runs.
    EXPECT_EQ(traced(),
              delay == 0 ? (std::vector<double>{900, 0, 1}) : (std::vector<double>{0, 1, 900}));
  }
}

TEST_F(SpreadTest, ASpreadWithoutRecipientsStillRunsItsListAndEnds) {
  prepare({{-1, {1}}, {-1, {}}});
  set_constant(LSE_SPREAD_OPENINGS, 0);
  ev.spread_mode = LSE_SELECT_UNIFORM_COUNT;
  ASSERT_EQ(run(0), 1);
  EXPECT_EQ(traced(), (std::vector<double>{0}));
  EXPECT_EQ(lse_work_stats().live_cells, 0);
}

TEST_F(SpreadTest, ScheduledSpreadsKeepTheirRecordsAndEndAtTheEndOfTheRun) {
  prepare({{5, {}}, {5, {}}, {5, {}}});
  set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_LOCATION_LIST, {0, 1, 2}));
  trace(LSE_END_CLUSTER, false, 100);
  trace_expr(LSE_END_EVENT, false, constant(200));
  ASSERT_EQ(run(1), 1);
  // Three records, three clusters, ended by the cancelled spreads; the last one ends the
  // instance. Cancelled spreads do not spread.
  EXPECT_EQ(traced(), (std::vector<double>{100, 101, 102, 200}));
  EXPECT_EQ(lse_work_stats().live_cells, 0);
}

TEST_F(SpreadTest, ASpreadTimeThatIsNotANumberIsReportedOnceAndDoesNotSpread) {
  prepare({{NAN, {1}}, {NAN, {}}});
  set_main(LSE_EVENT_LOCATION, kind(FUNC_REGION_WHOLE_MAP));
  ASSERT_EQ(run(0), 1);
  EXPECT_TRUE(traced().empty());
  EXPECT_EQ(take_log(),
            "Marbo Error : Landscape event fire: SPREAD TIMESTEP is not a number; the cell does "
            "not spread (in module LSE)\n");
  EXPECT_EQ(lse_work_stats().live_cells, 0);
}

TEST_F(SpreadTest, ImmediateModeRefusesAListLeftBehind) {
  prepare({{-1, {}}});
  finish();
  EventInstance* inst = nullptr;
  OpeningInstance* op = nullptr;
  CellEventInstance* c = nullptr;
  ASSERT_EQ(lse_new_instance(&ev, &inst), 1);
  ASSERT_EQ(lse_new_opening(inst, &op), 1);
  ASSERT_EQ(lse_new_cell_event(op, &c), 1);
  ASSERT_EQ(lse_immediate_queue(c, 1.0), 1);
  EXPECT_EQ(lse_immediate_mode(c, 1.0), -1);
  EXPECT_EQ(take_log(),
            "Marbo Error : Previous immediate mode didn't cleanup properly (in module LSE)\n");
  SimEvent* left = elist_pop(&lse_work.immediate);
  lse_give_record(left);
  lse_free_cell_event(c);
  EXPECT_EQ(lse_work_stats().live_instances, 0);
}

TEST_F(SpreadTest, AnImmediateFireBurnsTheWholeMapWithinOneStep) {
  reset();
  const int burnt = layer("burnt");
  build(20, 20);
  ev.spread_flag = 1;
  set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_LOCATION_LIST, {210}));
  set_main(LSE_TRANSITIONS, linear(lcode(burnt), -1, 1));
  add(LSE_TRANSITIONS, true, lcode(burnt), constant(1));
  set_constant(LSE_SPREAD_TIMESTEP, -1);
  set_main(LSE_SPREAD_LOCATION, region(FUNC_REGION_CENTRED, {1, 1, 0}));
  ASSERT_EQ(run(0), 1);
  double total = 0;
  for (double v : cells(burnt)) total += v;
  EXPECT_EQ(total, 400);
  const LseWorkStats st = lse_work_stats();
  EXPECT_EQ(st.live_cells + st.live_openings + st.live_instances, 0);
  EXPECT_EQ(take_log(), "");
}

}  // namespace

namespace {

// The same four-neighbour fire written by hand: a plain queue, the same generator, the same
// trials in the same order (the centred region's candidates visited from the last).
int reference_fire(int rows, int cols, int start, double p, std::vector<double>* burnt) {
  std::vector<int> queue{start};
  (*burnt)[start] = 1;
  int count = 1;
  for (size_t head = 0; head < queue.size(); ++head) {
    const int r = queue[head] / cols, c = queue[head] % cols;
    const int dr[4] = {1, 0, 0, -1}, dc[4] = {0, 1, -1, 0};
    for (int k = 0; k < 4; ++k) {
      const int rr = r + dr[k], cc = c + dc[k];
      if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) continue;
      if (!(random_uniform() <= p)) continue;
      const int n = rr * cols + cc;
      if ((*burnt)[n] != 0) continue;
      (*burnt)[n] = 1;
      ++count;
      queue.push_back(n);
    }
  }
  return count;
}

TEST_F(SpreadTest, AnImmediateFireBurnsTheCellsOfTheHandWrittenFire) {
  const int rows = 48, cols = 40, start = 24 * 40 + 20;
  std::vector<double> expected(rows * cols, 0.0);
  random_set_seed(4242);
  const int count = reference_fire(rows, cols, start, 0.6, &expected);
  ASSERT_GT(count, 20);

  reset();
  const int burnt = layer("burnt");
  build(rows, cols);
  ev.spread_flag = 1;
  ev.spread_mode = LSE_SELECT_TRIALS_REVERSE;
  set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_LOCATION_LIST, {double(start)}));
  set_main(LSE_TRANSITIONS, linear(lcode(burnt), -1, 1));
  add(LSE_TRANSITIONS, true, lcode(burnt), constant(1));
  set_constant(LSE_SPREAD_TIMESTEP, -1);
  set_main(LSE_SPREAD_LOCATION, region(FUNC_REGION_CENTRED, {1, 1, 0}));
  set_constant(LSE_SPREAD_PROB_INIT, 0.6);
  finish();
  random_set_seed(4242);
  ASSERT_EQ(run(0), 1);
  EXPECT_EQ(cells(burnt), expected);
}

}  // namespace
