// The kernels of eval/cell_loops.cpp for one instruction set, included by the file built for
// it after it defines
//   CK_ENTRY(name)      the names of its kernels
//   CK_STREAM_BYTES     the width of its streaming store, CK_STREAM(to, from) one such store
//                       of the aligned bytes at from to the aligned to, CK_STREAM_FENCE()
//                       the fence after them
// Each file defines the CellKernels table CK_ENTRY(kernels) of its kernels. The loops after a
// "vectorised:" comment must be vectorised at the flags each including file is built with
// (cmake/check_vectorised.cmake reads the compiler's report for them). Element-wise: a target
// that is an operand is read before it is written at each cell, so that the loops carry no
// dependence from cell to cell, whichever cells the pointers share.
// Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "eval/cell_loops.h"
#include "eval/constants.h"
#include "eval/kind_math.h"
#include "eval/operands.h"
#include "runtime/cell_types.h"

#if defined(__clang__)
#define CK_LOOP _Pragma("clang loop vectorize(assume_safety)")
#else
#define CK_LOOP _Pragma("GCC ivdep")
#endif
#define CK_INLINE [[gnu::always_inline]] inline

namespace {

// --- Whole layers: integer cells to integer cells -------------------------------------------

template <class T, class X, class Y>
CK_INLINE void pair_loop(T* t, const X* x, const Y* y, int64_t n, bool add) {
  if (add) {
    CK_LOOP
    // vectorised: pair add
    for (int64_t k = 0; k < n; ++k) t[k] = static_cast<T>(int32_t{x[k]} + int32_t{y[k]});
  } else {
    CK_LOOP
    // vectorised: pair multiply
    for (int64_t k = 0; k < n; ++k) t[k] = static_cast<T>(int32_t{x[k]} * int32_t{y[k]});
  }
}

template <class T, class X>
CK_INLINE void linear_loop(T* t, const X* x, int32_t c0, int32_t c1, int64_t n) {
  CK_LOOP
  // vectorised: linear
  for (int64_t k = 0; k < n; ++k) t[k] = static_cast<T>(c0 * int32_t{x[k]} + c1);
}

// Targets from this size on are written past the caches (streaming stores): they would not
// stay in them, and a store that does not first read its line halves the memory traffic.
constexpr int64_t kStreamBytes = int64_t{8} << 20;
// The chunk computed into the buffer that is then streamed: small enough that the buffer and
// the operands' lines stay in the first-level cache side by side.
constexpr int kChunkBytes = 1024;

// loop(out, first, count) writes the values of cells first .. first + count - 1 to
// out[0 .. count - 1]: into t itself, or for a large target a chunk at a time into a buffer
// that is then streamed to t. Each chunk is read before it is written, as the loops need.
template <class T, class Loop>
CK_INLINE void write_cells(T* t, int64_t n, Loop loop) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(t);
  if (n * static_cast<int64_t>(sizeof(T)) < kStreamBytes || at % sizeof(T) != 0) {
    loop(t, 0, n);
    return;
  }
  constexpr int64_t per = kChunkBytes / sizeof(T);
  const int64_t head =
      static_cast<int64_t>((CK_STREAM_BYTES - at % CK_STREAM_BYTES) % CK_STREAM_BYTES / sizeof(T));
  loop(t, 0, head);
  alignas(64) T buffer[per];
  int64_t k = head;
  for (; k + per <= n; k += per) {
    loop(buffer, k, per);
    uint8_t* to = reinterpret_cast<uint8_t*>(t + k);
    const uint8_t* from = reinterpret_cast<const uint8_t*>(buffer);
    for (int i = 0; i < kChunkBytes; i += CK_STREAM_BYTES) CK_STREAM(to + i, from + i);
  }
  CK_STREAM_FENCE();
  loop(t + k, k, n - k);
}

