// How a structured-variable function finds its container: the handle read of its first
// argument, the lookup of the id, creation on demand through INITIALIZE, and the store of a
// handle into the variable that the node names.
//
// Every handler of kinds INITIALIZE .. LINKED starts here. The read (fn_struct_handle,
// eval/evaluator.h) takes the value of sub-expression 0 by the variable-read rule, without its
// multiplier, evaluating an index expression once, and keeps the low 32 bits of its truncation
// toward zero. A non-zero handle that names no live container (a stale copy, an ordinary
// number, an element's handle) is reported once per node and read as none.
#pragma once

#include <cstdint>

#include "eval/evaluator.h"
#include "eval/operands.h"
#include "eval/structured/link_store.h"

// Value to handle: truncated toward zero to 64 bits, the low 32 bits as a signed integer (NaN,
// infinities and |v| >= 2^63 give 0).
inline int32_t fn_struct_to_handle(double v) { return fn_int_operand(v); }

// The live container that handle names, or null: 0 quietly, anything else that is not a live
// container reported once for node ("Structured variable holds <handle>, which names no
// container").
LinkContainer* fn_struct_container(Func* node, double handle);

// The container of node's first argument (fn_struct_handle, then fn_struct_container).
LinkContainer* fn_struct_read(EvalContext& cx, Func* node);

// Creation on demand: INITIALIZE on node (fn_struct_initialize), then the handle read again;
// the container, or null when there is still none.
LinkContainer* fn_struct_create(EvalContext& cx, Func* node);

// The read, and creation when it gives none.
LinkContainer* fn_struct_obtain(EvalContext& cx, Func* node);
// The same once the handle h has been read: creation when it is 0.
LinkContainer* fn_struct_obtain(EvalContext& cx, Func* node, double h);

// Operand b of the set operations: the variable that ref names read at its code, element and
// stride only (no index, no multiplier), as a handle.
double fn_struct_operand_handle(EvalContext& cx, const Func* ref);

// Stores value into the variable that node's own fields name (first variable and element, its
// index variable read once as the handle read reads it, a negative index taken as 0, the
// location from node's location slot, -1 when that slot is empty), through fn_store_value.
void fn_struct_store(EvalContext& cx, Func* node, double value);

// A non-zero handle of an element, edge or tree node that names no live record of the
// expected type: reported once for node; returns 0.0 for use as a result.
double fn_struct_report_handle(Func* node, double handle, HandleType expected);

// The element of c that handle names, or null: 0 quietly; a handle that is not a live element
// of c (stale, of another container, another type) reported once for node.
LinkElement* fn_struct_member(Func* node, const LinkContainer* c, double handle);

// The live tree node that handle names, of any tree, or null (0 quietly, anything else
// reported once for node).
LinkTreeNode* fn_struct_tree_node(Func* node, double handle);

// Sub-expression i of node as a handle, position or flag: its value (times its multiplier)
// truncated toward zero, the low 32 bits kept.
inline int32_t fn_struct_sub_int(EvalContext& cx, Func* node, int32_t i) {
  return fn_struct_to_handle(fn_sub(cx, node, i));
}
