// Landscape event definitions: defaults, release, validation order and messages, the derived
// selection modes and the start of scheduling.
#include "engine/landscape_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/frame.h"
#include "runtime/registry.h"
#include "runtime/scheduler.h"
#include "tests/runtime/log_capture.h"

namespace {

// Fixture holding one landscape event named fire, of type LSE_TYPE_EVENT with its defaults, joined
// to a registry and a frame of its own. The tests change single slots, the type or the spread flag
// and then read the return code and the captured log, so the name appears in the expected
// messages.
class LandscapeEventTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    // The defaults go in first and the name, registry and frame are laid over them; the defaults
    // test expects a null registry straight after this call on a zeroed event.
    lse_set_event_defaults(&event_, LSE_TYPE_EVENT);
    std::snprintf(event_.name, sizeof event_.name, "fire");
    event_.registry = registry_create(4, 3, 0, 0, 0, 0, 0, 0, 0);
    event_.frame = registry_make_frame(event_.registry);
    // A slot has its own registry and frame pointers, so setting those of the event does not reach
    // it.
    for (CellExpression& ce : event_.slots) {
      ce.registry = event_.registry;
      ce.frame = event_.frame;
    }
  }
  // The validator and the type handlers are set outside the event and would outlive this fixture.
  // A recording validator left installed would break the later check that ce_validate is the
  // default.
  void TearDown() override {
    lse_free_event(&event_);
    lse_set_slot_validator(nullptr);
    lse_set_type_handlers(LSE_TYPE_EVENT, nullptr, nullptr);
    lse_set_type_handlers(LSE_TYPE_AGENT, nullptr, nullptr);
    LogCaptureTest::TearDown();
  }
  LandscapeEvent event_{};
};

// Expected state of one slot for both types. The two values are compared just where the kind is
// FUNC_CONSTANT; in the other rows their 0 is a filler.
struct Default {
  int slot;
  int event_kind;
  double event_value;  // coefficient 0 of a CONSTANT
  int agent_kind;
  double agent_value;
  int event_option, agent_option;
};

