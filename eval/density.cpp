// Probability density and distribution kinds: the density, the distribution function and the
// hazard of the normal, skewed normal and log-normal distributions, and the hazard of the
// uniform distribution. Deterministic: nothing is drawn.

#include <cmath>

#include "eval/constants.h"
#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"

namespace {

constexpr double kSqrtTwoPi = 2.506628275;  // to ten digits, as the densities use it

// x and the two parameters of the normal, log-normal and uniform kinds, in the order the
// sub-expression count gives.
// The operands with sub-expressions; kept out of line so that the form without them keeps
// nothing across calls.
[[gnu::noinline]] void two_parameter_sub_operands(EvalContext& cx, Func* node, double* x,
                                                  double* p0, double* p1) {
  switch (node->sub_count) {
    case 1:
      *x = fn_sub(cx, node, 0);
      *p0 = fn_coef(node, 0);
      *p1 = fn_coef(node, 1);
      break;
    case 2:
      *p0 = fn_sub(cx, node, 0);
      *p1 = fn_sub(cx, node, 1);
      *x = fn_read_first(cx, node);
      break;
    default:
      *p0 = fn_sub(cx, node, 1);
      *p1 = fn_sub(cx, node, 2);
      *x = fn_sub(cx, node, 0);
      break;
  }
}

inline void two_parameter_operands(EvalContext& cx, Func* node, double* x, double* p0, double* p1) {
  if (node->sub_count != 0) {
    two_parameter_sub_operands(cx, node, x, p0, p1);
    return;
  }
  *x = fn_read_first(cx, node);
  *p0 = fn_coef(node, 0);
  *p1 = fn_coef(node, 1);
}

// x, the mode and the two standard deviations of the skewed kinds.
inline void skewed_operands(EvalContext& cx, Func* node, double* x, double* m, double* sl,
                            double* sr) {
  switch (node->sub_count) {
    case 0:
      *x = fn_read_first(cx, node);
      *m = fn_coef(node, 0);
      *sl = fn_coef(node, 1);
      *sr = fn_coef(node, 2);
      break;
    case 1:
      *x = fn_sub(cx, node, 0);
      *m = fn_coef(node, 0);
      *sl = fn_coef(node, 1);
      *sr = fn_coef(node, 2);
      break;
    case 3:
      *m = fn_sub(cx, node, 0);
      *sl = fn_sub(cx, node, 1);
      *sr = fn_sub(cx, node, 2);
      *x = fn_read_first(cx, node);
      break;
    default:
      *m = fn_sub_or_zero(cx, node, 1);
      *sl = fn_sub_or_zero(cx, node, 2);
      *sr = fn_sub_or_zero(cx, node, 3);
      *x = fn_sub(cx, node, 0);
      break;
  }
}

// The normal density of d with standard deviation s.
inline double density(double d, double s) {
  return std::exp(-(d * d) / (s * s * 2.0)) * (1.0 / (s * kSqrtTwoPi));
}

// (1 + t (0.196854 + t (0.115194 + t (0.000344 + t 0.019527))))^-4: twice the normal tail
// beyond t >= 0 (Abramowitz and Stegun 26.2.18).
inline double tail2(double t) {
  const double poly = 1.0 + t * (0.196854 + t * (0.115194 + t * (0.000344 + t * 0.019527)));
  return std::pow(poly, -4.0);
}

inline double tail(double t) { return 0.5 * tail2(t); }

// The standard normal distribution function.
inline double phi(double z) { return z > 0.0 ? 1.0 - tail(z) : tail(-z); }

// The skewed density at d: both halves meet at the mode with the same height.
inline double skewed_density(double d, double sl, double sr) {
  const double s = d < 0.0 ? sl : sr;
  return (2.0 / ((sl + sr) * kSqrtTwoPi)) * std::exp(-(d * d) / (s * s * 2.0));
}

}  // namespace

double fn_normal_pdf(EvalContext& cx, Func* node) {
  double x, m, s;
  two_parameter_operands(cx, node, &x, &m, &s);
  return density(x - m, s);
}

double fn_normal_cdf(EvalContext& cx, Func* node) {
  double x, m, s;
  two_parameter_operands(cx, node, &x, &m, &s);
  const double z = s == 0.0 ? 0.0 : (x - m) / s;
  return phi(z);
}

double fn_skewed_normal_pdf(EvalContext& cx, Func* node) {
  double x, m, sl, sr;
  skewed_operands(cx, node, &x, &m, &sl, &sr);
  return skewed_density(x - m, sl, sr);
}

double fn_skewed_normal_cdf(EvalContext& cx, Func* node) {
  double x, m, sl, sr;
  skewed_operands(cx, node, &x, &m, &sl, &sr);
  const double d = x - m;
  if (!(d >= 0.0)) {
    if (sl == 0.0) sl = MARBO_TINY;
    return (sl / (sl + sr)) * tail2(-d / sl);
  }
  if (sr == 0.0) sr = MARBO_TINY;
  return 1.0 - (sr / (sl + sr)) * tail2(d / sr);
}

double fn_log_normal_pdf(EvalContext& cx, Func* node) {
  double x, m, s;
  two_parameter_operands(cx, node, &x, &m, &s);
  return density(std::log(x) - m, s);
}

double fn_log_normal_cdf(EvalContext& cx, Func* node) {
  double x, m, s;
  two_parameter_operands(cx, node, &x, &m, &s);
  const double z = s == 0.0 ? 0.0 : (std::log(x) - m) / s;
  return phi(z);
}

double fn_normal_temporal_pdf(EvalContext& cx, Func* node) {
  double x, m, s;
  two_parameter_operands(cx, node, &x, &m, &s);
  const double d = x - m;
  const double p = density(d, s);
  if (d < 0.0) {
    const double f = tail(-d / s);
    return f < 1.0 ? p / (1.0 - f) : 1.0;
  }
  const double q = tail(d / s);
  return (q > 0.0 && d <= 4.0 * s) ? p / q : 1.0;
}

double fn_skewed_normal_temporal_pdf(EvalContext& cx, Func* node) {
  double x, m, sl, sr;
  skewed_operands(cx, node, &x, &m, &sl, &sr);
  const double d = x - m;
  const double p = skewed_density(d, sl, sr);
  if (d < 0.0) {
    const double f = (sl / (sl + sr)) * tail2(-d / sl);
    return f < 1.0 ? p / (1.0 - f) : 1.0;
  }
  const double q = (sr / (sl + sr)) * tail2(d / sr);
  return (q > 0.0 && d <= 4.0 * sr) ? p / q : 1.0;
}

double fn_log_normal_temporal_pdf(EvalContext& cx, Func* node) {
  double x, m, s;
  two_parameter_operands(cx, node, &x, &m, &s);
  const double d = std::log(x) - m;
  return density(d, s) / (1.0 - phi(d / s));
}

double fn_uniform_temporal_pdf(EvalContext& cx, Func* node) {
  double x, a, b;
  two_parameter_operands(cx, node, &x, &a, &b);
  const double e = x - a;
  if (!(e >= 0.0)) return 0.0;
  const double w = b - a;
  if (e >= w) return 1.0;
  return (1.0 / w) / (1.0 - e * (1.0 / w));
}
