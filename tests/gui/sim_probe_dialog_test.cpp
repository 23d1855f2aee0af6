// The fire example run from the "Simulation Control" window with the "Simulation Probe" on the
// fire's spread probability, as a user watches it: the probe point holds each spread step
// until the window has shown it, the cluster's cell count climbs in the window, Set gives the
// burning fire a new count that its record then shows, and Continuous lets the run go on to
// its end. Pictures of the probe are saved.
// The model's headers before Qt's, whose `slots` keyword they use as a name.
#include "tests/simcontrol/model_runs/model_runs_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <set>

#include "gui/dialogs/sim_control_dialog.h"
#include "gui/dialogs/sim_probe_dialog.h"
#include "runtime/sim_hooks.h"
#include "simcontrol/sim_control.h"
#include "simcontrol/sim_control_desktop.h"
#include "tests/gui/gui_test_util.h"

namespace {

struct FireProbeWindow : ModelRunTest {
  void SetUp() override {
    ModelRunTest::SetUp();
    copy_example("firedemo");
    ASSERT_EQ(open_model("firedemo.mrb"), 1) << take_log();
    info = sim_model_info(*model);
    g_interactive = 1;
    control = new SimControlDialog();
    ASSERT_TRUE(control->Open(find_document_by_name("burnt"), &info));
    probe = new SimProbeDialog();
    ASSERT_TRUE(probe->Open(nullptr, model.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(probe.data()));
  }
  void TearDown() override {
    delete control.data();  // stops a run still going
    delete probe.data();
    QApplication::processEvents();
    sim_install_hooks({});
    sim_set_state(SIM_STOPPED);
    ModelRunTest::TearDown();
  }
  template <class T>
  T* In(QWidget* w, const char* name) {
    return w->findChild<T*>(QString::fromUtf8(name));
  }
  void Save(const char* name) {
    QApplication::processEvents();
    EXPECT_TRUE(probe->grab().save(QStringLiteral(MARBO_ARTIFACTS_DIR "/") + name));
  }
  QString CellsShown() {
    QListWidget* values = In<QListWidget>(probe, "clusterValues");
    return values->count() > 0 ? values->item(0)->text() : QString();
  }
  int LargestFire() {
    const std::vector<int> areas = int_column("fires.txt", 5);
    return areas.empty() ? -1 : *std::max_element(areas.begin(), areas.end());
  }

  SimModelInfo info;
  QPointer<SimControlDialog> control;
  QPointer<SimProbeDialog> probe;
};

TEST_F(FireProbeWindow, TheSpreadProbeShowsTheFireGrowAndSetChangesIt) {
  EXPECT_EQ(probe->windowTitle(), "Simulation Probe");
  EXPECT_EQ(In<QComboBox>(probe, "event")->currentText(), "fire.lse");
  EXPECT_EQ(In<QGroupBox>(probe, "probeOutput")->title(), "Probe Output");
  QListWidget* layers = In<QListWidget>(probe, "layerNames");
  ASSERT_EQ(layers->count(), 2);
  EXPECT_EQ(layers->item(0)->text(), "burnt");
  EXPECT_EQ(In<QListWidget>(probe, "clusterNames")->item(0)->text(), "cells");
  Save("sim_probe_fire_open.png");

  // "Selected Property:" with SpreadProb, Preliminary: the probe's point in the spread.
  QTest::mouseClick(In<QRadioButton>(probe, "selectedProperty"), Qt::LeftButton);
  QComboBox* property = In<QComboBox>(probe, "property");
  property->setCurrentIndex(10);
  emit property->activated(10);
  ASSERT_EQ(property->currentText(), "SpreadProb");
  EXPECT_EQ(CSimProbe::Instance().Mode(), PROBE_PRELIMINARY);
  EXPECT_EQ(CSimProbe::Instance().Property(), 10);

  In<QLineEdit>(control, "runs")->setText(QStringLiteral("1"));
  QTest::mouseClick(In<QPushButton>(control, "simulate"), Qt::LeftButton);
  // The count of the burning fire, shown step by step.
  std::set<QString> seen;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QString shown = CellsShown();
        if (shown != "NULL" && !shown.isEmpty()) seen.insert(shown);
        return seen.size() >= 4;
      },
      30000));
  EXPECT_NE(In<QLineEdit>(probe, "row")->text(), "NULL");
  EXPECT_FALSE(In<QLineEdit>(probe, "col")->text().isEmpty());
  Save("sim_probe_fire_spreading.png");

  // Set: the fire now counts a thousand cells more than it burnt.
  QListWidget* clusterNames = In<QListWidget>(probe, "clusterNames");
  QTest::mouseClick(clusterNames->viewport(), Qt::LeftButton, {},
                    clusterNames->visualItemRect(clusterNames->item(0)).center());
  EXPECT_EQ(In<QLineEdit>(probe, "clusterName")->text(), "cells");
  QLineEdit* value = In<QLineEdit>(probe, "clusterValue");
  value->setFocus();
  value->selectAll();
  QTest::keyClicks(value, QStringLiteral("1000"));
  QTest::mouseClick(In<QPushButton>(probe, "clusterSet"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return CellsShown().startsWith("100"); }, 30000))
      << CellsShown().toStdString();
  Save("sim_probe_fire_set.png");

  // Continuous: the point goes and the run goes on to its end.
  QTest::mouseClick(In<QRadioButton>(probe, "continuous"), Qt::LeftButton);
  EXPECT_EQ(CSimProbe::Instance().Mode(), PROBE_CONTINUOUS);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !g_pSimControlDlg.load()->SimThreadRunning(); }, 60000));
  EXPECT_GE(LargestFire(), 1000);
  Save("sim_probe_fire_ended.png");
  EXPECT_EQ(get_error_flag(), 0) << take_log();
}

