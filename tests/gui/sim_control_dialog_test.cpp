// The "Simulation Control" window driven as a user does, with QTest on a private X display:
// its controls and texts, the two lists under one scroll bar, the edits, a run of a fake model
// and of the grow example, and closing it while a run goes on. Pictures are saved.
#include "gui/dialogs/sim_control_dialog.h"
#include "gui/message_boxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <set>
#include <string>

#include "gui/tool_windows.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "tests/simcontrol/sim_fixture.h"

namespace {

// One application for the run, unless the test program's own main made it.
QApplication& application() {
  // QApplication keeps references to argc and argv for as long as it lives, so these must be
  // static rather than locals of the function.
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  // Evaluated once. With an application already present, app stays null and the return line hands
  // out the existing one; constructing a second QApplication in one process is not allowed in Qt.
  static QApplication* app =
      QApplication::instance() ? nullptr : new QApplication(argc, argv);
  return app ? *app : *static_cast<QApplication*>(QApplication::instance());
}

// The name carries its own extension, from which QPixmap::save picks the format. A failed save is
// recorded without ending the test.
void save_picture(QWidget& w, const std::string& name) {
  const QString path = QStringLiteral(MARBO_ARTIFACTS_DIR "/") + QString::fromStdString(name);
  EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
}

// Looks the widget up by object name among all descendants of w. A missing one is a non-fatal
// failure that returns null, and the callers use the result without checking it.
template <class T>
T* child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(QString::fromUtf8(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

std::string text(QLineEdit* e) { return e->text().toStdString(); }
std::string text(QPushButton* b) { return b->text().toStdString(); }

std::vector<std::string> items(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// The row now scrolled to the top, found by probing the point 2 pixels inside the viewport's
// corner. It gives -1 when no row lies there, as in an empty list.
int top_row(QListWidget* list) {
  const QModelIndex top = list->indexAt(QPoint(2, 2));
  return top.isValid() ? top.row() : -1;
}

// Keeps what an open window reads (document, variables, model info) and the window itself. The
// window is held by a QPointer because some tests let it delete itself; the pointer then turns
// null instead of dangling.
struct Dialog : SimControlFixture {
  void SetUp() override {
    // Must come first: no widget can be made before the application exists.
    application();
    SimControlFixture::SetUp();
    g_interactive = 1;
    doc = std::make_unique<CRasterDoc>();
    ASSERT_EQ(doc->InitNewImage("trees"), 1);
    // Read back as "10" from refreshMinor in the first test.
    doc->m_dRefreshFrequency = 10.0;
    // The info refers to the map rather than holding a copy, so a test can add or erase variables
    // after SetUp.
    info_.globals = &globals;
    // 36525 days are 100 years of 365.25 days: the first test reads "0" in lengthMinor and "100"
    // in lengthMajor.
    info_.run_length = 36525.0;
  }
  void TearDown() override {
    // The window goes before the document and the variables it was opened on. Deleting a null
    // pointer does nothing, so tests that have already closed the window end here too.
    delete dialog.data();
    QApplication::processEvents();
    SimControlFixture::TearDown();
  }
  // depth is the number of values: 3 gives the rows rate[0] to rate[2], while 1 gives a single row
  // without an index. The map holds plain pointers; owned keeps the objects alive, and their
  // addresses stay valid when the vector grows.
  CGlobalVar* AddGlobal(const std::string& name, int depth) {
    owned.push_back(std::make_unique<CGlobalVar>(depth, GLOBAL_VAR_GLOBAL, 1, 0, 0));
    globals[name] = owned.back().get();
    return owned.back().get();
  }
  // Add the variables a test wants listed before calling this. An earlier window must already be
  // gone, since the assignment drops the pointer without deleting it. control_ is taken after Open
  // so that tests can still ask about the run once the window has been destroyed.
  SimControlDialog& OpenDialog() {
    dialog = new SimControlDialog();
    EXPECT_TRUE(dialog->Open(doc.get(), &info_));
    control_ = g_pSimControlDlg.load();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
    return *dialog;
  }
  // Types into an edit as a user does: select all, then the keys.
  static void Type(QLineEdit* e, const char* keys) {
    e->setFocus();
    // With everything selected, the first key replaces the old text. The keys arrive one by one,
    // so the window sees each intermediate text as well.
    e->selectAll();
    QTest::keyClicks(e, QString::fromUtf8(keys));
  }

  std::unique_ptr<CRasterDoc> doc;
  GlobalVarMap globals;
  std::vector<std::unique_ptr<CGlobalVar>> owned;
  QPointer<SimControlDialog> dialog;
};

TEST_F(Dialog, ShowsEveryControlAndTextAndTheRowsInTheOrderTheFormGives) {
  // Only the last of three values is set, so the 0.500000 expected in the fifth row also shows
  // that names and values are listed in the same order.
  AddGlobal("rate", 3)->SetValue(2, 0.5);
  AddGlobal("B", 1);
  AddGlobal("a", 1);
  SimControlDialog& d = OpenDialog();
  EXPECT_EQ(d.windowTitle().toStdString(), "Simulation Control");
  EXPECT_FALSE(d.isModal());

  // Labels are only looked for, so further ones are tolerated; the buttons below must match the
  // set exactly.
  std::set<std::string> labels;
  for (QLabel* l : d.findChildren<QLabel*>()) labels.insert(l->text().toStdString());
  for (const char* t : {"Simulation Length", "CurrentTime", "Runs: Total", "Current",
                        "Refresh Frequency of Active View", "Step Size", "External Global Variables",
                        "Names", "Value", "Slowdown (milliseconds):", "STATIC CONTROLS:",
                        "DYNAMIC CONTROLS:", "Days          Years"})
    EXPECT_TRUE(labels.count(t)) << t;
  std::set<std::string> buttons;
  for (QPushButton* b : d.findChildren<QPushButton*>()) buttons.insert(text(b));
  EXPECT_EQ(buttons, (std::set<std::string>{"Simulate", "Pause", "Step", "Cancel", "Set",
                                            "Set Initial    State"}));
  EXPECT_TRUE(child<QPushButton>(d, "simulate")->isDefault());

  EXPECT_EQ(text(child<QLineEdit>(d, "lengthMinor")), "0");
  EXPECT_EQ(text(child<QLineEdit>(d, "lengthMajor")), "100");
  EXPECT_EQ(text(child<QLineEdit>(d, "refreshMinor")), "10");
  EXPECT_EQ(text(child<QLineEdit>(d, "runs")), "1");
  EXPECT_TRUE(child<QLineEdit>(d, "timeMinor")->isReadOnly());
  EXPECT_TRUE(child<QLineEdit>(d, "currentRun")->isReadOnly());
  // Byte order, as the form keeps its rows: a sorting list would put "a" first.
  EXPECT_EQ(items(child<QListWidget>(d, "names")),
            (std::vector<std::string>{"B", "a", "rate[0]", "rate[1]", "rate[2]"}));
  EXPECT_EQ(items(child<QListWidget>(d, "values")),
            (std::vector<std::string>{"0.000000", "0.000000", "0.000000", "0.000000",
                                      "0.500000"}));
  // Nothing has been clicked yet: the first row's name is in the edit from the start.
  EXPECT_EQ(text(child<QLineEdit>(d, "name")), "B");
  QApplication::processEvents();
  save_picture(d, "sim_control_dialog.png");
}

TEST_F(Dialog, TheSimulateCommandOpensOneWindowAndRaisesItAfterwards) {
  ToolWindows tools([this] { return &info_; });
  const auto current = [&] {
    return tools.window<SimControlDialog>(ToolWindow::SimulationControl);
  };
  // Without the interactive flag no window may be created, and the lookup must stay null.
  g_interactive = 0;
  EXPECT_FALSE(tools.raiseOrCreate(ToolWindow::SimulationControl, doc.get()));
  EXPECT_EQ(current(), nullptr);
  g_interactive = 1;
  ASSERT_TRUE(tools.raiseOrCreate(ToolWindow::SimulationControl, doc.get()));
  // Handed to the fixture at once, so that TearDown deletes the window if a later assertion ends
  // the test early.
  dialog = current();
  control_ = g_pSimControlDlg.load();
  ASSERT_NE(dialog.data(), nullptr);
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_TRUE(tools.raiseOrCreate(ToolWindow::SimulationControl, doc.get()));
  EXPECT_EQ(current(), dialog.data());
  // Counts visible windows of this type in the whole application, which would catch a second one
  // that the lookup does not return.
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    windows += qobject_cast<SimControlDialog*>(w) != nullptr && w->isVisible();
  EXPECT_EQ(windows, 1);
  QTest::mouseClick(child<QPushButton>(*dialog, "cancel"), Qt::LeftButton);
  // processEvents does not by itself carry out a deleteLater, so the deferred deletion is
  // delivered explicitly before the pointer is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(current(), nullptr);
  EXPECT_FALSE(control_->IsOpen());
}

TEST_F(Dialog, OneScrollBarMovesBothListsAndAChosenRowShowsInBoth) {
  // Names va to vt, so the letter gives the row: vk is row 10 and vs is row 18.
  for (int i = 0; i < 20; ++i) AddGlobal("v" + std::string(1, static_cast<char>('a' + i)), 1);
  globals["vk"]->SetValue(0, 4.25);
  SimControlDialog& d = OpenDialog();
  auto* names = child<QListWidget>(d, "names");
  auto* values = child<QListWidget>(d, "values");
  auto* bar = child<QScrollBar>(d, "scroll");
  // 20 rows with 8 in view leave 12 as the last top row.
  EXPECT_EQ(bar->maximum(), 12);
  EXPECT_FALSE(names->verticalScrollBar()->isVisible());

  // A page is 7 rows, one less than the 8 in view: rows 0..7 become 7..14, which brings row 10
  // into view for the click below.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 7);
  EXPECT_EQ(top_row(names), 7);
  EXPECT_EQ(top_row(values), 7);

  // A click on a row of the values list chooses it in both.
  QListWidgetItem* vk = values->item(10);
  QTest::mouseClick(values->viewport(), Qt::LeftButton, {}, values->visualItemRect(vk).center());
  EXPECT_EQ(names->currentRow(), 10);
  EXPECT_EQ(values->currentRow(), 10);
  EXPECT_EQ(text(child<QLineEdit>(d, "name")), "vk");
  EXPECT_EQ(text(child<QLineEdit>(d, "value")), "4.250000");

  // Now rows 12..19 are in view. The choice of row 10 is not lost, only not shown: both lists have
  // no current row until it scrolls back.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 12);
  EXPECT_EQ(top_row(names), 12);
  EXPECT_EQ(top_row(values), 12);
  EXPECT_EQ(names->currentRow(), -1);  // row 10 is out of view
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  QApplication::processEvents();
  EXPECT_EQ(top_row(names), 0);
  EXPECT_EQ(names->currentRow(), -1);
  // Rows 4..11 are in view, so the remembered row 10 is marked again in both lists without a new
  // click.
  bar->setSliderPosition(4);  // the thumb dragged: row 10 is in view again
  QApplication::processEvents();
  EXPECT_EQ(top_row(names), 4);
  EXPECT_EQ(top_row(values), 4);
  EXPECT_EQ(names->currentRow(), 10);
  EXPECT_EQ(values->currentRow(), 10);
  save_picture(d, "sim_control_rows.png");

  // Typing a name's beginning chooses the first row so named.
  Type(child<QLineEdit>(d, "name"), "VS");
  EXPECT_EQ(names->currentRow(), 18);
  EXPECT_EQ(values->currentRow(), 18);
  EXPECT_EQ(top_row(values), top_row(names));
  EXPECT_EQ(text(child<QLineEdit>(d, "name")), "VS");
}

TEST_F(Dialog, SetWritesTheTypedValueAndRunsSnapBackToTheCurrentRun) {
  CGlobalVar* rate = AddGlobal("rate", 2);
  SimControlDialog& d = OpenDialog();
  auto* names = child<QListWidget>(d, "names");
  // Row 1 is rate[1]. The checks on index 0 below show that Set touches only the chosen element.
  QTest::mouseClick(names->viewport(), Qt::LeftButton, {},
                    names->visualItemRect(names->item(1)).center());
  Type(child<QLineEdit>(d, "value"), "0.5");
  QTest::mouseClick(child<QPushButton>(d, "set"), Qt::LeftButton);
  EXPECT_EQ(rate->GetValue(1), 0.5);
  EXPECT_EQ(rate->GetValue(0), 0.0);
  Type(child<QLineEdit>(d, "value"), "2");
  // Set Initial State stores 2 as the initial value and leaves the current value at the 0.5
  // written by Set.
  QTest::mouseClick(child<QPushButton>(d, "setInitial"), Qt::LeftButton);
  EXPECT_EQ(rate->GetInitialValue(1), 2.0);
  EXPECT_EQ(rate->GetValue(1), 0.5);

  // Pretends that run 3 is under way. A total of 1 is below it and is raised to 3, in the edit and
  // in the control; 7 is above it and is accepted. The access is atomic because the counter is
  // shared with the simulation thread.
  std::atomic_ref<int32_t>(*sim_run_ptr()).store(3);
  Type(child<QLineEdit>(d, "runs"), "1");
  EXPECT_EQ(text(child<QLineEdit>(d, "runs")), "3");
  EXPECT_EQ(g_simControl.m_nRuns.load(), 3);
  Type(child<QLineEdit>(d, "runs"), "7");
  EXPECT_EQ(g_simControl.m_nRuns.load(), 7);
  // The counter lives outside the fixture, so it is put back for the tests that follow.
  std::atomic_ref<int32_t>(*sim_run_ptr()).store(0);
}

TEST_F(Dialog, ARunShowsItsProgressPausesContinuesAndStops) {
  FakeModel& m = AddModel("m");
  m.interval = 1.0;
  CGlobalVar* rate = AddGlobal("rate", 1);
  // Every run begins with 1.0, so the 6.5 stored later can reach the values list only through a
  // refresh during the run.
  m.on_begin_run = [rate](int) { rate->SetValue(0, 1.0); };
  SimControlDialog& d = OpenDialog();
  Type(child<QLineEdit>(d, "runs"), "2");
  // The length starts at 100 years; without clearing the major part, the 300 typed next would only
  // be added to it.
  Type(child<QLineEdit>(d, "lengthMajor"), "0");
  Type(child<QLineEdit>(d, "lengthMinor"), "300");
  Type(child<QLineEdit>(d, "slowdown"), "10");
  auto* simulate = child<QPushButton>(d, "simulate");
  auto* pause = child<QPushButton>(d, "pause");
  auto* time = child<QLineEdit>(d, "timeMinor");
  // Waits instead of comparing at once, because the captions change through the event loop. The 20
  // seconds are a limit for slow machines, not an expected time.
  const auto shows = [](QPushButton* b, const char* t) {
    return QTest::qWaitFor([&] { return b->text() == QString::fromUtf8(t); }, 20000);
  };
  QTest::mouseClick(simulate, Qt::LeftButton);
  EXPECT_TRUE(shows(simulate, "Stop"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return time->text().toInt() >= 5; }, 20000));
  EXPECT_EQ(text(child<QLineEdit>(d, "currentRun")), "1");
  save_picture(d, "sim_control_running.png");

  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_TRUE(shows(pause, "Continue"));
  const int64_t ticks = m.ticks.load();
  QTest::qWait(300);
  EXPECT_LE(m.ticks.load(), ticks + 1);  // at most the step that was under way
  save_picture(d, "sim_control_paused.png");
  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_TRUE(shows(pause, "Pause"));
  // More than the single step that may still have finished after Pause, so the growth proves that
  // the run really continued.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.ticks.load() > ticks + 3; }, 20000));
  rate->SetValue(0, 6.5);  // the model changes its global: the values list follows
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return items(child<QListWidget>(d, "values")) == std::vector<std::string>{"6.500000"}; },
      20000));

