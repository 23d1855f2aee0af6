// Distance, direction and histogram: kinds that work on cell locations of the grid.

#include <cmath>

#include "eval/constants.h"
#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"

namespace {

struct RowCol {
  int64_t row;
  int64_t col;
};

// Row and column of a location in the registry's grid; a grid without columns cannot be
// divided, so the node reports once and both are 0.
inline bool split(EvalContext& cx, Func* node, int64_t loc, RowCol* out) {
  const int32_t cols = cx.registry->cols;
  if (cols <= 0) [[unlikely]] {
    fn_report_once(node, "Error: the landscape has no columns; locations cannot be split");
    *out = {0, 0};
    return false;
  }
  out->row = loc / cols;
  out->col = loc % cols;
  return true;
}

// Rows and columns from P to Q: dr = row(Q) - row(P), dc = col(Q) - col(P). P and Q are
// sub-expressions 0 and 1 (in that order) or the plain reads of the first and second variable,
// truncated toward zero.
inline void offsets(EvalContext& cx, Func* node, double* dr, double* dc) {
  int64_t p, q;
  if (node->sub_count > 0) {
    p = truncate_to_int64(fn_sub(cx, node, 0));
    q = node->sub_count > 1 ? truncate_to_int64(fn_sub(cx, node, 1)) : 0;
  } else {
    p = truncate_to_int64(fn_read_first(cx, node));
    q = truncate_to_int64(fn_read_second(cx, node));
  }
  RowCol a, b;
  split(cx, node, p, &a);
  split(cx, node, q, &b);
  *dr = static_cast<double>(b.row - a.row);
  *dc = static_cast<double>(b.col - a.col);
}

}  // namespace

double fn_distance(EvalContext& cx, Func* node) {
  double dr, dc;
  offsets(cx, node, &dr, &dc);
  return std::sqrt(dr * dr + dc * dc);
}

double fn_direction(EvalContext& cx, Func* node) {
  double dy, dx;
  offsets(cx, node, &dy, &dx);
  const double angle = std::atan2(dy, dx) * 180.0 / MARBO_PI;
  return angle > 90.0 ? 450.0 - angle : 90.0 - angle;
}

double fn_histogram(EvalContext& cx, Func* node) {
  if (node->sub_count < 1) return 0.0;
  const int32_t g = node->subs[0].first_var;
  if (g < VAR_CODE_FIRST_GLOBAL || g >= cx.registry->firstLayerCode ||
      !frame_has_code(cx.frame, g) || !cx.frame->slots[g])
    return fn_report_once(node, "HISTOGRAM: the counts need a global variable");
  if (!fn_code_is_registry_layer(cx, node->first_var))
    return fn_report_once(node, "HISTOGRAM: the counted variable is not a layer");
  double* counts = frame_double_slot(cx.frame, g);
  const int64_t n = fn_element_limit(cx, g);
  for (int64_t i = 0; i < n; ++i) counts[i] = 0.0;
  if (n <= 0) return 1.0;

  void** slots = cx.frame->slots;
  void* const saved_source = slots[VAR_CODE_SOURCE_LOCATION];
  void* const here = slots[VAR_CODE_LOCATION];
  int32_t j = 0;
  slots[VAR_CODE_SOURCE_LOCATION] = here;
  slots[VAR_CODE_LOCATION] = &j;
  const bool conditional = node->sub_count >= 2;
  const int64_t cells = int64_t{cx.registry->rows} * cx.registry->cols;
  for (int64_t cell = 0; cell < cells; ++cell) {
    j = static_cast<int32_t>(cell);
    if (conditional && fn_sub(cx, node, 1) == 0.0) continue;
    const int64_t c = truncate_to_int64(fn_read_first(cx, node));
    if (c < 0) continue;
    counts[c > n - 1 ? n - 1 : c] += 1.0;
  }
  slots[VAR_CODE_LOCATION] = here;
  slots[VAR_CODE_SOURCE_LOCATION] = saved_source;
  return 1.0;
}
