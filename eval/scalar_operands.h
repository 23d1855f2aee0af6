// Operand helpers of the scalar kinds for nodes that may hold fewer coefficients or
// sub-expressions than a form names: the missing ones read as 0.0 instead of past the arrays.
#pragma once

#include <cstdint>

#include "eval/operands.h"

// Coefficient i, 0.0 when the node has fewer.
inline double fn_coef(const Func* node, int32_t i) {
  return i < node->coef_count ? node->coefs[i] : 0.0;
}

// Value of sub-expression i, 0.0 when the node has fewer.
inline double fn_sub_or_zero(Func* node, int32_t i) {
  return i < node->sub_count ? fn_sub(node, i) : 0.0;
}
