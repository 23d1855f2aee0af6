// Expression validation: tests a cell expression, an expression tree or an assignment list
// against the registry it will run with and against the place where it is used (the scope
// flags, expr/scope_flags.h). The first refusal is reported through report_error and the
// answer is 0. Every expression that passes is optimised in place at once (func_optimize).
//
// agent 1 makes the messages about cell variables speak of agent variables. Local names are
// the cell expression's table, used only to name local variables in messages.
#pragma once

#include <cstdint>

#include "expr/assign_list.h"
#include "expr/cell_expression.h"
#include "expr/func.h"
#include "expr/printer.h"
#include "expr/scope_flags.h"
#include "runtime/registry.h"

// The whole cell expression; flags govern everything but the consequent list, which
// consequent_flags governs. 1 valid (and optimised), 0 invalid.
int ce_validate(CellExpression* ce, func_scope_flags flags, func_scope_flags consequent_flags,
                int agent);

// One node and its subtree. 1 or 0.
int func_validate(const Registry* registry, Func* node, func_scope_flags flags,
                  FuncLocalNames local_names, int32_t local_count, int agent);

// An assignment list of a block (null is valid). 1 or 0.
int func_validate_assignments(const Registry* registry, AssignmentList* list,
                              func_scope_flags flags, FuncLocalNames local_names,
                              int32_t local_count, int agent);
