/*
 * Checks which cells the region nodes list, and in what order, on a 10 x 10 map where location is
 * row x 10 + column. One table of builders and expected listings serves two tests: the first lists
 * each region directly, the second runs OVER REGION and COMBINE over the same nodes and compares
 * their visits with the listing. The remaining tests cover unwrapped locations, the limit on
 * output room, a map without columns, and index sequences. The table's conditions and vector lists
 * rest on the values written by prepare(), so it must run before any case is evaluated.
 */
#include <algorithm>
#include <vector>

#include "region_fixture.h"

namespace {

// One row of the shared table. The expected locations are compared as a sequence, so the visiting
// order counts as well as the set of cells.
struct ListCase {
  const char* what;
  int32_t location;  // current location; -1: none
  Builder node;
  std::vector<int32_t> expected;
};

// Holds the table as a method rather than a constant because the builders capture layer and global
// codes that exist only after SetUp has built the registry.
class RegionsTest : public RegionTest {
 protected:
  std::vector<ListCase> cases() {
    const int32_t a = kA;
    const int32_t v = kV;
    // The vector form of LOCATION LIST needs V twice: by this registry entry index as its first
    // coefficient, and by its variable code in first_var.
    const double entry = ctx.registry->aspatialStart + 1;  // "V"
    return {
        {"RECT clamped at the grid's start",
         55,
         [](Func* n) {
           // The bounds run first row, first column, last row, last column, both ends included.
           // Rows and columns -3 to 2 are cut to 0 to 2, giving nine cells.
           region(n, FUNC_REGION_RECT, {-3, -3, 2, 2});
         },
         {0, 1, 2, 10, 11, 12, 20, 21, 22}},
        {"RECT from four sub-expressions",
         55,
         [](Func* n) {
           region(n, FUNC_REGION_RECT, {}, {1, 2, 2, 3});
         },
         {12, 13, 22, 23}},
        {"RECT past the grid's end",
         55,
         [](Func* n) {
           region(n, FUNC_REGION_RECT, {8, 8, 12, 12});
         },
         {88, 89, 98, 99}},
        {"RECT first beyond last",
         55,
         [](Func* n) {
           // The first row, 5, lies after the last, 4, so the region is empty although columns 5
           // to 9 are a valid range.
           region(n, FUNC_REGION_RECT, {5, 5, 4, 9});
         },
         {}},
        {"RECT with condition and bounds",
         55,
         [a](Func* n) {
           // With a condition present it takes sub-expression 0 and the four bounds follow it.
           // Rows 0 to 1 cover locations 0 to 19, of which A is set at 3 and 14.
           region(n, FUNC_REGION_RECT, {}, {0, 0, 1, 9}, true, a);
         },
         {3, 14}},
        {"WHOLE MAP with condition",
         55,
         [a](Func* n) { region(n, FUNC_REGION_WHOLE_MAP, {}, {}, true, a); },
         {3, 14, 56, 99}},
        {"CENTRED cardinal",
         55,
         [](Func* n) {
           // The coefficients are the least distance, the greatest distance and the mode. A least
           // distance of 1 leaves out the centre; 0 lets it in.
           region(n, FUNC_REGION_CENTRED, {1, 1, 0});
         },
         {45, 54, 56, 65}},
        {"CENTRED rectangular",
         55,
         [](Func* n) {
           region(n, FUNC_REGION_CENTRED, {1, 1, 4});
         },
         {44, 45, 46, 54, 56, 64, 65, 66}},
        {"CENTRED with the centre",
         55,
         [](Func* n) {
           region(n, FUNC_REGION_CENTRED, {0, 1, 0});
         },
         {45, 54, 55, 56, 65}},
        {"CENTRED Euclidean band from sub-expressions",
         55,
         [](Func* n) {
           // The sub-expressions replace the two distances while the mode still comes from the
           // third coefficient. Diagonal neighbours at about 1.41 fall below 1.5 and cells at
           // about 2.24 lie above 2, so just the four at exactly 2 remain.
           region(n, FUNC_REGION_CENTRED, {0, 0, 2}, {1.5, 2});
         },
         {35, 53, 57, 75}},
        {"CENTRED unknown mode is Euclidean",
         55,
         [](Func* n) {
           // Only the diagonals, at about 1.41, fit between 1.2 and 1.5.
           region(n, FUNC_REGION_CENTRED, {1.2, 1.5, 9});
         },
         {44, 46, 64, 66}},
        {"CENTRED cut by the map's corner",
         0,
         [](Func* n) {
           region(n, FUNC_REGION_CENTRED, {1, 1, 0});
         },
         {1, 10}},
        {"CENTRED wrapped at the corner",
         0,
         [](Func* n) {
           // Wrapped cells are listed by their offset from the centre, not by location: row -1
           // becomes 90 and column -1 becomes 9, and both come before the centre 0.
           region(n, FUNC_REGION_CENTRED, {0, 1, 1});
         },
         {90, 9, 0, 1, 10}},
        {"CENTRED wrapped rectangular",
         0,
         [](Func* n) {
           region(n, FUNC_REGION_CENTRED, {1, 1, 5});
         },
         {99, 90, 91, 9, 1, 19, 10, 11}},
        {"CENTRED with condition",
         55,
         [a](Func* n) {
           region(n, FUNC_REGION_CENTRED, {0, 1, 0}, {}, true, a);
         },
         {56}},
        {"CENTRED without a location",
         -1,
         [](Func* n) {
           // The null location slot leaves no centre to measure from; the result is an empty list,
           // with no error reported.
           region(n, FUNC_REGION_CENTRED, {0, 3, 0});
         },
         {}},
        {"VECTOR along a row",
         55,
         [](Func* n) {
           region(n, FUNC_REGION_VECTOR, {0, 5, 0});
         },
         {0, 1, 2, 3, 4, 5}},
        {"VECTOR diagonal",
         55,
         [](Func* n) {
           region(n, FUNC_REGION_VECTOR, {0, 22, 0});
         },
         {0, 11, 22}},
        {"VECTOR backwards",
         55,
         [](Func* n) {
           region(n, FUNC_REGION_VECTOR, {}, {22, 0});
         },
         {22, 11, 0}},
        {"VECTOR steep",
         55,
         [](Func* n) {
           // From row 0, column 0 to row 3, column 1 the line takes one cell per row. The column
           // goes 0, 0.33, 0.67, 1 and rounds to 0, 0, 1, 1, hence 0, 10, 21, 31.
           region(n, FUNC_REGION_VECTOR, {0, 31, 0});
         },
         {0, 10, 21, 31}},
        {"VECTOR of one cell",
         55,
         [](Func* n) {
           region(n, FUNC_REGION_VECTOR, {47, 47, 0});
         },
         {47}},
        {"LOCATION LIST constants off the map",
         55,
         [](Func* n) {
           region(n, FUNC_REGION_LOCATION_LIST, {3, -1, 250});
         },
         {3}},
        {"LOCATION LIST constants and expressions",
         55,
         [](Func* n) {
           // The constant 7 comes first, then the expressions: 500 is off the map and dropped,
           // 12.9 is truncated to 12, and the repeated 12 is kept.
           region(n, FUNC_REGION_LOCATION_LIST, {7}, {1, 12, 500, 12.9});
           // Sub-expression 0 is the condition's place, not a location, so its constant is swapped
           // for FUNC_ONE, which lets every candidate through. That is why 1 is missing from the
           // expected list.
           func_free(&n->subs[0]);
           build(&n->subs[0], FUNC_ONE);
         },
         {7, 12, 12}},
        {"LOCATION LIST with condition",
         55,
         [a](Func* n) {
           region(n, FUNC_REGION_LOCATION_LIST, {3, 4, 56}, {}, true, a);
         },
         {3, 56}},
        {"LOCATION LIST of a vector, as many values as it has",
         55,
         [v, entry](Func* n) {
           // Sub-expression 1 asks for 10 values but V has eight, so reading stops there. Of
           // those, 120 and -1 are off the map and are skipped.
           region(n, FUNC_REGION_LOCATION_LIST, {entry}, {1, 10});
           func_free(&n->subs[0]);
           build(&n->subs[0], FUNC_ONE);
           n->form = 2;
           n->first_var = v;
         },
         {4, 9, 2, 99, 5, 6}},
        {"LOCATION LIST of a vector with condition",
         55,
         [v, entry, a](Func* n) {
           // The first three values of V are 4, 120 and 9. A is 0 at 4 and 9, and 120 is off the
           // map, so nothing is left.
           region(n, FUNC_REGION_LOCATION_LIST, {entry}, {3}, true, a);
           n->form = 2;
           n->first_var = v;
         },
         {}},
    };
  }

