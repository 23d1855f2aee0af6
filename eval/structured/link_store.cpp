/*
 * Allocates, links, searches and frees the containers and the records in them: chain elements,
 * tree nodes and graph edges. Records point at each other by handle id, not by address, with 0 for
 * no link, so each step along a chain or tree is a handle lookup. Callers make a record first and
 * link it afterwards, and the container's counts change with the linking. Freeing goes the other
 * way: contents first, then the container's entry in the live set, then its header. What the run's
 * variables do not release can still be reclaimed through that live set.
 */
#include "eval/structured/link_store.h"

#include <cstdlib>
#include <new>
#include <unordered_set>
#include <vector>

#include "eval/structured/struct_ref.h"
#include "runtime/error_report.h"
#include "runtime/registry.h"

namespace {

// The live containers, so that the end of a run can reclaim those no variable names.
std::unordered_set<LinkId>& live_containers() {
  static std::unordered_set<LinkId> ids;
  return ids;
}

LinkId as_id(double handle) { return static_cast<LinkId>(handle); }

// Header and values share one block, so width 3 asks for sizeof(Record) plus three doubles, and
// one free releases both. Null data gives a record of zeros. The result is null when either the
// memory or the handle cannot be had.
template <class Record>
Record* make_record(HandleType type, LinkId owner, int32_t width, const double* data) {
  const size_t n = width > 0 ? static_cast<size_t>(width) : 0;
  void* block = std::malloc(sizeof(Record) + n * sizeof(double));
  if (!block) return nullptr;
  // Links must start out empty: the insert functions set just the ones they need, for example a
  // first child gets no sibling links.
  Record* r = new (block) Record{};
  r->owner = owner;
  if (n > 0) {
    if (data) std::memcpy(r->data(), data, n * sizeof(double));
    else std::memset(r->data(), 0, n * sizeof(double));
  }
  const double id = handle_create(type, r);
  if (id == 0.0) {
    std::free(block);
    return nullptr;
  }
  r->id = as_id(id);
  return r;
}

template <class Record>
void free_record(Record* r) {
  // The handle goes first because its id is read from the block that the next line frees.
  handle_release(r->id);
  std::free(r);
}

// Frees a chain of records from the one that first names, along next.
template <class Record>
void free_run(LinkId first, Record* (*lookup)(double)) {
  while (Record* r = lookup(first)) {
    // The next id has to be saved before the record holding it is freed.
    first = r->next;
    free_record(r);
  }
}

void free_edges(LinkContainer* c) {
  free_run(c->first_edge, link_edge);
  c->first_edge = 0;
  c->edge_count = 0;
}

// The container's count is left alone here; link_clear resets it.
void free_chain(LinkContainer* c) {
  free_run(c->first, link_element);
  c->first = 0;
  c->last = 0;
}

// Takes r out of a doubly linked chain of records of one type (find: their lookup) linked by
// the members kPrev and kNext, with the chain's ends at *first and *last (null: a chain that
// keeps no last). r's own links are left as they are.
template <class T, T* (*find)(double), LinkId T::*kPrev, LinkId T::*kNext>
void unlink_from_chain(const T* r, LinkId* first, LinkId* last) {
  // Taking B out of A, B, C makes A.next C and C.prev A. For a sole record both lookups find
  // nothing, and the two end tests then set first and last to 0.
  if (T* prev = find(r->*kPrev)) prev->*kNext = r->*kNext;
  if (T* next = find(r->*kNext)) next->*kPrev = r->*kPrev;
  if (*first == r->id) *first = r->*kNext;
  if (last && *last == r->id) *last = r->*kPrev;
}

// Takes node out of its parent's sibling chain (the parent's count falls by 1).
void unlink_from_parent(LinkTreeNode* node) {
  LinkTreeNode* parent = link_tree_node(node->parent);
  // A root has no parent and nothing to unlink; c->root is reset by link_clear or
  // link_remove_tree_node instead.
  if (!parent) return;
  unlink_from_chain<LinkTreeNode, link_tree_node, &LinkTreeNode::prev_sibling,
                    &LinkTreeNode::next_sibling>(node, &parent->first_child,
                                                 &parent->last_child);
  parent->child_count -= 1;
  node->parent = node->prev_sibling = node->next_sibling = 0;
}

}  // namespace

