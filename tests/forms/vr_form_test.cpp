// The variable-retention generator's form over two site models whose cell-expression files
// talk to it through globals: the pattern of "ManagementZone", the statistics of
// "DistanceInfluence".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "app/marbo_app.h"
#include "app/document_manager.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "forms/site_form.h"
#include "forms/vr_form.h"
#include "lang/marbo_readers.h"
#include "models/dynamic_pattern.h"
#include "raster/global_var.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

// Behaves like a window whose controls hold what was last shown: Show overwrites typed, and Read
// hands typed back. A test therefore sets just the entries it changes, and does so after the form
// has shown its fields, or they would be lost.
struct FakeVrView : VrView {
  void Show(const VrFields& f) override {
    shown = f;
    typed = f;
    ++shows;
  }
  VrFields Read() const override { return typed; }
  VrFields shown, typed;
  int shows = 0;
};

// The order matters to the test of a missing global: leaving out the last two names lets the form
// write five before it stops.
constexpr const char* kPatternGlobals =
    "TotalNumCells, RetentionProp, RetentionNumCells, CentringLocation, Centring, Northing, "
    "Distribution";

// Retained cells (1) are the first RetentionProp x 100 cells in row-major order.
std::string pattern_file(const std::string& globals) {
  // The 100 is fixed and not the layer's cell count, so a proportion of 0.25 retains 25 cells on a
  // 50 x 50 layer too.
  return "CELLEXPR: vr\nDEFINITIONS\nGLOBAL VAR: " + globals +
         "\nENDDEF\n= IF Location < RetentionProp * 100 THEN 1 ELSE 0\nENDCE\n";
}

// The summary file: its globals, the pattern as a layer, and the per-cell statements.
std::string stats_file(const std::string& statements) {
  // TreeHeight and MatrixType carry the dialog's inputs in; the other globals carry results out.
  // The statements must end with a newline, because the closing "= 0" that gives the cell its
  // value is appended directly to them.
  return "CELLEXPR: stats\nDEFINITIONS\n"
         "GLOBAL VAR: TreeHeight, MatrixType, NumRetained, NumHarvested, NumUninfluenced, "
         "NumInfluenced25, NumInfluenced50, NumInfluenced75, NumInfluenced100, NumDensity0, "
         "NumDensity1, NumDensity2, NumDensity3, NumDensity4, InfluenceIndexHarv, "
         "MaxInfluenceIndexHarv, InfluenceIndexRet, MaxInfluenceIndexRet\n"
         "LAYER: ManagementZone\nENDDEF\n" +
         statements + "= 0\nENDCE\n";
}

// Counts the pattern's classes and hands the dialog's inputs back through the results.
constexpr const char* kCounting =
    "NumRetained = NumRetained + (ManagementZone == 1)\n"
    "NumHarvested = NumHarvested + (ManagementZone == 0)\n"
    "NumInfluenced25 = TreeHeight\n"
    "NumDensity4 = MatrixType\n"
    "InfluenceIndexHarv = 1\n"
    "MaxInfluenceIndexHarv = 2\n"
    "InfluenceIndexRet = 1.5\n"
    "MaxInfluenceIndexRet = 3\n";

class VrFormTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    marbo_readers_install();
    home = std::filesystem::current_path();
    // The models name their cell-expression files without a folder, so the files are written to
    // and read from the current folder, which is a temporary one for each test.
    std::filesystem::current_path(dir.path());
    app = std::make_unique<CMarboApp>();
  }
  void TearDown() override {
    app.reset();
    // The working folder is left before the fixture's members are destroyed, since the temporary
    // folder goes with them.
    std::filesystem::current_path(home);
    LogCaptureTest::TearDown();
  }
  // "ManagementZone" (10 x 10) with the pattern file of the given globals.
  CDynamicSiteModel* AddPattern(const std::string& globals = kPatternGlobals, int size = 10) {
    zone = app->CreateLayerDocument(size, size, "ManagementZone");
    CDynamicSiteModel* model = document_site_model(*zone);
    app_test::write_file("vr.ce", pattern_file(globals));
    model->m_strCellExprFile = "vr.ce";
    return model;
  }
  // "DistanceInfluence" with the statistics file, and the three layers it needs.
  CDynamicSiteModel* AddStats(const std::string& statements = kCounting) {
    stats = app->CreateLayerDocument(10, 10, "DistanceInfluence");
    for (const char* name : {"DensityInfluence", "DensityInfluenceRetained", "DistDensInfluence"})
      app->CreateLayerDocument(10, 10, name);
    CDynamicSiteModel* model = document_site_model(*stats);
    app_test::write_file("stats.ce", stats_file(statements));
    model->m_strCellExprFile = "stats.ce";
    // Ties the layer name used in the file to the document of that name, so AddPattern has to have
    // made the pattern before the statistics are computed.
    model->m_inputViewMap["ManagementZone"] = "ManagementZone";
    return model;
  }
  // A global that does not exist gives NaN, which equals no number, so it cannot be mistaken for
  // one that holds 0.
  double Global(const char* name) {
    auto it = simulation.m_globals.find(name);
    return it == simulation.m_globals.end() ? NAN : it->second->GetValue(0);
  }
  // Runs over the size the layer has now, so the count stays right after the form has resized it.
  int Retained() const {
    int n = 0;
    for (int r = 0; r < static_cast<int>(zone->m_raster.GetRows()); ++r)
      for (int c = 0; c < static_cast<int>(zone->m_raster.GetCols()); ++c)
        n += zone->m_raster.GetCell(r, c) == 1;
    return n;
  }

  app_test::TempFolder dir;
  std::filesystem::path home;
  std::unique_ptr<CMarboApp> app;
  // Holds the globals through which the form and the expressions exchange values. It belongs to
  // the fixture, so they can still be read after a form is done.
  CMarboModel simulation;
  CMarboDoc* zone = nullptr;
  CMarboDoc* stats = nullptr;
  FakeVrView view;
};

}  // namespace

TEST_F(VrFormTest, WithoutAPatternDocumentTheControlsStayEmptyAndGenerateRefuses) {
  VrForm form(simulation, view);
  // The constructor already reports the missing model. Taking the log here empties it, so the
  // message checked at the end has to come from OnGenerate.
  EXPECT_NE(take_log().find("Error: No variable retention model loaded"), std::string::npos);
  form.OnInitDialog();
  form.ApplyToModel();
  EXPECT_EQ(view.shows, 0);
  EXPECT_EQ(form.OnGenerate(), 0);
  EXPECT_NE(take_log().find("Error: no variable retention model loaded"), std::string::npos);
}

