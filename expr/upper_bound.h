// Upper bounds of expressions: the largest value an expression can take, estimated without
// evaluating anything, from its constants and the upper bounds declared for the layers it
// reads. Multipliers are not applied.
#pragma once

#include "expr/func.h"
#include "runtime/registry.h"

// 1 when the bound is known (written to *bound), 0 when it is not.
int func_upper_bound(const Func* node, const Registry* registry, double* bound);
