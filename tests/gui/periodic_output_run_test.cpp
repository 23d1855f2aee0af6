// Periodic output set in the "Output Control" dialog, then written during a short run of the
// fire example started from the "Simulation Control" window.
// The model's headers before Qt's, whose `slots` keyword they use as a name.
#include "tests/simcontrol/model_runs/model_runs_fixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdio>

#include "app/marbo_app.h"
#include "gui/dialogs/model_dialogs.h"
#include "gui/dialogs/sim_control_dialog.h"
#include "runtime/sim_hooks.h"
#include "simcontrol/sim_control.h"
#include "simcontrol/sim_control_desktop.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/widget_finders.h"

namespace {

struct FireOutputRun : ModelRunTest {
  void SetUp() override {
    ModelRunTest::SetUp();
    qt_app();
    copy_example("firedemo");
    // The layer documents of the desktop, named as the model's views.
    app = std::make_unique<CMarboApp>();
    for (const char* name : {"fuel", "burnt"})
      ASSERT_NE(app->CreateLayerDocument(60, 40, name), nullptr);
    ASSERT_EQ(open_model("firedemo.mrb"), 1) << take_log();
    g_interactive = 1;
  }
  void TearDown() override {
    delete sim.data();
    QApplication::processEvents();
    sim_install_hooks({});
    sim_set_state(SIM_STOPPED);
    model->Unregister();
    app.reset();
    ModelRunTest::TearDown();
  }
  std::unique_ptr<CMarboApp> app;
  QPointer<SimControlDialog> sim;
};

}  // namespace

TEST_F(FireOutputRun, OutputEveryTwoYearsWritesNumberedRastersDuringTheRun) {
  CRasterDoc* burnt = find_document_by_name("burnt");
  ASSERT_NE(burnt, nullptr);
  const std::string folder = std::filesystem::current_path().string();
  {
    OutputControlDialog dialog(*burnt, *model);
    dialog.chooseFile = [&] { return QString::fromStdString(folder + "/untitled"); };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button(dialog, "Browse for Directory"), Qt::LeftButton);
    type(dialog, "Output frequency minor", "2");
    radio(dialog, "ARC ASCII")->click();
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
  }
  ASSERT_EQ(burnt->m_strOutputPath, folder + "/burnt") << take_log();

  const SimModelInfo info = sim_model_info(*model);
  sim = new SimControlDialog();
  ASSERT_TRUE(sim->Open(burnt, &info));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sim.data()));
  type(*sim, "runs", "1");
  type(*sim, "lengthMinor", "7");
  QTest::mouseClick(sim->findChild<QPushButton*>("simulate"), Qt::LeftButton);
  // The thread is alive once the click returns; the run ends on its own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !g_pSimControlDlg.load()->SimThreadRunning(); }, 60000));
  save_picture(*sim, "fire_output_run_sim_control");
  EXPECT_EQ(get_error_flag(), 0) << take_log();

  // Years 2, 4 and 6 of run 1, as ARC ASCII grids of the model's size.
  for (int count = 1; count <= 3; ++count) {
    const std::string name = folder + "/burnt_1_" + std::to_string(count);
    ASSERT_TRUE(app_test::exists(name)) << name;
    const std::string text = read_file(name);
    int cols = 0, rows = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "ncols %d nrows %d", &cols, &rows), 2)
        << text.substr(0, 80);
    EXPECT_EQ(cols, 60);
    EXPECT_EQ(rows, 40);
  }
  EXPECT_FALSE(app_test::exists(folder + "/burnt_1_4"));
}
