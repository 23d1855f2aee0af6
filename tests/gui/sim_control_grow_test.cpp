// The grow example run from the "Simulation Control" window as a user runs it: set the runs
// and the length, Simulate, watch the current time advance, Pause, Set the model's global,
// Continue, Stop; then runs to the end with the model's rate and with a new initial rate.
// The age layer afterwards holds what the model says. Pictures of the running window are
// saved.
// The model's headers before Qt's, whose `slots` keyword they use as a name.
#include "tests/simcontrol/model_runs/model_runs_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "gui/dialogs/sim_control_dialog.h"
#include "runtime/sim_hooks.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/sim_control.h"

namespace {

struct GrowWindow : ModelRunTest {
  void SetUp() override {
    ModelRunTest::SetUp();
    copy_example("grow");
    ASSERT_EQ(open_model("grow.mrb"), 1) << take_log();
    info = model_info();
    g_interactive = 1;
    dialog = new SimControlDialog();
    ASSERT_TRUE(dialog->Open(find_document_by_name("age"), &info));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
  }
  void TearDown() override {
    delete dialog.data();
    QApplication::processEvents();
    sim_install_hooks({});
    sim_set_state(SIM_STOPPED);
    ModelRunTest::TearDown();
  }
  template <class T>
  T* Child(const char* name) {
    return dialog->findChild<T*>(QString::fromUtf8(name));
  }
  void Type(const char* edit, const char* keys) {
    QLineEdit* e = Child<QLineEdit>(edit);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, QString::fromUtf8(keys));
  }
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }
  bool Shows(const char* button, const char* text) {
    return QTest::qWaitFor([&] { return Child<QPushButton>(button)->text() == text; }, 20000);
  }
  int Years() { return Child<QLineEdit>("timeMinor")->text().toInt(); }
  bool Running() { return g_pSimControlDlg.load()->SimThreadRunning(); }
  // The one value of every cell of the age layer, or -1 when the cells differ.
  int Age() {
    const CSRaster& age = layer("age");
    const int first = age.GetCell(0, 0);
    for (unsigned r = 0; r < age.GetRows(); ++r)
      for (unsigned c = 0; c < age.GetCols(); ++c)
        if (age.GetCell(static_cast<int>(r), static_cast<int>(c)) != first) return -1;
    return first;
  }
  void Save(const char* name) {
    QApplication::processEvents();
    EXPECT_TRUE(dialog->grab().save(QStringLiteral(MARBO_ARTIFACTS_DIR "/") + name));
  }

  SimModelInfo info;
  QPointer<SimControlDialog> dialog;
};

TEST_F(GrowWindow, RunPauseSetContinueStopThenRunsToTheEnd) {
  EXPECT_EQ(Child<QLineEdit>("lengthMinor")->text(), "50");
  EXPECT_EQ(Child<QLineEdit>("lengthMajor")->text(), "0");
  QListWidget* names = Child<QListWidget>("names");
  ASSERT_EQ(names->count(), 1);
  EXPECT_EQ(names->item(0)->text(), "rate");

  Type("runs", "1");
  Type("lengthMinor", "40");
  Type("slowdown", "30");
  Click("simulate");
  ASSERT_TRUE(Shows("simulate", "Stop"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Years() >= 3; }, 20000));
  const int seen = Years();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Years() >= seen + 3; }, 20000));  // it advances
  EXPECT_EQ(Child<QLineEdit>("currentRun")->text(), "1");
  Save("sim_control_grow_running.png");

  Click("pause");
  ASSERT_TRUE(Shows("pause", "Continue"));
  int paused;
  {
    EngineGate::Hold hold(g_engineGate);  // parked: the cells hold still
    paused = Age();
  }
  ASSERT_GE(paused, seen + 3);
  QTest::mouseClick(names->viewport(), Qt::LeftButton, {},
                    names->visualItemRect(names->item(0)).center());
  EXPECT_EQ(Child<QLineEdit>("name")->text(), "rate");
  Type("value", "2");
  Click("set");
  EXPECT_EQ(model->m_globals.at("rate")->GetValue(0), 2.0);
  Save("sim_control_grow_paused.png");
  Click("pause");  // Continue
  ASSERT_TRUE(Shows("pause", "Pause"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Child<QListWidget>("values")->item(0)->text() == "2.000000"; }, 20000));
  const int continued = Years();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Years() >= continued + 2; }, 20000));
  Click("simulate");  // Stop
  ASSERT_TRUE(Shows("simulate", "Simulate"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Running(); }, 20000));
  // One a year up to the pause, two a year after it, until the stop.
  const int stopped = Age();
  ASSERT_GT(stopped, paused);
  EXPECT_EQ((stopped - paused) % 2, 0) << stopped << " " << paused;
  EXPECT_LT(stopped, paused + 2 * (40 - paused));
  Save("sim_control_grow_stopped.png");

  // A run to the end starts from the model's own rate again: 1 a year for 40 years.
  Type("slowdown", "0");
  Click("simulate");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Running(); }, 20000));
  EXPECT_EQ(Age(), 40);
  // Set Initial State changes the rate every run starts from.
  Type("value", "2");
  Click("setInitial");
  Click("simulate");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Running(); }, 20000));
  EXPECT_EQ(Age(), 80);
  EXPECT_EQ(get_error_flag(), 0) << take_log();
}

}  // namespace
