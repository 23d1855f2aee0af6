// Life cycle of landscape events: instances, rescheduling, record release and the moments at
// which the property lists run, through events assembled by the fixture builder.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/life_cycle.h"
#include "engine/work_state.h"
#include "tests/engine/lse_fixture.h"

namespace {

using namespace lse_test;

class LifeCycleTest : public EngineTest {};

std::vector<double> iota(int n, double from = 0) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(from + i);
  return v;
}

TEST_F(LifeCycleTest, DefaultsVisitEveryCellInOrderOnceAndEndWithFinalEvent) {
  const int starts = global("starts"), finals = global("finals"), ends = global("ends");
  build(10, 10);
  trace(LSE_TRANSITIONS, false);
  count_runs(LSE_START_EVENT, false, starts);
  count_runs(LSE_FINAL_EVENT, false, finals);
  count_runs(LSE_END_EVENT, false, ends);
  ASSERT_EQ(run(10), 1);
  EXPECT_EQ(traced(), iota(100));
  EXPECT_EQ(g(starts), 1);
  EXPECT_EQ(g(ends), 1);    // the occurrence ended with no open cluster
  EXPECT_EQ(g(finals), 1);  // RETURN TIME 0 ends the chain
  const LseWorkStats st = lse_work_stats();
  EXPECT_EQ(st.live_instances + st.live_openings + st.live_cells, 0);
  EXPECT_EQ(take_log(), "");
}

