// A 10 x 10 landscape and builders for tests of regions, blocks and COMBINE OVER REGION.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "eval/evaluator.h"
#include "eval/region_walk.h"
#include "eval_context.h"
#include "expr/assign_list.h"
#include "kind_fixture.h"

using Builder = std::function<void(Func*)>;

// A body: assignments of expressions to (code, element) targets.
struct Assign {
  int32_t code;
  Builder expression;
  int32_t element = 0;
};
inline void set_body(AssignmentList** slot, const std::vector<Assign>& assigns) {
  *slot = assign_list_new();
  ASSERT_NE(*slot, nullptr);
  ASSERT_EQ(assign_list_alloc(*slot, static_cast<int>(assigns.size())), 1);
  for (size_t i = 0; i < assigns.size(); ++i) {
    func_free(&(*slot)->expressions[i]);
    assigns[i].expression(&(*slot)->expressions[i]);
    (*slot)->target_vars[i] = assigns[i].code;
    (*slot)->target_elems[i] = assigns[i].element;
  }
}

// Globals "G" (15, one value), "V" (16, eight values); layers "A" (int16), "ORDER"
// (float64), "B" (float64). The current location is 55, SOURCE 7.
class RegionTest : public ::testing::Test {
 protected:
  static constexpr int kRows = 10;
  static constexpr int kCols = 10;
  EvalFixture ctx{kRows, kCols};
  int32_t kG = 15, kV = 16, kA = 0, kOrder = 0, kB = 0;

  void SetUp() override {
    ctx.global("G", {0.0});
    ctx.global("V", std::vector<double>(8, 0.0));
    ctx.layer("A", RASTER_INT16);
    ctx.layer("ORDER", RASTER_FLOAT64);
    ctx.layer("B", RASTER_FLOAT64);
    ctx.build();
    kA = ctx.layer_code(0);
    kOrder = ctx.layer_code(1);
    kB = ctx.layer_code(2);
    ctx.location = 55;
    ctx.source = 7;
  }

  // ORDER at the location := G; G := G + 1: ORDER keeps the visiting order.
  std::vector<Assign> order_body() {
    return {{kOrder, [this](Func* n) { variable(n, kG); }}, {kG, [this](Func* n) {
                                                               build(n, FUNC_SUM, {}, 2);
                                                               variable(&n->subs[0], kG);
                                                               constant(&n->subs[1], 1);
                                                             }}};
  }
  // The locations in visiting order, read back from ORDER after G visits (each once).
  std::vector<int32_t> order_from_layer() {
    const int32_t visited = static_cast<int32_t>(ctx.values(0)[0]);
    std::vector<int32_t> order(visited, -1);
    for (int64_t i = 0; i < ctx.cell_count(); ++i) {
      const double v = ctx.cell(1, i);
      if (v >= 0 && v < visited) order[static_cast<size_t>(v)] = static_cast<int32_t>(i);
    }
    return order;
  }
  void reset_order() {
    ctx.values(0)[0] = 0;
    for (int64_t i = 0; i < ctx.cell_count(); ++i) ctx.set_cell(1, i, -1);
  }

  // The region counted, then listed, as the engine does.
  std::vector<int32_t> list(Func* region) {
    const int32_t n = fn_evaluate_region(ctx.registry, region, ctx.frame, nullptr);
    std::vector<int32_t> out(static_cast<size_t>(n) + 1, -7);
    const int32_t m = fn_evaluate_region(ctx.registry, region, ctx.frame, out.data());
    EXPECT_EQ(m, n) << "count and listing differ";
    EXPECT_EQ(out[static_cast<size_t>(n)], -7) << "listing overran the count";
    out.resize(static_cast<size_t>(m < n ? m : n));
    return out;
  }
};

// Region nodes. A condition, when given, is the layer A read at the candidate.
inline Func* region(Func* n, FuncKind kind, std::initializer_list<double> coefs,
                    std::initializer_list<double> subs = {}, bool condition_on_a = false,
                    int32_t code_a = 0) {
  const int count = static_cast<int>(subs.size()) + (condition_on_a ? 1 : 0);
  build(n, kind, coefs, count);
  int i = 0;
  if (condition_on_a) variable(&n->subs[i++], code_a);
  for (double v : subs) constant(&n->subs[i++], v);
  return n;
}
