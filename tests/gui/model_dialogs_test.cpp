// The model setup, output control and priority dialogs on the fire example's model.
// The model's headers come before Qt's (Qt's keyword macros would rename their members).
#include "engine/dynamic_model.h"
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <memory>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "gui/dialogs/model_dialogs.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "simcontrol/run_settings.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/widget_finders.h"

namespace {

// Looks for this very pointer among the first dynamic_model_count entries of the global table, so
// a second model loaded from the same file does not count as registered.
bool registered(CDynamicModel* model) {
  for (int i = 0; i < dynamic_model_count; ++i)
    if (dynamic_models[i] == model) return true;
  return false;
}

// Picks the entry as a user does: the combo's activated signal.
void choose(QComboBox* box, const QString& text) {
  // A failed ASSERT leaves only this helper, not the test that called it: the test runs on with
  // the combo unchanged.
  ASSERT_NE(box, nullptr);
  const int i = box->findText(text);
  ASSERT_GE(i, 0) << text.toStdString();
  box->setCurrentIndex(i);
  // setCurrentIndex from code does not emit activated, which Qt keeps for the user's own choice.
  // Without this emit a slot connected to that signal would not run.
  Q_EMIT box->activated(i);
}

// Each test works in a scratch folder of its own, made the current directory, with a copy of the
// fire example, an app with three layers and a model loaded from that copy. Relative file names in
// the tests therefore land in the scratch folder and go away with it.
class ModelDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    marbo_readers_install();
    // mkdtemp writes the folder's real name over the XXXXXX, so the template has to be a writable
    // array and not a pointer to a literal.
    char t[] = MARBO_SCRATCH_DIR "/marbo_gui_XXXXXX";
    folder = mkdtemp(t);
    home = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    // The target is a bare file name, so the copies land in the scratch folder only because the
    // current directory was changed first.
    for (const auto& entry :
         std::filesystem::directory_iterator(MARBO_SOURCE_DIR "/examples/firedemo"))
      std::filesystem::copy(entry.path(), entry.path().filename(),
                            std::filesystem::copy_options::recursive);
    app = std::make_unique<CMarboApp>();
    for (const char* name : {"fuel", "burnt", "other"})
      ASSERT_NE(app->CreateLayerDocument(60, 40, name), nullptr);
    model = std::make_unique<CMarboModel>();
    model->m_strModelFile = "firedemo.mrb";
    ASSERT_EQ(model->LoadModelFile(&app->m_stringVariables, 1, 1, nullptr), 1);
  }
  void TearDown() override {
    // The Setup test leaves its model registered. Taking it out before the reset keeps the global
    // table from holding a pointer to a deleted model.
    model->Unregister();
    model.reset();
    app.reset();
    // Going back comes before the removal: in a deleted current directory, the next test's
    // current_path() would fail.
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder, home;
  std::unique_ptr<CMarboApp> app;
  std::unique_ptr<CMarboModel> model;
};

}  // namespace