LinkContainer* link_new(int type, int width, int edge_width) {
  if (type < LINK_SET || type > LINK_LIST || width < 0 || edge_width < 0) return nullptr;
  LinkContainer* c = static_cast<LinkContainer*>(std::malloc(sizeof(LinkContainer)));
  if (!c) return nullptr;
  *c = LinkContainer{};
  c->type = static_cast<uint8_t>(type);
  c->width = static_cast<int16_t>(width);
  // Kinds other than a graph get edge width 0, whatever the caller passed.
  c->edge_width = type == LINK_GRAPH ? static_cast<int16_t>(edge_width) : 0;
  const double id = handle_create(HandleType::Container, c);
  if (id == 0.0) {
    std::free(c);
    return nullptr;
  }
  c->id = as_id(id);
  try {
    live_containers().insert(c->id);
  } catch (const std::bad_alloc&) {
    // Insertion into the set may throw. Handle and memory are then given back, so a container that
    // is returned is always in the live set.
    handle_release(c->id);
    std::free(c);
    return nullptr;
  }
  return c;
}

// Empties the container but keeps its header, handle, type and widths, so it can be filled again.
void link_clear(LinkContainer* c) {
  if (!c) return;
  free_chain(c);
  if (c->type == LINK_TREE) {
    link_free_tree_node(c, link_tree_node(c->root));
    c->root = 0;
  }
  if (c->type == LINK_GRAPH) free_edges(c);
  c->count = 0;
}

// Frees node with its whole subtree and lowers the count by one per node freed. A node of another
// container is refused, since its removal would upset this container's count. c->root is not
// touched, so callers reset it.
void link_free_tree_node(LinkContainer* c, LinkTreeNode* node) {
  if (!c || !node || node->owner != c->id) return;
  unlink_from_parent(node);
  // Post-order without a stack: go down first children to a leaf, free it, then go on with
  // its next sibling, or with its parent, which has then lost its last child.
  LinkTreeNode* cur = node;
  for (;;) {
    while (LinkTreeNode* child = link_tree_node(cur->first_child)) cur = child;
    // This test comes before any look at siblings or parent, so the walk ends at the subtree's
    // top.
    if (cur == node) {
      free_record(cur);
      c->count -= 1;
      return;
    }
    // Both neighbours are looked up while cur still exists.
    LinkTreeNode* parent = link_tree_node(cur->parent);
    LinkTreeNode* next = link_tree_node(cur->next_sibling);
    free_record(cur);
    c->count -= 1;
    // The parent must forget the freed child, or the descent would start from a dead id. With
    // children A and B, freeing A makes B the first child; freeing B leaves both ends 0, so the
    // parent counts as a leaf and goes next.
    parent->first_child = next ? next->id : 0;
    parent->child_count -= 1;
    if (next) next->prev_sibling = 0;
    else parent->last_child = 0;
    cur = next ? next : parent;
  }
}

void link_clear_graph(LinkContainer* c) {
  if (c && c->type == LINK_GRAPH) free_edges(c);
}

// With free_header 0 the container is just emptied and its handle stays valid.
void link_free_container(LinkContainer* c, int free_header) {
  if (!c) return;
  link_clear(c);
  if (!free_header) return;
  live_containers().erase(c->id);
  free_record(c);
}

void link_free(double container, int free_header) {
  link_free_container(link_container(container), free_header);
}

size_t link_free_all() {
  // Works on a copy of the ids, because link_free_container erases from the set and would
  // invalidate an iterator over it.
  std::vector<LinkId> ids(live_containers().begin(), live_containers().end());
  size_t freed = 0;
  for (LinkId id : ids) {
    if (LinkContainer* c = link_container(id)) {
      link_free_container(c, 1);
      ++freed;
    }
  }
  live_containers().clear();
  return freed;
}

size_t link_live_containers() { return live_containers().size(); }

