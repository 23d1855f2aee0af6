// Matrix kinds: element-wise operations, sums, transposition, inversion, sorting and products
// over global variables (row-major matrices and vectors of doubles) and layer vectors (runs of
// consecutive layers, each read or written at the current location).
//
// The parser checks the shapes when it builds a node, but lengths can change afterwards
// (RESIZE, sharing), so every handler checks its coefficients against the variables' current
// lengths and layer-vector codes against the registry, reporting once per node.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"
#include "runtime/error_report.h"
#include "runtime/random.h"
#include "runtime/sort_helpers.h"

namespace {

// An absent coefficient reads as 0, which the handlers then treat as an empty dimension.
inline int64_t coef_int(const Func* node, int32_t i) {
  return i < node->coef_count ? truncate_to_int64(node->coefs[i]) : 0;
}

// One operand: a global variable's values or a layer vector at the current location.
struct Operand {
  // Chooses the storage that get and set use: values when false, the frame's layer slots when
  // true.
  bool layer = false;
  int32_t code = 0;
  // Points into the frame's slot; the operand does not own it.
  double* values = nullptr;            // global
  int32_t location = 0;                // layer vector
  const Registry* registry = nullptr;  // of a layer vector
  VariableFrame* frame = nullptr;

  // Element i of a layer vector is the cell of layer code + i, decoded with that layer's own
  // cellType, so one vector may span layers of different types. The index is not checked here, so
  // bind must have accepted the count first.
  double get(int64_t i) const {
    if (!layer) return values[i];
    const int32_t c = code + static_cast<int32_t>(i);
    const int32_t type =
        registry->entries[registry->layerStart + (c - registry->firstLayerCode)].cellType;
    return cell_read(frame->slots[c], type, static_cast<size_t>(location));
  }
  // Const because it changes the storage pointed to and not the operand itself.
  void set(int64_t i, double v) const {
    if (!layer) {
      values[i] = v;
      return;
    }
    const int32_t c = code + static_cast<int32_t>(i);
    const int32_t type =
        registry->entries[registry->layerStart + (c - registry->firstLayerCode)].cellType;
    cell_store(frame->slots[c], type, static_cast<size_t>(location), v);
  }
};

// Bad is a shape fault that bind_all reports; NoLocation stops the handler without a report.
enum class Bind { Ok, NoLocation, Bad };

// Binds an operand of count elements; a layer vector needs count registry layers with data
// and a current location.
Bind bind(EvalContext& cx, int32_t code, bool layer, int64_t count, Operand* op) {
  op->layer = layer;
  op->code = code;
  op->registry = cx.registry;
  op->frame = cx.frame;
  if (count < 0) return Bind::Bad;
  if (layer) {
    // An empty layer vector binds even without a location, since no element of it will be touched.
    if (count == 0) return Bind::Ok;
    const int64_t first = cx.registry->firstLayerCode;
    // The sum is taken in 64 bits. With first layer code 100 and 10 layers, code 108 has room for
    // 2 values: a count of 3 gives 111, which exceeds 110 and is refused.
    if (code < first || int64_t{code} + count > first + cx.registry->numLayers) return Bind::Bad;
    for (int64_t i = 0; i < count; ++i)
      if (!cx.frame->slots[code + i]) return Bind::Bad;
    const int32_t* loc = frame_int_slot(cx.frame, VAR_CODE_LOCATION);
    if (!loc) return Bind::NoLocation;
    // Copied once at binding, so all elements of this operand use the same location for the rest
    // of the handler.
    op->location = *loc;
    return Bind::Ok;
  }
  // A global operand's code must lie from the first global up to the first layer code, because its
  // slot is read as doubles below.
  if (code < VAR_CODE_FIRST_GLOBAL || code >= cx.registry->firstLayerCode) return Bind::Bad;
  if (fn_element_limit(cx, code) < count) return Bind::Bad;
  op->values = frame_double_slot(cx.frame, code);
  return Bind::Ok;
}

// Binds every operand; false (with one report for a shape fault) when the node cannot run.
struct Binding {
  int32_t code;
  bool layer;
  int64_t count;
  // Belongs to the caller and is filled in by bind_all.
  Operand* op;
};
bool bind_all(EvalContext& cx, Func* node, std::initializer_list<Binding> bindings) {
  // A missing location does not end the loop, so that a shape fault in a later operand is still
  // found and reported.
  bool no_location = false;
  for (const Binding& s : bindings) {
    switch (bind(cx, s.code, s.layer, s.count, s.op)) {
      case Bind::Ok: break;
      case Bind::NoLocation: no_location = true; break;
      case Bind::Bad: {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s: variable code %d does not hold the %lld values of the matrix",
                      func_kind_name(node->kind), s.code, static_cast<long long>(s.count));
        fn_report_once(node, text);
        return false;
      }
    }
  }
  return !no_location;  // layer forms read and write nothing without a location
}

