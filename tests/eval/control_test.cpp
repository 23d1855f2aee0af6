/*
 * Evaluates the kinds that steer a simulation or talk to the user: branching, waiting, pausing,
 * probing, range checks, recompute requests, display boxes and thread priority. Hooks and a
 * message box sink installed before each test append what they are asked to one shared list, so
 * tests compare both the text and the order of calls. The sink answers with a global that a test
 * can change to play the user's cancel. Global state such as the run state and the layer-changed
 * flag is reset after each test.
 */
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "eval/layer_changed.h"
#include "expr/func_wrap.h"
#include "eval/evaluator.h"
#include "kind_fixture.h"
#include "raster/legend.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "runtime/runtime_state.h"

namespace {

// What the simulation-control hooks and the message boxes were asked, in order.
std::vector<std::string> g_calls;
// What the message box sink returns: 1 unless a test sets 0, which counts as cancel.
int g_box_answer = 1;

int32_t record_probe() {
  g_calls.push_back("probe");
  return 0;
}
int32_t record_ask(const char* text) {
  g_calls.push_back(std::string("ask:") + text);
  return 0;
}
int32_t record_critical(int32_t on) {
  g_calls.push_back("critical:" + std::to_string(on));
  return 1;
}

// Installs the recorders on top of the kind fixture and starts each test with an empty call list
// and an accepting box.
class ControlTest : public KindTest {
 protected:
  void SetUp() override {
    KindTest::SetUp();
    g_calls.clear();
    g_box_answer = 1;
    SimControlHooks hooks;
    hooks.probe_point = record_probe;
    hooks.ask_continue = record_ask;
    hooks.set_thread_critical = record_critical;
    sim_install_hooks(hooks);
    set_message_box_sink([](const char* text, int) {
      g_calls.push_back(std::string("box:") + text);
      return g_box_answer;
    });
    // Boxes appear only in interactive mode, so without this the tests of PAUSE and DISPLAY would
    // record none.
    g_interactive = 1;
  }
  void TearDown() override {
    runtime_reset_state();
    // Taking the flag also clears it, so a request raised by one test is not seen by the next.
    fn_take_layer_changed();
    KindTest::TearDown();
  }
};

// Both branches draw a random number from ranges that do not overlap, so the result tells which
// one ran. The next number must be the second of the stream: had the other branch been evaluated
// too, it would already be used up.
TEST_F(ControlTest, IfThenElseEvaluatesOnlyTheChosenBranch) {
  reseed(3);
  const double u0 = random_uniform();
  const double u1 = random_uniform();
  struct Case {
    double condition, multiplier, expected_low;
  } cases[] = {
      {0.7, 1.0, 10},  // 0.7 truncates to 0: else
      {0.7, 2.0, 0},   // the multiplier applies before the truncation: then
      {-1.0, 1.0, 0},
      {0.0, 1.0, 10},
  };
  for (const Case& c : cases) {
    Tree node;
    build(node.get(), FUNC_IF_THEN_ELSE);
    constant(&node->subs[0], c.condition);
    node->subs[0].multiplier = c.multiplier;
    uniform(&node->subs[1], 0, 1);
    uniform(&node->subs[2], 10, 11);
    reseed(3);
    EXPECT_DOUBLE_EQ(eval(node.get()), c.expected_low + u0) << c.condition;
    EXPECT_EQ(random_uniform(), u1);
  }
}

// The result is the condition truncated to a whole number, 2 for 2.7, and 0 when the simulation is
// stopped before the condition holds.
TEST_F(ControlTest, WaitUntilReturnsTheConditionOrZeroOnAStop) {
  Tree node;
  build(node.get(), FUNC_WAIT_UNTIL);
  constant(&node->subs[0], 2.7);
  sim_set_state(SIM_RUNNING);
  EXPECT_EQ(eval(node.get()), 2);

  // A condition that fails once, then holds: re-evaluated after one sleep.
  int32_t seed = 1;
  // Searches for a seed whose first number, scaled to the range 0 to 2, stays below 1 and
  // truncates to 0, while the second gives at least 1.5 and truncates to 1. The wait then sleeps
  // exactly once.
  for (;; ++seed) {
    random_set_seed(seed);
    const double first = random_uniform();
    if (first < 0.5 && random_uniform() >= 0.75) break;
  }
  Tree drawn;
  build(drawn.get(), FUNC_WAIT_UNTIL);
  uniform(&drawn->subs[0], 0, 2);
  random_set_seed(seed);
  EXPECT_EQ(eval(drawn.get()), 1);

  // Stopped: the false condition returns 0.0 at once.
  node->subs[0].coefs[0] = 0.4;
  sim_set_state(SIM_STOPPED);
  EXPECT_EQ(eval(node.get()), 0);

  // A stop asked during the wait ends it well before the one-second sleep would.
  sim_set_state(SIM_RUNNING);
  // The state changes from another thread because this one is held inside the wait. The stop comes
  // after 100 ms, and the 900 ms limit lies below one full sleep, so a wait that looked at the
  // state only between sleeps would fail.
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim_set_state(SIM_STOPPED);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(eval(node.get()), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_LT(waited, std::chrono::milliseconds(900));
}

TEST_F(ControlTest, PauseSleepsShowsTheBoxOrDoesNothing) {
  // Sub-expression 0 is the condition and sub-expression 1, when given, the duration used in place
  // of the coefficient. With no sub-expressions the pause is unconditional.
  auto pause = [&](std::vector<double> subs, double duration) {
    Tree node;
    build(node.get(), FUNC_PAUSE, {duration}, static_cast<int>(subs.size()));
    for (size_t i = 0; i < subs.size(); ++i) constant(&node->subs[i], subs[i]);
    return eval(node.get());
  };
  sim_set_state(SIM_RUNNING);
  // A false condition neither sleeps (the duration would hold the test for minutes) nor shows.
  EXPECT_EQ(pause({0}, 600000), 1.0);
  EXPECT_EQ(pause({0, 600000}, 0), 1.0);
  EXPECT_EQ(pause({1}, 20), 1.0);
  EXPECT_EQ(pause({}, 0), 1.0);
  EXPECT_TRUE(g_calls.empty());

  // A negative duration asks for a box instead of a sleep.
  EXPECT_EQ(pause({}, -1), 1.0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], "box:Simulation paused");

  g_interactive = 0;  // batch mode: no box
  // In batch mode the negative duration shows nothing and does not wait, yet the pause still
  // counts as done.
  EXPECT_EQ(pause({1, -1}, 0), 1.0);
  EXPECT_EQ(g_calls.size(), 1u);

  // A pause in a stopped simulation returns 0, which tells it apart from one that ran its course.
  sim_set_state(SIM_STOPPED);
  EXPECT_EQ(pause({}, 50), 0.0);
}

// The operand's own multiplier applies, 4.5 * 2 = 9, and a DEBUG without an operand gives 0. Each
// evaluation reaches the probe point once.
TEST_F(ControlTest, DebugGivesItsValueAfterTheProbePoint) {
  Tree node;
  build(node.get(), FUNC_DEBUG, {}, 1);
  constant(&node->subs[0], 4.5);
  node->subs[0].multiplier = 2;
  EXPECT_EQ(eval(node.get()), 9);
  Tree bare;
  build(bare.get(), FUNC_DEBUG);
  EXPECT_EQ(eval(bare.get()), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"probe", "probe"}));
}

