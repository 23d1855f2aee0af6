// Function calls of the numeric and distribution families: operands taken from the expression
// stack, folded when they are all constants, read by the node itself when they are simple
// variables, kept as sub-expressions otherwise.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "lang/lse_node_helpers.h"
#include "lang/lse_parse_state.h"

namespace {

constexpr double kPi = 3.1415926535898;

bool is_linear(const Func& f) {
  return f.kind == FUNC_LINEAR && f.coef_count >= 2 && f.sub_count == 0;
}
bool is_simple(const Func& f) { return is_linear(f) && f.coefs[0] == 1.0 && f.coefs[1] == 0.0; }

LseOperands operands(LseParser* lp, int k) { return LseOperands{lp, k}; }

// A node of kind with the sub-expressions asked and at least the coefficients asked (the
// kind's count rule may give more, left 0); -1 when it cannot be made so.

int fold(const LseOperands& ops, double value) {
  Func out;
  if (lse_make_node(ops.lp, &out, FUNC_CONSTANT, 1, 0) < 0) return -1;
  out.coefs[0] = value;
  return lse_finish_call(ops, &out);
}

void set_coefs(Func* f, std::initializer_list<double> values) {
  int i = 0;
  for (double v : values) f->coefs[i++] = v;
}

// The node reads the variable of operand v; the operand is freed by finish.
void read_first(Func* out, const Func& v) {
  out->first_var = v.first_var;
  out->first_elem = v.first_elem;
  out->stride = v.stride;
  out->location_slot = v.location_slot;
}
void read_second(Func* out, const Func& v) {
  out->second_var = v.first_var;
  out->second_elem = v.first_elem;
}

// Moves operand i into sub-expression j of out.
void move_sub(const LseOperands& ops, Func* out, int j, int i) {
  out->subs[j] = *ops.r(i);
  func_init(ops.r(i));
}

// A node of kind whose sub-expressions are the operands from `from` on, with coefficients.
int with_subs(const LseOperands& ops, int kind, int from, std::initializer_list<double> coefs,
              int form = 0) {
  Func out;
  if (lse_make_node(ops.lp, &out, kind, static_cast<int>(coefs.size()), ops.k - from) < 0)
    return -1;
  set_coefs(&out, coefs);
  out.form = static_cast<int16_t>(form);
  for (int i = from; i < ops.k; ++i) move_sub(ops, &out, i - from, i);
  return lse_finish_call(ops, &out);
}

// A node of kind reading the variable of operand 0, with coefficients.
int on_variable(const LseOperands& ops, int kind, std::initializer_list<double> coefs,
                int form = 0) {
  Func out;
  if (lse_make_node(ops.lp, &out, kind, static_cast<int>(coefs.size()), 0) < 0) return -1;
  set_coefs(&out, coefs);
  out.form = static_cast<int16_t>(form);
  read_first(&out, *ops.r(0));
  return lse_finish_call(ops, &out);
}

// One-operand functions whose variable form needs a simple operand and no coefficients.
int unary_simple(const LseOperands& ops, int kind, double (*f)(double)) {
  if (lse_is_constant(*ops.r(0))) return fold(ops, f(ops.c(0)));
  if (is_simple(*ops.r(0))) return on_variable(ops, kind, {});
  return with_subs(ops, kind, 0, {});
}

double absolute(double v) { return v < 0.0 ? v * -1.0 : v; }
double round_half_up(double v) { return std::floor(v + 0.5); }
double floor_of(double v) { return std::floor(v); }
double ceil_of(double v) { return std::ceil(v); }

// FLOOR, ROUND and CEIL with a number of decimal places: always form 1.
int rounding_to(const LseOperands& ops, int kind) {
  Func* e = ops.r(0);
  Func* d = ops.r(1);
  if (lse_is_constant(*e) && lse_is_constant(*d)) {
    const double p = std::pow(10.0, d->coefs[0]);
    const double x = e->coefs[0] * p;
    const double r = kind == FUNC_ROUND   ? std::floor(x + 0.5)
                     : kind == FUNC_FLOOR ? std::floor(x)
                                          : std::ceil(x);
    return fold(ops, r / p);
  }
  if (is_simple(*e) && is_simple(*d)) {
    Func out;
    if (lse_make_node(ops.lp, &out, kind, 0, 0) < 0) return -1;
    out.form = 1;
    read_first(&out, *e);
    read_second(&out, *d);
    return lse_finish_call(ops, &out);
  }
  return with_subs(ops, kind, 0, {}, 1);
}

// EXP and LOG: the variable form reads a linear operand without offset.
int exp_log(const LseOperands& ops, int kind) {
  Func* e = ops.r(0);
  if (lse_is_constant(*e))
    return fold(ops, kind == FUNC_EXP ? std::exp(e->coefs[0]) : std::log(e->coefs[0]));
  if (is_linear(*e) && e->coefs[1] == 0.0) return on_variable(ops, kind, {e->coefs[0], 0.0, 1.0});
  return with_subs(ops, kind, 0, {});
}

int trigonometry(const LseOperands& ops, int kind) {
  Func* e = ops.r(0);
  auto value = [kind](double c) {
    switch (kind) {
      case FUNC_SIN: return std::sin(c * kPi / 180.0);
      case FUNC_COS: return std::cos(c * kPi / 180.0);
      case FUNC_TAN: return std::tan(c * kPi / 180.0);
      case FUNC_ARCSIN: return std::asin(c) * 180.0 / kPi;
      case FUNC_ARCCOS: return std::acos(c) * 180.0 / kPi;
      default: return std::atan(c) * 180.0 / kPi;
    }
  };
  if (lse_is_constant(*e)) return fold(ops, value(e->coefs[0]));
  if (is_linear(*e)) {
    const double s = e->coefs[0];
    const double o = e->coefs[1];
    // 0 * x + o is the constant o: the variable form would divide by the slope.
    if (s == 0.0) return fold(ops, value(o));
    return on_variable(ops, kind, {o / s, s});
  }
  return with_subs(ops, kind, 0, {});
}

int arctangent2(const LseOperands& ops) {
  Func* a = ops.r(0);
  Func* b = ops.r(1);
  if (lse_is_constant(*a) && lse_is_constant(*b))
    return fold(ops, std::atan2(b->coefs[0], a->coefs[0]) * 180.0 / kPi);
  if (is_simple(*a) && is_simple(*b)) {
    Func out;
    if (lse_make_node(ops.lp, &out, FUNC_ARCTAN2, 0, 0) < 0) return -1;
    read_first(&out, *a);
    read_second(&out, *b);
    return lse_finish_call(ops, &out);
  }
  return with_subs(ops, FUNC_ARCTAN2, 0, {});
}

// RESPONSE (x, lo, hi, w) and CLAMP (x, lo, hi): never folded.
int bounded(const LseOperands& ops, int kind) {
  if (!ops.all_constant(1)) return with_subs(ops, kind, 0, {});
  const double lo = ops.c(1), hi = ops.c(2);
  const bool response = kind == FUNC_RESPONSE;
  const double w = response ? ops.c(3) : 0.0;
  if (is_simple(*ops.r(0)))
    return response ? on_variable(ops, kind, {lo, hi, w}) : on_variable(ops, kind, {lo, hi});
  Func out;
  if (lse_make_node(ops.lp, &out, kind, response ? 3 : 2, 1) < 0) return -1;
  if (response) set_coefs(&out, {lo, hi, w});
  else set_coefs(&out, {lo, hi});
  move_sub(ops, &out, 0, 0);
  return lse_finish_call(ops, &out);
}

int row_col(const LseOperands& ops, bool row) {
  LseParser* lp = ops.lp;
  Func* e = ops.r(0);
  const double cols = lp->cols;
  if (cols <= 0) return lse_errorf(lp, "Cannot divide by 0!");
  if (lse_is_constant(*e)) {
    const double c = e->coefs[0];
    return fold(ops, row ? std::floor(c / cols) : std::fmod(std::trunc(c), cols));
  }
  if (row) {
    e->multiplier /= cols;
    return with_subs(ops, FUNC_FLOOR, 0, {});
  }
  if (is_linear(*e) && e->coefs[1] == 0.0) {
    if (e->coefs[0] == 0.0) return lse_errorf(lp, "Cannot divide by 0!");
    return on_variable(ops, FUNC_MODULO, {cols, 1.0 / e->coefs[0]});
  }
  return with_subs(ops, FUNC_MODULO, 0, {cols});
}

int min_max(const LseOperands& ops, int kind) {
  if (ops.all_constant()) {
    const double a = ops.c(0), b = ops.c(1);
    return fold(ops, kind == FUNC_MAX ? (a < b ? b : a) : (a < b ? a : b));
  }
  return with_subs(ops, kind, 0, {});
}

// Appends the terms of f to out from position at: a SUM's own terms (its arrays freed), or f
// itself; each term's multiplier times m. Returns the next position.
int append_terms(Func* out, int at, Func* f, double m) {
  if (f->kind == FUNC_SUM) {
    for (int i = 0; i < f->sub_count; ++i) {
      out->subs[at] = f->subs[i];
      out->subs[at++].multiplier *= m;
    }
    std::free(f->subs);
    std::free(f->coefs);
  } else {
    out->subs[at] = *f;
    out->subs[at++].multiplier *= m;
  }
  func_init(f);
  return at;
}

}  // namespace