TEST_F(VrFormTest, GenerateWritesTheSevenGlobalsAndTheExpressionReadsThem) {
  // Starts larger than the size typed later, so the start points show whether the old or the new
  // size was used.
  CDynamicSiteModel* model = AddPattern(kPatternGlobals, 100);
  VrForm form(simulation, view);
  form.OnInitDialog();
  EXPECT_EQ(view.shown.width, "100");
  // Rows count from 0, and the default for 100 of them is 49, the row just before the middle.
  EXPECT_EQ(view.shown.centringRow, "49");
  EXPECT_EQ(view.shown.retention, "0.100000");
  EXPECT_EQ(view.shown.retentionSlider, 10);
  EXPECT_EQ(view.shown.treeHeight, "10.000000");
  EXPECT_EQ(view.shown.matrixType, 0);

  view.typed.width = "50";
  view.typed.height = "50";
  view.typed.centringRow = "10";
  view.typed.centringCol = "20";
  view.typed.retention = "0.25";
  view.typed.centring = "-0.5";
  // Sliders hold hundredths, so 30 stands for 0.3. This value comes in through the slider while
  // the others are typed as text.
  view.typed.northingSlider = 30;
  view.typed.distribution = "0.75";
  view.typed.contagion = "0.2";
  view.typed.matrixType = 2;
  ASSERT_EQ(form.OnGenerate(), 1) << take_log();
  // The centre is written as one row-major cell index using the new width: row 10 x 50 + column 20
  // = 520. The two cell counts are written as -1.
  const struct {
    const char* name;
    double value;
  } written[] = {{"TotalNumCells", -1},     {"RetentionProp", 0.25}, {"RetentionNumCells", -1},
                 {"CentringLocation", 520}, {"Centring", -0.5},      {"Northing", 0.3},
                 {"Distribution", 0.75}};
  for (const auto& w : written) EXPECT_DOUBLE_EQ(Global(w.name), w.value) << w.name;
  EXPECT_EQ(Retained(), 25);  // the first 0.25 x 100 cells of the 50 x 50 layer
  EXPECT_EQ(zone->m_raster.GetRows(), 50);
  EXPECT_EQ(zone->m_strDescription, "Site Model");
  EXPECT_EQ(form.m_matrixType, 2);
  // After the run the sliders follow the typed text: 0.25 moves to 25 and -0.5 to -50.
  EXPECT_EQ(view.shown.retentionSlider, 25);
  EXPECT_EQ(view.shown.centringSlider, -50);
  EXPECT_EQ(view.shown.contagionSlider, 20);
  // Three types, contagion on and the same for each, start points from the size before this
  // apply (100 x 100 / 100), then from the new size.
  EXPECT_EQ(model->m_nNumTypes, 3);
  EXPECT_EQ(model->m_nMaxType, 2);
  EXPECT_EQ(model->m_nContagionMode, 1);
  EXPECT_EQ(model->m_contagion, std::vector<double>(3, 0.2));
  EXPECT_EQ(model->m_nStartPoints, 100);
  // Nothing is typed in between. The layer itself is 50 x 50 by now, so 2500 / 100 gives 25.
  form.ApplyToModel();
  EXPECT_EQ(model->m_nStartPoints, 25);

  // A moved slider wins over an untouched edit.
  view.typed.retentionSlider = 40;
  ASSERT_EQ(form.OnGenerate(), 1) << take_log();
  EXPECT_DOUBLE_EQ(Global("RetentionProp"), 0.4);
  EXPECT_EQ(view.shown.retention, "0.400000");
  EXPECT_EQ(Retained(), 40);
}