// Sub-expression 0 names the target and is not evaluated for it: only its first_var is taken.
inline int32_t target_code(const Func* node) {
  return node->sub_count > 0 ? node->subs[0].first_var : 0;
}

// Grow-only scratch space for products whose target is also an operand.
double* scratch(size_t n) {
  // One buffer serves all calls and growing it may move it, so a pointer from here holds only
  // until the next call. The handlers copy their result out of it before they return.
  static std::vector<double> buffer;
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

// The result of a handler with a target: the first value of a global target, the last value
// written to a layer target (0.0 when nothing was written).
inline double result(const Operand& t, int64_t n) {
  if (n <= 0) return 0.0;
  return t.layer ? t.get(n - 1) : t.get(0);
}

enum class Elementwise { Fill, AddScalar, MultScalar, Add, Subtract };

// Works in three steps: the form picks which operands are layer vectors, bind_all resolves them,
// and the loop computes and stores one element at a time. Nothing is written unless all operands
// bind.
double elementwise(EvalContext& cx, Func* node, Elementwise op) {
  const int16_t f = node->form;
  bool a_lay = false, b_lay = false, t_lay = false;
  switch (op) {
    case Elementwise::Fill: t_lay = f == -1; break;
    case Elementwise::AddScalar:
    case Elementwise::MultScalar:
      // Form 1 reads layers into a global, form -1 reads a global into layers, and form -2 has
      // layers on both sides.
      a_lay = f == -2 || f == 1;
      t_lay = f == -2 || f == -1;
      break;
    case Elementwise::Add:
    case Elementwise::Subtract:
      // Bit 0 makes the first operand a layer vector and bit 1 the second, so form 3 has both,
      // with a global target.
      if (f >= 1 && f <= 3) {
        a_lay = f & 1;
        b_lay = f & 2;
      } else if (f <= -1 && f >= -4) {
        // Negative forms have a layer target, and -f - 1 yields the same two bits: form -1 gives 0
        // (both operands global), form -4 gives 3 (both layers).
        const int g = -f - 1;
        a_lay = g & 1;
        b_lay = g & 2;
        t_lay = true;
      }
      break;
  }
  const bool vector = a_lay || b_lay || t_lay;
  // One layer operand is enough to make the operation a vector of coefficient 0 elements;
  // otherwise it covers a matrix of coefficient 0 times coefficient 1 values.
  const int64_t n = vector ? coef_int(node, 0) : coef_int(node, 0) * coef_int(node, 1);
  if (n <= 0) return 0.0;
  Operand a, b, t;
  const bool binary = op == Elementwise::Add || op == Elementwise::Subtract;
  const bool unary = op == Elementwise::AddScalar || op == Elementwise::MultScalar;
  bool ok;
  if (binary)
    ok = bind_all(cx, node,
                  {{node->first_var, a_lay, n, &a},
                   {node->second_var, b_lay, n, &b},
                   {target_code(node), t_lay, n, &t}});
  else if (unary)
    ok = bind_all(cx, node, {{node->first_var, a_lay, n, &a}, {target_code(node), t_lay, n, &t}});
  else ok = bind_all(cx, node, {{target_code(node), t_lay, n, &t}});
  if (!ok) return 0.0;
  // Sub-expression 0 is the target, so a computed scalar is sub-expression 1. It takes precedence
  // over the constant in coefficient 2.
  const bool scalar_sub = node->sub_count >= 2;
  const double fixed = node->coef_count > 2 ? node->coefs[2] : 0.0;
  // A computed scalar is evaluated again for each element, after the earlier elements have been
  // stored, so an expression that reads the target sees their new values.
  for (int64_t i = 0; i < n; ++i) {
    double v = 0.0;
    switch (op) {
      case Elementwise::Fill: v = scalar_sub ? fn_sub(cx, node, 1) : fixed; break;
      case Elementwise::AddScalar: {
        const double s = scalar_sub ? fn_sub(cx, node, 1) : fixed;
        v = a.get(i) + s;
        break;
      }
      case Elementwise::MultScalar: {
        const double s = scalar_sub ? fn_sub(cx, node, 1) : fixed;
        v = s * a.get(i);
        break;
      }
      case Elementwise::Add: v = a.get(i) + b.get(i); break;
      case Elementwise::Subtract: v = a.get(i) - b.get(i); break;
    }
    // Element i is read before it is stored, so the target may be the same variable as an operand
    // without scratch space.
    t.set(i, v);
  }
  return result(t, n);
}

}  // namespace

