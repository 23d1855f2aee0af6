// Variable reads, the constant kinds and FUNCTION CALL.

#include <cstdio>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"
#include "expr/cell_expression.h"
#include "runtime/error_report.h"
#include "runtime/handles.h"

namespace {

// Reads without data are reported once per run (fn_reset_region_cache re-arms it).
bool missing_reported = false;

// Index of a VARIABLE or FUNCTION CALL node with an index variable: sub-expression 0 when the
// node has one, else the plain read of the index variable; truncated, negative becomes 0.
int64_t node_index(EvalContext& cx, Func* node) {
  const double v = node->sub_count > 0
                       ? fn_sub(cx, node, 0)
                       : fn_read(cx, node->second_var, node->second_elem, node->stride);
  // 2.9 gives 2; -3.2 gives -3, which the next line raises to 0, so callers that index through
  // here need to test only the upper limit.
  const int64_t i = truncate_to_int64(v);
  return i < 0 ? 0 : i;
}

void report_index(Func* node, int64_t index) {
  char text[160];
  std::snprintf(text, sizeof text, "Index %lld out of range for variable code %d",
                static_cast<long long>(index), node->first_var);
  fn_report_once(node, text);
}

}  // namespace

void fn_rearm_read_reports() { missing_reported = false; }

double fn_read_missing(int32_t code) {
  // One flag serves all codes: after code 12 is reported, a missing read of code 15 returns 0
  // silently until the flag is re-armed.
  if (!missing_reported) {
    missing_reported = true;
    char text[160];
    std::snprintf(text, sizeof text, "Variable code %d read without data or location", code);
    report_error(text, "Func");
  }
  return 0.0;
}

FnReadPair fn_read_both_reported(EvalContext& cx, const Func* node) {
  const double first = fn_read_first(cx, node);
  return {first, fn_read_second(cx, node)};
}

double fn_report_once(Func* node, const char* text) {
  if (node) {
    // The flag belongs to the node and covers all of its messages, so a second, different fault in
    // the same node stays silent. A null node has no flag and reports each time.
    if (node->flags & FUNC_FLAG_REPORTED) return 0.0;
    node->flags |= FUNC_FLAG_REPORTED;
  }
  report_error(text, "Func");
  return 0.0;
}

int64_t fn_element_limit(EvalContext& cx, int32_t code) {
  const Registry* reg = cx.registry;
  const VariableFrame* frame = cx.frame;
  if (!reg || !frame) return 0;
  if (code < 0) {
    // A negative code counts only for a registry layer; its sign is then dropped, so -42 and 42
    // have the same limit.
    if (!fn_code_is_registry_layer(cx, code)) return 0;
    code = -code;
  }
  if (!frame_has_code(frame, code) || !frame->slots[code]) return 0;
  // Layer codes lie above the global ones, so they must be tested first. With firstLayerCode 40,
  // code 42 reads the entry at layerStart + 2.
  if (code >= reg->firstLayerCode) {
    if (code >= reg->firstLayerCode + reg->numLayers) return 0;
    return reg->entries[reg->layerStart + (code - reg->firstLayerCode)].numChannels;
  }
  if (code >= VAR_CODE_FIRST_GLOBAL) {
    return reg->entries[reg->aspatialStart + (code - VAR_CODE_FIRST_GLOBAL)].numChannels;
  }
  switch (code) {
    case VAR_CODE_LOCALS: return reg->numLocals;
    case VAR_CODE_EVENT_VARS: return reg->numEventVars;
    case VAR_CODE_CLUSTER_VARS: return reg->numClusterVars;
    case VAR_CODE_CELL_VARS:
    case VAR_CODE_SOURCE_CELL_VARS: return reg->numCellVars;
    case VAR_CODE_OUTPUTS: return reg->numOutputs;
    // A single value: index 0 is its only element.
    default: return 1;
  }
}

double fn_zero(EvalContext&, Func*) { return 0.0; }

double fn_one(EvalContext&, Func*) { return 1.0; }

double fn_constant(EvalContext&, Func* node) { return node->coef_count > 0 ? node->coefs[0] : 0.0; }

double fn_variable(EvalContext& cx, Func* node) {
  const int32_t c = node->first_var;
  if (node->second_var == 0) return fn_read(cx, c, node->first_elem, node->stride);
  const int64_t i = node_index(cx, node);
  // With i = 2, layer code 40 becomes 42 and -40 becomes -42, so the sign of the named layer is
  // kept.
  if (node->first_elem < 0 && fn_code_is_layer(cx, c)) {
    // Choose form: the layer i codes after the named one, at element 0.
    const int64_t chosen = c < 0 ? int64_t{c} - i : int64_t{c} + i;
    if (chosen < INT32_MIN || chosen > INT32_MAX ||
        !fn_code_is_registry_layer(cx, static_cast<int32_t>(chosen))) {
      report_index(node, i);
      return 0.0;
    }
    return fn_read(cx, static_cast<int32_t>(chosen), 0, node->stride);
  }
  // The limit is 0 when the variable has no data, so every index into it is reported here and
  // fn_read is not reached.
  if (i >= fn_element_limit(cx, c)) {
    report_index(node, i);
    return 0.0;
  }
  return fn_read(cx, c, i, node->stride);
}

