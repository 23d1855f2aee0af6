// The evaluator: the table of evaluation routines, one per function kind, and the entry points
// that evaluate expressions and run assignment lists.
//
// To evaluate a node, call the routine that function_handlers holds for its kind with the
// evaluation context (eval/eval_context.h) and multiply the result by the node's multiplier
// (eval/operands.h: fn_value). Handlers reach the variables only through the context they are
// given. The caches and the once-flags belong to the simulation thread; another thread
// evaluates only while the simulation thread is paused at a safe point, in a context of its
// own.
#pragma once

#include <cstdint>

#include "eval/eval_context.h"
#include "expr/assign_list.h"
#include "expr/func.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

// Value handlers take the context and the node and return the node's value without its
// multiplier.
using FuncHandler = double (*)(EvalContext& cx, Func* node);
// Region handlers (REGION WHOLE MAP .. REGION LOCATION LIST) write the cell indices of the
// region into locations (nothing when it is null) and return how many there are; no
// multiplier applies.
using RegionHandler = double (*)(EvalContext& cx, Func* node, int32_t* locations);

// Slot k holds the value handler of kind k, initialised from the handler column of the kinds
// table (expr/func_kinds.def). The slots of region kinds hold a routine that counts the region
// (its region handler with no array).
extern FuncHandler function_handlers[FUNC_KIND_COUNT];
// Slot k holds the region handler of region kind k; null for other kinds.
extern RegionHandler function_region_handlers[FUNC_KIND_COUNT];

// Replace the routine in the slot of a kind (tests). fn_set_region_handler accepts region kinds
// only.
void fn_set_handler(FuncKind kind, FuncHandler handler);
void fn_set_region_handler(FuncKind kind, RegionHandler handler);

// Least column, greatest column, least row, greatest row of the area touched by the last
// cost-surface spread.
extern int32_t fn_region_cache[4];

// The classified buffer of the program's scratch (fn_program_scratch): cumulative class weights
// of the classified distributions; grows on demand, kept between evaluations.
extern double*& fn_classified_buffer;
extern int32_t& fn_classified_capacity;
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
  int32_t index_var;  // 0 none
  int32_t index_element;
  int32_t stride;
  int32_t location;
  double value;
  Func* node = nullptr;
};

// Entry points. Those given a registry and a frame evaluate in a fresh context of depth 0 and
// the program's scratch, and make that pair the calling thread's current context
// (fn_current_context) from then on; those given a context evaluate in it. Either way the
// context is the current one while the entry point runs.
double fn_evaluate(Registry* registry, Func* node, VariableFrame* frame);
double fn_evaluate(EvalContext& cx, Func* node);
// Number of locations written (the region handler's result truncated toward zero).
int32_t fn_evaluate_region(Registry* registry, Func* node, VariableFrame* frame,
                           int32_t* locations);
int32_t fn_evaluate_region(EvalContext& cx, Func* node, int32_t* locations);
void fn_assign_all(AssignmentList* list, Registry* registry, VariableFrame* frame, int all_cells);
void fn_assign_all(EvalContext& cx, AssignmentList* list, int all_cells);
void fn_assign_at(AssignmentList* list, int32_t location, Registry* registry, VariableFrame* frame);
void fn_assign_at(EvalContext& cx, AssignmentList* list, int32_t location);
// Without a context: stores through the calling thread's current context.
void fn_store_value(StoreTarget target);
void fn_store_value(EvalContext& cx, StoreTarget target);

// Save and restore the context that the calling thread's entry points without a context left
// current; the brackets nest (each restore takes back the latest save not yet restored; a
// restore without a save does nothing).
// EvalContextGuard is the scoped form.
void fn_save_context();
void fn_restore_context();

// Called at every run's start: zeroes fn_region_cache and re-arms the once-per-run report of
// reads without data.
void fn_reset_region_cache();
void fn_free_classified_buffer();

// Container handle of a structured-variable node: its first sub-expression (a VARIABLE node)
// read by the variable rule without that node's multiplier, truncated toward zero to 64 bits
// with the low 32 bits kept as a signed integer (NaN and values beyond the 64-bit range give
// 0); 0 when the node has no sub-expression.
double fn_struct_handle(EvalContext& cx, Func* node);

// Deepest nesting of FUNCTION CALL; a deeper call is reported and gives 0.
inline constexpr int FN_MAX_CALL_DEPTH = 256;