int lse_call_nullary(LseParser* lp, int kind) {
  func_free(&lp->work);
  if (func_create(&lp->work, kind, 0, 0) < 0) return lse_out_of_memory(lp);
  lp->paren = 0;
  return 1;
}

int lse_call_constant(LseParser* lp, double value) {
  if (lse_constant_node(lp, value) < 0) return -1;
  lp->paren = 0;
  return 1;
}

int lse_call(LseParser* lp, int call, int k) {
  if (lp->level_counts[lp->level] < k) return lse_errorf(lp, "parse error");
  const LseOperands ops = operands(lp, k);
  switch (call) {
    case LSE_CALL_ABS: return unary_simple(ops, FUNC_ABS, absolute);
    case LSE_CALL_ROW: return row_col(ops, true);
    case LSE_CALL_COL: return row_col(ops, false);
    case LSE_CALL_EXP: return exp_log(ops, FUNC_EXP);
    case LSE_CALL_LOG: return exp_log(ops, FUNC_LOG);
    // The operators' own rules give the same node shapes; a call is not parenthesised.
    case LSE_CALL_POWER:
    case LSE_CALL_MODULO: {
      const int result = call == LSE_CALL_POWER ? lse_op_power(lp) : lse_op_modulo(lp);
      lp->paren = 0;
      return result;
    }
    case LSE_CALL_RESPONSE: return bounded(ops, FUNC_RESPONSE);
    case LSE_CALL_CLAMP: return bounded(ops, FUNC_CLAMP);
    case LSE_CALL_SEED: return with_subs(ops, FUNC_SEED, 0, {});
    case LSE_CALL_FLOOR:
      return k == 1 ? unary_simple(ops, FUNC_FLOOR, floor_of) : rounding_to(ops, FUNC_FLOOR);
    case LSE_CALL_ROUND:
      return k == 1 ? unary_simple(ops, FUNC_ROUND, round_half_up) : rounding_to(ops, FUNC_ROUND);
    case LSE_CALL_CEIL:
      return k == 1 ? unary_simple(ops, FUNC_CEILING, ceil_of) : rounding_to(ops, FUNC_CEILING);
    case LSE_CALL_SIN: return trigonometry(ops, FUNC_SIN);
    case LSE_CALL_COS: return trigonometry(ops, FUNC_COS);
    case LSE_CALL_TAN: return trigonometry(ops, FUNC_TAN);
    case LSE_CALL_ARCSIN: return trigonometry(ops, FUNC_ARCSIN);
    case LSE_CALL_ARCCOS: return trigonometry(ops, FUNC_ARCCOS);
    case LSE_CALL_ARCTAN: return k == 1 ? trigonometry(ops, FUNC_ARCTAN) : arctangent2(ops);
    case LSE_CALL_MAX: return min_max(ops, FUNC_MAX);
    case LSE_CALL_MIN: return min_max(ops, FUNC_MIN);
    default: return lse_errorf(lp, "parse error");
  }
}

