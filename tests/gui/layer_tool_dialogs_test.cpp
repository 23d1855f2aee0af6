// The layer-tool dialogs filled from documents, edited through their widgets and confirmed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "forms/cell_selection.h"
#include "forms/forms_state.h"
#include "gui/dialogs/layer_tool_dialogs.h"
#include "raster/raster_doc.h"
#include "tests/gui/qt_app.h"

namespace {

// Fills layer dialogs from an 8-column, 6-row source layer, edits them through their widgets,
// confirms them and checks the document that results. The fixture gives each cell the value row *
// 10 + column, so a value in a new layer tells which source cell it came from. Widgets are found
// by object name and results by document title, such as "resized" plus the source's name. A fatal
// check inside a helper leaves only that helper; the test itself goes on.
void type(QWidget& dialog, const QString& name, const QString& text) {
  QLineEdit* e = dialog.findChild<QLineEdit*>(name);
  ASSERT_NE(e, nullptr) << name.toStdString();
  e->selectAll();
  QTest::keyClicks(e, text);
}

void press_ok(QDialog& dialog) {
  auto* box = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

class LayerToolDialogsTest : public ::testing::Test {
 protected:
  // The Qt application has to exist before a test builds its first widget, so it comes first.
  void SetUp() override {
    qt_app();
    app = std::make_unique<CMarboApp>();
    forms_reset_state();
    source = app->CreateLayerDocument(8, 6, "src");
    ASSERT_NE(source, nullptr);
    // 60 over 6 rows and 80 over 8 columns give cells of 10 x 10, which the align test counts on.
    source->m_raster.Set(60, 0, 0, 80, 0, 0);
    source->m_raster.SetRange(0, 100);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 8; ++c) source->m_raster.SetCell(r, c, r * 10 + c);
  }
  void TearDown() override {
    app.reset();
    forms_reset_state();
  }
  // Shows the dialog, saves its picture, then confirms it.
  void show_and_confirm(QDialog& dialog, const std::string& picture) {
    // An entry the dialog refuses keeps it open, so the last check fails here, before the test
    // looks for a result.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    save_picture(dialog, picture);
    press_ok(dialog);
    EXPECT_FALSE(dialog.isVisible());
  }
  std::unique_ptr<CMarboApp> app;
  CMarboDoc* source = nullptr;
};

}  // namespace

TEST_F(LayerToolDialogsTest, ResizeFromTheSelectionMakesTheWindowedLayer) {
  // Points are column then row, and the end lies one past the last cell: Right starts as 5 - 1 = 4
  // and Top as 4 - 1 = 3.
  g_selectionStart = {2, 1};
  g_selectionEnd = {5, 4};  // columns 2..4, rows 1..3
  ResizeLayerDialog dialog(*source);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("Top")->text(), "3");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("Right")->text(), "4");
  type(dialog, "Right", "5");
  show_and_confirm(dialog, "resize_layer_dialog");
  CRasterDoc* made = find_document_by_name("resizedsrc");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_raster.GetRows(), 3u);
  EXPECT_EQ(made->m_raster.GetCols(), 4u);
  // Columns 2..5 and rows 1..3 remain: the first cell was row 1, column 2 (12), the last row 3,
  // column 5 (35).
  EXPECT_EQ(made->m_raster.GetCell(0, 0), 12);
  EXPECT_EQ(made->m_raster.GetCell(2, 3), 35);
}

TEST_F(LayerToolDialogsTest, ResizeWithABadEntryStaysOpenAndMakesNothing) {
  ResizeLayerDialog dialog(*source);
  dialog.show();
  type(dialog, "Top", "two");
  const int before = get_document_count();
  press_ok(dialog);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(get_document_count(), before);
  dialog.reject();
}

TEST_F(LayerToolDialogsTest, RescaleWithTheChosenRule) {
  RescaleLayerDialog dialog(*source);
  type(dialog, "Scale Factor 1:", "2");
  for (QRadioButton* r : dialog.findChildren<QRadioButton*>())
    if (r->text() == "Maximum") r->setChecked(true);
  show_and_confirm(dialog, "rescale_layer_dialog");
  CRasterDoc* made = find_document_by_name("rescaledsrc");
  ASSERT_NE(made, nullptr);
  // Factor 2 merges blocks of 2 x 2, so 6 x 8 becomes 3 x 4.
  EXPECT_EQ(made->m_raster.GetRows(), 3u);
  EXPECT_EQ(made->m_raster.GetCols(), 4u);
  EXPECT_EQ(made->m_raster.GetCell(1, 2), 35);  // max of rows 2-3, columns 4-5
}

TEST_F(LayerToolDialogsTest, AlignOntoAnotherGrid) {
  CMarboDoc* grid = app->CreateLayerDocument(10, 8, "grid");
  grid->m_raster.Set(70, -10, -10, 90, 0, 0);  // cells of 10 x 10, one cell wider each side
  AlignLayerDialog dialog(*source);
  auto* list = dialog.findChild<QComboBox*>("Align with Layer:");
  ASSERT_NE(list, nullptr);
  list->setCurrentIndex(list->findText("grid"));
  // The source's edge at 0 lies 10 inside the grid's at -10, which is one cell.
  EXPECT_EQ(dialog.findChild<QLineEdit*>("Bottom")->text(), "1");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("Left")->text(), "1");
  show_and_confirm(dialog, "align_layer_dialog");
  CRasterDoc* made = find_document_by_name("alignedsrc");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_raster.GetRows(), 8u);
  EXPECT_EQ(made->m_raster.GetCell(1, 1), 0);
  // Shifted by one cell each way, source cell (5, 7) lands on (6, 8); cells run up to 57.
  EXPECT_EQ(made->m_raster.GetCell(6, 8), 57);
}

TEST_F(LayerToolDialogsTest, NewLayerAndDocumentName) {
  NewLayerDialog dialog(*app, source);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("Rows")->text(), "6");
  type(dialog, "Min", "-5");
  type(dialog, "Max", "300");
  type(dialog, "Name:", "fresh");
  show_and_confirm(dialog, "new_layer_dialog");
  ASSERT_NE(dialog.created(), nullptr);
  CSRaster& layer = dialog.created()->m_raster;
  // No 8-bit type holds both -5 and 300, so 16 bits are needed.
  EXPECT_EQ(layer.GetCellType(), RASTER_INT16);
  EXPECT_EQ(layer.GetCols(), 8u);
  // New cells start at the layer's minimum, seen here in the far corner.
  EXPECT_EQ(layer.GetCell(5, 7), -5);
  EXPECT_EQ(layer.GetEast(), 80);

  NameDialog name(*dialog.created());
  EXPECT_EQ(name.findChild<QLineEdit*>("name")->text(), "fresh");
  type(name, "name", "renamed");
  show_and_confirm(name, "name_dialog");
  EXPECT_EQ(dialog.created()->GetTitle(), "renamed");
}
