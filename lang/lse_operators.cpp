// Expression operators: operands taken from the expression stack, constants folded, chains of
// like operators merged into one node of many terms.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lang/lse_node_helpers.h"
#include "lang/lse_parse_state.h"
#include "runtime/registry.h"

namespace {

// A LINEAR node stands for coefs[0] * v + coefs[1]; the folding below relies on this layout. With
// sub-expressions present the node does not count as linear, so its two coefficients are not
// folded.
bool is_linear(const Func& f) {
  return f.kind == FUNC_LINEAR && f.coef_count >= 2 && f.sub_count == 0;
}
// Slope exactly 1 and offset exactly 0, the bare variable. Power needs this strict form because
// the node it builds carries over the variable's fields but neither of these two coefficients.
bool is_simple_variable(const Func& f) {
  return is_linear(f) && f.coefs[0] == 1.0 && f.coefs[1] == 0.0;
}

// Counts the current nesting level only; operands of enclosing levels lie below level_base.
int count(const LseParser* lp) { return lp->level_counts[lp->level]; }
// Slot 0 is the rightmost operand, the last one pushed. With level_base 4 and three operands,
// slot(lp, 0) is stack[6] and slot(lp, 2) is stack[4]. The index moves with the level's count, so
// pointers must be taken before the count changes.
Func* slot(LseParser* lp, int from_top) {
  return &lp->stack[lp->level_base + count(lp) - 1 - from_top];
}

// Takes n operands off the level (their slots are left initialised) and makes out the working
// node.
void finish(LseParser* lp, int n, Func* out) {
  // The slots are reset, not freed: callers have already moved or freed their contents. This must
  // precede the decrement, since slot() counts down from the current top.
  for (int i = 0; i < n; ++i) func_init(slot(lp, i));
  lp->level_counts[lp->level] -= n;
  func_free(&lp->work);
  lp->work = *out;
}

// Run before any slot() call, which would otherwise reach below level_base into an enclosing
// level's operands.
int need(LseParser* lp, int n) {
  if (count(lp) < n) return lse_errorf(lp, "parse error");
  return 1;
}

// The terms a merge takes from an operand: an n-ary node's terms, or the operand itself.
struct Terms {
  Func* nodes;
  int n;
};
// Merging applies to one layer only: a term that is itself an n-ary node stays nested. Nothing is
// copied, so the result is valid only while f keeps its array.
Terms terms_of(Func* f, bool merge) { return merge ? Terms{f->subs, f->sub_count} : Terms{f, 1}; }

// A new n-ary node of kind and form from the terms of a then b; the terms of b get their
// multipliers times s. Merged operands lose their arrays; the terms move.
int nary(LseParser* lp, int kind, int form, Func* a, bool merge_a, Func* b, bool merge_b,
         double s) {
  const Terms ta = terms_of(a, merge_a);
  const Terms tb = terms_of(b, merge_b);
  Func out;
  func_init(&out);
  int32_t coefs = 0;
  int32_t subs = 0;
  // Growing in place needs a left node that already has terms and no coefficients, and a kind
  // whose node of the joined size has no coefficients and exactly that many sub-expressions. Three
  // terms plus one must give subs == 4; otherwise a new node is created and the left terms are
  // moved over.
  const bool in_place = merge_a && ta.n > 0 && a->coef_count == 0 &&
                        func_kind_counts(kind, 0, ta.n + tb.n, &coefs, &subs) && coefs == 0 &&
                        subs == ta.n + tb.n;
  if (in_place) {
    // A chain of like operators grows the left node's array: linear in the chain's length.
    void* grown = a->subs;
    if (!lse_grow_array(&grown, ta.n, tb.n, sizeof(Func))) return lse_out_of_memory(lp);
    out.kind = static_cast<FuncKind>(kind);
    out.subs = static_cast<Func*>(grown);
    out.sub_count = subs;
    // The array now belongs to out; without this the cleanup loop below would free it.
    a->subs = nullptr;
  } else if (func_create(&out, kind, 0, ta.n + tb.n) < 0) {
    return lse_out_of_memory(lp);
  }
  out.form = static_cast<int16_t>(form);
  if (!in_place)
    for (int i = 0; i < ta.n; ++i) out.subs[i] = ta.nodes[i];
  // The multiplier is scaled per term, so a subtracted sum is spread out: for a - (b + c) with
  // multipliers of 1, the terms become a, b, c with 1, -1, -1.
  for (int i = 0; i < tb.n; ++i) {
    out.subs[ta.n + i] = tb.nodes[i];
    out.subs[ta.n + i].multiplier *= s;
  }
  // A merged operand has given up its terms, so just its emptied arrays are freed. An unmerged one
  // lives on whole as a term of out, so its slot is merely reset.
  for (Func* f : {a, b}) {
    if ((f == a && merge_a) || (f == b && merge_b)) {
      std::free(f->subs);
      std::free(f->coefs);
    }
    func_init(f);
  }
  finish(lp, 2, &out);
  return 1;
}

// One operand (1 the left, 0 the right) becomes the result, a folded LINEAR or CONSTANT; the
// other is freed.
int keep(LseParser* lp, int which) {
  Func* kept = slot(lp, which);
  Func* other = slot(lp, 1 - which);
  Func out = *kept;
  func_init(kept);
  func_free(other);
  finish(lp, 2, &out);
  return 1;
}

// The node is created before the operands are freed, so running out of memory leaves both on the
// level. The value arrives by copy and outlives the coefficients it was computed from.
int fold_constant(LseParser* lp, double value) {
  Func out;
  func_init(&out);
  if (func_create(&out, FUNC_CONSTANT, 1, 0) < 0) return lse_out_of_memory(lp);
  out.coefs[0] = value;
  func_free(slot(lp, 1));
  func_free(slot(lp, 0));
  finish(lp, 2, &out);
  return 1;
}

// Addition with sign s (form 0, multipliers changed) or OR (form 1, multipliers kept).
int add_like(LseParser* lp, double s, int form) {
  if (need(lp, 2) < 0) return -1;
  Func* a = slot(lp, 1);
  Func* b = slot(lp, 0);
  const double m = form == 0 ? s : 1.0;
  if (lse_is_constant(*a) && lse_is_constant(*b))
    return fold_constant(lp, a->coefs[0] + m * b->coefs[0]);
  if (is_linear(*a) && lse_is_constant(*b)) {
    a->coefs[1] += m * b->coefs[0];
    return keep(lp, 1);
  }
  // The sign applies to the whole right operand, slope and offset, before the left constant is
  // added. For 5 - (2x + 3), m is -1: the slope becomes -2 and the offset -3 + 5 = 2.
  if (lse_is_constant(*a) && is_linear(*b)) {
    b->coefs[0] *= m;
    b->coefs[1] = m * b->coefs[1] + a->coefs[0];
    return keep(lp, 0);
  }
  const bool sa = a->kind == FUNC_SUM;
  const bool sb = b->kind == FUNC_SUM;
  return nary(lp, FUNC_SUM, form, a, sa, b, sb, m);
}

// Multiplication (form 0) or AND (form 1).
int multiply_like(LseParser* lp, int form) {
  if (need(lp, 2) < 0) return -1;
  Func* a = slot(lp, 1);
  Func* b = slot(lp, 0);
  if (lse_is_constant(*a) && lse_is_constant(*b))
    return fold_constant(lp, a->coefs[0] * b->coefs[0]);
  // Slope and offset are both scaled: (2x + 1) * 3 becomes 6x + 3.
  if (is_linear(*a) && lse_is_constant(*b)) {
    a->coefs[0] *= b->coefs[0];
    a->coefs[1] *= b->coefs[0];
    return keep(lp, 1);
  }
  if (lse_is_constant(*a) && is_linear(*b)) {
    b->coefs[0] *= a->coefs[0];
    b->coefs[1] *= a->coefs[0];
    return keep(lp, 0);
  }
  return nary(lp, FUNC_PRODUCT, form, a, a->kind == FUNC_PRODUCT, b, b->kind == FUNC_PRODUCT, 1.0);
}

// A node of kind with the two operands as sub-expressions in the order given.
int two_subs(LseParser* lp, int kind, Func* first, Func* second) {
  Func out;
  func_init(&out);
  if (func_create(&out, kind, 0, 2) < 0) return lse_out_of_memory(lp);
  out.subs[0] = *first;
  out.subs[1] = *second;
  func_init(first);
  func_init(second);
  finish(lp, 2, &out);
  return 1;
}

// A node of kind in variable form on the simple variable a, with coefficients.
int variable_form(LseParser* lp, int kind, const Func& a, std::initializer_list<double> coefs) {
  Func out;
  func_init(&out);
  if (func_create(&out, kind, static_cast<int>(coefs.size()), 0) < 0 ||
      out.coef_count != static_cast<int>(coefs.size()))
    return lse_out_of_memory(lp);
  int i = 0;
  for (double c : coefs) out.coefs[i++] = c;
  out.first_var = a.first_var;
  out.first_elem = a.first_elem;
  out.stride = a.stride;
  out.location_slot = a.location_slot;
  func_free(slot(lp, 1));
  func_free(slot(lp, 0));
  finish(lp, 2, &out);
  return 1;
}

}  // namespace

