/*
 * Turns integer ids into records of one given container and walks its tree with children before
 * parents. The three lookups share a pattern: 0 gives null at once, and a failed lookup is passed
 * to fn_struct_report_handle, which decides whether to report it. struct_member picks among them
 * by container type, and struct_get_into copies the member into a record variable.
 */
#include "eval/structured/struct_access.h"

LinkElement* struct_element(Func* node, const LinkContainer* c, int32_t id) {
  if (id == 0) return nullptr;
  LinkElement* e = link_element_in(c, id);
  if (!e) fn_struct_report_handle(node, id, HandleType::Element);
  return e;
}

LinkEdge* struct_edge(Func* node, const LinkContainer* c, int32_t id) {
  if (id == 0) return nullptr;
  LinkEdge* e = link_edge_in(c, id);
  if (!e) fn_struct_report_handle(node, id, HandleType::Edge);
  return e;
}

LinkTreeNode* struct_tree_node(Func* node, const LinkContainer* c, int32_t id) {
  if (id == 0) return nullptr;
  LinkTreeNode* n = link_tree_node_in(c, id);
  if (!n) fn_struct_report_handle(node, id, HandleType::TreeNode);
  return n;
}

StructData struct_member(Func* node, const LinkContainer* c, int32_t id, bool link) {
  if (c->type == LINK_TREE) return struct_data_of(struct_tree_node(node, c, id), c->width);
  if (link) return struct_data_of(struct_edge(node, c, id), c->edge_width);
  return struct_data_of(struct_element(node, c, id), c->width);
}

namespace {

LinkTreeNode* deepest_first_child(const LinkContainer* c, LinkTreeNode* n) {
  while (n) {
    LinkTreeNode* child = link_tree_node_in(c, n->first_child);
    if (!child) break;
    n = child;
  }
  return n;
}

}  // namespace

LinkTreeNode* struct_postorder_first(const LinkContainer* c) {
  return deepest_first_child(c, link_tree_node_in(c, c->root));
}

LinkTreeNode* struct_postorder_next(const LinkContainer* c, const LinkTreeNode* n) {
  if (n->id == c->root) return nullptr;
  // With root R holding A and B, and A holding C, the walk gives C, A, B, R. C is A's last child,
  // so A follows; A is not R's last, so the walk descends from its sibling B.
  if (LinkTreeNode* parent = link_tree_node_in(c, n->parent);
      parent && parent->last_child == n->id) {
    return parent;
  }
  return deepest_first_child(c, link_tree_node_in(c, n->next_sibling));
}

double struct_record_first(EvalContext& cx, const Func* ref) {
  const RecordStorage r = fn_record_storage(cx, ref);
  return r.data && r.length > 0 ? r.data[0] : 0.0;
}

double struct_get_into(EvalContext& cx, const Func* ref, bool per_cell, StructData d) {
  fn_record_sink(cx, ref, per_cell, d.data, d.width);
  if (!per_cell) return struct_record_first(cx, ref);
  return d.data && d.width > 0 ? d.data[0] : 0.0;
}
