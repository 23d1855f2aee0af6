// Structured-variable containers (SET, GRAPH, TREE, LIST): the records, their ids and the
// primitives that create, fill, empty, search and free them.
//
// Every record is one heap block, its data inline behind the fields, and has an id in the
// process-wide handle table (runtime/handles.h): a container is HandleType::Container, an
// element of a SET, LIST or GRAPH node chain HandleType::Element, a graph edge HandleType::Edge
// and a tree node HandleType::TreeNode. The links between records are ids too, so a handle that
// an expression holds as a double is exactly a link, and a stale, foreign or made-up handle is
// found out by the table (generation and type) and never dereferenced. Every element, edge and
// tree node records the id of the container that owns it; the primitives that take a handle
// check that owner before they change anything.
//
// Invariants of a container c:
//   - SET, LIST, GRAPH: the elements form one chain from c.first along next, back along prev,
//     ending at c.last; c.count is its length. c.root is 0.
//   - GRAPH: the edges form one chain from c.first_edge along next; c.edge_count is its length.
//     An edge's two ends are stored as given (raw numbers, never dereferenced).
//   - TREE: c.first and c.last are 0, c.root is the root or 0; the children of a node form a
//     chain from first_child to last_child along next_sibling; child_count is its length;
//     c.count is the number of nodes under the root.
//
// The primitives report nothing unless their comment names a message; a null container is
// accepted and changes nothing. All of it runs on the simulation thread (or on another thread
// while the simulation thread is parked at a safe point) and takes no lock of its own; the
// handle table locks only to create and release ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/handles.h"

struct EvalContext;
struct Func;
struct Registry;
struct VariableFrame;

// An id of the handle table as an integer; 0 means none. Ids are at least 2^24, so they never
// collide with the flags 0.0 and 1.0 that some handlers return.
using LinkId = int32_t;

// Container types, as the registry declares them (RegistryContainerType 1 to 4).
enum LinkType : uint8_t {
  LINK_SET = 1,
  LINK_GRAPH = 2,
  LINK_TREE = 3,
  LINK_LIST = 4,
};

struct LinkContainer {
  LinkId id;
  uint8_t type;        // LinkType
  int16_t width;       // doubles per element (TREE: per node)
  int16_t edge_width;  // doubles per edge (GRAPH)
  int32_t count;       // elements, graph nodes or tree nodes
  LinkId first;        // first element of the chain (SET, LIST, GRAPH)
  LinkId last;         // last element of the chain (SET, LIST, GRAPH)
  LinkId root;         // root node (TREE)
  LinkId first_edge;   // GRAPH
  int32_t edge_count;  // GRAPH
};

// Data follows each record at an 8-byte boundary: as many doubles as the owner's width (edge
// width for an edge), which never changes. Each record type derives from LinkData of itself.
template <class Record>
struct LinkData {
  double* data() { return reinterpret_cast<double*>(static_cast<Record*>(this) + 1); }
  const double* data() const {
    return reinterpret_cast<const double*>(static_cast<const Record*>(this) + 1);
  }
};

struct LinkElement : LinkData<LinkElement> {
  LinkId id;
  LinkId owner;  // container id
  LinkId next;
  LinkId prev;
};

struct LinkEdge : LinkData<LinkEdge> {
  LinkId id;
  LinkId owner;
  LinkId next;
  LinkId prev;
  int32_t end_a;  // raw ends, compared by number only
  int32_t end_b;
};

struct LinkTreeNode : LinkData<LinkTreeNode> {
  LinkId id;
  LinkId owner;
  int32_t child_count;
  LinkId parent;
  LinkId first_child;
  LinkId last_child;
  LinkId next_sibling;
  LinkId prev_sibling;
};

static_assert(sizeof(LinkElement) % 8 == 0 && sizeof(LinkEdge) % 8 == 0 &&
              sizeof(LinkTreeNode) % 8 == 0);
static_assert(sizeof(LinkElement) == 16 && sizeof(LinkEdge) == 24 && sizeof(LinkTreeNode) == 32);

