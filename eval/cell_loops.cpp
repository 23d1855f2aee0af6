#include "eval/cell_loops.h"

#include <atomic>
#include <cstddef>
#include <emmintrin.h>

#include "runtime/cell_types.h"

// The loops after a "vectorised:" comment must be vectorised at the flags this file is built with
// (cmake/check_vectorised.cmake reads the compiler's report for them). Element-wise: a target
// that is an operand is read before it is written at each cell, so that the loops carry no
// dependence from cell to cell, whichever cells the pointers share.
#if defined(__clang__)
#define CELL_LOOP _Pragma("clang loop vectorize(assume_safety)")
#else
#define CELL_LOOP _Pragma("GCC ivdep")
#endif
#define CELL_INLINE [[gnu::always_inline]] inline

namespace {

template <class T, class X, class Y>
CELL_INLINE void pair_loop(T* t, const X* x, const Y* y, int64_t n, bool add) {
  if (add) {
    CELL_LOOP
    // vectorised: pair add
    for (int64_t k = 0; k < n; ++k) t[k] = static_cast<T>(int32_t{x[k]} + int32_t{y[k]});
  } else {
    CELL_LOOP
    // vectorised: pair multiply
    for (int64_t k = 0; k < n; ++k) t[k] = static_cast<T>(int32_t{x[k]} * int32_t{y[k]});
  }
}

template <class T, class X>
CELL_INLINE void linear_loop(T* t, const X* x, int32_t c0, int32_t c1, int64_t n) {
  CELL_LOOP
  // vectorised: linear
  for (int64_t k = 0; k < n; ++k) t[k] = static_cast<T>(c0 * int32_t{x[k]} + c1);
}

// Targets from this size on are written past the caches (streaming stores): they would not
// stay in them, and a store that does not first read its line halves the memory traffic.
constexpr int64_t kStreamBytes = int64_t{8} << 20;
constexpr int kChunkBytes = 4096;

// loop(out, first, count) writes the values of cells first .. first + count - 1 to out[0 ..
// count - 1]: into t itself, or for a large target a chunk at a time into a buffer that is then
// streamed to t. Each chunk is read before it is written, as the loops need.
template <class T, class Loop>
CELL_INLINE void write_cells(T* t, int64_t n, Loop loop) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(t);
  if (n * static_cast<int64_t>(sizeof(T)) < kStreamBytes || at % sizeof(T) != 0) {
    loop(t, 0, n);
    return;
  }
  constexpr int64_t per = kChunkBytes / sizeof(T);
  const int64_t head = static_cast<int64_t>((16 - at % 16) % 16 / sizeof(T));
  loop(t, 0, head);
  alignas(64) T buffer[per];
  int64_t k = head;
  for (; k + per <= n; k += per) {
    loop(buffer, k, per);
    __m128i* to = reinterpret_cast<__m128i*>(t + k);
    const __m128i* from = reinterpret_cast<const __m128i*>(buffer);
    for (int i = 0; i < kChunkBytes / 16; ++i) _mm_stream_si128(to + i, _mm_load_si128(from + i));
  }
  _mm_sfence();
  loop(t + k, k, n - k);
}

template <class T, class X, class Y>
CELL_INLINE void pair_cells(T* t, const X* x, const Y* y, int64_t n, bool add) {
  write_cells(t, n, [x, y, add](T* out, int64_t first, int64_t count) {
    pair_loop(out, x + first, y + first, count, add);
  });
}

template <class T, class X>
CELL_INLINE void linear_cells(T* t, const X* x, int32_t c0, int32_t c1, int64_t n) {
  write_cells(t, n, [x, c0, c1](T* out, int64_t first, int64_t count) {
    linear_loop(out, x + first, c0, c1, count);
  });
}

template <class T, class X>
CELL_INLINE void pair_second(T* t, const X* x, const void* y, int32_t y_type, int64_t n, bool add) {
  if (y_type == RASTER_INT8) pair_cells(t, x, static_cast<const int8_t*>(y), n, add);
  else pair_cells(t, x, static_cast<const int16_t*>(y), n, add);
}

