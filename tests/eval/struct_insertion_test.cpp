/*
 * Evaluates the insert operations and the membership test of structured variables one call at a
 * time, then reads the container behind the variable to see what changed. record() sets the value
 * that ref(SF::P) passes, so it has to run before the call that is meant to use it. A variable
 * holds just a numeric handle, which the container helpers resolve to the chain being compared.
 * Refused calls leave a report, and take_reports() drains them, so each check sees only the
 * reports made since the previous one.
 */
#include <gtest/gtest.h>

#include "struct_ops_fixture.h"

namespace {

using SF = StructFixture;
using Insertion = StructOps;

TEST_F(Insertion, InsertCreatesDeduplicatesAndRefusesTrees) {
  record(4);
  const double h = call(FUNC_INSERT, SF::V, {ref(SF::P)});  // V[0]: a SET of width 1
  // A handle is at least 16777216, which keeps it distinct from the two small results: 0 for a
  // refusal and 1 for a value the SET already holds.
  EXPECT_GE(h, 16777216.0);
  LinkContainer* s = link_container(fx.global(SF::V));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->first, h);
  EXPECT_EQ(call(FUNC_INSERT, SF::V, {ref(SF::P)}), 1.0);  // exactly 1, nothing added
  EXPECT_EQ(s->count, 1);
  record(5);
  const double later = call(FUNC_INSERT_HEAD, SF::V, {ref(SF::P)});
  record(4);
  // Only INSERT looks for an equal value. INSERT HEAD links a new element in front regardless, so
  // the chain grows from 4 to 5, 4 and then to 4, 5, 4.
  EXPECT_GE(call(FUNC_INSERT_HEAD, SF::V, {ref(SF::P)}), 16777216.0);  // a duplicate
  EXPECT_EQ(values(s), (std::vector<double>{4, 5, 4}));
  EXPECT_NE(later, 0.0);
  // A LIST takes duplicates; its last element stays the first inserted.
  call(FUNC_INSERT, SF::L, {ref(SF::P)});
  EXPECT_GE(call(FUNC_INSERT, SF::L, {ref(SF::P)}), 16777216.0);
  EXPECT_EQ(values(fx.container_of(SF::L)), (std::vector<double>{4, 4}));
  // A TREE without a container: refused, and the variable holds an empty tree.
  EXPECT_EQ(call(FUNC_INSERT, SF::T, {ref(SF::P)}), 0.0);
  EXPECT_EQ(call(FUNC_INSERT_HEAD, SF::T, {ref(SF::P)}), 0.0);
  EXPECT_EQ(fx.take_reports(),
            (std::vector<std::string>{"Cannot add set element to a tree variable",
                                      "Cannot add set element to a tree variable"}));
  ASSERT_NE(fx.container_of(SF::T), nullptr);
  EXPECT_EQ(fx.container_of(SF::T)->count, 0);
}

// Both operations give 0 on success as well as on refusal, so the result says nothing and the
// tests must look at the contents and the reports.
TEST_F(Insertion, InsertTailAndBeforeIndexReturnZero) {
  // Positions count from 0; a negative one inserts at the front and one past the end appends. The
  // multiplier applies before truncation: 1.5 x 2 is 3, which appends, whereas truncating first
  // would give 2 and put 9 before the 3.
  struct Case {
    double position, multiplier;
    std::vector<double> want;
  } cases[] = {
      {0, 1, {9, 1, 2, 3}}, {1, 1, {1, 9, 2, 3}},  {3, 1, {1, 2, 3, 9}},
      {7, 1, {1, 2, 3, 9}}, {-2, 1, {9, 1, 2, 3}}, {1.5, 2, {1, 2, 3, 9}},
  };
  record(9);
  for (const Case& t : cases) {
    LinkContainer* c = make(SF::L, LINK_LIST, {1, 2, 3});
    EXPECT_EQ(call(FUNC_INSERT_BEFORE_INDEX, SF::L, {num(t.position, t.multiplier), ref(SF::P)}),
              0.0);
    EXPECT_EQ(values(c), t.want) << t.position << " x " << t.multiplier;
    // The chain can read correctly while the last pointer is stale, so it is checked separately:
    // it must move to 9 when appending and stay on 3 otherwise.
    EXPECT_EQ(link_element(c->last)->data()[0], t.want.back());
  }
  // INSERT TAIL appends (also to a GRAPH's node chain, leaving its edges alone).
  LinkContainer* g = make(SF::G, LINK_GRAPH, {1});
  link_add_edge(g, g->first, g->first, nullptr);
  EXPECT_EQ(call(FUNC_INSERT_TAIL, SF::G, {ref(SF::P)}), 0.0);
  EXPECT_EQ(values(g), (std::vector<double>{1, 9}));
  EXPECT_EQ(g->edge_count, 1);
  // On a TREE both refuse, INSERT BEFORE INDEX before evaluating its position.
  make(SF::T, LINK_TREE, {});
  ConstantLog log;
  EXPECT_EQ(call(FUNC_INSERT_BEFORE_INDEX, SF::T, {num(1), ref(SF::P)}), 0.0);
  EXPECT_EQ(call(FUNC_INSERT_TAIL, SF::T, {ref(SF::P)}), 0.0);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(fx.take_reports().size(), 2u);
}

