// Landscape event definitions: defaults, release, validation, selection modes, scheduling.
#include "engine/landscape_event.h"

#include <cstdio>
#include <cstring>

#include "engine/life_cycle.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"

namespace {

// Prepares landscape events for a run and hands them to their handlers. An event first gets
// defaults in its property slots; scheduling then checks the slots in table order, copies the
// handlers for the event's type from one shared hook set into the event, and calls the init
// handler. Hooks therefore have to be installed before an event is scheduled to have an effect on
// it. A separate function turns a probability, a count and their options into a selection mode.
// Release returns an event to its blank state.
LseHooks g_hooks;

int set_kind(CellExpression* ce, int kind) { return ce_set_function(ce, kind, 0); }

int set_constant(CellExpression* ce, double value) {
  if (ce_set_function(ce, FUNC_CONSTANT, 0) < 0) return -1;
  ce->main.coefs[0] = value;
  return 1;
}

// The coefficient count is tested here so that callers may read coefs[0] once this holds.
bool is_constant(const Func& f) { return f.kind == FUNC_CONSTANT && f.coef_count > 0; }

// A count property is not given while it holds CONSTANT -1.0.
bool count_given(const CellExpression* count) {
  return !(is_constant(count->main) && count->main.coefs[0] == -1.0);
}
// CONSTANT 1.0 or more counts as certain, the same as ONE; CONSTANT 0.3 does not.
bool prob_certain(const CellExpression* prob) {
  return prob->main.kind == FUNC_ONE || (is_constant(prob->main) && prob->main.coefs[0] >= 1.0);
}
// A constant gives every cell the same weight, so its size is irrelevant once a count is given:
// CONSTANT 0.3 is uniform though not certain. A negative constant is not uniform.
bool prob_uniform(const CellExpression* prob) {
  return prob->main.kind == FUNC_ONE || (is_constant(prob->main) && prob->main.coefs[0] >= 0.0);
}

// One row per checked slot: the scope and consequent masks passed to the validator for each event
// type, then the code returned and the word reported on failure. Rows marked spread apply only
// while the event's spread_flag is set.
struct SlotCheck {
  int slot;
  int event_scope, event_consequent;
  int agent_scope, agent_consequent;
  int code;
  const char* word;
  bool spread;
};

// Validation order, scope words and failure codes of the slots.
const SlotCheck kChecks[] = {
    {LSE_INITIAL_STATE, 0x7f, 0x3f, 0x7f, 0x7f, -2, "INITIAL STATE", false},
    {LSE_PATCH_IDENTITY, 0x7f, 0x7e, 0x7f, 0x7e, -14, "PATCH IDENTITY", false},
    {LSE_RETURN_TIME, 0x3f, 0x3f, 0x7f, 0x7f, -3, "RETURN TIME", false},
    {LSE_EVENT_LOCATION, 0x3f, 0x3e, 0x3f, 0x3e, -4, "EVENT LOCATION", false},
    {LSE_NUMBER_OF_EVENTS, 0x7f, 0x3f, 0x7f, 0x3f, -5, "NUMBER OF EVENTS", false},
    {LSE_NUMBER_OF_CLUSTERS, 0x3f, 0x1a, 0x3f, 0x1f, -6, "NUMBER OF CLUSTERS", false},
    {LSE_NUMBER_OF_ACTIVE_CELLS, 0x1f, 0x1a, 0x1f, 0x1a, -7, "NUMBER OF ACTIVE CELLS", false},
    {LSE_PROB_INIT, 0x3e, 0x1a, 0x3e, 0x1a, -8, "PROB INIT", false},
    {LSE_TRANSITIONS, 0x1a, 0x1a, 0x1a, 0x1a, -9, "Transition Specifications", false},
    {LSE_SPREAD_TIMESTEP, 0x1a, 0x1a, 0x3f, 0x3f, -10, "SPREAD TIMESTEP", true},
    {LSE_SPREAD_LOCATION, 0x0a, 0x04, 0x0a, 0x18, -11, "SPREAD LOCATION", true},
    {LSE_SPREAD_OPENINGS, 0x1a, 0x00, 0x1a, 0x00, -12, "SPREAD OPENINGS", true},
    {LSE_SPREAD_PROB_INIT, 0x04, 0x00, 0x18, 0x18, -13, "SPREAD PROB INIT", true},
    {LSE_START_EVENT, 0x3f, 0x3f, 0x3f, 0x3f, -15, "START EVENT", false},
    {LSE_END_EVENT, 0x3f, 0x3f, 0x3f, 0x3f, -15, "END EVENT", false},
    {LSE_FINAL_EVENT, 0x3f, 0x3f, 0x3f, 0x3f, -15, "FINAL EVENT", false},
    {LSE_END_CLUSTER, 0x1e, 0x1e, 0x1e, 0x1e, -16, "END CLUSTER", false},
    {LSE_END_AGENT, 0x1a, 0x1a, 0x1a, 0x1a, -17, "END AGENT", false},
};

}  // namespace

