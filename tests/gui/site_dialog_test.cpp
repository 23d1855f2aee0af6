// The site-specific model dialogs through their widgets.
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"
#include "models/dynamic_pattern.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "gui/dialogs/site_dialog.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/widget_finders.h"

namespace {

}  // namespace

TEST(SiteDialog, GenerateFromACellExpressionWithTwoClasses) {
  qt_app();
  marbo_readers_install();
  char t[] = MARBO_SCRATCH_DIR "/marbo_site_XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array rather than a
  // string literal.
  const std::string folder = mkdtemp(t);
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  // The temporary stream closes at the end of this statement, so the expression is on disk before
  // the dialog needs it. Classes 1 and 2 carry equal weights.
  std::ofstream("halves.ce") << "CELLEXPR: h\n= CLASSIFIED_DIST\n CLASS 1: 1\n CLASS 2: 1\nEND\n";
  {
    auto app = std::make_unique<CMarboApp>();
    // Columns come first here, 40 by 30, while GetCell below takes the row first.
    CMarboDoc* doc = app->CreateLayerDocument(40, 30, "veg");
    ASSERT_NE(doc, nullptr);
    CMarboModel simulation;
    CDynamicSiteModel* model = document_site_model(*doc);
    SiteDialog dialog(*app, *doc, *model, simulation, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    type(dialog, "Cell Expression Filename (.ce)", "halves");
    type(dialog, "Number of Features", "2");
    type(dialog, "Minimum Feature", "1");
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
      box->setChecked(box->text() == "Use Old Model");  // the scan: every cell drawn alone
    // The raster is read straight after the click with no wait, so the test relies on generation
    // finishing inside the button's handler.
    QTest::mouseClick(button(dialog, "GENERATE"), Qt::LeftButton);
    int ones = 0, twos = 0;
    for (int r = 0; r < 30; ++r)
      for (int c = 0; c < 40; ++c) {
        const int v = doc->m_raster.GetCell(r, c);
        ones += v == 1;
        twos += v == 2;
      }
    // 40 x 30 = 1200, so a single cell left at another value fails this.
    EXPECT_EQ(ones + twos, 1200);
    // Equal weights give about 600 cells each; a floor of 300 leaves ample room for random
    // variation.
    EXPECT_GT(ones, 300);
    EXPECT_GT(twos, 300);
    EXPECT_EQ(doc->m_strDescription, "Site Model");
    save_picture(dialog, "site_model_dialog");
    dialog.reject();

    // Same document and model again; only the last argument differs, and it selects the dynamic
    // title.
    SiteDialog dynamic(*app, *doc, *model, simulation, true);
    dynamic.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dynamic));
    EXPECT_EQ(dynamic.windowTitle(), "Dynamic Site Specific Model Generation");
    save_picture(dynamic, "dynamic_site_model_dialog");
    dynamic.reject();
  }
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
}
