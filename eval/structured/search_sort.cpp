// FIND, FIND NEXT and SORT: a condition, evaluated in the caller's context, sees members
// through record variables into which their data is copied before each evaluation.

#include <cstring>
#include <deque>
#include <vector>

#include "eval/handlers.h"
#include "eval/structured/struct_access.h"

namespace {

// What a search walks: the element chain (a GRAPH's nodes among them), a GRAPH's edges, or a
// TREE's nodes in pre-order.
enum class Walk { Chain, Links, Tree };

StructData candidate(const LinkContainer* c, Walk walk, int32_t id) {
  switch (walk) {
    case Walk::Chain: return struct_data_of(link_element_in(c, id), c->width);
    case Walk::Links: return struct_data_of(link_edge_in(c, id), c->edge_width);
    case Walk::Tree: return struct_data_of(link_tree_node_in(c, id), c->width);
  }
  return {nullptr, 0};
}

// The candidate after id, read from its links; 0 at the end or when id has gone.
int32_t successor(const LinkContainer* c, Walk walk, int32_t id) {
  switch (walk) {
    case Walk::Chain: {
      const LinkElement* e = link_element_in(c, id);
      return e ? e->next : 0;
    }
    case Walk::Links: {
      const LinkEdge* e = link_edge_in(c, id);
      return e ? e->next : 0;
    }
    case Walk::Tree: {
      const LinkTreeNode* n = link_tree_node_in(c, id);
      const LinkTreeNode* next = n ? link_tree_preorder_next(n, nullptr) : nullptr;
      return next ? next->id : 0;
    }
  }
  return 0;
}

bool condition_holds(EvalContext& cx, Func* node, int32_t cond) {
  return fn_struct_sub_int(cx, node, cond) != 0;
}

// Tests the candidates from start on and gives the first that matches, or 0. The condition
// may change or free the container: the candidate's successor is read after it, from the
// container as it then stands, and the search ends when either has gone.
double search(EvalContext& cx, Func* node, int32_t cid, Walk walk, int32_t start, const Func* r,
              int32_t cond) {
  for (int32_t id = start; id != 0;) {
    const LinkContainer* c = struct_container_of(cid);
    const StructData d = c ? candidate(c, walk, id) : StructData{nullptr, 0};
    if (!d.data) return 0.0;
    fn_record_sink(cx, r, false, d.data, d.width);
    if (condition_holds(cx, node, cond)) return id;
    c = struct_container_of(cid);
    if (!c) return 0.0;
    id = successor(c, walk, id);
  }
  return 0.0;
}

}  // namespace

double fn_struct_find(EvalContext& cx, Func* node) {
  const int32_t cid = struct_container_id(cx, node);
  if (cid == 0) return 0.0;
  const Func* r = &node->subs[1];
  const LinkContainer* c = struct_container_of(cid);
  if (!fn_record_storage(cx, r).data || c->count == 0) return 0.0;
  if (c->type == LINK_TREE) return search(cx, node, cid, Walk::Tree, c->root, r, 2);
  if (node->form == 0) return search(cx, node, cid, Walk::Chain, c->first, r, 2);
  return search(cx, node, cid, Walk::Links, c->first_edge, r, 2);
}

// Never starts over: an element argument of 0 gives 0.
double fn_struct_find_next(EvalContext& cx, Func* node) {
  const Func* r = &node->subs[2];
  LinkContainer* c = nullptr;
  int32_t id = 0;
  const int32_t cid = struct_container_and_int(cx, node, &c, &id);
  if (cid == 0 || !fn_record_storage(cx, r).data || !c || id == 0) return 0.0;
  if (c->type == LINK_TREE) {
    const LinkTreeNode* n = struct_tree_node(node, c, id);
    const LinkTreeNode* next = n ? link_tree_preorder_next(n, nullptr) : nullptr;
    return next ? search(cx, node, cid, Walk::Tree, next->id, r, 3) : 0.0;
  }
  if (node->form == 0) {
    const LinkElement* e = struct_element(node, c, id);
    return e ? search(cx, node, cid, Walk::Chain, e->next, r, 3) : 0.0;
  }
  const LinkEdge* e = struct_edge(node, c, id);
  return e ? search(cx, node, cid, Walk::Links, e->next, r, 3) : 0.0;
}