// ---- Lookups: the live record of an id, or null (0, stale, made-up or another type). Quiet;
// no allocation, no lock.
inline LinkContainer* link_container(double id) {
  return static_cast<LinkContainer*>(handle_peek(id, HandleType::Container));
}
inline LinkElement* link_element(double id) {
  return static_cast<LinkElement*>(handle_peek(id, HandleType::Element));
}
inline LinkEdge* link_edge(double id) {
  return static_cast<LinkEdge*>(handle_peek(id, HandleType::Edge));
}
inline LinkTreeNode* link_tree_node(double id) {
  return static_cast<LinkTreeNode*>(handle_peek(id, HandleType::TreeNode));
}
// The same, only when the record belongs to container c (null c gives null).
inline LinkElement* link_element_in(const LinkContainer* c, double id) {
  LinkElement* e = c ? link_element(id) : nullptr;
  return e && e->owner == c->id ? e : nullptr;
}
inline LinkEdge* link_edge_in(const LinkContainer* c, double id) {
  LinkEdge* e = c ? link_edge(id) : nullptr;
  return e && e->owner == c->id ? e : nullptr;
}
inline LinkTreeNode* link_tree_node_in(const LinkContainer* c, double id) {
  LinkTreeNode* n = c ? link_tree_node(id) : nullptr;
  return n && n->owner == c->id ? n : nullptr;
}

// Records compare byte for byte over width doubles: -0.0 differs from 0.0, NaNs with the same
// bits are equal.
inline bool link_records_equal(const double* a, const double* b, int32_t width) {
  return width <= 0 || std::memcmp(a, b, static_cast<size_t>(width) * sizeof(double)) == 0;
}

// ---- Containers.

// A new empty container of type 1 to 4 with its widths, or null (another type, a negative
// width, or out of memory).
LinkContainer* link_new(int type, int width, int edge_width);

// Empties the container and keeps it (and a GRAPH's edge widths): every element, edge and
// tree node is freed and its id released.
void link_clear(LinkContainer* c);

// Frees the node with its whole subtree (each node after its children, children in sibling
// order), takes it out of its parent's children, and counts the container down once per node
// freed. Does not touch c->root: the caller that frees the root clears it. Iterative, so a
// tree of any depth is freed without recursion. A node of another container changes nothing.
void link_free_tree_node(LinkContainer* c, LinkTreeNode* node);

// A GRAPH loses every edge; its elements and count stay. Other types: nothing.
void link_clear_graph(LinkContainer* c);

// Empties the container that the id names and frees a graph's edge list; with free_header set
// the container record is freed too and its id released. An id of 0, or one that names no live
// container, changes nothing.
void link_free(double container, int free_header);
// The same for a container in hand.
void link_free_container(LinkContainer* c, int free_header);

// Frees every live container (with its records). The end of a run calls it after the
// structured globals and layers are cleared, to reclaim containers that no variable names any
// longer (a handle overwritten by INITIALIZE, copies dropped). Returns how many it freed.
size_t link_free_all();
// Number of live containers.
size_t link_live_containers();

// The end of a run for one registry: every non-zero cell of a structured layer and every
// non-zero element of a structured global is freed as a container and set to 0. Each
// container is freed once, however many variables hold it. A structured layer whose cells are
// not 32-bit integers is reported ("List rasters must be integer32 (4 bytes)") and gives 0
// (the globals are still cleared); otherwise 1. The globals' data is that of their registry
// entries.
int link_free_run_variables(Registry* registry);

// ---- Elements (SET, LIST and GRAPH node chains).

// A new element of container c holding c->width doubles copied from data (zeros when data is
// null), not yet linked; null with "Memory allocation error: add element to a set" reported
// when it cannot be made.
LinkElement* link_make_element(LinkContainer* c, const double* data);

// Links an unlinked element of c into c's chain after prev (at the head when prev is null),
// keeping first, last and count. prev must be an element of c.
void link_insert_after(LinkContainer* c, LinkElement* e, LinkElement* prev);
// Links it before next (at the tail when next is null).
void link_insert_before(LinkContainer* c, LinkElement* e, LinkElement* next);