// Replaces the whole set. A null member falls back to its default rather than keeping the
// installed one, so the hooks can be called without a null test.
void lse_install_hooks(const LseHooks& hooks) {
  const LseHooks defaults;
  g_hooks.validate_slot = hooks.validate_slot ? hooks.validate_slot : defaults.validate_slot;
  g_hooks.event_init = hooks.event_init ? hooks.event_init : defaults.event_init;
  g_hooks.event_occurrence =
      hooks.event_occurrence ? hooks.event_occurrence : defaults.event_occurrence;
  g_hooks.agent_init = hooks.agent_init ? hooks.agent_init : defaults.agent_init;
  g_hooks.agent_occurrence =
      hooks.agent_occurrence ? hooks.agent_occurrence : defaults.agent_occurrence;
}

const LseHooks& lse_hooks() { return g_hooks; }

void lse_set_slot_validator(LseSlotValidator validator) {
  // Starts from a copy of the current hooks, since installing a set with the other members null
  // would reset them to their defaults.
  LseHooks hooks = g_hooks;
  hooks.validate_slot = validator;
  lse_install_hooks(hooks);
}

// Changes the two handlers of one type and keeps the rest; a null handler restores that type's
// default. Events scheduled earlier keep the handlers already copied into them.
int lse_set_type_handlers(int type, LseInitHandler init, SimEventHandler occurrence) {
  if (type != LSE_TYPE_EVENT && type != LSE_TYPE_AGENT) return -1;
  LseHooks hooks = g_hooks;
  (type == LSE_TYPE_EVENT ? hooks.event_init : hooks.agent_init) = init;
  (type == LSE_TYPE_EVENT ? hooks.event_occurrence : hooks.agent_occurrence) = occurrence;
  lse_install_hooks(hooks);
  return 1;
}

int lse_start_now(LandscapeEvent* event) {
  if (!event) return 1;
  // The handler is the one lse_schedule_event stored; after lse_init_event alone it is null, so
  // the event must have been scheduled first.
  return sim_schedule_event(0.0, event->occurrence_handler, event, 1) == 1 ? 1 : -1;
}

int32_t lse_occurrence_nothing(void*, int32_t) { return 1; }

// Overwrites the registry and frame pointers without releasing anything, so an event that still
// owns them goes through lse_free_event instead.
int lse_init_event(LandscapeEvent* event) {
  event->type = LSE_TYPE_EVENT;
  event->init_handler = nullptr;
  event->occurrence_handler = nullptr;
  event->name[0] = '\0';
  event->next_instance = 1;
  event->registry = nullptr;
  event->frame = nullptr;
  event->current_vars = nullptr;
  event->initiation_mode = 0;
  event->spread_mode = 0;
  event->spread_flag = 0;
  for (int i = 0; i < LSE_SLOT_COUNT; ++i) {
    ce_init(&event->slots[i], nullptr);
    event->options[i] = 0;
  }
  return 1;
}

