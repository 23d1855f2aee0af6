// The slots of the structured-variable kinds (INITIALIZE .. LINKED). Until the modules that
// own the containers install their routines, each slot holds a placeholder that reports that
// the kind is not available yet and gives 0.
#pragma once

#include "eval/evaluator.h"

// Installs the routine of a structured-variable kind. 1, or -1 (reported) for a kind outside
// INITIALIZE .. LINKED or a null routine.
int fn_set_structured_handler(FuncKind kind, FuncHandler handler);

// Puts the placeholder back into a structured-variable slot (tests, unloading).
void fn_clear_structured_handler(FuncKind kind);

// The placeholder: reports "<kind name> is not available yet" once per node; gives 0.
double fn_struct_not_available(EvalContext& cx, Func* node);
