// Bivariate operations: ADD, MULT, DIVIDE, MIN and MAX of exactly two operands.
//
// ADD and MULT read two plain variables (the second code and element are a second operand,
// never an index); DIVIDE, MIN and MAX take two sub-expressions, in order, when the node has
// them. Both operands are always obtained.

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/kind_math.h"
#include "eval/operands.h"

namespace {

// a and b: sub-expressions 0 then 1 when present, else the two variables.
inline void operands(EvalContext& cx, Func* node, double* a, double* b) {
  if (node->sub_count >= 2) {
    *a = fn_sub(cx, node, 0);
    *b = fn_sub(cx, node, 1);
  } else {
    fn_read_both(cx, node, a, b);
  }
}

}  // namespace

double fn_bivariate_add(EvalContext& cx, Func* node) {
  double a, b;
  fn_read_both(cx, node, &a, &b);
  return node->form == 1 ? fn_or_of(a, b) : a + b;
}

double fn_bivariate_mult(EvalContext& cx, Func* node) {
  double a, b;
  fn_read_both(cx, node, &a, &b);
  return node->form == 1 ? fn_and_of(a, b) : a * b;
}

double fn_bivariate_divide(EvalContext& cx, Func* node) {
  double a, b;
  operands(cx, node, &a, &b);
  if (fn_is_zero(b)) {
    fn_log_once(FN_ONCE_DIVIDE, "Error: attempt to divide by zero\n");
    return 0.0;
  }
  return a / b;
}

double fn_bivariate_min(EvalContext& cx, Func* node) {
  double a, b;
  operands(cx, node, &a, &b);
  return fn_min_of(a, b);
}

double fn_bivariate_max(EvalContext& cx, Func* node) {
  double a, b;
  operands(cx, node, &a, &b);
  return fn_max_of(a, b);
}
