// A "Dynamic Value Summary" open beside a run of the grow example: its result and graph follow
// the simulation clock while the run goes on.
// The model's headers before Qt's, whose `slots` keyword they use as a name.
#include "tests/simcontrol/model_runs/model_runs_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "gui/dialogs/sim_control_dialog.h"
#include "gui/dialogs/value_dialog.h"
#include "models/model_hooks.h"
#include "runtime/sim_hooks.h"
#include "simcontrol/sim_control.h"
#include "simcontrol/sim_control_desktop.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/widget_finders.h"

namespace {

struct GrowSummary : ModelRunTest {
  void SetUp() override {
    ModelRunTest::SetUp();
    qt_app();
    app = std::make_unique<CMarboApp>();
    app->m_strTempCellExprFile = (std::filesystem::current_path() / "_marboTmp.ce").string();
    copy_example("grow");
    age = app->CreateLayerDocument(20, 10, "age");
    ASSERT_EQ(open_model("grow.mrb"), 1) << take_log();
    g_interactive = 1;
    model_install_dialog_hooks({.value_evaluated = value_model_evaluated});  // as the desktop
  }
  void TearDown() override {
    model_install_dialog_hooks({});
    delete summary.data();
    delete sim.data();
    QApplication::processEvents();
    sim_install_hooks({});
    sim_set_state(SIM_STOPPED);
    model->Unregister();
    app.reset();
    ModelRunTest::TearDown();
  }
  bool Running() { return g_pSimControlDlg.load()->SimThreadRunning(); }

  std::unique_ptr<CMarboApp> app;
  CMarboDoc* age = nullptr;
  QPointer<ValueDialog> summary;
  QPointer<SimControlDialog> sim;
};

}  // namespace

TEST_F(GrowSummary, TheSummaryFollowsTheRun) {
  ASSERT_NE(age, nullptr);
  summary = new ValueDialog(*app, *age, *model, true);
  summary->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(summary.data()));
  summary->findChild<QPlainTextEdit*>("expression")->setPlainText("= age");
  for (QRadioButton* r : summary->findChildren<QRadioButton*>())
    if (r->text() == "Mean") r->click();
  for (QCheckBox* c : summary->findChildren<QCheckBox*>())
    if (c->text() == "Schedule") c->setChecked(true);
  type(*summary, "Frequency minor", "2");
  type(*summary, "Frequency major", "0");
  QTest::mouseClick(button(*summary, "OK"), Qt::LeftButton);

  const SimModelInfo info = sim_model_info(*model);
  sim = new SimControlDialog();
  ASSERT_TRUE(sim->Open(age, &info));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sim.data()));
  type(*sim, "runs", "1");
  type(*sim, "lengthMinor", "30");
  type(*sim, "slowdown", "30");
  QTest::mouseClick(sim->findChild<QPushButton*>("simulate"), Qt::LeftButton);

  // While the run goes on, the result window shows the mean age as it grows.
  auto* result = summary->findChild<QLineEdit*>("Result:");
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result->text().toDouble() >= 4.0; }, 20000))
      << result->text().toStdString();
  EXPECT_TRUE(Running());
  const double seen = result->text().toDouble();
  const int values = summary->form().Graph().Count();
  EXPECT_GE(values, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result->text().toDouble() >= seen + 4.0; }, 20000));
  EXPECT_GT(summary->form().Graph().Count(), values);
  QApplication::processEvents();
  save_picture(*summary, "dynamic_value_summary_running");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Running(); }, 60000));
  QApplication::processEvents();
  // Evaluated every 2 years: 15 values, the last the age of every cell at year 30.
  EXPECT_GE(summary->form().Graph().Count(), 14);
  EXPECT_NEAR(result->text().toDouble(), 30.0, 2.0) << take_log();
  EXPECT_EQ(get_error_flag(), 0) << take_log();
  save_picture(*summary, "dynamic_value_summary_after_run");
}
