/*
 * Installs and removes the routines of the structured-variable kinds, checking the kind before any
 * slot is changed. Clearing a slot puts back a placeholder that reports the kind by name, so the
 * slot keeps a callable routine.
 */
#include "eval/structured_slots.h"

#include <cstdio>

#include "eval/operands.h"
#include "runtime/error_report.h"

double fn_struct_not_available(EvalContext&, Func* node) {
  char text[160];
  std::snprintf(text, sizeof text, "%s is not available yet", func_kind_name(node->kind));
  return fn_report_once(node, text);
}

int fn_set_structured_handler(FuncKind kind, FuncHandler handler) {
  if (!func_kind_is_structured(kind) || !handler) {
    report_error("Attempt to install an invalid structured-variable routine", "Func");
    return -1;
  }
  fn_set_handler(kind, handler);
  return 1;
}

void fn_clear_structured_handler(FuncKind kind) {
  if (func_kind_is_structured(kind)) fn_set_handler(kind, fn_struct_not_available);
}
