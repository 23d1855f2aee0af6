// The kernels of eval/vector_math.cpp for AVX2 with FMA (this file alone is built with -mavx2
// -mfma), through SLEEF's AVX2 functions, and its scalar functions with FMA, which give the
// same bits one value at a time.
#include <sleef.h>

#define VM_256
#define VM_CALL(name) Sleef_##name##d4_u10avx2
#define VM_ENTRY(name) vm_##name##_avx2
#include "eval/vm_kernels.h"

double vm_lane_fma(VmFunction f, double x) {
  double r;
#define VM_FMA(e, name) r = Sleef_##name##d1_u10purecfma(x)
  VM_SWITCH(f, VM_FMA)
#undef VM_FMA
  return r == r ? r : vm_nan_of(f, x);
}

double vm_lane2_fma(double y, double x) {
  const double r = Sleef_atan2d1_u10purecfma(y, x);
  return r == r ? r : vm_nan_of2(y, x);
}
