#include "eval/block_eval.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <new>
#include <utility>

#include "eval/cell_loops.h"
#include "eval/evaluator.h"
#include "eval/kind_math.h"
#include "eval/operands.h"
#include "eval/vector_math.h"
#include "runtime/cell_types.h"
#include "runtime/random.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kLanes = FN_BLOCK_LANES;  // cells per block
constexpr int kLevels = 32;             // deepest tree the block path takes

// The buffers of one depth of the tree: a node at depth d keeps its operands in level d while
// its sub-expressions (depth d + 1) use the levels below. Masks hold 1 for the lanes whose
// cells the per-cell path would evaluate the node at.
struct Level {
  alignas(64) double a[kLanes];
  alignas(64) double b[kLanes];
  alignas(64) double c[kLanes];
  alignas(64) int32_t lo[kLanes];
  alignas(64) int32_t hi[kLanes];
  alignas(64) uint8_t m[kLanes];
  alignas(64) uint8_t n[kLanes];
};

// The buffers of one depth of the tree on integer lanes of type L (int_eval), as Level's.
constexpr int kIntLanes = 1024;  // cells per block on integer lanes
template <class L>
struct IntLevel {
  alignas(64) L a[kIntLanes];
  alignas(64) L b[kIntLanes];
  alignas(64) L c[kIntLanes];
};

struct Pools {
  Level levels[kLevels];
  alignas(64) double out[kLanes];
  IntLevel<int16_t> ints16[kLevels];
  IntLevel<int32_t> ints32[kLevels];
  alignas(64) int16_t out16[kIntLanes];
  alignas(64) int32_t out32[kIntLanes];
};

// Made at a thread's first block evaluation, zeroed, kept for the thread's life.
thread_local std::unique_ptr<Pools> t_pools;
thread_local bool t_enabled = true;

// One block: lanes 0 .. n - 1 are the cells first .. first + n - 1.
struct Block {
  EvalContext& cx;
  Pools& pools;
  int64_t first;
  int n;
};

// The cell type of registry layer code.
inline int32_t layer_type(const Registry* reg, int32_t layer) {
  return reg->entries[reg->layerStart + (layer - reg->firstLayerCode)].cellType;
}

inline bool active(const uint8_t* mask, int k) { return !mask || mask[k]; }

// Sets out[k] to cond(k) on the active lanes and 0 elsewhere; true when a lane is set.
template <class Cond>
inline bool narrow(uint8_t* out, const uint8_t* mask, int n, Cond cond) {
  int any = 0;
  for (int k = 0; k < n; ++k) {
    out[k] = static_cast<uint8_t>(active(mask, k) & cond(k));
    any |= out[k];
  }
  return any != 0;
}

inline void fill(double* out, int n, double v) { cell_kernels().doubles.fill(out, v, n); }

template <class F>
inline void map1(double* x, int n, F f) {
  // vectorised: map1
  for (int k = 0; k < n; ++k) x[k] = f(x[k]);
}

template <class F>
inline void map2(double* x, const double* y, int n, F f) {
  // vectorised: map2
  for (int k = 0; k < n; ++k) x[k] = f(x[k], y[k]);
}

// f applied to the active lanes of x (all lanes without a mask), for the kinds whose value
// costs a library call: a lane that the per-cell path does not evaluate costs nothing.
template <class F>
inline void apply(double* x, int n, const uint8_t* mask, F f) {
  if (!mask) return map1(x, n, f);
  for (int k = 0; k < n; ++k)
    if (mask[k]) x[k] = f(x[k]);
}
template <class F>
inline void apply2(double* x, const double* y, int n, const uint8_t* mask, F f) {
  if (!mask) return map2(x, y, n, f);
  for (int k = 0; k < n; ++k)
    if (mask[k]) x[k] = f(x[k], y[k]);
}

// The active lanes of mask, k < n, into at; returns how many there are.
inline int active_lanes(const uint8_t* mask, int n, int32_t* at) {
  int m = 0;
  for (int k = 0; k < n; ++k) {
    at[m] = k;
    m += mask[k] != 0;
  }
  return m;
}

// The library function f of the active lanes of x (all lanes without a mask), those gathered
// so that they go a vector at a time.
inline void vm_lanes(VmFunction f, double* x, int n, const uint8_t* mask) {
  if (!mask) return vm_apply(f, x, n);
  alignas(64) double packed[kLanes];
  int32_t at[kLanes];
  const int m = active_lanes(mask, n, at);
  for (int j = 0; j < m; ++j) packed[j] = x[at[j]];
  vm_apply(f, packed, m);
  for (int j = 0; j < m; ++j) x[at[j]] = packed[j];
}
// y[k] = atan2(y[k], x[k]) on the active lanes, as vm_lanes; py and px: room for the
// gathered lanes.
inline void vm_lanes_atan2(double* y, const double* x, int n, const uint8_t* mask, double* py,
                           double* px) {
  if (!mask) return vm_atan2(y, x, n);
  int32_t at[kLanes];
  const int m = active_lanes(mask, n, at);
  for (int j = 0; j < m; ++j) {
    py[j] = y[at[j]];
    px[j] = x[at[j]];
  }
  vm_atan2(py, px, m);
  for (int j = 0; j < m; ++j) y[at[j]] = py[j];
}

// The value as it is (a type of its own, so that the reads it is passed to inline it).
struct Same {
  double operator()(int, double v) const { return v; }
};
constexpr Same same{};

// out[k] = f(k, v) for the value v of each lane's cell.
template <class T, class F>
void gather(const void* cells, int64_t index, int64_t stride, int n, double* out, F f) {
  const T* p = static_cast<const T*>(cells);
  if (stride == 1) {
    p += index;
    // vectorised: cells to doubles
    for (int k = 0; k < n; ++k) out[k] = f(k, static_cast<double>(p[k]));
  } else {
    for (int k = 0; k < n; ++k) out[k] = f(k, static_cast<double>(p[index + k * stride]));
  }
}

// The plain read of code at element with stride over the block's cells, each value v of lane
// k passed on as out[k] = f(k, v).
template <class F>
void read_with(const Block& b, int32_t code, int32_t element, int32_t stride, double* out, F f) {
  const Registry* reg = b.cx.registry;
  if (code >= reg->firstLayerCode) {
    const void* cells = b.cx.frame->slots[code];
    const int64_t index = element + b.first * stride;
    const int32_t type = layer_type(reg, code);
    if (std::is_same_v<F, Same> && stride == 1) {
      cell_kernels().doubles.read(
          out,
          static_cast<const uint8_t*>(cells) + index * static_cast<int64_t>(cell_type_size(type)),
          type, b.n);
      return;
    }
    switch (type) {
      case RASTER_INT8: gather<int8_t>(cells, index, stride, b.n, out, f); break;
      case RASTER_INT16: gather<int16_t>(cells, index, stride, b.n, out, f); break;
      case RASTER_INT32: gather<int32_t>(cells, index, stride, b.n, out, f); break;
      case RASTER_FLOAT32: gather<float>(cells, index, stride, b.n, out, f); break;
      default: gather<double>(cells, index, stride, b.n, out, f); break;
    }
    return;
  }
  if (code == VAR_CODE_LOCATION) {
    for (int k = 0; k < b.n; ++k) out[k] = f(k, static_cast<int32_t>(b.first + k));
    return;
  }
  // The same for every cell of the fill.
  bool missing = false;
  const double v = fn_read_unreported(b.cx, code, element, stride, &missing);
  for (int k = 0; k < b.n; ++k) out[k] = f(k, v);
}

// out[k] = f(x, y) of two layers' values at each lane's cell, in one pass; false, having done
// nothing, unless both variables are layers of integer cells read one value per cell.
template <class X, class Y, class F>
void pair_cells(const void* xs, const void* ys, int64_t xi, int64_t yi, int n, double* out, F f) {
  const X* x = static_cast<const X*>(xs) + xi;
  const Y* y = static_cast<const Y*>(ys) + yi;
  for (int k = 0; k < n; ++k) out[k] = f(static_cast<double>(x[k]), static_cast<double>(y[k]));
}
template <class X, class F>
void pair_second(const void* xs, const void* ys, int32_t y_type, int64_t xi, int64_t yi, int n,
                 double* out, F f) {
  switch (y_type) {
    case RASTER_INT8: return pair_cells<X, int8_t>(xs, ys, xi, yi, n, out, f);
    case RASTER_INT16: return pair_cells<X, int16_t>(xs, ys, xi, yi, n, out, f);
    default: return pair_cells<X, int32_t>(xs, ys, xi, yi, n, out, f);
  }
}
template <class F>
bool read_pair(const Block& b, const Func* node, double* out, F f) {
  const Registry* reg = b.cx.registry;
  const int32_t xc = node->first_var, yc = node->second_var;
  if (node->stride != 1 || xc < reg->firstLayerCode || yc < reg->firstLayerCode) return false;
  const int32_t xt = layer_type(reg, xc), yt = layer_type(reg, yc);
  auto integer = [](int32_t type) {
    return type == RASTER_INT8 || type == RASTER_INT16 || type == RASTER_INT32;
  };
  if (!integer(xt) || !integer(yt)) return false;
  const void* xs = b.cx.frame->slots[xc];
  const void* ys = b.cx.frame->slots[yc];
  const int64_t xi = node->first_elem + b.first, yi = node->second_elem + b.first;
  switch (xt) {
    case RASTER_INT8: pair_second<int8_t>(xs, ys, yt, xi, yi, b.n, out, f); break;
    case RASTER_INT16: pair_second<int16_t>(xs, ys, yt, xi, yi, b.n, out, f); break;
    default: pair_second<int32_t>(xs, ys, yt, xi, yi, b.n, out, f); break;
  }
  return true;
}

// True when a read of code gives no signalling NaN: integer and float32 cells, the integer
// system variables.
inline bool read_is_quiet(const Block& b, int32_t code) {
  const Registry* reg = b.cx.registry;
  const int32_t layer = code < 0 ? -code : code;
  if (layer >= reg->firstLayerCode) return layer_type(reg, layer) != RASTER_FLOAT64;
  return code >= 0 && code < VAR_CODE_TIME;
}

// True when no coefficient of the node is a NaN.
inline bool coefficients_quiet(const Func* node) {
  for (int32_t i = 0; i < node->coef_count; ++i)
    if (std::isnan(node->coefs[i])) return false;
  return true;
}

void eval(Block& b, Func* node, double* out, const uint8_t* mask, int depth);

// The value of a constant node (its multiplier applied as eval applies it); false for the
// other kinds.
inline bool constant_value(const Func* node, double* v) {
  const double m = node->multiplier;
  switch (node->kind) {
    case FUNC_ZERO: *v = 0.0 * m; return true;
    case FUNC_ONE: *v = 1.0 * m; return true;
    case FUNC_CONSTANT: *v = (node->coef_count > 0 ? node->coefs[0] : 0.0) * m; return true;
    default: return false;
  }
}

// The relation code of "q code' p" for "p code q": c < p is p > c, and so on.
inline int64_t flipped_relation(int64_t code) {
  switch (code) {
    case 3: return 5;
    case 4: return 6;
    case 5: return 3;
    case 6: return 4;
    default: return code;
  }
}

// True for a small tree whose block routines ignore the mask and cost little per lane: no
// library call, no warning, no operand skipped. Evaluating it at lanes that the per-cell path
// leaves out changes nothing but the discarded values, so that a conditional may compute its
// branches at every lane and blend them without branching. budget: the nodes still allowed.
bool cheap(const Func* node, int* budget) {
  if (--*budget < 0) return false;
  auto subs = [node, budget](int32_t count) {
    if (count > 0 && !node->subs) return false;
    for (int32_t i = 0; i < count; ++i)
      if (!cheap(&node->subs[i], budget)) return false;
    return true;
  };
  switch (node->kind) {
    case FUNC_ZERO:
    case FUNC_ONE:
    case FUNC_CONSTANT:
    case FUNC_VARIABLE:
    case FUNC_LINEAR:
    case FUNC_CLASSIFY_VALUES:
    case FUNC_BIVARIATE_ADD:
    case FUNC_BIVARIATE_MULT: return node->sub_count == 0;
    case FUNC_ABS:
    case FUNC_STEP:
    case FUNC_STEP2:
    case FUNC_STEP3: return subs(node->sub_count > 0 ? 1 : 0);
    case FUNC_CLAMP: return node->sub_count != 3 && subs(node->sub_count > 0 ? 1 : 0);
    case FUNC_BIVARIATE_MIN:
    case FUNC_BIVARIATE_MAX: return subs(node->sub_count >= 2 ? 2 : 0);
    case FUNC_IF_THEN_ELSE: return node->sub_count < 3 || subs(3);
    case FUNC_RELATION:
    case FUNC_MIN:
    case FUNC_MAX: return subs(fn_sub_total(node));
    case FUNC_SUM:
    case FUNC_MEAN: return (node->kind == FUNC_MEAN || node->form != 1) && subs(fn_sub_total(node));
    default: return false;
  }
}