  QTest::mouseClick(simulate, Qt::LeftButton);  // Stop
  EXPECT_TRUE(shows(simulate, "Simulate"));
  // The caption and the end of the thread are waited for separately. The recorded calls are read
  // only afterwards, when the thread can add no more.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !control_->SimThreadRunning(); }, 20000));
  QApplication::processEvents();
  EXPECT_EQ(text(simulate), "Simulate");
  EXPECT_EQ(m.Calls().back(), "m E -1");
}

TEST_F(Dialog, ClosingTheWindowOrDestroyingItDuringARunStopsTheRunWithoutAHang) {
  FakeModel& m = AddModel("m");
  m.interval = 1.0;
  enum class End { CloseBox, Destroyed, ProgramQuits };
  for (const End end : {End::CloseBox, End::Destroyed, End::ProgramQuits}) {
    SCOPED_TRACE(static_cast<int>(end));
    SimControlDialog& d = OpenDialog();
    Type(child<QLineEdit>(d, "lengthMinor"), "99999999");
    // An ending that waited for this sleep to run out would hold the test for a minute.
    Type(child<QLineEdit>(d, "slowdown"), "60000");  // the run sleeps long at every poll
    QTest::mouseClick(child<QPushButton>(d, "simulate"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.ticks.load() >= 1; }, 20000));
    switch (end) {
      case End::CloseBox: EXPECT_TRUE(d.close()); break;
      // From here on d refers to a destroyed object in this case, so the checks after the switch
      // use only the QPointer and control_.
      case End::Destroyed: delete dialog.data(); break;
      case End::ProgramQuits:
        // What QApplication::quit announces before the event loop ends.
        ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                              Qt::DirectConnection));
        // The direct connection runs the slots inside invokeMethod, so the window must already be
        // hidden here.
        EXPECT_FALSE(d.isVisible());
        break;
    }
    QApplication::processEvents();
    // Closing only schedules the deletion; without this the pointer would not yet be null, and the
    // next round would open its window beside the old one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(control_->SimThreadRunning());
    EXPECT_FALSE(control_->IsOpen());
    EXPECT_EQ(g_pSimControlDlg.load(), nullptr);
    QApplication::processEvents();  // queued texts of the ended run find no window
  }
}

}  // namespace

