/*
 * Checks how COMBINE OVER REGION folds its operands over the locations a region yields: the
 * result, how many locations are evaluated before it stops, and what is logged. Sub-expression 0
 * of a combine node is the region, the rest are operands, and first_var holds the operation. One
 * operand also draws a random number, so replaying the generator from the same seed tells how
 * often it was evaluated. The log goes to a temporary file for each test, but the flag that limits
 * the division message to one output outlives the tests.
 */
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "region_fixture.h"

namespace {

// A combine code that is no known operation: the result is 0 and no operand is evaluated.
constexpr int32_t kNotAKind = 150;

// Adds to the region fixture a log that can be read back, a builder for combine nodes and a
// counter of random draws.
class CombineTest : public RegionTest {
 protected:
  FILE* log_file = nullptr;
  void SetUp() override {
    RegionTest::SetUp();
    log_file = std::tmpfile();
    log_init("test", log_file, log_file);
  }
  void TearDown() override {
    // The logger must let go of the file before it is closed, or a later message would go to a
    // closed stream.
    log_init("test", nullptr, nullptr);
    std::fclose(log_file);
  }
  std::string logged() {
    std::string text;
    // The stream was last written to, so it is flushed and set back to its start before reading.
    // Each call therefore returns the whole log, not just what was added since the last call.
    std::fflush(log_file);
    std::rewind(log_file);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, log_file)) > 0) text.append(buffer, n);
    return text;
  }
  double eval(Func* node) { return fn_evaluate(ctx.registry, node, ctx.frame); }

  // COMBINE of code over LOCATION LIST (0, 1, ...) with layer B holding a, layer ORDER b.
  // Operand 1 is B plus a draw of 0 (so draws count its evaluations); operand 2, when b is
  // given, is ORDER.
  void combine(Func* n, int32_t code, int form, const std::vector<double>& a,
               const std::vector<double>& b, std::vector<double> codes = {}) {
    // An empty b means a single operand. An empty a gives a region without locations, which is how
    // the cases for empty regions are made.
    const int operands = b.empty() ? 1 : 2;
    build(n, FUNC_COMBINE_OVER_REGION, {}, 1 + operands);
    n->first_var = code;
    n->form = static_cast<int16_t>(form);
    if (!codes.empty()) {  // the kind's count rule gives none; RELATION reads them
      n->coefs = static_cast<double*>(std::calloc(codes.size(), sizeof(double)));
      n->coef_count = static_cast<int32_t>(codes.size());
      for (size_t i = 0; i < codes.size(); ++i) n->coefs[i] = codes[i];
    }
    // The list holds 0, 1, 2 and so on, so a[i] is the value of layer B at the i-th location
    // visited, and the order of a is the order of evaluation.
    Func* r = &n->subs[0];
    ASSERT_EQ(func_create(r, FUNC_REGION_LOCATION_LIST, static_cast<int>(a.size()), 0), 1);
    for (size_t i = 0; i < a.size(); ++i) {
      r->coefs[i] = static_cast<double>(i);
      ctx.set_cell(2, static_cast<int64_t>(i), a[i]);
      if (!b.empty()) ctx.set_cell(1, static_cast<int64_t>(i), b[i]);
    }
    build(&n->subs[1], FUNC_SUM, {}, 2);
    variable(&n->subs[1].subs[0], kB);
    // A uniform between 0 and 0 adds nothing to the sum but still takes one number from the
    // generator.
    uniform(&n->subs[1].subs[1], 0, 0);
    if (!b.empty()) variable(&n->subs[2], kOrder);
  }
  // Counts the random numbers f takes. The number that follows f is remembered, then the same
  // stream is replayed until it turns up: if f drew three, it is the fourth, and three are
  // skipped. The limit of 50 ends the search if it never turns up, so f must draw fewer than that.
  int draws_after(const std::function<void()>& f) {
    reseed(5);
    f();
    const double next = random_uniform();
    reseed(5);
    int draws = 0;
    while (draws < 50 && random_uniform() != next) ++draws;
    return draws;
  }
};

