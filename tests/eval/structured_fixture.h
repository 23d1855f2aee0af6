// A registry with structured variables for the container tests: globals S (SET, width 2),
// L (LIST, width 1), G (GRAPH, width 1, edge width 2), T (TREE, width 1), V (three SETs of
// width 1), R (a record of two values), P (a plain value); layers Y (SET cells, int32) and
// F (SET cells, float32); event variables E0 (plain) and E1 (SET, width 1). Nodes of the
// structured kinds are built the way the parser builds them: the node's own variable fields
// and sub-expression 0 name the same variable.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "eval/evaluator.h"
#include "eval/operands.h"
#include "eval/structured/link_store.h"
#include "eval/structured/struct_ref.h"
#include "eval_context.h"
#include "expr/func.h"
#include "runtime/registry.h"

class StructFixture : public EvalFixture {
 public:
  static constexpr int kRows = 2, kCols = 3;
  static constexpr int32_t S = 15, L = 16, G = 17, T = 18, V = 19, R = 20, P = 21, Y = 22, F = 23;

  StructFixture() : EvalFixture(kRows, kCols) {
    EvalFixture::global("S", {0.0}, REG_CONTAINER_SET, 2);
    EvalFixture::global("L", {0.0}, REG_CONTAINER_LIST, 1);
    EvalFixture::global("G", {0.0}, REG_CONTAINER_GRAPH, 1, 2);
    EvalFixture::global("T", {0.0}, REG_CONTAINER_TREE, 1);
    EvalFixture::global("V", {0.0, 0.0, 0.0}, REG_CONTAINER_SET, 1);
    EvalFixture::global("R", {0.0, 0.0});
    EvalFixture::global("P", {0.0});
    layer("Y", RASTER_INT32, 1, REG_CONTAINER_SET, 1);
    layer("F", RASTER_FLOAT32, 1, REG_CONTAINER_SET, 1);
    event("E0");
    event("E1", REG_CONTAINER_SET, 1);
    build();
    y_cells = cells<int32_t>(0);
    f_cells = cells<float>(1);
  }
  ~StructFixture() { link_free_all(); }

  // The value of global code (15 = S ...) at element.
  double& global(int32_t code, int element = 0) { return values(code - S)[element]; }
  LinkContainer* container_of(int32_t code, int element = 0) {
    return link_container(global(code, element));
  }

  // A VARIABLE reference and a constant (eval_context.h).
  static void make_ref(Func* ref, int32_t code, int32_t element = 0, int32_t index_var = 0,
                       int32_t index_element = 0, int32_t stride = 1) {
    make_variable(ref, code, element, index_var, index_element, stride);
  }

  // A node of a structured kind on variable code with subs sub-expressions (sub-expression 0
  // the reference; the others constants 0 until set). The kinds without sub-expressions
  // (INITIALIZE) get none.
  static void make_struct(Func* node, FuncKind kind, int32_t code, int subs = 1,
                          int32_t element = 0, int32_t index_var = 0, int16_t form = 0) {
    func_init(node);
    ASSERT_EQ(func_create(node, kind, 0, subs), 1);
    node->form = form;
    node->first_var = code;
    node->first_elem = element;
    node->second_var = index_var;
    if (node->sub_count > 0) make_ref(&node->subs[0], code, element, index_var);
    for (int i = 1; i < node->sub_count; ++i) ::make_constant(&node->subs[i], 0.0);
  }

  double eval(Func* node) { return fn_evaluate(cx, node); }

  int32_t* y_cells = nullptr;  // the cells of Y and F
  float* f_cells = nullptr;
};
