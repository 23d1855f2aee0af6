// Model-file structure: header kinds and their permissions, settings, the statement list,
// the end of a file, invalid characters, and the value language with its queries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "raster/raster_doc.h"
#include "tests/lang/model_file_fixture.h"

namespace {

// Adds nothing to the fixture but a suite name of its own, which unique() builds into the names of
// the files written.
class ModelStructureTest : public ModelFileTest {};

TEST_F(ModelStructureTest, HeaderKindsSetTheTypeTheDriverAdmits) {
  struct Case {
    const char* text;
    int type;
    int result;
    const char* error;
  } cases[] = {
      {"Neutral Model\n", 1, 1, ""},
      {"\n\nSite Model Information\n", 2, 1, ""},
      {"Fractal model\n", 3, 1, ""},
      {"VALUE MODEL\n", 4, 1, ""},
      {"MARBO Scenario File\n", 5, 1, ""},
      {"Site Model Information\n", 5, -1, "Site Model keywords found in non-site model file"},
      {"Neutral Model\n", 2, -1, "Neutral Model keywords found in non-neutral model file"},
      {"Fractal Model\n", 1, -1, "Fractal Model keywords found in non-fractal model file"},
      {"Value Model\n", 5, -1, "Value Model keywords found in non-value model file"},
      {"Marbo Model\n", 4, -1, "Marbo Model keywords found in non-Marbo model file"},
      {"Marbo Model", 5, -1, "parse error"},  // every line ends with a line end
      {"", 5, -1, "Marbo Model file reload elements found in non-Marbo model file reload"},
      {"// only a comment\n\n", 5, -1,
       "Marbo Model file reload elements found in non-Marbo model file reload"},
      {"!Marbo Model\n", 5, -1, "Invalid token '!' found"},
      {"Marbo Model\n?\n", 5, -1, "Invalid token '?' found"},
  };
  for (const Case& c : cases) {
    // Cleared so that the type set by an earlier case cannot pass for this one's.
    model.m_nModelType = 0;
    EXPECT_EQ(parse(c.text, c.type), c.result) << c.text;
    EXPECT_EQ(first_error(), c.error) << c.text;
    if (c.result == 1) {
      EXPECT_EQ(model.m_nModelType, c.type) << c.text;
    }
  }
  // A refused header is reported and the rest of the file is still read.
  EXPECT_EQ(parse("Neutral Model\nName: after\n", 2), -1);
  // A parse that returns -1 may therefore have changed the model already; a caller cannot take it
  // as untouched.
  EXPECT_EQ(model.m_strName, "after");
}

TEST_F(ModelStructureTest, Settings) {
  ASSERT_EQ(parse("Marbo Model\nModel Height: 50\nModel Width: 60\nName: forest\n"), 1)
      << take_log();
  EXPECT_EQ(model.m_nRows, 50);
  EXPECT_EQ(model.m_nCols, 60);
  EXPECT_EQ(model.m_strName, "forest");
  for (const char* size :
       {"Size : 20 30", "Size : 20, 30", "Size: (20,30)", "Model Size: 20;30", "size: 20:30"}) {
    // Reset so that a spelling that sets nothing cannot pass on the values of the one before.
    model.m_nRows = model.m_nCols = 0;
    EXPECT_EQ(parse(std::string("Marbo Model\n") + size + "\n"), 1) << size;
    EXPECT_EQ(model.m_nRows, 20) << size;
    EXPECT_EQ(model.m_nCols, 30) << size;
  }
  vars = {{"who", "caller"}};
  model.m_stringVarMap = {{"who", "model"}};  // emptied before the read
  ASSERT_EQ(parse("Marbo Model\nModel Name: $who$\n"), 1);
  EXPECT_EQ(model.m_strName, "caller");
  vars.clear();
  // A variable that is not defined stands for its own name without the dollar signs, and the parse
  // succeeds.
  ASSERT_EQ(parse("Marbo Model\nModel Name: $nobody$\n"), 1);
  EXPECT_EQ(model.m_strName, "nobody");

  struct Case {
    const char* text;
    int type;
    const char* error;
  } refused[] = {
      {"Marbo Model\nROWS: 50\n", 5, "parse error (early end of file or invalid label)"},
      {"Marbo Model\nNAME forest\n", 5, "parse error"},
      {"Marbo Model\nNAME : my model\n", 5, "parse error"},
      {"Marbo Model\nName: x\n\nName: y", 5, "parse error"},
      {"Marbo Model\nType: 5\n", 5, "Spatial Model elements found in non-Spatial model file"},
      {"Neutral Model\nTime Units: Days Years 365.25 36525\n", 1,
       "Marbo Model keywords found in non-Marbo model file"},
      {"Site Model\nModel Record File: rec.txt\n", 2,
       "Marbo Model keywords found in non-Marbo model file"},
      {"Marbo Model\nModel Height: 100000\nModel Width: 100000\n", 5,
       "Map too large: 100000 rows x 100000 columns is 10000000000 cells (at most 2147483647)"},
      {"Marbo Model\nModel Width: 3\nModel Height: -1\n", 5,
       "Invalid number of rows: -1 (must be 1 to 2147483647)"},
      {"Neutral Model\nSize: -5 10\n", 1, "Invalid number of rows: -5 (must be 1 to 2147483647)"},
      // A number too long for 32 bits reads as the largest; the map's cells are still counted.
      {"Marbo Model\nModel Height: 2\nModel Width: 12345678901234567890\n", 5,
       "Map too large: 2 rows x 2147483647 columns is 4294967294 cells (at most 2147483647)"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(parse(c.text, c.type), -1) << c.text;
    EXPECT_EQ(first_error(), c.error) << c.text;
  }
  // Time Units and Model Record File, refused above in types 1 and 2, are taken in type 5. The
  // first letter of the text picks the type passed to parse().
  for (const char* admitted : {"Neutral Model\nNum Types: 5\nMin Type: 1\nMax: 4\n",
                               "Marbo Model\nTime Units: Days Years 365.25 36525\n"
                               "Model Record File: rec.txt\n"})
    EXPECT_EQ(parse(admitted, admitted[0] == 'N' ? 1 : 5), 1) << admitted << take_log();
}

// The map's cells are counted once the file has given both sides, and the message names the
// file's own numbers; a side the file leaves alone is counted at the end.
TEST_F(ModelStructureTest, MapSizeIsCheckedOnceBothSidesAreKnown) {
  // With 100 rows already in the model, a check made at the width line would count 100 x 30000000
  // = 3000000000 cells and refuse the file. With the file's own 2 rows it is 60000000, which fits.
  model.m_nRows = 100;
  model.m_nCols = 100;
  ASSERT_EQ(parse("Marbo Model\nModel Width: 30000000\nModel Height: 2\n"), 1) << take_log();
  EXPECT_EQ(model.m_nRows, 2);
  EXPECT_EQ(model.m_nCols, 30000000);
  EXPECT_EQ(parse("Marbo Model\nModel Width: 30000000\nModel Height: 100\n"), -1);
  EXPECT_EQ(first_error(),
            "Map too large: 100 rows x 30000000 columns is 3000000000 cells (at most 2147483647)");
  // The next file gives no height, so the check at its end uses these 100 rows.
  model.m_nRows = 100;
  EXPECT_EQ(parse("Marbo Model\nModel Width: 30000000\n"), -1);
  EXPECT_EQ(first_error(),
            "Map too large: 100 rows x 30000000 columns is 3000000000 cells (at most 2147483647)");
}

TEST_F(ModelStructureTest, ExpressionsAreEvaluatedAsRead) {
  add_global("k", 1, 1, GLOBAL_VAR_CONSTANT)->SetInitialValue(0, 3.0);
  add_global("g", 1, 1)->SetInitialValue(0, 4.0);
  add_global("out", 1, 1, GLOBAL_VAR_OUTPUT);
  // Powers group from the left: (2 ^ 3) ^ 2 = 64. Division is real, so 10 / 4 * 2 is 2.5 * 2 = 5.
  // A remainder takes the sign of its left side, -7 % 3 = -1, and a remainder by 0 is 0, so 1 + 7
  // % 0 is 1. The final value is cut to an integer, 2.9 to 2.
  struct Case {
    const char* expr;
    int value;
  } cases[] = {
      {"2 + 3 * 4", 14}, {"2 ^ 3 ^ 2", 64},    {"7 % 3 * 2", 2}, {"10 + -7 % 3", 9},   {"(1]", 1},
      {"10 / 4 * 2", 5}, {"1 + 7 % 0", 1},     {"2.9", 2},       {"5 - 3", 2},
      {"k * g", 12},     {"(k + 1) * {2}", 8}, {"1e3 % 7", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(width_of(c.expr), c.value) << c.expr << take_log();
  // A width that no map can have is refused where it is read, naming it and the limit.
  struct Refused {
    const char* expr;
    const char* error;
  } refused[] = {
      {"-7 % 3", "Invalid number of columns: -1 (must be 1 to 2147483647)"},
      {"7 % 0", "Invalid number of columns: 0 (must be 1 to 2147483647)"},
      {"-2.9", "Invalid number of columns: -2.9 (must be 1 to 2147483647)"},
      {"1e40 * 10", "Invalid number of columns: 21474836470 (must be 1 to 2147483647)"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(width_of(r.expr), -12345) << r.expr;
    EXPECT_EQ(first_error(), r.error) << r.expr;
  }
  EXPECT_EQ(width_of("5-3"), -12345);  // two numbers: 5 and -3
  EXPECT_EQ(first_error(), "parse error");
  EXPECT_EQ(width_of("out + 1"), -12345);
  EXPECT_EQ(first_error(), "Cannot access global output variable as a constant: out");

  model.m_nRows = model.m_nCols = 100;
  ASSERT_EQ(parse("Marbo Model\nModel Height: NUMCELLS\n"), 1);  // the model's own size
  EXPECT_EQ(model.m_nRows, 10000);
  // By the third setting the file has already set 10 x 20, so NUMCELLS is 200: an expression sees
  // the sizes as they stand when it is read.
  ASSERT_EQ(parse("Marbo Model\nModel Height: 10\nModel Width: 20\nModel Width: NUMCELLS\n"), 1);
  EXPECT_EQ(model.m_nCols, 200);
}

class ModelQueryTest : public ModelFileTest {
 protected:
  // Creates a layer that the queries find by its name, as the parse is given no pointer to it.
  // docs_ owns the document until the test ends; it holds pointers, so the returned address stays
  // valid when more layers are added.
  CRasterDoc* layer(const std::string& name, int low, int high) {
    docs_.push_back(std::make_unique<CRasterDoc>());
    CRasterDoc* doc = docs_.back().get();
    EXPECT_EQ(doc->InitNewImage(name.c_str()), 1);
    // MIN and MAX answer from this range and not from the cells: no cell of mq_a is set to 7, yet
    // its MAX is 7.
    doc->m_raster.SetRange(low, high);
    return doc;
  }
  std::vector<std::unique_ptr<CRasterDoc>> docs_;
};

TEST_F(ModelQueryTest, QueriesOnLayersAndGlobals) {
  CRasterDoc* a = layer("mq_a", 1, 7);
  // The edges are top 500, bottom 100, left 10 and right 60. The cell queries divide by the
  // layer's own 100 rows, (500 - 100) / 100 = 4, although the model has 40.
  a->m_raster.Set(500.0, 100.0, 10.0, 60.0, 1, 11);
  // Four cells of 5 and one of 2 over zeros: NUM > 2 gives 4, NUM > 1 gives 5, and NUM > -1 counts
  // the model's whole map, 40 x 50 = 2000.
  for (int c = 0; c < 4; ++c) a->m_raster.SetCell(0, c, 5);
  a->m_raster.SetCell(3, 3, 2);
  CGlobalVar* g = add_global("g", 12, 4);
  // The values run from -3 to 8 in 3 rows of 4, so NUM > 5 finds 6, 7 and 8. MIN is tested with 10
  // added because a negative width would be refused.
  for (int i = 0; i < 12; ++i) g->SetValue(i, i - 3);
  add_global("out", 1, 1, GLOBAL_VAR_OUTPUT);
  struct Case {
    const char* expr;
    int value;
  } cases[] = {
      {"SIZE(mq_a)", 1},      {"ROWS(mq_a)", 40},
      {"COLS(mq_a)", 50},     {"MIN(mq_a)", 1},
      {"MAX(mq_a)", 7},       {"TOP(mq_a)", 500},
      {"BOTTOM(mq_a)", 100},  {"LEFT(mq_a)", 10},
      {"RIGHT(mq_a)", 60},    {"CELL COLS(mq_a) * 10", 5},  // 50 units over 100 columns
      {"CELL SIZE(mq_a)", 4}, {"CELL HEIGHT(mq_a)", 4},
      {"NUM > 2 (mq_a)", 4},  {"NUM > 1 (mq_a)", 5},
      {"SIZE(g)", 12},        {"ROWS(g)", 3},
      {"COLS(g)", 4},
      {"MAX(g)", 8},          {"NUM > 5 (g)", 3},
      {"MIN(g) + 10", 7},
      {"MAX(nothing)", 100},  {"NUM > -1 (mq_a)", 2000},
  };
  // The model's size decides ROWS and COLS of a layer and where NUM > n counts.
  for (const Case& c : cases) {
    // The first two settings fix the map at 40 x 50 before the query is read; the third puts the
    // answer in the width, where the test can see it.
    ASSERT_EQ(parse(std::string("Marbo Model\nModel Height: 40\nModel Width: 50\nModel Width: ") +
                    c.expr + "\n"),
              1)
        << c.expr << take_log();
    EXPECT_EQ(model.m_nCols, c.value) << c.expr;
  }
  // Beyond the layer's own size the model's cells read as 0, counted without a walk.
  ASSERT_EQ(parse("Marbo Model\nModel Height: 200\nModel Width: 50\n"
                  "Model Width: NUM > -1 (mq_a)\n"),
            1);
  EXPECT_EQ(model.m_nCols, 200 * 50);
  ASSERT_EQ(parse("Marbo Model\nModel Height: 46000\nModel Width: 46000\n"
                  "Model Width: NUM > 2 (mq_a)\n"),
            1);
  // 46000 x 46000 is 2116000000 cells, still under the limit of 2147483647; the answer is the four
  // cells of 5.
  EXPECT_EQ(model.m_nCols, 4);
  // MAX(nothing) gives 100 above, where check is 0; with check set to 1 the same unknown name is
  // an error.
  struct Refused {
    const char* expr;
    int type;
    int check;
    const char* error;
  } refused[] = {
      {"MAX(nothing)", 5, 1, "State does not exist: nothing"},
      {"TOP(g)", 5, 0, "Invalid dimensions or bounds for global variable/constant: g"},
      {"SIZE(out)", 5, 0, "Cannot access global output variable as a constant: out"},
      {"SIZE($e$)", 5, 0, "Invalid specification for state variable: "},
      {"SIZE(mq_a)", 2, 0, "Marbo Model elements found in non-Marbo model file"},
  };
  vars = {{"e", ""}};
  for (const Refused& r : refused) {
    EXPECT_EQ(width_of(r.expr, r.type, r.check), -12345) << r.expr;
    EXPECT_EQ(first_error(), r.error) << r.expr;
  }
}

TEST_F(ModelQueryTest, MultiLayerVariablesWalkTheirDerivedNames) {
  CRasterDoc* first = layer("mq_veg_0", 2, 5);
  CRasterDoc* second = layer("mq_veg_1", 0, 9);
  layer("mq_veg_2", -4, 3);
  first->m_raster.SetCell(0, 0, 4);
  second->m_raster.SetCell(1, 1, 4);
  second->m_raster.SetCell(2, 2, 1);
  model.m_inputViewMap = {{"veg", "mq_veg_0"}, {"$veg$1", "mq_veg_1"}};
  // The walk goes from veg to $veg$1 and $veg$2, looking in both maps, and stops at the first
  // missing number. With no $veg$3 the entry $veg$4 is not reached, so SIZE is 3 and mq_veg_0 is
  // not counted twice.
  output_views = {{"$veg$2", "mq_veg_2"}, {"$veg$4", "mq_veg_0"}};
  struct Case {
    const char* expr;
    int value;
  } cases[] = {
      {"SIZE(veg)", 3},     {"MIN(veg) + 10", 6}, {"MAX(veg)", 9},
      {"NUM > 3 (veg)", 2}, {"ROWS(veg)", 100},
  };
  // MIN is the least of the low ends 2, 0 and -4, and adding 10 makes 6; MAX is the greatest of 5,
  // 9 and 3. NUM > 3 finds one cell of 4 in each of the first two layers.
  for (const Case& c : cases) EXPECT_EQ(width_of(c.expr), c.value) << c.expr << take_log();
}

}  // namespace