double fn_struct_handle(EvalContext& cx, Func* node) {
  if (node->sub_count < 1) return 0.0;
  Func* sub = &node->subs[0];
  const double v =
      sub->kind == FUNC_VARIABLE ? fn_variable(cx, sub) : function_handlers[sub->kind](cx, sub);
  return static_cast<double>(fn_int_operand(v));
}

double fn_call_function(EvalContext& cx, Func* node) {
  // Used only when form is nonzero, as the number of the output to evaluate.
  const int64_t a = node->second_var != 0 ? node_index(cx, node) : node->first_elem;
  const int32_t code = node->first_var;
  if (code < VAR_CODE_FIRST_GLOBAL || code >= cx.registry->firstLayerCode ||
      !frame_has_code(cx.frame, code) || !cx.frame->slots[code]) {
    return fn_report_once(node, "FUNCTION CALL: the function variable has no value");
  }
  const double id = static_cast<const double*>(cx.frame->slots[code])[0];
  CellExpression* ce = nullptr;
  // The flag silences the node without disabling it: once the variable holds a usable handle, the
  // call goes ahead again.
  if (node->flags & FUNC_FLAG_REPORTED) {
    ce = static_cast<CellExpression*>(handle_peek(id, HandleType::CellExpression));
  } else if (id == 0.0) {
    return fn_report_once(node, "FUNCTION CALL: the function variable holds no function");
  } else {
    ce = static_cast<CellExpression*>(handle_get(id, HandleType::CellExpression, "Func"));
    if (!ce) node->flags |= FUNC_FLAG_REPORTED;
  }
  if (!ce) return 0.0;
  // The frame must reach VAR_CODE_SOURCE_LOCATION, because that slot is overwritten below.
  if (!ce->registry || !ce->frame || ce->frame->numSlots <= VAR_CODE_SOURCE_LOCATION) {
    return fn_report_once(node, "FUNCTION CALL: the function has no variables");
  }
  if (node->form != 0 && (a < 0 || a >= ce->consequent.count)) {
    char text[160];
    std::snprintf(text, sizeof text, "FUNCTION CALL: output %lld of a function with %d outputs",
                  static_cast<long long>(a), ce->consequent.count);
    return fn_report_once(node, text);
  }
  // Ends a function that calls itself, directly or through others: each callee runs one level
  // deeper than its caller.
  if (cx.call_depth >= FN_MAX_CALL_DEPTH) {
    return fn_report_once(node, "FUNCTION CALL: functions nested too deeply");
  }

  // The callee runs in its own context, at the caller's location and SOURCE location.
  EvalContext callee{ce->registry, ce->frame, cx.call_depth + 1, cx.scratch};
  // The callee's own frame is borrowed: its two location slots are pointed at the caller's data
  // and put back at the end. A return added in between would leave them pointing there.
  void** const slots = ce->frame->slots;
  void* const own_location = slots[VAR_CODE_LOCATION];
  void* const own_source = slots[VAR_CODE_SOURCE_LOCATION];
  slots[VAR_CODE_LOCATION] = cx.frame->slots[VAR_CODE_LOCATION];
  slots[VAR_CODE_SOURCE_LOCATION] = cx.frame->slots[VAR_CODE_SOURCE_LOCATION];

  double result = 0.0;
  if (node->form != 0) {
    result = fn_evaluate(callee, &ce->consequent.expressions[a]);
  } else {
    const int32_t* here = static_cast<const int32_t*>(slots[VAR_CODE_LOCATION]);
    const int32_t location = here ? *here : -1;
    // The whole function: preliminary assignments, then the main expression, whose value is the
    // result, then the consequent ones, which run too late to change it. Without a main expression
    // the preliminary ones are skipped and the result stays 0.
    if (ce->main.kind != FUNC_UNDEFINED) {
      if (ce->preliminary.count > 0) fn_assign_at(callee, &ce->preliminary, location);
      result = fn_evaluate(callee, &ce->main);
    }
    if (ce->consequent.count > 0) fn_assign_at(callee, &ce->consequent, location);
  }

  slots[VAR_CODE_LOCATION] = own_location;
  slots[VAR_CODE_SOURCE_LOCATION] = own_source;
  return result;
}
