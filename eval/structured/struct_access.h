// What the handlers of the structured-variable kinds share: the container of a node's first
// argument, the records that element handles name, the post-order walk, and
// what the reading kinds give after a copy into a record variable.
//
// Handles arrive as expression values and become ids by the integer operand rule (truncated
// toward zero, the low 32 bits kept). A handle of 0 is an ordinary "none". A non-zero handle
// that names no live record of the expected kind (stale, made up, another kind) is reported
// once per node and read as none; a live record of another container reads as none quietly.
// Nothing such a handle might name is ever touched. Everything here runs on the thread that
// evaluates, allocates nothing and takes no lock.
#pragma once

#include <cstdint>

#include "eval/evaluator.h"
#include "eval/operands.h"
#include "eval/structured/link_store.h"
#include "eval/structured/record_io.h"
#include "eval/structured/struct_ref.h"

// The id of the container that node's first argument holds (fn_struct_read); 0 for none.
inline int32_t struct_container_id(EvalContext& cx, Func* node) {
  const LinkContainer* c = fn_struct_read(cx, node);
  return c ? c->id : 0;
}

// The live container of an id read earlier (re-read after an argument was evaluated, since
// the argument may have freed it); null quietly when it has gone.
inline LinkContainer* struct_container_of(int32_t id) { return id ? link_container(id) : nullptr; }

// The two arguments that most calls begin with, read in this order: the container of the
// first and the integer of the second (an element id or a position) into *n; then *c is the
// container, null when it has gone. The container's id, or 0 (nothing read) for none.
inline int32_t struct_container_and_int(EvalContext& cx, Func* node, LinkContainer** c,
                                        int32_t* n) {
  const int32_t cid = struct_container_id(cx, node);
  if (cid == 0) return 0;
  *n = fn_struct_sub_int(cx, node, 1);
  *c = struct_container_of(cid);
  return cid;
}

// The element, edge or tree node of container c that handle id names. 0 gives null quietly;
// any other id that is not such a record of c is reported once per node
// (fn_struct_report_handle) and gives null.
LinkElement* struct_element(Func* node, const LinkContainer* c, int32_t id);
LinkEdge* struct_edge(Func* node, const LinkContainer* c, int32_t id);
LinkTreeNode* struct_tree_node(Func* node, const LinkContainer* c, int32_t id);

// The first node of c's tree in post-order (null for an empty tree), and the post-order
// successor of node n of c (null after the root, or for a node that is neither the root nor
// has a parent). No recursion.
LinkTreeNode* struct_postorder_first(const LinkContainer* c);
LinkTreeNode* struct_postorder_next(const LinkContainer* c, const LinkTreeNode* n);

// The data of a member and how many doubles of it a copy may use: its container's width (edge
// width for an edge). Null data: no member (a copy writes zeros).
struct StructData {
  double* data;
  int32_t width;
};
template <class Record>
inline StructData struct_data_of(Record* r, int32_t width) {
  return {r ? r->data() : nullptr, width};
}

// The member that id names by the rule of GET VALUE, SET and SET VALUE: a tree node on a TREE
// whatever the form, else an edge when link is set, else an element; width the container's
// element width (edge width for an edge). No member (id 0, or reported): null data.
StructData struct_member(Func* node, const LinkContainer* c, int32_t id, bool link);

// Copies a member (null data: zeros) into the record that ref names, by fn_record_sink, and
// gives what the reading kinds give: for a block record its first value afterwards (0.0 when
// ref names no storage), for layer cells the member's first value unconverted (0.0 without
// data or with width 0).
double struct_get_into(EvalContext& cx, const Func* ref, bool per_cell, StructData d);

// The first value of the record that ref names; 0.0 when it names no storage.
double struct_record_first(EvalContext& cx, const Func* ref);
