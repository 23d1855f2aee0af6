// The desktop with the grow example: the model file opened as the program opens it, the
// Simulation Control window opened from the DynamicModels menu's Simulate command, a run
// paused, its rate Set, continued and stopped; then the main window closed while a run goes
// on. Pictures of the running desktop are saved.
#include "tests/simcontrol/model_runs/model_runs_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "app/app_ports.h"
#include "gui/dialogs/sim_control_dialog.h"
#include "simcontrol/engine_gate.h"
#include "tests/gui/example_desktop.h"

namespace {

struct DesktopGrow : gui_test::ExampleDesktop {
  DesktopGrow() : ExampleDesktop("grow") {}
  SimControlDialog* Control() { return tool<SimControlDialog>(ToolWindow::SimulationControl); }
  template <class T>
  T* Child(const char* name) {
    SimControlDialog* d = Control();
    return d ? d->findChild<T*>(QString::fromUtf8(name)) : nullptr;
  }
  void Type(const char* edit, const char* keys) {
    QLineEdit* e = Child<QLineEdit>(edit);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, QString::fromUtf8(keys));
  }
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }
  bool Shows(const char* button, const char* text) {
    return gui_test::pumpUntil([&] { return Child<QPushButton>(button)->text() == text; }, 20000);
  }
  int Years() { return Child<QLineEdit>("timeMinor")->text().toInt(); }
  int Age() {
    const CSRaster& age = find_document_by_name("age")->m_raster;
    const int first = age.GetCell(0, 0);
    for (unsigned r = 0; r < age.GetRows(); ++r)
      for (unsigned c = 0; c < age.GetCols(); ++c)
        if (age.GetCell(static_cast<int>(r), static_cast<int>(c)) != first) return -1;
    return first;
  }

};

TEST_F(DesktopGrow, SimulateFromTheMenuPauseSetContinueStopThenCloseDuringARun) {
  ASSERT_EQ(app->OpenDocumentFile("grow.mrb"), 1) << takeBoxes().size();
  ASSERT_NE(find_document_by_name("age"), nullptr);
  window->action(32786)->trigger();  // DynamicModels > Simulate
  ASSERT_NE(Control(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Control()));
  window->action(32786)->trigger();  // again: the same window comes forward
  EXPECT_EQ(Child<QLineEdit>("lengthMinor")->text(), "50");
  EXPECT_EQ(Child<QListWidget>("names")->item(0)->text(), "rate");

  Type("runs", "1");
  Type("slowdown", "30");
  Click("simulate");
  ASSERT_TRUE(Shows("simulate", "Stop"));
  ASSERT_TRUE(gui_test::pumpUntil([&] { return Years() >= 5; }, 20000));
  EXPECT_TRUE(gui_test::savePicture(Control(), "sim_control_desktop_running"));
  EXPECT_TRUE(gui_test::savePicture(window.get(), "sim_control_desktop_main_window"));
  Click("pause");
  ASSERT_TRUE(Shows("pause", "Continue"));
  int paused;
  {
    EngineGate::Hold hold(g_engineGate);
    paused = Age();
  }
  ASSERT_GE(paused, 5);
  QListWidget* names = Child<QListWidget>("names");
  QTest::mouseClick(names->viewport(), Qt::LeftButton, {},
                    names->visualItemRect(names->item(0)).center());
  Type("value", "2");
  Click("set");
  Click("pause");  // Continue
  ASSERT_TRUE(Shows("pause", "Pause"));
  const int continued = Years();
  ASSERT_TRUE(gui_test::pumpUntil([&] { return Years() >= continued + 2; }, 20000));
  Click("simulate");  // Stop
  ASSERT_TRUE(gui_test::pumpUntil([&] { return !g_pSimControlDlg.load()->SimThreadRunning(); },
                                  20000));
  const int stopped = Age();
  EXPECT_GT(stopped, paused);
  EXPECT_EQ((stopped - paused) % 2, 0) << stopped << " " << paused;
  EXPECT_LT(stopped, paused + 2 * (50 - paused));

  // A long run, then the main window closes: the run ends first, nothing waits or breaks.
  Type("lengthMajor", "99");
  Type("slowdown", "60000");
  Click("simulate");
  ASSERT_TRUE(gui_test::pumpUntil([&] { return g_pSimControlDlg.load() != nullptr &&
                                               g_pSimControlDlg.load()->SimThreadRunning(); },
                                  20000));
  EXPECT_TRUE(window->close());
  EXPECT_EQ(g_pSimControlDlg.load(), nullptr);
  EXPECT_FALSE(CSimControlDlg::Instance().SimThreadRunning());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Control(), nullptr);
  EXPECT_EQ(takeBoxes(), std::vector<std::string>{});
}

}  // namespace