constexpr int kCheapNodes = 8;

inline bool cheap_tree(const Func* node) {
  int budget = kCheapNodes;
  return cheap(node, &budget);
}

// out[k] = the then value where cond holds, else the else value; a branch is an array, or
// the constant *_c when its array is null. Both values are read at every lane and the choice
// made without a branch.
inline void blend(double* out, const double* cond, const double* then_v, double then_c,
                  const double* else_v, double else_c, int n) {
  cell_kernels().doubles.blend(out, cond, then_v, then_c, else_v, else_c, n);
}

// out[k] = 0 where the relation between the operands fails (first: 1 where it holds, 0
// elsewhere). An operand is an array, or the constant *c when its array is null.
inline void relate_code(double* out, const double* p, double pc, const double* t, double tc, int n,
                        bool first, int64_t code) {
  cell_kernels().doubles.relate(out, p, pc, t, tc, n, first,
                                code >= 2 && code <= 6 ? static_cast<int>(code) : 1);
}

inline void sub(Block& b, Func* node, int32_t i, double* out, const uint8_t* mask, int depth) {
  eval(b, &node->subs[i], out, mask, depth + 1);
}

// The cells of the block's first lane of node's first variable, a layer of cell type type
// read one value per cell.
inline const void* first_cells(const Block& b, const Func* node, int32_t type) {
  return static_cast<const uint8_t*>(b.cx.frame->slots[node->first_var]) +
         (node->first_elem + b.first) * static_cast<int64_t>(cell_type_size(type));
}

inline void read_first(const Block& b, const Func* node, double* out) {
  read_with(b, node->first_var, node->first_elem, node->stride, out, same);
}
inline void read_second(const Block& b, const Func* node, double* out) {
  read_with(b, node->second_var, node->second_elem, node->stride, out, same);
}
template <class F>
inline void read_first_with(const Block& b, const Func* node, double* out, F f) {
  read_with(b, node->first_var, node->first_elem, node->stride, out, f);
}
// f of the first variable's value on the active lanes.
template <class F>
inline void read_first_apply(const Block& b, const Func* node, double* out, const uint8_t* mask,
                             F f) {
  if (!mask) return read_first_with(b, node, out, [f](int, double x) { return f(x); });
  read_first(b, node, out);
  apply(out, b.n, mask, f);
}

inline void operand_first(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  if (node->sub_count > 0) sub(b, node, 0, out, mask, depth);
  else read_first(b, node, out);
}

// Two operands into x and y: sub-expressions 0 and 1 (0.0 when there is no second) when the
// node has sub-expressions, else its two variables.
inline void two_operands(Block& b, Func* node, double* x, double* y, const uint8_t* mask,
                         int depth) {
  if (node->sub_count > 0) {
    sub(b, node, 0, x, mask, depth);
    if (node->sub_count > 1) sub(b, node, 1, y, mask, depth);
    else fill(y, b.n, 0.0);
  } else {
    read_first(b, node, x);
    read_second(b, node, y);
  }
}

// The kinds that choose among their sub-expressions by the first variable's value x: each
// lane's pick(x) (an FnLookupPick) names the sub-expressions that its cell combines, and only
// those are evaluated, each for the active lanes that pick it.
template <class Pick>
void chosen_subs(Block& b, Func* node, int32_t count, Level& L, double* out, const uint8_t* mask,
                 int depth, Pick pick) {
  const int n = b.n;
  read_first(b, node, L.a);
  for (int k = 0; k < n; ++k) {
    const FnLookupPick p = pick(L.a[k]);
    L.lo[k] = p.low;
    L.hi[k] = p.high;
    L.a[k] = p.w;
    out[k] = 0.0;
  }
  const int32_t* lo = L.lo;
  const int32_t* hi = L.hi;
  for (int32_t s = 0; s < count; ++s) {
    if (!narrow(L.n, mask, n, [lo, hi, s](int k) { return lo[k] == s || hi[k] == s; })) continue;
    sub(b, node, s, L.c, L.n, depth);
    for (int k = 0; k < n; ++k) {
      if (!L.n[k]) continue;
      if (lo[k] == s) out[k] = L.c[k];
      if (hi[k] == s) L.b[k] = L.c[k];
    }
  }
  for (int k = 0; k < n; ++k)
    if (hi[k] >= 0) out[k] = fn_blend(out[k], L.b[k], L.a[k]);
}

// The aggregates and relations, operand by operand; an operand is evaluated for the lanes
// whose result is still open.
void aggregate(Block& b, Func* node, double* out, const uint8_t* mask, int depth, Level& L) {
  const int32_t count = fn_sub_total(node);
  const int n = b.n;
  double* t = L.a;
  uint8_t* live = L.m;
  switch (node->kind) {
    case FUNC_SUM:
    case FUNC_MEAN:
      if (node->kind == FUNC_SUM && node->form == 1) {
        fill(out, n, 0.0);
        for (int k = 0; k < n; ++k) live[k] = active(mask, k);
        for (int32_t i = 0; i < count; ++i) {
          if (!narrow(live, live, n, [](int) { return true; })) break;
          sub(b, node, i, t, live, depth);
          for (int k = 0; k < n; ++k) {
            if (live[k] && !fn_is_zero(t[k])) {
              out[k] = 1.0;
              live[k] = 0;
            }
          }
        }
        return;
      }
      fill(out, n, 0.0);
      for (int32_t i = 0; i < count; ++i) {
        sub(b, node, i, t, mask, depth);
        map2(out, t, n, [](double sum, double v) { return v + sum; });
      }
      if (node->kind == FUNC_MEAN && count > 0)
        map1(out, n, [count](double sum) { return sum / count; });
      return;
    case FUNC_PRODUCT:
    case FUNC_GEOMETRIC_MEAN: {
      const bool last_form = node->kind == FUNC_PRODUCT && node->form == 1;
      int32_t* counts = L.lo;
      fill(out, n, 1.0);
      for (int k = 0; k < n; ++k) {
        live[k] = active(mask, k);
        counts[k] = 0;
      }
      for (int32_t i = 0; i < count; ++i) {
        if (last_form) {
          if (!narrow(live, live, n, [](int) { return true; })) break;
        } else if (!narrow(live, live, n, [out](int k) { return !fn_is_zero(out[k]); })) {
          break;
        }
        sub(b, node, i, t, live, depth);
        for (int k = 0; k < n; ++k) {
          if (!live[k]) continue;
          if (last_form) {
            out[k] = t[k];
            if (fn_is_zero(t[k])) {
              out[k] = 0.0;
              live[k] = 0;
            }
          } else {
            out[k] = t[k] * out[k];
            ++counts[k];
          }
        }
      }
      if (node->kind == FUNC_GEOMETRIC_MEAN) {
        for (int k = 0; k < n; ++k)
          out[k] = counts[k] == 0 ? 0.0 : std::pow(out[k], 1.0 / counts[k]);
      }
      return;
    }
    case FUNC_DIVIDE: {
      bool zero_divisor = false;
      fill(out, n, 1.0);
      for (int k = 0; k < n; ++k) live[k] = active(mask, k);
      for (int32_t i = 0; i < count; ++i) {
        if (!narrow(live, live, n, [out](int k) { return !fn_is_zero(out[k]); })) break;
        sub(b, node, i, t, live, depth);
        for (int k = 0; k < n; ++k) {
          if (!live[k]) continue;
          if (i == 0) {
            out[k] = t[k];
          } else if (fn_is_zero(t[k])) {
            zero_divisor = true;
            out[k] = 0.0;
            live[k] = 0;
          } else {
            out[k] = out[k] / t[k];
          }
        }
      }
      if (zero_divisor) fn_log_once(FN_ONCE_DIVIDE, "Error: attempt to divide by zero\n");
      return;
    }
    case FUNC_MIN:
    case FUNC_MAX: {
      const bool least = node->kind == FUNC_MIN;
      if (count == 0) return fill(out, n, -1.0);
      sub(b, node, 0, out, mask, depth);
      for (int32_t i = 1; i < count; ++i) {
        sub(b, node, i, t, mask, depth);
        if (least) map2(out, t, n, fn_min_of);
        else map2(out, t, n, fn_max_of);
      }
      return;
    }
    default: {  // RELATION
      // A relation of two evaluates both operands wherever it is evaluated, as cell by cell.
      if (count == 2 || (count > 2 && cheap_tree(node))) {
        // Every operand at every lane, one pass per relation.
        double* p = L.b;
        double* t = L.c;
        double pc = 0.0, tc = 0.0;
        const bool p_fixed = constant_value(&node->subs[0], &pc);
        if (!p_fixed) sub(b, node, 0, p, mask, depth);
        bool fixed = p_fixed;
        for (int32_t i = 1; i < count; ++i) {
          const bool t_fixed = constant_value(&node->subs[i], &tc);
          if (!t_fixed) sub(b, node, i, t, mask, depth);
          relate_code(out, fixed ? nullptr : p, pc, t_fixed ? nullptr : t, tc, n, i == 1,
                      fn_relation_code(node, i));
          std::swap(p, t);
          pc = tc;
          fixed = t_fixed;
        }
        return;
      }
      fill(out, n, 1.0);
      if (count == 0) return;
      double* p = L.b;
      sub(b, node, 0, p, mask, depth);
      for (int k = 0; k < n; ++k) live[k] = active(mask, k);
      for (int32_t i = 1; i < count; ++i) {
        if (!narrow(live, live, n, [](int) { return true; })) break;
        sub(b, node, i, t, live, depth);
        const int64_t code = fn_relation_code(node, i);
        for (int k = 0; k < n; ++k) {
          if (!live[k]) continue;
          if (!fn_relation_of(code, p[k], t[k])) {
            out[k] = 0.0;
            live[k] = 0;
          } else {
            p[k] = t[k];
          }
        }
      }
      return;
    }
  }
}

// The families of kinds that eval_kind dispatches to, each for the kinds it names.
bool eval_uniform(Block& b, Func* node, double* out, const uint8_t* mask, int /*depth*/) {
  const int n = b.n;
  switch (node->kind) {
    case FUNC_UNIFORM: {  // the one draw of the fill, cell after cell as the per-cell path
      const double low = fn_coef(node, 0), high = fn_coef(node, 1);
      if (!mask) {
        random_uniform_fill(out, n);
        // UNIFORM(0, 1) is the draw itself: 0 + 1 u is u for every u drawn.
        if (low != 0.0 || high != 1.0)
          map1(out, n, [low, high](double u) { return low + (high - low) * u; });
      } else {
        for (int k = 0; k < n; ++k) out[k] = mask[k] ? low + (high - low) * random_uniform() : 0.0;
      }
      return true;
    }
    default: return true;  // eval_kind passes only the kinds above
  }
}

bool eval_rounding(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  Level& L = b.pools.levels[depth];
  const int n = b.n;
  switch (node->kind) {
    case FUNC_ROUND:
    case FUNC_FLOOR:
    case FUNC_CEILING: {
      const FuncKind kind = node->kind;
      if (node->form == 0) {
        operand_first(b, node, out, mask, depth);
        if (kind == FUNC_ROUND) map1(out, n, [](double x) { return std::floor(x + 0.5); });
        else if (kind == FUNC_FLOOR) map1(out, n, [](double x) { return std::floor(x); });
        else map1(out, n, [](double x) { return std::ceil(x); });
        return kind == FUNC_ROUND || node->sub_count > 0 || read_is_quiet(b, node->first_var);
      }
      two_operands(b, node, out, L.a, mask, depth);
      if (kind == FUNC_ROUND) map2(out, L.a, n, fn_round_to);
      else if (kind == FUNC_FLOOR) map2(out, L.a, n, fn_floor_to);
      else map2(out, L.a, n, fn_ceiling_to);
      return true;
    }
    case FUNC_ABS:
      operand_first(b, node, out, mask, depth);
      map1(out, n, [](double x) { return x < 0.0 ? -x : x; });
      return node->sub_count > 0 || read_is_quiet(b, node->first_var);
    default: return true;  // eval_kind passes only the kinds above
  }
}