namespace {

// Scratch of a sort, kept per nesting depth (a condition may sort too) and per thread, grown
// on demand and kept, so a sort allocates only when a chain is longer than any sorted before
// at its depth.
thread_local std::deque<std::vector<int32_t>> sort_buffers;  // growing keeps references
thread_local size_t sort_depth = 0;

struct SortScratch {
  std::vector<int32_t>& ids;
  SortScratch() : ids(grab()) {}
  ~SortScratch() { --sort_depth; }
  static std::vector<int32_t>& grab() {
    if (sort_buffers.size() <= sort_depth) sort_buffers.resize(sort_depth + 1);
    return sort_buffers[sort_depth++];
  }
};

// The element or edge chain of container cid: its head, its length, the data and the links of
// its records. Records are found by id and owner only, so a container that the condition
// freed is never read.
struct Chain {
  int32_t cid;
  bool links;
  int32_t width;  // the container's element or edge width
  int32_t head(const LinkContainer* c) const { return links ? c->first_edge : c->first; }
  int32_t length(const LinkContainer* c) const { return links ? c->edge_count : c->count; }
  template <class F>
  auto with(int32_t id, F f) const {
    if (links) {
      LinkEdge* e = link_edge(id);
      return f(e && e->owner == cid ? e : nullptr);
    }
    LinkElement* e = link_element(id);
    return f(e && e->owner == cid ? e : nullptr);
  }
  StructData data(int32_t id) const {
    return with(id, [&](auto* r) { return struct_data_of(r, width); });
  }
  int32_t next(int32_t id) const {
    return with(id, [](auto* r) { return r ? r->next : 0; });
  }
  void relink(int32_t id, int32_t prev, int32_t next) const {
    with(id, [&](auto* r) {
      r->prev = prev;
      r->next = next;
      return 0;
    });
  }
};

// True when container c's chain still holds exactly the n ids of old, in that order.
bool chain_unchanged(const LinkContainer* c, Chain chain, const int32_t* old, int32_t n) {
  if (chain.length(c) != n) return false;
  int32_t id = chain.head(c);
  for (int32_t k = 0; k < n; ++k, id = chain.next(id))
    if (id != old[k]) return false;
  return id == 0;
}

// Copies a record's data into a record variable's storage, as much as fits.
void copy_into(const RecordStorage& to, const StructData& d) {
  const int64_t n = d.width < to.length ? d.width : to.length;
  if (n > 0) std::memcpy(to.data, d.data, static_cast<size_t>(n) * sizeof(double));
}

}  // namespace

// An insertion sort: records are taken in their old order, head first; each is compared with
// the placed records from the first on, a holding condition placing it right before the one
// compared (the taken record in a, the placed one in b), and it goes to the end when the
// condition holds for none. The new order is built apart from the container, as links between
// positions of the old chain, and linked in at the end; so a condition that changes the
// container cannot break the chain: when the chain is no longer the one that was read, the
// sort gives up and links nothing.
double fn_struct_sort(EvalContext& cx, Func* node) {
  const int32_t cid = struct_container_id(cx, node);
  const RecordStorage a = fn_record_storage(cx, &node->subs[1]);
  const RecordStorage b = fn_record_storage(cx, &node->subs[2]);
  const LinkContainer* c = struct_container_of(cid);
  if (!c || !a.data || !b.data || c->type == LINK_TREE) return 0.0;
  const bool links = node->form != 0;
  if (links && c->type != LINK_GRAPH) return 0.0;
  const Chain chain{cid, links, links ? c->edge_width : c->width};
  const int32_t n = chain.length(c);
  if (n <= 0) return 0.0;

  SortScratch scratch;
  scratch.ids.resize(3 * static_cast<size_t>(n));
  int32_t* old = scratch.ids.data();  // the ids in their old order
  int32_t* next = old + n;            // the new order: position -> following position, -1 last
  int32_t* prev = next + n;           // position -> preceding position, -1 first
  int32_t len = 0;
  for (int32_t id = chain.head(c); id != 0 && len < n; id = chain.next(id)) old[len++] = id;
  if (len != n) return 0.0;

  int32_t first = 0, last = 0;
  next[0] = prev[0] = -1;
  for (int32_t k = 1; k < n; ++k) {
    int32_t at = first;
    for (; at >= 0; at = next[at]) {
      const StructData dr = chain.data(old[k]);
      const StructData ds = chain.data(old[at]);
      if (!dr.data || !ds.data) return 0.0;  // the condition removed one of them
      copy_into(a, dr);
      copy_into(b, ds);
      if (condition_holds(cx, node, 3)) break;
    }
    if (at >= 0) {
      prev[k] = prev[at];
      next[k] = at;
      if (prev[at] >= 0) next[prev[at]] = k;
      else first = k;
      prev[at] = k;
    } else {
      prev[k] = last;
      next[k] = -1;
      next[last] = k;
      last = k;
    }
  }

  LinkContainer* live = struct_container_of(cid);
  if (!live || !chain_unchanged(live, chain, old, n)) return 0.0;
  for (int32_t at = first; at >= 0; at = next[at])
    chain.relink(old[at], prev[at] >= 0 ? old[prev[at]] : 0, next[at] >= 0 ? old[next[at]] : 0);
  if (chain.links) {
    live->first_edge = old[first];
  } else {
    live->first = old[first];
    live->last = old[last];
  }
  return 0.0;
}