// Takes each type through defaults and release, comparing 18 slots with the table. Clusters, for
// example, must be CONSTANT -1.0 with option 0 for an event, but ONE with option 1 for an agent.
TEST(LandscapeEventDefaults, SlotsOptionsAndModesByType) {
  const Default table[] = {
      {LSE_INITIAL_STATE, FUNC_ONE, 0, FUNC_ONE, 0, 0, 0},
      {LSE_RETURN_TIME, FUNC_ZERO, 0, FUNC_ZERO, 0, 0, 0},
      {LSE_EVENT_LOCATION, FUNC_REGION_WHOLE_MAP, 0, FUNC_REGION_WHOLE_MAP, 0, 0, 0},
      {LSE_NUMBER_OF_EVENTS, FUNC_ONE, 0, FUNC_ONE, 0, 0, 1},
      {LSE_NUMBER_OF_CLUSTERS, FUNC_CONSTANT, -1.0, FUNC_ONE, 0, 0, 1},
      {LSE_NUMBER_OF_ACTIVE_CELLS, FUNC_ONE, 0, FUNC_ONE, 0, 0, 1},
      {LSE_PROB_INIT, FUNC_ONE, 0, FUNC_ONE, 0, 0, 0},
      {LSE_TRANSITIONS, FUNC_ZERO, 0, FUNC_ZERO, 0, 0, 0},
      {LSE_SPREAD_TIMESTEP, FUNC_ONE, 0, FUNC_ONE, 0, 0, 0},
      {LSE_SPREAD_LOCATION, FUNC_REGION_CENTRED, 0, FUNC_REGION_CENTRED, 0, 0, 0},
      {LSE_SPREAD_OPENINGS, FUNC_CONSTANT, -1.0, FUNC_ZERO, 0, 0, 0},
      {LSE_SPREAD_PROB_INIT, FUNC_ONE, 0, FUNC_ONE, 0, 0, 0},
      {LSE_START_EVENT, FUNC_ZERO, 0, FUNC_ZERO, 0, 0, 0},
      {LSE_END_EVENT, FUNC_ZERO, 0, FUNC_ZERO, 0, 0, 0},
      {LSE_FINAL_EVENT, FUNC_ZERO, 0, FUNC_ZERO, 0, 0, 0},
      {LSE_END_CLUSTER, FUNC_ZERO, 0, FUNC_ZERO, 0, 0, 0},
      {LSE_END_AGENT, FUNC_ZERO, 0, FUNC_ZERO, 0, 0, 0},
      {LSE_PATCH_IDENTITY, FUNC_UNDEFINED, 0, FUNC_UNDEFINED, 0, 0, 0},
  };
  for (int type : {LSE_TYPE_EVENT, LSE_TYPE_AGENT}) {
    const bool agent = type == LSE_TYPE_AGENT;
    LandscapeEvent e{};
    ASSERT_EQ(lse_set_event_defaults(&e, type), 1);
    EXPECT_EQ(e.type, type);
    EXPECT_EQ(e.spread_flag, agent ? 1 : 0);
    EXPECT_EQ(e.initiation_mode, agent ? 2 : 0);
    EXPECT_EQ(e.spread_mode, agent ? 2 : 0);
    EXPECT_EQ(e.next_instance, 1);
    EXPECT_EQ(e.registry, nullptr);
    for (const Default& d : table) {
      const Func& f = e.slots[d.slot].main;
      SCOPED_TRACE("type " + std::to_string(type) + " slot " + std::to_string(d.slot));
      EXPECT_EQ(f.kind, agent ? d.agent_kind : d.event_kind);
      // Coefficients are read for a CONSTANT alone, because another kind may have no array: the
      // ZERO slot checked after the release has a null coefs.
      if (f.kind == FUNC_CONSTANT) {
        EXPECT_EQ(f.coefs[0], agent ? d.agent_value : d.event_value);
      }
      if (f.kind == FUNC_REGION_WHOLE_MAP) {
        EXPECT_EQ(f.sub_count + f.coef_count, 0);
      }
      if (f.kind == FUNC_REGION_CENTRED) {
        // ASSERT rather than EXPECT, so that a shorter array ends the test before the reads below
        // run past it.
        ASSERT_EQ(f.coef_count, 3);
        EXPECT_EQ(f.sub_count, 0);
        EXPECT_EQ(f.coefs[0], 1.0);
        EXPECT_EQ(f.coefs[1], 1.0);
        EXPECT_EQ(f.coefs[2], 0.0);
      }
      EXPECT_EQ(e.options[d.slot], agent ? d.agent_option : d.event_option);
      EXPECT_EQ(e.slots[d.slot].preliminary.count + e.slots[d.slot].consequent.count, 0);
    }
    // Release leaves a defined state, not dangling pointers. The agent pass shows that the type is
    // really set back to EVENT, and SPREAD LOCATION is the slot to look at because it held three
    // coefficients until now.
    lse_free_event(&e);
    EXPECT_EQ(e.type, LSE_TYPE_EVENT);
    EXPECT_EQ(e.slots[LSE_SPREAD_LOCATION].main.kind, FUNC_ZERO);
    EXPECT_EQ(e.slots[LSE_SPREAD_LOCATION].main.coefs, nullptr);
  }
}

// One row of inputs with the mode and log text they must give. prob_value is ignored for FUNC_ONE,
// and count_given chooses between a count of 5.0 and one of -1.0, which stands for no count.
struct ModeCase {
  int prob_kind;  // FUNC_ONE or FUNC_CONSTANT
  double prob_value;
  int prob_options;
  bool count_given;
  int count_options;
  int mode;
  const char* message;  // "" for none
};

// ce_set_function has to run first, since the coefficient written next belongs to the function it
// sets up.
void set_main(CellExpression* ce, int kind, double value) {
  ce_set_function(ce, kind, 0);
  if (kind == FUNC_CONSTANT) ce->main.coefs[0] = value;
}

