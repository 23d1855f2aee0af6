// The library functions of the trigonometric, exponential and logarithmic kinds, through
// SLEEF's 1-ulp functions: over an array a vector at a time, or for one value. A value gives
// the same bits in both, whatever its neighbours in the array, so that the block path and the
// per-cell path agree. The instruction set is chosen at the first call from what the
// processor has: SSE2 or AVX with SLEEF's FMA-free functions, AVX2 with FMA or AVX-512F with
// its FMA ones; the sets of one kind give the same bits, the two kinds may differ by an ulp
// (as the C library's own variants for processors with and without FMA do). Each result is
// within 1 ulp of the C library's; a NaN result has the bits the C library gives it.
// Allocates nothing.
#pragma once

#include <cstdint>

enum VmFunction { VM_SIN, VM_COS, VM_TAN, VM_ASIN, VM_ACOS, VM_ATAN, VM_EXP, VM_LOG, VM_COUNT };

// x[k] = f(x[k]) for k < n.
void vm_apply(VmFunction f, double* x, int64_t n);
// y[k] = atan2(y[k], x[k]) for k < n.
void vm_atan2(double* y, const double* x, int64_t n);

// f(x), and atan2(y, x), for one value.
double vm_one(VmFunction f, double x);
double vm_atan2_one(double y, double x);

// The instruction sets that may serve: VM_SSE2 always, the others when the processor has
// them (VM_AVX2 with FMA). The one processor check of eval/: the level also chooses the
// kernels of eval/cell_loops.h (AVX2 from VM_AVX2 on).
enum VmLevel { VM_SSE2, VM_AVX, VM_AVX2, VM_AVX512 };
VmLevel vm_best_level();
// The level in force, vm_best_level() unless vm_use_level said otherwise.
VmLevel vm_level();
// Makes level (at most vm_best_level()) serve every thread; returns the one that did (tests
// and benchmarks).
VmLevel vm_use_level(VmLevel level);