double fn_matrix_fill(EvalContext& cx, Func* node) {
  return elementwise(cx, node, Elementwise::Fill);
}
double fn_matrix_add_scalar(EvalContext& cx, Func* node) {
  return elementwise(cx, node, Elementwise::AddScalar);
}
double fn_matrix_mult_scalar(EvalContext& cx, Func* node) {
  return elementwise(cx, node, Elementwise::MultScalar);
}
double fn_matrix_add(EvalContext& cx, Func* node) {
  return elementwise(cx, node, Elementwise::Add);
}
// The second variable is subtracted from the first.
double fn_matrix_subtract(EvalContext& cx, Func* node) {
  return elementwise(cx, node, Elementwise::Subtract);
}

// Form 1 sums a layer vector of coefficient 0 layers; other forms sum a global matrix. An empty or
// unbound operand gives 0.0.
double fn_sum_elements(EvalContext& cx, Func* node) {
  const bool lay = node->form == 1;
  const int64_t n = lay ? coef_int(node, 0) : coef_int(node, 0) * coef_int(node, 1);
  if (n <= 0) return 0.0;
  Operand a;
  if (!bind_all(cx, node, {{node->first_var, lay, n, &a}})) return 0.0;
  double sum = 0.0;
  for (int64_t i = 0; i < n; ++i) sum += a.get(i);
  return sum;
}

// Adds up a global matrix by rows or by columns, as the form says, and stores one sum per row or
// column in the target.
double fn_sum_rows_cols(EvalContext& cx, Func* node) {
  const int16_t f = node->form;
  // Forms -1, 0 and those outside -4 to 3 sum rows, forms 2 and -3 sum columns, and the remaining
  // ones return 0.0.
  const bool rows = f == -1 || !(f >= -4 && f <= 3) || f == 0;
  const bool cols = f == 2 || f == -3;
  if (!rows && !cols) return 0.0;
  const bool t_lay = f == -1 || f == -3;
  const int64_t c0 = coef_int(node, 0), c1 = coef_int(node, 1), c2 = coef_int(node, 2);
  // Row sums: c0 rows of c2 values; column sums: c1 columns over c2 rows of c1 values.
  const int64_t a_count = rows ? c0 * c2 : c2 * c1;
  const int64_t t_count = rows ? c0 : c1;
  // An a_count of 0 is let through: with c2 at 0 each sum is empty and 0.0 is stored in the
  // target.
  if (a_count < 0 || t_count <= 0) return 0.0;
  Operand a, t;
  if (!bind_all(cx, node,
                {{node->first_var, false, a_count, &a}, {target_code(node), t_lay, t_count, &t}}))
    return 0.0;
  double last = 0.0;
  for (int64_t i = 0; i < t_count; ++i) {
    double s = 0.0;
    if (rows)
      for (int64_t k = 0; k < c2; ++k) s += a.get(i * c2 + k);
    else
      for (int64_t r = 0; r < c2; ++r) s += a.get(r * c1 + i);
    t.set(i, s);
    last = s;
  }
  // A layer target returns the last sum as computed, not as read back from its cell.
  return t_lay ? last : t.get(0);
}

