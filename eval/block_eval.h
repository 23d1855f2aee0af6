// The block path of an assignment over every cell: the expression is evaluated for a block of
// consecutive cells at a time, node by node, instead of cell by cell through the handler
// table. It is taken only where it gives exactly what the per-cell path gives, the same
// stored bits and the same reports, which holds when the expression
//   - has no side effect (only the value kinds with a block routine below appear where they
//     are evaluated) and draws no random number, except for one UNIFORM of constant bounds
//     evaluated at every cell (the root, or an operand of a relation of two operands there),
//     whose draws are made cell after cell as the per-cell path makes them,
//   - reads every variable it names through a slot that has data (no read report can arise),
//     with no index variable,
//   - reads no cell of the target that another cell's store writes (the target only at the
//     cell being stored, no layer sharing the target's memory otherwise),
//   - may log the divide-by-zero warnings of one kind of once-flag only.
// Within a block, sub-expressions that the per-cell path evaluates only under a condition (the
// branches of IF, the operands after a decided aggregate, the chosen function of CLASSIFY and
// LOOKUP) are evaluated only for the cells where it holds, as far as their effects go: values
// computed for the others are discarded, and the divide-by-zero warnings consider only the
// cells that the per-cell path would evaluate.
//
// Kinds with a block routine: ZERO, ONE, CONSTANT, VARIABLE without an index variable, UNIFORM
// (as above), ROUND, FLOOR, CEILING, ABS, LINEAR, EXP, LOG, POWER, RESPONSE, STEP, STEP2, STEP3, MODULO, CLAMP,
// the trigonometric kinds, IF THEN ELSE, CLASSIFY VALUES and FUNCTIONS, INTERPOLATE VALUES and
// FUNCTIONS, LOOKUP VALUES and FUNCTIONS, the bivariate kinds and the aggregates SUM, PRODUCT,
// DIVIDE, GEOMETRIC MEAN, MEAN, MIN, MAX and RELATION.
// A fill whose every value is a whole number of the 32-bit range from integer cells (IF, the
// comparisons and steps, ABS, the bivariate sums, products, AND, OR, MIN and MAX, LINEAR with
// whole coefficients, whole multipliers) is evaluated on integer lanes and stored straight
// into the target's cells, branch-free: the same integers as the per-cell path's exact double
// arithmetic, and so the same stored bits.
#pragma once

#include <cstdint>

#include "eval/eval_context.h"
#include "expr/func.h"

// Stores the value of expr (times its multiplier) at every cell c of the grid into layer
// code (a registry layer, positive) at element + c x stride, converted to the layer's cell
// type, when the block path applies; returns false, having done nothing, when it does not.
// Leaves the frame as it found it. Allocates nothing after the calling thread's first use.
bool fn_block_assign_all(EvalContext& cx, Func* expr, int32_t code, int64_t element,
                         int64_t stride);

// Whether fn_block_assign_all would take the block path for these arguments (tests).
bool fn_block_applies(EvalContext& cx, Func* expr, int32_t code, int64_t element, int64_t stride);
// The width of the integer lanes (16 or 32) that the block path would evaluate expr on for
// these arguments where the whole-layer loops of cell_loops.h do not serve: every value an
// integer from integer cells, computed exactly in 32 bits (or, where only the low bits are
// stored, 16) and stored straight into the target's cells; 0 when it would not take them
// (tests).
int fn_block_lanes(EvalContext& cx, Func* expr, int32_t code, int64_t element, int64_t stride);

// Turns the block path on (the default) or off for the calling thread, so that tests and
// benchmarks can run the per-cell path beside it; returns the previous setting.
bool fn_block_path_enable(bool on);

// Region conditions by blocks. The cells a block condition is evaluated at at once.
constexpr int FN_BLOCK_LANES = 256;

// Whether condition may be evaluated by blocks at the cells of a region walk in this context,
// with the same values and reports as cell by cell: the terms of the block path above, with
// no target. Makes the calling thread's buffers when it has none.
bool fn_block_condition_applies(EvalContext& cx, Func* condition);

// Writes to passing, in order, the cells first .. first + n - 1 (n at most FN_BLOCK_LANES) at
// which condition holds, and returns how many; fn_block_condition_applies must have said yes
// in the same context. Leaves the frame as it found it.
int fn_block_pass(EvalContext& cx, Func* condition, int64_t first, int n, int32_t* passing);

// The same as marks: sets bit k of bits[w] where condition holds at cell first + 64 w + k and
// clears it elsewhere, for the (n + 63) / 64 words of the cells first .. first + n - 1 (n at
// most FN_BLOCK_LANES), bits past n cleared; returns how many hold.
int fn_block_mark(EvalContext& cx, Func* condition, int64_t first, int n, uint64_t* bits);
// The marks of fn_block_mark for every cell 0 .. cells - 1 at once (the words of all of them,
// bits past the last cell cleared) when condition is a decision on one layer's value that
// needs no evaluation, with before[w] (when before is given) the marks ahead of word w;
// returns how many hold, or -1, having written nothing, for other conditions.
// fn_block_condition_applies must have said yes in the same context.
int64_t fn_block_mark_all(EvalContext& cx, Func* condition, int64_t cells, uint64_t* bits,
                          int32_t* before);

// Cell values by blocks, for summaries that take each cell's value (the histograms). Whether
// the expressions (null ones left out) may be evaluated by blocks at every cell of the grid
// in this context with the same values and reports as cell by cell, each at the cells that
// the caller's masks give, in the order given at each cell, with SOURCE Location at the cell
// (so that no SOURCE variable is read): the terms of the block path above, with no target
// and no random draw. Makes the calling thread's buffers when it has none.
bool fn_block_values_apply(EvalContext& cx, Func* const* exprs, int count);

// out[k] = the value of expr (its multiplier applied) at cell first + k for the n cells (at
// most FN_BLOCK_LANES), as the per-cell path gives it where mask[k] is nonzero (every lane
// without a mask); the values of the other lanes mean nothing. fn_block_values_apply must
// have said yes for expr in the same context. Leaves the frame as it found it.
void fn_block_values(EvalContext& cx, Func* expr, int64_t first, int n, const uint8_t* mask,
                     double* out);