int lse_set_event_defaults(LandscapeEvent* event, int type) {
  lse_init_event(event);
  event->type = type;
  const bool agent = type == LSE_TYPE_AGENT;
  CellExpression* s = event->slots;
  int ok = 1;
  // A failure is remembered but does not stop the filling: the remaining slots still get their
  // defaults, and the result is -1.
  auto check = [&ok](int r) {
    if (r < 0) ok = -1;
  };
  check(set_kind(&s[LSE_INITIAL_STATE], FUNC_ONE));
  check(set_kind(&s[LSE_RETURN_TIME], FUNC_ZERO));
  check(set_kind(&s[LSE_EVENT_LOCATION], FUNC_REGION_WHOLE_MAP));
  check(set_kind(&s[LSE_NUMBER_OF_EVENTS], FUNC_ONE));
  // For an event, -1.0 is the value count_given reads as no count, so the probability alone
  // decides; an agent gets a real count of one.
  check(agent ? set_kind(&s[LSE_NUMBER_OF_CLUSTERS], FUNC_ONE)
              : set_constant(&s[LSE_NUMBER_OF_CLUSTERS], -1.0));
  check(set_kind(&s[LSE_NUMBER_OF_ACTIVE_CELLS], FUNC_ONE));
  check(set_kind(&s[LSE_PROB_INIT], FUNC_ONE));
  check(set_kind(&s[LSE_TRANSITIONS], FUNC_ZERO));
  check(set_kind(&s[LSE_SPREAD_TIMESTEP], FUNC_ONE));
  // The three coefficients are written only after checking that the function has room for them.
  if (set_kind(&s[LSE_SPREAD_LOCATION], FUNC_REGION_CENTRED) > 0 &&
      s[LSE_SPREAD_LOCATION].main.coef_count >= 3) {
    s[LSE_SPREAD_LOCATION].main.coefs[0] = 1.0;
    s[LSE_SPREAD_LOCATION].main.coefs[1] = 1.0;
    s[LSE_SPREAD_LOCATION].main.coefs[2] = 0.0;
  } else {
    ok = -1;
  }
  check(agent ? set_kind(&s[LSE_SPREAD_OPENINGS], FUNC_ZERO)
              : set_constant(&s[LSE_SPREAD_OPENINGS], -1.0));
  check(set_kind(&s[LSE_SPREAD_PROB_INIT], FUNC_ONE));
  for (int slot : {LSE_START_EVENT, LSE_END_EVENT, LSE_FINAL_EVENT, LSE_END_CLUSTER, LSE_END_AGENT})
    check(set_kind(&s[slot], FUNC_ZERO));
  check(set_kind(&s[LSE_PATCH_IDENTITY], FUNC_UNDEFINED));
  const int32_t replacement = agent ? 1 : 0;
  for (int slot : {LSE_NUMBER_OF_EVENTS, LSE_NUMBER_OF_CLUSTERS, LSE_NUMBER_OF_ACTIVE_CELLS})
    event->options[slot] = replacement;
  event->spread_flag = agent ? 1 : 0;
  // For an event this matches what lse_initiation_mode returns for the defaults above: no count,
  // probability ONE and option 0 give LSE_SELECT_ALL.
  event->initiation_mode = agent ? LSE_SELECT_UNIFORM_COUNT : LSE_SELECT_ALL;
  event->spread_mode = event->initiation_mode;
  return ok;
}

void lse_free_event(LandscapeEvent* event) {
  if (!event) return;
  Registry* registry = event->registry;
  VariableFrame* frame = event->frame;
  // The frame goes before the registry, because releasing it takes the registry as an argument.
  // The local copies are then used only to recognise shared pointers in the slots.
  if (frame) registry_free_frame(registry, frame);
  registry_free(registry);
  for (CellExpression& ce : event->slots) {
    // Slots share the event's registry and frame; a slot's own ones are its to free.
    if (ce.registry == registry) ce.registry = nullptr;
    if (ce.frame == frame) ce.frame = nullptr;
    ce_free(&ce);
  }
  lse_init_event(event);
}

// Returns 1, -1 for a bad registry, or the code of the first failing slot. With both INITIAL STATE
// and RETURN TIME invalid, only -2 is returned and only the first is reported.
int lse_validate_event(LandscapeEvent* event) {
  if (!registry_validate(event ? event->registry : nullptr)) {
    char text[128];
    std::snprintf(text, sizeof text, "Invalid Registry for Landscape event: %s",
                  event ? event->name : "");
    report_error(text, "LSE");
    return -1;
  }
  const bool agent = event->type == LSE_TYPE_AGENT;
  for (const SlotCheck& c : kChecks) {
    // Without spread these slots go unchecked, so setting spread_flag later calls for a new
    // validation.
    if (c.spread && !event->spread_flag) continue;
    const int scope = agent ? c.agent_scope : c.event_scope;
    const int consequent = agent ? c.agent_consequent : c.event_consequent;
    if (!g_hooks.validate_slot(&event->slots[c.slot], scope, consequent, agent ? 1 : 0)) {
      char text[160];
      std::snprintf(text, sizeof text, "Landscape event: %s : Invalid Property: %s", event->name,
                    c.word);
      report_error(text, nullptr);
      return c.code;
    }
  }
  return 1;
}

