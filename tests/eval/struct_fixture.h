// A set-up for tests of the structured-variable kinds: a 2 x 3 map with the globals C (two
// container handles), R, A and B (record variables of three values) and the layers L8
// (int8), L16 (int16), L32 (int32) and LF (float32); containers made directly in the store,
// and builders of the kinds' nodes.
#pragma once

#include <initializer_list>
#include <vector>

#include "eval/operands.h"
#include "eval/structured/link_store.h"
#include "runtime/random.h"
#include "tests/eval/eval_context.h"
#include "tests/eval/kind_fixture.h"

class StructTest : public ::testing::Test {
 protected:
  static constexpr int kC = 0, kR = 1, kA = 2, kB = 3;
  static constexpr int kL8 = 0, kL16 = 1, kL32 = 2, kLF = 3;
  static constexpr int32_t kLocation = 4;

  EvalFixture fx{2, 3};

  void SetUp() override {
    fx.global("C", {0, 0});
    fx.global("R", {-9, -9, -9});
    fx.global("A", {0, 0, 0});
    fx.global("B", {0, 0, 0});
    fx.layer("L8", RASTER_INT8);
    fx.layer("L16", RASTER_INT16);
    fx.layer("L32", RASTER_INT32);
    fx.layer("LF", RASTER_FLOAT32);
    fx.build();
    fx.location = kLocation;
  }
  void TearDown() override { link_free_all(); }

  double* rec(int g = kR) { return fx.values(g); }
  std::vector<double> rec_values(int g = kR) { return {rec(g), rec(g) + 3}; }

  // A new container held in C[slot].
  LinkContainer* make(LinkType type, int width = 3, int edge_width = 2, int slot = 0) {
    LinkContainer* c = link_new(type, width, edge_width);
    EXPECT_NE(c, nullptr);
    fx.values(kC)[slot] = c->id;
    return c;
  }
  // Appends an element (a graph node) at the end of the chain; its id.
  int32_t append(LinkContainer* c, std::vector<double> data) {
    data.resize(c->width > 0 ? c->width : 1);
    LinkElement* e = link_make_element(c, data.data());
    link_insert_before(c, e, nullptr);
    return e->id;
  }
  int32_t edge(LinkContainer* c, int32_t a, int32_t b, std::vector<double> data) {
    data.resize(c->edge_width > 0 ? c->edge_width : 1);
    return link_add_edge(c, a, b, data.data())->id;
  }
  // A tree node as the last child of parent (0: the root).
  int32_t tnode(LinkContainer* c, int32_t parent, std::vector<double> data) {
    data.resize(c->width > 0 ? c->width : 1);
    return link_insert_tree_node(c, parent ? link_tree_node(parent) : nullptr, -1, data.data())->id;
  }
  // The ids of the chain from first along next.
  std::vector<int32_t> chain(const LinkContainer* c) {
    std::vector<int32_t> ids;
    for (int32_t id = c->first; id != 0; id = link_element(id)->next) ids.push_back(id);
    return ids;
  }
  std::vector<int32_t> edges(const LinkContainer* c) {
    std::vector<int32_t> ids;
    for (int32_t id = c->first_edge; id != 0; id = link_edge(id)->next) ids.push_back(id);
    return ids;
  }
  // The chain read backwards from last must mirror it.
  void expect_chain_sound(const LinkContainer* c) {
    std::vector<int32_t> back;
    for (int32_t id = c->last; id != 0; id = link_element(id)->prev) back.insert(back.begin(), id);
    EXPECT_EQ(back, chain(c));
    EXPECT_EQ(static_cast<int32_t>(back.size()), c->count);
  }

  // A node of the kind with subs sub-expressions, sub-expression 0 the reference to C[slot].
  Func* op(Tree& t, FuncKind kind, int form = 0, int slot = 0) {
    Func* n = t.get();
    build(n, kind);
    n->form = static_cast<int16_t>(form);
    variable(&n->subs[0], fx.global_code(kC), slot);
    return n;
  }
  // Sub-expression i as a constant, a record-variable reference, or a draw in [0, 1).
  Func* arg(Func* n, int i, double value, double multiplier = 1.0) {
    func_free(&n->subs[i]);
    constant(&n->subs[i], value);
    n->subs[i].multiplier = multiplier;
    return n;
  }
  Func* record_arg(Func* n, int i, int32_t code) {
    func_free(&n->subs[i]);
    variable(&n->subs[i], code);
    return n;
  }
  Func* draw_arg(Func* n, int i) {
    func_free(&n->subs[i]);
    uniform(&n->subs[i], 0.0, 1.0);
    return n;
  }
  // A condition a[i] <relation> b[j] (RELATION codes: 3 <, 5 >, 1 ==).
  static void relation(Func* n, int32_t code_a, int32_t ea, int relation, int32_t code_b,
                       int32_t eb) {
    func_free(n);
    build(n, FUNC_RELATION, {double(relation), 0.0}, 2);
    variable(&n->subs[0], code_a, ea);
    variable(&n->subs[1], code_b, eb);
  }

  double eval(Func* n) { return fn_value(fx.cx, n); }

  // True when running f advanced the random number generator.
  template <class F>
  static bool draws(F f) {
    reseed(11);
    f();
    const double after = random_uniform();
    reseed(11);
    return after != random_uniform();
  }
};