TEST_F(LifeCycleTest, InitialStateIsRoundedToTheNumberOfInstances) {
  const struct {
    double value;
    int instances;
  } cases[] = {{2.5, 3}, {2.49, 2}, {-1, 0}, {NAN, 0}, {0.5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    reset();
    const int starts = global("starts");
    build(2, 2);
    set_constant(LSE_INITIAL_STATE, c.value);
    count_runs(LSE_START_EVENT, false, starts);
    ASSERT_EQ(run(1), 1);
    EXPECT_EQ(g(starts), c.instances);
  }
}

TEST_F(LifeCycleTest, AnOccurrenceWhoseCellsFinishContinuesWithTheNextIdAndItsVariables) {
  const int starts = global("starts");
  event_var("burns");
  build(1, 1);
  set_constant(LSE_RETURN_TIME, 1);
  // Each occurrence: burns += 1; trace EventId * 100 + burns.
  add(LSE_NUMBER_OF_CLUSTERS, false, VAR_CODE_EVENT_VARS, linear(VAR_CODE_EVENT_VARS, 1, 1));
  trace_expr(LSE_RETURN_TIME, true, linear(VAR_CODE_EVENT_ID, 1, 0));
  trace_expr(LSE_END_EVENT, false, variable(VAR_CODE_EVENT_VARS));
  count_runs(LSE_START_EVENT, false, starts);
  ASSERT_EQ(run(3), 1);
  // Occurrences at 1, 2 and 3: RETURN TIME list B traces the id, END EVENT the variable.
  EXPECT_EQ(traced(), (std::vector<double>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(g(starts), 1);
}

TEST_F(LifeCycleTest, AnOccurrenceWithSpreadingCellsIsReplacedByACopy) {
  const int starts = global("starts"), finals = global("finals"), ends = global("ends");
  event_var("v");
  build(3, 3);
  ev.spread_flag = 1;
  set_constant(LSE_RETURN_TIME, 1);
  set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_LOCATION_LIST, {4}));
  set_constant(LSE_TRANSITIONS, 1);
  set_constant(LSE_SPREAD_TIMESTEP, 5);  // still pending when the run ends
  add(LSE_NUMBER_OF_CLUSTERS, false, VAR_CODE_EVENT_VARS, linear(VAR_CODE_EVENT_VARS, 1, 10));
  count_runs(LSE_START_EVENT, false, starts);
  count_runs(LSE_FINAL_EVENT, false, finals);
  count_runs(LSE_END_EVENT, false, ends);
  trace_expr(LSE_START_EVENT, false, variable(VAR_CODE_EVENT_VARS));
  trace_expr(LSE_END_EVENT, false, linear(VAR_CODE_EVENT_ID, 1000, 0));
  ASSERT_EQ(run(2.5), 1);
  // Occurrences at 1 and 2 each leave a spreading cell: the instance is replaced by a copy
  // that runs START EVENT with the copied variables. At the end of the run the last copy
  // runs FINAL EVENT, and the two old instances (ids 1 and 2) END EVENT when their
  // cancelled spreads end their last clusters.
  EXPECT_EQ(g(starts), 3);
  EXPECT_EQ(g(ends), 2);
  EXPECT_EQ(g(finals), 1);
  EXPECT_EQ(traced(), (std::vector<double>{0, 10, 20, 1000, 2000}));
  const LseWorkStats st = lse_work_stats();
  EXPECT_EQ(st.live_instances + st.live_openings + st.live_cells, 0);
}

TEST_F(LifeCycleTest, ListsRunAtTheirMomentsAndPlaces) {
  build(2, 2);
  // Tags: 100 * property + 10 * list.
  set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_LOCATION_LIST, {3, 1}));
  set_constant(LSE_TRANSITIONS, 1);
  set_constant(LSE_NUMBER_OF_CLUSTERS, 2);  // uniform draws of 2
  ev.initiation_mode = LSE_SELECT_UNIFORM_COUNT;
  trace(LSE_EVENT_LOCATION, false, 1000);
  trace(LSE_EVENT_LOCATION, true, 1010);
  trace(LSE_PROB_INIT, false, 2000);
  trace(LSE_PROB_INIT, true, 2010);
  trace(LSE_NUMBER_OF_CLUSTERS, true, 3010);
  trace(LSE_TRANSITIONS, false, 4000);
  trace(LSE_TRANSITIONS, true, 4010);
  trace(LSE_END_CLUSTER, false, 5000);
  trace(LSE_END_AGENT, false, 6000);
  ASSERT_EQ(run(0), 1);
  const std::vector<double> t = traced();
  ASSERT_EQ(t.size(), 16u);
  // Gathering: location list A at cell 0, then per candidate location B and PROB INIT A.
  EXPECT_EQ(t[0], 1000);
  EXPECT_EQ((std::vector<double>(t.begin() + 1, t.begin() + 5)),
            (std::vector<double>{1013, 2003, 1011, 2001}));
  // Each chosen cell: NUMBER OF CLUSTERS B, PROB INIT B, TRANSITIONS A and B.
  const double first = t[5] - 3010;
  EXPECT_EQ((std::vector<double>(t.begin() + 5, t.begin() + 9)),
            (std::vector<double>{3010 + first, 2010 + first, 4000 + first, 4010 + first}));
  // The idle record is reused: END CLUSTER at the first cell before the second cell.
  EXPECT_EQ(t[9], 5000 + first);
  const double second = t[10] - 3010;
  EXPECT_NE(first, second);
  // The last record is released: END AGENT, then END CLUSTER, at the second cell.
  EXPECT_EQ(t[14], 6000 + second);
  EXPECT_EQ(t[15], 5000 + second);
}

