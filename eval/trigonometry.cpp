// Trigonometric kinds in degrees: SIN, COS, TAN, ARCSIN, ARCCOS, ARCTAN, and ARCTAN2 as a
// compass bearing clockwise from north.

#include <cmath>

#include "eval/constants.h"
#include "eval/evaluator.h"
#include "eval/handler_families.h"
#include "eval/operands.h"

namespace {

// The angle or argument: sub-expression 0, or (c0 + x) * c1 of the first variable.
inline double argument(Func* node) {
  if (node->sub_count > 0) return fn_sub(node, 0);
  const double x = fn_read_first(node);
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

double fn_sin(Func* node) { return std::sin(radians(argument(node))); }

double fn_cos(Func* node) { return std::cos(radians(argument(node))); }

double fn_tan(Func* node) {
  double a = argument(node);
  // Only the two exact poles are moved off.
  if (a == 90.0 || a == -90.0) a += MARBO_TINY;
  return std::tan(radians(a));
}

double fn_arcsin(Func* node) { return degrees(std::asin(unit_range(argument(node)))); }

double fn_arccos(Func* node) { return degrees(std::acos(unit_range(argument(node)))); }

// Every argument is taken as the arctangent allows.
double fn_arctan(Func* node) { return degrees(std::atan(argument(node))); }

double fn_arctan2(Func* node) {
  double p, q;
  if (node->sub_count > 0) {
    p = fn_sub(node, 0);
    q = fn_sub_or_zero(node, 1);
  } else {
    p = fn_read_first(node);
    q = fn_read_second(node);
  }
  const double g = degrees(std::atan2(q, p));
  return g <= 90.0 ? 90.0 - g : 450.0 - g;
}

void fn_install_trigonometry_handlers() {
  fn_set_handler(FUNC_SIN, fn_sin);
  fn_set_handler(FUNC_COS, fn_cos);
  fn_set_handler(FUNC_TAN, fn_tan);
  fn_set_handler(FUNC_ARCSIN, fn_arcsin);
  fn_set_handler(FUNC_ARCCOS, fn_arccos);
  fn_set_handler(FUNC_ARCTAN, fn_arctan);
  fn_set_handler(FUNC_ARCTAN2, fn_arctan2);
}
