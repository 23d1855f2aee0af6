// The definition of one landscape event or landscape agent: everything read from one
// landscape event file, with its 18 property slots, its two cell-selection modes and the start
// of its scheduling. Errors are reported with the module word "LSE".
#pragma once

#include <cstdint>

#include "expr/cell_expression.h"
#include "expr/scope_flags.h"
#include "expr/validate.h"
#include "runtime/event_list.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

// Property slots, in slot order.
enum LseSlot : int {
  LSE_INITIAL_STATE = 0,
  LSE_RETURN_TIME = 1,
  LSE_EVENT_LOCATION = 2,
  LSE_NUMBER_OF_EVENTS = 3,
  LSE_NUMBER_OF_CLUSTERS = 4,
  LSE_NUMBER_OF_ACTIVE_CELLS = 5,
  LSE_PROB_INIT = 6,
  LSE_TRANSITIONS = 7,
  LSE_SPREAD_TIMESTEP = 8,
  LSE_SPREAD_LOCATION = 9,
  LSE_SPREAD_OPENINGS = 10,
  LSE_SPREAD_PROB_INIT = 11,
  LSE_START_EVENT = 12,
  LSE_END_EVENT = 13,
  LSE_FINAL_EVENT = 14,
  LSE_END_CLUSTER = 15,
  LSE_END_AGENT = 16,
  LSE_PATCH_IDENTITY = 17,
};
inline constexpr int LSE_SLOT_COUNT = 18;

// Event types.
inline constexpr int32_t LSE_TYPE_NONE = 0;
inline constexpr int32_t LSE_TYPE_EVENT = 1;
inline constexpr int32_t LSE_TYPE_AGENT = 2;

inline constexpr int LSE_NAME_SIZE = 40;  // 39 characters and a NUL

// Option words of the slots. Replacement flag (NUMBER OF EVENTS, NUMBER OF CLUSTERS, NUMBER OF
// ACTIVE CELLS, SPREAD OPENINGS): 1 with replacement; NUMBER OF CLUSTERS adds
// LSE_OPTION_WHILE for its WHILE form until the selection modes are derived. Ordering bits
// (PROB INIT, SPREAD PROB INIT). SPREAD TIMESTEP: 1 for an absolute time.
inline constexpr int32_t LSE_OPTION_WITH_REPLACEMENT = 1;
inline constexpr int32_t LSE_OPTION_WHILE = 2;
inline constexpr int32_t LSE_ORDER_ORDERED = 1;
inline constexpr int32_t LSE_ORDER_RECOMPUTE = 2;
inline constexpr int32_t LSE_ORDER_RANDOM = 4;
inline constexpr int32_t LSE_OPTION_ABSOLUTE = 1;

// Selection-mode codes 0 to 17 (how initiation cells and spread recipients are chosen).
enum LseSelectionMode : int32_t {
  LSE_SELECT_ALL = 0,
  LSE_SELECT_ALL_SHUFFLED = 1,
  LSE_SELECT_UNIFORM_COUNT = 2,
  LSE_SELECT_UNIFORM_WHILE = 3,
  LSE_SELECT_TRIALS_REVERSE = 4,
  LSE_SELECT_TRIALS_SHUFFLED = 5,
  LSE_SELECT_WEIGHTED_COUNT = 6,
  LSE_SELECT_WEIGHTED_WHILE = 7,
  LSE_SELECT_TRIALS_REVERSE_RECOMPUTE = 8,
  LSE_SELECT_TRIALS_SHUFFLED_RECOMPUTE = 9,
  LSE_SELECT_WEIGHTED_COUNT_RECOMPUTE = 10,
  LSE_SELECT_WEIGHTED_WHILE_RECOMPUTE = 11,
  LSE_SELECT_TRIALS_ORDERED = 12,
  LSE_SELECT_HIGHEST_COUNT = 13,
  LSE_SELECT_HIGHEST_WHILE = 14,
  LSE_SELECT_TRIALS_ORDERED_RECOMPUTE = 15,
  LSE_SELECT_HIGHEST_COUNT_RECOMPUTE = 16,
  LSE_SELECT_HIGHEST_WHILE_RECOMPUTE = 17,
};