// The sum or product of a large target streamed a vector at a time, computed on the target's
// lanes (the low bits of the 32-bit result, as the loops keep them, in wrapping unsigned
// arithmetic).
template <class T, class X, class Y>
CK_INLINE void pair_stream(T* t, const X* x, const Y* y, int64_t n, bool add) {
  using U = std::make_unsigned_t<T>;
  constexpr int kWidth = CK_STREAM_BYTES / sizeof(T);
  typedef U VT __attribute__((vector_size(CK_STREAM_BYTES)));
  typedef X VX __attribute__((vector_size(kWidth * sizeof(X))));
  typedef Y VY __attribute__((vector_size(kWidth * sizeof(Y))));
  const uintptr_t at = reinterpret_cast<uintptr_t>(t);
  const int64_t head =
      static_cast<int64_t>((CK_STREAM_BYTES - at % CK_STREAM_BYTES) % CK_STREAM_BYTES / sizeof(T));
  pair_loop(t, x, y, head < n ? head : n, add);
  int64_t k = head;
  for (; k + kWidth <= n; k += kWidth) {
    VX vx;
    VY vy;
    std::memcpy(&vx, x + k, sizeof vx);
    std::memcpy(&vy, y + k, sizeof vy);
    const VT a = __builtin_convertvector(vx, VT), b = __builtin_convertvector(vy, VT);
    const VT r = add ? a + b : a * b;
    CK_STREAM(t + k, &r);
  }
  CK_STREAM_FENCE();
  if (k < n) pair_loop(t + k, x + k, y + k, n - k, add);
}

template <class T, class X, class Y>
CK_INLINE void pair_cells(T* t, const X* x, const Y* y, int64_t n, bool add) {
  if (n * static_cast<int64_t>(sizeof(T)) >= kStreamBytes &&
      reinterpret_cast<uintptr_t>(t) % sizeof(T) == 0)
    return pair_stream(t, x, y, n, add);
  pair_loop(t, x, y, n, add);
}

template <class T, class X>
CK_INLINE void linear_cells(T* t, const X* x, int32_t c0, int32_t c1, int64_t n) {
  write_cells(t, n, [x, c0, c1](T* out, int64_t first, int64_t count) {
    linear_loop(out, x + first, c0, c1, count);
  });
}

template <class T, class X>
CK_INLINE void pair_second(T* t, const X* x, const void* y, int32_t y_type, int64_t n, bool add) {
  if (y_type == RASTER_INT8) pair_cells(t, x, static_cast<const int8_t*>(y), n, add);
  else pair_cells(t, x, static_cast<const int16_t*>(y), n, add);
}

template <class T>
CK_INLINE void pair_first(T* t, const void* x, int32_t x_type, const void* y, int32_t y_type,
                          int64_t n, bool add) {
  if (x_type == RASTER_INT8) pair_second(t, static_cast<const int8_t*>(x), y, y_type, n, add);
  else pair_second(t, static_cast<const int16_t*>(x), y, y_type, n, add);
}

void pair_into(void* t, int32_t t_type, const void* x, int32_t x_type, const void* y,
               int32_t y_type, int64_t n, bool add) {
  switch (t_type) {
    case RASTER_INT8: return pair_first(static_cast<int8_t*>(t), x, x_type, y, y_type, n, add);
    case RASTER_INT16: return pair_first(static_cast<int16_t*>(t), x, x_type, y, y_type, n, add);
    default: return pair_first(static_cast<int32_t*>(t), x, x_type, y, y_type, n, add);
  }
}

template <class T>
CK_INLINE void linear_first(T* t, const void* x, int32_t x_type, int32_t c0, int32_t c1,
                            int64_t n) {
  if (x_type == RASTER_INT8) linear_cells(t, static_cast<const int8_t*>(x), c0, c1, n);
  else linear_cells(t, static_cast<const int16_t*>(x), c0, c1, n);
}

void linear_into(void* t, int32_t t_type, const void* x, int32_t x_type, int32_t c0, int32_t c1,
                 int64_t n) {
  switch (t_type) {
    case RASTER_INT8: return linear_first(static_cast<int8_t*>(t), x, x_type, c0, c1, n);
    case RASTER_INT16: return linear_first(static_cast<int16_t*>(t), x, x_type, c0, c1, n);
    default: return linear_first(static_cast<int32_t*>(t), x, x_type, c0, c1, n);
  }
}

// --- Blocks of integer lanes (16 or 32 bits, L) ------------------------------------------------

// f(x) of cells of integer type x_type: the layer's cells or a block of lanes.
template <class F>
CK_INLINE void with_cells(const void* x, int32_t x_type, F f) {
  switch (x_type) {
    case RASTER_INT8: return f(static_cast<const int8_t*>(x));
    case RASTER_INT16: return f(static_cast<const int16_t*>(x));
    default: return f(static_cast<const int32_t*>(x));
  }
}

template <class L>
void lanes_linear(L* out, const void* x, int32_t x_type, int32_t c0, int32_t c1, int n) {
  with_cells(x, x_type, [=](const auto* p) {
    CK_LOOP
    // vectorised: lanes linear
    for (int k = 0; k < n; ++k) out[k] = static_cast<L>(c0 * int32_t{p[k]} + c1);
  });
}

