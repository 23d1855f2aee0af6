/*
 * Checks the list of external global variables, one text row per element, from collecting names
 * out of a map to filling, editing and refreshing values. Each test puts variables into the
 * fixture's map, and those that work on the list call AddNames before they fill, search or scroll.
 * The rows hold names and value texts, so calls that touch values take the map again. The
 * remaining tests cover row-text parsing, prefix search, scroll arithmetic and number texts.
 */
#include "forms/external_var_rows.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

#include "raster/global_var.h"
#include "tests/simcontrol/sim_fixture.h"

namespace {

struct Rows : SimControlFixture {
  CGlobalVar* Add(const std::string& name, int depth, bool external) {
    // The map holds raw pointers and this vector owns the objects; through unique_ptr they stay
    // put when the vector grows, so returned pointers last for the whole test.
    owned.push_back(std::make_unique<CGlobalVar>(depth, GLOBAL_VAR_GLOBAL, external ? 1 : 0, 0, 0));
    globals[name] = owned.back().get();
    return owned.back().get();
  }
  GlobalVarMap globals;
  std::vector<std::unique_ptr<CGlobalVar>> owned;
  ExternalVarRows rows;
};

std::vector<std::string> names_of(const ExternalVarRows& rows) {
  std::vector<std::string> out;
  for (int i = 0; i < rows.Count(); ++i) out.push_back(rows.Name(i));
  return out;
}

TEST_F(Rows, ListsEveryElementOfExternalGlobalsSortedAndSetChangesOneElement) {
  CGlobalVar* rate = Add("rate", 3, true);
  Add("alpha", 1, true);
  Add("zeta", 1, true);
  Add("hidden", 2, false);
  rows.AddNames(globals);
  rows.AddNames(globals);  // nothing listed twice
  EXPECT_EQ(names_of(rows),
            (std::vector<std::string>{"alpha", "rate[0]", "rate[1]", "rate[2]", "zeta"}));

  // Row 2 is rate[1], because alpha takes row 0.
  rate->SetValue(1, 0.25);
  ASSERT_TRUE(rows.FillValues(globals));
  EXPECT_EQ(rows.Value(2), "0.250000");

  EXPECT_EQ(ExternalVarRows::SetValue(globals, "rate[2]", "0.5", 0), 1);
  EXPECT_EQ(rate->GetValue(0), 0.0);
  EXPECT_EQ(rate->GetValue(1), 0.25);
  EXPECT_EQ(rate->GetValue(2), 0.5);
  // A last argument of 1 writes the initial value and leaves the current one alone; 0 writes the
  // current value.
  EXPECT_EQ(ExternalVarRows::SetValue(globals, "rate[0]", "7", 1), 1);
  EXPECT_EQ(rate->GetInitialValue(0), 7.0);
  EXPECT_EQ(rate->GetValue(0), 0.0);
  EXPECT_EQ(ExternalVarRows::SetValue(globals, "alpha", "no number", 0), 1);
  EXPECT_EQ(globals["alpha"]->GetValue(0), 0.0);
  EXPECT_EQ(ExternalVarRows::SetValue(globals, "", "3", 0), 0);

  std::vector<int> changed;
  ASSERT_TRUE(rows.RefreshValues(globals, &changed));
  // Since FillValues only the current value of rate[2], row 3, differs; the new initial value of
  // rate[0] does not count as a change.
  EXPECT_EQ(changed, (std::vector<int>{3}));
  EXPECT_EQ(rows.Value(3), "0.500000");
}

TEST_F(Rows, AVanishedVariableIsReportedAndEndsTheFilling) {
  Add("a", 1, true);
  Add("b", 1, true);
  rows.AddNames(globals);
  globals.erase("a");
  g_interactive = 1;
  EXPECT_FALSE(rows.FillValues(globals));
  // Row 1 is b, which still exists, but filling stopped at the missing a in row 0.
  EXPECT_EQ(rows.Value(1), "");
  EXPECT_EQ(ExternalVarRows::SetValue(globals, "a", "1", 0), 0);
  // One message comes from FillValues and one from SetValue.
  EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{"Error: Global Variable not found: a",
                                                   "Error: Global Variable not found: a"}));
}