TEST_F(LifeCycleTest, StaticRegionsAreCachedAndSharedWhenEqual) {
  build(4, 4);
  set_constant(LSE_INITIAL_STATE, 2);
  trace(LSE_TRANSITIONS, false);
  set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_LOCATION_LIST, {5, 3, 7}, 1));
  ASSERT_EQ(run(0), 1);
  EXPECT_EQ(traced(), (std::vector<double>{5, 3, 7, 5, 3, 7}));
  reset();

  // Instance 1 lists (a, b) = (5, 3), instance 2 (3, 5): two lists.
  const int a2 = global("a"), b2 = global("b");
  build(4, 4);
  set_constant(LSE_INITIAL_STATE, 2);
  g(a2) = 3;
  g(b2) = 5;
  add(LSE_INITIAL_STATE, true, gcode(a2), linear(gcode(a2), -1, 8));
  add(LSE_INITIAL_STATE, true, gcode(b2), linear(gcode(b2), -1, 8));
  Func list;
  func_init(&list);
  ASSERT_EQ(func_create(&list, FUNC_REGION_LOCATION_LIST, 0, 3), 1);
  list.form = 1;
  list.subs[0] = kind(FUNC_ONE);
  list.subs[1] = variable(gcode(a2));
  list.subs[2] = variable(gcode(b2));
  set_main(LSE_EVENT_LOCATION, list);
  finish();
  sim_set_length(0);
  ASSERT_EQ(lse_schedule_event(&ev), 1);
  const LseWorkStats st = lse_work_stats();
  EXPECT_EQ(st.static_lists, 2);
  EXPECT_EQ(st.static_capacity, 100);
  int32_t length = 0;
  const int32_t* first = lse_static_list(0, &length);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(length, 2);
  EXPECT_EQ((std::vector<int32_t>(first, first + 3)), (std::vector<int32_t>{5, 3, -1}));
  const int32_t* second = lse_static_list(1, &length);
  EXPECT_EQ((std::vector<int32_t>(second, second + 3)), (std::vector<int32_t>{3, 5, -1}));
}

TEST_F(LifeCycleTest, ReturnTimeAtReschedulingOfZeroOrLessOrNaNEndsTheChain) {
  for (double t : {0.0, -4.0, double(NAN)}) {
    SCOPED_TRACE(t);
    reset();
    const int occurrences = global("occurrences"), finals = global("finals");
    build(1, 1);
    set_main(LSE_RETURN_TIME, linear(gcode(occurrences), 0, t));
    add(LSE_RETURN_TIME, true, gcode(occurrences), linear(gcode(occurrences), 1, 1));
    count_runs(LSE_FINAL_EVENT, false, finals);
    // 0 occurs now and then ends the chain; -4 and NaN schedule nothing: the instance ends
    // at once.
    ASSERT_EQ(run(5), 1);
    EXPECT_EQ(g(occurrences), t == 0.0 ? 1 : 0);
    EXPECT_EQ(g(finals), 1);
    const LseWorkStats st = lse_work_stats();
    EXPECT_EQ(st.live_instances, 0);
  }
}

TEST_F(LifeCycleTest, AStaleInstanceIsRefusedWithAClearError) {
  build(1, 1);
  finish();
  EventInstance* inst = nullptr;
  ASSERT_EQ(lse_new_instance(&ev, &inst), 1);
  lse_free_instance(inst);  // the record goes back to the pool
  EXPECT_EQ(lse_landscape_occurrence(inst, 0), -1);
  lse_free_instance(inst);
  EXPECT_EQ(take_log(),
            "Marbo Error : Attempt to use a released event instance (in module LSE)\n"
            "Marbo Error : Attempt to use a released event instance (in module LSE)\n");
}

}  // namespace

