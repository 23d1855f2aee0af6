#include "scenario/scenario_loops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/scenario_family_fixture.h"

namespace {

using LoopCommandTest = ScenarioFamilyTest;
using Values = std::vector<std::string>;

TEST_F(LoopCommandTest, SequencedLoopValues) {
  const struct {
    const char* range;
    Values values;
  } cases[] = {
      {"1 : 3", {"1", "2", "3"}},
      {"3 : 1, -1", {"3", "2", "1"}},
      {"2 : 2, -1", {"2"}},
      {"1 : 3, -1", {}},
      {"3 : 1", {}},
      {"1 : 3, 0", {}},
      {"1 : 2, 0.5", {"1", "1.500000", "2"}},
      // The step accumulates: 11 passes, the last 0.9999999999999999.
      {"0 : 1, 0.1",
       {"0", "0.100000", "0.200000", "0.300000", "0.400000", "0.500000", "0.600000", "0.700000",
        "0.800000", "0.900000", "1.000000"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(std::string("FOR ($i$ = ") + c.range + ")\nSYSTEM \"v $i$\"\nEND"), 1) << c.range;
    Values expected;
    for (const std::string& v : c.values) expected.push_back("v " + v);
    EXPECT_EQ(TakeSeen(), expected) << c.range;
  }
  EXPECT_EQ(variables_["i"], "1.000000");  // the loop variable keeps its last value
  EXPECT_EQ(take_log(), "");
}

TEST_F(LoopCommandTest, SequencedLoopWithAStepThatCannotProgressStops) {
  variables_["s"] = "100000000000000000";
  EXPECT_EQ(Run("FOR ($i$ = $s$ : 2 * $s$, 1)\nSYSTEM \"$i$\"\nEND"), 0);
  EXPECT_EQ(TakeSeen(), Values{"100000000000000000"});
  EXPECT_NE(take_log().find("too small"), std::string::npos);
}

TEST_F(LoopCommandTest, IfAndWhile) {
  const struct {
    const char* script;
    Values seen;
  } cases[] = {
      {"IF 0.9\nSYSTEM body\nELSE\nSYSTEM no\nEND", {"no"}},
      {"IF -1.5\nSYSTEM body\nELSE\nSYSTEM no\nEND", {"body"}},
      {"IF 0\nSYSTEM a\nELSE IF 1\nSYSTEM b\nEND", {"b"}},
      {"WHILE 0\nSYSTEM body\nEND", {}},
      {"$n$ = 3\nWHILE $n$\nSYSTEM \"n $n$\"\n$n$ = $n$ - 1\nEND", {"n 3", "n 2", "n 1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.script), 1) << c.script;
    EXPECT_EQ(TakeSeen(), c.seen) << c.script;
  }
  EXPECT_EQ(take_log(), "");
}

TEST_F(LoopCommandTest, WhileTestsItsConditionAfterTheSimulationItStarted) {
  OpenDocument();
  FakeModel& model = AddModel();
  // Each pass starts a one-run simulation; the condition reads the runs counted so far.
  EXPECT_EQ(Run("$n$ = 2\nWHILE $n$\nSIMSTART 5 1\n$n$ = $n$ - 1\nEND"), 1);
  EXPECT_EQ(model.Calls(),
            (Values{"m S 1 5", "m B 1", "m E 1", "m E -1", "m S 1 5", "m B 1", "m E 1", "m E -1"}));
}

TEST_F(LoopCommandTest, AFailingBodyCommandEndsTheLoop) {
  // CLOSE (-2) inside a body counts as a failure; the variable keeps the failing pass's value.
  ASSERT_TRUE(Parse("FOR ($i$ = 1 : 5)\nSYSTEM \"$i$\"\nEND"));
  auto& body = *list_.m_commands[0]->m_pBody;
  auto close = std::make_unique<CScenarioCommand>(SC_CMD_CLOSE);
  body.push_back(std::move(close));
  EXPECT_EQ(list_.Run(), 0);
  EXPECT_EQ(TakeSeen(), Values{"1"});
  EXPECT_EQ(variables_["i"], "1");
}

class WildcardLoopTest : public ScenarioFamilyTest {
 protected:
  void SetUp() override {
    ScenarioFamilyTest::SetUp();
    for (const char* name : {"run12.grs", "run1.grs", "a_b.grs", "c_d.grs", "notes.txt", "run.grs"})
      write_file(folder_ / "maps" / name, "x");
  }
  // The values of $f$ for the pattern (the maps folder given by its full path, "\" separated).
  Values Loop(const std::string& pattern) {
    EXPECT_EQ(Run("FOR ($f$ = \"" + pattern + "\")\nSYSTEM \"$f$\"\nEND"), 1) << pattern;
    return TakeSeen();
  }
  std::string maps() const { return folder_.string() + "\\maps\\"; }
};

TEST_F(WildcardLoopTest, ValuesAreWhatTheWildcardStoodFor) {
  EXPECT_EQ(Loop(maps() + "run*.grs"), (Values{"", "1", "12"}));
  EXPECT_EQ(Loop((folder_ / "maps" / "run*.grs").string()), (Values{"", "1", "12"}));
  EXPECT_EQ(Loop(maps() + "*.txt"), Values{"notes"});
  EXPECT_EQ(Loop(maps() + "r?n1*"), (Values{".grs", "2.grs"}));
  // Several wildcards: the file names.
  EXPECT_EQ(Loop(maps() + "*_*.grs"), (Values{"a_b.grs", "c_d.grs"}));
  // Nothing matches: no pass; a missing folder is no match either.
  EXPECT_EQ(Loop(maps() + "*.none"), Values{});
  EXPECT_EQ(Loop(folder_.string() + "/nowhere/*.grs"), Values{});
  // The folder's own entries are skipped.
  write_file(folder_ / "maps" / ".hidden", "x");
  EXPECT_EQ(Loop(maps() + ".*"), Values{"hidden"});
  EXPECT_EQ(take_log(), "");
}

TEST_F(WildcardLoopTest, BadPatternsAreReportedAndTheLoopGoesOn) {
  // No wildcard: reported, then the loop runs over the one matching file, named in full.
  EXPECT_EQ(Loop(maps() + "notes.txt"), Values{"notes.txt"});
  EXPECT_EQ(take_log(), "Marbo Error : Error: no wildcard character in loop expression: " + maps() +
                            "notes.txt\n");
  variables_["e"] = "";
  EXPECT_EQ(Loop("$e$"), Values{});
  EXPECT_EQ(take_log(),
            "Marbo Error : ERROR invalid specification for loop: f = \n"
            "Marbo Error : Error: no wildcard character in loop expression: \n");
}

TEST_F(WildcardLoopTest, RelativePatternsSearchTheWorkingFolder) {
  const auto start = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  const Values values = Loop("maps\\run*.grs");
  std::filesystem::current_path(start);
  EXPECT_EQ(values, (Values{"", "1", "12"}));
}

}  // namespace
