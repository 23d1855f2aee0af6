// The block path's whole-layer fill built for AVX2 (this file alone is built with -mavx2,
// without FMA, so that every operation rounds as in the baseline build): block_eval.cpp
// again, its fill named fn_block_assign_all_avx2, which the baseline's fn_block_assign_all
// calls from vector_math's level VM_AVX2 on. Its thread keeps buffers of its own.
#define MARBO_BLOCK_AVX2
#include "eval/block_eval.cpp"
