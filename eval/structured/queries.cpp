// SIZE, IS EMPTY and FIRST. Form 0 asks about the elements (a TREE's nodes), any other form
// about the edges; a container that is not a GRAPH has no edges.

#include "eval/handlers.h"
#include "eval/structured/struct_ref.h"

double fn_struct_size(EvalContext& cx, Func* node) {
  const LinkContainer* c = fn_struct_read(cx, node);
  if (!c) return 0.0;
  return node->form == 0 ? c->count : c->edge_count;
}

double fn_struct_is_empty(EvalContext& cx, Func* node) {
  const LinkContainer* c = fn_struct_read(cx, node);
  if (!c) return 1.0;
  return (node->form == 0 ? c->count : c->edge_count) > 0 ? 0.0 : 1.0;
}

double fn_struct_first(EvalContext& cx, Func* node) {
  const LinkContainer* c = fn_struct_read(cx, node);
  if (!c) return 0.0;
  if (node->form != 0) return c->edge_count > 0 ? c->first_edge : 0.0;
  if (c->type == LINK_TREE) return c->root;
  return c->count > 0 ? c->first : 0.0;
}
