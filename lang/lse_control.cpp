// Control statements: IF THEN ELSE, IF blocks with ELSE and ELSE IF, WHILE, SWITCH, WAIT
// UNTIL, PAUSE, DEBUG, RECOMPUTE and CRITICAL SECTION, and the collecting of a block's
// statements from the expression stack into an assignment list.
#include <cmath>

#include "expr/assign_list.h"
#include "lang/lse_node_helpers.h"
#include "lang/lse_parse_state.h"

namespace {

// Case values of one SWITCH may lie at most this far apart: one holder node per value.
constexpr double kMaxSwitchSpan = 65536;

int count(const LseParser* lp) { return lp->level_counts[lp->level]; }
Func* first_slot(LseParser* lp) { return &lp->stack[lp->level_base]; }

// Re-initialises the current level's slots (their contents have moved) and empties it.
void clear_level(LseParser* lp) {
  lse_clear_expressions(first_slot(lp), count(lp));
  lp->level_counts[lp->level] = 0;
}

// Makes the working node out.
void set_work(LseParser* lp, Func* out) {
  func_free(&lp->work);
  lp->work = *out;
  func_init(out);
}

// The working node taken as an operand (the working node is reset).
Func take_work(LseParser* lp) {
  Func f = lp->work;
  func_init(&lp->work);
  return f;
}

}  // namespace

int lse_collect_block(LseParser* lp, int skip, AssignmentList** out, const char* create_message,
                      const char* setup_message) {
  *out = nullptr;
  AssignmentList* list = assign_list_new();
  if (!list) return lse_errorf(lp, "%s", create_message);
  const int n = count(lp) - skip;
  if (n > 0 && assign_list_alloc(list, n) < 0) {
    assign_list_delete(list);
    return lse_errorf(lp, "%s", setup_message);
  }
  for (int i = 0; i < n; ++i) {
    const int k = lp->level_base + skip + i;
    list->expressions[i] = lp->stack[k];
    func_init(&lp->stack[k]);
    list->target_vars[i] = lp->sub_target_vars[k];
    list->target_elems[i] = lp->sub_target_elems[k];
    list->index_vars[i] = lp->sub_index_vars[k];
    list->target_strides[i] = lp->sub_target_strides[k];
    list->index_strides[i] = lp->sub_index_strides[k];
  }
  *out = list;
  return 1;
}

int lse_push_checked(LseParser* lp, bool period) {
  if (lp->level_base + count(lp) >= MAX_SUBSPECS)
    return lse_errorf(lp, period ? "Too Many subfunctions!! - increase MAX_SUBSPECS."
                                 : "Too Many subfunctions!! - increase MAX_SUBSPECS");
  return lse_push(lp);
}

int lse_if_then_else(LseParser* lp) {
  if (count(lp) < 3) return lse_errorf(lp, "parse error");
  Func out;
  if (lse_make_node(lp, &out, FUNC_IF_THEN_ELSE, 0, 3) < 0) return -1;
  Func* from = first_slot(lp) + count(lp) - 3;
  for (int i = 0; i < 3; ++i) {
    out.subs[i] = from[i];
    func_init(&from[i]);
  }
  lp->level_counts[lp->level] -= 3;
  set_work(lp, &out);
  return 1;
}

namespace {

// Moves the THEN statements of the level into out's list and the condition (the level's first
// node) into out's first operand. 1, or -1 with out freed.
int take_if_parts(LseParser* lp, Func* out, const char* setup_failure) {
  if (lse_collect_block(lp, 1, &out->list, "Error creating IF function", setup_failure) < 0) {
    func_free(out);
    return -1;
  }
  out->subs[0] = *first_slot(lp);
  func_init(first_slot(lp));
  return 1;
}

}  // namespace

int lse_if_block(LseParser* lp, int kind) {
  if (count(lp) < 1) return lse_errorf(lp, "parse error");
  Func out;
  if (lse_make_node(lp, &out, FUNC_DECISION_IF, 0, 1) < 0) return -1;
  if (take_if_parts(lp, &out, "Error setting up condition function") < 0) return -1;
  out.kind = static_cast<FuncKind>(kind);
  clear_level(lp);
  set_work(lp, &out);
  return 1;
}

int lse_if_else(LseParser* lp, bool else_if) {
  AssignmentList* else_list = nullptr;
  if (else_if) {
    // The ELSE list is the one DECISION IF of the chain's next link, run for its effect.
    else_list = assign_list_new();
    if (!else_list) return lse_errorf(lp, "Error creating IF function");
    if (assign_list_alloc(else_list, 1) < 0) {
      assign_list_delete(else_list);
      return lse_errorf(lp, "Error setting up IF function");
    }
    else_list->expressions[0] = take_work(lp);
    else_list->target_vars[0] = ASSIGN_TMP_CODE;
    else_list->target_elems[0] = 0;
    else_list->index_vars[0] = 0;
    else_list->target_strides[0] = 1;
    else_list->index_strides[0] = 0;
  } else if (lse_collect_block(lp, 0, &else_list, "Error creating IF function",
                               "Error setting up IF function") < 0) {
    return -1;
  }
  // The ELSE level is closed; the condition and the THEN statements are on the level below.
  lp->level_counts[lp->level] = 0;
  lse_level_close(lp);
  Func out;
  if (lse_make_node(lp, &out, FUNC_DECISION_IF, 0, 2) < 0 || count(lp) < 1) {
    assign_list_delete(else_list);
    func_free(&out);
    return count(lp) < 1 ? lse_errorf(lp, "parse error") : -1;
  }
  out.subs[1].list = else_list;
  if (take_if_parts(lp, &out, "Error setting up IF function") < 0) return -1;
  clear_level(lp);
  set_work(lp, &out);
  return 1;
}