template <class T>
CELL_INLINE void pair_first(T* t, const void* x, int32_t x_type, const void* y, int32_t y_type,
                            int64_t n, bool add) {
  if (x_type == RASTER_INT8) pair_second(t, static_cast<const int8_t*>(x), y, y_type, n, add);
  else pair_second(t, static_cast<const int16_t*>(x), y, y_type, n, add);
}

CELL_INLINE void pair_any(void* t, int32_t t_type, const void* x, int32_t x_type, const void* y,
                          int32_t y_type, int64_t n, bool add) {
  switch (t_type) {
    case RASTER_INT8: return pair_first(static_cast<int8_t*>(t), x, x_type, y, y_type, n, add);
    case RASTER_INT16: return pair_first(static_cast<int16_t*>(t), x, x_type, y, y_type, n, add);
    default: return pair_first(static_cast<int32_t*>(t), x, x_type, y, y_type, n, add);
  }
}

template <class T>
CELL_INLINE void linear_first(T* t, const void* x, int32_t x_type, int32_t c0, int32_t c1,
                              int64_t n) {
  if (x_type == RASTER_INT8) linear_cells(t, static_cast<const int8_t*>(x), c0, c1, n);
  else linear_cells(t, static_cast<const int16_t*>(x), c0, c1, n);
}

CELL_INLINE void linear_any(void* t, int32_t t_type, const void* x, int32_t x_type, int32_t c0,
                            int32_t c1, int64_t n) {
  switch (t_type) {
    case RASTER_INT8: return linear_first(static_cast<int8_t*>(t), x, x_type, c0, c1, n);
    case RASTER_INT16: return linear_first(static_cast<int16_t*>(t), x, x_type, c0, c1, n);
    default: return linear_first(static_cast<int32_t*>(t), x, x_type, c0, c1, n);
  }
}

// The variants: the same source built for the baseline and for AVX2.
void pair_base(void* t, int32_t t_type, const void* x, int32_t x_type, const void* y,
               int32_t y_type, int64_t n, bool add) {
  pair_any(t, t_type, x, x_type, y, y_type, n, add);
}
[[gnu::target("avx2")]] void pair_avx2(void* t, int32_t t_type, const void* x, int32_t x_type,
                                       const void* y, int32_t y_type, int64_t n, bool add) {
  pair_any(t, t_type, x, x_type, y, y_type, n, add);
}
void linear_base(void* t, int32_t t_type, const void* x, int32_t x_type, int32_t c0, int32_t c1,
                 int64_t n) {
  linear_any(t, t_type, x, x_type, c0, c1, n);
}
[[gnu::target("avx2")]] void linear_avx2(void* t, int32_t t_type, const void* x, int32_t x_type,
                                         int32_t c0, int32_t c1, int64_t n) {
  linear_any(t, t_type, x, x_type, c0, c1, n);
}

bool processor_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

std::atomic<bool> g_avx2{processor_avx2()};

}  // namespace

void cell_pair_into(void* t, int32_t t_type, const void* x, int32_t x_type, const void* y,
                    int32_t y_type, int64_t n, bool add) {
  if (g_avx2.load(std::memory_order_relaxed)) pair_avx2(t, t_type, x, x_type, y, y_type, n, add);
  else pair_base(t, t_type, x, x_type, y, y_type, n, add);
}

void cell_linear_into(void* t, int32_t t_type, const void* x, int32_t x_type, int32_t c0,
                      int32_t c1, int64_t n) {
  if (g_avx2.load(std::memory_order_relaxed)) linear_avx2(t, t_type, x, x_type, c0, c1, n);
  else linear_base(t, t_type, x, x_type, c0, c1, n);
}

bool cell_loops_avx2() { return g_avx2.load(std::memory_order_relaxed); }

bool cell_loops_use_avx2(bool on) { return g_avx2.exchange(on && processor_avx2()); }