namespace {

using namespace lse_test;

TEST_F(LifeCycleTest, AReusedOpeningStartsWithFreshClusterVariables) {
  cluster_var("size");
  build(1, 3);
  // Idle cells (TRANSITIONS 0) reuse one record and its opening; each is a cluster of its own.
  add(LSE_TRANSITIONS, false, VAR_CODE_CLUSTER_VARS, linear(VAR_CODE_CLUSTER_VARS, 1, 1));
  trace_expr(LSE_TRANSITIONS, false, variable(VAR_CODE_CLUSTER_VARS));
  trace_expr(LSE_END_CLUSTER, false, linear(VAR_CODE_CLUSTER_VARS, 1, 100));
  ASSERT_EQ(run(0), 1);
  EXPECT_EQ(traced(), (std::vector<double>{1, 101, 1, 101, 1, 101}));
}

TEST_F(LifeCycleTest, WorkLayersThatCannotBeAllocatedAreReportedProbabilitiesFirst) {
  build(1, 1);
  const struct {
    int64_t probabilities, locations;
    const char* format;
    double mb;
  } cases[] = {
      {int64_t{1} << 60, 0, "Memory allocation failed for auxiliary probability layer: %f Mb",
       double(int64_t{1} << 60) * 8 / 1000000},
      {16, int64_t{1} << 61, "Memory allocation failed for auxiliary location layer: %f Mb",
       double(int64_t{1} << 61) * 4 / 1000000},
  };
  for (const auto& c : cases) {
    lse_free_aux_layers();
    lse_work.aux_prob_capacity = c.probabilities;
    lse_work.aux_loc_capacity = c.locations;
    EXPECT_EQ(lse_alloc_aux_layers(), -1);
    char text[200];
    std::snprintf(text, sizeof text, c.format, c.mb);
    EXPECT_EQ(take_log(), std::string("Marbo Error : ") + text + " (in module LSE)\n");
  }
  lse_free_aux_layers();
}

}  // namespace

// Huge work layers must fail as allocations do in a release build, not abort the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace lse_test;

TEST_F(LifeCycleTest, EachRunStartsFromAFreshWorkStateAndLeavesNothingBehind) {
  const int p = layer("p");
  build(6, 6);
  for (int i = 0; i < 36; ++i) cell(p, i) = (i % 7) / 7.0;
  set_constant(LSE_INITIAL_STATE, 2);
  set_constant(LSE_RETURN_TIME, 1);
  set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_RECT, {1, 1, 4, 4}, 1));  // static
  set_main(LSE_PROB_INIT, variable(lcode(p)));
  set_constant(LSE_NUMBER_OF_CLUSTERS, 3);
  ev.initiation_mode = LSE_SELECT_WEIGHTED_COUNT;
  set_constant(LSE_TRANSITIONS, 1);
  ev.spread_flag = 1;
  set_constant(LSE_SPREAD_TIMESTEP, 2);  // spreads still pending when each run ends
  set_main(LSE_SPREAD_LOCATION, region(FUNC_REGION_CENTRED, {1, 1, 0}));
  set_constant(LSE_SPREAD_OPENINGS, 0);
  ev.spread_mode = LSE_SELECT_UNIFORM_COUNT;
  trace(LSE_TRANSITIONS, false);
  finish();
  std::vector<double> first;
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    clear_trace();
    random_set_seed(31);
    lse_free_aux_layers();  // what the dynamic model does at every run's start
    EXPECT_EQ(run(4.5), 1);
    if (r == 0) first = traced();
    EXPECT_EQ(traced(), first);
    EXPECT_EQ(traced().size(), 2u * 4 * 3);
    const LseWorkStats st = lse_work_stats();
    EXPECT_EQ(st.live_instances + st.live_openings + st.live_cells, 0);
    EXPECT_EQ(st.static_lists, 0);  // released with the last record
  }
  EXPECT_EQ(take_log(), "");
}

}  // namespace

namespace {

using namespace lse_test;

TEST_F(LifeCycleTest, WholeMapListsAfterASelectionFindNoStaleLocation) {
  const int p = layer("p");
  build(2, 2);
  // Probabilities of 0 are evaluated at every cell and none is chosen.
  set_main(LSE_PROB_INIT, variable(lcode(p)));
  ev.initiation_mode = LSE_SELECT_TRIALS_REVERSE;
  // END EVENT reads Location after the selection has ended: no cell is current any more.
  trace_expr(LSE_END_EVENT, false, variable(VAR_CODE_LOCATION));
  ASSERT_EQ(run(0), 1);
  EXPECT_EQ(traced(), (std::vector<double>{0}));
  EXPECT_EQ(take_log(),
            "Marbo Error : Variable code 0 read without data or location (in module Func)\n");
}

}  // namespace
