/*
 * Builds the baseline kernels by including the shared kernel source with 16-byte SSE2 streaming
 * macros, then sends each whole-layer call through the table picked for the vector level in force
 * at that call.
 */
#include "eval/cell_loops.h"

#include <emmintrin.h>

#include "eval/vector_math.h"

// The baseline kernels; the AVX2 ones are in cell_loops_avx2.cpp, built for that set.
#define CK_ENTRY(name) ck_##name##_base
#define CK_STREAM_BYTES 16
// Both addresses must be 16-byte aligned, as the aligned load and the streaming store each
// require.
#define CK_STREAM(to, from)                        \
  _mm_stream_si128(reinterpret_cast<__m128i*>(to), \
                   _mm_load_si128(reinterpret_cast<const __m128i*>(from)))
#define CK_STREAM_FENCE() _mm_sfence()
#include "eval/cell_kernels.h"

extern const CellKernels ck_kernels_avx2;

const CellKernels& cell_kernels() {
  return vm_level() >= VM_AVX2 ? ck_kernels_avx2 : ck_kernels_base;
}

void cell_pair_into(void* t, int32_t t_type, const void* x, int32_t x_type, const void* y,
                    int32_t y_type, int64_t n, bool add) {
  cell_kernels().pair_into(t, t_type, x, x_type, y, y_type, n, add);
}

void cell_linear_into(void* t, int32_t t_type, const void* x, int32_t x_type, int32_t c0,
                      int32_t c1, int64_t n) {
  cell_kernels().linear_into(t, t_type, x, x_type, c0, c1, n);
}
