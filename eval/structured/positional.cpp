// Positional access: REMOVE AT INDEX, GET AT INDEX and POS AT INDEX. Positions count from 0
// at the first element along the chain; the walk is bounded by the chain, never by the count.

#include "eval/handlers.h"
#include "eval/structured/struct_access.h"

double fn_struct_remove_at_index(EvalContext& cx, Func* node) {
  LinkContainer* c = nullptr;
  int32_t n = 0;
  if (!struct_container_and_int(cx, node, &c, &n) || !c) return 0.0;
  LinkElement* e = link_element_at(c, n);
  return e && link_remove_chain_element(c, e) ? 1.0 : 0.0;
}

double fn_struct_pos_at_index(EvalContext& cx, Func* node) {
  LinkContainer* c = nullptr;
  int32_t n = 0;
  if (!struct_container_and_int(cx, node, &c, &n)) return 0.0;
  const LinkElement* e = c ? link_element_at(c, n) : nullptr;
  return e ? e->id : 0.0;
}

// The position is evaluated whatever the handle and the record variable are.
double fn_struct_get_at_index(EvalContext& cx, Func* node) {
  const int32_t cid = struct_container_id(cx, node);
  const int32_t n = fn_struct_sub_int(cx, node, 2);
  const Func* ref = &node->subs[1];
  const int32_t code = ref->first_var;
  const bool cells = node->form == -1;
  if (code == 0) return 0.0;
  if (cells ? !(frame_has_code(cx.frame, code) && cx.frame->slots[code])
            : !fn_record_storage(cx, ref).data) {
    return 0.0;
  }
  const LinkContainer* c = struct_container_of(cid);
  if (!c) return 0.0;
  return struct_get_into(cx, ref, cells, struct_data_of(link_element_at(c, n), c->width));
}
