// Small node builders that the grammar's action files share.
#pragma once

#include "expr/func.h"
#include "lang/lse_actions.h"
#include "lang/lse_parse_state.h"

// A folded constant: a CONSTANT node with its value and no operands.
inline bool lse_is_constant(const Func& f) {
  return f.kind == FUNC_CONSTANT && f.coef_count >= 1 && f.sub_count == 0;
}

// Reports that memory ran out; -1.
inline int lse_out_of_memory(LseParser* lp) { return lse_errorf(lp, "Out of memory"); }

// Makes out a node of the kind with at least coefs coefficients and exactly subs
// sub-expressions: 1, or -1 after freeing it and reporting.
inline int lse_make_node(LseParser* lp, Func* out, int kind, int coefs, int subs) {
  func_init(out);
  if (func_create(out, kind, coefs, subs) < 0 || out->coef_count < coefs ||
      out->sub_count != subs) {
    func_free(out);
    return lse_out_of_memory(lp);
  }
  return 1;
}

// Makes out a node of the kind as func_create shapes it: 1, or -1 after reporting.
inline int lse_create_node(LseParser* lp, Func* out, int kind, int coefs, int subs) {
  func_init(out);
  if (func_create(out, kind, coefs, subs) < 0) return lse_out_of_memory(lp);
  return 1;
}

// Frees the nodes it names (null: none) when it goes out of scope.
struct LseFreeOnExit {
  Func* first;
  Func* second = nullptr;
  ~LseFreeOnExit() {
    func_free(first);
    func_free(second);
  }
};

// Makes out the working node.
inline void lse_set_work(LseParser* lp, const Func& out) {
  func_free(&lp->work);
  lp->work = out;
  lp->paren = 0;
}

// The k operands of a call on the current level: r(0) is the first in source order.
struct LseOperands {
  LseParser* lp;
  int k;
  Func* r(int i) const { return &lp->stack[lp->level_base + lp->level_counts[lp->level] - k + i]; }
  double c(int i) const { return r(i)->coefs[0]; }
  bool all_constant(int from = 0) const {
    for (int i = from; i < k; ++i)
      if (!lse_is_constant(*r(i))) return false;
    return true;
  }
};

// Ends a call: the operands still held are freed, their slots reset and taken off the level,
// and out becomes the working node. Operands moved into out must have been reset before.
inline int lse_finish_call(const LseOperands& ops, Func* out) {
  for (int i = 0; i < ops.k; ++i) func_free(ops.r(i));
  lse_clear_expressions(ops.r(0), ops.k);
  ops.lp->level_counts[ops.lp->level] -= ops.k;
  lse_set_work(ops.lp, *out);
  return 1;
}