TEST_F(VrFormTest, GenerateStopsAtTheFirstMissingGlobal) {
  AddPattern("TotalNumCells, RetentionProp, RetentionNumCells, CentringLocation, Centring");
  // A successful run sets the description to "Site Model", so finding the old text afterwards
  // shows that the form stopped before that step.
  const std::string description = zone->m_strDescription;
  VrForm form(simulation, view);
  form.OnInitDialog();
  view.typed.retention = "0.5";
  EXPECT_EQ(form.OnGenerate(), 0);
  EXPECT_NE(take_log().find("Error: Cell expression does not contain a variable retention model"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(Global("RetentionProp"), 0.5);  // the first five are written
  // The default centre of a 10 x 10 layer is row 4, column 4, which makes index 44.
  EXPECT_DOUBLE_EQ(Global("CentringLocation"), 4 * 10 + 4);
  EXPECT_TRUE(std::isnan(Global("Northing")));
  EXPECT_EQ(Retained(), 0);  // no generation
  EXPECT_EQ(zone->m_strDescription, description);
}

TEST_F(VrFormTest, RefusalsNameWhatIsMissing) {
  // Each case takes away one more or another piece of an otherwise complete setup. A density layer
  // that is not there gives the same message as an absent summary document.
  struct Case {
    const char* what;
    bool patternFile, statsDoc, statsFile;
    const char* densityDoc;  // a document left out of the three, or none
    const char* message;
  } cases[] = {
      {"no pattern file", false, true, true, nullptr,
       "The current site model is not a variable retention model"},
      {"no summary document", true, false, false, nullptr,
       "The variable retention statistical summary model is not loaded"},
      {"no summary file", true, true, false, nullptr,
       "The current statistical summary model is not a variable retention model"},
      {"no density layer", true, true, true, "DensityInfluenceRetained",
       "The variable retention statistical summary model is not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new app starts each case without the earlier documents, which could otherwise be found by
    // name and stand in for the missing piece.
    app = std::make_unique<CMarboApp>();
    CDynamicSiteModel* pattern = AddPattern();
    if (!c.patternFile) pattern->m_strCellExprFile.clear();
    if (c.statsDoc) {
      CDynamicSiteModel* summary = AddStats();
      if (!c.statsFile) summary->m_strCellExprFile.clear();
      if (c.densityDoc)
        app->m_pDocuments->CloseDocument(
            dynamic_cast<CMarboDoc*>(find_document_by_name(c.densityDoc)), false);
    }
    // Emptied before the form is built, so a message from its constructor counts as well as one
    // from the handlers.
    take_log();
    VrForm form(simulation, view);
    form.OnInitDialog();
    // The case without a pattern file goes through OnGenerate, since that is the call that needs
    // the file; the others fail in the statistics.
    const int result = c.patternFile ? form.OnComputeStats() : form.OnGenerate();
    EXPECT_EQ(result, 0);
    EXPECT_NE(take_log().find(c.message), std::string::npos);
    EXPECT_EQ(Retained(), 0);
  }
}

TEST_F(VrFormTest, ComputeStatsReadsTheSummaryBackWithProportionsAndNormalisedIndexes) {
  AddPattern();
  CDynamicSiteModel* summary = AddStats();
  VrForm form(simulation, view);
  EXPECT_EQ(form.StatsModel(), summary);  // opened under its own name
  form.OnInitDialog();
  view.typed.retention = "0.3";
  ASSERT_EQ(form.OnGenerate(), 1) << take_log();
  view.typed.treeHeight = "12.5";
  view.typed.matrixType = 1;
  ASSERT_EQ(form.OnComputeStats(), 1) << take_log();
  EXPECT_EQ(form.m_numRetained, 30);
  EXPECT_EQ(form.m_numHarvested, 70);
  EXPECT_EQ(form.m_numInfluenced25, 12);  // TreeHeight, truncated
  EXPECT_EQ(form.m_numDensity4, 1);       // MatrixType
  const VrFields& f = view.shown;
  EXPECT_EQ(f.stats[kVrRetained].number, "30");
  // The divisor is the retained plus the harvested cells, 30 + 70 = 100. The same divisor turns
  // the 12 in the influenced class into 0.12.
  EXPECT_EQ(f.stats[kVrRetained].proportion, "0.300000");
  EXPECT_EQ(f.stats[kVrHarvested].proportion, "0.700000");
  EXPECT_EQ(f.stats[kVrInfluenced25].proportion, "0.120000");
  EXPECT_EQ(f.influenceHarvested, "0.200000");  // 1 / (2 + 3)
  // Each index is divided by the sum of both maxima: 1.5 / (2 + 3) = 0.3.
  EXPECT_EQ(f.influenceRetained, "0.300000");
  EXPECT_EQ(summary->m_nRows, 10);
  // The results start from 0 at each run.
  ASSERT_EQ(form.OnComputeStats(), 1) << take_log();
  // The expression adds to the global cell by cell, so a run that kept the old total would end at
  // 60.
  EXPECT_EQ(form.m_numRetained, 30);
}

TEST_F(VrFormTest, ProportionsWithoutCellsAreTheCountsThemselves) {
  AddPattern();
  // These statements count neither retained nor harvested cells, so the divisor of the proportions
  // is 0 and the form shows the count 7 undivided. The maximum for the harvested cells is given so
  // that the indexes still have a divisor.
  AddStats("NumUninfluenced = 7\nMaxInfluenceIndexHarv = 2\n");
  VrForm form(simulation, view);
  form.OnInitDialog();
  ASSERT_EQ(form.OnComputeStats(), 1) << take_log();
  EXPECT_EQ(view.shown.stats[kVrUninfluenced].number, "7");
  EXPECT_EQ(view.shown.stats[kVrUninfluenced].proportion, "7.000000");
  EXPECT_EQ(view.shown.stats[kVrRetained].proportion, "0.000000");
  EXPECT_EQ(view.shown.influenceHarvested, "0.000000");  // 0 / (2 + 0)
}
