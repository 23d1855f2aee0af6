// Simulation-model statements of model files: settings, event files, view maps, spatial
// constants and variables, bounds, periodic output, external variables and macros.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/model_driver.h"
#include "runtime/handles.h"
#include "tests/lang/marbo_model_fixture.h"

namespace {

using Statements = MarboModelTest;

TEST_F(Statements, SettingsAndEventFilesWithTheirStates) {
  // The four numbers and names after Time Units are the minor unit, the major unit, the ratio
  // between them and the run length. An event without a state is on, and the state may also be
  // given as a number, as for roads.lse.
  ASSERT_EQ(load("Marbo Model\n"
                 "Scenario Record Filename: results.txt\n"
                 "Time Units: Years Centuries 100 50\n"
                 "Landscape Events:\n"
                 "   fire.lse\n"
                 "   harvest.lse OFF\n"
                 "   insects.lse DEBUG\n"
                 "   File: roads.lse 0\n"
                 "Output Frequency: 2.5\n"),
            1)
      << take_log();
  // Ends in a slash, so a file name can be appended directly. The record file and the event files
  // are all stored under this folder.
  const std::string base = full("");
  EXPECT_EQ(model->m_strRecordFile, base + "results.txt");
  EXPECT_EQ(model->m_strMinorUnit, "Years");
  EXPECT_EQ(model->m_strMajorUnit, "Centuries");
  EXPECT_EQ(model->m_dUnitRatio, 100.0);
  EXPECT_EQ(model->m_dRunLength, 50.0);
  EXPECT_EQ(model->m_dOutputFrequency, 2.5);
  const std::vector<std::string> files = {base + "fire.lse", base + "harvest.lse",
                                          base + "insects.lse", base + "roads.lse"};
  EXPECT_EQ(model->m_eventFiles, files);
  // In list order: on by default, OFF, DEBUG, and OFF given as 0.
  const int states[] = {1, 0, 2, 0};
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(model->m_eventFileStates[files[i]], states[i]);
  // A record file name with a folder part is no single name.
  EXPECT_EQ(load("Marbo Model\nScenario Record Filename: out\\rec.txt\n"), -1);
  EXPECT_EQ(first_error(), "parse error");
}

TEST_F(Statements, LoadingStartsFromAnEmptyModel) {
  ASSERT_EQ(load("Marbo Model\nTime Units: Weeks Years 52\nLandscape Events:\n  a.lse\n"
                 "Global Variables:\n  g = 1\n"),
            1);
  // The same model object is loaded again with a bare header, so whatever differs from the first
  // text was reset by the load and not overwritten by a new statement.
  ASSERT_EQ(load("Marbo Model\n"), 1);
  EXPECT_TRUE(model->m_eventFiles.empty());
  EXPECT_TRUE(model->m_globals.empty());
  EXPECT_EQ(model->m_strMinorUnit, "Days");
  EXPECT_EQ(model->m_dRunLength, 36525.0);
}

// Covers the forms of an output line: a repeated entry, a name that is its own view, an unassigned
// view and a list with one view for each channel.
TEST_F(Statements, OutputViewMaps) {
  ASSERT_EQ(load_block("Variable-Output View Maps:\n"
                       "   Veg = vegOut ACCUMULATE\n"
                       "   Veg = vegOut ACCUMULATE\n"
                       "   Age\n"
                       "   Gone = <unassigned>\n"
                       "   Biomass = (b0, -, b2) ACCUMULATE\n"
                       "Num Variable-Input View Maps: 1\n"
                       "   Veg = vegInit\n"),
            1)
      << take_log();
  // The first channel keeps the plain name and the later ones get $name$index. A dash within a
  // list leaves an unassigned entry, whereas Gone leaves no entry at all.
  const ViewMap out = {{"Veg", "vegOut"},
                       {"Age", "Age"},
                       {"Biomass", "b0"},
                       {"$Biomass$1", kUnassignedView},
                       {"$Biomass$2", "b2"}};
  EXPECT_EQ(model->m_outputViewMap, out);
  // This is not the size of the map, which has five entries.
  EXPECT_EQ(model->m_nOutputMapCount, 6);
  // The repeated Veg is listed once, and a variable with several channels is listed by its plain
  // name only.
  EXPECT_EQ(model->m_accumulateList, (std::vector<std::string>{"Veg", "Biomass"}));
  EXPECT_EQ(model->m_inputViewMap, (ViewMap{{"Veg", "vegInit"}}));
  // The header announces one input map and one follows, so nothing is reported; the repeated Veg
  // line is accepted silently as well.
  EXPECT_EQ(take_log(), "");
  // An accumulator in an input block stops the parse.
  EXPECT_EQ(load_block("Variable-Input View Maps:\n   Elevation = dem ACCUMULATE\n"), -1);
  EXPECT_EQ(first_error(),
            "Invalid variable-view mapping: Elevation = dem. Accumulators can only be specified "
            "for output views.");
}

TEST_F(Statements, SpatialVariablesMapLayersAndSetTheirRanges) {
  CRasterDoc* age = document("Age");
  CRasterDoc* fire = document("fireOut");
  // Only Age and fireOut have open documents; the other layers are mapped without one. Cover shows
  // that a range may be written without colon and comma.
  ASSERT_EQ(load_block("Spatial Variables:\n"
                       "   Age : 0, 300 <- 10\n"
                       "   Fire = fireOut : 5 <- fireInit\n"
                       "   Biomass = (b0, b1) <- (i0, -)\n"
                       "   Cover 2 4 ACCUMULATE\n"
                       "   Plain\n"),
            1)
      << take_log();
  EXPECT_EQ(age->m_raster.GetMin(), 0);
  EXPECT_EQ(age->m_raster.GetMax(), 300);
  // A number after the arrow is the starting value of the layer, so Age has no entry in the input
  // map; a name after the arrow, as for Fire, is an input view.
  EXPECT_EQ(age->m_raster.GetInitialValue(), 10.0);
  // A single number in the range is the upper bound.
  EXPECT_EQ(fire->m_raster.GetMax(), 5);
  const ViewMap out = {{"Age", "Age"},       {"Fire", "fireOut"}, {"Biomass", "b0"},
                       {"$Biomass$1", "b1"}, {"Cover", "Cover"},  {"Plain", "Plain"}};
  // A dash among the initial states still makes an entry, marked unassigned, for the second
  // channel of Biomass.
  const ViewMap in = {{"Fire", "fireInit"}, {"Biomass", "i0"}, {"$Biomass$1", kUnassignedView}};
  EXPECT_EQ(model->m_outputViewMap, out);
  EXPECT_EQ(model->m_inputViewMap, in);
  EXPECT_EQ(model->m_accumulateList, (std::vector<std::string>{"Cover"}));
}

TEST_F(Statements, SpatialConstantsRefuseLayersNamedTwice) {
  struct Case {
    const char* block;
    const char* message;
  };
  // An empty message marks a block that must load. A constant may repeat neither a spatial
  // variable's name nor that of an earlier constant.
  const Case cases[] = {
      {"Spatial Constants:\n  Elev = dem\n  Soil\n", ""},
      {"Spatial Variables:\n  Elev\nSpatial Constants:\n  Elev = dem\n",
       "Invalid spatial constant specification (layer name already specified as a spatial "
       "variable): Elev = dem"},
      {"Spatial Constants:\n  Elev = dem\n  Elev = dem2\n",
       "Invalid spatial constant specification (layer name already specified): Elev = dem2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(load_block(c.block), *c.message ? -1 : 1);
    EXPECT_EQ(first_error(), c.message);
  }
  // The last case failed at its second line, and the mapping made by the first stays: dem2 did not
  // replace dem.
  EXPECT_EQ(model->m_inputViewMap, (ViewMap{{"Elev", "dem"}}));
}

TEST_F(Statements, OutputBoundsAndPeriodicOutput) {
  CRasterDoc* veg = document("Veg");
  CRasterDoc* age = document("Age");
  CRasterDoc* soil = document("Soil");
  // Each bounds line uses another spelling: MinType with MaxType, Min with Type, and two numbers
  // after a colon. Periods are given once as a number and once as the name of a global.
  ASSERT_EQ(load_block("Global Variables:\n  period = 5\n"
                       "Num Output Model Bounds: 4\n"
                       "   Veg MinType: 2 MaxType: 9\n"
                       "   Age Min: 1 Type: 4\n"
                       "   Soil : 3, 7\n"
                       "Output Model Freq:\n"
                       "   Veg FREQ: 10 FILE: out TYPE: GRASS COMPRESSED\n"
                       "   Age FREQ: period DIR: out TYPE: ARC ASCII RELATIVE\n"),
            1)
      << take_log();
  EXPECT_EQ(veg->m_raster.GetMin(), 2);
  EXPECT_EQ(veg->m_raster.GetMax(), 9);
  EXPECT_EQ(age->m_raster.GetMin(), 1);
  EXPECT_EQ(age->m_raster.GetMax(), 4);
  EXPECT_EQ(soil->m_raster.GetMax(), 7);
  EXPECT_EQ(veg->m_dOutputPeriod, 10.0);
  EXPECT_EQ(veg->m_nOutputFormat, 0);
  EXPECT_EQ(veg->m_nOutputOption, 1);
  // A period given as a number leaves the variable pointer null. Age below points to the model's
  // own global, so the variable has to outlive that use of it.
  EXPECT_EQ(veg->m_pOutputPeriodVar, nullptr);
  EXPECT_EQ(age->m_nOutputFormat, 3);
  EXPECT_EQ(age->m_pOutputPeriodVar, global("period"));
  // A wrong count in the header is only reported; the load still returned 1 and all three bounds
  // were applied.
  EXPECT_NE(take_log().find("Found 3 output bounds, not 4"), std::string::npos);
}

TEST_F(Statements, ExternalVariablesAndMacros) {
  // The caller supplies run alone, so the other two variables depend on what the file offers.
  // load() passes no caller values, which is why this part calls LoadModelFile directly.
  StringVarMap caller = {{"run", "run1"}};
  write_file(unique("model.mrb"),
             "Marbo Model\n"
             "External Variables:\n"
             "   $scenario$ = base\n"
             "   $run$ = first\n"
             "   $needed$\n");
  model->m_strModelFile = unique("model.mrb");
  EXPECT_EQ(model->LoadModelFile(&caller, 0, 1, nullptr), -1);
  EXPECT_EQ(first_error(),
            "External (script) variable must be externally defined: $needed$ (no default value)");
  // The caller's run1 wins over the file's first, and scenario falls back to its default. The
  // variable without a value is entered as an empty string even though the load failed.
  EXPECT_EQ(model->m_stringVarMap,
            (StringVarMap{{"scenario", "base"}, {"run", "run1"}, {"needed", ""}}));

  // The test never writes grow.ce: loading records the name and path and makes an expression for
  // them, without needing the file's contents.
  ASSERT_EQ(load_block("Macros:\n   grow = grow.ce\n"), 1) << take_log();
  ASSERT_EQ(model->m_macroNames, (std::vector<std::string>{"grow"}));
  ASSERT_EQ(model->m_macroFiles, (std::vector<std::string>{full("grow.ce")}));
  ASSERT_TRUE(global("grow"));
  EXPECT_TRUE(global("grow")->IsConstant());
  // The constant holds a handle to the same expression that m_macros keeps under the full path.
  EXPECT_EQ(handle_peek(global("grow")->GetValue(0), HandleType::CellExpression),
            model->m_macros[full("grow.ce")]);
  // The name is a constant by then: a second entry is a syntax error; through a string
  // variable it is refused by name.
  EXPECT_EQ(load_block("Macros:\n   grow = a.ce\n   grow = b.ce\n"), -1);
  EXPECT_EQ(first_error(), "parse error (early end of file or invalid label)");
  EXPECT_EQ(
      load_block("External Variables:\n  $m$ = grow\nMacros:\n   grow = a.ce\n   $m$ = b.ce\n"),
      -1);
  EXPECT_EQ(first_error(), "Multiple specifications for macro: grow");
}

// Calls the parser directly with the site model type, because load() and load_block() go through
// the simulation model's own loader.
TEST_F(Statements, SimulationStatementsNeedASimulationModelFile) {
  const std::string path = unique("model.sm");
  write_file(path, "Site Model\nLandscape Events:\n  a.lse\nGlobal Constants:\n  k = 1\n");
  EXPECT_EQ(
      ParseModel(path.c_str(), nullptr, MODEL_TYPE_SITE, model.get(), 1, 0, nullptr, 1, nullptr, 0),
      -1);
  EXPECT_EQ(first_error(), "Marbo Model elements found in non-Marbo model file");
  // Nothing of the refused file is kept, neither the event list that caused the error nor the
  // constant after it.
  EXPECT_TRUE(model->m_eventFiles.empty());
  EXPECT_TRUE(model->m_globals.empty());
}

}  // namespace