// Form 0 checks a value against the entry's bounds and gives the lower bound when it lies outside
// on either side. Form 2 checks an index against the entry's size: past the end of V it gives the
// last index, 7, and below zero it gives 0. For a layer group the size is the negated sub-index,
// so -3 allows 0 to 2, and an index past it gives 0.
TEST_F(ControlTest, AssertInRangeChecksBoundsAndIndices) {
  const int g_index = registry_find(reg, "G");
  const int v_index = registry_find(reg, "V");
  const int layer_index = registry_find(reg, "I");
  ASSERT_EQ(registry_set_bounds(reg, g_index, 0, 10, 0), 1);
  const std::string bounds_text =
      " to variable: G with bounds [0,10] in event: Growth, property: Height";
  struct Case {
    const char* what;
    int form;
    int entry;
    int32_t sub_index;  // written into the entry for the layer-group cases
    double value, expected;
    std::string text;  // empty: no report
  } cases[] = {
      {"inside", 0, g_index, 0, 5, 5, ""},
      {"on the bound", 0, g_index, 0, 10, 10, ""},
      {"above gives the lower bound", 0, g_index, 0, 12, 0,
       "ERROR: attempt to assign out-of-range value (12)" + bounds_text},
      {"real above", 0, g_index, 0, 10.5, 0,
       "ERROR: attempt to assign out-of-range value (10.500000)" + bounds_text},
      {"below", 0, g_index, 0, -3, 0,
       "ERROR: attempt to assign out-of-range value (-3)" + bounds_text},
      {"unbounded", 0, v_index, 0, 1e9, 1e9, ""},
      {"index inside", 2, v_index, 0, 7, 7, ""},
      {"index past a vector", 2, v_index, 0, 8, 7,
       "ERROR: attempt to access out-of-range index (8) in variable: V of dimensions [8] in "
       "event: Growth, property: Height"},
      {"negative index", 2, v_index, 0, -1, 0,
       "ERROR: attempt to access out-of-range (negative) index (-1) in variable: V of "
       "dimensions [8] in event: Growth, property: Height"},
      {"index past a layer group", 2, layer_index, -3, 3, 0,
       "ERROR: attempt to access out-of-range index (3) in variable: I of dimensions [3] in "
       "event: Growth, property: Height"},
      {"index inside a layer group", 2, layer_index, -3, 2, 2, ""},
      {"later group entry", 2, layer_index, -1, 1, 0,
       "ERROR: attempt to access out-of-range index (1) in variable: I of dimensions [1] in "
       "event: Growth, property: Height"},
  };
  for (const Case& c : cases) {
    // The evaluation reads the group size from the registry entry, so it is set before the node is
    // evaluated.
    if (c.entry == layer_index) reg->entries[layer_index].subIndex = c.sub_index;
    Tree node;
    constant(node.get(), c.value);
    func_wrap_assert(node.get(), c.form, c.entry, "Growth", "Height");
    ASSERT_EQ(node->kind, FUNC_ASSERT_IN_RANGE);
    g_calls.clear();
    EXPECT_EQ(eval(node.get()), c.expected) << c.what;
    if (c.text.empty()) {
      EXPECT_TRUE(g_calls.empty()) << c.what;
    } else {
      // The probe point comes before the question, so a debugger can stop there before the user is
      // asked.
      EXPECT_EQ(g_calls, (std::vector<std::string>{"probe", "ask:" + c.text})) << c.what;
    }
  }
}