  void prepare() {
    for (int32_t loc : {3, 14, 56, 99}) ctx.set_cell(0, loc, 1);
    double* vector = ctx.values(1);
    const double values[8] = {4, 120, 9, 2, -1, 99, 5, 6};
    for (int i = 0; i < 8; ++i) vector[i] = values[i];
  }
};

TEST_F(RegionsTest, ListingsAndCountsOfEveryKind) {
  prepare();
  for (const ListCase& c : cases()) {
    Tree node;
    c.node(node.get());
    ctx.location = c.location;
    ctx.frame->slots[VAR_CODE_LOCATION] = c.location < 0 ? nullptr : &ctx.location;
    EXPECT_EQ(list(node.get()), c.expected) << c.what;
    // Pointers are compared, not values: a walk that leaves the slot aimed at its own candidate
    // fails here even if the number happens to match.
    EXPECT_EQ(ctx.frame->slots[VAR_CODE_LOCATION], c.location < 0 ? nullptr : &ctx.location)
        << c.what;
    EXPECT_EQ(ctx.frame->slots[VAR_CODE_SOURCE_LOCATION], &ctx.source) << c.what;
    ctx.frame->slots[VAR_CODE_LOCATION] = &ctx.location;
  }
  EXPECT_TRUE(ctx.take_reports().empty());
}

TEST_F(RegionsTest, OverRegionAndCombineVisitWhatTheRegionLists) {
  prepare();
  for (const ListCase& c : cases()) {
    if (c.location < 0) continue;
    ctx.location = c.location;
    Tree region_node;
    c.node(region_node.get());
    const std::vector<int32_t> listed = list(region_node.get());
    std::vector<int32_t> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    // ORDER keeps one visit number per cell, so a second visit overwrites the first and the order
    // cannot be read back. This passes over the list 7, 12, 12.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;  // repeats

    Tree over;
    build(over.get(), FUNC_OVER_REGION, {}, 1);
    c.node(&over->subs[0]);
    set_body(&over->list, order_body());
    reset_order();
    // The block gives 1 even when the region is empty and its body never runs.
    EXPECT_EQ(fn_evaluate(ctx.registry, over.get(), ctx.frame), 1.0) << c.what;
    EXPECT_EQ(order_from_layer(), listed) << c.what << " (OVER REGION)";

    // COMBINE SUM whose operand, an AT LOCATION block, records the order and gives 1.
    Tree combine;
    // Sub-expression 0 is the region, sub-expression 1 the operand, and first_var names the
    // operation. As the operand gives 1 per visit, the sum is the number of cells visited, 0 for
    // an empty region.
    build(combine.get(), FUNC_COMBINE_OVER_REGION, {}, 2);
    combine->first_var = FUNC_SUM;
    c.node(&combine->subs[0]);
    build(&combine->subs[1], FUNC_AT_LOCATION, {}, 1);
    variable(&combine->subs[1].subs[0], VAR_CODE_LOCATION);
    set_body(&combine->subs[1].list, order_body());
    // G still holds the count from the OVER REGION run; without the reset the visit numbers would
    // carry on from there.
    reset_order();
    EXPECT_EQ(fn_evaluate(ctx.registry, combine.get(), ctx.frame),
              static_cast<double>(listed.size()))
        << c.what;
    EXPECT_EQ(order_from_layer(), listed) << c.what << " (COMBINE)";
  }
}

TEST_F(RegionsTest, WrappedCentredPointsUnwrappedAtTheCopyOfTheCell) {
  Tree over;
  build(over.get(), FUNC_OVER_REGION, {}, 1);
  region(&over->subs[0], FUNC_REGION_CENTRED, {0, 1, 1});
  // Each visit writes to B at the wrapped cell, so the cell index tells which cell was reached and
  // the stored value which of the 3 x 3 map copies it was reached through.
  set_body(&over->list, {{kB, [](Func* n) { variable(n, VAR_CODE_UNWRAPPED_LOCATION); }}});
  ctx.location = 0;
  fn_evaluate(ctx.registry, over.get(), ctx.frame);
  // (row + rows) x 3 cols + (col + cols): the centre lies in the middle copy.
  EXPECT_EQ(ctx.cell(2, 0), 310);
  EXPECT_EQ(ctx.cell(2, 90), 9 * 30 + 10);  // row -1
  EXPECT_EQ(ctx.cell(2, 9), 10 * 30 + 9);   // column -1
  EXPECT_EQ(ctx.cell(2, 1), 311);
  EXPECT_EQ(ctx.cell(2, 10), 340);
}

TEST_F(RegionsTest, ListingNeverPassesTheRoomGiven) {
  // A condition that holds for about half of the candidates, differently on each walk.
  Tree node;
  build(node.get(), FUNC_REGION_WHOLE_MAP, {}, 1);
  uniform(&node->subs[0], 0, 2);
  for (int attempt = 0; attempt < 20; ++attempt) {
    reseed(attempt + 1);
    const int32_t n = fn_evaluate_region(ctx.registry, node.get(), ctx.frame, nullptr);
    std::vector<int32_t> out(static_cast<size_t>(n) + 1, -7);
    // The second walk draws afresh and may accept more cells than were counted or fewer. It must
    // stop at n, so the result is bounded rather than equal, and the -7 after the last place must
    // survive.
    EXPECT_LE(fn_evaluate_region(ctx.registry, node.get(), ctx.frame, out.data()), n);
    EXPECT_EQ(out[static_cast<size_t>(n)], -7);
  }
  std::vector<int32_t> room(8, -7);
  EXPECT_EQ(fn_list_region(ctx.registry, node.get(), ctx.frame, room.data(), 5), 5);
  EXPECT_EQ(room[5], -7);

  EvalRegionBuffer buffer;
  Tree all;
  region(all.get(), FUNC_REGION_WHOLE_MAP, {});
  // The caller states no size here; the buffer has to end up with room for all 100 cells.
  EXPECT_EQ(fn_list_region_into(ctx.registry, all.get(), ctx.frame, &buffer), 100);
  ASSERT_EQ(buffer.count, 100);
  EXPECT_EQ(buffer.locations[99], 99);
}

TEST_F(RegionsTest, NoColumnsListsNothingAndReports) {
  ctx.registry->cols = 0;
  const Builder kinds[] = {
      [](Func* n) {
        region(n, FUNC_REGION_CENTRED, {0, 2, 0});
      },
      [](Func* n) {
        region(n, FUNC_REGION_VECTOR, {0, 22, 0});
      },
      [](Func* n) { region(n, FUNC_REGION_WHOLE_MAP, {}); },
      [](Func* n) {
        region(n, FUNC_REGION_RECT, {0, 0, 3, 3});
      },
      [](Func* n) {
        // A map without columns has no cells, so even locations 0 and 1 are off it.
        region(n, FUNC_REGION_LOCATION_LIST, {0, 1});
      },
  };
  for (const Builder& b : kinds) {
    Tree node;
    b(node.get());
    EXPECT_EQ(list(node.get()), std::vector<int32_t>{});
  }
  EXPECT_EQ(ctx.take_reports().size(), 2u);  // the kinds that divide by the columns
}

// A node keeps its position between evaluations: each call gives the next index, then -1 at the
// end, after which the sequence starts again.
TEST_F(RegionsTest, IndexSequences) {
  struct Case {
    const char* what;
    Builder node;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"0 to 2",
       [](Func* n) {
         // The range leaves out its start and includes its end, so 0 to 2 gives 1 and 2.
         build(n, FUNC_INDEX_SEQUENCE, {-1, 0, 2});
       },
       {1, 2, -1, 1, 2, -1}},
      {"3 to 6 from sub-expressions",
       [](Func* n) {
         build(n, FUNC_INDEX_SEQUENCE, {-1, 0, 0}, 2);
         constant(&n->subs[0], 3);
         constant(&n->subs[1], 6);
       },
       {4, 5, 6, -1, 4}},
      {"from not below to",
       [](Func* n) {
         build(n, FUNC_INDEX_SEQUENCE, {-1, 5, 5});
       },
       {-1, -1}},
      {"negative from",
       [](Func* n) {
         // A negative start gives an empty sequence; it is not raised to 0.
         build(n, FUNC_INDEX_SEQUENCE, {-1, -3, 2});
       },
       {-1, -1}},
      {"condition holding only for 2",
       [](Func* n) {
         build(n, FUNC_INDEX_SEQUENCE, {-1, 0, 2}, 1);
         // Relation code 1 is equality, so the condition is Index == 2. A single sub-expression is
         // taken as the condition, whereas two are taken as the bounds.
         build(&n->subs[0], FUNC_RELATION, {1, 0}, 2);
         variable(&n->subs[0].subs[0], VAR_CODE_INDEX);
         constant(&n->subs[0].subs[1], 2);
       },
       {2, -1, 2}},
  };
  for (const Case& c : cases) {
    Tree node;
    c.node(node.get());
    std::vector<double> got;
    // The same node is evaluated repeatedly because the sequence only shows across calls; a fresh
    // tree per case keeps positions from carrying over.
    for (size_t i = 0; i < c.expected.size(); ++i)
      got.push_back(fn_evaluate(ctx.registry, node.get(), ctx.frame));
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(ctx.frame->slots[VAR_CODE_INDEX], &ctx.index) << c.what;
  }
}

}  // namespace