// Only form 0 rearranges elements. The other forms copy in order, since a vector has the same
// element order as a row or a column.
double fn_matrix_transpose(EvalContext& cx, Func* node) {
  const int16_t f = node->form;
  const int64_t c0 = coef_int(node, 0), c1 = coef_int(node, 1);
  Operand a, t;
  if (f == 0) {
    const int64_t n = c0 * c1;
    if (c0 <= 0 || c1 <= 0) return 0.0;
    if (!bind_all(cx, node, {{node->first_var, false, n, &a}, {target_code(node), false, n, &t}}))
      return 0.0;
    double* out = t.values;
    // In place, an early write would destroy values not yet read: in a 2 by 3 matrix, element 1
    // moves to position 2 before element 2 has been read.
    if (a.values == t.values) {
      out = scratch(static_cast<size_t>(n));
    }
    for (int64_t r = 0; r < c0; ++r)
      for (int64_t c = 0; c < c1; ++c) out[c * c0 + r] = a.values[r * c1 + c];
    if (out != t.values)
      for (int64_t i = 0; i < n; ++i) t.values[i] = out[i];
    return t.values[0];
  }
  const bool in_range = f >= -4 && f <= 3;
  const bool a_lay = f == 1 || f == 3 || f == -2 || f == -4;
  const bool t_lay = f == -1 || f == -3 || f == -2 || f == -4;
  // Form 2 and forms outside -4 to 3 copy a whole global matrix; the forms with a layer vector
  // copy c0 elements.
  const int64_t n = (!in_range || f == 2) ? c0 * c1 : c0;
  if (n <= 0) return 0.0;
  if (!bind_all(cx, node, {{node->first_var, a_lay, n, &a}, {target_code(node), t_lay, n, &t}}))
    return 0.0;
  for (int64_t i = 0; i < n; ++i) t.set(i, a.get(i));
  return result(t, n);
}

// Gauss-Jordan elimination with row pivoting: the row operations that reduce the copy W to the
// identity are applied to T as well, which turns T from the identity into the inverse. Returns the
// inverse's first element, or 0.0 when a column has no usable pivot.
double fn_matrix_inversion(EvalContext& cx, Func* node) {
  const int64_t n = coef_int(node, 0), m = coef_int(node, 1);
  if (n <= 0) return 0.0;
  if (n != m) return fn_report_once(node, "MATRIX INVERSION: the matrix is not square");
  Operand a, t;
  if (!bind_all(cx, node,
                {{node->first_var, false, n * n, &a}, {target_code(node), false, n * n, &t}}))
    return 0.0;
  double* T = t.values;
  double* W = static_cast<double*>(std::malloc(static_cast<size_t>(n * n) * sizeof(double)));
  double* row_w = static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double)));
  double* row_t = static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double)));
  if (!W || !row_w || !row_t) {
    std::free(W);
    std::free(row_w);
    std::free(row_t);
    report_error("Memory allocation error: fn_matrix_inversion", nullptr);
    return 0.0;
  }
  // The work copy is taken before T becomes the identity, so T may be A itself.
  for (int64_t i = 0; i < n * n; ++i) W[i] = a.values[i];
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = 0; c < n; ++c) T[r * n + c] = r == c ? 1.0 : 0.0;
  double outcome = 0.0;
  bool singular = false;
  for (int64_t j = 0; j < n && !singular; ++j) {
    // Takes the entry of largest magnitude from row j down, which limits rounding error.
    // Comparisons with NaN are false, so NaN can be the pivot only when it already stands in row
    // j, and the test below catches it.
    int64_t p = j;
    for (int64_t r = j + 1; r < n; ++r)
      if (std::fabs(W[r * n + j]) > std::fabs(W[p * n + j])) p = r;
    const double pivot = W[p * n + j];
    if (pivot == 0.0 || std::isnan(pivot)) {
      singular = true;
      break;
    }
    // Both matrices must exchange the same rows, or T would no longer match the operations done on
    // W.
    if (p != j) {
      for (int64_t v = 0; v < n; ++v) {
        row_w[v] = W[j * n + v];
        W[j * n + v] = W[p * n + v];
        W[p * n + v] = row_w[v];
        row_t[v] = T[j * n + v];
        T[j * n + v] = T[p * n + v];
        T[p * n + v] = row_t[v];
      }
    }
    const double inv = 1.0 / pivot;
    for (int64_t v = 0; v < n; ++v) {
      W[j * n + v] *= inv;
      T[j * n + v] *= inv;
    }
    for (int64_t g = 0; g < n; ++g) {
      if (g == j) continue;
      // Read before the loop, whose first step overwrites this entry with zero or a rounding
      // remainder.
      const double f = -W[g * n + j];
      // W can start at column j because the pivot row is already cleared to its left; T has no
      // such zeros and needs the full width.
      for (int64_t v = j; v < n; ++v) W[g * n + v] += f * W[j * n + v];
      for (int64_t w = 0; w < n; ++w) T[g * n + w] += f * T[j * n + w];
    }
  }
  if (!singular) outcome = T[0];
  std::free(W);
  std::free(row_w);
  std::free(row_t);
  return outcome;
}