// A condition of 0.5 truncates to 0: the node still returns 1 but leaves the flag down. Without a
// condition the flag is raised, and the first take clears it, as the second one shows.
TEST_F(ControlTest, RecomputeRaisesTheEngineFlag) {
  fn_take_layer_changed();
  Tree off;
  build(off.get(), FUNC_RECOMPUTE, {}, 1);
  constant(&off->subs[0], 0.5);
  EXPECT_EQ(eval(off.get()), 1.0);
  EXPECT_EQ(fn_take_layer_changed(), 0);
  Tree on;
  build(on.get(), FUNC_RECOMPUTE);
  EXPECT_EQ(eval(on.get()), 1.0);
  EXPECT_EQ(fn_take_layer_changed(), 1);
  EXPECT_EQ(fn_take_layer_changed(), 0);
}

// Builds DISPLAY nodes and reads back the text of the one box they showed.
class DisplayTest : public ControlTest {
 protected:
  // A DISPLAY of constant items with these names; the condition holds.
  void display(Func* n, std::vector<std::pair<std::string, double>> items) {
    // Index 0 of the names, coefficients and sub-expressions belongs to the condition, so items
    // start at 1 and the count is one more than their number.
    const int count = static_cast<int>(items.size()) + 1;
    ASSERT_EQ(func_create(n, FUNC_DISPLAY, count, count), 1);
    ASSERT_EQ(func_set_names(n, count), 1);
    for (int i = 0; i < count; ++i) n->coefs[i] = -1;
    constant(&n->subs[0], 1);
    for (int i = 1; i < count; ++i) {
      std::snprintf(n->names[i], FUNC_NAME_SIZE, "%s", items[i - 1].first.c_str());
      constant(&n->subs[i], items[i - 1].second);
    }
  }
  // Drops the four characters of "box:". It expects exactly one recorded call, so a test that
  // evaluates several times has to clear the list in between.
  std::string shown() {
    EXPECT_EQ(g_calls.size(), 1u);
    return g_calls.empty() ? "" : g_calls.back().substr(4);
  }
};

