// Landscape agents: population counts and immigration, the population step with offspring and
// death, the release chain, placement and movement, and counts that are not numbers or too
// large.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/agent_handlers.h"
#include "tests/engine/lse_fixture.h"

namespace {

using namespace lse_test;

class AgentTest : public EngineTest {
 protected:
  // One cohort of one population of one group of one agent on a map of rows x cols, placed
  // and moving uniformly over the whole map, stepping never, no immigration, no offspring.
  void agents(int rows, int cols) {
    build(rows, cols);
    ev.type = LSE_TYPE_AGENT;
    ev.spread_flag = 1;
    ev.options[LSE_NUMBER_OF_ACTIVE_CELLS] = LSE_OPTION_WITH_REPLACEMENT;
    for (int slot : {LSE_INITIAL_STATE, LSE_NUMBER_OF_EVENTS, LSE_NUMBER_OF_CLUSTERS,
                     LSE_NUMBER_OF_ACTIVE_CELLS, LSE_TRANSITIONS})
      set_constant(slot, 1);
    for (int slot : {LSE_RETURN_TIME, LSE_SPREAD_TIMESTEP, LSE_SPREAD_OPENINGS})
      set_constant(slot, 0);
    set_main(LSE_EVENT_LOCATION, region(FUNC_REGION_WHOLE_MAP, {}));
    set_main(LSE_SPREAD_LOCATION, region(FUNC_REGION_WHOLE_MAP, {}));
    set_main(LSE_PROB_INIT, kind(FUNC_ONE));
    set_main(LSE_SPREAD_PROB_INIT, kind(FUNC_ONE));
  }
  int32_t live_agents() const { return agent_stats().agents; }
};

TEST_F(AgentTest, CohortsTimesPopulationsAndEachImmigration) {
  const int starts = global("starts");
  const int steps = global("steps");
  agents(2, 2);
  set_constant(LSE_INITIAL_STATE, 2);
  set_constant(LSE_NUMBER_OF_EVENTS, 3);
  set_constant(LSE_RETURN_TIME, 1);
  set_constant(LSE_NUMBER_OF_ACTIVE_CELLS, 2.9);  // truncated: 2 agents per group
  count_runs(LSE_START_EVENT, false, starts);
  count_runs(LSE_TRANSITIONS, false, steps);
  ASSERT_EQ(run(1.5), 1);
  EXPECT_EQ(g(starts), 9);  // 6 at the start, 3 at the immigration at time 1
  EXPECT_EQ(agent_stats().populations, 9);
  EXPECT_EQ(live_agents(), 18);
  EXPECT_EQ(g(steps), 0);  // POPULATION TIME 0: filled, never stepped
  EXPECT_EQ(take_log(), "");
}

// Offspring start where the parent stood before its move and make their first transition at
// the next step.
TEST_F(AgentTest, OffspringWaitForTheNextStep) {
  agents(4, 4);
  set_constant(LSE_SPREAD_TIMESTEP, 1);
  set_constant(LSE_SPREAD_OPENINGS, 1.9);  // truncated: one offspring
  trace(LSE_TRANSITIONS, false);
  trace(LSE_SPREAD_OPENINGS, true, 1000);
  ASSERT_EQ(run(2.5), 1);
  const std::vector<double> t = traced();
  ASSERT_EQ(t.size(), 6u);  // step 1: the parent; step 2: the parent, then its first offspring
  for (size_t i = 0; i < t.size(); i += 2) EXPECT_EQ(t[i + 1], t[i] + 1000) << i;
  EXPECT_EQ(t[4], t[0]);  // the first offspring was born where the parent stood at step 1
}

TEST_F(AgentTest, ReleaseChainRunsInOrder) {
  struct Case {
    double groups, transition;
    std::vector<double> order;  // 1 END AGENT, 2 END GROUP, 3 END POPULATION, 4 FINAL EVENT
  };
  const Case cases[] = {
      {1, 0, {1, 2, 3, 4}},  // the only agent dies at its first step
      {0, 1, {3, 4}},        // no group: released as soon as it is filled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groups);
    reset();
    agents(1, 1);
    set_constant(LSE_NUMBER_OF_CLUSTERS, c.groups);
    set_constant(LSE_TRANSITIONS, c.transition);
    set_constant(LSE_SPREAD_TIMESTEP, 1);
    const int slots[] = {LSE_END_AGENT, LSE_END_CLUSTER, LSE_END_EVENT, LSE_FINAL_EVENT};
    for (int i = 0; i < 4; ++i) trace_expr(slots[i], false, constant(i + 1));
    ASSERT_EQ(run(3.5), 1);
    EXPECT_EQ(traced(), c.order);
    EXPECT_EQ(agent_stats().populations, 0);
    EXPECT_EQ(agent_stats().groups, 0);
  }
}

TEST_F(AgentTest, UniformPlacementWithAndWithoutReplacement) {
  for (int replacement : {0, 1}) {
    SCOPED_TRACE(replacement);
    reset();
    agents(1, 3);
    ev.options[LSE_NUMBER_OF_ACTIVE_CELLS] = replacement;
    set_constant(LSE_NUMBER_OF_ACTIVE_CELLS, 5);
    trace(LSE_NUMBER_OF_ACTIVE_CELLS, true);
    ASSERT_EQ(run(0.5), 1);
    std::vector<double> t = traced();
    EXPECT_EQ(live_agents(), replacement ? 5 : 3);
    ASSERT_EQ(t.size(), replacement ? 5u : 3u);
    if (!replacement) {
      std::sort(t.begin(), t.end());
      EXPECT_EQ(t, (std::vector<double>{0, 1, 2}));
    }
  }
}

// A weight of 1e-50 is 0 in single precision: only the cell of weight 1 takes agents.
TEST_F(AgentTest, WeightedPlacementKeepsSinglePrecisionWeights) {
  const int w = layer("w");
  agents(1, 3);
  cell(w, 1) = 1e-50;
  cell(w, 2) = 1;
  set_main(LSE_PROB_INIT, linear(lcode(w), 1, 0));
  set_constant(LSE_NUMBER_OF_ACTIVE_CELLS, 3);
  trace(LSE_NUMBER_OF_ACTIVE_CELLS, true);
  ASSERT_EQ(run(0.5), 1);
  EXPECT_EQ(traced(), (std::vector<double>{2, 2, 2}));
}

// Without replacement each cell of positive weight takes one agent at most; a cell of weight 0
// takes none, so fewer agents than asked are placed.
TEST_F(AgentTest, WeightedPlacementWithoutReplacementTakesEachCellOnce) {
  const int w = layer("w");
  agents(1, 4);
  ev.options[LSE_NUMBER_OF_ACTIVE_CELLS] = 0;
  cell(w, 0) = 3;
  cell(w, 1) = 1;
  cell(w, 3) = 2;
  set_main(LSE_PROB_INIT, linear(lcode(w), 1, 0));
  set_constant(LSE_NUMBER_OF_ACTIVE_CELLS, 4);
  trace(LSE_NUMBER_OF_ACTIVE_CELLS, true);
  ASSERT_EQ(run(0.5), 1);
  std::vector<double> t = traced();
  std::sort(t.begin(), t.end());
  EXPECT_EQ(t, (std::vector<double>{0, 1, 3}));
  EXPECT_EQ(live_agents(), 3);
}

// A weighted move with no cell of positive weight kills the agent after its offspring are made.
TEST_F(AgentTest, AgentThatFindsNoCellDiesAfterItsOffspring) {
  const int w = layer("w");
  agents(2, 2);
  set_main(LSE_SPREAD_PROB_INIT, linear(lcode(w), 1, 0));
  set_constant(LSE_SPREAD_TIMESTEP, 1);
  set_constant(LSE_SPREAD_OPENINGS, 1);
  trace(LSE_SPREAD_OPENINGS, true, 1000);
  trace(LSE_END_AGENT, false);
  ASSERT_EQ(run(1.5), 1);
  const std::vector<double> t = traced();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], t[1] + 1000);  // the offspring first, then the parent's end at its cell
}

TEST_F(AgentTest, CountsThatAreNotNumbersOrTooLargeMakeNoAgents) {
  struct Case {
    int slot;
    double value;
    bool reported;
  };
  const Case cases[] = {
      {LSE_NUMBER_OF_ACTIVE_CELLS, NAN, false}, {LSE_NUMBER_OF_ACTIVE_CELLS, -3, false},
      {LSE_NUMBER_OF_ACTIVE_CELLS, 1e12, true}, {LSE_SPREAD_OPENINGS, NAN, false},
      {LSE_SPREAD_OPENINGS, -2, false},         {LSE_SPREAD_OPENINGS, 1e12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    reset();
    const int made = global("made");
    agents(2, 2);
    set_constant(LSE_SPREAD_TIMESTEP, 1);
    set_constant(c.slot, c.value);
    count_runs(c.slot, true, made);  // once per agent or offspring made
    ASSERT_EQ(run(1.5), 1);
    EXPECT_EQ(g(made), 0);
    const std::string log = take_log();
    EXPECT_EQ(log.find("is out of range") != std::string::npos, c.reported) << log;
  }
}

}  // namespace
