// Expression optimisation. The value of a node is its handler's result times its multiplier,
// applied by whoever evaluates it; every rewrite below keeps that value.
//
// A node's list side field may belong to its parent (the case list of a SWITCH case, the else
// list of DECISION IF) or, on a block kind, be its own body. A rewrite that puts one node in
// place of another keeps whichever list there is, and is skipped when both have one.

#include "expr/optimize.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "expr/assign_list.h"
#include "runtime/error_report.h"

namespace {

inline int32_t count_of(int32_t n) { return n < 0 ? -n : n; }

// Value of a constant node (CONSTANT, ZERO or ONE) times its multiplier.
bool constant_value(const Func* node, double* value) {
  switch (node->kind) {
    case FUNC_CONSTANT:
      if (node->coef_count < 1 || !node->coefs) return false;
      *value = node->coefs[0] * node->multiplier;
      return true;
    case FUNC_ZERO: *value = 0.0; return true;
    case FUNC_ONE: *value = node->multiplier; return true;
    default: return false;
  }
}

// A VARIABLE node read as it stands: multiplier 1 and no index variable.
bool plain_variable(const Func* node) {
  return node->kind == FUNC_VARIABLE && node->multiplier == 1.0 && node->second_var == 0;
}

void take_over_variable(Func* node, const Func* var) {
  node->first_var = var->first_var;
  node->first_elem = var->first_elem;
  node->stride = var->stride;
  node->location_slot = var->location_slot;
}

double* new_coefs(int32_t n) { return static_cast<double*>(std::calloc(n, sizeof(double))); }

// Frees the sub-expressions, coefficients and cache of a node that changes kind; its list
// (see above), names and named variable stay.
void drop_operands(Func* node) {
  for (int32_t i = 0; i < count_of(node->sub_count); ++i) func_free(&node->subs[i]);
  std::free(node->subs);
  node->subs = nullptr;
  node->sub_count = 0;
  std::free(node->coefs);
  node->coefs = nullptr;
  node->coef_count = 0;
  std::free(node->cache);
  node->cache = nullptr;
}

void set_coefs(Func* node, double* coefs, int32_t n) {
  std::free(node->coefs);
  node->coefs = coefs;
  node->coef_count = n;
}

// Puts sub-expression i in the node's place; the rest of the node is freed. False (nothing
// changed) when both carry a list.
bool replace_with_sub(Func* node, int32_t i) {
  Func keep = node->subs[i];
  if (keep.list && node->list) return false;
  AssignmentList* list = node->list ? node->list : keep.list;
  node->list = nullptr;
  func_init(&node->subs[i]);
  func_free(node);
  *node = keep;
  node->list = list;
  return true;
}

// The node becomes a CONSTANT of the value, keeping its multiplier.
bool become_constant(Func* node, double value) {
  double* coefs = new_coefs(1);
  if (!coefs) return false;
  coefs[0] = value;
  drop_operands(node);
  node->kind = FUNC_CONSTANT;
  node->form = 0;
  node->first_var = node->first_elem = node->second_var = node->second_elem = 0;
  set_coefs(node, coefs, 1);
  return true;
}

// The two-operand node of two plain variables with equal strides becomes the BIVARIATE kind
// in its two-variable form, keeping its form.
bool to_bivariate_variables(Func* node, FuncKind kind) {
  const Func* a = &node->subs[0];
  const Func* b = &node->subs[1];
  if (!plain_variable(a) || !plain_variable(b) || a->stride != b->stride) return false;
  Func* const subs = node->subs;
  node->first_var = a->first_var;
  node->first_elem = a->first_elem;
  node->second_var = b->first_var;
  node->second_elem = b->first_elem;
  node->stride = a->stride;
  node->subs = nullptr;
  node->sub_count = 0;
  func_free(&subs[0]);
  func_free(&subs[1]);
  std::free(subs);
  std::free(node->cache);
  node->cache = nullptr;
  node->kind = kind;
  return true;
}

// G absorbs the constant term k: the step of the sum rewrite for the kinds with coefficients.
bool absorb_term(Func* g, double k) {
  const double m = g->multiplier;
  double* c = g->coefs;
  // Per kind: the coefficients it must have, those the multiplier scales and those of them
  // that also take k (bit i: coefficient i); a step then has form 0.
  struct Rule {
    int kind;
    int32_t needs;
    unsigned scaled, shifted;
  };
  static constexpr Rule kRules[] = {
      {FUNC_NORMAL, 2, 0b011, 0b001},  {FUNC_SKEWED_NORMAL, 3, 0b111, 0b001},
      {FUNC_UNIFORM, 2, 0b011, 0b011}, {FUNC_LINEAR, 2, 0b011, 0b010},
      {FUNC_EXP, 3, 0b110, 0b010},     {FUNC_LOG, 3, 0b110, 0b010},
      {FUNC_POWER, 3, 0b110, 0b010},   {FUNC_STEP, 3, 0b011, 0b011},
      {FUNC_STEP3, 4, 0b011, 0b011},
  };
  for (const Rule& r : kRules) {
    if (r.kind != g->kind) continue;
    if (!c || g->coef_count < r.needs) return false;
    for (int i = 0; i < 3; ++i) {
      if (!(r.scaled >> i & 1u)) continue;
      c[i] = (r.shifted >> i & 1u) ? c[i] * m + k : c[i] * m;
    }
    if (g->kind == FUNC_STEP || g->kind == FUNC_STEP3) g->form = 0;
    return true;
  }
  return false;
}

// For a two-operand node of form 0 with a constant operand (sub-expression 0 when both are):
// the index of the other operand G, and the constant's value in *k. -1 when there is none.
int32_t operand_beside_constant(const Func* node, double* k) {
  if (node->form != 0) return -1;
  if (constant_value(&node->subs[0], k)) return 1;
  if (constant_value(&node->subs[1], k)) return 0;
  return -1;
}

void optimize_sum(Func* node) {
  if (node->sub_count != 2) return;
  Func* subs = node->subs;
  double k = 0.0;
  const int32_t gi = operand_beside_constant(node, &k);
  if (gi >= 0) {
    Func* g = &subs[gi];
    const double mg = g->multiplier;
    if (g->kind == FUNC_VARIABLE) {
      if (g->second_var != 0) return;
      double* coefs = new_coefs(2);
      if (!coefs) return;
      coefs[0] = mg;
      coefs[1] = k;
      Func var = *g;
      take_over_variable(node, &var);
      node->second_var = node->second_elem = 0;
      drop_operands(node);
      node->kind = FUNC_LINEAR;
      set_coefs(node, coefs, 2);
      return;
    }
    if (g->kind == FUNC_STEP2) {
      if (!g->coefs || g->coef_count < 3 || g->list) return;
      double* coefs = new_coefs(4);
      if (!coefs) return;
      coefs[0] = k;
      coefs[1] = g->coefs[0] * mg + k;
      coefs[2] = g->coefs[1];
      coefs[3] = g->coefs[2];
      // The step's operand moves to the new node: its sub-expressions or its variable.
      Func* step_subs = g->subs;
      const int32_t step_count = g->sub_count;
      Func var = *g;
      g->subs = nullptr;
      g->sub_count = 0;
      drop_operands(node);
      take_over_variable(node, &var);
      node->second_var = node->second_elem = 0;
      node->subs = step_subs;
      node->sub_count = step_count;
      node->kind = FUNC_STEP3;
      node->form = 0;
      set_coefs(node, coefs, 4);
      return;
    }
    if (!absorb_term(g, k)) return;
    g->multiplier = node->multiplier;
    replace_with_sub(node, gi);
    return;
  }
  to_bivariate_variables(node, FUNC_BIVARIATE_ADD);
}

void optimize_product(Func* node) {
  if (node->sub_count != 2) return;
  Func* subs = node->subs;
  double k = 0.0;
  const int32_t gi = operand_beside_constant(node, &k);
  // A zero factor first skips the other operand; folding would evaluate it.
  if (gi >= 0 && k != 0.0) {
    const double m = node->multiplier * k * subs[gi].multiplier;
    const double old = subs[gi].multiplier;
    subs[gi].multiplier = m;
    if (!replace_with_sub(node, gi)) subs[gi].multiplier = old;
    return;
  }
  if (gi < 0) to_bivariate_variables(node, FUNC_BIVARIATE_MULT);
}

void optimize_divide(Func* node) {
  if (node->sub_count != 2) return;
  Func* subs = node->subs;
  double d = 0.0;
  double q = 0.0;
  const bool d_const = constant_value(&subs[0], &d);
  const bool q_const = constant_value(&subs[1], &q);
  if (q_const) {
    const double old = subs[0].multiplier;
    if (d_const && q == 0.0) {
      report_error("Error: attempt to divide by zero while optimizing expression", "Func");
      subs[0].multiplier = 0.0;
    } else if (!d_const && q == 0.0) {
      report_error("Error: cannot divide by zero", nullptr);
      subs[0].multiplier = 0.0;
    } else {
      subs[0].multiplier = old * node->multiplier / q;
    }
    if (!replace_with_sub(node, 0)) subs[0].multiplier = old;
    return;
  }
  if (!to_bivariate_variables(node, FUNC_BIVARIATE_DIVIDE)) node->kind = FUNC_BIVARIATE_DIVIDE;
}

void optimize_min_max(Func* node, FuncKind kind) {
  if (node->sub_count != 2) return;
  if (!to_bivariate_variables(node, kind)) node->kind = kind;
}

bool relation_holds(int op, double a, double b) {
  switch (op) {
    case 1: return a == b;
    case 2: return a != b;
    case 3: return a < b;
    case 4: return a <= b;
    case 5: return a > b;
    case 6: return a >= b;
    default: return false;
  }
}

int relation_op(const Func* node, int32_t i) {
  if (!node->coefs || i >= node->coef_count) return 0;
  const double c = node->coefs[i];
  if (!(c > -1e9 && c < 1e9)) return 0;
  return static_cast<int>(std::trunc(c));
}

int mirrored(int op) {
  switch (op) {
    case 3: return 5;
    case 5: return 3;
    case 4: return 6;
    case 6: return 4;
    default: return op;
  }
}

// The relation node becomes the step node of kind with the coefficients; the operand x (sub
// xi) is taken over when it is a plain variable, else it becomes the only sub-expression.
bool become_step(Func* node, int32_t xi, FuncKind kind, const double* values, int32_t n, int form) {
  double* coefs = new_coefs(n);
  if (!coefs) return false;
  std::memcpy(coefs, values, sizeof(double) * n);
  Func* x = &node->subs[xi];
  Func* operand = nullptr;
  if (!plain_variable(x)) {
    operand = static_cast<Func*>(std::malloc(sizeof(Func)));
    if (!operand) {
      std::free(coefs);
      return false;
    }
    *operand = *x;
    func_init(x);
  } else {
    take_over_variable(node, x);
    node->second_var = node->second_elem = 0;
  }
  drop_operands(node);
  if (operand) {
    node->subs = operand;
    node->sub_count = 1;
  }
  node->kind = kind;
  node->form = static_cast<int16_t>(form);
  set_coefs(node, coefs, n);
  return true;
}

void optimize_relation2(Func* node) {
  Func* subs = node->subs;
  const int op = relation_op(node, 0);
  if (op < 1 || op > 6) return;
  double a = 0.0;
  double b = 0.0;
  const bool a_const = constant_value(&subs[0], &a);
  const bool b_const = constant_value(&subs[1], &b);
  if (a_const && b_const) {
    become_constant(node, relation_holds(op, a, b) ? 1.0 : 0.0);
    return;
  }
  int32_t xi;
  int o;
  double k;
  if (b_const) {
    xi = 0;
    o = op;
    k = b;
  } else if (a_const) {
    xi = 1;
    o = mirrored(op);
    k = a;
  } else {
    return;
  }
  // The step each relation to the constant k becomes: kind, coefficients, their count, form.
  struct Step {
    FuncKind kind;
    double c[4];
    int32_t n;
    int form;
  };
  const double eps = FUNC_STEP_EPSILON;
  const Step steps[] = {
      {FUNC_STEP2, {1, k, k}, 3, 1},       // relation 1
      {FUNC_STEP3, {1, 0, k, k}, 4, 1},    // 2
      {FUNC_STEP, {1, 0, k}, 3, 3},        // 3
      {FUNC_STEP, {1, 0, k + eps}, 3, 4},  // 4
      {FUNC_STEP, {0, 1, k + eps}, 3, 1},  // 5
      {FUNC_STEP, {0, 1, k}, 3, 2},        // 6
  };
  if (o < 1 || o > 6) return;
  const Step& step = steps[o - 1];
  become_step(node, xi, step.kind, step.c, step.n, step.form);
}

// K0 op0 x op1 K2. Returns 0 only when the arrays could not be shrunk.
int optimize_relation3(Func* node) {
  Func* subs = node->subs;
  const int op0 = relation_op(node, 0);
  const int op1 = relation_op(node, 1);
  double k0 = 0.0;
  double k2 = 0.0;
  if (op0 < 3 || op0 > 6 || op1 < 3 || op1 > 6) return 1;
  if (!constant_value(&subs[0], &k0) || !constant_value(&subs[2], &k2)) return 1;
  double k1 = 0.0;
  if (constant_value(&subs[1], &k1)) {
    become_constant(node, relation_holds(op0, k0, k1) && relation_holds(op1, k1, k2) ? 1.0 : 0.0);
    return 1;
  }
  const bool below0 = op0 == 3 || op0 == 4;  // K0 < x or K0 <= x
  const bool below1 = op1 == 5 || op1 == 6;  // x > K2 or x >= K2
  const bool above0 = op0 == 5 || op0 == 6;  // K0 > x or K0 >= x
  const bool above1 = op1 == 3 || op1 == 4;  // x < K2 or x <= K2
  if ((above0 && above1) || (below0 && below1)) {
    // Both constants bound x on the same side: keep the tighter one, first.
    int new_op0 = op0;
    bool take_k2 = false;
    if (above0) {
      if (k0 == k2) {
        if (op1 == 3) new_op0 = 5;
      } else if (k0 > k2) {
        take_k2 = true;
        new_op0 = op1 == 3 ? 5 : 6;
      }
    } else {
      if (k0 == k2) {
        if (op1 == 5) new_op0 = 3;
      } else if (k0 < k2) {
        take_k2 = true;
        new_op0 = op1 == 5 ? 3 : 4;
      }
    }
    Func* two = static_cast<Func*>(std::malloc(sizeof(Func) * 2));
    double* ops = new_coefs(2);
    double* first = take_k2 ? new_coefs(1) : nullptr;
    if (!two || !ops || (take_k2 && !first)) {
      std::free(two);
      std::free(ops);
      std::free(first);
      report_error("Error reallocating memory during function optimiziation", nullptr);
      return 0;
    }
    if (take_k2) {
      // The first constant takes the value K2.
      func_free(&subs[0]);
      subs[0].kind = FUNC_CONSTANT;
      first[0] = k2;
      set_coefs(&subs[0], first, 1);
    }
    ops[0] = new_op0;
    ops[1] = node->coefs[1];
    std::memcpy(two, subs, sizeof(Func) * 2);
    func_free(&subs[2]);
    std::free(subs);
    node->subs = two;
    node->sub_count = 2;
    set_coefs(node, ops, 2);
    optimize_relation2(node);
    return 1;
  }
  // K0 op0 x op1 K2 with both operators in the same direction: a range.
  const double eps = FUNC_STEP_EPSILON;
  double lower;
  double upper;
  bool lower_strict;
  bool upper_strict;
  if (below0) {  // ascending: K0 < x < K2
    lower_strict = op0 == 3;
    upper_strict = op1 == 3;
    lower = lower_strict ? k0 + eps : k0;
    upper = upper_strict ? k2 - eps : k2;
  } else {  // descending: K0 > x > K2
    upper_strict = op0 == 5;
    lower_strict = op1 == 5;
    upper = upper_strict ? k0 - eps : k0;
    lower = lower_strict ? k2 + eps : k2;
  }
  const int form = lower_strict ? (upper_strict ? 3 : 5) : (upper_strict ? 4 : 2);
  const double c[] = {1, lower, upper};
  become_step(node, 1, FUNC_STEP2, c, 3, form);
  return 1;
}

void optimize_list(AssignmentList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) func_optimize(&list->expressions[i]);
}