int lse_location_pair(LseParser* lp) {
  if (lp->level_counts[lp->level] < 2) return lse_errorf(lp, "parse error");
  const LseOperands ops = operands(lp, 2);
  Func* r = ops.r(0);
  Func* c = ops.r(1);
  const double cols = lp->cols;
  if (lse_is_constant(*r) && lse_is_constant(*c))
    return fold(ops, std::trunc(r->coefs[0]) * cols + std::trunc(c->coefs[0]));
  Func out;
  if (is_linear(*r) && lse_is_constant(*c)) {
    out = *r;
    func_init(r);
    out.coefs[0] *= cols;
    out.coefs[1] = out.coefs[1] * cols + c->coefs[0];
    return lse_finish_call(ops, &out);
  }
  if (lse_is_constant(*r) && is_linear(*c)) {
    out = *c;
    func_init(c);
    out.coefs[1] += cols * r->coefs[0];
    return lse_finish_call(ops, &out);
  }
  const int nr = r->kind == FUNC_SUM ? r->sub_count : 1;
  const int nc = c->kind == FUNC_SUM ? c->sub_count : 1;
  if (lse_make_node(lp, &out, FUNC_SUM, 0, nr + nc) < 0) return -1;
  const int at = append_terms(&out, 0, r, cols);
  append_terms(&out, at, c, 1.0);
  return lse_finish_call(ops, &out);
}

