// Reading and writing members' data: GET (into a record variable), GET VALUE, SET and SET
// VALUE.

#include <cstring>

#include "eval/handlers.h"
#include "eval/structured/struct_access.h"

// Forms: 0 element or tree node into a block, 1 edge into a block, -1 element or tree node
// into layer cells, -2 edge into layer cells; any other form acts as 0.
double fn_struct_get_record(EvalContext& cx, Func* node) {
  const int32_t cid = struct_container_id(cx, node);
  if (cid == 0) return 0.0;
  const int32_t id = fn_struct_sub_int(cx, node, 2);
  const LinkContainer* c = struct_container_of(cid);
  if (!c) return 0.0;
  const int form = node->form;
  const bool link = form == 1 || form == -2;
  StructData d;
  if (link) d = struct_data_of(struct_edge(node, c, id), c->edge_width);
  else if (c->type == LINK_TREE) d = struct_data_of(struct_tree_node(node, c, id), c->width);
  else d = struct_data_of(struct_element(node, c, id), c->width);
  return struct_get_into(cx, &node->subs[1], form == -1 || form == -2, d);
}

// The component index is evaluated before the handle. A negative index reads nothing.
double fn_struct_get_value(EvalContext& cx, Func* node) {
  const int32_t cid = struct_container_id(cx, node);
  if (cid == 0) return 0.0;
  const int32_t i = fn_struct_sub_int(cx, node, 2);
  const int32_t id = fn_struct_sub_int(cx, node, 1);
  const LinkContainer* c = struct_container_of(cid);
  if (!c || id == 0) return 0.0;
  const StructData d = struct_member(node, c, id, node->form != 0);
  return d.data && i >= 0 && i < d.width ? d.data[i] : 0.0;
}

// Gives the record variable's first value whether or not a member was written; 0.0 only
// without a container.
double fn_struct_set_record(EvalContext& cx, Func* node) {
  const Func* ref = &node->subs[2];
  LinkContainer* c = nullptr;
  int32_t id = 0;
  if (!struct_container_and_int(cx, node, &c, &id)) return 0.0;
  if (c && id != 0) {
    const StructData d = struct_member(node, c, id, node->form != 0);
    const double* source = d.data ? fn_record_source(cx, ref, d.width) : nullptr;
    if (source && d.width > 0) {
      std::memcpy(d.data, source, static_cast<size_t>(d.width) * sizeof(double));
    }
  }
  return struct_record_first(cx, ref);
}

// Evaluates the index, the value and then the handle; 1.0 when the value was stored.
double fn_struct_set_value(EvalContext& cx, Func* node) {
  const int32_t cid = struct_container_id(cx, node);
  if (cid == 0) return 0.0;
  const int32_t i = fn_struct_sub_int(cx, node, 2);
  const double v = fn_sub(cx, node, 3);
  const int32_t id = fn_struct_sub_int(cx, node, 1);
  const LinkContainer* c = struct_container_of(cid);
  if (!c || id == 0) return 0.0;
  const StructData d = struct_member(node, c, id, node->form != 0);
  if (!d.data || i < 0 || i >= d.width) return 0.0;
  d.data[i] = v;
  return 1.0;
}
