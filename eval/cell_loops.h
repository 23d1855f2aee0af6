// The per-cell loops of the block path that need an instruction set, each written once
// (eval/cell_kernels.h) and built for the baseline and for AVX2; the table of the set that
// vector_math's level chooses serves (one processor check and one switch, vm_use_level, for
// eval/). Every set gives the same cells. Cell types are the RASTER_* codes.
//
// Whole layers, straight from integer cells to integer cells, in 32-bit integer arithmetic
// with the low bits kept (what the per-cell conversion of the exact double keeps); the target
// may be one of the operands (the same cells), else overlaps none:
//   pair_into    t[k] = x[k] + y[k] (add) or x[k] * y[k] for k < n: t of int8, int16 or int32
//                cells, x and y of int8 or int16 cells
//   linear_into  t[k] = c0 x[k] + c1 for k < n: t of int8, int16 or int32 cells, x of int8 or
//                int16 cells, |c0| at most 2^15 and |c1| below 2^30
// Blocks of n integer lanes of 16 or 32 bits (out[k] for k < n; LaneKernels<int16_t> and
// <int32_t>), from cells of integer type x_type (a layer's cells, or lanes as RASTER_INT16 or
// RASTER_INT32) that may be out itself; the caller keeps every value, and every step's, inside
// the lanes' range:
//   linear   out[k] = c0 x[k] + c1
//   range    out[k] = lo <= x[k] <= hi ? in : outside
//   select   out[k] = cond[k] != 0 ? the then value : the else value, a value the array's or
//            the constant *_c where the array is null
//   select_range  select with the condition lo <= x[k] <= hi (its opposite when flip)
//   relate   out[k] = 1 where "p[k] code q[k]" holds (the relation codes of RELATION, 1 and
//            unknown codes for equality), else 0; not first: out[k] kept where it holds
//   combine  out[k] = x[k] op y[k] (CellOp; OR and AND give 0 or 1)
//   abs      out[k] = |x[k]|
//   fill     out[k] = v
//   store    lanes to cells of any type t_type: the low bits kept for integer cells, the
//            nearest float32, exact as float64
// Blocks of n doubles (DoubleKernels), the general block path's operations over its blocks,
// each as the per-cell path computes a cell's value:
//   fill     out[k] = v;  scale  x[k] = x[k] * m
//   read     out[k] = the value of cell k of type x_type;  linear  out[k] = c0 x[k] (+ c1 when
//            offset)
//   quotient out[k] = x[k] / d
//   angle    out[k] = the radians of the trigonometric kinds' angle (c0 + x[k]) c1
//   split    holds[k] = 1 where cond[k] holds at an active lane, other[k] = 1 where it fails
//            there (mask null: every lane active), else 0; returns 1 | 2 for some of each
//   merge    out[k] = v[k] where take[k] is nonzero
//   modulo   out[k] = MODULO of out[k] by m[k] as integer operands, 0 where the modulus is 0;
//            whether that happens at an active lane
//   blend    out[k] = the then value where cond[k] holds (fn_holds), else the else value, a
//            value the array's or the constant *_c where the array is null
//   relate   out[k] = 1 where "p[k] code t[k]" holds, else 0 (not first: out[k] kept where it
//            holds), an operand the constant pc or tc where its array is null
//   store    the values into cells of type t_type as the per-cell conversion stores them,
//            every |v[k]| below 2^31 for integer cells
#pragma once

#include <cstdint>

enum CellOp { CELL_ADD, CELL_MULT, CELL_OR, CELL_AND, CELL_MIN, CELL_MAX };

template <class L>
struct LaneKernels {
  void (*linear)(L* out, const void* x, int32_t x_type, int32_t c0, int32_t c1, int n);
  void (*range)(L* out, const void* x, int32_t x_type, L lo, L hi, L in, L outside, int n);
  void (*select)(L* out, const L* cond, const L* then_v, L then_c, const L* else_v, L else_c,
                 int n);
  void (*select_range)(L* out, const void* x, int32_t x_type, L lo, L hi, bool flip,
                       const L* then_v, L then_c, const L* else_v, L else_c, int n);
  void (*relate)(L* out, const L* p, const L* q, int code, bool first, int n);
  void (*combine)(L* out, const void* x, int32_t x_type, const void* y, int32_t y_type, int op,
                  int n);
  void (*abs)(L* out, const void* x, int32_t x_type, int n);
  void (*fill)(L* out, L v, int n);
  void (*store)(void* t, int32_t t_type, const L* v, int n);
};

struct DoubleKernels {
  void (*fill)(double* out, double v, int n);
  void (*scale)(double* x, double m, int n);
  void (*read)(double* out, const void* x, int32_t x_type, int n);
  void (*linear)(double* out, const void* x, int32_t x_type, double c0, double c1, bool offset,
                 int n);
  void (*quotient)(double* out, const void* x, int32_t x_type, double d, int n);
  void (*angle)(double* out, const void* x, int32_t x_type, double c0, double c1, int n);
  void (*blend)(double* out, const double* cond, const double* then_v, double then_c,
                const double* else_v, double else_c, int n);
  int (*split)(uint8_t* holds, uint8_t* other, const double* cond, const uint8_t* mask, int n);
  void (*merge)(double* out, const double* v, const uint8_t* take, int n);
  bool (*modulo)(double* out, const double* m, const uint8_t* mask, int n);
  void (*relate)(double* out, const double* p, double pc, const double* t, double tc, int n,
                 bool first, int code);
  void (*store)(void* t, int32_t t_type, const double* v, int n);
};

struct CellKernels {
  void (*pair_into)(void* t, int32_t t_type, const void* x, int32_t x_type, const void* y,
                    int32_t y_type, int64_t n, bool add);
  void (*linear_into)(void* t, int32_t t_type, const void* x, int32_t x_type, int32_t c0,
                      int32_t c1, int64_t n);
  LaneKernels<int16_t> lanes16;
  LaneKernels<int32_t> lanes32;
  DoubleKernels doubles;
};

// The kernels of the instruction set in force (vm_use_level sets it for tests).
const CellKernels& cell_kernels();

// The whole-layer loops through cell_kernels().
void cell_pair_into(void* t, int32_t t_type, const void* x, int32_t x_type, const void* y,
                    int32_t y_type, int64_t n, bool add);
void cell_linear_into(void* t, int32_t t_type, const void* x, int32_t x_type, int32_t c0,
                      int32_t c1, int64_t n);
