// Bit, mask and position kinds on 32-bit patterns carried in doubles.
//
// Operands follow the integer operand rule (truncation toward zero to 64 bits, the low 32
// bits kept); all bit work is done in uint32_t, and pattern results are returned as unsigned
// values 0 .. 2^32 - 1.

#include <bit>
#include <cstdint>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"
#include "runtime/random.h"

namespace {

inline uint32_t pattern(double value) { return fn_uint_operand(value); }
inline double result(uint32_t bits) { return static_cast<double>(bits); }

// A mask taken from sub-expression i: a constant node's value is the mask itself; any other
// value n of 0 to 31 is a bit number, and other n are the mask itself.
inline uint32_t mask_from_sub(EvalContext& cx, Func* node, int32_t i) {
  Func* sub = &node->subs[i];
  const int32_t n = fn_int_operand(fn_value(cx, sub));
  if (sub->kind == FUNC_ZERO || sub->kind == FUNC_ONE || sub->kind == FUNC_CONSTANT)
    return static_cast<uint32_t>(n);
  if (n >= 0 && n <= 31) return uint32_t{1} << n;
  return static_cast<uint32_t>(n);
}

// Sets (type 1), toggles (type 2) or clears (any other type) the bits of mask.
inline uint32_t apply_mask(uint32_t value, uint32_t mask, int32_t type) {
  if (type == 1) return value | mask;
  if (type == 2) return value ^ mask;
  return value & ~mask;
}

// The value worked on: sub-expression `from` (evaluated first) when the node has `count`
// sub-expressions, else the plain read of the first variable.
inline uint32_t value_operand(EvalContext& cx, Func* node, int32_t count, int32_t from) {
  return node->sub_count == count ? pattern(fn_sub(cx, node, from))
                                  : pattern(fn_read_first(cx, node));
}

// The second pattern of SHIFT and the BITWISE kinds: sub-expression 0 when present, else c0.
inline uint32_t second_operand(EvalContext& cx, Func* node) {
  return node->sub_count > 0 ? pattern(fn_sub(cx, node, 0)) : pattern(fn_coef(node, 0));
}

}  // namespace

double fn_setat(EvalContext& cx, Func* node) {
  const uint32_t value = value_operand(cx, node, 2, 1);
  const uint32_t mask =
      node->sub_count > 0 ? mask_from_sub(cx, node, 0) : pattern(fn_coef(node, 0));
  return result(apply_mask(value, mask, fn_int_operand(fn_coef(node, 1))));
}

double fn_setat_random(EvalContext& cx, Func* node) {
  const int32_t count = node->sub_count;
  uint32_t value = value_operand(cx, node, 3, 2);
  const uint32_t mask =
      (count == 2 || count == 3) ? mask_from_sub(cx, node, 1) : pattern(fn_coef(node, 0));
  const int32_t type = fn_int_operand(fn_coef(node, 1));
  const double fixed_p = fn_coef(node, 2);
  // One draw per set bit of the mask, in rising bit order; the probability sub-expression is
  // evaluated anew before each draw.
  for (int i = 0; i < 32; ++i) {
    const uint32_t b = uint32_t{1} << i;
    if (!(mask & b)) continue;
    const double p = count == 0 ? fixed_p : fn_sub(cx, node, 0);
    if (random_uniform() <= p) value = apply_mask(value, b, type);
  }
  return result(value);
}

double fn_setrange(EvalContext& cx, Func* node) {
  const uint32_t value = value_operand(cx, node, 3, 2);
  uint32_t lo, hi;
  int32_t type;
  if (node->sub_count > 0) {
    lo = pattern(fn_sub(cx, node, 0));
    hi = node->sub_count > 1 ? pattern(fn_sub(cx, node, 1)) : 0;
  } else {
    lo = pattern(fn_coef(node, 1));
    hi = pattern(fn_coef(node, 2));
  }
  type = fn_int_operand(fn_coef(node, 0));
  if (lo > hi || lo >= 32) return result(value);
  const uint32_t upto = hi >= 31 ? ~uint32_t{0} : (uint32_t{1} << (hi + 1)) - 1;
  const uint32_t mask = upto & ~((uint32_t{1} << lo) - 1);
  return result(apply_mask(value, mask, type));
}

double fn_selectat(EvalContext& cx, Func* node) {
  const uint32_t value = value_operand(cx, node, 2, 1);
  const uint32_t mask =
      node->sub_count > 0 ? mask_from_sub(cx, node, 0) : pattern(fn_coef(node, 0));
  return (value & mask) != 0 ? 1.0 : 0.0;
}

double fn_shift_right(EvalContext& cx, Func* node) {
  const uint32_t value = value_operand(cx, node, 2, 1);
  return result(value >> (second_operand(cx, node) & 31));
}

double fn_shift_left(EvalContext& cx, Func* node) {
  const uint32_t value = value_operand(cx, node, 2, 1);
  return result(value << (second_operand(cx, node) & 31));
}

double fn_bitwise_or(EvalContext& cx, Func* node) {
  const uint32_t value = value_operand(cx, node, 2, 1);
  return result(value | second_operand(cx, node));
}

double fn_bitwise_and(EvalContext& cx, Func* node) {
  const uint32_t value = value_operand(cx, node, 2, 1);
  return result(value & second_operand(cx, node));
}

double fn_bitwise_xor(EvalContext& cx, Func* node) {
  const uint32_t value = value_operand(cx, node, 2, 1);
  return result(value ^ second_operand(cx, node));
}

double fn_bitwise_not(EvalContext& cx, Func* node) {
  return result(~pattern(fn_operand_first(cx, node)));
}

double fn_max_position(EvalContext& cx, Func* node) {
  const uint32_t v = pattern(fn_operand_first(cx, node));
  return v == 0 ? -1.0 : static_cast<double>(31 - std::countl_zero(v));
}

double fn_min_position(EvalContext& cx, Func* node) {
  const uint32_t v = pattern(fn_operand_first(cx, node));
  return v == 0 ? -1.0 : static_cast<double>(std::countr_zero(v));
}