// Frees the containers that the registry's variables hold and zeroes each slot, so no variable
// keeps a dead handle. A layer with the wrong cell type is reported and skipped; the rest are
// still processed and the result is 0.
int link_free_run_variables(Registry* registry) {
  if (!registry) return 1;
  int result = 1;
  for (int i = 0; i < registry->numDefinedVars; ++i) {
    RegistryEntry& e = registry->entries[i];
    if (e.containerType < REG_CONTAINER_SET || e.containerType > REG_CONTAINER_LIST || !e.data)
      continue;
    if (e.varType == REG_VAR_LAYER) {
      if (e.cellType != 3) {
        report_error("List rasters must be integer32 (4 bytes)", nullptr);
        result = 0;
        continue;
      }
      int32_t* cells = static_cast<int32_t*>(e.data);
      // One handle per cell and channel: without a positive cell count, 10 rows by 20 columns with
      // 3 channels give 600 slots.
      const int64_t n =
          int64_t{registry->cells > 0 ? registry->cells : registry->rows * registry->cols} *
          (e.numChannels > 0 ? e.numChannels : 1);
      for (int64_t k = 0; k < n; ++k) {
        if (cells[k] == 0) continue;
        link_free(cells[k], 1);
        cells[k] = 0;
      }
    } else if (e.varType == REG_VAR_ASPATIAL) {
      double* values = static_cast<double*>(e.data);
      for (int32_t k = 0; k < e.numChannels; ++k) {
        if (values[k] == 0.0) continue;
        link_free(fn_struct_to_handle(values[k]), 1);
        values[k] = 0.0;
      }
    }
  }
  return result;
}

// The element carries its owner's id but is not yet in the chain or the count. The caller must
// insert it or hand it to link_discard_element.
LinkElement* link_make_element(LinkContainer* c, const double* data) {
  if (!c) return nullptr;
  LinkElement* e = make_record<LinkElement>(HandleType::Element, c->id, c->width, data);
  if (!e) report_error("Memory allocation error: add element to a set", nullptr);
  return e;
}

// For elements never inserted: neighbours, chain ends and count are not adjusted.
void link_discard_element(LinkElement* e) {
  if (e) free_record(e);
}

// A null prev means the head of the chain. In an empty chain neither neighbour exists, so e
// becomes both first and last. prev must belong to c, which is not checked here.
void link_insert_after(LinkContainer* c, LinkElement* e, LinkElement* prev) {
  LinkElement* next = prev ? link_element(prev->next) : link_element(c->first);
  e->prev = prev ? prev->id : 0;
  e->next = next ? next->id : 0;
  if (prev) prev->next = e->id;
  else c->first = e->id;
  if (next) next->prev = e->id;
  else c->last = e->id;
  c->count += 1;
}

void link_insert_before(LinkContainer* c, LinkElement* e, LinkElement* next) {
  // A null next appends, as the last element becomes prev. If next is the head, its prev is 0 and
  // the call turns into a head insertion.
  link_insert_after(c, e, next ? link_element(next->prev) : link_element(c->last));
}

LinkElement* link_add_element(EvalContext& cx, Func* node, LinkContainer* c, const double* data) {
  if (!c) c = fn_struct_create(cx, node);
  if (!c) return nullptr;
  if (c->type == LINK_TREE) {
    report_error("Cannot add set element to a tree variable", nullptr);
    return nullptr;
  }
  LinkElement* e = link_make_element(c, data);
  // New elements go to the head, so the chain runs from newest to oldest.
  if (e) link_insert_after(c, e, nullptr);
  return e;
}

