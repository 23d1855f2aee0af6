// Operand helpers shared by the handler families: the value of a sub-expression, the plain
// read of a variable, the integer operand rule and the condition test. All inline; they
// allocate nothing and look nothing up by name.
#pragma once

#include <cstdint>

#include "eval/evaluator.h"
#include "runtime/cell_types.h"

// Value of a node as its evaluator sees it: handler result times the node's multiplier.
inline double fn_value(EvalContext& cx, Func* node) {
  return function_handlers[node->kind](cx, node) * node->multiplier;
}

// Value of sub-expression i of node (times that sub-expression's multiplier).
inline double fn_sub(EvalContext& cx, Func* node, int32_t i) {
  return fn_value(cx, &node->subs[i]);
}

// Number of sub-expressions; some kinds keep a negative count.
inline int32_t fn_sub_total(const Func* node) {
  return node->sub_count < 0 ? -node->sub_count : node->sub_count;
}

// Coefficient i, 0.0 when the node has fewer (a node built outside its kind's shapes).
inline double fn_coef(const Func* node, int32_t i) {
  return i < node->coef_count ? node->coefs[i] : 0.0;
}

// Value of sub-expression i, 0.0 when the node has fewer.
inline double fn_sub_or_zero(EvalContext& cx, Func* node, int32_t i) {
  return i < node->sub_count ? fn_sub(cx, node, i) : 0.0;
}

// A value used as a condition holds when its truncation toward zero is not 0 (NaN does not).
inline bool fn_holds(double value) { return value >= 1.0 || value <= -1.0; }
inline bool fn_sub_holds(EvalContext& cx, Func* node, int32_t i) {
  return fn_holds(fn_sub(cx, node, i));
}

// Integer operands: truncated toward zero to 64 bits, the low 32 bits kept (NaN and values
// beyond the 64-bit range give 0). Bit results are unsigned.
inline int32_t fn_int_operand(double value) {
  return static_cast<int32_t>(static_cast<uint32_t>(truncate_to_int64(value)));
}
inline uint32_t fn_uint_operand(double value) {
  return static_cast<uint32_t>(truncate_to_int64(value));
}

// Reported (once per run: fn_reset_region_cache re-arms it) when a read meets a variable
// without data or a layer read meets no location; the read gives 0.
[[gnu::cold]] double fn_read_missing(int32_t code);
void fn_rearm_read_reports();

// The two halves of fn_read_unreported: a layer's cell at element + location x stride, the
// location read from slot loc_slot, and the value of type T at element of a slot; *missing
// (and 0.0) when the slot or the location holds no data.
inline double fn_read_layer_cell(const Registry* reg, void* const* slots, int32_t layer,
                                 int32_t loc_slot, int64_t element, int32_t stride,
                                 bool* missing) {
  const void* cells = slots[layer];
  const int32_t* loc = static_cast<const int32_t*>(slots[loc_slot]);
  if (!cells || !loc) [[unlikely]] {
    *missing = true;
    return 0.0;
  }
  const int32_t type = reg->entries[reg->layerStart + (layer - reg->firstLayerCode)].cellType;
  return cell_read(cells, type, static_cast<size_t>(element + int64_t{*loc} * stride));
}

template <class T>
inline double fn_read_slot_value(void* const* slots, int32_t code, int64_t element,
                                 bool* missing) {
  const T* values = static_cast<const T*>(slots[code]);
  if (!values) [[unlikely]] {
    *missing = true;
    return 0.0;
  }
  return values[element];
}

// The plain read R(code, element) with the reference's stride:
//   a layer (code >= first layer code) at element + current location x stride;
//   codes 6 up to the first layer code: the double at element of the slot;
//   codes 0 to 5: the 32-bit integer at element of the slot;
//   a negative code: layer -code at element + SOURCE location x stride.
// Codes and elements are trusted (constants are checked at validation; callers check computed
// ones against fn_element_limit).
// The plain read without its report: *missing is set (and 0.0 given) when the read meets no
// data; fn_read reports it.
inline double fn_read_unreported(EvalContext& cx, int32_t code, int64_t element, int32_t stride,
                                 bool* missing) {
  const Registry* reg = cx.registry;
  void* const* slots = cx.frame->slots;
  if (code >= reg->firstLayerCode)
    return fn_read_layer_cell(reg, slots, code, VAR_CODE_LOCATION, element, stride, missing);
  if (code >= VAR_CODE_TIME) return fn_read_slot_value<double>(slots, code, element, missing);
  if (code >= 0) return fn_read_slot_value<int32_t>(slots, code, element, missing);
  return fn_read_layer_cell(reg, slots, -code, VAR_CODE_SOURCE_LOCATION, element, stride,
                            missing);
}

