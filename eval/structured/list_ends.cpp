// The ends of a container: GET HEAD and GET TAIL copy the first or last member into a record
// variable, TAIL gives the handle of the last one. A GRAPH's last member is the last node of
// its chain; a TREE has no first element, and its last member is the root.

#include "eval/handlers.h"
#include "eval/structured/struct_access.h"

namespace {

// Form -1: a layer record; any other form: a block record. Without a container a block
// record keeps its values and gives its first value, a layer record gives 0.
double get_end(EvalContext& cx, Func* node, bool tail) {
  const Func* ref = &node->subs[1];
  const bool cells = node->form == -1;
  const LinkContainer* c = struct_container_of(struct_container_id(cx, node));
  if (!c) return cells ? 0.0 : struct_record_first(cx, ref);
  StructData d{nullptr, c->width};
  if (c->count != 0) {
    if (c->type == LINK_TREE) {
      if (tail) d = struct_data_of(link_tree_node_in(c, c->root), c->width);
    } else {
      d = struct_data_of(link_element_in(c, tail ? c->last : c->first), c->width);
    }
  }
  return struct_get_into(cx, ref, cells, d);
}

}  // namespace

double fn_struct_get_head(EvalContext& cx, Func* node) { return get_end(cx, node, false); }

double fn_struct_get_tail(EvalContext& cx, Func* node) { return get_end(cx, node, true); }

double fn_struct_tail(EvalContext& cx, Func* node) {
  const LinkContainer* c = struct_container_of(struct_container_id(cx, node));
  if (!c || c->count == 0) return 0.0;
  return c->type == LINK_TREE ? c->root : c->last;
}