// Without a count each cell stands on its own probability; with one, cells are picked until the
// count or condition is met. For CONSTANT 0.3 and option 0, a count of CONSTANT -1.0 gives
// LSE_SELECT_TRIALS_REVERSE, while CONSTANT 5.0 with count options below LSE_OPTION_WHILE gives
// LSE_SELECT_UNIFORM_COUNT.
int lse_initiation_mode(const CellExpression* prob, int32_t prob_options,
                        const CellExpression* count, int32_t count_options) {
  const int o = prob_options;
  if (!count_given(count)) {
    if (prob_certain(prob)) return (o == 0 || o == 2) ? LSE_SELECT_ALL : LSE_SELECT_ALL_SHUFFLED;
    // The options are not masked here, so a value outside 0 to 7 ends in LSE_SELECT_ALL.
    switch (o) {
      case 0: return LSE_SELECT_TRIALS_REVERSE;
      case 1: return LSE_SELECT_TRIALS_ORDERED;
      case 2: return LSE_SELECT_TRIALS_REVERSE_RECOMPUTE;
      case 3: return LSE_SELECT_TRIALS_ORDERED_RECOMPUTE;
      case 4: return LSE_SELECT_TRIALS_SHUFFLED;
      case 6: return LSE_SELECT_TRIALS_SHUFFLED_RECOMPUTE;
      case 5:
        report_error("Cannot mix random and ordered with absolute initiation", nullptr);
        return LSE_SELECT_ALL;
      case 7:
        report_error("Cannot mix random and reordered with absolute initiation", nullptr);
        return LSE_SELECT_ALL;
      default: return LSE_SELECT_ALL;
    }
  }
  const bool w = count_options >= LSE_OPTION_WHILE;
  // Tested before the options, which are ignored here: with equal weights, ordering or recomputing
  // would not change the choice.
  if (prob_uniform(prob)) return w ? LSE_SELECT_UNIFORM_WHILE : LSE_SELECT_UNIFORM_COUNT;
  // Only the low three bits count. Bit 1 selects the highest, bit 2 recomputes, and bit 4 makes no
  // difference: 6 acts like 2, and 4 like 0.
  switch (o & 7) {
    case 1:
    case 5: return w ? LSE_SELECT_HIGHEST_WHILE : LSE_SELECT_HIGHEST_COUNT;
    case 2:
    case 6: return w ? LSE_SELECT_WEIGHTED_WHILE_RECOMPUTE : LSE_SELECT_WEIGHTED_COUNT_RECOMPUTE;
    case 3:
    case 7: return w ? LSE_SELECT_HIGHEST_WHILE_RECOMPUTE : LSE_SELECT_HIGHEST_COUNT_RECOMPUTE;
    default: return w ? LSE_SELECT_WEIGHTED_WHILE : LSE_SELECT_WEIGHTED_COUNT;
  }
}

int lse_schedule_event(LandscapeEvent* event) {
  if (!event) {
    report_error("Attempt to schedule a NULL landscape event.", "LSE");
    return -1;
  }
  char text[160];
  // Every validation code becomes -1 here; the specific slot is known only from the report made by
  // lse_validate_event, which comes before this one.
  if (lse_validate_event(event) != 1) {
    std::snprintf(text, sizeof text, "Attempt to schedule an invalid landscape event: %s.",
                  event->name);
    report_error(text, "LSE");
    return -1;
  }
  int result = 1;
  if (event->type == LSE_TYPE_EVENT || event->type == LSE_TYPE_AGENT) {
    const bool agent = event->type == LSE_TYPE_AGENT;
    // Both handlers are stored before the init handler runs, so it can already start occurrences
    // through lse_start_now.
    event->init_handler = agent ? g_hooks.agent_init : g_hooks.event_init;
    event->occurrence_handler = agent ? g_hooks.agent_occurrence : g_hooks.event_occurrence;
  } else if (event->type == LSE_TYPE_NONE) {
    std::snprintf(text, sizeof text, "No event handler specified for event: %s\n", event->name);
    report_error(text, "LSE");
    result = -1;
  } else {
    std::snprintf(text, sizeof text, "Unrecognized event handler (%d) specified for event: %s\n",
                  event->type, event->name);
    report_error(text, "LSE");
    result = -1;
  }
  // Instance numbering restarts before the init handler runs, so scheduling the event again begins
  // at 1.
  event->next_instance = 1;
  if (result < 0) return -1;
  // The init handler's own result is passed on unchanged.
  return event->init_handler(event);
}