inline double fn_read(EvalContext& cx, int32_t code, int64_t element, int32_t stride) {
  bool missing = false;
  const double v = fn_read_unreported(cx, code, element, stride, &missing);
  if (missing) [[unlikely]]
    return fn_read_missing(code);
  return v;
}

// Plain reads of a node's first and second variable at their elements, with no index
// variable and the node's stride.
inline double fn_read_first(EvalContext& cx, const Func* node) {
  return fn_read(cx, node->first_var, node->first_elem, node->stride);
}
inline double fn_read_second(EvalContext& cx, const Func* node) {
  return fn_read(cx, node->second_var, node->second_elem, node->stride);
}

// The two plain reads of a node, first and second variable.
struct FnReadPair {
  double first;
  double second;
};
// fn_read_first and fn_read_second, out of line (the slow path of fn_read_both).
[[gnu::cold]] FnReadPair fn_read_both_reported(EvalContext& cx, const Func* node);

// Both plain reads, the first variable's into a and the second's into b, as fn_read_first and
// fn_read_second give them.
inline void fn_read_both(EvalContext& cx, const Func* node, double* a, double* b) {
  bool missing = false;
  const double first =
      fn_read_unreported(cx, node->first_var, node->first_elem, node->stride, &missing);
  if (missing) [[unlikely]] {
    const FnReadPair pair = fn_read_both_reported(cx, node);
    *a = pair.first;
    *b = pair.second;
    return;
  }
  *a = first;
  *b = fn_read_second(cx, node);
}

// The usual first operand: sub-expression 0 when the node has sub-expressions, else the plain
// read of its first variable.
inline double fn_operand_first(EvalContext& cx, Func* node) {
  return node->sub_count > 0 ? fn_sub(cx, node, 0) : fn_read_first(cx, node);
}

// True for a layer reference: a code at or above the first layer code, or a negative code
// (SOURCE layer).
inline bool fn_code_is_layer(EvalContext& cx, int32_t code) {
  return code < 0 || code >= cx.registry->firstLayerCode;
}

// True when code (or -code for a SOURCE layer) addresses one of the registry's layers.
inline bool fn_code_is_registry_layer(EvalContext& cx, int32_t code) {
  const int64_t c = code < 0 ? -int64_t{code} : int64_t{code};
  return c >= cx.registry->firstLayerCode &&
         c < int64_t{cx.registry->firstLayerCode} + cx.registry->numLayers;
}

// The layer that a choose-form layer code names after moving by the index value `by`: code +
// by for a layer at the current location, code - by for a SOURCE layer. False when that is
// not one of the registry's layers (*chosen is then left alone).
inline bool fn_choose_layer_code(EvalContext& cx, int32_t code, int64_t by, int32_t* chosen) {
  const int64_t moved = code < 0 ? int64_t{code} - by : int64_t{code} + by;
  if (moved < INT32_MIN || moved > INT32_MAX ||
      !fn_code_is_registry_layer(cx, static_cast<int32_t>(moved)))
    return false;
  *chosen = static_cast<int32_t>(moved);
  return true;
}

// Number of elements that a reference to code may address in the current context: the
// layer's values per cell, a global's values, the locals, outputs or instance variables; 1 for
// the system variables; 0 for a code outside the frame or a slot without data.
int64_t fn_element_limit(EvalContext& cx, int32_t code);

// Reports a run-time fault of a node once (the node remembers it): "text" with module
// "Func". Returns 0.0 for use as a read result.
double fn_report_once(Func* node, const char* text);
