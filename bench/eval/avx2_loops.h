// The expressions of bench_block_eval as plain loops built for AVX2 (avx2_loops.cpp alone is
// built with -mavx2), the integer ones in integer arithmetic, the sum with streaming stores
// for a target past the caches: the reference the block path is set beside. Call them only
// where the processor has AVX2.
#pragma once

#include <cstdint>

// t = c + b
void avx2_add(const int8_t* c, const int16_t* b, int16_t* t, int64_t n);
// t = 3c + 2
void avx2_linear(const int8_t* c, int16_t* t, int64_t n);
// f = 3c + 2 into float32
void avx2_linear_f32(const int8_t* c, float* f, int64_t n);
// t = IF(a > 50, a * 2, 0)
void avx2_if(const int16_t* a, int16_t* t, int64_t n);
