// The kernels of eval/vector_math.cpp for AVX (this file alone is built with -mavx), through
// SLEEF's FMA-free AVX functions, which give the same bits as the SSE2 ones.
#include <sleef.h>

#define VM_V __m256d
#define VM_W 4
#define VM_LOAD(p) _mm256_loadu_pd(p)
#define VM_STORE(p, v) _mm256_storeu_pd(p, v)
#define VM_SMALL(v)                                                            \
  (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v), \
                                    _mm256_set1_pd(vm_mixing_bound), _CMP_LT_OQ)) == 15)
#define VM_ISNAN(v) (_mm256_movemask_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q)) != 0)
#define VM_CALL(name) Sleef_##name##d4_u10avx
#define VM_ENTRY(name) vm_##name##_avx
#include "eval/vm_kernels.h"
