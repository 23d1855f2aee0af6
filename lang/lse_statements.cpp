// Statements of property bodies and cell expressions: main expressions and assignments.
#include <cstdlib>

#include "expr/func_wrap.h"
#include "lang/lse_node_helpers.h"
#include "lang/lse_parse_state.h"
#include "runtime/registry.h"

namespace {

enum AssignOp { kMatrix = 0, kAssign = 1, kAdd = 2, kSubtract = 3, kMultiply = 4 };

int out_of_memory(LseParser* lp) { return lse_errorf(lp, "Out of memory"); }

// Where an assignment stores: the fields of a pending entry.
struct Target {
  int code, element, stride, index_var, index_stride;
  // The index the target is written through (code 0: none), for reading it back.
  int read_var, read_elem;
};

// Forms the target fields; a computed index becomes a pending assignment to "_xTMP" first.
int form_target(LseParser* lp, Func* t, Target* out) {
  out->code = t->first_var;
  out->stride = t->stride;
  out->index_stride = 1;
  out->read_var = 0;
  out->read_elem = 0;
  if (t->sub_count > 0) {
    Func index = t->subs[0];
    std::free(t->subs);
    t->subs = nullptr;
    t->sub_count = 0;
    const bool to_stack = lp->block_open > 0;
    if (lse_add_assignment(lp, &index, to_stack) != 1) {
      func_free(&index);
      return lse_errorf(lp, "Could not handle complex assignment variable");
    }
    // The "_xTMP" entry just made: the last pending entry, or the top slot of the level.
    int code, element, stride;
    if (to_stack) {
      const int k = lp->level_base + lp->level_counts[lp->level] - 1;
      code = lp->sub_target_vars[k];
      element = lp->sub_target_elems[k];
      stride = lp->sub_target_strides[k];
    } else {
      const int k = lp->pending_count - 1;
      code = lp->pending_target_vars[k];
      element = lp->pending_target_elems[k];
      stride = lp->pending_target_strides[k];
    }
    out->element = t->first_elem < 0 ? ~element : element;
    out->index_var = code;
    out->index_stride = stride;
    out->read_var = code;
    out->read_elem = element;
  } else if (t->second_var != 0) {
    out->element = t->first_elem < 0 ? ~t->second_elem : t->second_elem;
    out->index_var = t->second_var;
    out->read_var = t->second_var;
    out->read_elem = t->second_elem;
  } else {
    out->element = t->first_elem;
    out->index_var = 0;
  }
  return 1;
}

// The target read as a value: a LINEAR on it, or, when it is written through an index, a
// VARIABLE that reads through the same index.
int read_target(LseParser* lp, const Func& t, const Target& where, Func* out) {
  Func through = t;  // only its variable fields are read
  through.second_var = where.read_var;
  through.second_elem = where.read_elem;
  if (where.read_var == 0) return lse_linear_on(through, out) < 0 ? out_of_memory(lp) : 1;
  func_init(out);
  if (func_create(out, FUNC_VARIABLE, 0, 0) < 0) return out_of_memory(lp);
  out->first_var = t.first_var;
  out->first_elem = t.first_elem;
  out->second_var = where.read_var;
  out->second_elem = where.read_elem;
  out->stride = lse_indexed_read_stride(lp, t.stride, where.read_var);
  out->location_slot = t.location_slot;
  return 1;
}

// A new n-ary node of kind: first, then the terms of rest (its own terms when it is of the
// same kind), each of those multiplied by m.
int nary_with(LseParser* lp, int kind, Func* first, Func* rest, double m) {
  const bool merge = rest->kind == kind;
  const int n = merge ? rest->sub_count : 1;
  Func out;
  func_init(&out);
  if (func_create(&out, kind, 0, n + 1) < 0) return out_of_memory(lp);
  out.subs[0] = *first;
  for (int i = 0; i < n; ++i) {
    out.subs[i + 1] = merge ? rest->subs[i] : *rest;
    out.subs[i + 1].multiplier *= m;
  }
  if (merge) {
    std::free(rest->subs);
    std::free(rest->coefs);
  }
  func_init(rest);
  func_init(first);
  *rest = out;
  return 1;
}

// The working node becomes the compound value of the target with it.
int compound(LseParser* lp, int op, const Func& t, const Target& where) {
  Func* w = &lp->work;
  Func self;
  if (read_target(lp, t, where, &self) < 0) return -1;
  const bool linear = self.kind == FUNC_LINEAR;
  const bool is_const = w->kind == FUNC_CONSTANT && w->coef_count >= 1;
  if (op == kAdd || op == kSubtract) {
    const double s = op == kAdd ? 1.0 : -1.0;
    if (is_const && linear) {
      self.coefs[1] = s * w->coefs[0];
      func_free(w);
      *w = self;
      return 1;
    }
    return nary_with(lp, FUNC_SUM, &self, w, s);
  }
  if (is_const && linear) {
    self.coefs[0] = w->coefs[0];
    self.coefs[1] = 0.0;
    func_free(w);
    *w = self;
    return 1;
  }
  return nary_with(lp, FUNC_PRODUCT, &self, w, 1.0);
}

// Stores the working node with its target: a pending assignment of the statement list, or,
// inside a block statement, an entry of the current stack level.
int store(LseParser* lp, const Target& where) {
  if (lp->block_open > 0) {
    const int k = lp->level_base + lp->level_counts[lp->level];
    if (k >= MAX_SUBSPECS) return lse_errorf(lp, "Too Many subfunctions!! - increase MAX_SUBSPECS");
    lp->stack[k] = lp->work;
    func_init(&lp->work);
    lp->sub_target_vars[k] = static_cast<int16_t>(where.code);
    lp->sub_index_vars[k] = static_cast<int16_t>(where.index_var);
    lp->sub_target_elems[k] = static_cast<int16_t>(where.element);
    lp->sub_target_strides[k] = where.stride;
    lp->sub_index_strides[k] = where.index_stride;
    ++lp->level_counts[lp->level];
    return 1;
  }
  if (lp->pending_count >= MAX_ASSIGNMENTS)
    return lse_errorf(lp, "Too many assignments! - increase MAX_ASSIGNMENTS");
  const int i = lp->pending_count++;
  lp->pending[i] = lp->work;
  func_init(&lp->work);
  lp->pending_target_vars[i] = where.code;
  lp->pending_target_elems[i] = where.element;
  lp->pending_target_strides[i] = where.stride;
  lp->pending_index_vars[i] = where.index_var;
  lp->pending_index_strides[i] = where.index_stride;
  return 1;
}

// Completes an assignment of the working node to the target on the reference stack.
int assign(LseParser* lp, int op) {
  Func t;
  lse_ref_pop(lp, &t, nullptr, nullptr);
  const LseFreeOnExit release{&t};
  Target where;
  if (form_target(lp, &t, &where) < 0) return -1;
  if (op != kAssign && compound(lp, op, t, where) < 0) return -1;
  if (lp->assert_mode && op != kMatrix) {
    const int position = where.index_var != 0 ? t.second_elem : where.element;
    const int e = registry_index_of_code(lp->registry, where.code, position);
    if (e >= 0)
      func_wrap_assert(&lp->work, 1, e, lp->record_name, lse_property_name(lp, lp->property));
  }
  if (store(lp, where) < 0) return -1;
  lp->assign_pending = 0;
  return 1;
}

}  // namespace

