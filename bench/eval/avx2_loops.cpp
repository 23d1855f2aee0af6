/*
 * Computes four cell expressions over n cells in loops that share no state, three left to the
 * compiler to vectorise and the sum written with intrinsics for large targets.
 */
#include "bench/eval/avx2_loops.h"

#include <immintrin.h>

void avx2_add(const int8_t* c, const int16_t* b, int16_t* t, int64_t n) {
  int64_t k = 0;
  // The target takes 2 bytes a cell, so streaming starts at 4194304 cells: a 4000 x 4000 grid
  // streams, a 1000 x 1000 one does not.
  if (n * 2 >= (int64_t{8} << 20)) {
    // Streaming stores fault unless the address is a multiple of 32, so single cells are done up
    // to one.
    for (; k < n && reinterpret_cast<uintptr_t>(t + k) % 32 != 0; ++k)
      t[k] = static_cast<int16_t>(c[k] + b[k]);
    for (; k + 16 <= n; k += 16) {
      const __m256i x =
          _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k)));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(t + k), _mm256_add_epi16(x, y));
    }
    // Streamed stores are weakly ordered; the fence puts them before later stores.
    _mm_sfence();
  }
  // Finishes the last cells, under 16 after streaming, or does all of them for a small target.
  for (; k < n; ++k) t[k] = static_cast<int16_t>(c[k] + b[k]);
}

void avx2_linear(const int8_t* c, int16_t* t, int64_t n) {
  for (int64_t k = 0; k < n; ++k) t[k] = static_cast<int16_t>(3 * c[k] + 2);
}

void avx2_linear_f32(const int8_t* c, float* f, int64_t n) {
  for (int64_t k = 0; k < n; ++k) f[k] = static_cast<float>(3 * c[k] + 2);
}

void avx2_if(const int16_t* a, int16_t* t, int64_t n) {
  for (int64_t k = 0; k < n; ++k) t[k] = static_cast<int16_t>(a[k] > 50 ? a[k] * 2 : 0);
}
