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