bool eval_linear_exp_log_power(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  Level& L = b.pools.levels[depth];
  const int n = b.n;
  switch (node->kind) {
    case FUNC_LINEAR: {
      const Registry* reg = b.cx.registry;
      if (node->stride == 1 && node->first_var >= reg->firstLayerCode) {
        const int32_t type = layer_type(reg, node->first_var);
        const bool offset = node->coef_count >= 2;
        cell_kernels().doubles.linear(out, first_cells(b, node, type), type, fn_coef(node, 0),
                                      offset ? node->coefs[1] : 0.0, offset, n);
        return true;
      }
      if (node->coef_count >= 2) {
        const double c0 = node->coefs[0], c1 = node->coefs[1];
        read_first_with(b, node, out, [c0, c1](int, double x) { return c0 * x + c1; });
      } else {
        const double c0 = fn_coef(node, 0);
        read_first_with(b, node, out, [c0](int, double x) { return c0 * x; });
      }
      return true;
    }
    case FUNC_EXP: {
      if (node->sub_count > 0) {
        sub(b, node, 0, out, mask, depth);
        vm_lanes(VM_EXP, out, n, mask);
        return true;
      }
      const double c0 = fn_coef(node, 0), c1 = fn_coef(node, 1), c2 = fn_coef(node, 2);
      read_first_with(b, node, out, [c0](int, double x) { return c0 * x; });
      vm_lanes(VM_EXP, out, n, mask);
      map1(out, n, [c1, c2](double e) { return c2 * e + c1; });  // fn_exp_form
      return true;
    }
    case FUNC_LOG: {
      if (node->sub_count > 0) {
        sub(b, node, 0, out, mask, depth);
        map1(out, n, fn_log_operand);
        vm_lanes(VM_LOG, out, n, mask);
        return true;
      }
      const double c0 = fn_coef(node, 0), c1 = fn_coef(node, 1), c2 = fn_coef(node, 2);
      read_first_with(b, node, out, [c0](int, double x) { return fn_log_operand(c0 * x); });
      vm_lanes(VM_LOG, out, n, mask);
      map1(out, n, [c1, c2](double l) { return c2 * l + c1; });  // fn_log_form
      return true;
    }
    case FUNC_POWER: {
      if (node->sub_count > 0) {
        sub(b, node, 0, out, mask, depth);
        if (node->sub_count > 1) sub(b, node, 1, L.a, mask, depth);
        else fill(L.a, n, 0.0);
        apply2(out, L.a, n, mask, [](double base, double e) { return std::pow(base, e); });
        return true;
      }
      const double c0 = fn_coef(node, 0), c1 = fn_coef(node, 1), c2 = fn_coef(node, 2);
      read_first_apply(b, node, out, mask,
                       [c0, c1, c2](double x) { return fn_power_form(x, c0, c1, c2); });
      return true;
    }
    default: return true;  // eval_kind passes only the kinds above
  }
}

bool eval_response_step(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  Level& L = b.pools.levels[depth];
  const int n = b.n;
  switch (node->kind) {
    case FUNC_RESPONSE: {
      if (node->sub_count == 4) {
        sub(b, node, 0, out, mask, depth);
        sub(b, node, 3, L.a, mask, depth);  // w
        sub(b, node, 1, L.b, mask, depth);  // lo
        const double* x = out;
        const double* lo = L.b;
        if (narrow(L.m, mask, n, [x, lo](int k) { return x[k] >= lo[k]; }))
          sub(b, node, 2, L.c, L.m, depth);  // hi, only where x >= lo
        for (int k = 0; k < n; ++k) out[k] = fn_response_of(out[k], L.b[k], L.c[k], L.a[k]);
        return true;
      }
      if (node->sub_count == 1) sub(b, node, 0, out, mask, depth);
      else read_first(b, node, out);
      const double lo = fn_coef(node, 0), hi = fn_coef(node, 1), w = fn_coef(node, 2);
      map1(out, n, [lo, hi, w](double x) { return fn_response_of(x, lo, hi, w); });
      return true;
    }
    case FUNC_STEP:
    case FUNC_STEP2:
    case FUNC_STEP3: {
      const double c0 = fn_coef(node, 0), c1 = fn_coef(node, 1), c2 = fn_coef(node, 2),
                   c3 = fn_coef(node, 3);
      auto step = [c0, c1, c2](int, double x) { return fn_step_of(x, c0, c1, c2); };
      auto step2 = [c0, c1, c2](int, double x) { return fn_step2_of(x, c0, c1, c2); };
      auto step3 = [c0, c1, c2, c3](int, double x) { return fn_step3_of(x, c0, c1, c2, c3); };
      if (node->sub_count > 0) {
        sub(b, node, 0, out, mask, depth);
        if (node->kind == FUNC_STEP) map1(out, n, [step](double x) { return step(0, x); });
        else if (node->kind == FUNC_STEP2) map1(out, n, [step2](double x) { return step2(0, x); });
        else map1(out, n, [step3](double x) { return step3(0, x); });
      } else if (node->kind == FUNC_STEP) {
        read_first_with(b, node, out, step);
      } else if (node->kind == FUNC_STEP2) {
        read_first_with(b, node, out, step2);
      } else {
        read_first_with(b, node, out, step3);
      }
      return !std::isnan(c0) && !std::isnan(c1);
    }
    default: return true;  // eval_kind passes only the kinds above
  }
}

bool eval_modulo_clamp(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  Level& L = b.pools.levels[depth];
  const int n = b.n;
  switch (node->kind) {
    case FUNC_MODULO: {
      // out: the value operand, L.a: the modulus
      if (node->sub_count == 1) {
        sub(b, node, 0, out, mask, depth);
        fill(L.a, n, fn_coef(node, 0));
      } else if (node->sub_count == 2) {
        sub(b, node, 1, L.a, mask, depth);
        sub(b, node, 0, out, mask, depth);
      } else {
        const double c1 = fn_coef(node, 1);
        const Registry* reg = b.cx.registry;
        if (node->stride == 1 && node->first_var >= reg->firstLayerCode) {
          const int32_t type = layer_type(reg, node->first_var);
          cell_kernels().doubles.quotient(out, first_cells(b, node, type), type, c1, n);
        } else {
          read_first_with(b, node, out, [c1](int, double x) { return x / c1; });
        }
        fill(L.a, n, fn_coef(node, 0));
      }
      const bool zero = cell_kernels().doubles.modulo(out, L.a, mask, n);
      if (zero) fn_log_once(FN_ONCE_MODULO, "Error: attempt to divide by zero: modulo2\n");
      return true;
    }
    case FUNC_CLAMP: {
      if (node->sub_count == 3) {
        sub(b, node, 0, out, mask, depth);
        sub(b, node, 1, L.a, mask, depth);
        const double* x = out;
        const double* lo = L.a;
        if (narrow(L.m, mask, n, [x, lo](int k) { return x[k] >= lo[k]; }))
          sub(b, node, 2, L.b, L.m, depth);
        for (int k = 0; k < n; ++k) out[k] = fn_clamp_of(out[k], L.a[k], L.b[k]);
        return true;
      }
      operand_first(b, node, out, mask, depth);
      const double lo = fn_coef(node, 0), hi = fn_coef(node, 1);
      map1(out, n, [lo, hi](double x) { return fn_clamp_of(x, lo, hi); });
      return !std::isnan(lo) && !std::isnan(hi) &&
             (node->sub_count > 0 || read_is_quiet(b, node->first_var));
    }
    default: return true;  // eval_kind passes only the kinds above
  }
}

bool eval_trig(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  Level& L = b.pools.levels[depth];
  const int n = b.n;
  switch (node->kind) {
    case FUNC_SIN:
    case FUNC_COS:
    case FUNC_TAN:
    case FUNC_ARCSIN:
    case FUNC_ARCCOS:
    case FUNC_ARCTAN: {
      const double c0 = fn_coef(node, 0), c1 = fn_coef(node, 1);
      if (node->sub_count == 0 && (node->kind == FUNC_SIN || node->kind == FUNC_COS)) {
        // The angle in radians as the cells are read.
        const Registry* reg = b.cx.registry;
        if (node->stride == 1 && node->first_var >= reg->firstLayerCode) {
          const int32_t type = layer_type(reg, node->first_var);
          cell_kernels().doubles.angle(out, first_cells(b, node, type), type, c0, c1, n);
        } else {
          read_first_with(b, node, out,
                          [c0, c1](int, double x) { return fn_radians(fn_angle_of(x, c0, c1)); });
        }
        vm_lanes(node->kind == FUNC_SIN ? VM_SIN : VM_COS, out, n, mask);
        return true;
      }
      if (node->sub_count > 0) sub(b, node, 0, out, mask, depth);
      else
        read_first_with(b, node, out, [c0, c1](int, double x) { return fn_angle_of(x, c0, c1); });
      // The steps of fn_sin_of and its kin, each over the block.
      switch (node->kind) {
        case FUNC_SIN:
          map1(out, n, fn_radians);
          vm_lanes(VM_SIN, out, n, mask);
          break;
        case FUNC_COS:
          map1(out, n, fn_radians);
          vm_lanes(VM_COS, out, n, mask);
          break;
        case FUNC_TAN:
          map1(out, n, [](double a) { return fn_radians(fn_tan_angle(a)); });
          vm_lanes(VM_TAN, out, n, mask);
          break;
        case FUNC_ARCSIN:
        case FUNC_ARCCOS:
          map1(out, n, fn_unit_range);
          vm_lanes(node->kind == FUNC_ARCSIN ? VM_ASIN : VM_ACOS, out, n, mask);
          map1(out, n, fn_degrees);
          break;
        default:
          vm_lanes(VM_ATAN, out, n, mask);
          map1(out, n, fn_degrees);
          break;
      }
      return true;
    }
    case FUNC_ARCTAN2:
      two_operands(b, node, out, L.a, mask, depth);  // p, q
      vm_lanes_atan2(L.a, out, n, mask, L.b, L.c);
      for (int k = 0; k < n; ++k) out[k] = fn_bearing_from(fn_degrees(L.a[k]));  // fn_bearing_of
      return true;
    default: return true;  // eval_kind passes only the kinds above
  }
}

bool eval_if(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  Level& L = b.pools.levels[depth];
  const int n = b.n;
  switch (node->kind) {
    case FUNC_IF_THEN_ELSE: {
      if (node->sub_count < 3) {
        fill(out, n, 0.0);
        return true;
      }
      double* cond = L.a;
      if (cheap_tree(&node->subs[1]) && cheap_tree(&node->subs[2])) {
        // Both branches at every lane, one blend.
        sub(b, node, 0, cond, mask, depth);
        double then_c = 0.0, else_c = 0.0;
        double* then_v = nullptr;
        double* else_v = nullptr;
        if (!constant_value(&node->subs[1], &then_c)) {
          then_v = L.b;
          sub(b, node, 1, then_v, mask, depth);
        }
        if (!constant_value(&node->subs[2], &else_c)) {
          else_v = L.c;
          sub(b, node, 2, else_v, mask, depth);
        }
        blend(out, cond, then_v, then_c, else_v, else_c, n);
        return true;
      }
      uint8_t* holds = L.m;
      sub(b, node, 0, cond, mask, depth);
      const int some = cell_kernels().doubles.split(holds, L.n, cond, mask, n);
      const bool any_then = some & 1, any_else = some & 2;
      if (!any_else) {
        if (any_then) sub(b, node, 1, out, holds, depth);
        return true;
      }
      sub(b, node, 2, out, L.n, depth);
      if (any_then) {
        sub(b, node, 1, L.b, holds, depth);
        // A lane outside the mask may take either value.
        cell_kernels().doubles.merge(out, L.b, holds, n);
      }
      return true;
    }
    default: return true;  // eval_kind passes only the kinds above
  }
}

bool eval_classify(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  Level& L = b.pools.levels[depth];
  const int n = b.n;
  switch (node->kind) {
    case FUNC_CLASSIFY_VALUES:
      read_first_with(b, node, out,
                      [node](int, double x) { return fn_classify_values_of(node, x); });
      return coefficients_quiet(node);
    case FUNC_INTERPOLATE_VALUES:
      read_first_with(b, node, out,
                      [node](int, double x) { return fn_interpolate_values_of(node, x); });
      return coefficients_quiet(node);
    case FUNC_LOOKUP_VALUES:
      read_first_with(b, node, out, [node](int, double x) { return fn_lookup_values_of(node, x); });
      return coefficients_quiet(node);
    case FUNC_CLASSIFY_FUNCTIONS:
      chosen_subs(b, node, fn_abs32(node->sub_count), L, out, mask, depth,
                  [node](double x) { return fn_classify_functions_pick(node, x); });
      return true;
    case FUNC_INTERPOLATE_FUNCTIONS:
      chosen_subs(b, node, fn_abs32(node->sub_count), L, out, mask, depth,
                  [node](double x) { return fn_interpolate_functions_pick(node, x); });
      return true;
    case FUNC_LOOKUP_FUNCTIONS: {
      const int32_t keys = fn_lookup_functions_keys(node);
      if (keys == 0) {
        fill(out, n, 0.0);
        return true;
      }
      chosen_subs(b, node, keys, L, out, mask, depth,
                  [node, keys](double x) { return fn_lookup_functions_pick(node, keys, x); });
      return true;
    }
    default: return true;  // eval_kind passes only the kinds above
  }
}

