// The model report of a set-up model: layers and globals by category with their users.
#include <string>

#include "tests/simcontrol/model_runs/model_runs_fixture.h"

namespace {

using ModelReport = ModelRunTest;

TEST_F(ModelReport, FiredemoListsItsLayersAndGlobalsWithTheirUse) {
  copy_example("firedemo");
  ASSERT_EQ(open_model("firedemo.mrb"), 1) << take_log();
  model->WriteModelReport();
  EXPECT_EQ(read_file("marboModelReport.txt"),
            "MARBO Model Report\n\n"
            "\n\nDynamic Layers (initial state: zero)\n\n"
            "\tburnt\tOutputView: burnt\n\t\tLSEvent: fire.lse LHS\n\n"
            "\tfuel\tOutputView: fuel\n\t\tLSEvent: fire.lse LHS/RHS\n\n"
            "\n\nGlobal Variables\n\n"
            "\tfireCount\n\t\tLSEvent: fire.lse LHS\n\n"
            "\tfuelShare\n\t\tLSEvent: fire.lse RHS\n\n"
            "\tspreadProb\n\t\tLSEvent: fire.lse RHS\n\n");
  EXPECT_EQ(read_file("marboModelReport2.txt"),
            "VarType\tVarName\tLSEvent\tUsage\tUseCode\n"
            "DynamicLayer\tburnt\tfire.lse\tLHS\t1\n"
            "DynamicLayer\tfuel\tfire.lse\tBoth\t3\n"
            "GlobalVar\tfireCount\tfire.lse\tLHS\t1\n"
            "GlobalVar\tfuelShare\tfire.lse\tRHS\t2\n"
            "GlobalVar\tspreadProb\tfire.lse\tRHS\t2\n");
}

// A layer with an initial state only is static; a constant that an event takes for a variable
// is a model error; a layer nobody uses has its row key alone.
TEST_F(ModelReport, StaticLayersUnusedLayersAndConstancyErrors) {
  write_file("e.lse",
             "LSEVENT: e\nDEFINITIONS\n   LAYER: a\n   GLOBAL VAR: k\nENDDEF\nTRANSITIONS\n"
             "   a = k\n   = 0\nENDTR\nRETURNTIME = 1\n");
  document("base");
  ASSERT_EQ(open_text_model("m", 2, 2, 0,
                            "Landscape Events:\n   e.lse\nSpatial Variables:\n   a : 10 <- 0\n"
                            "   idle : 5 <- 0\nGlobal Constants:\n   k = 3\n"),
            1)
      << take_log();
  model->m_inputViewMap["soil"] = "base";
  model->WriteModelReport();
  const std::string text = read_file("marboModelReport.txt");
  EXPECT_EQ(text.rfind("MARBO Model Report\n\nStatic Layers\n\n\tsoil\tInputView: base\n\n", 0), 0u)
      << text;
  EXPECT_NE(
      text.find("\n\nGlobal Constants\n\n\tk\n\t\tLSEvent: e.lse RHS\tVariable **MODEL ERROR**\n"),
      std::string::npos)
      << text;
  const std::string rows = read_file("marboModelReport2.txt");
  EXPECT_NE(rows.find("StaticLayer\tsoil\tbase\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("DynamicLayer\tidle\n"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("_gTMP"), std::string::npos);
}

}  // namespace
