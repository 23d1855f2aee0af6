// The evaluator: the table of evaluation routines, one per function kind, the entry points
// that evaluate expressions and run assignment lists, and the evaluation context.
//
// To evaluate a node, call the routine that function_handlers holds for its kind and multiply
// the result by the node's multiplier (eval/operands.h: fn_value). Handlers reach the variables
// through the context (fn_registry, fn_frame) that the last entry point set. The context, the
// caches and the once-flags belong to the simulation thread; another thread evaluates only
// while the simulation thread is paused at a safe point, bracketing its work with
// fn_save_context and fn_restore_context.
#pragma once

#include <cstdint>

#include "expr/assign_list.h"
#include "expr/func.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

// Value handlers take the node and return its value without the node's multiplier.
using FuncHandler = double (*)(Func* node);
// Region handlers (REGION WHOLE MAP .. REGION LOCATION LIST) write the cell indices of the
// region into locations (nothing when it is null) and return how many there are; no
// multiplier applies.
using RegionHandler = double (*)(Func* node, int32_t* locations);

// Slot k holds the value handler of kind k. The slots of region kinds hold a routine that
// counts the region (its region handler with no array).
extern FuncHandler function_handlers[FUNC_KIND_COUNT];
// Slot k holds the region handler of region kind k; null for other kinds.
extern RegionHandler function_region_handlers[FUNC_KIND_COUNT];

// Builds the tables once: every slot gets a placeholder, then every family installs its
// handlers. The entry points call it on first use; calling it again does nothing.
void fn_init_handlers();

// Installers' API: put a handler in the slot of a kind. fn_set_region_handler accepts region
// kinds only. The structured-variable kinds go through eval/structured_slots.h.
void fn_set_handler(FuncKind kind, FuncHandler handler);
void fn_set_region_handler(FuncKind kind, RegionHandler handler);

// The evaluation context.
extern Registry* fn_registry;
extern VariableFrame* fn_frame;

// Least column, greatest column, least row, greatest row of the area touched by the last
// cost-surface spread.
extern int32_t fn_region_cache[4];

// Cumulative class weights of the classified distributions; grows on demand, kept between
// evaluations.
extern double* fn_classified_buffer;
extern int32_t fn_classified_capacity;
// Room for n doubles in fn_classified_buffer; null when it cannot grow (the old buffer kept).
double* fn_classified_reserve(int32_t n);

// Warnings that are logged once per program run; never re-armed.
enum FnOnceWarning : int {
  FN_ONCE_MODULO = 0,   // MODULO by zero
  FN_ONCE_DIVIDE = 1,   // DIVIDE and BIVARIATE DIVIDE by zero
  FN_ONCE_COMBINE = 2,  // COMBINE OVER REGION by zero
};
// Logs text through log_text the first time for the warning; true when it did.
bool fn_log_once(FnOnceWarning which, const char* text);
// True while the warning has not been logged yet.
bool fn_once_armed(FnOnceWarning which);

// The record through which INITIALIZE and TERMINATE store: a location < 0 means every cell.
// Faults (a computed index or location out of range) are reported once for node when one is
// given, else each time.
struct StoreTarget {
  int32_t code;
  int32_t element;
  int32_t index_var;      // 0 none
  int32_t index_element;
  int32_t stride;
  int32_t location;
  double value;
  Func* node = nullptr;
};

// Entry points. Each sets the context and leaves it set.
double fn_evaluate(Registry* registry, Func* node, VariableFrame* frame);
// Number of locations written (the region handler's result truncated toward zero).
int32_t fn_evaluate_region(Registry* registry, Func* node, VariableFrame* frame,
                           int32_t* locations);
void fn_assign_all(AssignmentList* list, Registry* registry, VariableFrame* frame,
                   int all_cells);
void fn_assign_at(AssignmentList* list, int32_t location, Registry* registry,
                  VariableFrame* frame);
// Uses the current context.
void fn_store_value(StoreTarget target);

// A single save slot: these brackets do not nest.
void fn_save_context();
void fn_restore_context();

// Called at every run's start: zeroes fn_region_cache and re-arms the once-per-run report of
// reads without data.
void fn_reset_region_cache();
void fn_free_classified_buffer();

// Handlers of the evaluator's own kinds.
double fn_zero(Func* node);
double fn_one(Func* node);
double fn_constant(Func* node);
double fn_variable(Func* node);
double fn_call_function(Func* node);
double fn_undefined(Func* node);

// Container handle of a structured-variable node: its first sub-expression (a VARIABLE node)
// read by the variable rule, truncated toward zero, without that node's multiplier; 0 when
// the node has no sub-expression.
double fn_struct_handle(Func* node);

// Deepest nesting of FUNCTION CALL; a deeper call is reported and gives 0.
inline constexpr int FN_MAX_CALL_DEPTH = 256;