bool eval_bivariate(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  Level& L = b.pools.levels[depth];
  const int n = b.n;
  switch (node->kind) {
    case FUNC_BIVARIATE_ADD:
      if (node->form != 1 && read_pair(b, node, out, [](double x, double y) { return x + y; }))
        return true;
      read_first(b, node, out);
      if (node->form == 1) {
        read_with(b, node->second_var, node->second_elem, node->stride, out,
                  [out](int k, double y) { return fn_or_of(out[k], y); });
      } else {
        read_with(b, node->second_var, node->second_elem, node->stride, out,
                  [out](int k, double y) { return out[k] + y; });
      }
      return true;
    case FUNC_BIVARIATE_MULT:
      if (node->form != 1 && read_pair(b, node, out, [](double x, double y) { return x * y; }))
        return true;
      read_first(b, node, out);
      if (node->form == 1) {
        read_with(b, node->second_var, node->second_elem, node->stride, out,
                  [out](int k, double y) { return fn_and_of(out[k], y); });
      } else {
        read_with(b, node->second_var, node->second_elem, node->stride, out,
                  [out](int k, double y) { return out[k] * y; });
      }
      return true;
    case FUNC_BIVARIATE_DIVIDE:
    case FUNC_BIVARIATE_MIN:
    case FUNC_BIVARIATE_MAX: {
      const bool subs = node->sub_count >= 2;
      if (subs) {
        sub(b, node, 0, out, mask, depth);
        sub(b, node, 1, L.a, mask, depth);
      } else {
        read_first(b, node, out);
        read_second(b, node, L.a);
      }
      if (node->kind == FUNC_BIVARIATE_MIN) {
        map2(out, L.a, n, fn_min_of);
      } else if (node->kind == FUNC_BIVARIATE_MAX) {
        map2(out, L.a, n, fn_max_of);
      } else {
        bool zero = false;
        for (int k = 0; k < n; ++k) {
          const double y = L.a[k];
          if (fn_is_zero(y)) {
            zero |= active(mask, k);
            out[k] = 0.0;
          } else {
            out[k] = out[k] / y;
          }
        }
        if (zero) fn_log_once(FN_ONCE_DIVIDE, "Error: attempt to divide by zero\n");
        return true;
      }
      return subs || (read_is_quiet(b, node->first_var) && read_is_quiet(b, node->second_var));
    }
    default: return true;  // eval_kind passes only the kinds above
  }
}

// The node's value without its multiplier into out. True when no lane holds a signalling NaN:
// a value computed by arithmetic or a library function, or passed on from a sub-expression's
// value (which has had its multiplier applied), or a coefficient that is not a NaN. Only then
// may a multiplier of 1 be left out, since v * 1 quiets a signalling NaN and leaves every
// other value as it is.
bool eval_kind(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  switch (node->kind) {
    case FUNC_VARIABLE: read_first(b, node, out); return read_is_quiet(b, node->first_var);
    case FUNC_UNIFORM: return eval_uniform(b, node, out, mask, depth);
    case FUNC_ROUND:
    case FUNC_FLOOR:
    case FUNC_CEILING:
    case FUNC_ABS: return eval_rounding(b, node, out, mask, depth);
    case FUNC_LINEAR:
    case FUNC_EXP:
    case FUNC_LOG:
    case FUNC_POWER: return eval_linear_exp_log_power(b, node, out, mask, depth);
    case FUNC_RESPONSE:
    case FUNC_STEP:
    case FUNC_STEP2:
    case FUNC_STEP3: return eval_response_step(b, node, out, mask, depth);
    case FUNC_MODULO:
    case FUNC_CLAMP: return eval_modulo_clamp(b, node, out, mask, depth);
    case FUNC_SIN:
    case FUNC_COS:
    case FUNC_TAN:
    case FUNC_ARCSIN:
    case FUNC_ARCCOS:
    case FUNC_ARCTAN:
    case FUNC_ARCTAN2: return eval_trig(b, node, out, mask, depth);
    case FUNC_IF_THEN_ELSE: return eval_if(b, node, out, mask, depth);
    case FUNC_CLASSIFY_VALUES:
    case FUNC_INTERPOLATE_VALUES:
    case FUNC_LOOKUP_VALUES:
    case FUNC_CLASSIFY_FUNCTIONS:
    case FUNC_INTERPOLATE_FUNCTIONS:
    case FUNC_LOOKUP_FUNCTIONS: return eval_classify(b, node, out, mask, depth);
    case FUNC_BIVARIATE_ADD:
    case FUNC_BIVARIATE_MULT:
    case FUNC_BIVARIATE_DIVIDE:
    case FUNC_BIVARIATE_MIN:
    case FUNC_BIVARIATE_MAX: return eval_bivariate(b, node, out, mask, depth);
    default: aggregate(b, node, out, mask, depth, b.pools.levels[depth]); return true;
  }
}

void eval(Block& b, Func* node, double* out, const uint8_t* mask, int depth) {
  const double m = node->multiplier;
  switch (node->kind) {
    case FUNC_ZERO: fill(out, b.n, 0.0 * m); return;
    case FUNC_ONE: fill(out, b.n, 1.0 * m); return;
    case FUNC_CONSTANT: fill(out, b.n, (node->coef_count > 0 ? node->coefs[0] : 0.0) * m); return;
    default: break;
  }
  if (!eval_kind(b, node, out, mask, depth) || m != 1.0) cell_kernels().doubles.scale(out, m, b.n);
}

// --- Whether an expression may be evaluated by blocks ------------------------------------------

// True when layer is a registry layer with cells of a valid type in the frame.
bool layer_ok(const EvalContext& cx, int32_t layer) {
  const Registry* reg = cx.registry;
  return layer >= reg->firstLayerCode && layer < reg->firstLayerCode + reg->numLayers &&
         frame_has_code(cx.frame, layer) && cx.frame->slots[layer] &&
         cell_type_valid(layer_type(reg, layer));
}

struct Check {
  EvalContext& cx;
  int64_t cells;          // of the grid
  const uint8_t* target;  // cell data of the target layer
  int64_t element;
  int64_t stride;
  int32_t type;
  const uint8_t* target_low;  // bytes the fill writes lie in [target_low, target_high)
  const uint8_t* target_high;
  int once = -1;  // the once-warning that the expression may log, -1 none
  // A fill may hold one UNIFORM draw where the per-cell path draws at every cell it stores
  // (the root, an operand of a relation of two there): its draws are made cell after cell
  // in the same order. Region conditions draw nothing.
  bool draw_allowed = false;
  bool drawn = false;
  bool sure = true;  // the node being checked is evaluated at every cell
  // Reads at the SOURCE location take its value when checked as every cell's (false when
  // SOURCE moves with the cell).
  bool source_fixed = true;
  mutable bool reads_target = false;  // the target is read (at the cell being stored)

  bool overlaps_target(const void* data, int64_t low, int64_t high, size_t size) const {
    if (!target) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return p + low * static_cast<int64_t>(size) < target_high &&
           p + (high + 1) * static_cast<int64_t>(size) > target_low;
  }

  bool read(int32_t code, int32_t elem, int32_t node_stride) const {
    const Registry* reg = cx.registry;
    void* const* slots = cx.frame->slots;
    if (code >= reg->firstLayerCode) {
      if (!layer_ok(cx, code)) return false;
      const int32_t t = layer_type(reg, code);
      // Only the cell being stored may be read back from the target's memory.
      if (slots[code] == target && elem == element && node_stride == stride && t == type) {
        reads_target = true;
        return true;
      }
      const int64_t last = elem + (cells - 1) * int64_t{node_stride};
      return !overlaps_target(slots[code], elem < last ? elem : last, elem < last ? last : elem,
                              cell_type_size(t));
    }
    if (code < 0) {
      if (!source_fixed || code == INT32_MIN || !layer_ok(cx, -code) ||
          !frame_has_code(cx.frame, VAR_CODE_SOURCE_LOCATION))
        return false;
      const int32_t* source = static_cast<const int32_t*>(slots[VAR_CODE_SOURCE_LOCATION]);
      if (!source) return false;
      const int64_t at = elem + int64_t{*source} * node_stride;
      return !overlaps_target(slots[-code], at, at, cell_type_size(layer_type(reg, -code)));
    }
    if (code == VAR_CODE_LOCATION) return elem == 0;
    if (!frame_has_code(cx.frame, code) || !slots[code]) return false;
    return !overlaps_target(slots[code], elem, elem,
                            code >= VAR_CODE_TIME ? sizeof(double) : sizeof(int32_t));
  }
  bool read_first(const Func* n) const { return read(n->first_var, n->first_elem, n->stride); }
  bool read_second(const Func* n) const { return read(n->second_var, n->second_elem, n->stride); }

  bool subs(const Func* n, int32_t count, int depth) {
    for (int32_t i = 0; i < count; ++i)
      if (!node(&n->subs[i], depth + 1)) return false;
    return true;
  }
  bool operand_first(const Func* n, int depth) {
    return n->sub_count > 0 ? subs(n, 1, depth) : read_first(n);
  }
  bool two_operands(const Func* n, int depth) {
    return n->sub_count > 0 ? subs(n, n->sub_count > 1 ? 2 : 1, depth)
                            : read_first(n) && read_second(n);
  }
  bool may_log(FnOnceWarning which) {
    if (once >= 0 && once != which) return false;
    once = which;
    return true;
  }

  bool node(const Func* n, int depth) {
    const bool here = sure;
    sure = here && n->kind == FUNC_RELATION && fn_sub_total(n) == 2;  // for its operands
    const bool ok = node_kind(n, depth, here);
    sure = here;
    return ok;
  }
  bool node_kind(const Func* n, int depth, bool every_cell) {
    if (depth >= kLevels || (n->sub_count != 0 && !n->subs)) return false;
    switch (n->kind) {
      case FUNC_UNIFORM:
        if (!draw_allowed || drawn || !every_cell || !n->coefs || n->sub_count != 0) return false;
        drawn = true;
        return true;
      case FUNC_ZERO:
      case FUNC_ONE:
      case FUNC_CONSTANT: return true;
      case FUNC_VARIABLE: return n->second_var == 0 && read_first(n);
      case FUNC_ROUND:
      case FUNC_FLOOR:
      case FUNC_CEILING: return n->form == 0 ? operand_first(n, depth) : two_operands(n, depth);
      case FUNC_ABS:
      case FUNC_STEP:
      case FUNC_STEP2:
      case FUNC_STEP3: return operand_first(n, depth);
      case FUNC_LINEAR:
      case FUNC_CLASSIFY_VALUES:
      case FUNC_INTERPOLATE_VALUES:
      case FUNC_LOOKUP_VALUES: return read_first(n);
      case FUNC_EXP:
      case FUNC_LOG:
      case FUNC_SIN:
      case FUNC_COS:
      case FUNC_TAN:
      case FUNC_ARCSIN:
      case FUNC_ARCCOS:
      case FUNC_ARCTAN: return n->sub_count > 0 ? subs(n, 1, depth) : read_first(n);
      case FUNC_POWER: return n->sub_count > 0 ? two_operands(n, depth) : read_first(n);
      case FUNC_ARCTAN2: return two_operands(n, depth);
      case FUNC_RESPONSE:
        if (n->sub_count == 4) return subs(n, 4, depth);
        return n->sub_count == 1 ? subs(n, 1, depth) : read_first(n);
      case FUNC_MODULO:
        if (!may_log(FN_ONCE_MODULO)) return false;
        if (n->sub_count == 1 || n->sub_count == 2) return subs(n, n->sub_count, depth);
        return read_first(n);
      case FUNC_CLAMP: return n->sub_count == 3 ? subs(n, 3, depth) : operand_first(n, depth);
      case FUNC_IF_THEN_ELSE: return n->sub_count < 3 || subs(n, 3, depth);
      case FUNC_CLASSIFY_FUNCTIONS:
      case FUNC_INTERPOLATE_FUNCTIONS:
        return read_first(n) && subs(n, fn_abs32(n->sub_count), depth);
      case FUNC_LOOKUP_FUNCTIONS: {
        const int32_t keys = fn_lookup_functions_keys(n);
        return keys == 0 || (read_first(n) && subs(n, keys, depth));
      }
      case FUNC_BIVARIATE_ADD:
      case FUNC_BIVARIATE_MULT: return read_first(n) && read_second(n);
      case FUNC_BIVARIATE_DIVIDE:
        if (!may_log(FN_ONCE_DIVIDE)) return false;
        [[fallthrough]];
      case FUNC_BIVARIATE_MIN:
      case FUNC_BIVARIATE_MAX:
        return n->sub_count >= 2 ? subs(n, 2, depth) : read_first(n) && read_second(n);
      case FUNC_DIVIDE:
        if (!may_log(FN_ONCE_DIVIDE)) return false;
        [[fallthrough]];
      case FUNC_SUM:
      case FUNC_PRODUCT:
      case FUNC_GEOMETRIC_MEAN:
      case FUNC_MEAN:
      case FUNC_MIN:
      case FUNC_MAX:
      case FUNC_RELATION: return subs(n, fn_sub_total(n), depth);
      default: return false;
    }
  }
};

// --- Stores ----------------------------------------------------------------------------------

