// Cell expressions: the unit of the model language. A name, its own registry and frame, a
// main expression, local variable names, a preliminary and a consequent assignment list and
// an optional region expression; the cell expression owns all of them.
#pragma once

#include <cstdint>

#include "expr/assign_list.h"
#include "expr/func.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

struct CellExpression {
  char* name;            // owned, or null
  Registry* registry;    // owned, or null
  VariableFrame* frame;  // owned, or null
  Func main;             // the expression whose value it gives
  int32_t local_count;
  char (*local_names)[FUNC_NAME_SIZE];  // local_count names, or null; values in frame slot 9
  AssignmentList preliminary;           // run before the main expression
  AssignmentList consequent;            // run after it
  Func* region;                         // owned (func_new), or null
};

// Initialises the record (it frees nothing) with a copy of name, or none. 1, or -1 when the
// name cannot be copied ("Error allocating space for cell expression name", module "CE").
int ce_init(CellExpression* ce, const char* name);

// Releases the local names (count 0) and creates the main expression for the kind, with n
// asked as both counts; whatever the main expression held is freed first. 1, or -1 for a
// kind outside 0..163 (nothing changes) or a failed creation.
int ce_set_function(CellExpression* ce, int kind, int n);

// Gives the cell expression n empty local names; unchanged (1) when n is the current count.
// 1, or -1 when the table cannot be allocated (count 0).
int ce_set_local_count(CellExpression* ce, int n);

// Frees everything the cell expression holds and re-initialises it without a name.
CellExpression* ce_free(CellExpression* ce);
