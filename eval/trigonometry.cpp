// Trigonometric kinds in degrees: SIN, COS, TAN, ARCSIN, ARCCOS, ARCTAN, and ARCTAN2 as a
// compass bearing clockwise from north.

#include <cmath>

#include "eval/constants.h"
#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"

namespace {

// The angle or argument: sub-expression 0, or (c0 + x) * c1 of the first variable.
inline double argument(EvalContext& cx, Func* node) {
  if (node->sub_count > 0) return fn_sub(cx, node, 0);
  const double x = fn_read_first(cx, node);
  return (fn_coef(node, 0) + x) * fn_coef(node, 1);
}

inline double radians(double degrees) { return degrees * MARBO_PI / 180.0; }
inline double degrees(double radians) { return radians * 180.0 / MARBO_PI; }

// Limits to -1 .. 1; a value that is not a number becomes -1.
inline double unit_range(double a) {
  if (!(a >= -1.0)) return -1.0;
  return a > 1.0 ? 1.0 : a;
}

}  // namespace

double fn_sin(EvalContext& cx, Func* node) { return std::sin(radians(argument(cx, node))); }

double fn_cos(EvalContext& cx, Func* node) { return std::cos(radians(argument(cx, node))); }

double fn_tan(EvalContext& cx, Func* node) {
  double a = argument(cx, node);
  // Only the two exact poles are moved off.
  if (a == 90.0 || a == -90.0) a += MARBO_TINY;
  return std::tan(radians(a));
}

double fn_arcsin(EvalContext& cx, Func* node) {
  return degrees(std::asin(unit_range(argument(cx, node))));
}

double fn_arccos(EvalContext& cx, Func* node) {
  return degrees(std::acos(unit_range(argument(cx, node))));
}

// Every argument is taken as the arctangent allows.
double fn_arctan(EvalContext& cx, Func* node) { return degrees(std::atan(argument(cx, node))); }

double fn_arctan2(EvalContext& cx, Func* node) {
  double p, q;
  if (node->sub_count > 0) {
    p = fn_sub(cx, node, 0);
    q = fn_sub_or_zero(cx, node, 1);
  } else {
    p = fn_read_first(cx, node);
    q = fn_read_second(cx, node);
  }
  const double g = degrees(std::atan2(q, p));
  return g <= 90.0 ? 90.0 - g : 450.0 - g;
}