// A bound of |value| of a layer read: its cell type's range for integer layers, infinity for
// the others.
double read_magnitude(const Registry* reg, int32_t code) {
  if (code < reg->firstLayerCode) return HUGE_VAL;
  switch (layer_type(reg, code)) {
    case RASTER_INT8: return 128.0;
    case RASTER_INT16: return 32768.0;
    case RASTER_INT32: return 2147483648.0;
    default: return HUGE_VAL;
  }
}

// An upper bound of |value| of node (its multiplier applied) at every cell, for the few kinds
// whose bound follows from their operands' cell types; infinity (or NaN) when none is known.
double magnitude(const Registry* reg, const Func* node) {
  double v = 0.0;
  if (constant_value(node, &v)) return std::fabs(v);
  const double m = std::fabs(node->multiplier);
  switch (node->kind) {
    case FUNC_VARIABLE: return m * read_magnitude(reg, node->first_var);
    case FUNC_LINEAR: {
      const double x = read_magnitude(reg, node->first_var);
      if (node->coef_count >= 2)
        return m * (std::fabs(node->coefs[0]) * x + std::fabs(node->coefs[1]));
      return m * std::fabs(fn_coef(node, 0)) * x;
    }
    case FUNC_BIVARIATE_ADD:
    case FUNC_BIVARIATE_MULT: {
      if (node->form == 1) return HUGE_VAL;
      const double x = read_magnitude(reg, node->first_var);
      const double y = read_magnitude(reg, node->second_var);
      return m * (node->kind == FUNC_BIVARIATE_ADD ? x + y : x * y);
    }
    case FUNC_STEP: {  // c0 or c1
      const double c0 = std::fabs(fn_coef(node, 0)), c1 = std::fabs(fn_coef(node, 1));
      return m * (c0 > c1 ? c0 : (c1 >= c0 ? c1 : c0 + c1));  // NaN stays NaN
    }
    case FUNC_RELATION: return m;  // 0 or 1
    case FUNC_IF_THEN_ELSE: {
      if (node->sub_count < 3) return 0.0;
      const double t = magnitude(reg, &node->subs[1]), e = magnitude(reg, &node->subs[2]);
      return m * (t > e || std::isnan(t) ? t : e);  // an unknown (NaN) bound stays unknown
    }
    default: return HUGE_VAL;
  }
}

// True when every value of expr is known to lie well inside the 32-bit range, so that the
// stores need not look for values that do not (the margin covers rounding in the bound).
bool fits_int32(const Registry* reg, const Func* expr) {
  const double bound = magnitude(reg, expr);
  return bound < 1073741824.0;  // false for NaN
}

// Integer cells: the per-cell conversion (truncation to 64 bits, low bits kept) equals the
// truncation to 32 bits, low bits kept, for every value of magnitude below 2^31; a block
// with another value (NaN, infinities, large values) takes the per-cell conversion.
// Whether every |v[k]| is below 2^31 (no NaN).
inline bool fits_int32_range(const double* v, int n) {
  int k = 0;
  int fits = 1;
#if defined(__SSE2__)
  const __m128d sign = _mm_set1_pd(-0.0), limit = _mm_set1_pd(2147483648.0);
  __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
  for (; k + 2 <= n; k += 2)
    all = _mm_and_pd(all, _mm_cmplt_pd(_mm_andnot_pd(sign, _mm_loadu_pd(v + k)), limit));
  fits = _mm_movemask_pd(all) == 3;
#endif
  for (; k < n; ++k) fits &= std::fabs(v[k]) < 2147483648.0;
  return fits != 0;
}

// The stores of a block's values into the target's cells, as the per-cell conversion stores
// them (cell_loops.h's doubles.store); bounded: the values are known to fit 32 bits.
template <class T, int Type>
void store_cells(void* cells, int64_t index, int64_t stride, int n, const double* v, bool bounded) {
  const bool integer = Type == RASTER_INT8 || Type == RASTER_INT16 || Type == RASTER_INT32;
  if (stride == 1 && (!integer || bounded || fits_int32_range(v, n)))
    return cell_kernels().doubles.store(static_cast<T*>(cells) + index, Type, v, n);
  for (int k = 0; k < n; ++k)
    cell_store(cells, Type, static_cast<size_t>(index + k * stride), v[k]);
}

// The fill loop for one target cell type. direct: the target's first double cell where they
// are stored one per cell and no operand reads them, evaluated straight into without a store.
template <class Store>
void fill_blocks(EvalContext& cx, Pools& pools, Func* expr, void* cells, int64_t element,
                 int64_t stride, int64_t total, Store store, double* direct = nullptr) {
  const bool bounded = fits_int32(cx.registry, expr);
  Block b{cx, pools, 0, kLanes};
  for (int64_t first = 0; first < total; first += kLanes) {
    b.first = first;
    b.n = total - first < kLanes ? static_cast<int>(total - first) : kLanes;
    if (direct) {
      eval(b, expr, direct + first, nullptr, 0);
      continue;
    }
    eval(b, expr, pools.out, nullptr, 0);
    store(cells, element + first * stride, stride, b.n, pools.out, bounded);
  }
}

// The sum or product of two layers of small integers into integer cells, straight from the
// cells to the target (cell_pair_into), when expr is such a sum or product (no multiplier,
// one value per cell, 8- or 16-bit operands) and the target has integer cells stored one per
// cell. The target may be one of the operands at the same cell only (checked).
bool pair_direct(EvalContext& cx, const Func* expr, void* cells, int32_t type, int64_t element,
                 int64_t stride, int64_t total) {
  const Registry* reg = cx.registry;
  if ((expr->kind != FUNC_BIVARIATE_ADD && expr->kind != FUNC_BIVARIATE_MULT) || expr->form == 1 ||
      expr->multiplier != 1.0 || expr->stride != 1 || stride != 1 ||
      expr->first_var < reg->firstLayerCode || expr->second_var < reg->firstLayerCode)
    return false;
  const int32_t xt = layer_type(reg, expr->first_var), yt = layer_type(reg, expr->second_var);
  auto small = [](int32_t t) { return t == RASTER_INT8 || t == RASTER_INT16; };
  if (!small(xt) || !small(yt)) return false;
  const uint8_t* xs = static_cast<const uint8_t*>(cx.frame->slots[expr->first_var]) +
                      expr->first_elem * static_cast<int64_t>(cell_type_size(xt));
  const uint8_t* ys = static_cast<const uint8_t*>(cx.frame->slots[expr->second_var]) +
                      expr->second_elem * static_cast<int64_t>(cell_type_size(yt));
  if (type != RASTER_INT8 && type != RASTER_INT16 && type != RASTER_INT32) return false;
  cell_pair_into(
      static_cast<uint8_t*>(cells) + element * static_cast<int64_t>(cell_type_size(type)), type, xs,
      xt, ys, yt, total, expr->kind == FUNC_BIVARIATE_ADD);
  return true;
}

// LINEAR of a layer of small integers with integer coefficients (no multiplier, one value per
// cell) into integer cells stored one per cell, straight from the cells (cell_linear_into):
// c0 x + c1 is an integer of the 32-bit range, exact as a double, so that its low bits are
// what the per-cell conversion keeps.
bool linear_direct(EvalContext& cx, const Func* expr, void* cells, int32_t type, int64_t element,
                   int64_t stride, int64_t total) {
  const Registry* reg = cx.registry;
  if (expr->kind != FUNC_LINEAR || expr->multiplier != 1.0 || expr->stride != 1 || stride != 1 ||
      expr->first_var < reg->firstLayerCode || expr->coef_count < 1 || !expr->coefs)
    return false;
  if (type != RASTER_INT8 && type != RASTER_INT16 && type != RASTER_INT32) return false;
  const int32_t xt = layer_type(reg, expr->first_var);
  if (xt != RASTER_INT8 && xt != RASTER_INT16) return false;
  const double c0 = expr->coefs[0], c1 = expr->coef_count >= 2 ? expr->coefs[1] : 0.0;
  // Whole numbers (no NaN) of the ranges cell_linear_into takes.
  if (!(std::fabs(c0) <= 32768.0 && std::fabs(c1) < 1073741824.0) || std::floor(c0) != c0 ||
      std::floor(c1) != c1)
    return false;
  const uint8_t* xs = static_cast<const uint8_t*>(cx.frame->slots[expr->first_var]) +
                      expr->first_elem * static_cast<int64_t>(cell_type_size(xt));
  cell_linear_into(
      static_cast<uint8_t*>(cells) + element * static_cast<int64_t>(cell_type_size(type)), type, xs,
      xt, static_cast<int32_t>(c0), static_cast<int32_t>(c1), total);
  return true;
}

// --- Integer lanes -----------------------------------------------------------------------------

// An expression whose every value is an integer inside the 32-bit range, computed from
// integer cells by the kinds of int_node, is evaluated on 32-bit integer lanes by the kernels
// of cell_loops.h and stored straight into the target's cells: the per-cell path's double
// arithmetic is exact on such values, so that both give the same integers, and an integer
// converts to every cell type as its exact double does. Negative zero, which only the doubles
// carry, keeps float targets off the lanes where it may arise. The lanes' kinds have no
// effects, so that the branches of IF and the operands of a decided relation may be computed
// at every lane and the results chosen without a branch.

// The values of a node on integer lanes: within lo .. hi; negzero: the per-cell path may give
// -0.0 where the lanes give 0.
struct IntBound {
  double lo, hi;
  bool negzero;
};

constexpr double kInt32Low = -2147483648.0, kInt32High = 2147483647.0;

// A whole number of the 32-bit range (false for NaN).
inline bool whole32(double v) { return v >= kInt32Low && v <= kInt32High && std::floor(v) == v; }
inline bool zero_negative(double v) { return v == 0.0 && std::signbit(v); }

// The integer cell type of the layer code read one value per cell, 0 for other reads.
inline int32_t int_layer(const Registry* reg, int32_t code, int32_t stride) {
  if (stride != 1 || code < reg->firstLayerCode) return 0;
  const int32_t t = layer_type(reg, code);
  return t == RASTER_INT8 || t == RASTER_INT16 || t == RASTER_INT32 ? t : 0;
}

inline IntBound type_bound(int32_t type) {
  switch (type) {
    case RASTER_INT8: return {-128.0, 127.0, false};
    case RASTER_INT16: return {-32768.0, 32767.0, false};
    default: return {kInt32Low, kInt32High, false};
  }
}

// b times the multiplier m; false unless m is whole and the products stay in the range.
inline bool int_scaled(double m, IntBound* b) {
  if (m == 1.0) return true;
  if (!whole32(m)) return false;
  const double x = b->lo * m, y = b->hi * m;
  b->negzero = b->negzero || std::signbit(m) || (m == 0.0 && b->lo < 0.0);  // -v * 0 is -0.0
  b->lo = x < y ? x : y;
  b->hi = x < y ? y : x;
  return b->lo >= kInt32Low && b->hi <= kInt32High;
}

// The output values of the steps: *in where the operand lies in the step's range, else *out.
inline void step_values(const Func* n, double* in, double* out) {
  const double c0 = fn_coef(n, 0), c1 = fn_coef(n, 1);
  if (n->kind == FUNC_STEP2) {
    *in = c0;
    *out = 0.0;
  } else {
    *in = c1;
    *out = c0;
  }
}

// The integers x for which the step's operand lies in its range: lo <= x <= hi (lo > hi when
// none), from its real bounds (NaN bounds hold for none).
inline void step_range(const Func* n, int64_t* lo, int64_t* hi) {
  double low, high;
  switch (n->kind) {
    case FUNC_STEP:  // x >= c2
      low = fn_coef(n, 2);
      high = HUGE_VAL;
      break;
    case FUNC_STEP2:  // c1 <= x <= c2
      low = fn_coef(n, 1);
      high = fn_coef(n, 2);
      break;
    default:  // c2 <= x <= c3
      low = fn_coef(n, 2);
      high = fn_coef(n, 3);
      break;
  }
  if (std::isnan(low) || std::isnan(high)) {
    *lo = 1;
    *hi = 0;
    return;
  }
  low = std::ceil(low);
  high = std::floor(high);
  *lo = low < kInt32Low    ? INT32_MIN
        : low > kInt32High ? int64_t{INT32_MAX} + 1
                           : static_cast<int64_t>(low);
  *hi = high > kInt32High  ? INT32_MAX
        : high < kInt32Low ? int64_t{INT32_MIN} - 1
                           : static_cast<int64_t>(high);
}

// The integers p for which "p code c" holds (c on the right) or "c code p" (on the left):
// lo <= p <= hi, or outside that when *outside.
inline void relation_range(int64_t code, bool c_right, int64_t c, int64_t* lo, int64_t* hi,
                           bool* outside) {
  *lo = INT32_MIN;
  *hi = INT32_MAX;
  *outside = false;
  if (!c_right) code = flipped_relation(code);
  switch (code) {
    case 2:
      *outside = true;
      *lo = *hi = c;
      break;
    case 3: *hi = c - 1; break;
    case 4: *hi = c; break;
    case 5: *lo = c + 1; break;
    case 6: *lo = c; break;
    default: *lo = *hi = c; break;
  }
}

