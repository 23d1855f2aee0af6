// Arithmetic and rounding kinds: ROUND, FLOOR, CEILING, ABS, LINEAR, EXP, LOG, POWER,
// RESPONSE, STEP, STEP2, STEP3, MODULO and CLAMP.
//
// Operands come from sub-expressions (value times multiplier) or, when the node has none,
// from the plain read of its first (and second) variable; the evaluation order of
// sub-expressions is fixed per kind because random draws make it observable.

#include <cmath>
#include <cstdint>

#include "eval/constants.h"
#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/kind_math.h"
#include "eval/operands.h"

namespace {

// The value and step of the two-operand rounding forms, in that order.
inline void rounding_operands(EvalContext& cx, Func* node, double* value, double* step) {
  if (node->sub_count > 0) {
    *value = fn_sub(cx, node, 0);
    *step = fn_sub_or_zero(cx, node, 1);
  } else {
    *value = fn_read_first(cx, node);
    *step = fn_read_second(cx, node);
  }
}

}  // namespace

double fn_round(EvalContext& cx, Func* node) {
  if (node->form == 0) return std::floor(fn_operand_first(cx, node) + 0.5);
  double v, s;
  rounding_operands(cx, node, &v, &s);
  return fn_round_to(v, s);
}

double fn_floor(EvalContext& cx, Func* node) {
  if (node->form == 0) return std::floor(fn_operand_first(cx, node));
  double v, s;
  rounding_operands(cx, node, &v, &s);
  return fn_floor_to(v, s);
}

double fn_ceiling(EvalContext& cx, Func* node) {
  if (node->form == 0) return std::ceil(fn_operand_first(cx, node));
  double v, s;
  rounding_operands(cx, node, &v, &s);
  return fn_ceiling_to(v, s);
}

double fn_abs(EvalContext& cx, Func* node) {
  const double x = fn_operand_first(cx, node);
  return x < 0.0 ? -x : x;
}

double fn_linear(EvalContext& cx, Func* node) {
  const double x = fn_read_first(cx, node);
  if (node->coef_count >= 2) [[likely]]
    return node->coefs[0] * x + node->coefs[1];
  return fn_coef(node, 0) * x;
}

double fn_exp(EvalContext& cx, Func* node) {
  if (node->sub_count > 0) return vm_one(VM_EXP, fn_sub(cx, node, 0));
  return fn_exp_form(fn_read_first(cx, node), fn_coef(node, 0), fn_coef(node, 1), fn_coef(node, 2));
}

double fn_log(EvalContext& cx, Func* node) {
  if (node->sub_count > 0) return vm_one(VM_LOG, fn_log_operand(fn_sub(cx, node, 0)));
  return fn_log_form(fn_read_first(cx, node), fn_coef(node, 0), fn_coef(node, 1), fn_coef(node, 2));
}

double fn_power(EvalContext& cx, Func* node) {
  if (node->sub_count > 0) {
    const double exponent = fn_sub_or_zero(cx, node, 1);
    const double base = fn_sub(cx, node, 0);
    return std::pow(base, exponent);
  }
  return fn_power_form(fn_read_first(cx, node), fn_coef(node, 0), fn_coef(node, 1),
                       fn_coef(node, 2));
}

double fn_response(EvalContext& cx, Func* node) {
  if (node->sub_count == 4) {
    // x, the decline rate, the lower bound; the upper bound only when x >= lo.
    const double x = fn_sub(cx, node, 0);
    const double w = fn_sub(cx, node, 3);
    const double lo = fn_sub(cx, node, 1);
    if (!(x >= lo)) return fn_response_tail(x, lo, w);
    return fn_response_of(x, lo, fn_sub(cx, node, 2), w);
  }
  const double x = node->sub_count == 1 ? fn_sub(cx, node, 0) : fn_read_first(cx, node);
  return fn_response_of(x, fn_coef(node, 0), fn_coef(node, 1), fn_coef(node, 2));
}

double fn_step(EvalContext& cx, Func* node) {
  return fn_step_of(fn_operand_first(cx, node), fn_coef(node, 0), fn_coef(node, 1),
                    fn_coef(node, 2));
}

double fn_step2(EvalContext& cx, Func* node) {
  return fn_step2_of(fn_operand_first(cx, node), fn_coef(node, 0), fn_coef(node, 1),
                     fn_coef(node, 2));
}

double fn_step3(EvalContext& cx, Func* node) {
  return fn_step3_of(fn_operand_first(cx, node), fn_coef(node, 0), fn_coef(node, 1),
                     fn_coef(node, 2), fn_coef(node, 3));
}

namespace {

// The operands of MODULO with one or two sub-expressions; kept out of line so that the form
// without them keeps nothing across calls.
[[gnu::noinline]] void modulo_sub_operands(EvalContext& cx, Func* node, int64_t* m, int64_t* v) {
  if (node->sub_count == 1) {
    *v = fn_int_operand(fn_sub(cx, node, 0));
    *m = fn_int_operand(fn_coef(node, 0));
  } else {
    *m = fn_int_operand(fn_sub(cx, node, 1));
    *v = fn_int_operand(fn_sub(cx, node, 0));
  }
}

}  // namespace

double fn_modulo(EvalContext& cx, Func* node) {
  int64_t m, v;
  if (node->sub_count == 1 || node->sub_count == 2) {
    modulo_sub_operands(cx, node, &m, &v);
  } else {
    m = fn_int_operand(fn_coef(node, 0));
    v = fn_int_operand(fn_read_first(cx, node) / fn_coef(node, 1));
  }
  if (m == 0) {
    fn_log_once(FN_ONCE_MODULO, "Error: attempt to divide by zero: modulo2\n");
    return 0.0;
  }
  return fn_modulo_of(m, v);
}

double fn_clamp(EvalContext& cx, Func* node) {
  if (node->sub_count == 3) {
    const double x = fn_sub(cx, node, 0);
    const double lo = fn_sub(cx, node, 1);
    if (!(x >= lo)) return lo;  // the upper bound only when x >= lo
    return fn_clamp_of(x, lo, fn_sub(cx, node, 2));
  }
  return fn_clamp_of(fn_operand_first(cx, node), fn_coef(node, 0), fn_coef(node, 1));
}
