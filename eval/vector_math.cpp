#include "eval/vector_math.h"

#include <sleef.h>

#include <atomic>
#include <cstring>

// The SSE2 kernels; the AVX, AVX2 and AVX-512 ones are in files of their own, built for those
// sets.
#define VM_V __m128d
#define VM_W 2
#define VM_LOAD(p) _mm_loadu_pd(p)
#define VM_STORE(p, v) _mm_storeu_pd(p, v)
#define VM_SMALL(v) \
  (_mm_movemask_pd( \
       _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), v), _mm_set1_pd(vm_mixing_bound))) == 3)
#define VM_ISNAN(v) (_mm_movemask_pd(_mm_cmpunord_pd(v, v)) != 0)
#define VM_CALL(name) Sleef_##name##d2_u10sse2
#define VM_ENTRY(name) vm_##name##_sse2
#include "eval/vm_kernels.h"

// The C library's NaN results: the operand's NaN (quieted) for a NaN operand, else the
// processor's default NaN (negative), as for sin of an infinity or log of a negative, or a
// positive one for asin and acos beyond -1 .. 1.
double vm_nan_of(VmFunction f, double x) {
  if (x != x) return x + x;
  double v;
  const uint64_t bits =
      f == VM_ASIN || f == VM_ACOS ? 0x7ff8000000000000ull : 0xfff8000000000000ull;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double vm_lane_sse2(VmFunction f, double x) {
  const __m128d v = _mm_set1_pd(x);
  __m128d r;
  VM_SWITCH(f, VM_APPLY)
  const double y = _mm_cvtsd_f64(r);
  return y == y ? y : vm_nan_of(f, x);
}

double vm_lane2_sse2(double y, double x) {
  const double r = _mm_cvtsd_f64(Sleef_atan2d2_u10sse2(_mm_set1_pd(y), _mm_set1_pd(x)));
  return r == r ? r : vm_nan_of2(y, x);
}

namespace {

std::atomic<int> g_level{-1};

inline int level() {
  int l = g_level.load(std::memory_order_relaxed);
  if (l < 0) {
    l = vm_best_level();
    g_level.store(l, std::memory_order_relaxed);
  }
  return l;
}

}  // namespace

double vm_one(VmFunction f, double x) {
  return level() >= VM_AVX2 ? vm_lane_fma(f, x) : vm_lane_sse2(f, x);
}

double vm_atan2_one(double y, double x) {
  return level() >= VM_AVX2 ? vm_lane2_fma(y, x) : vm_lane2_sse2(y, x);
}

VmLevel vm_best_level() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return VM_AVX512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VM_AVX2;
  if (__builtin_cpu_supports("avx")) return VM_AVX;
  return VM_SSE2;
}

VmLevel vm_level() { return static_cast<VmLevel>(level()); }

VmLevel vm_use_level(VmLevel l) {
  const VmLevel was = static_cast<VmLevel>(level());
  g_level.store(l < vm_best_level() ? l : vm_best_level(), std::memory_order_relaxed);
  return was;
}

void vm_apply(VmFunction f, double* x, int64_t n) {
  switch (level()) {
    case VM_AVX512: return vm_kernel_avx512(f, x, n);
    case VM_AVX2: return vm_kernel_avx2(f, x, n);
    case VM_AVX: return vm_kernel_avx(f, x, n);
    default: return vm_kernel_sse2(f, x, n);
  }
}

void vm_atan2(double* y, const double* x, int64_t n) {
  switch (level()) {
    case VM_AVX512: return vm_atan2_avx512(y, x, n);
    case VM_AVX2: return vm_atan2_avx2(y, x, n);
    case VM_AVX: return vm_atan2_avx(y, x, n);
    default: return vm_atan2_sse2(y, x, n);
  }
}