// Whether a value of bound b, which must be exact on the lanes when exact (else its low 16
// bits suffice), may be computed on 16-bit lanes; clears *narrow when not.
inline void narrow_check(const IntBound& b, bool exact, bool* narrow) {
  if (exact && !(b.lo >= -32768.0 && b.hi <= 32767.0)) *narrow = false;
}

bool int_node(const Registry* reg, const Func* n, int depth, bool exact, bool* narrow, IntBound* r);

// The first operand of n (sub-expression 0, else its first variable) on integer lanes,
// exact.
inline bool int_first(const Registry* reg, const Func* n, int depth, bool* narrow, IntBound* x) {
  if (n->sub_count > 0) return int_node(reg, &n->subs[0], depth + 1, true, narrow, x);
  const int32_t t = int_layer(reg, n->first_var, n->stride);
  if (!t) return false;
  *x = type_bound(t);
  narrow_check(*x, true, narrow);
  return true;
}

// Whether n (which the block path takes) may be evaluated on integer lanes, and its bound.
// Every value on the lanes is exact on 32-bit lanes. 16-bit lanes (*narrow stays true) keep
// the exact values of those that decide (conditions, operands of comparisons, ABS, MIN, MAX)
// and of n when exact, and the low 16 bits of the others (sums, products and LINEAR, computed
// in 32 bits and then narrowed, and the branches of IF), which is all that a store into 8- or
// 16-bit cells keeps.
bool int_node(const Registry* reg, const Func* n, int depth, bool exact, bool* narrow,
              IntBound* r) {
  if (depth >= kLevels || (n->sub_count != 0 && !n->subs)) return false;
  double v = 0.0;
  if (constant_value(n, &v)) {  // its multiplier applied
    *r = {v, v, zero_negative(v)};
    narrow_check(*r, exact, narrow);
    return whole32(v);
  }
  IntBound b{0.0, 0.0, false};
  switch (n->kind) {
    case FUNC_VARIABLE: {
      const int32_t t = int_layer(reg, n->first_var, n->stride);
      if (!t) return false;
      b = type_bound(t);
      break;
    }
    case FUNC_LINEAR: {
      const int32_t t = int_layer(reg, n->first_var, n->stride);
      const bool offset = n->coef_count >= 2;
      const double c0 = fn_coef(n, 0), c1 = offset ? n->coefs[1] : 0.0;
      if (!t || !whole32(c0) || !whole32(c1)) return false;
      const IntBound x = type_bound(t);
      const double p = c0 * x.lo, q = c0 * x.hi;
      const double lo = p < q ? p : q, hi = p < q ? q : p;
      if (lo < kInt32Low || hi > kInt32High) return false;
      // c0 x is -0.0 for x 0 and c0 negative, or c0 0 and x negative; + c1 keeps it only for
      // c1 -0.0.
      b = {lo + c1, hi + c1, offset ? zero_negative(c1) : (std::signbit(c0) || c0 == 0.0)};
      if (b.lo < kInt32Low || b.hi > kInt32High) return false;
      break;
    }
    case FUNC_STEP:
    case FUNC_STEP2:
    case FUNC_STEP3: {
      IntBound x;
      double in, out;
      step_values(n, &in, &out);
      if (!int_first(reg, n, depth, narrow, &x) || !whole32(in) || !whole32(out)) return false;
      b = {in < out ? in : out, in < out ? out : in, zero_negative(in) || zero_negative(out)};
      break;
    }
    case FUNC_ABS: {
      IntBound x;
      if (!int_first(reg, n, depth, narrow, &x)) return false;
      const double l = std::fabs(x.lo), h = std::fabs(x.hi);
      b = {x.lo <= 0.0 && x.hi >= 0.0 ? 0.0 : (l < h ? l : h), l < h ? h : l, x.negzero};
      if (b.hi > kInt32High) return false;
      break;
    }
    case FUNC_RELATION: {
      const int32_t count = fn_sub_total(n);
      IntBound x;
      for (int32_t i = 0; i < count; ++i)
        if (!int_node(reg, &n->subs[i], depth + 1, true, narrow, &x)) return false;
      b = {0.0, 1.0, false};
      break;
    }
    case FUNC_IF_THEN_ELSE: {
      if (n->sub_count < 3) break;
      IntBound c, t, e;
      if (!int_node(reg, &n->subs[0], depth + 1, true, narrow, &c) ||
          !int_node(reg, &n->subs[1], depth + 1, exact, narrow, &t) ||
          !int_node(reg, &n->subs[2], depth + 1, exact, narrow, &e))
        return false;
      b = {t.lo < e.lo ? t.lo : e.lo, t.hi < e.hi ? e.hi : t.hi, t.negzero || e.negzero};
      break;
    }
    case FUNC_BIVARIATE_ADD:
    case FUNC_BIVARIATE_MULT: {
      const int32_t xt = int_layer(reg, n->first_var, n->stride);
      const int32_t yt = int_layer(reg, n->second_var, n->stride);
      if (!xt || !yt) return false;
      if (n->form == 1) {  // OR, AND
        b = {0.0, 1.0, false};
        break;
      }
      const IntBound x = type_bound(xt), y = type_bound(yt);
      if (n->kind == FUNC_BIVARIATE_ADD) {
        b = {x.lo + y.lo, x.hi + y.hi, false};
      } else {
        const double p[] = {x.lo * y.lo, x.lo * y.hi, x.hi * y.lo, x.hi * y.hi};
        b = {p[0], p[0], true};  // 0 times a negative value is -0.0
        for (double q : p) {
          b.lo = q < b.lo ? q : b.lo;
          b.hi = q > b.hi ? q : b.hi;
        }
      }
      if (b.lo < kInt32Low || b.hi > kInt32High) return false;
      break;
    }
    case FUNC_BIVARIATE_MIN:
    case FUNC_BIVARIATE_MAX: {
      IntBound x, y;
      if (n->sub_count >= 2) {
        if (!int_node(reg, &n->subs[0], depth + 1, true, narrow, &x) ||
            !int_node(reg, &n->subs[1], depth + 1, true, narrow, &y))
          return false;
      } else {
        const int32_t xt = int_layer(reg, n->first_var, n->stride);
        const int32_t yt = int_layer(reg, n->second_var, n->stride);
        if (!xt || !yt) return false;
        x = type_bound(xt);
        y = type_bound(yt);
        narrow_check(x, true, narrow);
        narrow_check(y, true, narrow);
      }
      const bool least = n->kind == FUNC_BIVARIATE_MIN;
      b = {least ? std::fmin(x.lo, y.lo) : std::fmax(x.lo, y.lo),
           least ? std::fmin(x.hi, y.hi) : std::fmax(x.hi, y.hi), x.negzero || y.negzero};
      break;
    }
    default: return false;
  }
  if (!int_scaled(n->multiplier, &b)) return false;
  narrow_check(b, exact, narrow);
  *r = b;
  return true;
}

// One block on integer lanes of type L: lanes 0 .. n - 1 are the cells first .. first + n - 1.
template <class L>
struct IntBlock {
  EvalContext& cx;
  IntLevel<L>* levels;
  const LaneKernels<L>& k;
  int64_t first;
  int n;
};

// A whole number of the 32-bit range as a lane: its low bits on 16-bit lanes.
template <class L>
inline L lane_value(double v) {
  return static_cast<L>(static_cast<int32_t>(v));
}

// The lanes' cell type.
template <class L>
constexpr int32_t kLaneType = sizeof(L) == 2 ? RASTER_INT16 : RASTER_INT32;

// The cells of a node's values: a layer's own cells (of its integer type) or lanes.
struct IntCells {
  const void* p;
  int32_t type;
};

template <class L>
inline IntCells layer_cells(const IntBlock<L>& b, int32_t code, int32_t elem) {
  const int32_t t = layer_type(b.cx.registry, code);
  return {static_cast<const uint8_t*>(b.cx.frame->slots[code]) +
              (elem + b.first) * static_cast<int64_t>(cell_type_size(t)),
          t};
}

template <class L>
void int_eval(IntBlock<L>& b, const Func* n, L* out, int depth);

// The values of sub-expression s: a plain read of a layer as its cells, else evaluated into
// buf.
template <class L>
inline IntCells int_operand(IntBlock<L>& b, const Func* s, L* buf, int depth) {
  if (s->kind == FUNC_VARIABLE && s->multiplier == 1.0)
    return layer_cells(b, s->first_var, s->first_elem);
  int_eval(b, s, buf, depth + 1);
  return {buf, kLaneType<L>};
}
template <class L>
inline IntCells int_first_cells(IntBlock<L>& b, const Func* n, L* buf, int depth) {
  if (n->sub_count > 0) return int_operand(b, &n->subs[0], buf, depth);
  return layer_cells(b, n->first_var, n->first_elem);
}

// out = in where lo <= x <= hi (none when lo > hi), else outside.
template <class L>
inline void int_range(const IntBlock<L>& b, L* out, IntCells x, int64_t lo, int64_t hi, L in,
                      L outside) {
  constexpr int64_t kLow = std::numeric_limits<L>::min(), kHigh = std::numeric_limits<L>::max();
  if (lo > hi || lo > kHigh || hi < kLow) return b.k.fill(out, outside, b.n);
  b.k.range(out, x.p, x.type, static_cast<L>(lo < kLow ? kLow : lo),
            static_cast<L>(hi > kHigh ? kHigh : hi), in, outside, b.n);
}

template <class L>
void int_relation(IntBlock<L>& b, const Func* n, L* out, int depth) {
  const int32_t count = fn_sub_total(n);
  IntLevel<L>& lv = b.levels[depth];
  if (count < 2) return b.k.fill(out, 1, b.n);
  double c = 0.0;
  if (count == 2) {  // a relation to a constant: a range of the other operand
    const bool right = constant_value(&n->subs[1], &c);
    if (right || constant_value(&n->subs[0], &c)) {
      const IntCells x = int_operand(b, &n->subs[right ? 0 : 1], lv.a, depth);
      int64_t lo, hi;
      bool outside;
      relation_range(fn_relation_code(n, 1), right, static_cast<int64_t>(c), &lo, &hi, &outside);
      return int_range<L>(b, out, x, lo, hi, outside ? 0 : 1, outside ? 1 : 0);
    }
  }
  L* p = lv.a;
  L* q = lv.b;
  int_eval(b, &n->subs[0], p, depth + 1);
  for (int32_t i = 1; i < count; ++i) {
    int_eval(b, &n->subs[i], q, depth + 1);
    const int64_t code = fn_relation_code(n, i);
    b.k.relate(out, p, q, code >= 2 && code <= 6 ? static_cast<int>(code) : 1, i == 1, b.n);
    std::swap(p, q);
  }
}

// A condition c at depth that tests one operand for a range (a step, a relation to a
// constant, without a multiplier): its operand's cells, evaluated into its level's buffers,
// and the integers lo .. hi (none when lo > hi) at which it takes the value *in, else
// *outside; false for other conditions.
template <class L>
bool int_range_condition(IntBlock<L>& b, const Func* c, int depth, IntCells* x, int64_t* lo,
                         int64_t* hi, double* in, double* outside) {
  if (c->multiplier != 1.0) return false;
  switch (c->kind) {
    case FUNC_STEP:
    case FUNC_STEP2:
    case FUNC_STEP3:
      *x = int_first_cells(b, c, b.levels[depth].a, depth);
      step_values(c, in, outside);
      step_range(c, lo, hi);
      return true;
    case FUNC_RELATION: {
      double v = 0.0;
      if (fn_sub_total(c) != 2) return false;
      const bool right = constant_value(&c->subs[1], &v);
      if (!right && !constant_value(&c->subs[0], &v)) return false;
      *x = int_operand(b, &c->subs[right ? 0 : 1], b.levels[depth].a, depth);
      bool flip;
      relation_range(fn_relation_code(c, 1), right, static_cast<int64_t>(v), lo, hi, &flip);
      *in = flip ? 0.0 : 1.0;
      *outside = flip ? 1.0 : 0.0;
      return true;
    }
    default: return false;
  }
}

// IF of the branches' values (arrays, or the constants where they are null) at depth by the
// range condition c: one pass over the condition's operand and the branches.
template <class L>
bool int_if_range(IntBlock<L>& b, const Func* c, L* out, int depth, const L* then_v, L then_c,
                  const L* else_v, L else_c) {
  IntCells x;
  int64_t lo, hi;
  double in, outside;
  if (!int_range_condition(b, c, depth + 1, &x, &lo, &hi, &in, &outside)) return false;
  constexpr int64_t kLow = std::numeric_limits<L>::min(), kHigh = std::numeric_limits<L>::max();
  const bool holds_in = in != 0.0, holds_out = outside != 0.0;
  if (lo > hi || lo > kHigh || hi < kLow || holds_in == holds_out) {  // the same at every lane
    const bool holds = lo > hi || lo > kHigh || hi < kLow ? holds_out : holds_in;
    const L* v = holds ? then_v : else_v;
    if (v) b.k.linear(out, v, kLaneType<L>, 1, 0, b.n);
    else b.k.fill(out, holds ? then_c : else_c, b.n);
    return true;
  }
  b.k.select_range(out, x.p, x.type, static_cast<L>(lo < kLow ? kLow : lo),
                   static_cast<L>(hi > kHigh ? kHigh : hi), !holds_in, then_v, then_c, else_v,
                   else_c, b.n);
  return true;
}