// Sorts rows in three stages: evaluate a key for each row, sort the keys together with their row
// numbers, then move the rows. The result is in the target; the return value is 0.0 in each case.
double fn_matrix_sort(EvalContext& cx, Func* node) {
  const int64_t rows_declared = coef_int(node, 0);
  int64_t count = node->sub_count >= 3 ? truncate_to_int64(fn_sub(cx, node, 2)) : rows_declared;
  const int64_t len = coef_int(node, 1);
  if (count <= 0 || len <= 0) return 0.0;
  if (count > rows_declared) count = rows_declared;  // never more rows than the matrix has
  // Row numbers are kept as int for the index sort, so larger counts are refused.
  if (count <= 0 || count > INT32_MAX / 2) return 0.0;
  Operand a, t;
  if (!bind_all(
          cx, node,
          {{node->first_var, false, count * len, &a}, {target_code(node), false, count * len, &t}}))
    return 0.0;
  double* keys = static_cast<double*>(std::malloc(static_cast<size_t>(count) * sizeof(double)));
  int* index = static_cast<int*>(std::malloc(static_cast<size_t>(count) * sizeof(int)));
  int* where = static_cast<int*>(std::malloc(static_cast<size_t>(count) * sizeof(int)));
  double* row = static_cast<double*>(std::malloc(static_cast<size_t>(len) * sizeof(double)));
  if (!keys || !index || !where || !row) {
    std::free(keys);
    std::free(index);
    std::free(where);
    std::free(row);
    report_error("Memory allocation error: fn_matrix_sort", nullptr);
    return 0.0;
  }
  // The key expression finds the row number through the index variable, whose slot points at the
  // local i32 during the loop. The old pointer must be put back afterwards, or the slot would
  // refer to a local that is gone.
  void* const saved_index = cx.frame->slots[VAR_CODE_INDEX];
  int32_t i32 = 0;
  cx.frame->slots[VAR_CODE_INDEX] = &i32;
  for (int64_t i = 0; i < count; ++i) {
    i32 = static_cast<int32_t>(i);
    keys[i] = node->sub_count >= 2 ? fn_sub(cx, node, 1) : 0.0;
    index[i] = static_cast<int>(i);
  }
  cx.frame->slots[VAR_CODE_INDEX] = saved_index;
  // Afterwards index[i] is the original row that belongs at position i.
  heap_sort_doubles_index(static_cast<int>(count), 0, keys, index);
  double* A = a.values;
  double* T = t.values;
  if (T != A) {
    for (int64_t i = 0; i < count; ++i)
      for (int64_t v = 0; v < len; ++v) T[i * len + v] = A[index[i] * len + v];
  } else {
    // In place: where[r] is the position now holding original row r.
    for (int64_t r = 0; r < count; ++r) where[r] = static_cast<int>(r);
    // The inverse of where: holds[p] is the original row now at position p. Both are needed to
    // follow rows displaced by earlier exchanges.
    std::vector<int> holds(static_cast<size_t>(count));
    for (int64_t r = 0; r < count; ++r) holds[r] = static_cast<int>(r);
    for (int64_t i = 0; i < count; ++i) {
      // With index 2, 0, 1: position 0 exchanges with 2, leaving rows 2, 1, 0. Original row 0 is
      // now found at position 2, and exchanging it with position 1 gives 2, 0, 1, which is final.
      const int64_t from = where[index[i]];
      if (from == i) continue;
      for (int64_t v = 0; v < len; ++v) {
        row[v] = T[i * len + v];
        T[i * len + v] = T[from * len + v];
        T[from * len + v] = row[v];
      }
      // Rows at i and from exchanged places.
      const int moved = holds[i];
      holds[from] = moved;
      where[moved] = static_cast<int>(from);
      holds[i] = index[i];
      where[index[i]] = static_cast<int>(i);
    }
  }
  std::free(keys);
  std::free(index);
  std::free(where);
  std::free(row);
  return 0.0;
}