// Without a parent the node becomes the root, allowed just in an empty tree, and position is
// ignored. Otherwise a negative position appends; with 3 children, 0 to 3 are valid, 3 appends and
// 4 is refused.
LinkTreeNode* link_insert_tree_node(LinkContainer* c, LinkTreeNode* parent, int32_t position,
                                    const double* data) {
  if (!c) return nullptr;
  if (c->type != LINK_TREE) {
    report_error("Cannot add tree node to non-tree variable", nullptr);
    return nullptr;
  }
  if (!parent && c->count > 0) {
    report_error("Attempt to add a new root to a non-empty tree", nullptr);
    return nullptr;
  }
  // A parent of another tree would be linked here while counted there.
  if (parent && (parent->owner != c->id || (position >= 0 && position > parent->child_count))) {
    report_error("Attempt to add a new child to tree node at invalid index", nullptr);
    return nullptr;
  }
  LinkTreeNode* n = make_record<LinkTreeNode>(HandleType::TreeNode, c->id, c->width, data);
  if (!n) {
    report_error("Memory allocation error: add node to a tree", nullptr);
    return nullptr;
  }
  if (!parent) {
    c->root = n->id;
  } else {
    LinkTreeNode* first = link_tree_node(parent->first_child);
    LinkTreeNode* last = link_tree_node(parent->last_child);
    n->parent = parent->id;
    if (!first) {
      parent->first_child = parent->last_child = n->id;
    } else if (position == 0) {
      n->next_sibling = first->id;
      first->prev_sibling = n->id;
      parent->first_child = n->id;
    } else if (position < 0 || position >= parent->child_count) {
      n->prev_sibling = last->id;
      last->next_sibling = n->id;
      parent->last_child = n->id;
    } else {
      // Here position lies strictly inside the chain. For children A, B, C and position 2, at ends
      // on C and before is B, so the new node goes between them.
      LinkTreeNode* at = first;
      for (int32_t k = 0; k < position && at; ++k) at = link_tree_node(at->next_sibling);
      LinkTreeNode* before = at ? link_tree_node(at->prev_sibling) : nullptr;
      if (!at || !before) {
        report_error("Invalid tree found: while adding intermediate node", nullptr);
        // Nothing links to n yet and no count has risen, so freeing the record undoes everything.
        free_record(n);
        return nullptr;
      }
      n->prev_sibling = before->id;
      n->next_sibling = at->id;
      before->next_sibling = n->id;
      at->prev_sibling = n->id;
    }
    parent->child_count += 1;
  }
  c->count += 1;
  return n;
}

LinkTreeNode* link_add_tree_node(EvalContext& cx, Func* node, LinkContainer* c,
                                 LinkTreeNode* parent, int32_t position, const double* data) {
  if (!c) c = fn_struct_create(cx, node);
  return link_insert_tree_node(c, parent, position, data);
}

// Children come first, then the next sibling, then the nearest ancestor's next sibling. For T with
// children A and B, where A has child A1, the order is T, A, A1, B, then null.
LinkTreeNode* link_tree_preorder_next(const LinkTreeNode* node, const LinkTreeNode* top) {
  if (!node) return nullptr;
  if (LinkTreeNode* child = link_tree_node(node->first_child)) return child;
  const LinkId stop = top ? top->id : 0;
  // Stopping at top before reading its sibling keeps the walk inside the subtree. A null top gives
  // stop 0, an id no node has, so the climb ends above the root.
  while (node && node->id != stop) {
    if (LinkTreeNode* next = link_tree_node(node->next_sibling)) return next;
    node = link_tree_node(node->parent);
  }
  return nullptr;
}

// Form 0 picks by zero-based position, with -1 for the last child and null below that or past the
// end. Form 2 takes the last child and other forms the first, both ignoring position.
LinkTreeNode* link_select_child(const LinkTreeNode* node, int form, int32_t position) {
  if (!node) return nullptr;
  if (form == 2 || (form == 0 && position == -1)) return link_tree_node(node->last_child);
  if (form != 0 || position == 0) return link_tree_node(node->first_child);
  if (position < -1) return nullptr;
  LinkTreeNode* k = link_tree_node(node->first_child);
  for (int32_t i = 0; i < position && k; ++i) k = link_tree_node(k->next_sibling);
  return k;
}

// Zero or a negative n gives the first element, and n past the end gives null, which
// link_insert_before takes as append.
LinkElement* link_element_at(const LinkContainer* c, int64_t n) {
  if (!c || c->type == LINK_TREE) return nullptr;
  LinkElement* e = link_element(c->first);
  for (int64_t i = 0; i < n && e && i <= c->count; ++i) e = link_element(e->next);
  return e;
}