// The working node moves to the first free place of the level and is then reset, so its arrays
// have one owner. When the stack is full it stays in lp->work.
int lse_push(LseParser* lp) {
  if (lp->level_base + count(lp) >= MAX_SUBSPECS)
    return lse_errorf(lp, "Too Many subfunctions!! - increase MAX_SUBSPECS");
  lp->stack[lp->level_base + count(lp)] = lp->work;
  func_init(&lp->work);
  ++lp->level_counts[lp->level];
  return 1;
}

int lse_op_add(LseParser* lp, int sign) { return add_like(lp, sign < 0 ? -1.0 : 1.0, 0); }
int lse_op_or(LseParser* lp) { return add_like(lp, 1.0, 1); }
int lse_op_multiply(LseParser* lp) { return multiply_like(lp, 0); }
int lse_op_and(LseParser* lp) { return multiply_like(lp, 1); }

int lse_op_divide(LseParser* lp) {
  if (need(lp, 2) < 0) return -1;
  Func* a = slot(lp, 1);
  Func* b = slot(lp, 0);
  // A constant divisor folds into a constant or linear left side: (6x + 4) / 2 becomes 3x + 2.
  // Zero is refused beforehand, so no infinite coefficient is stored.
  if ((lse_is_constant(*a) || is_linear(*a)) && lse_is_constant(*b)) {
    const double d = b->coefs[0];
    if (d == 0.0) return lse_errorf(lp, "Cannot divide by zero!");
    if (lse_is_constant(*a)) return fold_constant(lp, a->coefs[0] / d);
    a->coefs[0] /= d;
    a->coefs[1] /= d;
    return keep(lp, 1);
  }
  // Division groups from the left, so a / b / c becomes one node with the terms a, b, c. A right
  // operand that is itself a division is never merged: a / (b / c) must keep its grouping.
  if (a->kind == FUNC_DIVIDE) return nary(lp, FUNC_DIVIDE, 0, a, true, b, false, 1.0);
  return nary(lp, FUNC_DIVIDE, 0, a, false, b, false, 1.0);
}