TEST_F(Rows, RowTextsParse) {
  struct Case {
    const char* text;
    const char* name;
    int index;
  };
  // A name without brackets means element 0; a malformed index gives -1 but still yields the name.
  for (const Case k : {Case{"rate", "rate", 0},
                       {"rate[2]", "rate", 2},
                       {"rate[12]", "rate", 12},
                       {"rate[x]", "rate", -1},
                       {"rate[", "rate", -1}}) {
    const ExternalVarRef ref = parse_external_var_row(k.text);
    EXPECT_EQ(ref.name, k.name) << k.text;
    EXPECT_EQ(ref.index, k.index) << k.text;
  }
}

TEST_F(Rows, PrefixSearchStartsAfterTheFirstRowAndWraps) {
  for (const char* n : {"Apple", "apricot", "banana", "cherry"}) Add(n, 1, true);
  rows.AddNames(globals);
  EXPECT_EQ(names_of(rows), (std::vector<std::string>{"Apple", "apricot", "banana", "cherry"}));
  EXPECT_EQ(rows.FindPrefix("ap"), 1);   // row 0 matches too, but the search starts after it
  EXPECT_EQ(rows.FindPrefix("APP"), 0);  // found on wrapping
  EXPECT_EQ(rows.FindPrefix("CH"), 3);
  // No match also gives 0, so only an empty list is told apart, by -1.
  EXPECT_EQ(rows.FindPrefix("x"), 0);
  EXPECT_EQ(ExternalVarRows().FindPrefix("a"), -1);
}

TEST_F(Rows, ScrollingTwentyRows) {
  for (int i = 0; i < 20; ++i) Add("v" + std::string(1, static_cast<char>('a' + i)), 1, true);
  rows.AddNames(globals);
  // Eight rows show at once, so 20 - 8 = 12. A page step is 7 rows (3 to 10), and stepping down
  // stops at 20, beyond this maximum.
  EXPECT_EQ(rows.ScrollMax(), 12);
  struct Case {
    int code, top, position, expected;
  };
  for (const Case k : {Case{SIM_SCROLL_BOTTOM, 0, 0, 19},
                       {SIM_SCROLL_TOP, 9, 0, 0},
                       {SIM_SCROLL_LINE_DOWN, 20, 0, 20},
                       {SIM_SCROLL_PAGE_DOWN, 15, 0, 20},
                       {SIM_SCROLL_PAGE_DOWN, 3, 0, 10},
                       {SIM_SCROLL_LINE_UP, 0, 0, 0},
                       {SIM_SCROLL_PAGE_UP, 5, 0, 0},
                       {SIM_SCROLL_THUMB_TRACK, 2, 6, 6},
                       {SIM_SCROLL_END, 4, 9, 4}})
    EXPECT_EQ(rows.ScrollTop(k.code, k.top, k.position), k.expected) << k.code << " " << k.top;
  // With top row 3 the visible rows are 3 to 10.
  EXPECT_TRUE(ExternalVarRows::SelectionVisible(10, 3));
  EXPECT_FALSE(ExternalVarRows::SelectionVisible(11, 3));
  EXPECT_FALSE(ExternalVarRows::SelectionVisible(2, 3));
  EXPECT_EQ(ExternalVarRows().ScrollMax(), 0);
}

TEST_F(Rows, ValuesAreWrittenAndReadInTheCLocale) {
  CGlobalVar* v = Add("v", 1, true);
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the returned string.
  const std::string saved = old ? old : "C";
  // German numbers use a decimal comma; where that locale is not installed the checks run in the C
  // locale.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(ExternalVarRows::SetValue(globals, "v", "  +2.5", 0), 1);
  EXPECT_EQ(v->GetValue(0), 2.5);
  EXPECT_EQ(sim_format_value(-1234.5), "-1234.500000");
  EXPECT_EQ(sim_format_value(1.0), "1.000000");
  // The locale belongs to the whole process, so it must be put back for later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
