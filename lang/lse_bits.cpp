// Bit functions: setting, toggling or clearing chosen bits of a value (SETAT, also at random,
// and SETRANGE) and testing them (SELECTAT). Masks enter the nodes as unsigned 32-bit values;
// a bit named by a constant becomes its one-bit mask. None of these calls is folded.
#include <cstdint>
#include <initializer_list>

#include "lang/lse_node_helpers.h"
#include "lang/lse_parse_state.h"

namespace {

bool is_simple(const Func& f) {
  return f.kind == FUNC_LINEAR && f.sub_count == 0 && f.coef_count >= 2 && f.coefs[0] == 1.0 &&
         f.coefs[1] == 0.0;
}

double bit_of(double b) { return static_cast<double>(lse_mask_bit(b)); }
double clamp01(double p) { return p < 0.0 ? 0.0 : p > 1.0 ? 1.0 : p; }

// A node of kind with exactly the counts asked.
int make(LseParser* lp, Func* out, int kind, int coefs, int subs) {
  func_init(out);
  if (func_create(out, kind, coefs, subs) < 0 || out->coef_count != coefs ||
      out->sub_count != subs) {
    func_free(out);
    return lse_errorf(lp, "Out of memory");
  }
  return 1;
}

void move_sub(Func* out, int j, Func* from) {
  out->subs[j] = *from;
  func_init(from);
}

// A constant bit operand moved into a node: in range it becomes its one-bit mask.
void move_bit(Func* out, int j, Func* b) {
  if (lse_is_constant(*b) && b->coefs[0] >= 0.0 && b->coefs[0] < 32.0)
    b->coefs[0] = bit_of(b->coefs[0]);
  move_sub(out, j, b);
}

int constant_sub(LseParser* lp, Func* out, int j, double value) {
  if (make(lp, &out->subs[j], FUNC_CONSTANT, 1, 0) < 0) return -1;
  out->subs[j].coefs[0] = value;
  return 1;
}

void set_coefs(Func* f, std::initializer_list<double> values) {
  int i = 0;
  for (double v : values) f->coefs[i++] = v;
}

}  // namespace

int lse_call_setat(LseParser* lp, double mask, double type, bool with_probability) {
  const bool masked = mask >= 0.0;
  const LseOperands ops{lp, 1 + (masked ? 0 : 1) + (with_probability ? 1 : 0)};
  Func* e = ops.r(0);
  Func* b = masked ? nullptr : ops.r(1);
  Func* p = with_probability ? ops.r(ops.k - 1) : nullptr;
  const int kind = with_probability ? FUNC_SETAT_RANDOM : FUNC_SETAT;
  const int coefs = with_probability ? 3 : 2;
  const bool p_const = p && lse_is_constant(*p);
  Func out;
  if (is_simple(*e)) {
    // The node reads the variable; a constant mask or bit is a coefficient.
    const bool bit_const = masked || lse_is_constant(*b);
    const double m = masked ? mask : bit_const ? bit_of(b->coefs[0]) : 0.0;
    int subs = 0;
    if (!bit_const) subs = p ? 2 : 1;
    else if (p && !p_const) subs = 1;
    if (make(lp, &out, kind, coefs, subs) < 0) return -1;
    lse_take_variable_fields(&out, *e);
    out.coefs[1] = type;
    if (bit_const) {
      out.coefs[0] = m;
      if (p_const) out.coefs[2] = clamp01(p->coefs[0]);
      else if (p) move_sub(&out, 0, p);
    } else {
      if (p) move_sub(&out, 0, p);
      move_sub(&out, p ? 1 : 0, b);
    }
    return lse_finish_call(ops, &out);
  }
  // Sub-expressions: [p,] the mask or bit, then the value.
  const int subs = 2 + (p ? 1 : 0);
  if (make(lp, &out, kind, coefs, subs) < 0) return -1;
  out.coefs[1] = type;
  int j = 0;
  if (p) move_sub(&out, j++, p);
  if (masked) {
    if (constant_sub(lp, &out, j++, mask) < 0) {
      func_free(&out);
      return -1;
    }
  } else {
    move_bit(&out, j++, b);
  }
  move_sub(&out, j, e);
  return lse_finish_call(ops, &out);
}

int lse_call_setrange(LseParser* lp, double type) {
  const LseOperands ops{lp, 3};
  Func* e = ops.r(0);
  Func* lo = ops.r(1);
  Func* hi = ops.r(2);
  Func out;
  if (is_simple(*e)) {
    if (lse_is_constant(*lo) && lse_is_constant(*hi)) {
      if (make(lp, &out, FUNC_SETRANGE, 3, 0) < 0) return -1;
      set_coefs(&out, {type, lo->coefs[0], hi->coefs[0]});
    } else {
      if (make(lp, &out, FUNC_SETRANGE, 1, 2) < 0) return -1;
      out.coefs[0] = type;
      move_sub(&out, 0, lo);
      move_sub(&out, 1, hi);
    }
    lse_take_variable_fields(&out, *e);
    return lse_finish_call(ops, &out);
  }
  if (make(lp, &out, FUNC_SETRANGE, 1, 3) < 0) return -1;
  out.coefs[0] = type;
  move_sub(&out, 0, lo);
  move_sub(&out, 1, hi);
  move_sub(&out, 2, e);
  return lse_finish_call(ops, &out);
}

int lse_call_selectat(LseParser* lp, double mask) {
  const bool masked = mask >= 0.0;
  const LseOperands ops{lp, masked ? 1 : 2};
  Func* e = ops.r(0);
  Func* b = masked ? nullptr : ops.r(1);
  Func out;
  if (is_simple(*e)) {
    const bool bit_const = masked || lse_is_constant(*b);
    if (make(lp, &out, FUNC_SELECTAT, 1, bit_const ? 0 : 1) < 0) return -1;
    lse_take_variable_fields(&out, *e);
    if (bit_const) out.coefs[0] = masked ? mask : bit_of(b->coefs[0]);
    else move_sub(&out, 0, b);
    return lse_finish_call(ops, &out);
  }
  if (make(lp, &out, FUNC_SELECTAT, 1, 2) < 0) return -1;
  if (masked) {
    if (constant_sub(lp, &out, 0, mask) < 0) {
      func_free(&out);
      return -1;
    }
  } else {
    move_bit(&out, 0, b);
  }
  move_sub(&out, 1, e);
  return lse_finish_call(ops, &out);
}