// Multiplies a c0 by c2 matrix by a c2 by c1 matrix into a c0 by c1 target. The shared dimension
// c2 may be 0, which fills the target with zeros.
double fn_matrix_mult(EvalContext& cx, Func* node) {
  const int64_t c0 = coef_int(node, 0), c1 = coef_int(node, 1), c2 = coef_int(node, 2);
  if (c0 <= 0 || c1 <= 0 || c2 < 0) return 0.0;
  Operand a, b, t;
  if (!bind_all(cx, node,
                {{node->first_var, false, c0 * c2, &a},
                 {node->second_var, false, c2 * c1, &b},
                 {target_code(node), false, c0 * c1, &t}}))
    return 0.0;
  // Every product needs a full row and column of the operands, so a target that shares storage
  // with either one is written only after the last product.
  const bool alias = t.values == a.values || t.values == b.values;
  double* out = alias ? scratch(static_cast<size_t>(c0 * c1)) : t.values;
  for (int64_t j = 0; j < c0; ++j) {
    for (int64_t k = 0; k < c1; ++k) {
      double s = 0.0;
      for (int64_t l = 0; l < c2; ++l) s += a.values[j * c2 + l] * b.values[l * c1 + k];
      out[j * c1 + k] = s;
    }
  }
  if (alias)
    for (int64_t i = 0; i < c0 * c1; ++i) t.values[i] = out[i];
  return t.values[0];
}

// Multiplies column k of the first matrix by element k of the vector, then rounds products at
// random to a neighbouring whole number. Entries above the diagonal are rounded independently,
// while those from the diagonal down share a number of round-ups per column.
double fn_mpm_mult(EvalContext& cx, Func* node) {
  const int64_t rows = coef_int(node, 0), cols = coef_int(node, 1);
  if (rows <= 0 || cols <= 0) return 0.0;
  Operand a, b, t;
  if (!bind_all(cx, node,
                {{node->first_var, false, rows * cols, &a},
                 {node->second_var, false, cols, &b},
                 {target_code(node), false, rows * cols, &t}}))
    return 0.0;
  double* T = t.values;
  const bool alias = T == a.values || T == b.values;
  double* out = alias ? scratch(static_cast<size_t>(rows * cols)) : T;
  for (int64_t j = 0; j < rows; ++j)
    for (int64_t k = 0; k < cols; ++k) out[j * cols + k] = a.values[j * cols + k] * b.values[k];
  for (int64_t k = 0; k < cols; ++k) {
    for (int64_t j = 0; j < k && j < rows; ++j) {
      double& v = out[j * cols + k];
      const double lo = std::floor(v);
      // Rounds up with a probability equal to the fraction: 2.3 becomes 3 in about 30 percent of
      // draws.
      v = random_uniform() > v - lo ? lo : lo + 1.0;
    }
    double s = 0.0;
    for (int64_t j = k; j < rows; ++j) s += out[j * cols + k] - std::floor(out[j * cols + k]);
    // The fractions from the diagonal down, summed and rounded to nearest, give the number of
    // round-ups to share out.
    const double d = std::floor(s + 0.5);
    if (d <= 0.0) continue;
    double f = d, e = d;
    for (int64_t j = k; j < rows; ++j) {
      double& v = out[j * cols + k];
      const double lo = std::floor(v);
      const double m = v - lo;
      const double g = static_cast<double>(rows - j);
      // f is the number of round-ups left and g the number of rows left, so f >= g forces one.
      // With two fractions of 0.5, d is 1 and the first row has chance 0.5; if it goes up, the
      // second has chance 0, otherwise f = g = 1 forces the second up.
      const double u = f >= g ? 1.0 : f * m / e;
      if (u <= 0.0 || random_uniform() > u) {
        v = lo;
      } else {
        v = lo + 1.0;
        f -= 1.0;
      }
      e -= m;
    }
  }
  if (alias)
    for (int64_t i = 0; i < rows * cols; ++i) T[i] = out[i];
  return T[0];
}

// Returns 1.0 for equal and 0.0 for different. Empty operands count as equal, while operands that
// cannot be bound give 0.0.
double fn_matrix_equal(EvalContext& cx, Func* node) {
  const int16_t f = node->form;
  const bool a_lay = f == 1 || f == 3;
  const bool b_lay = f == 2 || f == 3;
  const int64_t n = (a_lay || b_lay) ? coef_int(node, 0) : coef_int(node, 0) * coef_int(node, 1);
  if (n <= 0) return 1.0;
  Operand a, b;
  if (!bind_all(cx, node, {{node->first_var, a_lay, n, &a}, {node->second_var, b_lay, n, &b}}))
    return 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double x = a.get(i), y = b.get(i);
    // A pair with NaN on either side is skipped and does not count as a difference.
    if (std::isnan(x) || std::isnan(y)) continue;
    if (x != y) return 0.0;
  }
  return 1.0;
}
