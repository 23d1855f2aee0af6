/*
 * Exercises the link store: lists, sets, graphs and trees whose records point at each other by
 * integer id, with 0 for no link. Tests build a container through the link_ calls, change it, then
 * read the records back through lookups that give null for a stale id. Two walkers, one for
 * element chains and one for sibling lists, check back links, end links and counts while
 * collecting values, so comparing values also checks structure. Refused operations are judged by
 * their return value and, in several tests, by the reports the fixture collected and the unchanged
 * counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "structured_fixture.h"

namespace {

// The values of a chain, first to last, and checks that the back links agree.
std::vector<double> chain(const LinkContainer* c) {
  // An empty chain passes only if last is 0 and count is 0, because prev is still 0 after the
  // loop.
  std::vector<double> out;
  LinkId prev = 0;
  for (LinkElement* e = link_element(c->first); e; e = link_element(e->next)) {
    EXPECT_EQ(e->prev, prev);
    // A container of width 0 has no data to read, so its elements are shown as 0.0 and only their
    // number matters.
    out.push_back(c->width > 0 ? e->data()[0] : 0.0);
    prev = e->id;
  }
  EXPECT_EQ(c->last, prev);
  EXPECT_EQ(static_cast<size_t>(c->count), out.size());
  return out;
}

// Same walk for the children of one node, with an extra check that each child names n as its
// parent. It reads data()[0] without a width check, so the tree must have a width of at least 1.
std::vector<double> children(const LinkTreeNode* n) {
  std::vector<double> out;
  LinkId prev = 0;
  for (LinkTreeNode* k = link_tree_node(n->first_child); k; k = link_tree_node(k->next_sibling)) {
    EXPECT_EQ(k->prev_sibling, prev);
    EXPECT_EQ(k->parent, n->id);
    out.push_back(k->data()[0]);
    prev = k->id;
  }
  EXPECT_EQ(n->last_child, prev);
  EXPECT_EQ(static_cast<size_t>(n->child_count), out.size());
  return out;
}

// A null anchor means the head of the chain, so values come out in reverse: pushing 1, 2, 3 gives
// 3, 2, 1. Tests that remove "the tail" rely on this.
LinkElement* push(LinkContainer* c, double v) {
  LinkElement* e = link_make_element(c, &v);
  link_insert_after(c, e, nullptr);
  return e;
}

class LinkStore : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so cx and the collected reports belong
  // to one test.
  StructFixture fx;
};

// Types 0 and 5 and a negative width give null rather than a container. The graph then shows that
// the third argument is the edge width.
TEST_F(LinkStore, NewRefusesBadTypesAndWidths) {
  EXPECT_EQ(link_new(0, 1, 0), nullptr);
  EXPECT_EQ(link_new(5, 1, 0), nullptr);
  EXPECT_EQ(link_new(LINK_SET, -1, 0), nullptr);
  LinkContainer* g = link_new(LINK_GRAPH, 3, 2);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->edge_width, 2);
  EXPECT_EQ(g->count, 0);
  EXPECT_GE(g->id, 1 << 24);  // never 0 or 1
  EXPECT_EQ(link_container(g->id), g);
  link_free(g->id, 1);
}

TEST_F(LinkStore, AddElementLinksAtTheHeadAndRefusesTrees) {
  Func node;
  StructFixture::make_struct(&node, FUNC_INSERT, StructFixture::L, 2);
  // No container yet: it is created and stored in L.
  const double a = 1, b = 2, c = 3;
  ASSERT_NE(link_add_element(fx.cx, &node, nullptr, &a), nullptr);
  LinkContainer* list = fx.container_of(StructFixture::L);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->type, LINK_LIST);
  link_add_element(fx.cx, &node, list, &b);
  LinkElement* ec = link_add_element(fx.cx, &node, list, &c);
  EXPECT_EQ(chain(list), (std::vector<double>{3, 2, 1}));
  // The first value added has been pushed to the tail by the two later ones.
  EXPECT_EQ(link_element(list->last)->data()[0], 1);
  EXPECT_EQ(list->first, ec->id);

  // Trees take nodes through link_insert_tree_node, so the element call must report, return null
  // and leave the count at 0.
  LinkContainer* tree = link_new(LINK_TREE, 1, 0);
  EXPECT_EQ(link_add_element(fx.cx, &node, tree, &a), nullptr);
  EXPECT_EQ(fx.take_reports(),
            std::vector<std::string>{"Cannot add set element to a tree variable"});
  EXPECT_EQ(tree->count, 0);
  func_free(&node);
}

// A null anchor means the opposite end for each call: the tail for insert_before, the head for
// insert_after. The chain grows from {2} to {2, 3}, {1, 2, 3} and {1, 2, 2.5, 3}. Reusing v also
// shows that an element keeps its own copy of the value.
TEST_F(LinkStore, InsertBeforeAndAfterKeepTheEnds) {
  LinkContainer* c = link_new(LINK_LIST, 1, 0);
  LinkElement* two = push(c, 2);
  double v = 3;
  link_insert_before(c, link_make_element(c, &v), nullptr);  // at the tail
  v = 1;
  link_insert_before(c, link_make_element(c, &v), two);
  v = 2.5;
  link_insert_after(c, link_make_element(c, &v), two);
  EXPECT_EQ(chain(c), (std::vector<double>{1, 2, 2.5, 3}));
}

TEST_F(LinkStore, RemovingAGraphNodeTakesItsEdges) {
  LinkContainer* g = link_new(LINK_GRAPH, 1, 2);
  LinkElement* x = push(g, 1);
  LinkElement* y = push(g, 2);
  LinkEdge* xy = link_add_edge(g, x->id, y->id, nullptr);
  LinkEdge* yx = link_add_edge(g, y->id, x->id, nullptr);
  LinkEdge* yy = link_add_edge(g, y->id, y->id, nullptr);
  // The ids are saved first because the records may not be read once removal has freed them.
  const LinkId xy_id = xy->id, yx_id = yx->id, x_id = x->id;
  EXPECT_EQ(g->edge_count, 3);
  // Two of the three edges touch x, one leaving and one entering, and both must go. Only the loop
  // yy is left, so it becomes first_edge with no neighbours.
  EXPECT_EQ(link_remove_element(g, x->id), 1);
  EXPECT_EQ(g->edge_count, 1);
  EXPECT_EQ(g->count, 1);
  EXPECT_EQ(g->first_edge, yy->id);
  EXPECT_EQ(yy->prev, 0);
  EXPECT_EQ(yy->next, 0);
  // The removed records' handles are stale now.
  EXPECT_EQ(link_edge(xy_id), nullptr);
  EXPECT_EQ(link_edge(yx_id), nullptr);
  EXPECT_EQ(link_element(x_id), nullptr);
  EXPECT_EQ(chain(g), std::vector<double>{2});
  // A second removal, and a removal through another container, change nothing.
  EXPECT_EQ(link_remove_element(g, x_id), 0);
  LinkContainer* other = link_new(LINK_GRAPH, 1, 2);
  // y and yy are live but belong to g, so the ids resolve and the refusal has to come from the
  // ownership check.
  EXPECT_EQ(link_remove_element(other, y->id), 0);
  EXPECT_EQ(link_remove_edge(other, yy->id), 0);
  EXPECT_EQ(g->count, 1);
  EXPECT_EQ(link_remove_edge(g, yy->id), 1);
  EXPECT_EQ(g->edge_count, 0);
  EXPECT_EQ(g->first_edge, 0);
}

// The chain is 3, 2, 1. Removing the tail, then the head, then the sole element covers each case
// where first or last has to move, ending with both at 0.
TEST_F(LinkStore, RemovingChainEndsMovesFirstAndLast) {
  LinkContainer* c = link_new(LINK_SET, 1, 0);
  LinkElement* a = push(c, 1);
  LinkElement* b = push(c, 2);
  push(c, 3);
  EXPECT_EQ(link_remove_element(c, a->id), 1);  // the tail
  EXPECT_EQ(chain(c), (std::vector<double>{3, 2}));
  EXPECT_EQ(link_remove_element(c, c->first), 1);
  EXPECT_EQ(chain(c), std::vector<double>{2});
  EXPECT_EQ(link_remove_element(c, b->id), 1);
  EXPECT_EQ(c->first, 0);
  EXPECT_EQ(c->last, 0);
}

// A position from 0 to the child count is the number of children left in front of the new one.
// With three children, 3 appends, and so does a negative position.
TEST_F(LinkStore, TreeInsertionPositions) {
  struct Case {
    int32_t position;
    std::vector<double> want;  // children after inserting 9 under A, B, C (1, 2, 3)
  } cases[] = {
      {0, {9, 1, 2, 3}}, {1, {1, 9, 2, 3}},  {2, {1, 2, 9, 3}},
      {3, {1, 2, 3, 9}}, {-1, {1, 2, 3, 9}}, {-5, {1, 2, 3, 9}},
  };
  for (const Case& t : cases) {
    LinkContainer* c = link_new(LINK_TREE, 1, 0);
    double v = 0;
    LinkTreeNode* root = link_insert_tree_node(c, nullptr, 0, &v);
    // v is both the loop counter and the value stored, so the children hold 1, 2 and 3.
    for (v = 1; v <= 3; ++v) link_insert_tree_node(c, root, -1, &v);
    v = 9;
    ASSERT_NE(link_insert_tree_node(c, root, t.position, &v), nullptr);
    EXPECT_EQ(children(root), t.want) << "position " << t.position;
    // The root, three children and the inserted node make 5; the count covers the whole tree, not
    // one level.
    EXPECT_EQ(c->count, 5);
    link_free(c->id, 1);
  }
  EXPECT_TRUE(fx.take_reports().empty());
}

// Each refusal adds one report, in call order, and leaves both trees at one node. A parent from
// another tree is refused with the same message as a bad index.
TEST_F(LinkStore, TreeInsertionRefusals) {
  LinkContainer* c = link_new(LINK_TREE, 1, 0);
  LinkContainer* other = link_new(LINK_TREE, 1, 0);
  LinkContainer* set = link_new(LINK_SET, 1, 0);
  double v = 1;
  LinkTreeNode* root = link_insert_tree_node(c, nullptr, 0, &v);
  LinkTreeNode* foreign = link_insert_tree_node(other, nullptr, 0, &v);
  EXPECT_EQ(link_insert_tree_node(c, root, 1, &v), nullptr);  // childless: only 0 or last
  EXPECT_EQ(link_insert_tree_node(c, nullptr, 0, &v), nullptr);
  EXPECT_EQ(link_insert_tree_node(set, nullptr, 0, &v), nullptr);
  EXPECT_EQ(link_insert_tree_node(c, foreign, 0, &v), nullptr);  // a node of another tree
  EXPECT_EQ(fx.take_reports(),
            (std::vector<std::string>{"Attempt to add a new child to tree node at invalid index",
                                      "Attempt to add a new root to a non-empty tree",
                                      "Cannot add tree node to non-tree variable",
                                      "Attempt to add a new child to tree node at invalid index"}));
  EXPECT_EQ(c->count, 1);
  EXPECT_EQ(other->count, 1);
  // A negative position still appends when there are no children. The root then has one child, so
  // position 2 is out of range while 1 would be accepted.
  ASSERT_NE(link_insert_tree_node(c, root, -5, &v), nullptr);
  EXPECT_EQ(root->child_count, 1);
  EXPECT_EQ(link_insert_tree_node(c, root, 2, &v), nullptr);  // above the count
}

// Children are removed from the middle, the front and then as the last one left, so each way of
// relinking siblings is met.
TEST_F(LinkStore, FreeingTreeNodesRelinksSiblings) {
  LinkContainer* c = link_new(LINK_TREE, 1, 0);
  double v = 0;
  LinkTreeNode* root = link_insert_tree_node(c, nullptr, 0, &v);
  LinkTreeNode* kids[3];
  for (int i = 0; i < 3; ++i) {
    v = i + 1;
    kids[i] = link_insert_tree_node(c, root, -1, &v);
  }
  v = 7;
  LinkTreeNode* grandchild = link_insert_tree_node(c, kids[1], 0, &v);
  const LinkId gid = grandchild->id;
  EXPECT_EQ(link_remove_element(c, kids[1]->id), 1);  // the middle child with its child
  EXPECT_EQ(children(root), (std::vector<double>{1, 3}));
  EXPECT_EQ(link_tree_node(gid), nullptr);
  // Five nodes less the middle child and its grandchild leave 3.
  EXPECT_EQ(c->count, 3);
  EXPECT_EQ(link_remove_element(c, kids[0]->id), 1);
  EXPECT_EQ(children(root), std::vector<double>{3});
  EXPECT_EQ(link_remove_element(c, kids[2]->id), 1);
  EXPECT_EQ(root->first_child, 0);
  EXPECT_EQ(root->last_child, 0);
  EXPECT_EQ(link_remove_element(c, root->id), 1);
  EXPECT_EQ(c->count, 0);
  // The root id must return to 0, since a tree that still has a root refuses a new one.
  EXPECT_EQ(c->root, 0);
  v = 5;
  EXPECT_NE(link_insert_tree_node(c, nullptr, 0, &v), nullptr);  // a new root is accepted
}

TEST_F(LinkStore, ClearAndClearGraph) {
  LinkContainer* g = link_new(LINK_GRAPH, 1, 2);
  LinkElement* a = push(g, 1);
  push(g, 2);
  link_add_edge(g, a->id, a->id, nullptr);
  link_clear_graph(g);
  EXPECT_EQ(g->edge_count, 0);
  EXPECT_EQ(g->first_edge, 0);
  EXPECT_EQ(chain(g), (std::vector<double>{2, 1}));
  // An edge is put back so that link_clear has both elements and edges to drop. The edge width
  // survives, as it belongs to the container and not to its contents.
  link_add_edge(g, a->id, a->id, nullptr);
  link_clear(g);
  EXPECT_EQ(g->count, 0);
  EXPECT_EQ(g->edge_count, 0);
  EXPECT_EQ(g->edge_width, 2);
  EXPECT_EQ(g->first, 0);
  EXPECT_EQ(g->last, 0);

  LinkContainer* t = link_new(LINK_TREE, 1, 0);
  // The values are all 0 because only the shape matters here: two children, one with a child of
  // its own.
  double v = 0;
  LinkTreeNode* root = link_insert_tree_node(t, nullptr, 0, &v);
  LinkTreeNode* kid = link_insert_tree_node(t, root, 0, &v);
  link_insert_tree_node(t, root, 0, &v);
  link_insert_tree_node(t, kid, 0, &v);
  link_clear(t);
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(t->root, 0);
  EXPECT_NE(link_insert_tree_node(t, nullptr, 0, &v), nullptr);

  // Clearing the links of a non-graph changes nothing.
  LinkContainer* s = link_new(LINK_SET, 1, 0);
  push(s, 4);
  link_clear_graph(s);
  EXPECT_EQ(chain(s), std::vector<double>{4});
}

// Comparing as numbers would give the opposite answers: 0.0 equals -0.0 although the sign bit
// differs, and a NaN never equals itself although its bytes do. The two NaNs differ in their
// payload.
TEST_F(LinkStore, MembershipComparesBytes) {
  LinkContainer* s = link_new(LINK_SET, 2, 0);
  const double nan_a = std::nan("1");
  double rec[2] = {0.0, nan_a};
  link_insert_after(s, link_make_element(s, rec), nullptr);
  double minus_zero[2] = {-0.0, nan_a};
  double same_nan[2] = {0.0, nan_a};
  double other_nan[2] = {0.0, std::nan("2")};
  EXPECT_EQ(link_contains(s, same_nan), 1);
  EXPECT_EQ(link_contains(s, minus_zero), 0);
  EXPECT_EQ(link_contains(s, other_nan), 0);

  // A graph's edges are searched apart from its nodes.
  LinkContainer* g = link_new(LINK_GRAPH, 1, 1);
  const double node_value = 5, edge_value = 6;
  link_insert_after(g, link_make_element(g, &node_value), nullptr);
  // The ends are plain numbers, not ids taken from elements; only the edge's value is searched
  // for.
  link_add_edge(g, 1, 2, &edge_value);
  EXPECT_EQ(link_contains(g, &node_value), 1);
  EXPECT_EQ(link_contains(g, &edge_value), 0);
  EXPECT_EQ(link_edges_contain(g, &edge_value), 1);
  EXPECT_EQ(link_edges_contain(g, &node_value), 0);
  // rec is an element of s, but a set has no edges to search.
  EXPECT_EQ(link_edges_contain(s, rec), 0);

  // A tree is searched at every depth.
  LinkContainer* t = link_new(LINK_TREE, 1, 0);
  double v = 0;
  LinkTreeNode* n = link_insert_tree_node(t, nullptr, 0, &v);
  // Each level gets two children of equal value and the walk goes down through the front one, so 4
  // lies four levels below the root. The search for 9 has to pass through every branch before it
  // gives 0.
  for (v = 1; v <= 4; ++v) {
    link_insert_tree_node(t, n, -1, &v);
    n = link_insert_tree_node(t, n, 0, &v);  // goes first: the deeper chain
  }
  v = 4;
  EXPECT_EQ(link_contains(t, &v), 1);
  v = 9;
  EXPECT_EQ(link_contains(t, &v), 0);
}

TEST_F(LinkStore, PreorderWalk) {
  // R{A{A1, A2}, B}
  LinkContainer* t = link_new(LINK_TREE, 1, 0);
  double v = 0;
  LinkTreeNode* r = link_insert_tree_node(t, nullptr, 0, &v);
  v = 1;
  LinkTreeNode* a = link_insert_tree_node(t, r, -1, &v);
  // B is inserted before A1 and A2 yet holds 4, so the expected 0 to 4 follows the tree's shape
  // and not the order of insertion.
  v = 4;
  link_insert_tree_node(t, r, -1, &v);
  v = 2;
  link_insert_tree_node(t, a, -1, &v);
  v = 3;
  link_insert_tree_node(t, a, -1, &v);
  std::vector<double> order;
  for (LinkTreeNode* n = r; n; n = link_tree_preorder_next(n, nullptr))
    order.push_back(n->data()[0]);
  EXPECT_EQ(order, (std::vector<double>{0, 1, 2, 3, 4}));
  order.clear();
  // Passing a as the limit ends the walk after its subtree; B, the next sibling, is not reached.
  for (LinkTreeNode* n = a; n; n = link_tree_preorder_next(n, a)) order.push_back(n->data()[0]);
  EXPECT_EQ(order, (std::vector<double>{1, 2, 3}));
}

TEST_F(LinkStore, ChildSelectionAndChainPositions) {
  LinkContainer* t = link_new(LINK_TREE, 1, 0);
  double v = 0;
  LinkTreeNode* root = link_insert_tree_node(t, nullptr, 0, &v);
  for (v = 1; v <= 3; ++v) link_insert_tree_node(t, root, -1, &v);  // A, B, C = 1, 2, 3
  // Form 0 picks by position, where -1 is the last child and anything else out of range gives
  // none. Form 2 is the last child and the other forms tried give the first, whatever the
  // position. 0 can stand for none because the children hold 1 to 3.
  struct Case {
    int form;
    int32_t position;
    double want;  // 0: none
  } cases[] = {{0, 0, 1},  {0, 1, 2}, {0, 2, 3}, {0, 3, 0}, {0, 100, 0}, {0, -1, 3},
               {0, -2, 0}, {1, 7, 1}, {2, 7, 3}, {5, 2, 1}, {-4, 0, 1}};
  for (const Case& c : cases) {
    LinkTreeNode* k = link_select_child(root, c.form, c.position);
    EXPECT_EQ(k ? k->data()[0] : 0.0, c.want) << c.form << " " << c.position;
  }
  LinkTreeNode* leaf = link_tree_node(root->first_child);
  for (int form : {0, 1, 2}) EXPECT_EQ(link_select_child(leaf, form, 0), nullptr);

  LinkContainer* s = link_new(LINK_SET, 1, 0);
  for (v = 3; v >= 1; --v) push(s, v);  // 1, 2, 3
  // A negative position is held to the first element, but one past the end gives null, and so does
  // a tree, which has no element chain.
  EXPECT_EQ(link_element_at(s, -3)->data()[0], 1);
  EXPECT_EQ(link_element_at(s, 0)->data()[0], 1);
  EXPECT_EQ(link_element_at(s, 2)->data()[0], 3);
  EXPECT_EQ(link_element_at(s, 3), nullptr);
  EXPECT_EQ(link_element_at(t, 0), nullptr);
}

// A chain of a million nodes, one below the other, is searched and freed without recursion.
TEST_F(LinkStore, DeepTreeIsSearchedAndFreedIteratively) {
  LinkContainer* t = link_new(LINK_TREE, 1, 0);
  // Counted after the container is made, because link_clear keeps the container and frees only its
  // nodes.
  const size_t before = handle_live_count();
  double v = 0;
  LinkTreeNode* n = link_insert_tree_node(t, nullptr, 0, &v);
  for (int i = 1; i < 1000000; ++i) {
    v = i;
    // Each new node becomes the parent of the next, so the depth equals the number of nodes.
    n = link_insert_tree_node(t, n, 0, &v);
  }
  v = 999999;
  EXPECT_EQ(link_contains(t, &v), 1);
  // No node holds -1, so this search must visit the full million before it fails.
  v = -1;
  EXPECT_EQ(link_contains(t, &v), 0);
  EXPECT_EQ(t->count, 1000000);
  link_clear(t);
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(handle_live_count(), before);
}

TEST_F(LinkStore, FreeIsIdempotentAndReleasesEveryId) {
  // Counted before the container is made, unlike in the deep tree test, because link_free must
  // give back the container's own id as well.
  const size_t before = handle_live_count();
  LinkContainer* g = link_new(LINK_GRAPH, 1, 1);
  const LinkId id = g->id;
  LinkElement* a = push(g, 1);
  const LinkId a_id = a->id;
  const LinkId e_id = link_add_edge(g, a_id, a_id, nullptr)->id;
  link_free(id, 1);
  EXPECT_EQ(link_container(id), nullptr);
  EXPECT_EQ(link_element(a_id), nullptr);
  EXPECT_EQ(link_edge(e_id), nullptr);
  EXPECT_EQ(handle_live_count(), before);
  link_free(id, 1);  // a second free is a no-op
  // 12345 lies below 1 << 24, the lowest id a container is expected to have, so it names nothing.
  link_free(12345, 1);
  link_free(a_id, 1);  // not a container
  EXPECT_EQ(handle_live_count(), before);
  // An element's id is not a container, and a container id is not an element.
  LinkContainer* s = link_new(LINK_SET, 1, 0);
  // This element is live, so the two lookups below fail on the kind of record and not on a stale
  // id.
  LinkElement* e = push(s, 1);
  EXPECT_EQ(link_container(e->id), nullptr);
  EXPECT_EQ(link_element(s->id), nullptr);
  // The result is the number of containers freed. It is 1 only if g is already gone and no
  // container from an earlier test is left.
  EXPECT_EQ(link_free_all(), 1u);
  EXPECT_EQ(link_live_containers(), 0u);
}

}  // namespace
