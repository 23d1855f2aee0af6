// The array kernels of eval/vector_math.cpp for one instruction set, included by the file
// built for it after it defines (or VM_256 for those of 256-bit vectors)
//   VM_V          the vector type, VM_W its lanes
//   VM_LOAD(p), VM_STORE(p, v)
//   VM_SMALL(v)   whether every lane's magnitude is below vm_mixing_bound
//   VM_ISNAN(v)   whether a lane is a NaN
//   VM_CALL(name) SLEEF's 1-ulp function of that name for the vector type
//   VM_ENTRY(name) the names of the kernels
// Internal to the library.
#pragma once

#include <cstdint>

#include "eval/vector_math.h"

// sin, cos and tan reduce every lane of a vector another way when one lane is huge (or not a
// number), which moves the others' results by an ulp: a vector with a lane from this
// magnitude on is taken lane by lane. Smaller lanes do not affect each other.
constexpr double vm_mixing_bound = 1e9;

inline bool vm_mixing(VmFunction f) { return f == VM_SIN || f == VM_COS || f == VM_TAN; }

// One value by the FMA-free functions and by the FMA ones, and the C library's NaN result for
// an operand.
double vm_lane_sse2(VmFunction f, double x);
double vm_lane2_sse2(double y, double x);
double vm_lane_fma(VmFunction f, double x);
double vm_lane2_fma(double y, double x);
double vm_nan_of(VmFunction f, double x);
inline double vm_nan_of2(double y, double x) { return x + y; }  // either is a NaN

// The kernels of each instruction set: x[k] = f(x[k]) and y[k] = atan2(y[k], x[k]) for k < n.
void vm_kernel_sse2(VmFunction f, double* x, int64_t n);
void vm_kernel_avx(VmFunction f, double* x, int64_t n);
void vm_kernel_avx2(VmFunction f, double* x, int64_t n);
void vm_kernel_avx512(VmFunction f, double* x, int64_t n);
void vm_atan2_sse2(double* y, const double* x, int64_t n);
void vm_atan2_avx(double* y, const double* x, int64_t n);
void vm_atan2_avx2(double* y, const double* x, int64_t n);
void vm_atan2_avx512(double* y, const double* x, int64_t n);

// The one list of the functions for the switches over them: DO(enumerator, SLEEF's name) for
// the function f.
#define VM_SWITCH(f, DO)                    \
  switch (f) {                              \
    case VM_SIN: DO(VM_SIN, sin); break;    \
    case VM_COS: DO(VM_COS, cos); break;    \
    case VM_TAN: DO(VM_TAN, tan); break;    \
    case VM_ASIN: DO(VM_ASIN, asin); break; \
    case VM_ACOS: DO(VM_ACOS, acos); break; \
    case VM_ATAN: DO(VM_ATAN, atan); break; \
    case VM_EXP: DO(VM_EXP, exp); break;    \
    default: DO(VM_LOG, log); break;        \
  }

// The vectors of the AVX and AVX2 kernels (VM_256 defined).
#ifdef VM_256
#define VM_V __m256d
#define VM_W 4
#define VM_LOAD(p) _mm256_loadu_pd(p)
#define VM_STORE(p, v) _mm256_storeu_pd(p, v)
#define VM_SMALL(v)                                                            \
  (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v), \
                                    _mm256_set1_pd(vm_mixing_bound), _CMP_LT_OQ)) == 15)
#define VM_ISNAN(v) (_mm256_movemask_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q)) != 0)
#endif

#ifdef VM_W
// r = the function of the vector v.
#define VM_APPLY(e, name) r = VM_CALL(name)(v)

namespace {

// A vector at a time, lane by lane (as vm_one takes them) where the vector could mix, NaN
// results made the C library's, the tail lane by lane.
template <VmFunction F>
void vm_run(double* x, int64_t n) {
  int64_t k = 0;
  for (; k + VM_W <= n; k += VM_W) {
    const VM_V v = VM_LOAD(x + k);
    if (vm_mixing(F) && !VM_SMALL(v)) {
      for (int j = 0; j < VM_W; ++j) x[k + j] = vm_one(F, x[k + j]);
      continue;
    }
    VM_V r;
    VM_SWITCH(F, VM_APPLY)
    VM_STORE(x + k, r);
    if (VM_ISNAN(r)) {
      double in[VM_W];
      VM_STORE(in, v);
      for (int j = 0; j < VM_W; ++j)
        if (x[k + j] != x[k + j]) x[k + j] = vm_nan_of(F, in[j]);
    }
  }
  for (; k < n; ++k) x[k] = vm_one(F, x[k]);
}

}  // namespace

void VM_ENTRY(kernel)(VmFunction f, double* x, int64_t n) {
#define VM_RUN(e, name) vm_run<e>(x, n)
  VM_SWITCH(f, VM_RUN)
#undef VM_RUN
}

void VM_ENTRY(atan2)(double* y, const double* x, int64_t n) {
  int64_t k = 0;
  for (; k + VM_W <= n; k += VM_W) {
    const VM_V vy = VM_LOAD(y + k), vx = VM_LOAD(x + k);
    const VM_V r = VM_CALL(atan2)(vy, vx);
    VM_STORE(y + k, r);
    if (VM_ISNAN(r)) {
      double in[VM_W];
      VM_STORE(in, vy);
      for (int j = 0; j < VM_W; ++j)
        if (y[k + j] != y[k + j]) y[k + j] = vm_nan_of2(in[j], x[k + j]);
    }
  }
  for (; k < n; ++k) y[k] = vm_atan2_one(y[k], x[k]);
}
#endif