template <class L>
void lanes_range(L* out, const void* x, int32_t x_type, L lo, L hi, L in, L outside, int n) {
  with_cells(x, x_type, [=](const auto* p) {
    CK_LOOP
    // vectorised: lanes range
    for (int k = 0; k < n; ++k) {
      const L v = static_cast<L>(p[k]);
      out[k] = (v >= lo) & (v <= hi) ? in : outside;
    }
  });
}

template <class L>
void lanes_select(L* out, const L* cond, const L* then_v, L then_c, const L* else_v, L else_c,
                  int n) {
  if (then_v && else_v) {
    CK_LOOP
    // vectorised: lanes select
    for (int k = 0; k < n; ++k) {
      const L t = then_v[k], e = else_v[k];
      out[k] = cond[k] != 0 ? t : e;
    }
  } else if (then_v) {
    CK_LOOP
    // vectorised: lanes select else constant
    for (int k = 0; k < n; ++k) {
      const L t = then_v[k];
      out[k] = cond[k] != 0 ? t : else_c;
    }
  } else if (else_v) {
    CK_LOOP
    // vectorised: lanes select then constant
    for (int k = 0; k < n; ++k) {
      const L e = else_v[k];
      out[k] = cond[k] != 0 ? then_c : e;
    }
  } else {
    CK_LOOP
    // vectorised: lanes select constants
    for (int k = 0; k < n; ++k) out[k] = cond[k] != 0 ? then_c : else_c;
  }
}

template <class L>
void lanes_select_range(L* out, const void* x, int32_t x_type, L lo, L hi, bool flip,
                        const L* then_v, L then_c, const L* else_v, L else_c, int n) {
  with_cells(x, x_type, [=](const auto* p) {
    if (then_v && else_v) {
      CK_LOOP
      // vectorised: lanes select by range
      for (int k = 0; k < n; ++k) {
        const L v = static_cast<L>(p[k]), t = then_v[k], e = else_v[k];
        out[k] = ((v >= lo) & (v <= hi)) != flip ? t : e;
      }
    } else if (then_v) {
      CK_LOOP
      // vectorised: lanes select by range else constant
      for (int k = 0; k < n; ++k) {
        const L v = static_cast<L>(p[k]), t = then_v[k];
        out[k] = ((v >= lo) & (v <= hi)) != flip ? t : else_c;
      }
    } else if (else_v) {
      CK_LOOP
      // vectorised: lanes select by range then constant
      for (int k = 0; k < n; ++k) {
        const L v = static_cast<L>(p[k]), e = else_v[k];
        out[k] = ((v >= lo) & (v <= hi)) != flip ? then_c : e;
      }
    } else {
      CK_LOOP
      // vectorised: lanes select by range constants
      for (int k = 0; k < n; ++k) {
        const L v = static_cast<L>(p[k]);
        out[k] = ((v >= lo) & (v <= hi)) != flip ? then_c : else_c;
      }
    }
  });
}

template <class L, class Rel>
CK_INLINE void relate_loop(L* out, const L* p, const L* q, bool first, int n, Rel rel) {
  if (first) {
    CK_LOOP
    // vectorised: lanes relation
    for (int k = 0; k < n; ++k) out[k] = rel(p[k], q[k]) ? 1 : 0;
  } else {
    CK_LOOP
    // vectorised: lanes relation chained
    for (int k = 0; k < n; ++k) {
      const L o = out[k];
      out[k] = rel(p[k], q[k]) ? o : 0;
    }
  }
}

template <class L>
void lanes_relate(L* out, const L* p, const L* q, int code, bool first, int n) {
  switch (code) {
    case 2: return relate_loop(out, p, q, first, n, [](L a, L b) { return a != b; });
    case 3: return relate_loop(out, p, q, first, n, [](L a, L b) { return a < b; });
    case 4: return relate_loop(out, p, q, first, n, [](L a, L b) { return a <= b; });
    case 5: return relate_loop(out, p, q, first, n, [](L a, L b) { return a > b; });
    case 6: return relate_loop(out, p, q, first, n, [](L a, L b) { return a >= b; });
    default: return relate_loop(out, p, q, first, n, [](L a, L b) { return a == b; });
  }
}

