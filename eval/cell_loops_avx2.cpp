// The kernels of eval/cell_loops.cpp for AVX2 (this file alone is built with -mavx2, without
// FMA: integer lanes and conversions only).
#include <immintrin.h>

#define CK_ENTRY(name) ck_##name##_avx2
#define CK_STREAM_BYTES 32
#define CK_STREAM(to, from)                           \
  _mm256_stream_si256(reinterpret_cast<__m256i*>(to), \
                      _mm256_load_si256(reinterpret_cast<const __m256i*>(from)))
#define CK_STREAM_FENCE() _mm_sfence()
#include "eval/cell_kernels.h"