int lse_switch_case(LseParser* lp, double value, bool has_next) {
  Func node;
  if (lse_make_node(lp, &node, FUNC_VARIABLE, 0, has_next ? 2 : 1) < 0) return -1;
  if (lse_make_node(lp, &node.subs[0], FUNC_CONSTANT, 1, 0) < 0) {
    func_free(&node);
    return -1;
  }
  node.subs[0].coefs[0] = value;
  if (lse_collect_block(lp, 0, &node.list, "Error creating switch function",
                        "Error setting up switch function") < 0) {
    func_free(&node);
    return -1;
  }
  if (has_next) node.subs[1] = take_work(lp);
  clear_level(lp);
  lse_level_close(lp);
  set_work(lp, &node);
  return 1;
}

int lse_switch_end(LseParser* lp) {
  Func chain = take_work(lp);
  const LseFreeOnExit release{&chain};
  if (count(lp) < 1) return lse_errorf(lp, "parse error");
  double lo = 0, hi = 0;
  bool first = true;
  for (const Func* c = &chain; c; c = c->sub_count > 1 ? &c->subs[1] : nullptr) {
    const double v = std::trunc(c->subs[0].coefs[0]);
    if (!(std::fabs(v) <= 2147483647.0))
      return lse_errorf(lp, "Class value of a switch outside the integer range");
    if (first || v < lo) lo = v;
    if (first || v > hi) hi = v;
    first = false;
  }
  if (hi - lo >= kMaxSwitchSpan)
    return lse_errorf(lp, "Class values of a switch lie too far apart");
  const int l = static_cast<int>(lo);
  const int holders = static_cast<int>(hi) - l + 1;
  Func out;
  if (lse_make_node(lp, &out, FUNC_SWITCH, 1, holders + 1) < 0) return -1;
  out.coefs[0] = l;
  for (Func* c = &chain; c; c = c->sub_count > 1 ? &c->subs[1] : nullptr) {
    const int j = static_cast<int>(std::trunc(c->subs[0].coefs[0])) - l + 1;
    if (out.subs[j].list) {
      func_free(&out);
      return lse_errorf(lp, "Same class value used more than once in a switch");
    }
    out.subs[j].list = c->list;
    c->list = nullptr;
  }
  out.subs[0] = *first_slot(lp);
  func_init(first_slot(lp));
  clear_level(lp);
  set_work(lp, &out);
  return 1;
}

int lse_condition_construct(LseParser* lp, int kind) {
  Func out;
  if (lse_make_node(lp, &out, kind, kind == FUNC_PAUSE ? 1 : 0, 1) < 0) return -1;
  out.subs[0] = take_work(lp);
  if (kind == FUNC_PAUSE) out.coefs[0] = -1.0;
  set_work(lp, &out);
  return 1;
}

int lse_plain_construct(LseParser* lp, int kind, double value) {
  Func out;
  const bool coef = kind == FUNC_PAUSE || kind == FUNC_CRITICAL_SECTION;
  if (lse_make_node(lp, &out, kind, coef ? 1 : 0, 0) < 0) return -1;
  if (coef) out.coefs[0] = value;
  set_work(lp, &out);
  return 1;
}

int lse_pause_duration(LseParser* lp, bool with_condition) {
  Func duration;
  Func condition;
  func_init(&condition);
  if (with_condition) {
    // The duration was pushed; the condition is the working node.
    if (count(lp) < 1) return lse_errorf(lp, "parse error");
    Func* slot = first_slot(lp) + count(lp) - 1;
    duration = *slot;
    func_init(slot);
    --lp->level_counts[lp->level];
    condition = take_work(lp);
  } else {
    duration = take_work(lp);
  }
  const bool constant = lse_is_constant(duration);
  const int subs = (with_condition ? 1 : 0) + (constant ? 0 : (with_condition ? 1 : 2));
  Func out;
  if (lse_make_node(lp, &out, FUNC_PAUSE, 1, subs) < 0) {
    func_free(&duration);
    func_free(&condition);
    return -1;
  }
  int j = 0;
  if (with_condition) out.subs[j++] = condition;
  if (constant) {
    out.coefs[0] = duration.coefs[0];
    func_free(&duration);
  } else {
    if (!with_condition) func_create(&out.subs[j++], FUNC_ONE, 0, 0);
    out.subs[j] = duration;
  }
  set_work(lp, &out);
  return 1;
}
