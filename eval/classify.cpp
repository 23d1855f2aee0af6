// Classification, interpolation and lookup: CLASSIFY, INTERPOLATE and LOOKUP over tables in the
// node, TABLE INTERPOLATE and TABLE LOOKUP over a global table, and RESIZE of a global vector.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/kind_math.h"
#include "eval/operands.h"
#include "runtime/error_report.h"

namespace {

inline int64_t trunc64(double v) { return truncate_to_int64(v); }
inline int64_t ceil64(double v) { return truncate_to_int64(std::ceil(v)); }

// A global table of R rows of C values, resolved through the frame at every evaluation (its
// array moves with RESIZE and sharing); R is cut to what the variable holds now.
struct Table {
  // Row-major: with 3 columns, row 2, column 1 is values[7]. at() checks nothing, so callers first
  // bound the row by rows and pass the column through column_ok.
  const double* values = nullptr;
  int64_t rows = 0;
  int64_t cols = 0;
  double at(int64_t r, int64_t c) const { return values[r * cols + c]; }
};

// Takes the declared rows and columns from the node's constants. A missing column count means one
// column, while a missing row count gives 0 and so fails. On false the problem has been reported
// and values is still null.
bool resolve_table(EvalContext& cx, Func* node, Table* t) {
  const int32_t code = node->first_var;
  if (code < VAR_CODE_FIRST_GLOBAL || code >= cx.registry->firstLayerCode) {
    fn_report_once(node, "TABLE: the table is not a global variable");
    return false;
  }
  const int64_t length = fn_element_limit(cx, code);
  t->rows = node->coef_count > 0 ? trunc64(node->coefs[0]) : 0;
  t->cols = node->coef_count > 1 ? trunc64(node->coefs[1]) : 1;
  // Only whole rows count: 10 declared rows of 3 over 20 elements become 6 rows, and the last 2
  // elements are never read.
  if (t->cols > 0 && t->rows * t->cols > length) t->rows = length / t->cols;
  if (t->rows <= 0 || t->cols <= 0) {
    fn_report_once(node, "TABLE: the global variable holds no table of the declared size");
    return false;
  }
  t->values = frame_double_slot(cx.frame, code);
  return true;
}

bool column_ok(Func* node, const Table& t, int64_t c) {
  if (c >= 0 && c < t.cols) return true;
  char text[160];
  std::snprintf(text, sizeof text, "TABLE: column %lld outside the table's %lld columns",
                static_cast<long long>(c), static_cast<long long>(t.cols));
  fn_report_once(node, text);
  return false;
}

}  // namespace

double fn_classify_values(EvalContext& cx, Func* node) {
  return fn_classify_values_of(node, fn_read_first(cx, node));
}

// Only the picked function is evaluated, so the others have no side effects; a negative low means
// no pick and gives 0.
double fn_classify_functions(EvalContext& cx, Func* node) {
  const FnLookupPick pick = fn_classify_functions_pick(node, fn_read_first(cx, node));
  return pick.low < 0 ? 0.0 : fn_sub(cx, node, pick.low);
}

double fn_interpolate_values(EvalContext& cx, Func* node) {
  return fn_interpolate_values_of(node, fn_read_first(cx, node));
}

double fn_interpolate_functions(EvalContext& cx, Func* node) {
  const FnLookupPick pick = fn_interpolate_functions_pick(node, fn_read_first(cx, node));
  if (pick.low < 0) return 0.0;
  const double low = fn_sub(cx, node, pick.low);
  const double high = fn_sub(cx, node, pick.high);
  return fn_blend(low, high, pick.w);
}

double fn_lookup_values(EvalContext& cx, Func* node) {
  return fn_lookup_values_of(node, fn_read_first(cx, node));
}

double fn_lookup_functions(EvalContext& cx, Func* node) {
  const double x = fn_read_first(cx, node);
  const int32_t n = fn_lookup_functions_keys(node);
  if (n == 0) return 0.0;
  const FnLookupPick pick = fn_lookup_functions_pick(node, n, x);
  // A negative high marks a pick that needs no blending, so one function is evaluated instead of
  // two.
  if (pick.high < 0) return fn_sub(cx, node, pick.low);
  const double low = fn_sub(cx, node, pick.low);
  const double high = fn_sub(cx, node, pick.high);
  return fn_blend(low, high, pick.w);
}

double fn_table_interpolate(EvalContext& cx, Func* node) {
  if (node->sub_count < 2) return 0.0;
  // The operands are evaluated before the table is resolved, because an evaluation that resizes
  // the global would leave an earlier array pointer stale.
  const double p = fn_sub(cx, node, 0);
  const int64_t c = trunc64(fn_sub(cx, node, 1));
  Table t;
  if (!resolve_table(cx, node, &t) || !column_ok(node, t, c)) return 0.0;
  const int64_t r0 = trunc64(p);
  const int64_t r1 = ceil64(p);
  // Positions outside the table take the nearest end row. With 5 rows, p = 4.2 gives r1 = 5 and
  // returns row 4, while p = 4 still passes as r0 = r1 = 4.
  if (r0 < 0) return t.at(0, c);
  if (r1 >= t.rows) return t.at(t.rows - 1, c);
  // The weight belongs to the lower row: p = 2.25 gives rows 2 and 3 with w = 0.75. A whole p
  // gives the same row twice.
  const double w = static_cast<double>(r1) - p;
  return fn_blend(t.at(r0, c), t.at(r1, c), w);
}

