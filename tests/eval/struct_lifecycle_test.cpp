#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "structured_fixture.h"

namespace {

using SF = StructFixture;

class StructLifecycle : public ::testing::Test {
 protected:
  // Evaluates a node of kind on code (form, element) and frees it.
  double run(FuncKind kind, int32_t code, int16_t form = 0, int32_t element = 0,
             double multiplier = 1.0) {
    Func node;
    SF::make_struct(&node, kind, code, kind == FUNC_INITIALIZE ? 0 : 1, element, 0, form);
    node.multiplier = multiplier;
    const double v = fx.eval(&node);
    func_free(&node);
    return v;
  }
  LinkElement* push(LinkContainer* c, double v) {
    LinkElement* e = link_make_element(c, &v);
    link_insert_after(c, e, nullptr);
    return e;
  }
  StructFixture fx;
};

TEST_F(StructLifecycle, InitializeStoresANewContainerOfTheDeclaredType) {
  struct Case {
    int32_t code;
    uint8_t type;
    int16_t width, edge_width;
  } cases[] = {{SF::S, LINK_SET, 2, 0},
               {SF::L, LINK_LIST, 1, 0},
               {SF::G, LINK_GRAPH, 1, 2},
               {SF::T, LINK_TREE, 1, 0}};
  for (const Case& t : cases) {
    EXPECT_EQ(run(FUNC_INITIALIZE, t.code), 0.0);
    LinkContainer* c = fx.container_of(t.code);
    ASSERT_NE(c, nullptr) << t.code;
    EXPECT_EQ(c->type, t.type);
    EXPECT_EQ(c->width, t.width);
    EXPECT_EQ(c->edge_width, t.edge_width);
    EXPECT_EQ(c->count, 0);
  }
  // Again on S: a new container, while the old one stays alive for other copies.
  const double old = fx.global(SF::S);
  run(FUNC_INITIALIZE, SF::S);
  EXPECT_NE(fx.global(SF::S), old);
  EXPECT_NE(link_container(old), nullptr);
  // An event variable at position 1 gets its handle in slot 10, element 1.
  Func node;
  SF::make_struct(&node, FUNC_INITIALIZE, VAR_CODE_EVENT_VARS, 0, 1);
  fx.eval(&node);
  func_free(&node);
  EXPECT_EQ(fx.event_vars[0], 0.0);
  EXPECT_NE(link_container(fx.event_vars[1]), nullptr);
  // A structured layer gets its handle in the current cell.
  fx.location = 4;
  run(FUNC_INITIALIZE, SF::Y);
  EXPECT_NE(link_container(fx.y_cells[4]), nullptr);
  EXPECT_EQ(fx.y_cells[3], 0);
  // System variables and locals: nothing, silently; a plain variable has no container type.
  const size_t live = link_live_containers();
  run(FUNC_INITIALIZE, VAR_CODE_TIME);
  run(FUNC_INITIALIZE, VAR_CODE_LOCALS);
  EXPECT_TRUE(fx.take_reports().empty());
  run(FUNC_INITIALIZE, SF::P);
  EXPECT_EQ(fx.take_reports(),
            std::vector<std::string>{"Memory allocation error: add element to a set"});
  EXPECT_EQ(fx.global(SF::P), 0.0);
  EXPECT_EQ(link_live_containers(), live);
}

TEST_F(StructLifecycle, IndexedStoreClampsAndChecks) {
  // V[index] with the index variable Index: a negative index addresses element 0 on both the
  // read and the store; one past the end stores nothing (reported) and leaks no container.
  Func node;
  SF::make_struct(&node, FUNC_INITIALIZE, SF::V, 0, 0, VAR_CODE_INDEX);
  fx.index = 2;
  fx.eval(&node);
  EXPECT_NE(link_container(fx.global(SF::V, 2)), nullptr);
  fx.index = -3;
  fx.eval(&node);
  EXPECT_NE(link_container(fx.global(SF::V, 0)), nullptr);
  const size_t live = link_live_containers();
  fx.index = 3;
  fx.eval(&node);
  EXPECT_EQ(fx.take_reports().size(), 1u);
  EXPECT_EQ(link_live_containers(), live);
  func_free(&node);
}

TEST_F(StructLifecycle, TerminateFreesOnceAndClearsTheVariable) {
  run(FUNC_INITIALIZE, SF::S);
  const double h = fx.global(SF::S);
  double rec[2] = {1, 2};
  link_insert_after(link_container(h), link_make_element(link_container(h), rec), nullptr);
  EXPECT_EQ(run(FUNC_TERMINATE, SF::S, 0, 0, 3.0), 0.0);
  EXPECT_EQ(fx.global(SF::S), 0.0);
  EXPECT_EQ(link_container(h), nullptr);
  // The second TERMINATE (END EVENT, then FINAL EVENT) finds 0 and does nothing.
  EXPECT_EQ(run(FUNC_TERMINATE, SF::S), 0.0);
  // A copy of the freed handle: nothing is freed twice; the copy is cleared.
  fx.global(SF::L) = h;
  EXPECT_EQ(run(FUNC_TERMINATE, SF::L), 0.0);
  EXPECT_EQ(fx.global(SF::L), 0.0);
  EXPECT_TRUE(fx.take_reports().empty());
}

TEST_F(StructLifecycle, RemoveAllForms) {
  run(FUNC_INITIALIZE, SF::G);
  LinkContainer* g = fx.container_of(SF::G);
  LinkElement* a = push(g, 1);
  push(g, 2);
  link_add_edge(g, a->id, a->id, nullptr);
  // Any form other than 0 removes the links only.
  EXPECT_EQ(run(FUNC_REMOVE_ALL, SF::G, 2), 0.0);
  EXPECT_EQ(g->edge_count, 0);
  EXPECT_EQ(g->count, 2);
  link_add_edge(g, a->id, a->id, nullptr);
  EXPECT_EQ(run(FUNC_REMOVE_ALL, SF::G, 0), 0.0);
  EXPECT_EQ(g->count, 0);
  EXPECT_EQ(g->edge_count, 0);
  EXPECT_EQ(g->edge_width, 2);
  EXPECT_EQ(fx.container_of(SF::G), g);  // the variable keeps its container
  // The links form on a LIST changes nothing; no container is no error.
  run(FUNC_INITIALIZE, SF::L);
  push(fx.container_of(SF::L), 5);
  run(FUNC_REMOVE_ALL, SF::L, 1);
  EXPECT_EQ(fx.container_of(SF::L)->count, 1);
  EXPECT_EQ(run(FUNC_REMOVE_ALL, SF::T), 0.0);
  EXPECT_TRUE(fx.take_reports().empty());
}

TEST_F(StructLifecycle, SizeIsEmptyFirst) {
  // No container: 0, 1, 0 in both forms.
  for (int16_t form : {0, 1}) {
    EXPECT_EQ(run(FUNC_SIZE, SF::G, form), 0.0);
    EXPECT_EQ(run(FUNC_IS_EMPTY, SF::G, form), 1.0);
    EXPECT_EQ(run(FUNC_FIRST, SF::G, form), 0.0);
  }
  run(FUNC_INITIALIZE, SF::G);
  LinkContainer* g = fx.container_of(SF::G);
  for (int i = 0; i < 4; ++i) push(g, i);
  EXPECT_EQ(run(FUNC_SIZE, SF::G, 0, 0, 2.0), 8.0);  // the caller applies the multiplier
  EXPECT_EQ(run(FUNC_IS_EMPTY, SF::G, 0), 0.0);
  EXPECT_EQ(run(FUNC_FIRST, SF::G, 0), g->first);
  EXPECT_EQ(run(FUNC_SIZE, SF::G, 1), 0.0);
  EXPECT_EQ(run(FUNC_IS_EMPTY, SF::G, 1), 1.0);
  EXPECT_EQ(run(FUNC_FIRST, SF::G, 1), 0.0);
  LinkEdge* e = link_add_edge(g, g->first, g->first, nullptr);
  EXPECT_EQ(run(FUNC_SIZE, SF::G, 1), 1.0);
  EXPECT_EQ(run(FUNC_FIRST, SF::G, 1), e->id);
  // A tree: FIRST is the root, 0 while there is none.
  run(FUNC_INITIALIZE, SF::T);
  LinkContainer* t = fx.container_of(SF::T);
  EXPECT_EQ(run(FUNC_FIRST, SF::T), 0.0);
  double v = 1;
  LinkTreeNode* root = link_insert_tree_node(t, nullptr, 0, &v);
  link_insert_tree_node(t, root, 0, &v);
  EXPECT_EQ(run(FUNC_FIRST, SF::T), root->id);
  EXPECT_EQ(run(FUNC_SIZE, SF::T), 2.0);
  // The links forms on a tree answer as a graph without edges.
  EXPECT_EQ(run(FUNC_SIZE, SF::T, 1), 0.0);
  EXPECT_EQ(run(FUNC_IS_EMPTY, SF::T, 1), 1.0);
}

TEST_F(StructLifecycle, HandleReadConversion) {
  run(FUNC_INITIALIZE, SF::S);
  const double h = fx.global(SF::S);
  struct Case {
    double stored;
    double want;
  } cases[] = {
      {h, h},
      {h + 0.99, h},
      {h + 4294967296.0, h},  // the low 32 bits
      {0.4, 0},
      {-0.5, 0},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {1e300, 0},
  };
  Func node;
  SF::make_struct(&node, FUNC_SIZE, SF::P);
  node.subs[0].multiplier = 7.0;  // never applied
  for (const Case& t : cases) {
    fx.global(SF::P) = t.stored;
    EXPECT_EQ(fn_struct_handle(fx.cx, &node), t.want) << t.stored;
  }
  func_free(&node);
  // A float32 layer cell of 3.99 reads as 3; an index expression of -0.7 reads element 0.
  fx.f_cells[0] = 3.99f;
  SF::make_struct(&node, FUNC_SIZE, SF::F);
  EXPECT_EQ(fn_struct_handle(fx.cx, &node), 3.0);
  func_free(&node);
  fx.global(SF::V, 0) = 16777300;
  SF::make_struct(&node, FUNC_SIZE, SF::V, 1, 0, VAR_CODE_INDEX);
  Func& ref = node.subs[0];
  func_free(&ref);
  ASSERT_EQ(func_create(&ref, FUNC_VARIABLE, 0, 1), 1);
  ref.first_var = SF::V;
  ref.second_var = VAR_CODE_INDEX;
  SF::make_constant(&ref.subs[0], -0.7);
  EXPECT_EQ(fn_struct_handle(fx.cx, &node), 16777300.0);
  func_free(&node);
}

// Forged, stale and foreign handles are reported once per node and read as no container.
TEST_F(StructLifecycle, HostileHandlesAreNeverDereferenced) {
  run(FUNC_INITIALIZE, SF::S);
  LinkContainer* s = fx.container_of(SF::S);
  double rec[2] = {1, 2};
  LinkElement* e = link_make_element(s, rec);
  link_insert_after(s, e, nullptr);
  run(FUNC_INITIALIZE, SF::L);
  const double stale = fx.global(SF::L);
  link_free(stale, 1);
  const double values[] = {static_cast<double>(e->id), stale, 12345, 16777217.0 + 5000000,
                           -16777217.0};
  for (double v : values) {
    fx.global(SF::P) = v;
    Func node;
    SF::make_struct(&node, FUNC_SIZE, SF::P);
    EXPECT_EQ(fx.eval(&node), 0.0) << v;
    EXPECT_EQ(fx.eval(&node), 0.0) << v;
    func_free(&node);
    EXPECT_EQ(fx.take_reports().size(), 1u) << v;
    SF::make_struct(&node, FUNC_REMOVE_ALL, SF::P);
    fx.eval(&node);
    func_free(&node);
    fx.take_reports();
  }
  EXPECT_EQ(s->count, 1);
}

TEST_F(StructLifecycle, EndOfRunFreesGlobalsAndLayersOnce) {
  run(FUNC_INITIALIZE, SF::S);
  const double rec[2] = {1, 2};
  link_insert_after(fx.container_of(SF::S), link_make_element(fx.container_of(SF::S), rec),
                    nullptr);
  fx.global(SF::L) = fx.global(SF::S);  // two globals, one container
  run(FUNC_INITIALIZE, SF::T);
  fx.location = 2;
  run(FUNC_INITIALIZE, SF::Y);
  fx.y_cells[5] = fx.y_cells[2];  // two cells, one container
  run(FUNC_INITIALIZE, SF::S);    // overwrites S: the first container is named by L only
  // F is a float32 structured layer: refused, while the rest is still cleared.
  EXPECT_EQ(link_free_run_variables(fx.registry), 0);
  EXPECT_EQ(fx.take_reports(),
            std::vector<std::string>{"List rasters must be integer32 (4 bytes)"});
  for (int32_t code : {SF::S, SF::L, SF::T}) EXPECT_EQ(fx.global(code), 0.0);
  EXPECT_EQ(fx.y_cells[2], 0);
  EXPECT_EQ(fx.y_cells[5], 0);
  EXPECT_EQ(link_live_containers(), 0u);
  // A container that no variable names any longer is reclaimed by the sweep.
  run(FUNC_INITIALIZE, SF::S);
  run(FUNC_INITIALIZE, SF::S);
  link_free_run_variables(fx.registry);
  EXPECT_EQ(link_live_containers(), 1u);
  EXPECT_EQ(link_free_all(), 1u);
}

}  // namespace
