// The value formulas of the scalar kinds that both evaluation paths share: the per-cell
// handlers and the block path (eval/block_eval.h) compute a kind's value from its operands
// through these, so that both give the same bits. All inline; they read only the node's
// coefficients and form.
#pragma once

#include <cmath>
#include <cstdint>

#include "eval/constants.h"
#include "eval/vector_math.h"
#include "expr/func.h"
#include "runtime/cell_types.h"

// The bracket (j, j + 1) of x over n ascending keys, given key(0) < x < key(n - 1).
template <class Key>
inline int32_t fn_bracket(int32_t n, double x, Key key) {
  int32_t lo = 0, hi = n - 1, mid = hi / 2;
  for (;;) {
    if (x < key(mid)) {
      hi = mid;
      mid = lo + (hi - lo) / 2;
    } else if (x > key(mid + 1)) {
      lo = mid;
      mid = lo + (hi - lo) / 2;
    } else {
      return mid;
    }
  }
}

inline int32_t fn_abs32(int32_t n) { return n < 0 ? -n : n; }

// exp(-(x - bound)^2 / (2 w^2)): RESPONSE outside its bounds.
inline double fn_response_tail(double x, double bound, double w) {
  const double d = x - bound;
  return std::exp(-(d * d) / (w * w * 2.0));
}

// RESPONSE of x between lo and hi with decline rate w.
inline double fn_response_of(double x, double lo, double hi, double w) {
  if (!(x >= lo)) return fn_response_tail(x, lo, w);
  return x <= hi ? 1.0 : fn_response_tail(x, hi, w);
}

// STEP, STEP2 and STEP3 of x with the node's coefficients c0 .. c3.
inline double fn_step_of(double x, double c0, double c1, double c2) { return x >= c2 ? c1 : c0; }
inline double fn_step2_of(double x, double c0, double c1, double c2) {
  return (c1 <= x && x <= c2) ? c0 : 0.0;
}
inline double fn_step3_of(double x, double c0, double c1, double c2, double c3) {
  return (c2 <= x && x <= c3) ? c1 : c0;
}

// CLAMP of x to lo .. hi; x that is not a number gives lo.
inline double fn_clamp_of(double x, double lo, double hi) {
  return !(x >= lo) ? lo : (x <= hi ? x : hi);
}

// LOG of the operand a (without the coefficient form's scale and shift).
inline double fn_log_operand(double a) { return (a == 0.0 || std::isnan(a)) ? MARBO_TINY : a; }

// The coefficient forms of EXP, LOG and POWER of x.
inline double fn_exp_form(double x, double c0, double c1, double c2) {
  return c2 * vm_one(VM_EXP, c0 * x) + c1;
}
inline double fn_log_form(double x, double c0, double c1, double c2) {
  return c2 * vm_one(VM_LOG, fn_log_operand(c0 * x)) + c1;
}
inline double fn_power_form(double x, double c0, double c1, double c2) {
  return c2 * std::pow(x, c0) + c1;
}

// The angle or argument of the trigonometric kinds from the first variable's value x.
inline double fn_angle_of(double x, double c0, double c1) { return (c0 + x) * c1; }

// The bivariate kinds (OR and AND are the forms of ADD and MULT); fn_min_of and fn_max_of
// are also the steps of the aggregates MIN and MAX.
inline double fn_or_of(double a, double b) { return (a == 0.0 && b == 0.0) ? 0.0 : 1.0; }
inline double fn_and_of(double a, double b) { return (a == 0.0 || b == 0.0) ? 0.0 : 1.0; }
inline double fn_min_of(double a, double b) { return a < b ? a : b; }
inline double fn_max_of(double a, double b) { return a < b ? b : a; }

// MODULO of the integer operands, m not 0: the remainder taken toward minus infinity's
// complement, in 64-bit arithmetic so that -v and v % -1 cannot overflow.
inline double fn_modulo_of(int64_t m, int64_t v) {
  if (v >= 0) return static_cast<double>(v % m);
  const int64_t r = (-v) % m;
  return r == 0 ? 0.0 : static_cast<double>(m - r);
}

// Angles in degrees.
inline double fn_radians(double degrees) { return degrees * MARBO_PI / 180.0; }
inline double fn_degrees(double radians) { return radians * 180.0 / MARBO_PI; }

// Limits to -1 .. 1; a value that is not a number becomes -1.
inline double fn_unit_range(double a) {
  if (!(a >= -1.0)) return -1.0;
  return a > 1.0 ? 1.0 : a;
}

// The angle of TAN: only the two exact poles are moved off.
inline double fn_tan_angle(double a) { return (a == 90.0 || a == -90.0) ? a + MARBO_TINY : a; }

// The trigonometric kinds of their angle or argument a.
inline double fn_sin_of(double a) { return vm_one(VM_SIN, fn_radians(a)); }
inline double fn_cos_of(double a) { return vm_one(VM_COS, fn_radians(a)); }
inline double fn_tan_of(double a) { return vm_one(VM_TAN, fn_radians(fn_tan_angle(a))); }
inline double fn_arcsin_of(double a) { return fn_degrees(vm_one(VM_ASIN, fn_unit_range(a))); }
inline double fn_arccos_of(double a) { return fn_degrees(vm_one(VM_ACOS, fn_unit_range(a))); }
inline double fn_arctan_of(double a) { return fn_degrees(vm_one(VM_ATAN, a)); }

// The compass bearing clockwise from north of the angle g in degrees counterclockwise from
// east.
inline double fn_bearing_from(double g) { return g <= 90.0 ? 90.0 - g : 450.0 - g; }