template <class L, class X, class Y, class Op>
CK_INLINE void combine_loop(L* out, const X* x, const Y* y, int n, Op op) {
  CK_LOOP
  // vectorised: lanes combine
  for (int k = 0; k < n; ++k) out[k] = static_cast<L>(op(int32_t{x[k]}, int32_t{y[k]}));
}

template <class L, class X, class Y>
CK_INLINE void combine_op(L* out, const X* x, const Y* y, int op, int n) {
  switch (op) {
    case CELL_ADD: return combine_loop(out, x, y, n, [](int32_t a, int32_t b) { return a + b; });
    case CELL_MULT: return combine_loop(out, x, y, n, [](int32_t a, int32_t b) { return a * b; });
    case CELL_OR:
      return combine_loop(out, x, y, n, [](int32_t a, int32_t b) { return (a | b) != 0 ? 1 : 0; });
    case CELL_AND:
      return combine_loop(out, x, y, n,
                          [](int32_t a, int32_t b) { return (a != 0) & (b != 0) ? 1 : 0; });
    case CELL_MIN:
      return combine_loop(out, x, y, n, [](int32_t a, int32_t b) { return a < b ? a : b; });
    default: return combine_loop(out, x, y, n, [](int32_t a, int32_t b) { return a < b ? b : a; });
  }
}

template <class L>
void lanes_combine(L* out, const void* x, int32_t x_type, const void* y, int32_t y_type, int op,
                   int n) {
  with_cells(x, x_type, [=](const auto* px) {
    with_cells(y, y_type, [=](const auto* py) { combine_op(out, px, py, op, n); });
  });
}

template <class L>
void lanes_abs(L* out, const void* x, int32_t x_type, int n) {
  with_cells(x, x_type, [=](const auto* p) {
    CK_LOOP
    // vectorised: lanes abs
    for (int k = 0; k < n; ++k) {
      const int32_t v = p[k];
      out[k] = static_cast<L>(v < 0 ? -v : v);
    }
  });
}

template <class L>
void lanes_fill(L* out, L v, int n) {
  // vectorised: lanes fill
  for (int k = 0; k < n; ++k) out[k] = v;
}

// Values (integer lanes, or doubles) stored into cells of type t_type: integers with their
// low bits kept, rounded to the nearest float32, exact or as they are into float64. A double
// into integer cells goes through 32 bits: the per-cell conversion (truncation to 64 bits,
// low bits kept) keeps the same bits for every value of magnitude below 2^31, which the caller
// has made sure of.
template <class T, class V>
CK_INLINE T cell_of(V v) {
  if constexpr (std::is_floating_point_v<V> && std::is_integral_v<T>)
    return static_cast<T>(static_cast<int32_t>(v));
  else return static_cast<T>(v);
}

template <class T, class V>
CK_INLINE void store_loop(T* __restrict t, const V* __restrict v, int n) {
  // vectorised: values to cells
  for (int k = 0; k < n; ++k) t[k] = cell_of<T>(v[k]);
}

template <class V>
void values_store(void* t, int32_t t_type, const V* v, int n) {
  switch (t_type) {
    case RASTER_INT8: return store_loop(static_cast<int8_t*>(t), v, n);
    case RASTER_INT16: return store_loop(static_cast<int16_t*>(t), v, n);
    case RASTER_INT32: return store_loop(static_cast<int32_t*>(t), v, n);
    case RASTER_FLOAT32: return store_loop(static_cast<float*>(t), v, n);
    default: return store_loop(static_cast<double*>(t), v, n);
  }
}

template <class L>
constexpr LaneKernels<L> lane_kernels = {lanes_linear<L>,       lanes_range<L>,  lanes_select<L>,
                                         lanes_select_range<L>, lanes_relate<L>, lanes_combine<L>,
                                         lanes_abs<L>,          lanes_fill<L>,   values_store<L>};

// --- Blocks of doubles (the general block path) -------------------------------------------------

// f(x) of cells of any type x_type.
template <class F>
CK_INLINE void with_any_cells(const void* x, int32_t x_type, F f) {
  switch (x_type) {
    case RASTER_INT8: return f(static_cast<const int8_t*>(x));
    case RASTER_INT16: return f(static_cast<const int16_t*>(x));
    case RASTER_INT32: return f(static_cast<const int32_t*>(x));
    case RASTER_FLOAT32: return f(static_cast<const float*>(x));
    default: return f(static_cast<const double*>(x));
  }
}