int lse_call_distribution(LseParser* lp, int kind, int k) {
  if (lp->level_counts[lp->level] < k) return lse_errorf(lp, "parse error");
  const LseOperands ops = operands(lp, k);
  switch (kind) {
    case FUNC_NORMAL: {
      Func* mean = ops.r(0);
      Func* sd = ops.r(1);
      int form = 4;
      if (lse_is_constant(*mean) && lse_is_constant(*sd)) form = 0;
      else if (lse_is_constant(*mean) && is_simple(*sd)) form = 1;
      else if (is_simple(*mean) && lse_is_constant(*sd)) form = 2;
      else if (is_simple(*mean) && is_simple(*sd)) form = 3;
      if (form == 4) return with_subs(ops, FUNC_NORMAL, 0, {}, 4);
      Func out;
      if (lse_make_node(lp, &out, FUNC_NORMAL, 2, 0) < 0) return -1;
      out.form = static_cast<int16_t>(form);
      if (form == 0) set_coefs(&out, {mean->coefs[0], sd->coefs[0]});
      if (form == 1) {
        out.coefs[0] = mean->coefs[0];
        read_first(&out, *sd);
      }
      if (form == 2) {
        out.coefs[0] = sd->coefs[0];
        read_first(&out, *mean);
      }
      if (form == 3) {
        read_first(&out, *mean);
        read_second(&out, *sd);
      }
      return lse_finish_call(ops, &out);
    }
    case FUNC_SKEWED_NORMAL:
    case FUNC_LOG_NORMAL:
    case FUNC_WEIBULL:
    case FUNC_NEGEXP:
    case FUNC_POISSON:
    case FUNC_UNIFORM: {
      if (!ops.all_constant()) return with_subs(ops, kind, 0, {});
      Func out;
      if (lse_make_node(lp, &out, kind, k, 0) < 0) return -1;
      for (int i = 0; i < k; ++i) out.coefs[i] = ops.c(i);
      return lse_finish_call(ops, &out);
    }
    default: break;
  }
  // The probability functions: (x, parameters...).
  const int params = k - 1;
  const bool constant_params = ops.all_constant(1);
  const bool simple_x = is_simple(*ops.r(0));
  // A normal density is a skewed normal density with equal spreads when its parameters are
  // constants; otherwise it keeps its own kind, which reads (mean, sd).
  const bool normal_pdf = kind == FUNC_NORMAL_PDF;
  const int final_kind = normal_pdf && constant_params ? FUNC_SKEWED_NORMAL_PDF : kind;
  const int form = kind == FUNC_SKEWED_NORMAL_PDF ? 1 : 0;
  if (!constant_params) {
    if (!simple_x) return with_subs(ops, final_kind, 0, {}, form);
    Func out;
    if (lse_make_node(lp, &out, final_kind, 0, params) < 0) return -1;
    out.form = static_cast<int16_t>(form);
    read_first(&out, *ops.r(0));
    for (int i = 1; i < k; ++i) move_sub(ops, &out, i - 1, i);
    return lse_finish_call(ops, &out);
  }
  const int coefs = normal_pdf ? 3 : params;
  Func out;
  if (lse_make_node(lp, &out, final_kind, coefs, simple_x ? 0 : 1) < 0) return -1;
  out.form = static_cast<int16_t>(form);
  for (int i = 1; i < k; ++i) out.coefs[i - 1] = ops.c(i);
  if (normal_pdf) out.coefs[2] = ops.c(2);
  if (simple_x) read_first(&out, *ops.r(0));
  else move_sub(ops, &out, 0, 0);
  return lse_finish_call(ops, &out);
}
