// Contagion: class-transition matrices and rows, and the CONTAG kind.

#include "eval/contagion.h"

#include <algorithm>
#include <cstdio>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"

namespace {

// The pairwise contagion of classes j and k.
inline double pairwise(int mode, const double* c, int n, int j, int k) {
  // Mode 1 averages the two classes' own values, so classes with 0.2 and 0.4 give 0.3.
  if (mode == 1) return (c[j] + c[k]) / 2.0;
  return (c[j * n + j] + c[k * n + k] - c[j * n + k] - c[k * n + j]) / 4.0;
}

// A negative contagion is bounded so that no probability turns negative.
inline double bounded(double b, const double* p, int j, int k) {
  // Returning here also keeps non-negative values away from the divisions by 1 - p below.
  if (b >= 0.0) return b;
  const double qj = 1.0 - p[j];
  const double qk = 1.0 - p[k];
  // With p of 0.2 and 0.5 and b = -1, the scaled values are -0.25 and -1 and the floors the same,
  // giving -0.25.
  return std::max(std::min(b * p[j] / qj, b * p[k] / qk), std::max(-p[j] / qj, -p[k] / qk));
}

}  // namespace

int contagion_matrix(int mode, const double* p, double* out, const double* c, int n) {
  // Every row starts as the plain proportions. p and c are read again after this, so out must not
  // overlap them.
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k) out[j * n + k] = p[k];
  for (int j = 0; j + 1 < n; ++j) {
    for (int k = j + 1; k < n; ++k) {
      // Written as a negation so that a NaN proportion skips the pair too.
      if (!(p[j] > 0.0 && p[k] > 0.0)) continue;
      const double b = bounded(pairwise(mode, c, n, j, k), p, j, k);
      // Each pair moves probability between two entries of the same row, so row sums stay put: p =
      // {0.5, 0.5} with b = 0.4 turns row 0 into {0.7, 0.3}.
      out[j * n + j] += p[k] * b;
      out[j * n + k] -= p[k] * b;
      out[k * n + k] += p[j] * b;
      out[k * n + j] -= p[j] * b;
    }
  }
  return 1;
}

int contagion_row(int mode, const double* p, int r, double* out, const double* c, int n) {
  for (int k = 0; k < n; ++k) out[k] = p[k];
  for (int i = 0; i < n; ++i) {
    // A class paired with itself has no contagion to apply; out[r] gathers what the other entries
    // give up.
    if (i == r) continue;
    const double d = bounded(pairwise(mode, c, n, r, i), p, r, i);
    out[r] += p[i] * d;
    out[i] -= p[i] * d;
  }
  return 1;
}

double fn_contag(EvalContext& cx, Func* node) {
  // A missing class count becomes 0 and ends in the early return.
  const int64_t n = node->coef_count > 0 ? truncate_to_int64(node->coefs[0]) : 0;
  if (n <= 0 || node->sub_count < 1) return 0.0;
  const int mode = node->form == 0 ? 2 : 1;
  const int32_t pc = node->first_var, cc = node->second_var, tc = node->subs[0].first_var;
  // The parser checks the shapes; the lengths may have changed since (RESIZE, sharing).
  if (fn_code_is_layer(cx, pc) || fn_code_is_layer(cx, cc) || fn_code_is_layer(cx, tc) ||
      fn_element_limit(cx, pc) < n || fn_element_limit(cx, tc) < n * n ||
      fn_element_limit(cx, cc) < (mode == 1 ? n : n * n)) {
    char text[160];
    std::snprintf(text, sizeof text, "CONTAG: the variables do not hold %lld classes",
                  static_cast<long long>(n));
    return fn_report_once(node, text);
  }
  // Taken only after the length checks, because n * n doubles are written through it.
  double* t = frame_double_slot(cx.frame, tc);
  contagion_matrix(mode, frame_double_slot(cx.frame, pc), t, frame_double_slot(cx.frame, cc),
                   static_cast<int>(n));
  return t[0];
}
