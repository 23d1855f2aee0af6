// Block kinds: OVER REGION, OVER INDEX, AT LOCATION, WHILE, DECISION IF and SWITCH, the
// statements of the expression language. Each runs an assignment list, its body, once,
// repeatedly, at other locations or not at all, and restores every frame slot it moves.

#include <cstdint>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"
#include "eval/region_walk.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"

namespace {

inline bool has_assignments(const AssignmentList* list) { return list && list->count > 0; }

// Runs the body at the current location, or over the grid when there is none.
void run_in_place(EvalContext& cx, AssignmentList* body) {
  const int32_t* location = static_cast<const int32_t*>(cx.frame->slots[VAR_CODE_LOCATION]);
  if (location) fn_assign_at(cx, body, *location);
  else fn_assign_all(cx, body, 1);
}

// True when the run in progress has been asked to stop.
inline bool run_stopping() {
  return sim_is_running() &&
         (sim_state.load() == SIM_STOPPED || sim_loop_state.load() == SIM_STOPPED);
}

class BodyVisitor final : public EvalRegionVisitor {
 public:
  explicit BodyVisitor(AssignmentList* body)
      : EvalRegionVisitor(EvalRegionUse::Block), body(body) {}
  void visit(EvalContext& cx, int32_t location) override {
    if (body) fn_assign_at(cx, body, location);
  }
  AssignmentList* body;
};

}  // namespace

double fn_over_region(EvalContext& cx, Func* node) {
  if (fn_sub_total(node) < 1 || !func_kind_is_region(node->subs[0].kind)) return 1.0;
  BodyVisitor visitor(node->list);
  return fn_region_walk(cx, &node->subs[0], visitor) ? 1.0 : 0.0;
}

double fn_over_index(EvalContext& cx, Func* node) {
  if (fn_sub_total(node) < 1 || node->subs[0].kind != FUNC_INDEX_SEQUENCE) return 1.0;
  double from, to;
  Func* condition = fn_region_pair(cx, &node->subs[0], 1, &from, &to);
  int64_t first = truncate_to_int64(from);
  int64_t last = truncate_to_int64(to);
  if (first < INT32_MIN) first = INT32_MIN;
  if (last > INT32_MAX) last = INT32_MAX;
  AssignmentList* body = node->list;
  const int32_t* location = static_cast<const int32_t*>(cx.frame->slots[VAR_CODE_LOCATION]);
  const bool at_location = location != nullptr;
  const int32_t where = at_location ? *location : 0;
  void** slot = &cx.frame->slots[VAR_CODE_INDEX];
  void* saved = *slot;
  int32_t counter = 0;
  *slot = &counter;
  for (int64_t i = first; i <= last; ++i) {
    counter = static_cast<int32_t>(i);
    if (condition && !fn_holds(fn_value(cx, condition))) continue;
    if (at_location) fn_assign_at(cx, body, where);
    else fn_assign_all(cx, body, 1);
  }
  *slot = saved;
  return 1.0;
}

double fn_at_location(EvalContext& cx, Func* node) {
  if (fn_sub_total(node) < 1) return 1.0;
  const int64_t location = truncate_to_int64(fn_sub(cx, node, 0));
  const int64_t cells = int64_t{cx.registry->rows} * cx.registry->cols;
  if (location < 0 || location >= cells) return 1.0;
  void** slots = cx.frame->slots;
  void* saved_location = slots[VAR_CODE_LOCATION];
  void* saved_source = slots[VAR_CODE_SOURCE_LOCATION];
  int32_t here = static_cast<int32_t>(location);
  slots[VAR_CODE_SOURCE_LOCATION] = saved_location;
  slots[VAR_CODE_LOCATION] = &here;
  fn_assign_at(cx, node->list, here);
  slots[VAR_CODE_LOCATION] = saved_location;
  slots[VAR_CODE_SOURCE_LOCATION] = saved_source;
  return 1.0;
}

double fn_while(EvalContext& cx, Func* node) {
  if (fn_sub_total(node) < 1) return 1.0;
  AssignmentList* body = node->list;
  // The loop ends through its condition; a run that is asked to stop also ends it, so that a
  // condition that never fails cannot hold the simulation beyond the reach of Stop.
  while (fn_sub_holds(cx, node, 0) && !run_stopping()) {
    if (has_assignments(body)) run_in_place(cx, body);
  }
  return 1.0;
}

double fn_decision_if(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  if (n < 1) return 1.0;
  AssignmentList* chosen = nullptr;
  if (fn_sub_holds(cx, node, 0)) chosen = node->list;
  else if (n >= 2) chosen = node->subs[1].list;
  if (has_assignments(chosen)) run_in_place(cx, chosen);
  return 1.0;
}

double fn_switch(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  if (n < 1) return 0.0;
  const double c0 = node->coef_count > 0 ? node->coefs[0] : 0.0;
  const int64_t k = truncate_to_int64(fn_sub(cx, node, 0)) - truncate_to_int64(c0) + 1;
  if (k < 1 || k >= n) return 0.0;
  AssignmentList* body = node->subs[k].list;
  if (!has_assignments(body)) return 0.0;
  run_in_place(cx, body);
  return 1.0;
}
