// Trigonometric kinds in degrees: SIN, COS, TAN, ARCSIN, ARCCOS, ARCTAN, and ARCTAN2 as a
// compass bearing clockwise from north.

#include <cmath>

#include "eval/constants.h"
#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/kind_math.h"
#include "eval/operands.h"

namespace {

// The angle or argument: sub-expression 0, or (c0 + x) * c1 of the first variable.
inline double argument(EvalContext& cx, Func* node) {
  if (node->sub_count > 0) return fn_sub(cx, node, 0);
  return fn_angle_of(fn_read_first(cx, node), fn_coef(node, 0), fn_coef(node, 1));
}

}  // namespace

double fn_sin(EvalContext& cx, Func* node) { return fn_sin_of(argument(cx, node)); }

double fn_cos(EvalContext& cx, Func* node) { return fn_cos_of(argument(cx, node)); }

double fn_tan(EvalContext& cx, Func* node) { return fn_tan_of(argument(cx, node)); }

double fn_arcsin(EvalContext& cx, Func* node) { return fn_arcsin_of(argument(cx, node)); }

double fn_arccos(EvalContext& cx, Func* node) { return fn_arccos_of(argument(cx, node)); }

// Every argument is taken as the arctangent allows.
double fn_arctan(EvalContext& cx, Func* node) { return fn_arctan_of(argument(cx, node)); }

double fn_arctan2(EvalContext& cx, Func* node) {
  double p, q;
  if (node->sub_count > 0) {
    p = fn_sub(cx, node, 0);
    q = fn_sub_or_zero(cx, node, 1);
  } else {
    p = fn_read_first(cx, node);
    q = fn_read_second(cx, node);
  }
  return fn_bearing_of(p, q);
}