// ARCTAN2 of (p, q) as a compass bearing clockwise from north.
inline double fn_bearing_of(double p, double q) {
  return fn_bearing_from(fn_degrees(vm_atan2_one(q, p)));
}

// low * w + high * (1 - w): the interpolation between two values.
inline double fn_blend(double low, double high, double w) { return low * w + high * (1.0 - w); }

// CLASSIFY VALUES of x.
inline double fn_classify_values_of(const Func* node, double x) {
  const int64_t k = truncate_to_int64(x);
  if (k < 0 || k >= fn_abs32(node->coef_count)) return 0.0;
  return node->coefs[k];
}

// INTERPOLATE VALUES of x.
inline double fn_interpolate_values_of(const Func* node, double x) {
  const int64_t n = fn_abs32(node->coef_count);
  if (n == 0) return 0.0;
  const int64_t b = node->second_elem == 0 ? 1 : node->second_elem;
  int64_t d, u;
  double w;
  if (b == 1) {
    d = truncate_to_int64(x);
    u = truncate_to_int64(std::ceil(x));
    w = static_cast<double>(u) - x;
  } else {
    const int64_t t = truncate_to_int64(x);
    const int64_t f = t % b;
    d = t - f;
    u = f == 0 ? d : d + b;
    w = (static_cast<double>(u) - x) / static_cast<double>(b);
  }
  if (d < 0) return node->coefs[0];
  if (u >= n) return node->coefs[n - 1];
  return fn_blend(node->coefs[d], node->coefs[u], w);
}

// LOOKUP VALUES of x.
inline double fn_lookup_values_of(const Func* node, double x) {
  const int32_t n = fn_abs32(node->coef_count) / 2;
  if (n == 0) return 0.0;
  const double* c = node->coefs;
  auto key = [c](int32_t i) { return c[2 * i]; };
  if (x <= key(0)) return c[1];
  if (x >= key(n - 1)) return c[2 * (n - 1) + 1];
  const int32_t j = fn_bracket(n, x, key);
  const double k0 = key(j), k1 = key(j + 1);
  if (k0 == k1) return c[2 * j + 1];
  const double w = (k1 - x) / (k1 - k0);
  return fn_blend(c[2 * j + 1], c[2 * (j + 1) + 1], w);
}

// Which sub-expressions a kind that chooses among its operands combines: none (the value 0)
// when low is -1, sub-expression low alone when high is -1, else fn_blend(low, high, w).
struct FnLookupPick {
  int32_t low;
  int32_t high;
  double w;
};

// CLASSIFY FUNCTIONS of x: sub-expression low alone, or none.
inline FnLookupPick fn_classify_functions_pick(const Func* node, double x) {
  const int64_t k = truncate_to_int64(x);
  if (k < 0 || k >= fn_abs32(node->sub_count)) return {-1, -1, 0.0};
  return {static_cast<int32_t>(k), -1, 0.0};
}

// INTERPOLATE FUNCTIONS of x: the two neighbouring sub-expressions (the same one at an
// integer x), or none.
inline FnLookupPick fn_interpolate_functions_pick(const Func* node, double x) {
  const int64_t d = truncate_to_int64(x);
  const int64_t u = truncate_to_int64(std::ceil(x));
  if (d < 0 || u >= fn_abs32(node->sub_count)) return {-1, -1, 0.0};
  return {static_cast<int32_t>(d), static_cast<int32_t>(u), static_cast<double>(u) - x};
}

// LOOKUP FUNCTIONS of x over its n keys (at least 1).
inline FnLookupPick fn_lookup_functions_pick(const Func* node, int32_t n, double x) {
  const double* c = node->coefs;
  auto key = [c](int32_t i) { return c[i]; };
  if (x <= key(0)) return {0, -1, 0.0};
  if (x >= key(n - 1)) return {n - 1, -1, 0.0};
  const int32_t j = fn_bracket(n, x, key);
  const double k0 = key(j), k1 = key(j + 1);
  if (k0 == k1) return {j, -1, 0.0};
  return {j, j + 1, (k1 - x) / (k1 - k0)};
}

// The number of keys LOOKUP FUNCTIONS uses; 0 gives 0.0.
inline int32_t fn_lookup_functions_keys(const Func* node) {
  int32_t n = fn_abs32(node->coef_count);
  if (n > fn_abs32(node->sub_count)) n = fn_abs32(node->sub_count);
  return n;
}

// The zero test of the aggregates and of a divisor: a value that is not a number counts as
// zero.
inline bool fn_is_zero(double v) { return !(v < 0.0 || v > 0.0); }

// The relation operator code between sub-expressions k - 1 and k (k >= 1) of RELATION and of
// COMBINE OVER REGION's relation chain: coefficient k - 1, equality past the coefficients.
inline int64_t fn_relation_code(const Func* node, int32_t k) {
  return k - 1 < node->coef_count ? truncate_to_int64(node->coefs[k - 1]) : 1;
}

// The comparison of relation operator code between p and t; unknown codes compare for
// equality.
inline bool fn_relation_of(int64_t code, double p, double t) {
  switch (code) {
    case 2: return p != t;
    case 3: return p < t;
    case 4: return p <= t;
    case 5: return p > t;
    case 6: return p >= t;
    default: return p == t;
  }
}

// Rounding of v to a multiple of step s (the two-operand forms of ROUND, FLOOR, CEILING).
inline double fn_round_to(double v, double s) { return s * std::floor(v / s + 0.5); }
inline double fn_floor_to(double v, double s) { return s * std::floor(v / s); }
inline double fn_ceiling_to(double v, double s) { return s * std::ceil(v / s); }