// Releases an element that was never linked (a caller that gave up).
void link_discard_element(LinkElement* e);

// Adds an element at the head of the container that node's first argument names:
//   - c null: INITIALIZE runs on node (fn_struct_initialize) and the handle is read again
//     (fn_struct_handle); still none gives null;
//   - a TREE: "Cannot add set element to a tree variable", null;
//   - out of memory: "Memory allocation error: add element to a set", null.
// No duplicate test. Returns the new element.
LinkElement* link_add_element(EvalContext& cx, Func* node, LinkContainer* c, const double* data);

// ---- Tree nodes.

// Adds a tree node holding c->width doubles of data: as the root when parent is null, else as
// a child of parent at position (0 first; negative or equal to the child count last; 1 to
// count - 1 before the child at that place). c null: INITIALIZE on node and a second read, as
// in link_add_element. Reports, each with a null result and nothing changed:
//   "Cannot add tree node to non-tree variable"
//   "Attempt to add a new root to a non-empty tree"
//   "Attempt to add a new child to tree node at invalid index" (position above the count, or a
//     parent that is not a node of this tree)
//   "Memory allocation error: add node to a tree"
//   "Invalid tree found: while adding intermediate node"
LinkTreeNode* link_add_tree_node(EvalContext& cx, Func* node, LinkContainer* c,
                                 LinkTreeNode* parent, int32_t position, const double* data);
// The same without creation on demand (c null gives null quietly).
LinkTreeNode* link_insert_tree_node(LinkContainer* c, LinkTreeNode* parent, int32_t position,
                                    const double* data);

// The pre-order successor of node inside the subtree of top (top null: the whole tree): its
// first child, else the next sibling of the nearest of it and its ancestors below top that
// has one; null at the end. Climbs parent links only; no recursion.
LinkTreeNode* link_tree_preorder_next(const LinkTreeNode* node, const LinkTreeNode* top);

// The child of node chosen as the child-reading functions choose it: form 1 the first child,
// form 2 the last; otherwise by position: 0 the first, -1 the last, below -1 none, p >= 1 the
// child p next-sibling links after the first (none when they run out). Null for a null node.
LinkTreeNode* link_select_child(const LinkTreeNode* node, int form, int32_t position);

// ---- Positions in a chain.

// The element n steps from the first (n <= 0: the first), walking at most count steps; null
// when the chain is shorter or the container is a TREE.
LinkElement* link_element_at(const LinkContainer* c, int64_t n);

// ---- Edges (GRAPH).

// A new edge of graph c with ends a and b (stored raw) and c->edge_width doubles copied from
// data, at the head of the edge chain; null with "Memory allocation error: add link to a
// graph" reported when it cannot be made; null quietly when c is not a GRAPH.
LinkEdge* link_add_edge(LinkContainer* c, int32_t end_a, int32_t end_b, const double* data);

// ---- Removal. Each returns 1 when something was removed, 0 otherwise (null container, a
// handle that is not a live record of this container).

// Removes the element (SET, LIST), the graph node with every edge that has it as an end (in
// edge order), or the tree node with its subtree (the root: the tree becomes empty).
int link_remove_element(LinkContainer* c, double handle);
// Record-in-hand forms (the record must belong to c).
int link_remove_chain_element(LinkContainer* c, LinkElement* e);
int link_remove_tree_node(LinkContainer* c, LinkTreeNode* n);
// Removes one edge of graph c.
int link_remove_edge(LinkContainer* c, double edge);

// ---- Membership: 1 when a record equal to record (the container's width, byte for byte)
// exists, else 0.

// Elements of a SET, LIST or GRAPH; the nodes of a TREE in pre-order. Count 0 gives 0 without
// looking.
int link_contains(const LinkContainer* c, const double* record);
// The subtree of node (never null), in pre-order, without recursion.
int link_tree_contains(const LinkTreeNode* node, const double* record, int32_t width);
// The edges of a GRAPH (edge width); other types give 0.
int link_edges_contain(const LinkContainer* c, const double* record);

// The first element of c's chain equal to record, or null.
LinkElement* link_find_element(const LinkContainer* c, const double* record);
