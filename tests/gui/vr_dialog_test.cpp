// The variable-retention generator driven through its widgets on two site models.
// The model's headers come before Qt's (Qt's keyword macros would rename their members).
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"
#include "models/dynamic_pattern.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/marbo_doc.h"
#include "forms/site_form.h"
#include "gui/dialogs/vr_dialog.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/widget_finders.h"

namespace {

// Opens a VrDialog, clicks its buttons and compares the rasters, edits and message boxes that
// result. The fixture moves each test into a fresh scratch folder, because the first test writes
// its cell expressions there and names them by bare file name. That test attaches the expressions
// to layer documents, runs GENERATE to fill the zones, then ComputeStats, which counts those
// zones, so the order of the clicks matters. The second test has no pattern document and goes
// through the main window's command instead. The edits are read by object name, and a missing one
// fails the test but yields an empty string, so the remaining checks still run.
QString shown(QWidget& parent, const QString& name) {
  auto* e = parent.findChild<QLineEdit*>(name);
  EXPECT_NE(e, nullptr) << name.toStdString();
  return e ? e->text() : QString();
}

class VrDialogTest : public gui_test::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    marbo_readers_install();
    // mkdtemp writes the generated name over the XXXXXX, so the template has to be a writable
    // array and not a literal.
    char t[] = MARBO_SCRATCH_DIR "/marbo_vr_XXXXXX";
    folder = mkdtemp(t);
    // Saved before the switch, since TearDown has to return to it.
    home = std::filesystem::current_path();
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    DesktopFixture::TearDown();
    // Leaves the scratch folder before deleting it, so that the process is not left in a folder
    // that no longer exists.
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder, home;
};

}  // namespace