// Optimises the node's sub-expressions. A sub-expression whose arrays are shared with its
// neighbour is not rewritten itself (that could free an array the neighbour still uses); the
// shared contents are optimised once, with the first of them.
void optimize_subs(Func* node) {
  const int32_t n = node->subs ? count_of(node->sub_count) : 0;
  for (int32_t i = 0; i < n; ++i) {
    Func* sub = &node->subs[i];
    const bool shares = i > 0 && (sub->flags & FUNC_FLAG_SHARES_PREVIOUS);
    const bool shared = i + 1 < n && (node->subs[i + 1].flags & FUNC_FLAG_SHARES_PREVIOUS);
    if (shares) continue;
    if (shared) optimize_subs(sub);
    else func_optimize(sub);
  }
}

}  // namespace

int func_optimize(Func* node) {
  if (!node) return 1;
  optimize_subs(node);
  switch (node->kind) {
    case FUNC_CONSTANT:
      if (node->coef_count < 1 || !node->coefs) break;
      if (node->multiplier != 1.0) {
        node->coefs[0] *= node->multiplier;
        node->multiplier = 1.0;
      }
      if (node->coefs[0] == 0.0 || node->coefs[0] == 1.0) {
        node->kind = node->coefs[0] == 0.0 ? FUNC_ZERO : FUNC_ONE;
        set_coefs(node, nullptr, 0);
      }
      break;
    case FUNC_LINEAR:
      if (node->sub_count == 0 && node->coefs && node->coef_count >= 2 && node->coefs[1] == 0.0 &&
          node->second_var == 0) {
        node->multiplier *= node->coefs[0];
        set_coefs(node, nullptr, 0);
        std::free(node->cache);
        node->cache = nullptr;
        node->kind = FUNC_VARIABLE;
      }
      break;
    case FUNC_SUM: optimize_sum(node); break;
    case FUNC_PRODUCT: optimize_product(node); break;
    case FUNC_DIVIDE: optimize_divide(node); break;
    case FUNC_MIN: optimize_min_max(node, FUNC_BIVARIATE_MIN); break;
    case FUNC_MAX: optimize_min_max(node, FUNC_BIVARIATE_MAX); break;
    case FUNC_RELATION:
      if (node->sub_count == 2) optimize_relation2(node);
      else if (node->sub_count == 3) return optimize_relation3(node);
      break;
    case FUNC_OVER_REGION:
    case FUNC_OVER_INDEX:
    case FUNC_AT_LOCATION:
    case FUNC_WHILE: optimize_list(node->list); break;
    case FUNC_SWITCH:
      for (int32_t i = 1; node->subs && i < count_of(node->sub_count); ++i)
        optimize_list(node->subs[i].list);
      break;
    case FUNC_DECISION_IF:
      optimize_list(node->list);
      if (node->subs && count_of(node->sub_count) >= 2) optimize_list(node->subs[1].list);
      break;
    default: break;
  }
  return 1;
}