TEST_F(FireProbeWindow, ContinuousOrUserDefinedReleasesARunHeldAtTheProbesOwnPoint) {
  // An hour's slow-down at the probe's point in the spread: choosing either mode lets the run
  // go on to its end at once.
  for (const char* mode : {"continuous", "userDefined"}) {
    SCOPED_TRACE(mode);
    QLineEdit* slowdown = In<QLineEdit>(probe, "slowdown");
    slowdown->selectAll();
    QTest::keyClicks(slowdown, QStringLiteral("3600000"));
    QTest::mouseClick(In<QRadioButton>(probe, "selectedProperty"), Qt::LeftButton);
    QComboBox* property = In<QComboBox>(probe, "property");
    property->setCurrentIndex(10);
    emit property->activated(10);
    ASSERT_EQ(CSimProbe::Instance().Mode(), PROBE_PRELIMINARY);
    In<QLineEdit>(control, "runs")->setText(QStringLiteral("1"));
    QTest::mouseClick(In<QPushButton>(control, "simulate"), Qt::LeftButton);
    // Held: the window has shown the burning fire and the thread sleeps the slow-down.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const QString shown = CellsShown();
          return !shown.isEmpty() && shown != "NULL";
        },
        30000));
    QTest::qWait(100);
    ASSERT_TRUE(g_pSimControlDlg.load()->SimThreadRunning());
    Save((std::string("sim_probe_held_") + mode + ".png").c_str());
    QRadioButton* radio = In<QRadioButton>(probe, mode);
    ASSERT_NE(radio, nullptr);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));  // its circle
    ASSERT_TRUE(radio->isChecked());
    EXPECT_EQ(CSimProbe::Instance().Mode(),
              std::string(mode) == "continuous" ? PROBE_CONTINUOUS : PROBE_USER_DEFINED);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !g_pSimControlDlg.load()->SimThreadRunning(); }, 60000));
    QTest::qWait(50);  // the run's end reaches the window
  }
  EXPECT_EQ(get_error_flag(), 0) << take_log();
}

int open_probes() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<SimProbeDialog*>(w) && w->isVisible()) ++n;
  return n;
}

class ProbeCommand : public gui_test::DesktopFixture {};

TEST_F(ProbeCommand, OpensOneWindowRaisesItAndClosesWithTheLastDocument) {
  window->fileNew();
  ASSERT_TRUE(gui_test::pumpUntil([&] { return frameCount() == 1; }));
  window->action(32797)->trigger();  // Simulation Probe
  EXPECT_EQ(open_probes(), 1);
  EXPECT_TRUE(desktop.ToolOpen(ToolWindow::SimulationProbe));
  window->action(32797)->trigger();  // raised, not made again
  EXPECT_EQ(open_probes(), 1);
  EXPECT_TRUE(takeBoxes().empty());
  // Without a model: no event to choose, and the eleven event property names.
  auto* probe = tool<SimProbeDialog>(ToolWindow::SimulationProbe);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->findChild<QComboBox*>(QStringLiteral("event"))->count(), 0);
  EXPECT_EQ(probe->findChild<QComboBox*>(QStringLiteral("property"))->count(), 11);
  gui_test::savePicture(probe, "sim_probe_without_model");
  app->m_pDocuments->CloseAll();
  QApplication::processEvents();
  EXPECT_FALSE(desktop.ToolOpen(ToolWindow::SimulationProbe));
  EXPECT_EQ(open_probes(), 0);
}

}  // namespace