TEST_F(CombineTest, CombinationsOverTheLocationsOfARegion) {
  struct Case {
    const char* what;
    int32_t code;
    int form;
    std::vector<double> a, b, codes;
    double expected;
    int draws;  // evaluations of operand 1
  };
  // The draw counts pin down where a walk stops. PRODUCT leaves at the first 0, and OR once its
  // total reaches 1: 0.3 + 0.4 + 0.5 needs all three locations and keeps 1.2. MEAN with form 1
  // stops the same way after 0.5 + 0.7 and divides by the 2 terms added, giving 0.6. MEAN over two
  // operands divides by terms, not locations: (1 + 3 + 2 + 6) / 4 = 3.
  const Case cases[] = {
      {"SUM empty", FUNC_SUM, 0, {}, {}, {}, 0, 0},
      {"OR empty", FUNC_SUM, 1, {}, {}, {}, 0, 0},
      {"PRODUCT empty", FUNC_PRODUCT, 0, {}, {}, {}, 1, 0},
      {"AND empty", FUNC_PRODUCT, 1, {}, {}, {}, 1, 0},
      {"DIVIDE empty", FUNC_DIVIDE, 0, {}, {}, {}, 1, 0},
      {"GEOMETRIC MEAN empty", FUNC_GEOMETRIC_MEAN, 0, {}, {}, {}, 0, 0},
      {"MEAN empty", FUNC_MEAN, 0, {}, {}, {}, 0, 0},
      {"MIN empty is 0", FUNC_MIN, 0, {}, {}, {}, 0, 0},
      {"MAX empty is 0", FUNC_MAX, 0, {}, {}, {}, 0, 0},
      {"RELATION empty", FUNC_RELATION, 0, {}, {}, {}, 1, 0},
      {"other kind", kNotAKind, 0, {4, 2}, {}, {}, 0, 0},
      {"SUM", FUNC_SUM, 0, {4, 2, 7}, {}, {}, 13, 3},
      {"SUM of two operands", FUNC_SUM, 0, {4, 2}, {1, 1}, {}, 8, 2},
      {"MEAN of two operands counts every term", FUNC_MEAN, 0, {1, 2}, {3, 6}, {}, 3, 2},
      {"MEAN with form 1 adds as OR", FUNC_MEAN, 1, {0.5, 0.7, 9}, {}, {}, 0.6, 2},
      {"MIN", FUNC_MIN, 0, {4, 2, 7}, {}, {}, 2, 3},
      {"MAX", FUNC_MAX, 0, {4, 2, 7}, {}, {}, 7, 3},
      {"MIN across operands and locations", FUNC_MIN, 0, {4, 3}, {-5, 1}, {}, -5, 2},
      {"PRODUCT", FUNC_PRODUCT, 0, {4, 2, 7}, {}, {}, 56, 3},
      {"PRODUCT stops at 0", FUNC_PRODUCT, 0, {4, 0, 7}, {}, {}, 0, 2},
      {"AND is the product up to the first 0", FUNC_PRODUCT, 1, {2, 3, 0, 5}, {}, {}, 0, 3},
      {"GEOMETRIC MEAN", FUNC_GEOMETRIC_MEAN, 0, {2, 8}, {}, {}, 4, 2},
      {"GEOMETRIC MEAN with 0", FUNC_GEOMETRIC_MEAN, 0, {0, 8}, {}, {}, 0, 1},
      {"DIVIDE", FUNC_DIVIDE, 0, {100, 5, 2}, {}, {}, 10, 3},
      {"DIVIDE by 0", FUNC_DIVIDE, 0, {100, 0, 2}, {}, {}, 0, 2},
      {"OR keeps the total that reached 1", FUNC_SUM, 1, {0.3, 0.4, 0.5}, {}, {}, 1.2, 3},
      {"OR settled at the first location", FUNC_SUM, 1, {1, 0, 1}, {}, {}, 1, 1},
      {"OR of zeros", FUNC_SUM, 1, {0, 0}, {}, {}, 0, 2},
      {"RELATION holds everywhere", FUNC_RELATION, 0, {1, 2}, {1, 3}, {0, 4, 0}, 1, 2},
      {"RELATION fails at one location", FUNC_RELATION, 0, {1, 5, 2}, {1, 3, 3}, {0, 4, 0}, 0, 2},
      {"RELATION compares within a location only",
       FUNC_RELATION,
       0,
       {5, 1},
       {6, 2},
       {9, 3, 9},
       1,
       2},
  };
  for (const Case& c : cases) {
    Tree node;
    combine(node.get(), c.code, c.form, c.a, c.b, c.codes);
    double value = 0;
    const int draws = draws_after([&] { value = eval(node.get()); });
    EXPECT_DOUBLE_EQ(value, c.expected) << c.what;
    EXPECT_EQ(draws, c.draws) << c.what;
  }
}

// The division message names the family of the region walked.
struct MessageCase {
  const char* what;
  Builder region;
  const char* message;
};

// The parameter is an index into the table inside the test, so the range given at the
// instantiation must match the number of rows there.
class CombineMessage : public CombineTest, public ::testing::WithParamInterface<int> {};

