// ADD ROOT, ADD CHILD, NUM CHILDREN, GET CHILD and CHILD. The reading functions accept a live
// node of any tree; the adding functions only a parent of their own tree.

#include <algorithm>

#include "eval/handlers.h"
#include "eval/structured/record_io.h"
#include "eval/structured/struct_ref.h"

double fn_struct_add_root(EvalContext& cx, Func* node) {
  LinkContainer* c = fn_struct_obtain(cx, node);
  if (!c) return 0.0;
  const double* rec = fn_record_source(cx, &node->subs[1], c->width);
  if (!rec) return 0.0;
  // The null parent asks for a root, and the result is the new node's id, or 0.0 when none was
  // inserted.
  LinkTreeNode* n = link_insert_tree_node(c, nullptr, 0, rec);
  return n ? n->id : 0.0;
}

double fn_struct_add_child(EvalContext& cx, Func* node) {
  LinkContainer* c = fn_struct_obtain(cx, node);
  if (!c) return 0.0;
  // The id is kept instead of the pointer because evaluating the parent and position arguments may
  // free the container. It is looked up again below, before its width is used.
  const LinkId id = c->id;
  const double parent_handle = fn_struct_sub_int(cx, node, 1);
  int32_t position = 0;
  // Form 2 passes position -1 and form 1 passes 0, neither evaluating a position argument. Any
  // other form reads the position from sub-expression 3.
  if (node->form == 2) position = -1;
  else if (node->form != 1) position = fn_struct_sub_int(cx, node, 3);
  c = link_container(id);
  if (!c) return 0.0;
  LinkTreeNode* parent = nullptr;
  if (parent_handle != 0.0) {
    parent = fn_struct_tree_node(node, parent_handle);
    if (!parent) return 0.0;  // a stale parent never makes a root
  }
  const double* rec = fn_record_source(cx, &node->subs[2], c->width);
  if (!rec) return 0.0;
  LinkTreeNode* n = link_insert_tree_node(c, parent, position, rec);
  return n ? n->id : 0.0;
}

double fn_struct_num_children(EvalContext& cx, Func* node) {
  // The container only has to exist; the node is then looked up among all trees, so it need not
  // belong to this one.
  if (!fn_struct_read(cx, node)) return 0.0;
  const LinkTreeNode* n = fn_struct_tree_node(node, fn_struct_sub_int(cx, node, 1));
  return n ? n->child_count : 0.0;
}

double fn_struct_child(EvalContext& cx, Func* node) {
  if (!fn_struct_read(cx, node)) return 0.0;
  const double handle = fn_struct_sub_int(cx, node, 1);
  if (handle == 0.0) return 0.0;
  // Only form 0 uses a position. It is evaluated before the node is looked up, so no node pointer
  // is held while an argument runs.
  const int32_t position = node->form == 0 ? fn_struct_sub_int(cx, node, 2) : 0;
  const LinkTreeNode* k =
      link_select_child(fn_struct_tree_node(node, handle), node->form, position);
  return k ? k->id : 0.0;
}

double fn_struct_get_child(EvalContext& cx, Func* node) {
  const LinkContainer* c = fn_struct_read(cx, node);
  if (!c) return 0.0;
  const LinkId id = c->id;
  const double handle = fn_struct_sub_int(cx, node, 2);
  if (handle == 0.0) return 0.0;
  const bool per_cell = node->form < 0;
  // Negative forms are the per-cell variants of the same choices: -1 becomes 0, -2 becomes 1 and
  // -3 becomes 2.
  const int base = per_cell ? -node->form - 1 : node->form;
  const int32_t position = base == 0 ? fn_struct_sub_int(cx, node, 3) : 0;
  const LinkTreeNode* k = link_select_child(fn_struct_tree_node(node, handle), base, position);
  c = link_container(id);
  if (!c) return 0.0;
  // A child of a tree of another width gives only the values it has.
  const LinkContainer* owner = k ? link_container(k->owner) : nullptr;
  // For a container of width 5 and a child from a tree of width 3, only 3 values are offered to
  // the copy, which keeps it from reading past the child's record.
  const int32_t width = owner ? std::min<int32_t>(c->width, owner->width) : c->width;
  const double* data = owner ? k->data() : nullptr;
  const Func* rec = &node->subs[1];
  if (per_cell) {
    fn_record_sink(cx, rec, true, data, width);
    // The per-cell result is the child's own first value, whereas the block case below returns
    // what the destination holds after the copy.
    return owner && owner->width > 0 ? k->data()[0] : 0.0;
  }
  const RecordStorage s = fn_record_storage(cx, rec);
  if (!s.data) return 0.0;
  fn_record_sink(cx, rec, false, data, width);
  return s.data[0];
}