TEST_F(VrDialogTest, GenerateThenComputeStatsShowsTheStatistics) {
  // The pattern: retained (1) cells are the first RetentionProp x 100; the summary counts them.
  std::ofstream("vr.ce") << "CELLEXPR: vr\nDEFINITIONS\nGLOBAL VAR: TotalNumCells, "
                            "RetentionProp, RetentionNumCells, CentringLocation, Centring, "
                            "Northing, Distribution\nENDDEF\n"
                            "= IF Location < RetentionProp * 100 THEN 1 ELSE 0\nENDCE\n";
  // The counters add up over the cells: a comparison gives 1 or 0, so 100 cells with 35 retained
  // leave NumRetained at 35 and NumHarvested at 65. NumInfluenced25 counts harvested cells only
  // while MatrixType is 2. InfluenceIndexRet is declared but not assigned.
  std::ofstream("stats.ce")
      << "CELLEXPR: stats\nDEFINITIONS\nGLOBAL VAR: TreeHeight, MatrixType, NumRetained, "
         "NumHarvested, NumUninfluenced, NumInfluenced25, NumInfluenced50, NumInfluenced75, "
         "NumInfluenced100, NumDensity0, NumDensity1, NumDensity2, NumDensity3, NumDensity4, "
         "InfluenceIndexHarv, MaxInfluenceIndexHarv, InfluenceIndexRet, MaxInfluenceIndexRet\n"
         "LAYER: ManagementZone\nENDDEF\n"
         "NumRetained = NumRetained + (ManagementZone == 1)\n"
         "NumHarvested = NumHarvested + (ManagementZone == 0)\n"
         "NumInfluenced25 = NumInfluenced25 + (ManagementZone == 0) * (MatrixType == 2)\n"
         "InfluenceIndexHarv = 1\nMaxInfluenceIndexHarv = 2\nMaxInfluenceIndexRet = 3\n"
         "= 0\nENDCE\n";
  CMarboDoc* zone = app->CreateLayerDocument(10, 10, "ManagementZone");
  CMarboDoc* summary = app->CreateLayerDocument(10, 10, "DistanceInfluence");
  for (const char* name : {"DensityInfluence", "DensityInfluenceRetained", "DistDensInfluence"})
    app->CreateLayerDocument(10, 10, name);
  document_site_model(*zone)->m_strCellExprFile = "vr.ce";
  CDynamicSiteModel* stats = document_site_model(*summary);
  stats->m_strCellExprFile = "stats.ce";
  // Ties the layer declared in stats.ce to the document that GENERATE fills, so the statistics
  // count the generated pattern.
  stats->m_inputViewMap["ManagementZone"] = "ManagementZone";

  CMarboModel simulation;
  VrDialog dialog(simulation);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Variable Retention Pattern Generator");
  auto* retention = dialog.findChild<QSlider*>("RetentionSlider");
  ASSERT_NE(retention, nullptr);
  // The starting value differs from the 35 expected later, so that check shows the typed 0.35
  // reached the slider.
  EXPECT_EQ(retention->value(), 10);
  type(dialog, "Percent Retention", "0.35");
  type(dialog, "Tree Height (in cells)", "15");
  for (QRadioButton* r : dialog.findChildren<QRadioButton*>())
    if (r->text() == "Harvested") QTest::mouseClick(r, Qt::LeftButton);
  QTest::mouseClick(button(dialog, "GENERATE"), Qt::LeftButton);
  EXPECT_EQ(retention->value(), 35);
  // The two cells lie on either side of the limit 0.35 * 100: row 3, column 4 is location 34,
  // below 35, while location 35 is not.
  EXPECT_EQ(zone->m_raster.GetCell(3, 4), 1);  // cell 34 retained, 35 harvested
  EXPECT_EQ(zone->m_raster.GetCell(3, 5), 0);
  EXPECT_EQ(zone->m_strDescription, "Site Model");

  QTest::mouseClick(button(dialog, "ComputeStats"), Qt::LeftButton);
  EXPECT_EQ(shown(dialog, "Retained Number"), "35");
  EXPECT_EQ(shown(dialog, "Retained Proportion"), "0.350000");
  EXPECT_EQ(shown(dialog, "Harvested Number"), "65");
  EXPECT_EQ(shown(dialog, "Harvested Proportion"), "0.650000");
  EXPECT_EQ(shown(dialog, "0.0-0.25 Tree Height Number"), "65");  // the harvested matrix
  // The expected 0.2 equals 1 / (2 + 3), from the index and the two maxima that stats.ce assigns.
  EXPECT_EQ(shown(dialog, "Influence Index: on Harvested"), "0.200000");
  EXPECT_EQ(shown(dialog, "on Retained"), "0.000000");
  // Typed as 15 and shown with six decimals, so the edit has been rewritten from the stored
  // number.
  EXPECT_EQ(shown(dialog, "Tree Height (in cells)"), "15.000000");
  EXPECT_TRUE(takeBoxes().empty());
  save_picture(dialog, "vr_dialog_statistics");
  dialog.reject();
}

TEST_F(VrDialogTest, TheCommandOpensTheDialogWithoutAPatternDocument) {
  window->fileNew();
  ASSERT_TRUE(gui_test::pumpUntil([&] { return frameCount() == 1; }));
  bool seen = false;
  // Queued before the command is triggered, because trigger() does not return while the modal
  // dialog is open. The reject() at the end closes the dialog and lets the test go on. If no
  // VrDialog is active when the timer fires, seen stays false.
  QTimer::singleShot(50, [&] {
    if (auto* d = qobject_cast<VrDialog*>(QApplication::activeModalWidget())) {
      seen = true;
      EXPECT_EQ(d->findChild<QLineEdit*>("Width")->text(), "");
      QTest::mouseClick(button(*d, "GENERATE"), Qt::LeftButton);
      save_picture(*d, "vr_dialog_empty");
      d->reject();
    }
  });
  window->action(32796)->trigger();  // VariableRetention
  EXPECT_TRUE(seen);
  // Two boxes are expected, in this order; their texts differ only in the capital of "No".
  EXPECT_EQ(takeBoxes(), (std::vector<std::string>{"Error: No variable retention model loaded",
                                                   "Error: no variable retention model loaded"}));
}