namespace {

// The boxes the simulation thread raises (through the same entries as ASSERT, DISPLAY and
// PAUSE), shown on the desktop while the run waits, and what ends them.
TEST_F(Dialog, BoxesOfTheSimulationThreadWaitOnTheDesktopAndEndWithTheRun) {
  gui::installMessageBoxes();
  FakeModel& m = AddModel("m");
  m.interval = 1.0;
  enum class Action { Ok, Cancel, StopRun, CloseWindow };
  struct Case {
    const char* name;
    // Called on the simulation thread from on_begin_run; it blocks there until the box is answered
    // or given up.
    std::function<int()> raise;
    const char* text;
    Action action;
    // What raise must return. A box given up unanswered returns 1, the same as OK, so run_ends is
    // what tells those cases apart.
    int result;
    bool run_ends;
  };
  const Case cases[] = {
      {"ASSERT's continue box, Cancel stops the run",
       [] { return sim_ask_continue("ERROR: attempt to assign out-of-range value (7)"); },
       "ERROR: attempt to assign out-of-range value (7)", Action::Cancel, 0, true},
      {"DISPLAY, OK lets the run go on", [] { return confirm_message("rate: 2\n"); }, "rate: 2\n",
       Action::Ok, 1, false},
      {"Simulation paused, given up when a script stops the run",
       [] { return message_box("Simulation paused", 0, 0); }, "Simulation paused", Action::StopRun,
       1, true},
      {"DISPLAY, given up when the window closes during the run",
       [] { return confirm_message("rate: 3\n"); }, "rate: 3\n", Action::CloseWindow, 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::atomic<int> result{-1};
    std::atomic<bool> raised{false};
    // Captures this round's locals by reference, so the thread must be over before they go out of
    // scope; deleting the window at the end of the round sees to that. The exchange lets only the
    // first run raise a box.
    m.on_begin_run = [&](int) {
      if (raised.exchange(true)) return;
      result = k.raise();
    };
    SimControlDialog& d = OpenDialog();
    Type(child<QLineEdit>(d, "lengthMinor"), "99999999");
    // The box runs its own event loop: a timer finds it there and acts as the user would.
    QTimer act;
    bool acted = false;
    QObject::connect(&act, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The timer keeps firing while the box is closing; the flag stops it from acting twice.
      if (box == nullptr || acted) return;
      acted = true;
      EXPECT_EQ(box->text().toStdString(), k.text);
      EXPECT_EQ(box->windowTitle().toStdString(), "Marbo");
      if (k.action == Action::Cancel) save_picture(*box, "sim_control_assert_box.png");
      switch (k.action) {
        case Action::Ok: box->button(QMessageBox::Ok)->click(); break;
        case Action::Cancel: box->button(QMessageBox::Cancel)->click(); break;
        // Stops the run through the control without touching the box, which then has to go away by
        // itself.
        case Action::StopRun: control_->StartStop(0, 0); break;
        case Action::CloseWindow: dialog->close(); break;
      }
    });
    // Started before the click, so it is already ticking whenever the box appears.
    act.start(20);
    QTest::mouseClick(child<QPushButton>(d, "simulate"), Qt::LeftButton);
    // This wait also processes the events that show the box; blocking the thread here would leave
    // the simulation waiting for an answer that could not come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.load() != -1; }, 20000));
    EXPECT_TRUE(acted);
    EXPECT_EQ(result.load(), k.result);
    if (k.run_ends) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !control_->SimThreadRunning(); }, 20000));
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return m.ticks.load() > 3; }, 20000));
      EXPECT_TRUE(control_->SimThreadRunning());
    }
    // No box is left behind.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
    act.stop();
    // Ends the run that OK let go on. Where the window has already been closed and deleted, the
    // pointer is null and this does nothing.
    delete dialog.data();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(control_->SimThreadRunning());
  }
}

}  // namespace

