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
  switch (f) {
    case VM_SIN: r = Sleef_sind1_u10purecfma(x); break;
    case VM_COS: r = Sleef_cosd1_u10purecfma(x); break;
    case VM_TAN: r = Sleef_tand1_u10purecfma(x); break;
    case VM_ASIN: r = Sleef_asind1_u10purecfma(x); break;
    case VM_ACOS: r = Sleef_acosd1_u10purecfma(x); break;
    case VM_ATAN: r = Sleef_atand1_u10purecfma(x); break;
    case VM_EXP: r = Sleef_expd1_u10purecfma(x); break;
    default: r = Sleef_logd1_u10purecfma(x); break;
  }
  return r == r ? r : vm_nan_of(f, x);
}

double vm_lane2_fma(double y, double x) {
  const double r = Sleef_atan2d1_u10purecfma(y, x);
  return r == r ? r : vm_nan_of2(y, x);
}
