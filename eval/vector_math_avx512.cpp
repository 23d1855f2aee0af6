// The kernels of eval/vector_math.cpp for AVX-512F (this file alone is built with -mavx512f),
// through SLEEF's AVX-512 functions with FMA, which give the same bits as its AVX2 ones.
#include <sleef.h>

#define VM_V __m512d
#define VM_W 8
#define VM_LOAD(p) _mm512_loadu_pd(p)
#define VM_STORE(p, v) _mm512_storeu_pd(p, v)
#define VM_SMALL(v) \
  (_mm512_cmp_pd_mask(_mm512_abs_pd(v), _mm512_set1_pd(vm_mixing_bound), _CMP_LT_OQ) == 0xff)
#define VM_ISNAN(v) (_mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q) != 0)
#define VM_CALL(name) Sleef_##name##d8_u10avx512f
#define VM_ENTRY(name) vm_##name##_avx512
#include "eval/vm_kernels.h"