// Mode 0 has two meanings here: visit every cell, or refused options. Probability 0.5 with options
// 5 and no count gives 0 and a message, while FUNC_ONE gives 0 and an empty log, so both results
// are checked. With a count, 0.5 gives mode 2 but -0.5 with the same options gives 6: a negative
// constant does not count as uniform.
TEST_F(LandscapeEventTest, SelectionModeFromProbabilityAndCount) {
  const ModeCase cases[] = {
      // no count: certain probabilities visit every cell
      {FUNC_ONE, 0, 0, false, 0, 0, ""},
      {FUNC_CONSTANT, 1.0, 2, false, 0, 0, ""},
      {FUNC_CONSTANT, 1.0, 1, false, 0, 1, ""},
      {FUNC_CONSTANT, 3.0, 6, false, 0, 1, ""},
      // no count, trials by the ordering options
      {FUNC_CONSTANT, 0.5, 0, false, 0, 4, ""},
      {FUNC_CONSTANT, 0.5, 1, false, 0, 12, ""},
      {FUNC_CONSTANT, 0.5, 2, false, 0, 8, ""},
      {FUNC_CONSTANT, 0.5, 3, false, 0, 15, ""},
      {FUNC_CONSTANT, 0.5, 4, false, 0, 5, ""},
      {FUNC_CONSTANT, 0.5, 6, false, 0, 9, ""},
      {FUNC_CONSTANT, 0.5, 5, false, 0, 0,
       "Cannot mix random and ordered with absolute initiation"},
      {FUNC_CONSTANT, 0.5, 7, false, 0, 0,
       "Cannot mix random and reordered with absolute initiation"},
      // a count: uniform draws for uniform probabilities, else by the options
      {FUNC_CONSTANT, 0.5, 0, true, 0, 2, ""},
      {FUNC_CONSTANT, 0.0, 1, true, 2, 3, ""},
      {FUNC_CONSTANT, -0.5, 0, true, 0, 6, ""},
      {FUNC_CONSTANT, -0.5, 4, true, 3, 7, ""},
      {FUNC_CONSTANT, -0.5, 1, true, 0, 13, ""},
      {FUNC_CONSTANT, -0.5, 5, true, 2, 14, ""},
      {FUNC_CONSTANT, -0.5, 2, true, 1, 10, ""},
      {FUNC_CONSTANT, -0.5, 6, true, 2, 11, ""},
      {FUNC_CONSTANT, -0.5, 3, true, 0, 16, ""},
      {FUNC_CONSTANT, -0.5, 7, true, 2, 17, ""},
  };
  for (const ModeCase& c : cases) {
    CellExpression prob, count;
    // No registry is needed, as the rows use nothing but constants and FUNC_ONE.
    ce_init(&prob, nullptr);
    ce_init(&count, nullptr);
    set_main(&prob, c.prob_kind, c.prob_value);
    set_main(&count, FUNC_CONSTANT, c.count_given ? 5.0 : -1.0);
    EXPECT_EQ(lse_initiation_mode(&prob, c.prob_options, &count, c.count_options), c.mode)
        << c.prob_value << " options " << c.prob_options << " count " << c.count_given;
    // Taken on every pass, because a message left from a refused row would fail the next row that
    // expects silence.
    std::string log = take_log();
    if (*c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    ce_free(&prob);
    ce_free(&count);
  }
}

struct ValidatorCall {
  const CellExpression* ce;
  int scope, consequent, agent;
};
std::vector<ValidatorCall> g_calls;
// The slot to refuse, matched by address; null lets all slots pass.
const CellExpression* g_reject = nullptr;

// Stands in for the slot validator: notes the call and returns 0 for g_reject, 1 otherwise. The
// signature has no room for a context pointer, hence the globals.
int recording_validator(CellExpression* ce, func_scope_flags scope, func_scope_flags consequent,
                        int agent) {
  g_calls.push_back({ce, static_cast<int>(scope), static_cast<int>(consequent), agent});
  return ce != g_reject;
}

// Slot 17 is checked second, right after slot 0, and the others follow in ascending order. Without
// spreading, slots 8 to 11 are left out, which makes 14 calls instead of 18.
TEST_F(LandscapeEventTest, ValidationOrderScopesAndSpreadFlag) {
  lse_set_slot_validator(recording_validator);
  const int order[] = {0, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int spread : {0, 1}) {
    g_calls.clear();
    g_reject = nullptr;
    event_.spread_flag = spread;
    EXPECT_EQ(lse_validate_event(&event_), 1);
    std::vector<int> slots;
    // The validator receives pointers into event_.slots itself, so the difference is the slot's
    // index.
    for (const ValidatorCall& c : g_calls) slots.push_back(static_cast<int>(c.ce - event_.slots));
    std::vector<int> expected;
    for (int s : order)
      if (spread || s < 8 || s > 11) expected.push_back(s);
    EXPECT_EQ(slots, expected);
  }
  // Scope words of a few slots, events then agents.
  EXPECT_EQ(g_calls[0].scope, 0x7f);
  EXPECT_EQ(g_calls[0].consequent, 0x3f);
  // The calls are those of the last pass, with spreading on, where index 10 is slot 9. With
  // spreading off the same index would be slot 13.
  EXPECT_EQ(g_calls[10].scope, 0x0a);  // SPREAD LOCATION
  EXPECT_EQ(g_calls[10].consequent, 0x04);
  EXPECT_EQ(g_calls[10].agent, 0);
  event_.type = LSE_TYPE_AGENT;
  // Cleared so that the indexes below count from the first call of the agent validation.
  g_calls.clear();
  EXPECT_EQ(lse_validate_event(&event_), 1);
  EXPECT_EQ(g_calls[0].consequent, 0x7f);
  EXPECT_EQ(g_calls[10].consequent, 0x18);
  EXPECT_EQ(g_calls[10].agent, 1);
}

// The code belongs to the slot and not to its place in the order: PATCH IDENTITY returns -14
// although slot 17 is checked second.
TEST_F(LandscapeEventTest, FirstFailingSlotGivesItsCodeAndMessage) {
  struct Failure {
    int slot;
    int code;
    const char* word;
  };
  const Failure failures[] = {
      {LSE_INITIAL_STATE, -2, "INITIAL STATE"},
      {LSE_PATCH_IDENTITY, -14, "PATCH IDENTITY"},
      {LSE_TRANSITIONS, -9, "Transition Specifications"},
      {LSE_SPREAD_PROB_INIT, -13, "SPREAD PROB INIT"},
      {LSE_FINAL_EVENT, -15, "FINAL EVENT"},
      {LSE_END_AGENT, -17, "END AGENT"},
  };
  lse_set_slot_validator(recording_validator);
  // Needed for the SPREAD PROB INIT row; without spreading that slot is not validated and the
  // result would be 1.
  event_.spread_flag = 1;
  for (const Failure& f : failures) {
    g_reject = &event_.slots[f.slot];
    EXPECT_EQ(lse_validate_event(&event_), f.code);
    EXPECT_EQ(take_log(), std::string("Marbo Error : Landscape event: fire : Invalid Property: ") +
                              f.word + "\n");
  }
  // An invalid spread slot passes while the event does not spread.
  event_.spread_flag = 0;
  g_reject = &event_.slots[LSE_SPREAD_LOCATION];
  EXPECT_EQ(lse_validate_event(&event_), 1);
  // A missing registry.
  Registry* r = event_.registry;
  // Code -1 is kept for the registry; the slot codes start at -2. The pointer is put back
  // afterwards so that TearDown releases the event as SetUp built it.
  event_.registry = nullptr;
  EXPECT_EQ(lse_validate_event(&event_), -1);
  EXPECT_NE(take_log().find("Invalid Registry for Landscape event: fire (in module LSE)"),
            std::string::npos);
  event_.registry = r;
}

// Without an installed validator the slots go through the expression validator.
TEST_F(LandscapeEventTest, DefaultValidatorIsTheExpressionValidator) {
  EXPECT_EQ(lse_hooks().validate_slot, &ce_validate);
  // The untouched defaults must pass first, so that the failure below can come only from the slot
  // changed here.
  EXPECT_EQ(lse_validate_event(&event_), 1);
  CellExpression& slot = event_.slots[LSE_RETURN_TIME];
  ASSERT_EQ(ce_set_function(&slot, FUNC_VARIABLE, 0), 1);
  slot.main.first_var = 999;  // no such variable
  EXPECT_EQ(lse_validate_event(&event_), -3);
  EXPECT_NE(take_log().find("Invalid Property: RETURN TIME"), std::string::npos);
}

LandscapeEvent* g_started = nullptr;
// Returns 7, unlike the usual 1 or -1, so the test can tell that lse_schedule_event hands back the
// init handler's own result.
int test_init(LandscapeEvent* e) {
  g_started = e;
  return 7;
}
int32_t test_occurrence(void*, int32_t) { return 1; }

TEST_F(LandscapeEventTest, SchedulingInstallsHandlersAndCallsTheInit) {
  lse_set_type_handlers(LSE_TYPE_AGENT, test_init, test_occurrence);
  event_.type = LSE_TYPE_AGENT;
  // A value other than 1, to show that scheduling resets it.
  event_.next_instance = 9;
  g_started = nullptr;
  EXPECT_EQ(lse_schedule_event(&event_), 7);
  EXPECT_EQ(g_started, &event_);
  EXPECT_EQ(event_.init_handler, test_init);
  EXPECT_EQ(event_.occurrence_handler, test_occurrence);
  EXPECT_EQ(event_.next_instance, 1);
  EXPECT_EQ(take_log(), "");
}

TEST_F(LandscapeEventTest, SchedulingRefusals) {
  EXPECT_EQ(lse_schedule_event(nullptr), -1);
  EXPECT_EQ(take_log(),
            "Marbo Error : Attempt to schedule a NULL landscape event. (in module LSE)\n");

  // Both types get past validation and fail at the handler, with next_instance already reset from
  // 4 to 1.
  for (int type : {0, 5}) {
    event_.type = type;
    event_.next_instance = 4;
    EXPECT_EQ(lse_schedule_event(&event_), -1);
    EXPECT_EQ(event_.next_instance, 1);
    EXPECT_EQ(take_log(), type == 0 ? "Marbo Error : No event handler specified for event: fire\n"
                                      " (in module LSE)\n"
                                    : "Marbo Error : Unrecognized event handler (5) specified for "
                                      "event: fire\n (in module LSE)\n");
  }

  event_.type = LSE_TYPE_EVENT;
  lse_set_slot_validator(recording_validator);
  // Here next_instance stays 4, so validation comes before the reset. The slot's own code -3 is
  // logged as a message but reaches the caller as -1.
  g_reject = &event_.slots[LSE_RETURN_TIME];
  event_.next_instance = 4;
  EXPECT_EQ(lse_schedule_event(&event_), -1);
  EXPECT_EQ(event_.next_instance, 4);  // not started
  EXPECT_EQ(
      take_log(),
      "Marbo Error : Landscape event: fire : Invalid Property: RETURN TIME\n"
      "Marbo Error : Attempt to schedule an invalid landscape event: fire. (in module LSE)\n");
}

int g_occurrences = 0;
// Counts calls with flag 0 and non-null data; others are answered with 1 but not counted.
int32_t counting_occurrence(void* data, int32_t flag) {
  if (flag == 0 && data) ++g_occurrences;
  return 1;
}

// lse_start_now serves as the init handler, so scheduling the event queues its occurrence and
// sim_run then carries it out. The count is read after the queue is cleared, so a further flag 0
// call made while clearing would show up too.
TEST_F(LandscapeEventTest, StartNowSchedulesOneOccurrenceNow) {
  lse_set_type_handlers(LSE_TYPE_EVENT, lse_start_now, counting_occurrence);
  g_occurrences = 0;
  sim_set_length(10.0);
  ASSERT_EQ(lse_schedule_event(&event_), 1);
  sim_run(1);
  sim_clear_events(1);
  EXPECT_EQ(g_occurrences, 1);
}

}  // namespace