// The value of n (its multiplier applied) on the block's lanes; int_node said yes for it,
// with every value in L's range.
template <class L>
void int_eval(IntBlock<L>& b, const Func* n, L* out, int depth) {
  const LaneKernels<L>& k = b.k;
  IntLevel<L>& lv = b.levels[depth];
  const int cells = b.n;
  double v = 0.0;
  if (constant_value(n, &v)) return k.fill(out, lane_value<L>(v), cells);
  const int32_t m = static_cast<int32_t>(n->multiplier);
  bool scale = n->multiplier != 1.0;
  switch (n->kind) {
    case FUNC_VARIABLE: {
      const IntCells x = layer_cells(b, n->first_var, n->first_elem);
      k.linear(out, x.p, x.type, m, 0, cells);
      scale = false;
      break;
    }
    case FUNC_LINEAR: {
      const IntCells x = layer_cells(b, n->first_var, n->first_elem);
      const int32_t c0 = static_cast<int32_t>(fn_coef(n, 0));
      const int32_t c1 = n->coef_count >= 2 ? static_cast<int32_t>(n->coefs[1]) : 0;
      k.linear(out, x.p, x.type, c0, c1, cells);
      break;
    }
    case FUNC_STEP:
    case FUNC_STEP2:
    case FUNC_STEP3: {
      const IntCells x = int_first_cells(b, n, lv.a, depth);
      double in, outside;
      step_values(n, &in, &outside);
      int64_t lo, hi;
      step_range(n, &lo, &hi);
      int_range(b, out, x, lo, hi, lane_value<L>(in), lane_value<L>(outside));
      break;
    }
    case FUNC_ABS: {
      const IntCells x = int_first_cells(b, n, lv.a, depth);
      k.abs(out, x.p, x.type, cells);
      break;
    }
    case FUNC_RELATION: int_relation(b, n, out, depth); break;
    case FUNC_IF_THEN_ELSE: {
      if (n->sub_count < 3) {
        k.fill(out, 0, cells);
        break;
      }
      // The branches first: the condition's operand may be held in the buffers of the
      // depth below, which the branches use.
      double then_c = 0.0, else_c = 0.0;
      L* then_v = nullptr;
      L* else_v = nullptr;
      if (!constant_value(&n->subs[1], &then_c)) {
        then_v = lv.b;
        int_eval(b, &n->subs[1], then_v, depth + 1);
      }
      if (!constant_value(&n->subs[2], &else_c)) {
        else_v = lv.c;
        int_eval(b, &n->subs[2], else_v, depth + 1);
      }
      const L tc = lane_value<L>(then_c), ec = lane_value<L>(else_c);
      if (int_if_range(b, &n->subs[0], out, depth, then_v, tc, else_v, ec)) break;
      int_eval(b, &n->subs[0], lv.a, depth + 1);
      k.select(out, lv.a, then_v, tc, else_v, ec, cells);
      break;
    }
    case FUNC_BIVARIATE_ADD:
    case FUNC_BIVARIATE_MULT: {
      const IntCells x = layer_cells(b, n->first_var, n->first_elem);
      const IntCells y = layer_cells(b, n->second_var, n->second_elem);
      const bool add = n->kind == FUNC_BIVARIATE_ADD;
      const CellOp op = n->form == 1 ? (add ? CELL_OR : CELL_AND) : (add ? CELL_ADD : CELL_MULT);
      k.combine(out, x.p, x.type, y.p, y.type, op, cells);
      break;
    }
    default: {  // BIVARIATE MIN, MAX
      IntCells x, y;
      if (n->sub_count >= 2) {
        x = int_operand(b, &n->subs[0], lv.a, depth);
        y = int_operand(b, &n->subs[1], lv.b, depth);
      } else {
        x = layer_cells(b, n->first_var, n->first_elem);
        y = layer_cells(b, n->second_var, n->second_elem);
      }
      k.combine(out, x.p, x.type, y.p, y.type, n->kind == FUNC_BIVARIATE_MIN ? CELL_MIN : CELL_MAX,
                cells);
      break;
    }
  }
  if (scale) k.linear(out, out, kLaneType<L>, m, 0, cells);
}

// Whether expr into cells of type (stored one per cell) takes the integer lanes; *narrow:
// on 16-bit lanes.
bool int_applies(const Registry* reg, const Func* expr, int32_t type, int64_t stride,
                 bool* narrow) {
  IntBound r;
  *narrow = true;
  // Stores into 8- and 16-bit cells keep the low bits of the values.
  const bool exact = type != RASTER_INT8 && type != RASTER_INT16;
  if (stride != 1 || !int_node(reg, expr, 0, exact, narrow, &r)) return false;
  return !(r.negzero && (type == RASTER_FLOAT32 || type == RASTER_FLOAT64));
}

// The fill on integer lanes, block by block into the target's cells: evaluated straight into
// them when they are of the lanes' type and no operand reads them, else stored from out.
template <class L>
void int_fill(EvalContext& cx, IntLevel<L>* levels, L* out, const LaneKernels<L>& k,
              const Func* expr, void* cells, int32_t type, int64_t element, int64_t total,
              bool reads_target) {
  const int64_t size = static_cast<int64_t>(cell_type_size(type));
  uint8_t* t = static_cast<uint8_t*>(cells) + element * size;
  const bool direct =
      type == kLaneType<L> && !reads_target && reinterpret_cast<uintptr_t>(t) % sizeof(L) == 0;
  IntBlock<L> b{cx, levels, k, 0, kIntLanes};
  for (int64_t first = 0; first < total; first += kIntLanes) {
    b.first = first;
    b.n = total - first < kIntLanes ? static_cast<int>(total - first) : kIntLanes;
    if (direct) {
      int_eval(b, expr, reinterpret_cast<L*>(t) + first, 0);
      continue;
    }
    int_eval(b, expr, out, 0);
    k.store(t + first * size, type, out, b.n);
  }
}

bool check(EvalContext& cx, Func* expr, int32_t code, int64_t element, int64_t stride,
           bool* reads_target = nullptr) {
  // Distinct cells store at distinct places only with a positive stride.
  if (!cx.registry || !cx.frame || !expr || !layer_ok(cx, code) || stride <= 0) return false;
  const Registry* reg = cx.registry;
  const int32_t type = layer_type(reg, code);
  const int64_t total = int64_t{reg->rows} * reg->cols;
  const int64_t last = element + (total > 0 ? total - 1 : 0) * stride;
  const int64_t size = static_cast<int64_t>(cell_type_size(type));
  uint8_t* p = static_cast<uint8_t*>(cx.frame->slots[code]);
  Check c{cx, total, p, element, stride, type, p + element * size, p + (last + 1) * size};
  c.draw_allowed = true;
  const bool ok = c.node(expr, 0);
  if (reads_target) *reads_target = c.reads_target;
  return ok;
}

bool make_pools() {
  if (!t_pools) t_pools.reset(new (std::nothrow) Pools());
  return t_pools != nullptr;
}

}  // namespace

bool fn_block_condition_applies(EvalContext& cx, Func* condition) {
  if (!t_enabled || !cx.registry || !cx.frame || !condition) return false;
  const Registry* reg = cx.registry;
  const int64_t total = reg->rows > 0 && reg->cols > 0 ? int64_t{reg->rows} * reg->cols : 0;
  Check c{cx, total, nullptr, 0, 1, -1, nullptr, nullptr};
  return c.node(condition, 0) && make_pools();
}

bool fn_block_values_apply(EvalContext& cx, Func* const* exprs, int count) {
  if (!t_enabled || !cx.registry || !cx.frame) return false;
  const Registry* reg = cx.registry;
  const int64_t total = reg->rows > 0 && reg->cols > 0 ? int64_t{reg->rows} * reg->cols : 0;
  // One check for all: the once-warning that any of them may log is the same kind, so that
  // the warnings come in the per-cell order.
  Check c{cx, total, nullptr, 0, 1, -1, nullptr, nullptr};
  c.source_fixed = false;  // the summaries move SOURCE with the cell
  for (int i = 0; i < count; ++i)
    if (exprs[i] && !c.node(exprs[i], 0)) return false;
  return make_pools();
}

void fn_block_values(EvalContext& cx, Func* expr, int64_t first, int n, const uint8_t* mask,
                     double* out) {
  Block b{cx, *t_pools, first, n};
  eval(b, expr, out, mask, 0);
}

namespace {

// The cells of a block at which rel(v, c) holds for each cell's value v of a layer.
template <class T, class Rel>
int pass_cells(const void* cells, int64_t index, int64_t stride, double m, double c, int32_t at,
               int n, int32_t* passing, Rel rel) {
  const T* p = static_cast<const T*>(cells) + index;
  int k = 0, count = 0;
  if (stride == 1 && m == 1.0) {
    for (; k < n; ++k) {
      passing[count] = at + k;
      count += rel(static_cast<double>(p[k]), c) ? 1 : 0;
    }
  } else {
    for (; k < n; ++k) {
      passing[count] = at + k;
      count += rel(static_cast<double>(p[k * stride]) * m, c) ? 1 : 0;
    }
  }
  return count;
}

// The relations of the one-pass decisions.
enum Relation { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual, kNotGreaterEqual };

// The integers x of T's range for which "x code c" holds: lo <= x <= hi, or outside that
// when *outside (an empty range is lo 1, hi 0).
template <class T>
void integer_range(Relation code, double c, T* lo, T* hi, bool* outside) {
  constexpr double kMin = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<T>::max());
  double low = kMin, high = kMax;
  bool empty = std::isnan(c);
  *outside = false;
  switch (code) {
    case kNotEqual: *outside = true; [[fallthrough]];
    case kEqual:
      empty = empty || std::floor(c) != c;
      low = high = c;
      break;
    case kLess: high = std::ceil(c) - 1; break;
    case kLessEqual: high = std::floor(c); break;
    case kGreater: low = std::floor(c) + 1; break;
    case kNotGreaterEqual: *outside = true; [[fallthrough]];
    case kGreaterEqual: low = std::ceil(c); break;
  }
  if (low < kMin) low = kMin;
  if (high > kMax) high = kMax;
  if (empty || low > high) {
    *lo = 1;
    *hi = 0;
  } else {
    *lo = static_cast<T>(low);
    *hi = static_cast<T>(high);
  }
}

// holds[k] = rel(value, c) for the lanes' cells; on integer cells read one per cell, from
// the range of integers for which it holds (the same for every finite, infinite or NaN c).
template <class T, class Rel>
void hold_cells(const void* cells, int64_t index, int64_t stride, double m, double c, Relation code,
                int n, uint8_t* __restrict holds, Rel rel) {
  const T* p = static_cast<const T*>(cells) + index;
  if constexpr (std::is_integral_v<T>) {
    if (stride == 1 && m == 1.0) {
      T lo, hi;
      bool outside;
      integer_range<T>(code, c, &lo, &hi, &outside);
      const uint8_t flip = outside ? 1 : 0;
      // vectorised: integer decision
      for (int k = 0; k < n; ++k)
        holds[k] = static_cast<uint8_t>(((p[k] >= lo) & (p[k] <= hi)) ^ flip);
      return;
    }
  }
  if (stride == 1 && m == 1.0) {
    for (int k = 0; k < n; ++k) holds[k] = rel(static_cast<double>(p[k]), c);
  } else {
    for (int k = 0; k < n; ++k) holds[k] = rel(static_cast<double>(p[k * stride]) * m, c);
  }
}

// The sinks of the one-pass decisions: the passing cells as a list of locations, or as a
// lane mask.
struct ListSink {
  int32_t* passing;
  template <class T, class Rel>
  int run(const void* cells, int64_t index, int64_t stride, double m, double c, Relation,
          int32_t at, int n, Rel rel) const {
    return pass_cells<T>(cells, index, stride, m, c, at, n, passing, rel);
  }
  int all(int32_t at, int n, bool hold) const {
    for (int k = 0; k < n; ++k) passing[k] = at + k;
    return hold ? n : 0;
  }
};
struct MaskSink {
  uint8_t* holds;
  template <class T, class Rel>
  int run(const void* cells, int64_t index, int64_t stride, double m, double c, Relation code,
          int32_t, int n, Rel rel) const {
    hold_cells<T>(cells, index, stride, m, c, code, n, holds, rel);
    return 0;
  }
  int all(int32_t, int n, bool hold) const {
    for (int k = 0; k < n; ++k) holds[k] = hold;
    return 0;
  }
};

