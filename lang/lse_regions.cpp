// Regions and iteration: the region nodes built from their level of the expression stack (the
// positions in written order, then the COST line, then the decision), the index sequence, and
// the OVER REGION, OVER INDEX and AT LOCATION blocks.
#include <cmath>

#include "expr/assign_list.h"
#include "lang/lse_node_helpers.h"
#include "lang/lse_parse_state.h"
#include "runtime/registry.h"

namespace {

int count(const LseParser* lp) { return lp->level_counts[lp->level]; }
Func* slot(LseParser* lp, int i) { return &lp->stack[lp->level_base + i]; }

void move_into(Func* to, Func* from) {
  *to = *from;
  func_init(from);
}

// Frees what is left on the level, empties it and makes out the working node.
void finish(LseParser* lp, Func* out) {
  for (int i = 0; i < count(lp); ++i) func_free(slot(lp, i));
  lp->level_counts[lp->level] = 0;
  func_free(&lp->work);
  lp->work = *out;
  lp->paren = 0;
}

// The region node of kind: the decision (the level's last element) as sub-expression 0; the
// first n positions go into coefficients 0 .. n-1 when they are all constants (positions
// false), else after the decision as sub-expressions, with coefs coefficients in all. as_subs
// (may be null) tells which.
int positioned(LseParser* lp, int kind, int n, int coefs, bool* as_subs, Func* node) {
  if (count(lp) < n + 1) return lse_errorf(lp, "parse error");
  bool constant = true;
  for (int i = 0; i < n; ++i) constant = constant && lse_is_constant(*slot(lp, i));
  if (as_subs) *as_subs = !constant;
  Func& out = *node;
  if (lse_make_node(lp, &out, kind, coefs, 1 + (constant ? 0 : n)) < 0) return -1;
  move_into(&out.subs[0], slot(lp, count(lp) - 1));
  for (int i = 0; i < n; ++i) {
    if (constant) out.coefs[i] = slot(lp, i)->coefs[0];
    else move_into(&out.subs[1 + i], slot(lp, i));
  }
  return 1;
}

// A layer reference of a cost form: the node's own variable, or a VARIABLE copy of it.
bool simple_layer(const LseParser* lp, const Func& ref) {
  return ref.sub_count == 0 && ref.second_var == 0 && ref.first_elem == 0 && lp->registry &&
         ref.first_var >= lp->registry->firstLayerCode;
}

int pop_layers(LseParser* lp, int n, Func* layers, const char* message) {
  for (int i = n - 1; i >= 0; --i) lse_ref_pop(lp, &layers[i], nullptr, nullptr);
  for (int i = 0; i < n; ++i) {
    if (!simple_layer(lp, layers[i])) {
      for (int j = 0; j < n; ++j) func_free(&layers[j]);
      return lse_errorf(lp, "%s", message);
    }
  }
  return 1;
}

Func as_variable(Func* ref) {
  Func f = *ref;
  func_init(ref);
  f.kind = FUNC_VARIABLE;
  return f;
}

}  // namespace

int lse_push_one(LseParser* lp) {
  func_free(&lp->work);
  if (func_create(&lp->work, FUNC_ONE, 0, 0) < 0) return lse_out_of_memory(lp);
  return lse_push(lp);
}

namespace {

// The positioned node of kind as it stands, as the working node.
int positioned_work(LseParser* lp, int kind, int n, int coefs) {
  Func out;
  if (positioned(lp, kind, n, coefs, nullptr, &out) < 0) return -1;
  finish(lp, &out);
  return 1;
}

}  // namespace

int lse_region_whole_map(LseParser* lp) { return positioned_work(lp, FUNC_REGION_WHOLE_MAP, 0, 0); }

int lse_region_rect(LseParser* lp) { return positioned_work(lp, FUNC_REGION_RECT, 4, 4); }

int lse_region_pair(LseParser* lp, int kind, int code) {
  Func out;
  if (positioned(lp, kind, 2, 3, nullptr, &out) < 0) return -1;
  out.coefs[2] = code;
  finish(lp, &out);
  return 1;
}

