// REMOVE (REMOVE NODE, REMOVE LINK), REMOVE HEAD and REMOVE TAIL.

#include "eval/handlers.h"
#include "eval/structured/struct_access.h"

double fn_struct_remove(EvalContext& cx, Func* node) {
  LinkContainer* c = nullptr;
  int32_t id = 0;
  if (!struct_container_and_int(cx, node, &c, &id) || !c || id == 0) return 0.0;
  if (node->form != 0) {
    if (c->type != LINK_GRAPH) return 0.0;
    if (link_remove_edge(c, id)) return 1.0;
    return fn_struct_report_handle(node, id, HandleType::Edge);
  }
  if (link_remove_element(c, id)) return 1.0;
  return fn_struct_report_handle(node, id,
                                 c->type == LINK_TREE ? HandleType::TreeNode : HandleType::Element);
}

// REMOVE HEAD takes the first element of the chain (a TREE has none); REMOVE TAIL the last
// element of the chain, a GRAPH's last node with its edges, or a TREE's root with the whole
// tree.
double fn_struct_remove_head(EvalContext& cx, Func* node) {
  LinkContainer* c = struct_container_of(struct_container_id(cx, node));
  return c && c->first != 0 && link_remove_element(c, c->first) ? 1.0 : 0.0;
}

double fn_struct_remove_tail(EvalContext& cx, Func* node) {
  LinkContainer* c = struct_container_of(struct_container_id(cx, node));
  if (!c) return 0.0;
  const LinkId end = c->type == LINK_TREE ? c->root : c->last;
  return end != 0 && link_remove_element(c, end) ? 1.0 : 0.0;
}