struct LandscapeEvent;

// The init handler, called once per run by lse_schedule_event; 1 or -1.
using LseInitHandler = int (*)(LandscapeEvent* event);

struct LandscapeEvent {
  int32_t type;                          // LSE_TYPE_*
  LseInitHandler init_handler;           // installed at every scheduling
  SimEventHandler occurrence_handler;    // what instances (populations) are scheduled with
  char name[LSE_NAME_SIZE];              // used in messages
  int32_t next_instance;                 // number of the next instance; 1 at every run's start
  Registry* registry;                    // owned
  VariableFrame* frame;                  // owned
  double* current_vars;                  // variables of the last instance created; not owned
  int32_t initiation_mode;               // LseSelectionMode of initiation cells
  int32_t spread_mode;                   // LseSelectionMode of spread recipients
  CellExpression slots[LSE_SLOT_COUNT];  // refer to registry and frame without owning them
  int32_t spread_flag;                   // the spread slots are validated and used when set
  int32_t options[LSE_SLOT_COUNT];       // the option word of each slot
};

// Empty record: no name, registry or frame, type 1, no handlers, modes and spread flag 0, every
// slot a fresh cell expression (ZERO, no lists) with option word 0. Frees nothing.
int lse_init_event(LandscapeEvent* event);
// lse_init_event, then the defaults of type 1 (event) or 2 (agent); 1, or -1 when a default
// expression cannot be created.
int lse_set_event_defaults(LandscapeEvent* event, int type);
// Frees the frame, the registry and every slot, and leaves the record as lse_init_event does.
void lse_free_event(LandscapeEvent* event);

// 1 when valid, else the negative code of the first slot that fails (-1 for the registry).
int lse_validate_event(LandscapeEvent* event);

// The selection mode from a probability slot (with its ordering options) and a count slot
// (with its option word).
int lse_initiation_mode(const CellExpression* prob, int32_t prob_options,
                        const CellExpression* count, int32_t count_options);

// Validates the event, installs its handlers by type, resets the next instance number and
// calls the init handler; its result, or -1.
int lse_schedule_event(LandscapeEvent* event);

// Schedules one counted occurrence of the event now with its occurrence handler.
int lse_start_now(LandscapeEvent* event);
// An occurrence that does nothing.
int32_t lse_occurrence_nothing(void* data, int32_t flag);

// How a slot is validated (cell expression, scope word of the main expression and the
// preliminary list, scope word of the consequent list, agent flag); 1 valid, 0 invalid.
using LseSlotValidator = int (*)(CellExpression* ce, func_scope_flags scope,
                                 func_scope_flags consequent_scope, int agent);

// The routines that landscape events call, installed in one call; each member defaults to the
// real routine. The slot validator is the expression validator; the init and occurrence
// handlers of each type (1 event, 2 agent) are those of its life cycle.
// The life cycle's handlers of landscape events (engine/life_cycle.h).
int lse_landscape_init(LandscapeEvent* event);
int32_t lse_landscape_occurrence(void* instance, int32_t flag);

// The handlers of landscape agents (engine/agent_handlers.h).
int agent_event_init(LandscapeEvent* event);
int32_t agent_step_callback(void* population, int32_t flag);

struct LseHooks {
  LseSlotValidator validate_slot = ce_validate;
  LseInitHandler event_init = lse_landscape_init;
  SimEventHandler event_occurrence = lse_landscape_occurrence;
  LseInitHandler agent_init = agent_event_init;
  SimEventHandler agent_occurrence = agent_step_callback;
};

// Replaces the hooks (null members take the defaults); lse_install_hooks({}) restores them all.
void lse_install_hooks(const LseHooks& hooks);
// The hooks in force.
const LseHooks& lse_hooks();

// Shorthands that change part of the hooks in force: the init and occurrence handlers of a
// type (1 or 2; returns 1, or -1 for another type), the slot validator. Null takes the
// default.
int lse_set_type_handlers(int type, LseInitHandler init, SimEventHandler occurrence);
void lse_set_slot_validator(LseSlotValidator validator);