// Packs the 0/1 bytes holds[0 .. n-1] into marks: bit k of bits[w] for lane 64 w + k, bits
// past n cleared. With before, writes before each word the marks ahead of it, counted from
// base. Returns how many hold.
int pack_marks(const uint8_t* holds, int n, uint64_t* bits, int32_t* before, int64_t base) {
  int count = 0;
  for (int w = 0; w * 64 < n; ++w) {
    const uint8_t* h = holds + w * 64;
    const int lanes = n - w * 64 < 64 ? n - w * 64 : 64;
    uint64_t word = 0;
    int marked = 0;
#if defined(__SSE2__)
    if (lanes == 64) {
      const __m128i zero = _mm_setzero_si128();
      __m128i sums = zero;
      for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 16 * q));
        const uint64_t bits16 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, zero)));
        word |= bits16 << (16 * q);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
      }
      marked = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    } else
#endif
    {
      for (int k = 0; k < lanes; ++k) {
        word |= static_cast<uint64_t>(h[k]) << k;
        marked += h[k];
      }
    }
    bits[w] = word;
    if (before) before[w] = static_cast<int32_t>(base + count);
    count += marked;
  }
  return count;
}

// The one-pass decisions straight into marks (and the marks ahead of each word): the cells
// are tested a buffer at a time and the buffer packed. run and all return how many hold.
struct BitSink {
  static constexpr int kBuffer = 4096;
  uint64_t* bits;
  int32_t* before;  // or null
  int64_t base;
  template <class T, class Rel>
  int run(const void* cells, int64_t index, int64_t stride, double m, double c, Relation code,
          int32_t, int n, Rel rel) const {
    alignas(16) uint8_t holds[kBuffer];
    int count = 0;
    int done = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, int8_t>) {
      if (stride == 1 && m == 1.0)
        done = int8_words(static_cast<const int8_t*>(cells) + index, code, c, n, &count);
    }
#endif
    for (; done < n; done += kBuffer) {
      const int lanes = n - done < kBuffer ? n - done : kBuffer;
      hold_cells<T>(cells, index + done * stride, stride, m, c, code, lanes, holds, rel);
      count += pack_marks(holds, lanes, bits + done / 64, before ? before + done / 64 : nullptr,
                          base + count);
    }
    return count;
  }
#if defined(__SSE2__)
  // The whole words of int8 cells read one per cell, straight from the cells: the cells
  // marked into count, the cells done returned.
  int int8_words(const int8_t* p, Relation code, double c, int n, int* count) const {
    int8_t lo, hi;
    bool outside;
    integer_range<int8_t>(code, c, &lo, &hi, &outside);
    if (lo > hi) return 0;  // empty: the general path
    // x in lo .. hi as x - lo <= hi - lo unsigned, by the unsigned minimum.
    const __m128i low = _mm_set1_epi8(lo);
    const __m128i span = _mm_set1_epi8(static_cast<int8_t>(static_cast<uint8_t>(hi - lo)));
    const __m128i flip = outside ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    const int words = n / 64;
    int marked = 0;
    for (int w = 0; w < words; ++w) {
      uint64_t word = 0;
      __m128i sums = zero;
      for (int q = 0; q < 4; ++q) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + w * 64 + 16 * q));
        const __m128i d = _mm_sub_epi8(x, low);
        const __m128i h = _mm_xor_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, span), d), flip);
        word |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(h))) << (16 * q);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(h, one), zero));
      }
      bits[w] = word;
      if (before) before[w] = static_cast<int32_t>(base + marked);
      marked += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    *count = marked;
    return words * 64;
  }
#endif
  int all(int32_t, int n, bool hold) const {
    for (int w = 0; w * 64 < n; ++w) {
      const int lanes = n - w * 64 < 64 ? n - w * 64 : 64;
      bits[w] = !hold ? 0 : lanes == 64 ? ~uint64_t{0} : (uint64_t{1} << lanes) - 1;
      if (before) before[w] = static_cast<int32_t>(base + (hold ? int64_t{w} * 64 : 0));
    }
    return hold ? n : 0;
  }
};

template <class Sink, class Rel>
int pass_layer_to(const Block& b, const Func* v, double c, Relation code, const Sink& sink,
                  Rel rel) {
  const Registry* reg = b.cx.registry;
  const void* cells = b.cx.frame->slots[v->first_var];
  const int64_t index = v->first_elem + b.first * v->stride;
  const int32_t at = static_cast<int32_t>(b.first);
  const double m = v->multiplier;
  switch (layer_type(reg, v->first_var)) {
    case RASTER_INT8:
      return sink.template run<int8_t>(cells, index, v->stride, m, c, code, at, b.n, rel);
    case RASTER_INT16:
      return sink.template run<int16_t>(cells, index, v->stride, m, c, code, at, b.n, rel);
    case RASTER_INT32:
      return sink.template run<int32_t>(cells, index, v->stride, m, c, code, at, b.n, rel);
    case RASTER_FLOAT32:
      return sink.template run<float>(cells, index, v->stride, m, c, code, at, b.n, rel);
    default: return sink.template run<double>(cells, index, v->stride, m, c, code, at, b.n, rel);
  }
}

// The common decision "layer relation constant" (either way round) in one pass over the
// layer's cells; -1 for other conditions. A comparison gives the same with a signalling NaN
// as with a quiet one, so the multiplier's quieting is not needed.
// The decision STEP of a layer's value (the optimised form of "layer > constant" and its
// kin) in one pass; -1 when the node is not one.
template <class Sink>
int pass_step(const Block& b, const Func* node, const Sink& sink) {
  const Registry* reg = b.cx.registry;
  if (node->kind != FUNC_STEP || node->sub_count != 0 || node->first_var < reg->firstLayerCode)
    return -1;
  const double m = node->multiplier;
  const bool high = fn_holds(fn_coef(node, 1) * m);  // where x >= c2
  const bool low = fn_holds(fn_coef(node, 0) * m);
  const double c2 = fn_coef(node, 2);
  if (high == low) return sink.all(static_cast<int32_t>(b.first), b.n, high);
  Func v = *node;  // the layer read, without a multiplier
  v.multiplier = 1.0;
  if (high)
    return pass_layer_to(b, &v, c2, kGreaterEqual, sink, [](double x, double c) { return x >= c; });
  return pass_layer_to(b, &v, c2, kNotGreaterEqual, sink,
                       [](double x, double c) { return !(x >= c); });
}

template <class Sink>
int pass_relation(const Block& b, const Func* node, const Sink& sink) {
  if (node->kind != FUNC_RELATION || node->multiplier != 1.0 || fn_sub_total(node) != 2) return -1;
  const Func* x = &node->subs[0];
  const Func* y = &node->subs[1];
  double c = 0.0;
  int64_t code = fn_relation_code(node, 1);
  const Registry* reg = b.cx.registry;
  auto plain_layer = [reg](const Func* v) {
    return v->kind == FUNC_VARIABLE && v->sub_count == 0 && v->first_var >= reg->firstLayerCode;
  };
  if (plain_layer(x) && constant_value(y, &c)) {
  } else if (plain_layer(y) && constant_value(x, &c)) {
    std::swap(x, y);
    code = flipped_relation(code);  // c rel v as v rel' c
  } else {
    return -1;
  }
  switch (code) {
    case 2:
      return pass_layer_to(b, x, c, kNotEqual, sink, [](double v, double w) { return v != w; });
    case 3: return pass_layer_to(b, x, c, kLess, sink, [](double v, double w) { return v < w; });
    case 4:
      return pass_layer_to(b, x, c, kLessEqual, sink, [](double v, double w) { return v <= w; });
    case 5: return pass_layer_to(b, x, c, kGreater, sink, [](double v, double w) { return v > w; });
    case 6:
      return pass_layer_to(b, x, c, kGreaterEqual, sink, [](double v, double w) { return v >= w; });
    default: return pass_layer_to(b, x, c, kEqual, sink, [](double v, double w) { return v == w; });
  }
}

}  // namespace

int fn_block_pass(EvalContext& cx, Func* condition, int64_t first, int n, int32_t* passing) {
  Pools& pools = *t_pools;
  {
    const Block b{cx, pools, first, n};
    const ListSink sink{passing};
    int m = pass_step(b, condition, sink);
    if (m < 0) m = pass_relation(b, condition, sink);
    if (m >= 0) return m;
  }
  Block b{cx, pools, first, n};
  eval(b, condition, pools.out, nullptr, 0);
  const double* v = pools.out;
  int m = 0;
  const int32_t at = static_cast<int32_t>(first);
  for (int k = 0; k < n; ++k) {
    // fn_holds without branches: the store is made at every lane, kept where it holds.
    passing[m] = at + k;
    m += static_cast<int>(v[k] >= 1.0) | static_cast<int>(v[k] <= -1.0);
  }
  return m;
}

int fn_block_mark(EvalContext& cx, Func* condition, int64_t first, int n, uint64_t* bits) {
  Pools& pools = *t_pools;
  uint8_t* holds = pools.levels[0].m;
  const Block b{cx, pools, first, n};
  const MaskSink sink{holds};
  if (pass_step(b, condition, sink) < 0 && pass_relation(b, condition, sink) < 0) {
    Block e{cx, pools, first, n};
    eval(e, condition, pools.out, nullptr, 0);
    const double* v = pools.out;
    for (int k = 0; k < n; ++k)
      holds[k] = static_cast<uint8_t>((v[k] >= 1.0) | (v[k] <= -1.0));  // fn_holds
  }
  return pack_marks(holds, n, bits, nullptr, 0);
}

int64_t fn_block_mark_all(EvalContext& cx, Func* condition, int64_t cells, uint64_t* bits,
                          int32_t* before) {
  if (cells <= 0 || !make_pools()) return cells <= 0 ? 0 : -1;
  constexpr int64_t kChunk = int64_t{1} << 20;  // whole words
  int64_t total = 0;
  for (int64_t at = 0; at < cells; at += kChunk) {
    const int n = static_cast<int>(cells - at < kChunk ? cells - at : kChunk);
    const Block b{cx, *t_pools, at, n};
    const BitSink sink{bits + at / 64, before ? before + at / 64 : nullptr, total};
    int m = pass_step(b, condition, sink);
    if (m < 0) m = pass_relation(b, condition, sink);
    if (m < 0) return -1;  // not a one-pass decision: known at the first chunk
    total += m;
  }
  return total;
}

bool fn_block_applies(EvalContext& cx, Func* expr, int32_t code, int64_t element, int64_t stride) {
  return check(cx, expr, code, element, stride);
}

int fn_block_lanes(EvalContext& cx, Func* expr, int32_t code, int64_t element, int64_t stride) {
  if (!check(cx, expr, code, element, stride)) return 0;
  bool narrow = false;
  if (!int_applies(cx.registry, expr, layer_type(cx.registry, code), stride, &narrow)) return 0;
  return narrow ? 16 : 32;
}

bool fn_block_path_enable(bool on) {
  const bool was = t_enabled;
  t_enabled = on;
  return was;
}

bool fn_block_assign_all(EvalContext& cx, Func* expr, int32_t code, int64_t element,
                         int64_t stride) {
  if (!t_enabled) return false;
  bool reads_target = false;
  if (!check(cx, expr, code, element, stride, &reads_target) || !make_pools()) return false;
  Pools& pools = *t_pools;
  const Registry* reg = cx.registry;
  void* cells = cx.frame->slots[code];
  const int64_t total = int64_t{reg->rows} * reg->cols;
  const int32_t type = layer_type(reg, code);
  if (pair_direct(cx, expr, cells, type, element, stride, total) ||
      linear_direct(cx, expr, cells, type, element, stride, total))
    return true;
  bool narrow = false;
  if (int_applies(reg, expr, type, stride, &narrow)) {
    const CellKernels& k = cell_kernels();
    if (narrow)
      int_fill(cx, pools.ints16, pools.out16, k.lanes16, expr, cells, type, element, total,
               reads_target);
    else
      int_fill(cx, pools.ints32, pools.out32, k.lanes32, expr, cells, type, element, total,
               reads_target);
    return true;
  }
  switch (type) {
    case RASTER_INT8:
      fill_blocks(cx, pools, expr, cells, element, stride, total, store_cells<int8_t, RASTER_INT8>);
      break;
    case RASTER_INT16:
      fill_blocks(cx, pools, expr, cells, element, stride, total,
                  store_cells<int16_t, RASTER_INT16>);
      break;
    case RASTER_INT32:
      fill_blocks(cx, pools, expr, cells, element, stride, total,
                  store_cells<int32_t, RASTER_INT32>);
      break;
    case RASTER_FLOAT32:
      fill_blocks(cx, pools, expr, cells, element, stride, total,
                  store_cells<float, RASTER_FLOAT32>);
      break;
    default:
      fill_blocks(cx, pools, expr, cells, element, stride, total,
                  store_cells<double, RASTER_FLOAT64>,
                  stride == 1 && !reads_target ? static_cast<double*>(cells) + element : nullptr);
      break;
  }
  return true;
}