int lse_region_cost_surface(LseParser* lp, int layers, int wrapped) {
  // Level: row, column, cost, decision.
  if (count(lp) < 4 || layers < 1 || layers > 3 || lp->ref_count < layers)
    return lse_errorf(lp, "parse error");
  Func refs[3];
  if (pop_layers(lp, layers, refs, "Only simple layer variables supported for cost surfaces") < 0)
    return -1;
  const bool constant = lse_is_constant(*slot(lp, 0)) && lse_is_constant(*slot(lp, 1));
  Func out;
  if (lse_make_node(lp, &out, FUNC_REGION_COST_SURFACE, 3, 2 + (constant ? 0 : 2) + layers - 1) <
      0) {
    for (Func& r : refs) func_free(&r);
    return -1;
  }
  move_into(&out.subs[0], slot(lp, 3));
  move_into(&out.subs[1], slot(lp, 2));
  int j = 2;
  if (constant) {
    out.coefs[0] = slot(lp, 0)->coefs[0];
    out.coefs[1] = slot(lp, 1)->coefs[0];
  } else {
    move_into(&out.subs[j++], slot(lp, 0));
    move_into(&out.subs[j++], slot(lp, 1));
    out.form = 1;
  }
  out.coefs[2] = wrapped ? 3 : 0;
  lse_take_variable_fields(&out, refs[0]);
  func_free(&refs[0]);
  for (int i = 1; i < layers; ++i) out.subs[j++] = as_variable(&refs[i]);
  finish(lp, &out);
  return 1;
}

int lse_region_least_cost(LseParser* lp, int layers, int wrapped, bool corridor) {
  Func refs[2];
  if (layers < 0 || layers > 2 || lp->ref_count < layers) return lse_errorf(lp, "parse error");
  // Level: row, column, then the cost when no layer is given, then the decision.
  const int needed = layers == 0 ? 4 : 3;
  if (count(lp) < needed) return lse_errorf(lp, "parse error");
  if (pop_layers(lp, layers, refs, "Only simple layer variables supported for least cost paths") <
      0)
    return -1;
  const int kind = layers == 0 ? FUNC_REGION_LEAST_COST_PATH : FUNC_REGION_LEAST_COST_PATH_2;
  Func out;
  if (lse_make_node(lp, &out, kind, 1, layers == 2 ? 5 : 4) < 0) {
    for (int i = 0; i < layers; ++i) func_free(&refs[i]);
    return -1;
  }
  move_into(&out.subs[0], slot(lp, needed - 1));
  if (layers == 0) move_into(&out.subs[1], slot(lp, 2));
  else out.subs[1] = as_variable(&refs[0]);
  move_into(&out.subs[2], slot(lp, 0));
  move_into(&out.subs[3], slot(lp, 1));
  if (layers == 2) out.subs[4] = as_variable(&refs[1]);
  out.coefs[0] = wrapped ? 3 : 0;
  out.form = corridor ? 2 : 0;
  finish(lp, &out);
  return 1;
}

int lse_number_list_add(LseParser* lp, double value) {
  if (lp->key_count >= LSE_MAX_KEYS) return lse_errorf(lp, "Too many values in a number list");
  lp->keys[lp->key_count++] = value;
  return 1;
}

int lse_region_location_numbers(LseParser* lp, int first_key) {
  if (count(lp) < 1) return lse_errorf(lp, "parse error");
  Func out;
  const int n = lp->key_count - first_key;
  if (lse_make_node(lp, &out, FUNC_REGION_LOCATION_LIST, n, 1) < 0) return -1;
  for (int i = 0; i < n; ++i) out.coefs[i] = lp->keys[first_key + i];
  lp->key_count = first_key;
  move_into(&out.subs[0], slot(lp, count(lp) - 1));
  finish(lp, &out);
  return 1;
}

int lse_region_location_lines(LseParser* lp) {
  // Level: the decision, then the lines.
  if (count(lp) < 1) return lse_errorf(lp, "parse error");
  int folded = 0;
  for (int i = 1; i < count(lp); ++i) {
    const int k = slot(lp, i)->kind;
    if (k == FUNC_ZERO || k == FUNC_ONE || lse_is_constant(*slot(lp, i))) ++folded;
  }
  Func out;
  if (lse_make_node(lp, &out, FUNC_REGION_LOCATION_LIST, folded, count(lp) - folded) < 0) return -1;
  move_into(&out.subs[0], slot(lp, 0));
  int c = 0, s = 1;
  for (int i = 1; i < count(lp); ++i) {
    Func* line = slot(lp, i);
    if (line->kind == FUNC_ZERO || line->kind == FUNC_ONE || lse_is_constant(*line)) {
      out.coefs[c++] = line->kind == FUNC_ZERO  ? 0.0
                       : line->kind == FUNC_ONE ? 1.0
                                                : line->coefs[0];
      func_free(line);
    } else {
      move_into(&out.subs[s++], line);
    }
  }
  finish(lp, &out);
  return 1;
}

