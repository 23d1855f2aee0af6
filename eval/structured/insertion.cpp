// INSERT, INSERT HEAD, INSERT TAIL, INSERT BEFORE, INSERT AFTER, INSERT BEFORE INDEX and
// CONTAINS. Sub-expression 0 is the container reference; the record reference is the last
// sub-expression and is never evaluated. A sub-expression evaluated after the container was
// found may free it (TERMINATE inside the argument): the container is looked up again by its
// id afterwards, and a container that has gone ends the call with 0.

#include "eval/handlers.h"
#include "eval/structured/record_io.h"
#include "eval/structured/struct_ref.h"
#include "runtime/error_report.h"

namespace {

constexpr const char* kTreeRefusal = "Cannot add set element to a tree variable";

// The new element for the record that sub-expression i names, or null (a record without
// storage adds nothing; the allocation failure is reported).
LinkElement* new_element(EvalContext& cx, Func* node, LinkContainer* c, int32_t i) {
  const double* rec = fn_record_source(cx, &node->subs[i], c->width);
  return rec ? link_make_element(c, rec) : nullptr;
}

// The container after a creation that may have failed; TREE refused with its message.
LinkContainer* chain_container(LinkContainer* c) {
  if (c && c->type == LINK_TREE) {
    report_error(kTreeRefusal, nullptr);
    return nullptr;
  }
  return c;
}

// INSERT BEFORE and INSERT AFTER once the container and the element handle e are known: the
// record goes next to e, which must be an element of c.
double insert_beside(EvalContext& cx, Func* node, LinkContainer* c, double e, bool after) {
  c = chain_container(c);
  if (!c) return 0.0;
  LinkElement* at = fn_struct_member(node, c, e);
  if (!at) return 0.0;
  LinkElement* n = new_element(cx, node, c, 2);
  if (!n) return 0.0;
  if (after) link_insert_after(c, n, at);
  else link_insert_before(c, n, at);
  return 0.0;
}

}  // namespace

// INSERT HEAD once the handle h has been read.
static double insert_at_head(EvalContext& cx, Func* node, double h) {
  LinkContainer* c = chain_container(fn_struct_obtain(cx, node, h));
  if (!c) return 0.0;
  LinkElement* e = new_element(cx, node, c, 1);
  if (!e) return 0.0;
  link_insert_after(c, e, nullptr);
  return e->id;
}

double fn_struct_insert(EvalContext& cx, Func* node) {
  const double h = fn_struct_handle(cx, node);
  LinkContainer* c = fn_struct_container(node, h);
  if (c && (c->type == LINK_SET || c->type == LINK_GRAPH)) {
    const double* rec = fn_record_source(cx, &node->subs[1], c->width);
    if (rec && link_contains(c, rec)) return 1.0;
  }
  return insert_at_head(cx, node, h);
}

double fn_struct_insert_head(EvalContext& cx, Func* node) {
  return insert_at_head(cx, node, fn_struct_handle(cx, node));
}

double fn_struct_insert_tail(EvalContext& cx, Func* node) {
  LinkContainer* c = chain_container(fn_struct_obtain(cx, node));
  if (!c) return 0.0;
  if (LinkElement* e = new_element(cx, node, c, 1)) link_insert_before(c, e, nullptr);
  return 0.0;
}

double fn_struct_insert_before_index(EvalContext& cx, Func* node) {
  LinkContainer* c = chain_container(fn_struct_obtain(cx, node));
  if (!c) return 0.0;
  const LinkId id = c->id;
  const int32_t p = fn_struct_sub_int(cx, node, 1);
  c = link_container(id);
  if (!c) return 0.0;
  LinkElement* at = link_element_at(c, p);
  if (LinkElement* e = new_element(cx, node, c, 2)) link_insert_before(c, e, at);
  return 0.0;
}

double fn_struct_insert_before(EvalContext& cx, Func* node) {
  LinkContainer* c = fn_struct_obtain(cx, node);
  if (!c) return 0.0;
  const LinkId id = c->id;
  const double e = fn_struct_sub_int(cx, node, 1);
  return insert_beside(cx, node, link_container(id), e, false);
}

double fn_struct_insert_after(EvalContext& cx, Func* node) {
  const double h = fn_struct_handle(cx, node);
  const double e = fn_struct_sub_int(cx, node, 1);
  return insert_beside(cx, node, fn_struct_obtain(cx, node, h), e, true);
}

double fn_struct_contains(EvalContext& cx, Func* node) {
  const LinkContainer* c = fn_struct_read(cx, node);
  if (!c) return 0.0;
  const int32_t width = node->form == 0 ? c->width : c->edge_width;
  const double* rec = fn_record_source(cx, &node->subs[1], width);
  if (!rec) return 0.0;
  return (node->form == 0 ? link_contains(c, rec) : link_edges_contain(c, rec)) ? 1.0 : 0.0;
}
