// The whole-layer loops of the block path: straight from integer cells to integer cells, in
// 32-bit integer arithmetic with the low bits kept (what the per-cell conversion of the exact
// double keeps), element by element. Each comes in an AVX2 and a baseline variant, chosen at
// run time from the processor; both give the same cells. Cell types are the RASTER_INT*
// codes; the target may be one of the operands (the same cells), else overlaps none.
#pragma once

#include <cstdint>

// t[k] = x[k] + y[k] (add) or x[k] * y[k] for k < n: t of int8, int16 or int32 cells, x and y
// of int8 or int16 cells.
void cell_pair_into(void* t, int32_t t_type, const void* x, int32_t x_type, const void* y,
                    int32_t y_type, int64_t n, bool add);

// t[k] = c0 x[k] + c1 for k < n: t of int8, int16 or int32 cells, x of int8 or int16 cells,
// |c0| at most 2^15 and |c1| below 2^30 (so that no value leaves the 32-bit range).
void cell_linear_into(void* t, int32_t t_type, const void* x, int32_t x_type, int32_t c0,
                      int32_t c1, int64_t n);

// Whether the AVX2 variants serve; cell_loops_use_avx2(false) makes the baseline ones serve
// (tests), returning the previous setting. It cannot turn AVX2 on where the processor lacks it.
bool cell_loops_avx2();
bool cell_loops_use_avx2(bool on);