double fn_table_lookup(EvalContext& cx, Func* node) {
  if (node->sub_count < 3) return 0.0;
  const double x = fn_sub(cx, node, 0);
  const int64_t kc = trunc64(fn_sub(cx, node, 1));
  const int64_t vc = trunc64(fn_sub(cx, node, 2));
  Table t;
  if (!resolve_table(cx, node, &t) || !column_ok(node, t, kc) || !column_ok(node, t, vc))
    return 0.0;
  auto key = [&t, kc](int32_t r) { return t.at(r, kc); };
  // Row numbers are 32-bit in the search, so rows past INT32_MAX are not searched.
  const int32_t n = static_cast<int32_t>(t.rows > INT32_MAX ? INT32_MAX : t.rows);
  // The keys are taken to ascend down the rows. An x at or beyond either end gets that end's
  // value, with no extrapolation.
  if (x <= key(0)) return t.at(0, vc);
  if (x >= key(n - 1)) return t.at(n - 1, vc);
  const int32_t j = fn_bracket(n, x, key);
  const double k0 = key(j), k1 = key(j + 1);
  // Equal neighbouring keys would make the weight divide by zero, so the lower row's value is
  // used.
  if (k0 == k1) return t.at(j, vc);
  // The weight is 1 at the lower key and 0 at the upper: x = 12 between keys 10 and 20 gives 0.8.
  const double w = (k1 - x) / (k1 - k0);
  return fn_blend(t.at(j, vc), t.at(j + 1, vc), w);
}

// Reports that a global variable could not be resized; `variable` ("variable" or "variable2")
// tells the allocation that failed. 0.0.
static double resize_failed(const char* variable, int64_t current, int64_t n) {
  char text[160];
  std::snprintf(text, sizeof text, "Fatal Error: could not resize global %s from %d to %lld",
                variable, static_cast<int>(current), static_cast<long long>(n));
  report_error(text, nullptr);
  return 0.0;
}

// Gives 1.0 when the variable has the wanted size, changed or not, and 0.0 when memory or the size
// limit stops it. The entry and the frame are updated only after the allocation succeeds, so a
// failure leaves the old array in use.
double fn_resize(EvalContext& cx, Func* node) {
  const int32_t g = node->first_var;
  Registry* reg = cx.registry;
  if (g < VAR_CODE_FIRST_GLOBAL || g >= reg->firstLayerCode || !frame_has_code(cx.frame, g))
    return fn_report_once(node, "RESIZE: the variable is not a global variable");
  RegistryEntry& entry = reg->entries[reg->aspatialStart + (g - VAR_CODE_FIRST_GLOBAL)];
  const int64_t current = entry.numChannels;
  int64_t n = trunc64(node->sub_count > 0 ? fn_sub(cx, node, 0)
                                          : (node->coef_count > 0 ? node->coefs[0] : 0.0));
  if (n == current) return 1.0;
  if (n < 1) n = 1;
  // Tested again because raising n to 1 may have made it equal to the current size. The test
  // before the raise lets a request of 0 leave an empty variable empty.
  if (n == current) return 1.0;
  // Keeps the byte count within INT32_MAX, at most 268435455 doubles, so the later narrowing of n
  // to 32 bits loses nothing.
  if (n > INT32_MAX / static_cast<int64_t>(sizeof(double)))
    return resize_failed("variable", current, n);
  double* old = static_cast<double*>(entry.data);
  double* values;
  // Only an owned block may go to realloc. A block that is not owned is copied and left untouched
  // for its other users, and the entry owns the copy from then on.
  if (entry.ownsData) {
    values = static_cast<double*>(std::realloc(old, static_cast<size_t>(n) * sizeof(double)));
    if (!values) return resize_failed("variable2", current, n);
  } else {
    values = static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double)));
    if (!values) return resize_failed("variable", current, n);
    if (old)
      std::memcpy(values, old, static_cast<size_t>(current < n ? current : n) * sizeof(double));
  }
  // Clears only the elements gained: growing from 3 to 5 sets elements 3 and 4, and shrinking sets
  // none. Without an old array nothing was copied, so clearing starts at 0.
  for (int64_t i = old ? current : 0; i < n; ++i) values[i] = 0.0;
  entry.data = values;
  entry.ownsData = 1;
  entry.numChannels = static_cast<int32_t>(n);
  // The frame keeps its own pointer to the array, which realloc may just have freed, so it must
  // change together with the entry.
  cx.frame->slots[g] = values;
  return 1.0;
}