int lse_region_location_variable(LseParser* lp) {
  // Level: the count expression, the decision; the variable is on the reference stack.
  if (count(lp) < 2 || lp->ref_count < 1) return lse_errorf(lp, "parse error");
  Func ref;
  lse_ref_pop(lp, &ref, nullptr, nullptr);
  const LseFreeOnExit release{&ref};
  if (ref.sub_count > 0 || ref.second_var != 0)
    return lse_errorf(lp, "Cannot use complex variable specification in location list");
  const int e = registry_index_of_code(lp->registry, ref.first_var, ref.first_elem);
  if (e < 0 || e >= lp->registry->numDefinedVars || ref.first_var < VAR_CODE_FIRST_GLOBAL)
    return lse_errorf(lp, "Variable of a location list must be a global variable or constant");
  Func out;
  if (lse_make_node(lp, &out, FUNC_REGION_LOCATION_LIST, 1, 2) < 0) return -1;
  out.coefs[0] = e;
  move_into(&out.subs[0], slot(lp, 1));
  move_into(&out.subs[1], slot(lp, 0));
  lse_take_variable_fields(&out, ref);
  out.form = 2;
  finish(lp, &out);
  return 1;
}

int lse_region_location(LseParser* lp) {
  if (count(lp) < 2) return lse_errorf(lp, "parse error");
  Func out;
  if (lse_make_node(lp, &out, FUNC_REGION_LOCATION_LIST, 0, 2) < 0) return -1;
  move_into(&out.subs[0], slot(lp, 1));
  move_into(&out.subs[1], slot(lp, 0));
  finish(lp, &out);
  return 1;
}

int lse_index_sequence(LseParser* lp) {
  bool as_subs;
  Func out;
  if (positioned(lp, FUNC_INDEX_SEQUENCE, 2, 3, &as_subs, &out) < 0) return -1;
  // With constant bounds they sit one place on: coefficient 0 marks a sequence not started.
  if (!as_subs) {
    out.coefs[2] = out.coefs[1];
    out.coefs[1] = out.coefs[0];
  } else {
    out.coefs[1] = 0;
    out.coefs[2] = 0;
  }
  out.coefs[0] = -1;
  finish(lp, &out);
  return 1;
}

int lse_region_keyword(LseParser* lp, bool is_static) {
  Func& w = lp->work;
  if (!is_static) return 1;
  // Static lists are one higher: 1 for numbers and lines, 3 for a variable.
  w.form = static_cast<int16_t>(w.kind == FUNC_REGION_LOCATION_LIST ? w.form + 1 : 1);
  return 1;
}

int lse_cell_expr_region(LseParser* lp) {
  Func* region = func_new();
  if (!region) return lse_out_of_memory(lp);
  *region = lp->work;
  func_init(&lp->work);
  func_delete(lp->ce.region);
  lp->ce.region = region;
  return 1;
}

int lse_iterating_block(LseParser* lp, int kind) {
  if (count(lp) < 1) return lse_errorf(lp, "parse error");
  const char* create = kind == FUNC_OVER_REGION  ? "Error creating over region function"
                       : kind == FUNC_OVER_INDEX ? "Error creating over index sequence function"
                                                 : "Error creating at location function";
  const char* setup = kind == FUNC_OVER_REGION  ? "Error setting up over region function"
                      : kind == FUNC_OVER_INDEX ? "Error setting up over index sequence function"
                                                : "Error setting up at location function";
  Func out;
  if (lse_make_node(lp, &out, kind, 0, 1) < 0) return -1;
  if (lse_collect_block(lp, 1, &out.list, create, setup) < 0) {
    func_free(&out);
    return -1;
  }
  move_into(&out.subs[0], slot(lp, 0));
  finish(lp, &out);
  return 1;
}