TEST_F(ModelDialogsTest, SetupEditsTheModelSavesAndSetsItUp) {
  model->m_inputViewMap = {{"fuel", "fuel"}, {"burnt", "<unassigned>"}};
  MarboSetupDialog dialog(*app, *model);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* width = dialog.findChild<QLineEdit*>("Width");
  EXPECT_EQ(width->text(), "60");
  // The view names shown belong to the variable chosen here, and the next choice of a view is
  // stored under that variable: burnt, then other, gives m_outputViewMap["burnt"] == "other".
  choose(dialog.findChild<QComboBox*>("Variables"), "burnt");
  EXPECT_EQ(dialog.findChild<QComboBox*>("Output Viewnames")->currentText(), "burnt");
  choose(dialog.findChild<QComboBox*>("Output Viewnames"), "other");
  EXPECT_EQ(model->m_outputViewMap["burnt"], "other");
  QTest::mouseClick(dialog.findChild<QCheckBox*>(), Qt::LeftButton);  // "Use Event" off
  EXPECT_EQ(model->m_eventFileStates.begin()->second, 0);
  // The selection makes the typed keys replace the old text; without it 30 would be added to the
  // 60 already there.
  width->selectAll();
  QTest::keyClicks(width, "30");
  auto* file = dialog.findChild<QLineEdit*>("Model File");
  file->selectAll();
  QTest::keyClicks(file, "edited.mrb");
  QTest::mouseClick(button(dialog, "Save to File"), Qt::LeftButton);
  save_picture(dialog, "setup_marbo_models_dialog");

  // A second model reads the saved file back, so the values checked below come from the file and
  // not from the model the dialog edited.
  CMarboModel reloaded;
  reloaded.m_strModelFile = "edited.mrb";
  ASSERT_EQ(reloaded.LoadModelFile(&app->m_stringVariables, 1, 1, nullptr), 1);
  EXPECT_EQ(reloaded.m_nCols, 30);
  EXPECT_EQ(reloaded.m_outputViewMap["burnt"], "other");
  EXPECT_EQ(reloaded.m_eventFileStates.begin()->second, 0);

  // Setup with the event on again registers the model and closes the dialog.
  QTest::mouseClick(dialog.findChild<QCheckBox*>(), Qt::LeftButton);
  QTest::mouseClick(button(dialog, "Setup"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(registered(model.get()));
}

TEST_F(ModelDialogsTest, AFailedLoadShowsTheEmptyModelAndSetupSaysSo) {
  g_interactive = 1;
  std::vector<std::string> boxes;
  // The sink keeps each message for the checks below and returns 1, the button value handed back
  // to the code that showed the message.
  set_message_box_sink([&](const char* text, int) {
    boxes.emplace_back(text);
    return 1;
  });
  { std::ofstream("broken.mrb") << "this is no model file\n"; }
  model->m_inputViewMap = {{"fuel", "fuel"}, {"burnt", "<unassigned>"}};
  MarboSetupDialog dialog(*app, *model);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* events = dialog.findChild<QComboBox*>("Landscape Event Filenames:");
  auto* variables = dialog.findChild<QComboBox*>("Variables");
  // Both lists must hold something before the load; otherwise the zero counts after it would prove
  // nothing.
  ASSERT_EQ(events->count(), 1);
  EXPECT_GT(variables->count(), 0);
  auto* file = dialog.findChild<QLineEdit*>("Model File");
  file->selectAll();
  QTest::keyClicks(file, "broken.mrb");
  QTest::mouseClick(button(dialog, "Load from File"), Qt::LeftButton);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Error loading file");
  // The model is empty now, and so are the dialog's lists; what was typed stays.
  EXPECT_TRUE(model->m_eventFiles.empty());
  EXPECT_EQ(events->count(), 0);
  EXPECT_EQ(variables->count(), 0);
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(file->text(), "broken.mrb");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("Width")->text(), "60");
  save_picture(dialog, "setup_marbo_models_failed_load");
  // Setup of the empty model is done, and says that its runs do nothing.
  boxes.clear();
  QTest::mouseClick(button(dialog, "Setup"), Qt::LeftButton);
  // The list was cleared just before the click, so this counts Setup's own message and not the
  // load error.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], kEmptyModelMessage);
  EXPECT_FALSE(dialog.isVisible());
  // The sink refers to the local vector boxes, so it must be taken out before the test returns, or
  // a later message would write to a vector that is gone.
  set_message_box_sink(nullptr);
}

TEST_F(ModelDialogsTest, CancelTakesTheModelOutOfTheSimulation) {
  // Registered first, so that Cancel has something to undo; the last check would otherwise hold
  // even if Cancel did nothing.
  model->Register();
  MarboSetupDialog dialog(*app, *model);
  dialog.show();
  QTest::mouseClick(button(dialog, "Cancel"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(registered(model.get()));
}

TEST_F(ModelDialogsTest, OutputControlOKAndCancel) {
  CRasterDoc* doc = find_document_by_name("burnt");
  {
    // The block ends this dialog's life before the results are read, and the second dialog has
    // only the document to take its settings from.
    OutputControlDialog dialog(*doc, *model);
    // Stands in for the file chooser. It returns a file path, of which the dialog keeps only the
    // folder: folder/untitled shows as folder.
    dialog.chooseFile = [this] { return QString::fromStdString(folder.string() + "/untitled"); };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button(dialog, "Browse for Directory"), Qt::LeftButton);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Filename Base or Directory")->text().toStdString(),
              folder.string());
    auto* minor = dialog.findChild<QLineEdit*>("Output frequency minor");
    minor->selectAll();
    QTest::keyClicks(minor, "2");
    radio(dialog, "ARC ASCII")->click();
    save_picture(dialog, "output_control_dialog");
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
  }
  EXPECT_EQ(doc->m_nOutputFormat, 3);
  EXPECT_DOUBLE_EQ(doc->m_dOutputPeriod, 2);
  // The path is the chosen folder and the document's own name; the chooser's "untitled" is not
  // part of it.
  EXPECT_EQ(doc->m_strOutputPath, folder.string() + "/burnt");
  {
    OutputControlDialog dialog(*doc, *model);
    EXPECT_TRUE(radio(dialog, "ARC ASCII")->isChecked());
    // This choice differs from the stored one, so a format still at 3 afterwards shows that Cancel
    // dropped it.
    radio(dialog, "ERdas 8-bit")->click();
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
  }
  EXPECT_EQ(doc->m_nOutputFormat, 3);
}

TEST_F(ModelDialogsTest, PriorityDialog) {
  CSimControl settings;
  // The numbers run against the names: 7 checks "Lowest Priority", and "High Priority" is stored
  // as 1.
  settings.m_nPriority = 7;
  SimPriorityDialog dialog(settings);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(radio(dialog, "Lowest Priority")->isChecked());
  radio(dialog, "High Priority")->click();
  save_picture(dialog, "priority_dialog");
  QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
  EXPECT_EQ(settings.m_nPriority.load(), 1);
}
