// The kernels of eval/vector_math.cpp for AVX (this file alone is built with -mavx), through
// SLEEF's FMA-free AVX functions, which give the same bits as the SSE2 ones.
#include <sleef.h>

#define VM_256
#define VM_CALL(name) Sleef_##name##d4_u10avx
#define VM_ENTRY(name) vm_##name##_avx
#include "eval/vm_kernels.h"