LinkEdge* link_add_edge(LinkContainer* c, int32_t end_a, int32_t end_b, const double* data) {
  if (!c || c->type != LINK_GRAPH) return nullptr;
  LinkEdge* e = make_record<LinkEdge>(HandleType::Edge, c->id, c->edge_width, data);
  if (!e) {
    report_error("Memory allocation error: add link to a graph", nullptr);
    return nullptr;
  }
  e->end_a = end_a;
  e->end_b = end_b;
  e->next = c->first_edge;
  // The old head needs its prev set, since link_remove_edge relies on it to unlink.
  if (LinkEdge* old = link_edge(c->first_edge)) old->prev = e->id;
  c->first_edge = e->id;
  c->edge_count += 1;
  return e;
}

int link_remove_chain_element(LinkContainer* c, LinkElement* e) {
  if (!c || !e || e->owner != c->id) return 0;
  // Edges name their ends by number, so those touching e are removed with it; otherwise they would
  // refer to an element that is gone.
  if (c->type == LINK_GRAPH && c->edge_count > 0) {
    LinkId id = c->first_edge;
    while (LinkEdge* edge = link_edge(id)) {
      // Read ahead, because link_remove_edge frees this edge.
      id = edge->next;
      if (edge->end_a == e->id || edge->end_b == e->id) link_remove_edge(c, edge->id);
    }
  }
  unlink_from_chain<LinkElement, link_element, &LinkElement::prev, &LinkElement::next>(
      e, &c->first, &c->last);
  free_record(e);
  c->count -= 1;
  return 1;
}

int link_remove_tree_node(LinkContainer* c, LinkTreeNode* n) {
  if (!c || !n || n->owner != c->id) return 0;
  // Compared before the call, which frees n.
  const bool root = c->root == n->id;
  link_free_tree_node(c, n);
  if (root || c->count <= 0) c->root = 0;
  return 1;
}

int link_remove_element(LinkContainer* c, double handle) {
  if (!c) return 0;
  if (c->type == LINK_TREE) return link_remove_tree_node(c, link_tree_node_in(c, handle));
  return link_remove_chain_element(c, link_element_in(c, handle));
}

int link_remove_edge(LinkContainer* c, double edge) {
  LinkEdge* e = link_edge_in(c, edge);
  if (!e) return 0;
  unlink_from_chain<LinkEdge, link_edge, &LinkEdge::prev, &LinkEdge::next>(e, &c->first_edge,
                                                                            nullptr);
  free_record(e);
  c->edge_count -= 1;
  return 1;
}

int link_tree_contains(const LinkTreeNode* node, const double* record, int32_t width) {
  // Passing node as top confines the search to its subtree, even when it has siblings.
  for (const LinkTreeNode* n = node; n; n = link_tree_preorder_next(n, node)) {
    if (link_records_equal(n->data(), record, width)) return 1;
  }
  return 0;
}

// Scans from the head, so among equal records the one nearest the head is returned.
LinkElement* link_find_element(const LinkContainer* c, const double* record) {
  if (!c || c->count <= 0 || c->type == LINK_TREE) return nullptr;
  for (LinkElement* e = link_element(c->first); e; e = link_element(e->next)) {
    if (link_records_equal(e->data(), record, c->width)) return e;
  }
  return nullptr;
}

int link_contains(const LinkContainer* c, const double* record) {
  if (!c || c->count <= 0) return 0;
  if (c->type == LINK_TREE) {
    const LinkTreeNode* root = link_tree_node(c->root);
    return root ? link_tree_contains(root, record, c->width) : 0;
  }
  return link_find_element(c, record) ? 1 : 0;
}

int link_edges_contain(const LinkContainer* c, const double* record) {
  if (!c || c->type != LINK_GRAPH || c->edge_count <= 0) return 0;
  for (LinkEdge* e = link_edge(c->first_edge); e; e = link_edge(e->next)) {
    if (link_records_equal(e->data(), record, c->edge_width)) return 1;
  }
  return 0;
}