void doubles_fill(double* out, double v, int n) {
  // vectorised: fill
  for (int k = 0; k < n; ++k) out[k] = v;
}

void doubles_scale(double* x, double m, int n) {
  // vectorised: multiplier
  for (int k = 0; k < n; ++k) x[k] = x[k] * m;
}

template <class T>
CK_INLINE void read_loop(double* __restrict out, const T* __restrict p, int n) {
  // vectorised: cells to doubles
  for (int k = 0; k < n; ++k) out[k] = static_cast<double>(p[k]);
}

void doubles_read(double* out, const void* x, int32_t x_type, int n) {
  with_any_cells(x, x_type, [=](const auto* p) { read_loop(out, p, n); });
}

template <class T>
CK_INLINE void linear_read_loop(double* __restrict out, const T* __restrict p, double c0, double c1,
                                bool offset, int n) {
  if (offset) {
    // vectorised: cells linear
    for (int k = 0; k < n; ++k) out[k] = c0 * static_cast<double>(p[k]) + c1;
  } else {
    // vectorised: cells scaled
    for (int k = 0; k < n; ++k) out[k] = c0 * static_cast<double>(p[k]);
  }
}

void doubles_linear(double* out, const void* x, int32_t x_type, double c0, double c1, bool offset,
                    int n) {
  with_any_cells(x, x_type, [=](const auto* p) { linear_read_loop(out, p, c0, c1, offset, n); });
}

template <class T>
CK_INLINE void quotient_loop(double* __restrict out, const T* __restrict p, double d, int n) {
  // vectorised: cells divided
  for (int k = 0; k < n; ++k) out[k] = static_cast<double>(p[k]) / d;
}

void doubles_quotient(double* out, const void* x, int32_t x_type, double d, int n) {
  with_any_cells(x, x_type, [=](const auto* p) { quotient_loop(out, p, d, n); });
}

// fn_holds, with | for ||, so that the loops vectorise.
CK_INLINE bool holds_at(double c) { return (c >= 1.0) | (c <= -1.0); }

void doubles_blend(double* __restrict out, const double* __restrict cond,
                   const double* __restrict then_v, double then_c, const double* __restrict else_v,
                   double else_c, int n) {
  if (then_v && else_v) {
    // vectorised: blend
    for (int k = 0; k < n; ++k) {
      const double t = then_v[k], e = else_v[k];
      out[k] = holds_at(cond[k]) ? t : e;
    }
  } else if (then_v) {
    // vectorised: blend else constant
    for (int k = 0; k < n; ++k) {
      const double t = then_v[k];
      out[k] = holds_at(cond[k]) ? t : else_c;
    }
  } else if (else_v) {
    // vectorised: blend then constant
    for (int k = 0; k < n; ++k) {
      const double e = else_v[k];
      out[k] = holds_at(cond[k]) ? then_c : e;
    }
  } else {
    // vectorised: blend constants
    for (int k = 0; k < n; ++k) out[k] = holds_at(cond[k]) ? then_c : else_c;
  }
}

// holds[k] = 1 where the condition holds (fn_holds) at an active lane (every lane without a
// mask), other[k] = 1 where it fails there, both 0 elsewhere; bit 0 of the result: a lane
// holds, bit 1: a lane fails.
CK_INLINE uint8_t split_loop(uint8_t* __restrict holds, uint8_t* __restrict other,
                             const double* __restrict cond, const uint8_t* __restrict mask, int n) {
  uint8_t some = 0;
  // vectorised: split by a condition
  for (int k = 0; k < n; ++k) {
    const uint8_t h = holds_at(cond[k]) ? 1 : 0, on = mask[k] != 0 ? 1 : 0;
    holds[k] = h & on;
    other[k] = (h ^ 1) & on;
    some |= static_cast<uint8_t>((h & on) | (((h ^ 1) & on) << 1));
  }
  return some;
}

// Every lane active, for split without a mask (which vectorises as with one).
constexpr int kAllLanes = 256;
constexpr struct AllLanes {
  alignas(64) uint8_t on[kAllLanes];
  constexpr AllLanes() : on() {
    for (uint8_t& v : on) v = 1;
  }
} kAll{};

int doubles_split(uint8_t* holds, uint8_t* other, const double* cond, const uint8_t* mask, int n) {
  if (mask) return split_loop(holds, other, cond, mask, n);
  uint8_t some = 0;
  for (int k = 0; k < n; k += kAllLanes)
    some |=
        split_loop(holds + k, other + k, cond + k, kAll.on, n - k < kAllLanes ? n - k : kAllLanes);
  return some;
}