int lse_statement_done(LseParser* lp) { return lse_take_main_expression(lp); }

bool lse_is_side_effect_kind(const Func& f) {
  const int k = f.kind;
  return (k >= FUNC_WAIT_UNTIL && k <= FUNC_CRITICAL_SECTION) ||
         (k >= FUNC_OVER_REGION && k <= FUNC_DECISION_IF) || (k == FUNC_SEED && f.sub_count >= 1) ||
         k == FUNC_RESIZE || k == FUNC_OUTPUT_RECORD || k == FUNC_HISTOGRAM ||
         (k >= FUNC_INITIALIZE && k <= FUNC_INSERT_LINK);
}

int lse_construct_statement(LseParser* lp) {
  if (lse_is_side_effect_kind(lp->work)) {
    // Assigned to "_gTMP", element 0, so that it runs for its effect.
    const Target none{ASSIGN_TMP_CODE, 0, 1, 0, 1, 0, 0};
    return store(lp, none);
  }
  if (lp->block_open > 0) return lse_errorf(lp, "Sub-assignment requires an assignment variable");
  return lse_take_main_expression(lp);
}

int lse_assign_statement(LseParser* lp, int op) { return assign(lp, op); }

int lse_store_for_effect(LseParser* lp) {
  const Target none{ASSIGN_TMP_CODE, 0, 1, 0, 1, 0, 0};
  return store(lp, none);
}

int lse_step_statement(LseParser* lp, int step) {
  if (lse_constant_node(lp, step) < 0) return -1;
  return assign(lp, kAdd);
}

int lse_refuse_target(LseParser* lp, const char* name) {
  return lse_errorf(lp, "Cannot assign global constant: %s", name);
}