TEST_P(CombineMessage, DivisionByZeroIsLoggedOnceWithTheRegionsMessage) {
  const MessageCase cases[] = {
      {"WHOLE MAP", [](Func* n) { region(n, FUNC_REGION_WHOLE_MAP, {}); },
       "Error: attempt to divide by zero: combine over region\n"},
      {"RECT",
       [](Func* n) {
         region(n, FUNC_REGION_RECT, {0, 0, 1, 1});
       },
       "Error: attempt to divide by zero: combine over region\n"},
      {"CENTRED",
       [](Func* n) {
         region(n, FUNC_REGION_CENTRED, {0, 1, 0});
       },
       "Error: attempt to divide by zero: combine over region2\n"},
      {"VECTOR",
       [](Func* n) {
         region(n, FUNC_REGION_VECTOR, {0, 9, 0});
       },
       "Error: attempt to divide by zero: combine over region2\n"},
      {"LOCATION LIST",
       [](Func* n) {
         region(n, FUNC_REGION_LOCATION_LIST, {1, 2, 3});
       },
       "Error: attempt to divide by zero: combine over region3\n"},
  };
  const MessageCase& c = cases[GetParam()];
  // The flag is shared by the whole process, and an earlier test or parameter may have used it up.
  // The message is expected only if the flag was still armed here.
  const bool armed = fn_once_armed(FN_ONCE_COMBINE);
  // The second round divides by zero again and must add nothing to the log.
  for (int i = 0; i < 2; ++i) {
    Tree node;
    build(node.get(), FUNC_COMBINE_OVER_REGION, {}, 2);
    node->first_var = FUNC_DIVIDE;
    c.region(&node->subs[0]);
    variable(&node->subs[1], kB);  // 4 at the first location of each walk, then a 0
    // For the location list, cell 1 holds 4 and cell 2 holds 0, so the division fails at the
    // second location.
    for (int64_t at : {0, 1, 45}) ctx.set_cell(2, at, 4);
    EXPECT_EQ(eval(node.get()), 0.0) << c.what;
  }
  EXPECT_EQ(logged(), armed ? c.message : "") << c.what;
  EXPECT_FALSE(fn_once_armed(FN_ONCE_COMBINE));
}

INSTANTIATE_TEST_SUITE_P(Regions, CombineMessage, ::testing::Range(0, 5));

TEST_F(CombineTest, SourceIsTheOuterLocationAndSlotsComeBack) {
  // SUM over (5, 6) of SOURCE: 55 twice. SUM over (5, 6) of [SUM over (7) of SOURCE]: the
  // inner SOURCE is the outer visited location.
  Tree outer;
  build(outer.get(), FUNC_COMBINE_OVER_REGION, {}, 2);
  outer->first_var = FUNC_SUM;
  region(&outer->subs[0], FUNC_REGION_LOCATION_LIST, {5, 6});
  variable(&outer->subs[1], VAR_CODE_SOURCE_LOCATION);
  EXPECT_EQ(eval(outer.get()), 110);

  func_free(&outer->subs[1]);
  Func* inner = &outer->subs[1];
  build(inner, FUNC_COMBINE_OVER_REGION, {}, 2);
  inner->first_var = FUNC_SUM;
  // The inner walk covers the map under a condition on layer A, which only cell 70 meets once it
  // is set below. The inner sum thus has one term, the outer location, and the total is 5 + 6 =
  // 11.
  region(&inner->subs[0], FUNC_REGION_WHOLE_MAP, {}, {}, true, kA);
  variable(&inner->subs[1], VAR_CODE_SOURCE_LOCATION);
  ctx.set_cell(0, 70, 1);
  EXPECT_EQ(eval(outer.get()), 11);
  // Both walks redirect these slots while they run; afterwards they must point at the fixture's
  // own variables again.
  EXPECT_EQ(ctx.frame->slots[VAR_CODE_LOCATION], &ctx.location);
  EXPECT_EQ(ctx.frame->slots[VAR_CODE_SOURCE_LOCATION], &ctx.source);
}

// The rectangle has three candidates and its condition draws at each, so three draws show that the
// walk took place although there is nothing to combine. The value starts at -1 so that the
// resulting 0 is seen to be written.
TEST_F(CombineTest, WithoutOperandsTheRegionIsStillWalked) {
  Tree node;
  build(node.get(), FUNC_COMBINE_OVER_REGION, {}, 1);
  node->first_var = FUNC_MIN;
  build(&node->subs[0], FUNC_REGION_RECT, {0, 0, 0, 2}, 1);
  uniform(&node->subs[0].subs[0], 0, 0);  // the condition draws at each candidate
  double value = -1;
  EXPECT_EQ(draws_after([&] { value = eval(node.get()); }), 3);
  EXPECT_EQ(value, 0.0);

  Tree not_a_region;
  // Sub-expression 0 stays as it was built and is no region, so the 5 is never multiplied in and
  // the empty product, 1, remains.
  build(not_a_region.get(), FUNC_COMBINE_OVER_REGION, {}, 2);
  not_a_region->first_var = FUNC_PRODUCT;
  constant(&not_a_region->subs[1], 5);
  EXPECT_EQ(eval(not_a_region.get()), 1.0);
}

}  // namespace