namespace {

// A listed variable that the model no longer has: the box names it, and Set stores nothing.
TEST_F(Dialog, AVanishedVariableIsReportedInABox) {
  gui::installMessageBoxes();
  AddGlobal("rate", 1);
  AddGlobal("size", 1);
  SimControlDialog& d = OpenDialog();
  // Removes it from the model's map only: the row stays listed and the object stays alive in
  // owned, so the window has to notice by looking the name up again.
  globals.erase("rate");
  std::vector<std::string> seen;
  QTimer answer;
  // Answers each box from inside its own event loop; otherwise the click that raised it would
  // never return.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen.push_back(box->text().toStdString());
      if (seen.size() == 1) save_picture(*box, "sim_control_not_found_box.png");
      box->button(QMessageBox::Ok)->click();
    }
  });
  answer.start(20);
  auto* names = child<QListWidget>(d, "names");
  QTest::mouseClick(names->viewport(), Qt::LeftButton, {},
                    names->visualItemRect(names->item(0)).center());
  Type(child<QLineEdit>(d, "value"), "4");
  QTest::mouseClick(child<QPushButton>(d, "set"), Qt::LeftButton);
  // Two boxes are expected over choosing the row, typing and pressing Set; the comparison below
  // fails if there are more by then.
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 2; }, 20000));
  EXPECT_EQ(seen, (std::vector<std::string>{"Error: Global Variable not found: rate",
                                            "Error: Global Variable not found: rate"}));
  // With rate erased, size is the first entry of the map. The typed 4 must not land in it by
  // position.
  EXPECT_EQ(globals["size"]->GetValue(0), 0.0);
}

}  // namespace
