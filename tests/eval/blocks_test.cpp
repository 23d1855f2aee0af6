/*
 * Builds small evaluation trees by hand for the block nodes (switch, at location, over index,
 * while, decision if, over region) and checks which assignments of their bodies run, how often and
 * at which location. A body leaves its trace in the scalar G or in grid cells, and the test reads
 * these back together with the value the evaluation returns. Trees share the fixture's context, so
 * loops over several cases reset G or the cells before each evaluation. The last test instead runs
 * its tree from a scheduled event while a second thread requests the stop.
 */
#include <chrono>
#include <thread>
#include <vector>

#include "region_fixture.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"

namespace {

class BlocksTest : public RegionTest {
 protected:
  double eval(Func* node) { return fn_evaluate(ctx.registry, node, ctx.frame); }
  // Returns a reference, so tests use it both to preset G and to read what a body left there.
  double& g() { return ctx.values(0)[0]; }
  // G := value.
  Assign set_g(double value) {
    // The value is captured by copy, so the returned assignment stays usable after this call ends.
    return {kG, [value](Func* n) { constant(n, value); }};
  }
  // G := G + 1.
  Assign count_g() {
    return {kG, [this](Func* n) {
              build(n, FUNC_SUM, {}, 2);
              variable(&n->subs[0], kG);
              constant(&n->subs[1], 1);
            }};
  }
  // G < limit.
  Builder g_below(double limit) {
    return [this, limit](Func* n) {
      build(n, FUNC_RELATION, {3, 0}, 2);
      variable(&n->subs[0], kG);
      constant(&n->subs[1], limit);
    };
  }
};

TEST_F(BlocksTest, SwitchPicksTheCaseOfTheClassValue) {
  struct Case {
    double selector;
    double result;
    double g;
  };
  // The selector is truncated and the base 3 subtracted: 3.9 gives offset 0 and runs subs[1], 5
  // gives offset 2 and runs subs[3]. Below the base (2), past the last case (6) or on a case
  // without a body (4) nothing runs, the result is 0 and G keeps its preset -1.
  const Case cases[] = {{3.9, 1, 1}, {5, 1, 3}, {2, 0, -1}, {6, 0, -1}, {4, 0, -1}};
  for (const Case& c : cases) {
    Tree node;
    build(node.get(), FUNC_SWITCH, {3}, 4);
    constant(&node->subs[0], c.selector);
    set_body(&node->subs[1].list, {set_g(1)});
    set_body(&node->subs[3].list, {set_g(3)});  // case 2 has no body
    g() = -1;
    EXPECT_EQ(eval(node.get()), c.result) << c.selector;
    EXPECT_EQ(g(), c.g) << c.selector;
  }
}

TEST_F(BlocksTest, AtLocationRunsOnlyOnTheMap) {
  // Two values off the 100-cell map and two on it; 99.9 truncates to cell 99. The block returns 1
  // either way, so only the cells show whether the body ran.
  for (double where : {-1.0, 100.0, 0.0, 99.9}) {
    Tree node;
    build(node.get(), FUNC_AT_LOCATION, {}, 1);
    constant(&node->subs[0], where);
    set_body(&node->list, {{kB, [](Func* n) { variable(n, VAR_CODE_SOURCE_LOCATION); }},
                           {kOrder, [](Func* n) { variable(n, VAR_CODE_LOCATION); }}});
    // The cells written by kB are preset to -1, which differs from the 55 the body stores, so
    // counting the cells that are not -1 counts the writes.
    for (int64_t i = 0; i < ctx.cell_count(); ++i) ctx.set_cell(2, i, -1);
    EXPECT_EQ(eval(node.get()), 1.0);
    int written = 0;
    for (int64_t i = 0; i < ctx.cell_count(); ++i) written += ctx.cell(2, i) != -1;
    const int64_t at = static_cast<int64_t>(where);
    EXPECT_EQ(written, at >= 0 && at < 100 ? 1 : 0) << where;
    if (written) {
      EXPECT_EQ(ctx.cell(2, at), 55) << "SOURCE is the location current before";
      EXPECT_EQ(ctx.cell(1, at), at);
    }
    // The block must leave the frame's location slots pointing at the context's own fields, also
    // when the location was off the map and the body was skipped.
    EXPECT_EQ(ctx.frame->slots[VAR_CODE_LOCATION], &ctx.location);
    EXPECT_EQ(ctx.frame->slots[VAR_CODE_SOURCE_LOCATION], &ctx.source);
  }
}

TEST_F(BlocksTest, OverIndexRunsFromTheFirstToTheLastIndex) {
  struct Case {
    const char* what;
    Builder sequence;
    std::vector<double> indices;
  };
  const Case cases[] = {
      {"5 to 3",
       [](Func* n) {
         build(n, FUNC_INDEX_SEQUENCE, {-1, 5, 3});
       },
       {}},
      {"3 to 3",
       [](Func* n) {
         build(n, FUNC_INDEX_SEQUENCE, {-1, 3, 3});
       },
       {3}},
      {"bounds from sub-expressions, truncated",
       [](Func* n) {
         // With two sub-expressions the bounds come from them instead of the coefficients: 1.9 and
         // 4.2 truncate to 1 and 4. With a single one, as in the last case, it is a condition that
         // filters the indices.
         build(n, FUNC_INDEX_SEQUENCE, {-1, 0, 0}, 2);
         constant(&n->subs[0], 1.9);
         constant(&n->subs[1], 4.2);
       },
       {1, 2, 3, 4}},
      {"with condition Index <> 2",
       [](Func* n) {
         build(n, FUNC_INDEX_SEQUENCE, {-1, 0, 3}, 1);
         build(&n->subs[0], FUNC_RELATION, {2, 0}, 2);
         variable(&n->subs[0].subs[0], VAR_CODE_INDEX);
         constant(&n->subs[0].subs[1], 2);
       },
       {0, 1, 3}},
  };
  for (const Case& c : cases) {
    Tree node;
    build(node.get(), FUNC_OVER_INDEX, {}, 1);
    c.sequence(&node->subs[0]);
    // V[G] := Index; G := G + 1.
    set_body(&node->list, {{kV, [](Func* n) { variable(n, VAR_CODE_INDEX); }}, count_g()});
    // Makes G the subscript of the first assignment's target. As G is counted up after the store,
    // it is the next free position in V and finally the number of indices visited, which bounds
    // the vector read back below.
    node->list->index_vars[0] = kG;
    g() = 0;
    EXPECT_EQ(eval(node.get()), 1.0);
    const std::vector<double> got(ctx.values(1), ctx.values(1) + static_cast<int>(g()));
    EXPECT_EQ(got, c.indices) << c.what;
    // The first coefficient was built as -1 and must still be -1 after the loop, whether or not
    // the sequence yielded any index.
    EXPECT_EQ(node->subs[0].coefs[0], -1.0) << "the sequence's state is left alone";
    EXPECT_EQ(ctx.frame->slots[VAR_CODE_INDEX], &ctx.index);
  }
}

TEST_F(BlocksTest, WhileAndDecisionIf) {
  Tree loop;
  build(loop.get(), FUNC_WHILE, {}, 1);
  g_below(5)(&loop->subs[0]);
  set_body(&loop->list, {count_g()});
  g() = 0;
  EXPECT_EQ(eval(loop.get()), 1.0);
  EXPECT_EQ(g(), 5);
  EXPECT_EQ(eval(loop.get()), 1.0);  // the condition fails at once
  EXPECT_EQ(g(), 5);

  struct Case {
    double condition;
    bool has_else;
    double g;
  };
  // 0.4 counts as false although it is not zero, while -1 counts as true. Without an else branch a
  // false condition leaves G at 0, yet the block still returns 1.
  for (const Case& c : {Case{0.4, false, 0}, Case{0.4, true, 2}, Case{-1, true, 1}}) {
    Tree node;
    build(node.get(), FUNC_DECISION_IF, {}, c.has_else ? 2 : 1);
    constant(&node->subs[0], c.condition);
    set_body(&node->list, {set_g(1)});
    if (c.has_else) set_body(&node->subs[1].list, {set_g(2)});
    g() = 0;
    EXPECT_EQ(eval(node.get()), 1.0);
    EXPECT_EQ(g(), c.g) << c.condition << " " << c.has_else;
  }
}

TEST_F(BlocksTest, WithoutLocationBodiesRunOverTheGrid) {
  // Each block is set up to run its body exactly once: G < 1 holds for one pass, the condition is
  // 1, selector 0 matches base 0, and the index goes from 1 to 1.
  const Builder blocks[] = {
      [this](Func* n) {
        build(n, FUNC_WHILE, {}, 1);
        g_below(1)(&n->subs[0]);
        set_body(&n->list, {{kB, [](Func* e) { constant(e, 4); }}, count_g()});
      },
      [this](Func* n) {
        build(n, FUNC_DECISION_IF, {}, 1);
        constant(&n->subs[0], 1);
        set_body(&n->list, {{kB, [](Func* e) { constant(e, 4); }}});
      },
      [this](Func* n) {
        build(n, FUNC_SWITCH, {0}, 2);
        constant(&n->subs[0], 0);
        set_body(&n->subs[1].list, {{kB, [](Func* e) { constant(e, 4); }}});
      },
      [this](Func* n) {
        build(n, FUNC_OVER_INDEX, {}, 1);
        build(&n->subs[0], FUNC_INDEX_SEQUENCE, {-1, 1, 1});
        set_body(&n->list, {{kB, [](Func* e) { constant(e, 4); }}});
      },
  };
  int which = 0;
  for (const Builder& b : blocks) {
    Tree node;
    b(node.get());
    for (int64_t i = 0; i < ctx.cell_count(); ++i) ctx.set_cell(2, i, 0);
    g() = 0;
    // With no current location the assignment to kB has to cover all 100 cells in that single
    // pass. The pointer is put back right after the evaluation, before anything else uses the
    // frame.
    ctx.frame->slots[VAR_CODE_LOCATION] = nullptr;
    eval(node.get());
    ctx.frame->slots[VAR_CODE_LOCATION] = &ctx.location;
    int written = 0;
    for (int64_t i = 0; i < ctx.cell_count(); ++i) written += ctx.cell(2, i) == 4;
    EXPECT_EQ(written, 100) << "block " << which++;
  }
}

TEST_F(BlocksTest, OverRegionBodiesChangeLaterConditions) {
  // LOCATION LIST (1, 2, 3, 4) admitted while G < 2; the body counts G up.
  Tree node;
  build(node.get(), FUNC_OVER_REGION, {}, 1);
  build(&node->subs[0], FUNC_REGION_LOCATION_LIST, {1, 2, 3, 4}, 1);
  // The condition is evaluated per location, between runs of the body: location 1 raises G to 1,
  // location 2 raises it to 2, and 3 and 4 are then refused. Listing the whole region before
  // running the body would admit all four and leave G at 4.
  g_below(2)(&node->subs[0].subs[0]);
  set_body(&node->list, {{kB, [](Func* e) { constant(e, 9); }}, count_g()});
  g() = 0;
  EXPECT_EQ(eval(node.get()), 1.0);
  EXPECT_EQ(g(), 2);
  EXPECT_EQ(ctx.cell(2, 2), 9);
  EXPECT_EQ(ctx.cell(2, 3), 0);
}

TEST_F(BlocksTest, OverRegionTakesListedLocationsOnARealCondition) {
  // A location given by an expression, under a condition of 0.5: the region truncates the
  // condition and lists nothing, OVER REGION accepts it.
  auto make = [](Func* n) {
    // With no coefficients, the first sub-expression is the condition and the second the location,
    // here 42. The same builder fills both trees, so the two results differ only through the node
    // that consumes the list.
    build(n, FUNC_REGION_LOCATION_LIST, {}, 2);
    constant(&n->subs[0], 0.5);
    constant(&n->subs[1], 42);
  };
  Tree region_node;
  make(region_node.get());
  EXPECT_EQ(list(region_node.get()), std::vector<int32_t>{});
  Tree node;
  build(node.get(), FUNC_OVER_REGION, {}, 1);
  make(&node->subs[0]);
  set_body(&node->list, {{kB, [](Func* e) { constant(e, 9); }}});
  eval(node.get());
  EXPECT_EQ(ctx.cell(2, 42), 9);
}

// The endless WHILE of a handler scheduled in a run; another thread asks the run to stop.
Func* g_endless = nullptr;
// Globals carry the tree and context to the handler, a plain function that cannot capture. They
// own nothing and point at the test's locals, so they may be used only while that test is running.
EvalFixture* g_context = nullptr;
int32_t run_endless(void*, int32_t flag) {
  // Only a call with flag 0 enters the loop; other calls return at once.
  if (flag == 0) fn_evaluate(g_context->registry, g_endless, g_context->frame);
  return 0;
}

TEST_F(BlocksTest, EndlessWhileEndsWhenTheRunIsAskedToStop) {
  Tree loop;
  build(loop.get(), FUNC_WHILE, {}, 1);
  build(&loop->subs[0], FUNC_ONE);
  set_body(&loop->list, {count_g()});
  g_endless = loop.get();
  g_context = &ctx;
  sim_set_state(SIM_RUNNING);
  sim_set_length(10);
  // Asserted before the thread exists: a fatal assertion returns from the test, and destroying a
  // std::thread that is still joinable would terminate the program.
  ASSERT_EQ(sim_schedule_event(0, run_endless, nullptr, 1), 1);
  std::thread stopper([] {
    while (!sim_is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives the handler time to get into the loop, so that the stop request arrives during the
    // evaluation and not ahead of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sim_request_stop();
  });
  // Blocks this thread until the loop gives way to the stop request; if the loop ignored it, the
  // test would hang here instead of failing.
  sim_run(1);
  stopper.join();
  sim_set_state(SIM_STOPPED);
  EXPECT_GT(g(), 0);
}

}  // namespace
