// Aggregates and relations: SUM (OR), PRODUCT (AND), DIVIDE, GEOMETRIC MEAN, MEAN, MIN, MAX
// and RELATION over a list of operand expressions of any length.
//
// Operands are evaluated one at a time, in order, and only while the kind's rule still needs
// them: an operand that a rule skips has no side effects. A zero test treats a term that is
// not a number as zero.

#include <cmath>
#include <cstdlib>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/kind_math.h"
#include "eval/operands.h"

double fn_sum(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  if (node->form == 1) {
    for (int32_t i = 0; i < n; ++i)
      if (!fn_is_zero(fn_sub(cx, node, i))) return 1.0;
    return 0.0;
  }
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum = fn_sub(cx, node, i) + sum;
  return sum;
}

double fn_product(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  if (node->form == 1) {
    double last = 1.0;
    for (int32_t i = 0; i < n; ++i) {
      last = fn_sub(cx, node, i);
      if (fn_is_zero(last)) return 0.0;
    }
    return last;
  }
  double product = 1.0;
  for (int32_t i = 0; i < n && !fn_is_zero(product); ++i) product = fn_sub(cx, node, i) * product;
  return product;
}

double fn_divide_n(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  double quotient = 1.0;
  for (int32_t i = 0; i < n && !fn_is_zero(quotient); ++i) {
    const double term = fn_sub(cx, node, i);
    if (i == 0) {
      quotient = term;
    } else if (fn_is_zero(term)) {
      fn_log_once(FN_ONCE_DIVIDE, "Error: attempt to divide by zero\n");
      return 0.0;
    } else {
      quotient = quotient / term;
    }
  }
  return quotient;
}

double fn_geometric_mean(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  double product = 1.0;
  int32_t count = 0;
  for (int32_t i = 0; i < n && !fn_is_zero(product); ++i) {
    product = fn_sub(cx, node, i) * product;
    ++count;
  }
  return count == 0 ? 0.0 : std::pow(product, 1.0 / count);
}

double fn_mean(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum = fn_sub(cx, node, i) + sum;
  return n == 0 ? 0.0 : sum / n;
}

namespace {

// The arguments folded by pick from the first; -1 without arguments.
template <double (*pick)(double, double)>
double fold_arguments(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  double result = -1.0;
  for (int32_t i = 0; i < n; ++i) {
    const double t = fn_sub(cx, node, i);
    result = i == 0 ? t : pick(result, t);
  }
  return result;
}

}  // namespace

double fn_min(EvalContext& cx, Func* node) { return fold_arguments<fn_min_of>(cx, node); }

double fn_max(EvalContext& cx, Func* node) { return fold_arguments<fn_max_of>(cx, node); }

double fn_relation(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  if (n == 0) return 1.0;
  double p = fn_sub(cx, node, 0);
  for (int32_t k = 1; k < n; ++k) {
    const double t = fn_sub(cx, node, k);
    if (!fn_relation_of(fn_relation_code(node, k), p, t)) return 0.0;
    p = t;
  }
  return 1.0;
}