TEST_F(DisplayTest, LinesOfWholeAndRealValues) {
  Tree node;
  display(node.get(), {{"count", 3}, {"rate", 2.5}, {"neg", -4}});
  EXPECT_EQ(eval(node.get()), 1.0);
  EXPECT_EQ(shown(), "count: 3\nrate: 2.500000\nneg: -4\n");
}

TEST_F(DisplayTest, TextIsCutAtTheLimit) {
  const std::string name(80, 'x');
  Tree node;
  // Three lines take 3 * 84 = 252 characters and the mark for the cut brings the text to 256; a
  // fourth line would make 336.
  display(node.get(), {{name, 1}, {name, 2}, {name, 3}, {name, 4}, {name, 5}});
  eval(node.get());
  // Three lines of 84 characters fit in 275; the fourth does not.
  EXPECT_EQ(shown(), name + ": 1\n" + name + ": 2\n" + name + ": 3\n...\n");
}

TEST_F(DisplayTest, CancelSwitchesItOffAndAFalseConditionShowsNothing) {
  Tree node;
  display(node.get(), {{"a", 1}});
  // 0.9 truncates to 0, so the condition is false and no box appears.
  node->subs[0].coefs[0] = 0.9;
  EXPECT_EQ(eval(node.get()), 0.0);
  EXPECT_TRUE(g_calls.empty());
  node->subs[0].coefs[0] = 1;
  // The cancelled box was still shown, so this evaluation returns 1. The cancel is kept in the
  // node itself as a second_elem of -1, and later evaluations return 0 without a box even when the
  // answer would be accepting again.
  g_box_answer = 0;
  EXPECT_EQ(eval(node.get()), 1.0);
  EXPECT_EQ(node->second_elem, -1);
  g_box_answer = 1;
  EXPECT_EQ(eval(node.get()), 0.0);
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(DisplayTest, IndexValuesAndLabels) {
  CLegend legend(3);
  legend.SetLabel(2, "forest");
  // The label ends in a newline of its own, which must not leave a blank line in the box.
  legend.SetLabel(1, "water\n");
  const int g_index = registry_find(reg, "G");
  reg->entries[g_index].labels = &legend;

  Tree node;
  display(node.get(), {{"i", 0}, {"land", 0}, {"other", 0}, {"far", 0}});
  // Item 1 reads Index, which points at coefficient 1 meanwhile.
  func_free(&node->subs[1]);
  variable(&node->subs[1], VAR_CODE_INDEX);
  // The item shows the coefficient truncated to a whole number, 4. The Index slot is borrowed only
  // during the evaluation and must be null afterwards.
  node->coefs[1] = 4.7;
  // Items 2 to 4 read "G" by the labelled VARIABLE form 1.
  for (int i = 2; i <= 4; ++i) {
    func_free(&node->subs[i]);
    variable(&node->subs[i], kG);
    node->subs[i].form = 1;
  }
  g[0] = 2;
  eval(node.get());
  EXPECT_EQ(shown(), "i: 4\nland: forest\nother: forest\nfar: forest\n");
  EXPECT_EQ(frame->slots[VAR_CODE_INDEX], nullptr);

  // Bounded [10, 12]: values are taken relative to the lower bound; outside, the number.
  ASSERT_EQ(registry_set_bounds(reg, g_index, 10, 12, 0), 1);
  g_calls.clear();
  g[0] = 11;
  node->subs[4].form = 0;  // unlabelled form
  eval(node.get());
  EXPECT_EQ(shown(), "i: 4\nland: water\nother: water\nfar: 11\n");
  g_calls.clear();
  g[0] = 13;
  eval(node.get());
  EXPECT_EQ(shown(), "i: 4\nland: 13\nother: 13\nfar: 13\n");
  // The legend lives in this test only, so the entry must not keep pointing at it when the fixture
  // is torn down.
  reg->entries[g_index].labels = nullptr;
}

// The coefficient reaches the hook as 1 or 0, and the node returns 1 in both cases, so leaving the
// section is no failure.
TEST_F(ControlTest, CriticalSectionSetsThePriority) {
  Tree node;
  build(node.get(), FUNC_CRITICAL_SECTION, {1});
  EXPECT_EQ(eval(node.get()), 1.0);
  node->coefs[0] = 0.0;
  EXPECT_EQ(eval(node.get()), 1.0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"critical:1", "critical:0"}));
}

