// Expression optimisation: rewrites a validated tree in place into a form that evaluates with
// fewer handler calls and gives the same values. Constants are folded, a constant term is
// merged into the coefficients of the node it is added to, sums, products, quotients, minima
// and maxima of two plain variables become the two-variable BIVARIATE kinds, and comparisons
// against constants become the step kinds, whose form records the comparison for the printer.
#pragma once

#include "expr/func.h"

// Margin that turns a strict comparison against a constant into an inclusive threshold.
inline constexpr double FUNC_STEP_EPSILON = 1.2e-12;

// Optimises the node's sub-expressions, then the node. 1 on success, 0 on failure (a node
// that could not be rewritten keeps its arrays). Null is allowed (1).
int func_optimize(Func* node);
