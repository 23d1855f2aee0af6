// NEXT and PREV: from an element or edge of a chain, or a node of a tree, to its neighbour.

#include "eval/handlers.h"
#include "eval/structured/struct_access.h"
#include "runtime/error_report.h"

namespace {

constexpr const char* kBreadthFirst = "Breadth-first search not yet implemented";
constexpr const char* kPrevDepthFirst = "Prev node in depth-first search not yet implemented";

double id_of(const LinkTreeNode* n) { return n ? n->id : 0.0; }

// A walk that is not there: reported, 0.
double not_implemented(const char* text) {
  report_error(text, nullptr);
  return 0.0;
}

// The next (or previous) link of the element or edge that id names in chain container c.
// Which record it is comes from the id itself, so PREV of an edge steps along the edges.
double chain_step(Func* node, const LinkContainer* c, int32_t id, bool forward) {
  if (id == 0) return 0.0;
  if (handle_type_of(id) == HandleType::Edge) {
    const LinkEdge* e = struct_edge(node, c, id);
    return e ? (forward ? e->next : e->prev) : 0.0;
  }
  const LinkElement* e = struct_element(node, c, id);
  return e ? (forward ? e->next : e->prev) : 0.0;
}

// The container and the element handle, in the order the kinds read them: the container and
// its type first, then the element expression (evaluated once), then the container again,
// which the expression may have freed.
struct Step {
  LinkContainer* c;
  int32_t id;
  bool tree;
};
bool read_step(EvalContext& cx, Func* node, Step* s) {
  const int32_t cid = struct_container_id(cx, node);
  if (cid == 0) return false;
  s->tree = link_container(cid)->type == LINK_TREE;
  s->id = fn_struct_sub_int(cx, node, 1);
  s->c = struct_container_of(cid);
  return true;
}

// read_step for NEXT (forward) or PREV, which step along a chain at once: true for a tree
// container, whose forms the caller walks; otherwise false with *result the chain's answer.
bool read_tree_step(EvalContext& cx, Func* node, bool forward, Step* s, double* result) {
  *result = 0.0;
  if (!read_step(cx, node, s)) return false;
  if (s->tree) return true;
  if (s->c) *result = chain_step(node, s->c, s->id, forward);
  return false;
}

}  // namespace

double fn_struct_next(EvalContext& cx, Func* node) {
  Step s;
  double chain;
  if (!read_tree_step(cx, node, true, &s, &chain)) return chain;
  const int form = node->form;
  if (form == 3 || form == 4) return not_implemented(kBreadthFirst);
  if (!s.c) return 0.0;
  if (s.id == 0) {
    if (form == 1) return s.c->root;
    if (form == 2) return id_of(struct_postorder_first(s.c));
    return 0.0;
  }
  const LinkTreeNode* n = struct_tree_node(node, s.c, s.id);
  if (!n) return 0.0;
  if (form == 1) return id_of(link_tree_preorder_next(n, nullptr));
  if (form == 2) return id_of(struct_postorder_next(s.c, n));
  return n->next_sibling;
}

double fn_struct_prev(EvalContext& cx, Func* node) {
  Step s;
  double chain;
  if (!read_tree_step(cx, node, false, &s, &chain)) return chain;
  const int form = node->form;
  if (form == 2 || form == 3) return not_implemented(kPrevDepthFirst);
  if (form == 4 || form == 5) return not_implemented(kBreadthFirst);
  if (!s.c || s.id == 0) return 0.0;
  const LinkTreeNode* n = struct_tree_node(node, s.c, s.id);
  if (!n) return 0.0;
  return form == 1 ? n->prev_sibling : n->parent;
}