TEST_F(Insertion, InsertBeforeAndAfter) {
  record(9);
  // e = 0: nothing inserted, but the container is created.
  EXPECT_EQ(call(FUNC_INSERT_BEFORE, SF::L, {num(0), ref(SF::P)}), 0.0);
  ASSERT_NE(fx.container_of(SF::L), nullptr);
  EXPECT_EQ(fx.container_of(SF::L)->count, 0);

  LinkContainer* c = make(SF::L, LINK_LIST, {1, 2});
  // These handles keep naming the elements 1 and 2 while neighbours are linked around them, so
  // later calls can use them even after c->first has moved on to 9.
  const double first = c->first, last = c->last;
  call(FUNC_INSERT_BEFORE, SF::L, {num(first), ref(SF::P)});
  EXPECT_EQ(values(c), (std::vector<double>{9, 1, 2}));
  record(8);
  call(FUNC_INSERT_BEFORE, SF::L, {num(last), ref(SF::P)});
  EXPECT_EQ(values(c), (std::vector<double>{9, 1, 8, 2}));
  EXPECT_EQ(c->last, last);
  record(7);
  EXPECT_EQ(call(FUNC_INSERT_AFTER, SF::L, {num(last), ref(SF::P)}), 0.0);
  EXPECT_EQ(values(c), (std::vector<double>{9, 1, 8, 2, 7}));
  // Inserting after the last element has to advance c->last, unlike the insertion before it above.
  EXPECT_EQ(link_element(c->last)->data()[0], 7);
  record(6);
  call(FUNC_INSERT_AFTER, SF::L, {num(first), ref(SF::P)});
  EXPECT_EQ(values(c), (std::vector<double>{9, 1, 6, 8, 2, 7}));

  // An element of another container, or a stale one: nothing changes, reported once each.
  LinkContainer* other = make(SF::V, LINK_SET, {5});
  const double foreign = other->first;
  LinkElement* gone = link_element(c->first);
  // The id is read before the removal, because the element must not be used afterwards.
  const double stale = gone->id;
  link_remove_chain_element(c, gone);
  EXPECT_EQ(call(FUNC_INSERT_BEFORE, SF::L, {num(foreign), ref(SF::P)}), 0.0);
  EXPECT_EQ(call(FUNC_INSERT_AFTER, SF::L, {num(stale), ref(SF::P)}), 0.0);
  EXPECT_EQ(values(c), (std::vector<double>{1, 6, 8, 2, 7}));
  EXPECT_EQ(values(other), std::vector<double>{5});
  EXPECT_EQ(fx.take_reports().size(), 2u);
  // On a TREE: refused.
  make(SF::T, LINK_TREE, {});
  EXPECT_EQ(call(FUNC_INSERT_AFTER, SF::T, {num(1), ref(SF::P)}), 0.0);
  EXPECT_EQ(fx.take_reports(),
            std::vector<std::string>{"Cannot add set element to a tree variable"});
}

TEST_F(Insertion, ContainsSearchesNodesOrEdges) {
  EXPECT_EQ(call(FUNC_CONTAINS, SF::G, {ref(SF::P)}), 0.0);
  EXPECT_EQ(fx.container_of(SF::G), nullptr);  // a test creates nothing
  LinkContainer* g = make(SF::G, LINK_GRAPH, {1, 2}, 1);
  const double edge_value = 3;
  // The value 3 exists only on the edge and 2 only on a node, so each lookup below can succeed in
  // just one of the two forms: 0 searches nodes, 1 searches edges.
  link_add_edge(g, g->first, g->last, &edge_value);
  record(3);
  EXPECT_EQ(call(FUNC_CONTAINS, SF::G, {ref(SF::P)}), 0.0);
  EXPECT_EQ(call(FUNC_CONTAINS, SF::G, {ref(SF::P)}, 1), 1.0);
  record(2);
  EXPECT_EQ(call(FUNC_CONTAINS, SF::G, {ref(SF::P)}, 0), 1.0);
  EXPECT_EQ(call(FUNC_CONTAINS, SF::G, {ref(SF::P)}, 1), 0.0);
  link_clear(g);
  EXPECT_EQ(call(FUNC_CONTAINS, SF::G, {ref(SF::P)}), 0.0);
  // A leaf deep in a TREE.
  LinkContainer* t = make(SF::T, LINK_TREE, {});
  double v = 0;
  LinkTreeNode* n = link_insert_tree_node(t, nullptr, 0, &v);
  // Each new node becomes the parent of the next, giving the single path 0, 1, 2, 3, 4, 5. A
  // search that stopped at the root's children would miss the 5.
  for (v = 1; v <= 5; ++v) n = link_insert_tree_node(t, n, -1, &v);
  record(5);
  EXPECT_EQ(call(FUNC_CONTAINS, SF::T, {ref(SF::P)}), 1.0);
  // The root holds 0.0, which == would call equal to -0.0, so the match must tell the two zeros
  // apart.
  record(-0.0);
  v = 0;
  EXPECT_EQ(call(FUNC_CONTAINS, SF::T, {ref(SF::P)}), 0.0);  // -0.0 is not 0.0
}

}  // namespace
