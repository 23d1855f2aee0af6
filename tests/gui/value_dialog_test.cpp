// The value-summary windows through their widgets.
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "forms/cell_selection.h"
#include "gui/dialogs/value_dialog.h"
#include "tests/gui/qt_app.h"

TEST(ValueDialog, RunEditsShowsTheSum) {
  qt_app();
  marbo_readers_install();
  g_selectionStart = g_selectionEnd = {};  // another test's selection would set the region
  char t[] = MARBO_SCRATCH_DIR "/marbo_value_XXXXXX";
  const std::string folder = mkdtemp(t);
  {
    auto app = std::make_unique<CMarboApp>();
    app->m_strTempCellExprFile = folder + "/_marboTmp.ce";
    CMarboDoc* doc = app->CreateLayerDocument(5, 4, "cover");
    doc->m_raster.SetRange(0, 10);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 5; ++c) doc->m_raster.SetCell(r, c, 2);
    CMarboModel simulation;
    auto* dialog = new ValueDialog(*app, *doc, simulation, false);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    for (QRadioButton* r : dialog->findChildren<QRadioButton*>())
      if (r->text() == "Sum") r->click();
    dialog->findChild<QPlainTextEdit*>("expression")->setPlainText("= cover * 3");
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->text() == "Run Edits") QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("Result:")->text(), "120");
    save_picture(*dialog, "summarize_values_dialog");
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto* dynamic = new ValueDialog(*app, *doc, simulation, true);
    dynamic->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dynamic));
    for (int v = 1; v <= 150; ++v) const_cast<ValueGraph&>(dynamic->form().Graph()).AddValue(v % 37);
    dynamic->update();
    QTest::qWait(30);
    save_picture(*dynamic, "dynamic_value_summary_dialog");
    dynamic->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::filesystem::remove_all(folder);
}
