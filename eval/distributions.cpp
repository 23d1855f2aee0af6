// Random distributions: NORMAL, SKEWED NORMAL, LOG NORMAL, WEIBULL, NEGEXP, POISSON, UNIFORM,
// the two classified distributions, and SEED.
//
// Every draw advances the program's one random sequence, so the order in which a handler
// draws and evaluates its operands is part of its behaviour; each handler states it.

#include <cmath>
#include <cstdint>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"
#include "runtime/error_report.h"
#include "runtime/random.h"

namespace {

inline int32_t magnitude(int32_t n) { return n < 0 ? (n == INT32_MIN ? INT32_MAX : -n) : n; }

// ---- POISSON ----------------------------------------------------------------------------

// Below this mean the count is found by adding the terms m^k e^-m / k! from k = 0, as the
// kind defines it; from it on, by an inversion that starts at the mode, where m^k and k!
// would overflow and e^-m underflow.
constexpr double kPoissonLargeMean = 140.0;
// Above this mean the count is drawn from a normal approximation with a skewness correction.
constexpr double kPoissonNormalMean = 1.0e5;

// The standard normal quantile (Acklam's rational approximation, relative error < 1.2e-9).
double normal_quantile(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double low = 0.02425;
  if (p < low) {
    const double q = std::sqrt(-2.0 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  }
  if (p > 1.0 - low) {
    const double q = std::sqrt(-2.0 * std::log(1.0 - p));
    return -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  }
  const double q = p - 0.5;
  const double r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

// The count whose cumulative probability first reaches u, for mean m.
double poisson_count(double u, double m) {
  if (!(m > 0.0)) return 0.0;
  if (m < kPoissonLargeMean) {
    // P = e^-m, then add m^k e^-m / k! while P < u. A term whose m^k or k! is no longer finite
    // (k far in the tail) is taken in log space instead of becoming inf / inf.
    const double em = std::exp(-m);
    double p = em;
    double k = 0.0;
    double f = 1.0;
    bool direct = true;
    while (p < u) {
      k += 1.0;
      f *= k;
      double term = 0.0;
      if (direct) {
        const double mk = std::pow(m, k);
        if (std::isfinite(mk) && std::isfinite(f)) term = mk * em / f;
        else direct = false;
      }
      if (!direct) term = std::exp(k * std::log(m) - m - std::lgamma(k + 1.0));
      if (term == 0.0) break;  // no further term can reach u
      p += term;
    }
    return k;
  }
  if (m > kPoissonNormalMean) {
    const double z = normal_quantile(u);
    const double k = std::floor(m + std::sqrt(m) * z + (z * z - 1.0) / 6.0 + 0.5);
    return k < 0.0 ? 0.0 : k;
  }
  // The probability of the mode k0, the distribution function there (adding the terms below
  // it by t(k - 1) = t(k) k / m until they no longer count), then a walk down or up to the
  // first count whose distribution function reaches u.
  const double k0 = std::floor(m);
  const double t0 = std::exp(k0 * std::log(m) - m - std::lgamma(k0 + 1.0));
  double f0 = 0.0;
  for (double k = k0, t = t0; k >= 0.0 && t > f0 * 1e-18; t *= k / m, k -= 1.0) f0 += t;
  double k = k0, t = t0, f = f0;
  if (u <= f) {
    while (k > 0.0 && f - t >= u) {
      f -= t;
      t *= k / m;
      k -= 1.0;
    }
    return k;
  }
  const double k_limit = m + 40.0 * std::sqrt(m) + 100.0;
  while (f < u && k < k_limit) {
    k += 1.0;
    t *= m / k;
    f += t;
  }
  return k;
}

// ---- Classified distributions -------------------------------------------------------------

// The class of a draw over n cumulative values: x = u * c[n - 1]; the first class i < n - 1
// with x < c[i], else n - 1 (a value equal to c[i] passes on to the next class).
double select_class(const double* c, int32_t n) {
  const double x = random_uniform() * c[n - 1];
  for (int32_t i = 0; i < n - 1; ++i)
    if (x < c[i]) return i;
  return n - 1;
}

// Address of element `offset` of the node's first variable, when elements offset,
// offset + stride, ... (n of them) all lie inside it; null, reported once for the node,
// otherwise. The variable is resolved through the frame at every call, so that data attached
// anew (each run, after a resize, after a sharing change) is followed.
const double* variable_values(EvalContext& cx, Func* node, int64_t offset, int64_t stride,
                              int32_t n) {
  const int32_t code = node->first_var;
  const bool holds_doubles =
      code >= VAR_CODE_TIME && code < cx.registry->firstLayerCode && frame_has_code(cx.frame, code);
  const double* values = holds_doubles ? frame_double_slot(cx.frame, code) : nullptr;
  if (!values) {
    fn_report_once(node, "Error: classified distribution over a variable without values");
    return nullptr;
  }
  const int64_t last = offset + int64_t{n - 1} * stride;
  if (offset < 0 || last >= fn_element_limit(cx, code)) {
    fn_report_once(node, "Error: classified distribution reads past the end of its variable");
    return nullptr;
  }
  return values + offset;
}

// Running sums of n values v[0], v[stride], ... into the classified buffer; null (reported)
// when it cannot grow.
double* cumulate(EvalContext& cx, const double* v, int64_t stride, int32_t n, bool summed,
                 const char* who) {
  double* c = fn_scratch_classified(cx, n);
  if (!c) {
    report_error(who, nullptr);
    return nullptr;
  }
  double total = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double w = v[i * stride];
    total = summed ? total + w : w;
    c[i] = total;
  }
  return c;
}

// Row or column of a table form, read from the second variable at the node's first
// evaluation and kept for the life of the node.
int64_t table_line(EvalContext& cx, Func* node, int32_t limit) {
  FuncCache* cache = func_cache(node);
  if (cache && cache->ready) return cache->offset;
  const double value = fn_read_second(cx, node);
  int64_t line = truncate_to_int64(value);
  if (line > limit - 1) line = limit - 1;
  if (line < 0) line = 0;
  if (cache) {
    cache->ready = 1;
    cache->offset = line;
  }
  return line;
}

}  // namespace

namespace {

// NORMAL of two sub-expressions: the draw comes first, as the sub-expressions may draw too.
[[gnu::noinline]] double normal_of_subs(EvalContext& cx, Func* node) {
  const double g = random_gaussian();
  const double mean = fn_sub_or_zero(cx, node, 0);
  const double sd = fn_sub_or_zero(cx, node, 1);
  return mean + sd * g;
}

}  // namespace

double fn_normal_dn(EvalContext& cx, Func* node) {
  // Plain reads draw nothing, so the operands of forms 0 to 3 are taken before the draw and
  // nothing is kept across it.
  double mean, sd;
  switch (node->form) {
    case 0:
      mean = fn_coef(node, 0);
      sd = fn_coef(node, 1);
      break;
    case 1:
      mean = fn_coef(node, 0);
      sd = fn_read_first(cx, node);
      break;
    case 2:
      mean = fn_read_first(cx, node);
      sd = fn_coef(node, 0);
      break;
    case 3: fn_read_both(cx, node, &mean, &sd); break;
    case 4: return normal_of_subs(cx, node);
    default: random_gaussian(); return 0.0;
  }
  return mean + sd * random_gaussian();
}

double fn_skewed_normal_dn(EvalContext& cx, Func* node) {
  const double u = random_uniform();
  double mean, left, right;
  if (node->coefs) {
    mean = fn_coef(node, 0);
    left = fn_coef(node, 1);
    right = fn_coef(node, 2);
  } else {
    mean = fn_sub_or_zero(cx, node, 0);
    left = fn_sub_or_zero(cx, node, 1);
    right = fn_sub_or_zero(cx, node, 2);
  }
  if (left / (left + right) > u) return mean - left * std::fabs(random_gaussian());
  // Right of the mean: one deviate decides a sign that is not used, the next gives the value.
  random_gaussian();
  return mean + right * std::fabs(random_gaussian());
}

double fn_log_normal_dn(EvalContext& cx, Func* node) {
  const double g = random_gaussian();
  if (node->coefs) return std::exp(fn_coef(node, 0) + fn_coef(node, 1) * g);
  const double sigma = fn_sub_or_zero(cx, node, 1);
  const double mu = fn_sub_or_zero(cx, node, 0);
  return std::exp(mu + sigma * g);
}

double fn_weibull_dn(EvalContext& cx, Func* node) {
  const double e = random_exponential();
  if (node->coefs) return fn_coef(node, 0) * std::pow(e, 1.0 / fn_coef(node, 1));
  const double shape = fn_sub_or_zero(cx, node, 1);
  const double scale = fn_sub_or_zero(cx, node, 0);
  return scale * std::pow(e, 1.0 / shape);
}

double fn_negexp_dn(EvalContext& cx, Func* node) {
  const double e = random_exponential();
  const double mean = node->coefs ? fn_coef(node, 0) : fn_sub_or_zero(cx, node, 0);
  return mean * e;
}

namespace {

// A uniform draw below 1.
inline double uniform_below_one() {
  double u = random_uniform();
  while (u == 1.0) u = random_uniform();
  return u;
}

// The draw and the mean of POISSON of a sub-expression: the draw comes first, as the
// sub-expression may draw too.
[[gnu::noinline]] double poisson_sub_mean(EvalContext& cx, Func* node, double* u) {
  *u = uniform_below_one();
  return fn_sub_or_zero(cx, node, 0);
}

}  // namespace

double fn_poisson_dn(EvalContext& cx, Func* node) {
  double u, mean;
  if (node->coefs) {
    u = uniform_below_one();
    mean = fn_coef(node, 0);
  } else {
    mean = poisson_sub_mean(cx, node, &u);
  }
  return poisson_count(u, mean);
}

double fn_uniform_dn(EvalContext& cx, Func* node) {
  const double u = random_uniform();
  if (node->coefs) {
    const double low = fn_coef(node, 0);
    return low + (fn_coef(node, 1) - low) * u;
  }
  const double high = fn_sub_or_zero(cx, node, 1);
  const double low = fn_sub_or_zero(cx, node, 0);
  return low + (high - low) * u;
}

double fn_classified_dn_simple(EvalContext& cx, Func* node) {
  static constexpr char kNoMemory[] = "Memory allocation error: fn_classified_dn_simple";
  const int32_t n = magnitude(node->coef_count);
  if (n <= 0) return 0.0;
  const double* values = nullptr;
  switch (node->form) {
    case 0:
    case 2: values = node->coefs; break;
    case 1:
    case 3: values = variable_values(cx, node, 0, 1, n); break;
    default: return 0.0;
  }
  if (!values) return 0.0;
  if (node->form >= 2) return select_class(values, n);
  const double* c = cumulate(cx, values, 1, n, true, kNoMemory);
  return c ? select_class(c, n) : 0.0;
}

double fn_classified_dn(EvalContext& cx, Func* node) {
  static constexpr char kNoMemory[] = "Memory allocation error: fn_classified_dn";
  int32_t form = node->form;
  if (form < 0) form = 0;
  if (form > 7) form = 4;
  const bool summed = form < 4;
  const int32_t rows = magnitude(node->coef_count);
  const int32_t cols = magnitude(node->sub_count);
  int32_t n = 0;
  const double* values = nullptr;
  int64_t stride = 1;
  switch (form % 4) {
    case 0: {
      // Each sub-expression once, in order, before the draw.
      n = node->sub_count;
      if (n <= 0) return 0.0;
      double* c = fn_scratch_classified(cx, n);
      if (!c) {
        report_error(kNoMemory, nullptr);
        return 0.0;
      }
      double total = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        const double v = fn_sub(cx, node, i);
        total = summed ? total + v : v;
        c[i] = total;
      }
      return select_class(c, n);
    }
    case 1:
      n = rows;
      if (n <= 0) return 0.0;
      values = variable_values(cx, node, 0, 1, n);
      break;
    case 2: {
      n = cols;
      if (n <= 0 || rows <= 0) return 0.0;
      const int64_t row = table_line(cx, node, rows);
      values = variable_values(cx, node, row * cols, 1, n);
      break;
    }
    default: {
      n = rows;
      if (n <= 0 || cols <= 0) return 0.0;
      const int64_t col = table_line(cx, node, cols);
      stride = cols;
      values = variable_values(cx, node, col, stride, n);
      break;
    }
  }
  if (!values) return 0.0;
  const double* c = cumulate(cx, values, stride, n, summed, kNoMemory);
  return c ? select_class(c, n) : 0.0;
}

double fn_seed(EvalContext& cx, Func* node) {
  const int32_t old_state = random_get_seed();
  if (node->sub_count > 0) random_set_seed(fn_int_operand(fn_sub(cx, node, 0)));
  return old_state;
}