int lse_op_power(LseParser* lp) {
  if (need(lp, 2) < 0) return -1;
  Func* a = slot(lp, 1);
  Func* b = slot(lp, 0);
  if (lse_is_constant(*a) && lse_is_constant(*b))
    return fold_constant(lp, std::pow(a->coefs[0], b->coefs[0]));
  if (is_simple_variable(*a) && lse_is_constant(*b))
    return variable_form(lp, FUNC_POWER, *a, {b->coefs[0], 0.0, 1.0});
  return two_subs(lp, FUNC_POWER, a, b);
}

int lse_op_modulo(LseParser* lp) {
  if (need(lp, 2) < 0) return -1;
  Func* a = slot(lp, 1);
  Func* b = slot(lp, 0);
  if (lse_is_constant(*a) && lse_is_constant(*b)) {
    double v;
    if (lse_fold_remainder(lp, a->coefs[0], b->coefs[0], &v) < 0) return -1;
    return fold_constant(lp, v);
  }
  // An offset of zero is required, as the node keeps just the inverse of the slope: a slope of 4
  // is stored as 0.25. An offset would be lost, so such operands go to the general form.
  if (is_linear(*a) && a->coefs[1] == 0.0 && lse_is_constant(*b)) {
    if (a->coefs[0] == 0.0) return lse_errorf(lp, "Cannot divide by 0!");
    return variable_form(lp, FUNC_MODULO, *a, {b->coefs[0], 1.0 / a->coefs[0]});
  }
  return two_subs(lp, FUNC_MODULO, a, b);
}