// Wrapping moves the node with its multiplier into sub-expression 0 and gives the wrapper a
// multiplier of 1; otherwise the 2 would count twice and the value would be 12, not 6. Wrapping a
// second time changes nothing, so one unwrap is enough to get the constant back.
TEST_F(ControlTest, WrappingAndUnwrappingProbeNodes) {
  Tree node;
  constant(node.get(), 3);
  node->multiplier = 2;
  func_wrap_debug(node.get());
  func_wrap_debug(node.get());
  ASSERT_EQ(node->kind, FUNC_DEBUG);
  EXPECT_EQ(node->multiplier, 1.0);
  ASSERT_EQ(node->sub_count, 1);
  EXPECT_EQ(node->subs[0].kind, FUNC_CONSTANT);
  EXPECT_EQ(eval(node.get()), 6);

  func_unwrap_debug(node.get());
  EXPECT_EQ(node->kind, FUNC_CONSTANT);
  EXPECT_EQ(node->multiplier, 2.0);
  func_unwrap_debug(node.get());  // not a DEBUG: unchanged
  EXPECT_EQ(node->kind, FUNC_CONSTANT);
  EXPECT_EQ(eval(node.get()), 6);

  func_wrap_assert(node.get(), 0, 0, "e", "p");
  func_wrap_assert(node.get(), 0, 0, "e", "p");
  ASSERT_EQ(node->kind, FUNC_ASSERT_IN_RANGE);
  EXPECT_EQ(node->subs[0].kind, FUNC_CONSTANT);
  EXPECT_STREQ(node->names[0], "e");
  EXPECT_STREQ(node->names[1], "p");

  // A null node is reported as an error and otherwise ignored, with a separate message for each of
  // the three functions.
  func_wrap_debug(nullptr);
  func_unwrap_debug(nullptr);
  func_wrap_assert(nullptr, 0, 0, "e", "p");
  const std::string errors = errors_written();
  EXPECT_NE(errors.find("Error: invalid function to encapsulate with debug"), std::string::npos);
  EXPECT_NE(errors.find("Error: invalid function to un-encapsulate with debug"), std::string::npos);
  EXPECT_NE(errors.find("Error: invalid function to encapsulate with assert"), std::string::npos);
}

}  // namespace
