// The value-summary windows through their widgets.
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "forms/cell_selection.h"
#include "forms/forms_state.h"
#include "gui/dialogs/value_dialog.h"
#include "tests/gui/qt_app.h"

// Drives the window as a user would and reads the result from its field, then opens the second
// kind (last argument true) on the same app, layer and model. Both kinds are closed inside the
// inner block, so the objects they were given outlive them.
TEST(ValueDialog, RunEditsShowsTheSum) {
  qt_app();
  marbo_readers_install();
  forms_reset_state();  // another test's selection would set the region
  // mkdtemp writes the folder's real name over the XXXXXX in place, so this must be a writable
  // array and not a pointer to a literal.
  char t[] = MARBO_SCRATCH_DIR "/marbo_value_XXXXXX";
  const std::string folder = mkdtemp(t);
  {
    // The app lives in its own block so that it is gone before the scratch folder is removed.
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
    // Buttons are picked by the text they show, edit fields by their object name; changing either
    // in the dialog breaks these lookups.
    for (QRadioButton* r : dialog->findChildren<QRadioButton*>())
      if (r->text() == "Sum") r->click();
    dialog->findChild<QPlainTextEdit*>("expression")->setPlainText("= cover * 3");
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->text() == "Run Edits") QTest::mouseClick(b, Qt::LeftButton);
    // Each of the 5 x 4 cells holds 2, so the expression gives 6 a cell and the sum is 20 * 6 =
    // 120.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("Result:")->text(), "120");
    save_picture(*dialog, "summarize_values_dialog");
    dialog->close();
    // A deferred delete is not run by close() itself; sending it here ends the old window before
    // the next one is made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto* dynamic = new ValueDialog(*app, *doc, simulation, true);
    dynamic->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dynamic));
    // Fills the graph directly, without running a simulation. The values form a sawtooth over
    // 0..36: four full turns of 37, then 1 and 2. The cast is needed because the form hands out
    // its graph read-only.
    for (int v = 1; v <= 150; ++v) const_cast<ValueGraph&>(dynamic->form().Graph()).AddValue(v % 37);
    // update() only queues a paint; the wait after it runs the event loop so that the picture
    // shows the new values.
    dynamic->update();
    QTest::qWait(30);
    save_picture(*dynamic, "dynamic_value_summary_dialog");
    dynamic->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::filesystem::remove_all(folder);
}

namespace {

QComboBox* combo(QWidget* dialog, const char* name) {
  return dialog->findChild<QComboBox*>(QString::fromUtf8(name));
}

// Chooses an entry as a user does. A failed assertion here leaves only this helper, and the
// calling test goes on.
void choose(QComboBox* box, const QString& text) {
  const int i = box->findText(text);
  ASSERT_GE(i, 0) << text.toStdString();
  box->setCurrentIndex(i);
  // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
  // user, so it is emitted by hand.
  Q_EMIT box->activated(i);
}

// Reads what the list holds now without opening it, which lets the test compare the entries before
// and after the popup.
QStringList entries(QComboBox* box) {
  QStringList list;
  for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
  return list;
}

}  // namespace

TEST(ValueDialog, TheListsFollowTheOpenLayersAndTheChosenVariable) {
  qt_app();
  marbo_readers_install();
  forms_reset_state();
  char t[] = MARBO_SCRATCH_DIR "/marbo_value_XXXXXX";
  const std::string folder = mkdtemp(t);
  {
    auto app = std::make_unique<CMarboApp>();
    app->m_strTempCellExprFile = folder + "/_marboTmp.ce";
    CMarboDoc* doc = app->CreateLayerDocument(5, 4, "cover");
    app->CreateLayerDocument(5, 4, "slope");
    CMarboModel simulation;
    // Both passes share one app, so layers opened in the first are still open in the second.
    for (const bool dynamic : {false, true}) {
      SCOPED_TRACE(dynamic);
      auto* dialog = new ValueDialog(*app, *doc, simulation, dynamic);
      dialog->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      QComboBox* variables = combo(dialog, "Variables");
      QComboBox* views = combo(dialog, "Viewnames");
      auto* file = dialog->findChild<QLineEdit*>("cellExprFile");
      // findChild gives null when nothing matches, so the three are checked before their first
      // use.
      ASSERT_TRUE(variables && views && file);
      // "Summarize Values" shows neither the view list nor the file name.
      EXPECT_EQ(views->isVisible(), dynamic);
      EXPECT_EQ(file->isVisible(), dynamic);
      for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == "Viewnames" || label->text().endsWith("(.ce)")) {
          EXPECT_EQ(label->isVisible(), dynamic) << label->text().toStdString();
        }
      }

      // A layer opened after the dialog is listed once the list opens.
      const std::string later = dynamic ? "later2" : "later";
      // The second pass needs a name of its own: "later" is already open when its dialog is made,
      // and the check before the popup needs a layer that is not yet listed.
      app->CreateLayerDocument(5, 4, later);
      EXPECT_FALSE(entries(variables).contains(QString::fromStdString(later)));
      variables->showPopup();
      EXPECT_TRUE(entries(variables).contains(QString::fromStdString(later)))
          << entries(variables).join(",").toStdString();
      variables->hidePopup();

      // Choosing a variable shows its view.
      choose(variables, "slope");
      EXPECT_EQ(views->currentText(), "slope");
      choose(variables, "cover");
      EXPECT_EQ(views->currentText(), "cover");
      save_picture(*dialog, dynamic ? "dynamic_value_summary_lists" : "summarize_values_lists");

      if (!dynamic) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
          if (b->text() == "Run Edits") QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_FALSE(file->isVisible());
        EXPECT_EQ(dialog->form().Evaluations(), 1);
      } else {
        // OK with Schedule on registers the model; OK with it off again stops it and
        // evaluates once more after the stop.
        auto* schedule = dialog->findChild<QCheckBox*>();
        QPushButton* ok = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
          if (b->text() == "OK") ok = b;
        ASSERT_TRUE(schedule && ok);
        schedule->setChecked(true);
        QTest::mouseClick(ok, Qt::LeftButton);
        // The count belongs to this dialog and runs on: 1 after the first OK, then two more from
        // the second OK make 3.
        EXPECT_EQ(dialog->form().Evaluations(), 1);
        schedule->setChecked(false);
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(dialog->form().Evaluations(), 3);
      }
      dialog->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  std::filesystem::remove_all(folder);
}