int lse_op_compare(LseParser* lp, int relation, int paren) {
  if (need(lp, 2) < 0) return -1;
  Func* a = slot(lp, 1);
  Func* b = slot(lp, 0);
  if (lse_merge_relation_terms(lp, a, b, relation, paren != 0) < 0) return -1;
  // The count drops only after the merge has succeeded; on failure both operands are still
  // counted.
  lp->level_counts[lp->level] -= 2;
  lp->paren = 0;
  return 1;
}

int lse_op_not(LseParser* lp) {
  if (need(lp, 1) < 0) return -1;
  Func* a = slot(lp, 0);
  if (lse_is_constant(*a)) {
    // Any nonzero constant counts as true: 3 gives 0, and 0 gives 1.
    const double v = a->coefs[0] == 0.0 ? 1.0 : 0.0;
    func_free(a);
    --lp->level_counts[lp->level];
    lp->paren = 1;
    return lse_constant_node(lp, v);
  }
  // A non-constant operand becomes a relation with a constant zero as its right side. That zero is
  // a local node, not a stack slot, so it must be freed here if the merge fails and only one
  // operand leaves the level.
  Func zero;
  func_init(&zero);
  if (func_create(&zero, FUNC_CONSTANT, 1, 0) < 0) return lse_out_of_memory(lp);
  if (lse_merge_relation_terms(lp, a, &zero, 1, true) < 0) {
    func_free(&zero);
    return -1;
  }
  --lp->level_counts[lp->level];
  lp->paren = 1;
  return 1;
}

int lse_op_conditional(LseParser* lp) {
  if (need(lp, 3) < 0) return -1;
  Func out;
  func_init(&out);
  if (func_create(&out, FUNC_IF_THEN_ELSE, 0, 3) < 0) return lse_out_of_memory(lp);
  for (int i = 0; i < 3; ++i) {
    // Slot 2 is the deepest of the three, so the sub-expressions keep source order. These are
    // plain copies of the nodes; finish then resets the slots, leaving out as sole owner.
    out.subs[i] = *slot(lp, 2 - i);
  }
  finish(lp, 3, &out);
  return 1;
}

int lse_op_matrix_equal(LseParser* lp) {
  Func right, left;
  // The right side was referenced last and so comes off the stack first.
  lse_ref_pop(lp, &right, nullptr, nullptr);
  lse_ref_pop(lp, &left, nullptr, nullptr);
  // Every return below frees both references, so out may take over only plain values from the
  // right one.
  const LseFreeOnExit release{&left, &right};
  for (const Func* f : {&left, &right}) {
    if (f->sub_count > 0 || f->second_var != 0)
      return lse_errorf(lp,
                        "Cannot use complex variable specification in a matrix equality function");
  }
  for (const Func* f : {&left, &right}) {
    const int e = registry_index_of_code(lp->registry, f->first_var, f->first_elem);
    if (e < 0 || e >= lp->registry->numDefinedVars || f->first_var < VAR_CODE_FIRST_GLOBAL)
      return lse_errorf(lp, "Variables of a matrix equality must be a global variable or constant");
  }
  Func out;
  func_init(&out);
  if (func_create(&out, FUNC_MATRIX_EQUAL, 2, 0) < 0) return lse_out_of_memory(lp);
  lse_take_variable_fields(&out, left);
  out.second_var = right.first_var;
  out.second_elem = right.first_elem;
  func_free(&lp->work);
  lp->work = out;
  return 1;
}