void doubles_merge(double* __restrict out, const double* __restrict v,
                   const uint8_t* __restrict take, int n) {
  CK_LOOP
  // vectorised: merge
  for (int k = 0; k < n; ++k) {
    const double a = v[k], o = out[k];
    out[k] = take[k] != 0 ? a : o;
  }
}

// MODULO of the integer operands out[k] by m[k] (fn_modulo_of), 0 where the modulus is 0;
// whether that happened at an active lane.
bool doubles_modulo(double* __restrict out, const double* __restrict m,
                    const uint8_t* __restrict mask, int n) {
  bool zero = false;
  for (int k = 0; k < n; ++k) {
    const int64_t d = fn_int_operand(m[k]);
    const int64_t v = fn_int_operand(out[k]);
    if (d == 0) {
      zero |= !mask || mask[k];
      out[k] = 0.0;
    } else {
      out[k] = fn_modulo_of(d, v);
    }
  }
  return zero;
}

// The angle of the trigonometric kinds in radians from the cells: fn_radians(fn_angle_of(x,
// c0, c1)), the same operations in the same order.
template <class T>
CK_INLINE void angle_loop(double* __restrict out, const T* __restrict p, double c0, double c1,
                          int n) {
  // vectorised: cells to radians
  for (int k = 0; k < n; ++k) out[k] = (c0 + static_cast<double>(p[k])) * c1 * MARBO_PI / 180.0;
}

void doubles_angle(double* out, const void* x, int32_t x_type, double c0, double c1, int n) {
  with_any_cells(x, x_type, [=](const auto* p) { angle_loop(out, p, c0, c1, n); });
}

template <class Rel>
CK_INLINE void relate_doubles(double* out, const double* p, double pc, const double* t, double tc,
                              int n, bool first, Rel rel) {
  if (p && t) {
    if (first) {
      // vectorised: relation
      for (int k = 0; k < n; ++k) out[k] = rel(p[k], t[k]) ? 1.0 : 0.0;
    } else {
      for (int k = 0; k < n; ++k) out[k] = rel(p[k], t[k]) ? out[k] : 0.0;
    }
    return;
  }
  if (p) {
    if (first) {
      // vectorised: relation to a constant
      for (int k = 0; k < n; ++k) out[k] = rel(p[k], tc) ? 1.0 : 0.0;
    } else {
      for (int k = 0; k < n; ++k) out[k] = rel(p[k], tc) ? out[k] : 0.0;
    }
    return;
  }
  if (t) {
    if (first) {
      for (int k = 0; k < n; ++k) out[k] = rel(pc, t[k]) ? 1.0 : 0.0;
    } else {
      for (int k = 0; k < n; ++k) out[k] = rel(pc, t[k]) ? out[k] : 0.0;
    }
    return;
  }
  const bool holds = rel(pc, tc);
  if (first) doubles_fill(out, holds ? 1.0 : 0.0, n);
  else if (!holds) doubles_fill(out, 0.0, n);
}

void doubles_relate(double* out, const double* p, double pc, const double* t, double tc, int n,
                    bool first, int code) {
  switch (code) {
    case 2:
      return relate_doubles(out, p, pc, t, tc, n, first, [](double x, double y) { return x != y; });
    case 3:
      return relate_doubles(out, p, pc, t, tc, n, first, [](double x, double y) { return x < y; });
    case 4:
      return relate_doubles(out, p, pc, t, tc, n, first, [](double x, double y) { return x <= y; });
    case 5:
      return relate_doubles(out, p, pc, t, tc, n, first, [](double x, double y) { return x > y; });
    case 6:
      return relate_doubles(out, p, pc, t, tc, n, first, [](double x, double y) { return x >= y; });
    default:
      return relate_doubles(out, p, pc, t, tc, n, first, [](double x, double y) { return x == y; });
  }
}

constexpr DoubleKernels double_kernels = {doubles_fill,   doubles_scale,    doubles_read,
                                          doubles_linear, doubles_quotient, doubles_angle,
                                          doubles_blend,  doubles_split,    doubles_merge,
                                          doubles_modulo, doubles_relate,   values_store<double>};

}  // namespace

extern const CellKernels CK_ENTRY(kernels);
const CellKernels CK_ENTRY(kernels) = {pair_into, linear_into, lane_kernels<int16_t>,
                                       lane_kernels<int32_t>, double_kernels};
