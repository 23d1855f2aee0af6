// The main window driven through its real widgets: the menus with and without a document,
// the toolbar, the accelerators and the status bar; frames for views (New Window, closing a
// frame, closing the last one closes the document); Minimize All, Tile; the About box; boxes
// from the simulation thread.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "app/marbo_doc.h"
#include "gui/desktop_commands.h"
#include "runtime/sim_hooks.h"
#include "tests/gui/gui_test_util.h"

namespace {

using gui_test::pumpUntil;
using gui_test::savePicture;
using Texts = std::vector<std::string>;

// Drives the main window through its actions, frames and keyboard, then compares menu texts, frame
// counts and recorded message boxes with what is expected. The fixture supplies the window, the
// application and the desktop; the helpers here turn menus into lists of texts, so one comparison
// covers content and order. Frames come and go through the event loop, so tests pump events until
// a count is reached before they look further. Message boxes are collected rather than left
// waiting for a user, and takeBoxes hands over the texts gathered so far.
Texts visibleMenus(QMainWindow& w) {
  Texts texts;
  for (QAction* a : w.menuBar()->actions())
    if (a->isVisible()) texts.push_back(a->text().toStdString());
  return texts;
}

// Separators and hidden actions are left out, so the lists hold just what a user could pick.
// Shortcut texts after the tab stay in.
Texts visibleItems(QMenu* menu) {
  Texts texts;
  for (QAction* a : menu->actions())
    if (a->isVisible() && !a->isSeparator()) texts.push_back(a->text().toStdString());
  return texts;
}

// The title must match exactly, ampersand included: "&File" is found, "File" is not. Without a
// match the result is null, which the callers pass on unchecked.
QMenu* menuNamed(QMainWindow& w, const char* title) {
  for (QAction* a : w.menuBar()->actions())
    if (a->text() == QString::fromUtf8(title)) return a->menu();
  return nullptr;
}

class MainWindowTest : public gui_test::DesktopFixture {};

TEST_F(MainWindowTest, MenusFollowTheDocument) {
  EXPECT_EQ(visibleMenus(*window), (Texts{"&File", "&View", "&Help"}));
  EXPECT_EQ(visibleItems(menuNamed(*window, "&File")),
            (Texts{"&New\tCtrl+N", "&New2\tCtrl+L", "&Open...\tCtrl+O", "DryRun",
                   "P&rint Setup...", "Recent File", "E&xit"}));
  EXPECT_EQ(window->windowTitle().toStdString(), "marbo");
  savePicture(window.get(), "main_window_empty");

  window->fileNew();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 1; }));
  EXPECT_EQ(visibleMenus(*window), (Texts{"&File", "&View", "&Window", "&Help", "Exchange",
                                          "StaticModels", "DynamicModels", "CustomModels"}));
  EXPECT_EQ(window->windowTitle().toStdString(), "marbo - Marbo1");
  EXPECT_EQ(visibleItems(menuNamed(*window, "&File")),
            (Texts{"&New\tCtrl+N", "&New2\tCtrl+L", "&Open...\tCtrl+O", "DryRun", "&Close",
                   "&Close All", "&Save\tCtrl+S", "Save &As...", "&Print...\tCtrl+P",
                   "P&rint Setup...", "Recent File", "E&xit"}));
  EXPECT_EQ(visibleItems(menuNamed(*window, "&Window")),
            (Texts{"&New Window", "&Cascade", "&Tile", "&Arrange Icons", "Minimize All",
                   "Minimize Initial State", "Minimize Static", "Name Document"}));
  EXPECT_EQ(visibleItems(menuNamed(*window, "DynamicModels")),
            (Texts{"Dynamic Site Model", "Dynamic Value Model", "Model Output", "Marbo Model",
                   "Simulate", "Simulation Probe", "Model Report", "Simulation Priority"}));
  EXPECT_EQ(visibleItems(menuNamed(*window, "&View")),
            (Texts{"&Status Bar", "Raster View Properties", "Show Legend", "Histogram",
                   "Histogram2"}));
  savePicture(window.get(), "main_window_document");

  window->fileCloseAll();
  // The result is not checked here; if the frame stayed, the menu comparison below would fail,
  // because the document menus would still show.
  pumpUntil([&] { return frameCount() == 0; });
  EXPECT_EQ(visibleMenus(*window), (Texts{"&File", "&View", "&Help"}));
}

TEST_F(MainWindowTest, ToolbarAcceleratorsAndStatusBar) {
  std::vector<int> ids;
  for (QAction* a : window->toolBar()->actions()) ids.push_back(a->data().toInt());
  // Order matters as well as content: the ids are read from the buttons from first to last.
  EXPECT_EQ(ids, (std::vector<int>{32804, 57601, 57602, 32770, 57604, 57667, 57669, 32774, 32794,
                                   32795, 32786, 32793, 32797}));
  EXPECT_EQ(window->action(32793)->statusTip().toStdString(), "Reload current dynamic model");
  EXPECT_EQ(window->action(32770)->toolTip().toStdString(), "Close All");
  const struct {
    int id;
    QKeySequence key;
  } keys[] = {{57600, QKeySequence(Qt::CTRL | Qt::Key_N)}, {57601, QKeySequence(Qt::CTRL | Qt::Key_O)},
              {57603, QKeySequence(Qt::CTRL | Qt::Key_S)}, {57607, QKeySequence(Qt::CTRL | Qt::Key_P)},
              {57680, QKeySequence(Qt::Key_F6)},           {57681, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
              {32804, QKeySequence()}};  // Ctrl+L is only in the menu text
  for (const auto& k : keys) EXPECT_EQ(window->action(k.id)->shortcut(), k.key) << k.id;
  EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "Ready");
  Texts indicators;
  for (QLabel* l : window->statusBar()->findChildren<QLabel*>())
    if (l->objectName().startsWith(QStringLiteral("indicator"))) indicators.push_back(l->text().toStdString());
  EXPECT_EQ(indicators, (Texts{"CAP", "NUM", "SCRL"}));
  // Ctrl+N through the keyboard makes a document; Ctrl+L makes nothing.
  // Shortcuts reach the active window only (another test's window may have had the focus).
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Ctrl+L goes first, while there are no documents, so a count of 0 proves it made none. Were
  // Ctrl+N first, its document would have to be told apart.
  QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(app->m_pDocuments->Documents().size(), 0u);
  QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(pumpUntil([&] { return frameCount() == 1; }));
  EXPECT_EQ(app->m_pDocuments->Documents().size(), 1u);
}

TEST_F(MainWindowTest, EveryCommandOfTheTableHasOneActionInItsMenuAndOnTheToolbar) {
  // The table is walked once to build what the menus and the toolbar should hold; the widgets are
  // compared with that afterwards. Rows without text are separators, and they too have an action
  // and a place in the order.
  std::set<int> ids;
  std::map<QMenu*, std::vector<QAction*>> expected;
  std::vector<QAction*> buttons;
  for (const DesktopCommand& c : desktop_commands()) {
    EXPECT_TRUE(ids.insert(c.id).second) << "id " << c.id << " twice";
    QAction* a = window->action(c.id);
    // Fatal, because the action is dereferenced on the next line.
    ASSERT_NE(a, nullptr) << c.id;
    EXPECT_EQ(a->isSeparator(), c.text == nullptr) << c.id;
    if (c.text) {
      EXPECT_EQ(a->data().toInt(), c.id);
    }
    if (c.menu != DesktopMenu::None) expected[window->menu(c.menu)].push_back(a);
    // A negative button means the row has no place on the toolbar. The value is not used as a
    // position: buttons are expected in table order.
    if (c.button >= 0) buttons.push_back(a);
  }
  // Each menu holds its rows' actions in the table's order, and nothing else.
  ASSERT_EQ(expected.size(), static_cast<size_t>(kDesktopMenuCount));
  for (const auto& [menu, actions] : expected) {
    std::vector<QAction*> shown;
    // Entries for recent files are added beside the table's rows, so they are skipped by their
    // property. Otherwise the result would depend on the files the profile remembers.
    for (QAction* a : menu->actions())
      if (!a->property("recentFile").isValid()) shown.push_back(a);
    EXPECT_EQ(shown, actions) << menu->title().toStdString();
  }
  const QList<QAction*> bar = window->toolBar()->actions();
  EXPECT_EQ(std::vector<QAction*>(bar.begin(), bar.end()), buttons);
}

TEST_F(MainWindowTest, FramesFollowTheViewsAndTheLastFrameClosesTheDocument) {
  window->fileNew();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 1; }));
  CMarboDoc* doc = app->m_pDocuments->Active();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "Marbo1");
  window->windowNew();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 2; }));
  // Both frames show one document, so there are two views but still a single entry among the
  // documents.
  EXPECT_EQ(doc->Views().size(), 2u);
  savePicture(window.get(), "main_window_two_views");

  auto frames = window->mdiArea()->subWindowList();
  // With a second view left, closing a frame must neither close the document nor ask about it.
  frames.front()->close();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 1; }));
  EXPECT_EQ(app->m_pDocuments->Documents().size(), 1u);
  EXPECT_EQ(doc->Views().size(), 1u);

  // A simulation holding the layer keeps its last frame open.
  doc->m_nLockCount = 1;
  // Subwindows without a view are passed over, so only a frame that still shows the document is
  // asked to close. The cast relies on each subwindow being a RasterWindow.
  for (QMdiSubWindow* sub : window->mdiArea()->subWindowList())
    if (static_cast<RasterWindow*>(sub)->view()) sub->close();
  // Nothing is meant to change, so there is no condition to wait for; one round of events gives a
  // wrongly accepted close the chance to show.
  QApplication::processEvents();
  EXPECT_EQ(frameCount(), 1);
  EXPECT_EQ(takeBoxes(), Texts{"Warning: Cannot close document during a simulation"});
  // The lock has to go before the next part, or its warning would come up again in place of the
  // question about saving.
  doc->m_nLockCount = 0;

  // A modified document asks first; Cancel keeps it, No closes it unsaved.
  doc->SetModifiedFlag(1);
  // -1 stands for Cancel and 0 for No in the answer given to the save question.
  saveAnswer = -1;
  for (QMdiSubWindow* sub : window->mdiArea()->subWindowList())
    if (static_cast<RasterWindow*>(sub)->view()) sub->close();
  QApplication::processEvents();
  EXPECT_EQ(frameCount(), 1);
  EXPECT_EQ(takeBoxes(), Texts{"Save changes to Marbo1?"});
  saveAnswer = 0;
  for (QMdiSubWindow* sub : window->mdiArea()->subWindowList())
    if (static_cast<RasterWindow*>(sub)->view()) sub->close();
  // Here the count does change, so the test waits for it. The last frame takes the document with
  // it, and the menus fall back to the three shown without one.
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 0; }));
  EXPECT_TRUE(app->m_pDocuments->Documents().empty());
  EXPECT_EQ(visibleMenus(*window), (Texts{"&File", "&View", "&Help"}));
}

TEST_F(MainWindowTest, MinimizeAllAndTile) {
  window->fileNew();
  window->fileNew();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 2; }));
  // A 100 x 100 layer (aspect 1.0) in a wide client area: side by side.
  window->resize(1000, 500);
  QApplication::processEvents();
  window->windowTile();
  QApplication::processEvents();
  // Creation order keeps frames[0] and frames[1] the same two windows through both tilings,
  // whichever of them is active.
  auto frames = window->mdiArea()->subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(frames.size(), 2);
  // Side by side means equal tops and different lefts; stacked, checked further down, is the
  // reverse. No exact sizes are compared, since they depend on the style's frames.
  EXPECT_EQ(frames[0]->geometry().top(), frames[1]->geometry().top());
  EXPECT_LT(frames[0]->geometry().left(), frames[1]->geometry().left());
  savePicture(window.get(), "main_window_tile_side_by_side");
  // A tall client area: one above the other.
  window->resize(500, 900);
  QApplication::processEvents();
  window->windowTile();
  QApplication::processEvents();
  EXPECT_EQ(frames[0]->geometry().left(), frames[1]->geometry().left());
  EXPECT_LT(frames[0]->geometry().top(), frames[1]->geometry().top());
  savePicture(window.get(), "main_window_tile_stacked");

  window->action(32774)->trigger();
  QApplication::processEvents();
  for (QMdiSubWindow* f : frames) EXPECT_TRUE(f->isMinimized());
  savePicture(window.get(), "main_window_minimized");
}

TEST_F(MainWindowTest, ReloadWithoutAModelFileReportsThroughTheBox) {
  window->fileNew();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 1; }));
  window->action(32793)->trigger();  // Reload, with no model file
  EXPECT_EQ(takeBoxes(), (Texts{"Error setting up MARBO model. Cannot setup model as specified"}));
}

TEST_F(MainWindowTest, OpenedRastersEnterTheRecentFilesOfTheProfile) {
  // Starts from an empty list, so the file opened below must become entry 1 and no earlier entry
  // can disturb the comparison.
  desktop.SaveRecentFiles({});
  const std::string path = std::filesystem::current_path().string() + "/recent.asc";
  // The smallest useful grid file: a header for 2 columns and 1 row, then the two values.
  std::ofstream(path) << "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n";
  window->fileOpenRecent(path);
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 1; }));
  EXPECT_EQ(window->windowTitle().toStdString(), "marbo - recent.asc");
  Texts entries;
  for (QAction* a : menuNamed(*window, "&File")->actions())
    if (a->property("recentFile").isValid()) entries.push_back(a->text().toStdString());
  // The label is the entry's number as a mnemonic, then the full path, while the window title
  // shows only the file name.
  EXPECT_EQ(entries, Texts{"&1 " + path});
  EXPECT_FALSE(window->action(57616)->isVisible());  // the placeholder gives way
  // Kept in the profile for the next start.
  EXPECT_EQ(desktop.LoadRecentFiles(), Texts{path});
  savePicture(window.get(), "main_window_recent_raster");
}

TEST_F(MainWindowTest, AboutBox) {
  std::string title, text;
  // The box holds up the trigger call below until it is closed, so the closing has to be queued
  // beforehand; the timer then fires inside the box's own event loop. Capturing by reference is
  // sound because both strings outlive that call. If no box is found, the title stays empty and
  // the checks fail.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        title = box->windowTitle().toStdString();
        text = box->text().toStdString();
        savePicture(box, "about_box");
        box->accept();
      }
  });
  window->action(57664)->trigger();
  EXPECT_EQ(title, "About marbo");
  EXPECT_EQ(text, "Marbo Version 3.4");
}

TEST_F(MainWindowTest, BoxesFromAnotherThreadWaitForTheInterfaceThreadOrTheStop) {
  // While the run goes on, the worker's box is shown on this thread and answered.
  sim_set_state(SIM_RUNNING);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    report_error("from the simulation thread", nullptr);
    done = true;
  });
  // Pumping events is what lets this thread show the box. The flag is set after report_error
  // returns, so it also proves that the worker was released; a plain join here would block the
  // thread that has to answer.
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(takeBoxes(), Texts{"from the simulation thread"});

  // A stopped run ends the wait even though this thread shows nothing meanwhile.
  done = false;
  std::thread second([&] {
    report_error("after the stop", nullptr);
    done = true;
  });
  // Sleeping instead of pumping keeps the box from being shown, so the worker must still be
  // waiting after 100 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  sim_set_state(SIM_STOPPED);
  // Returns only if the stop released the worker; no events are handled between the stop and this
  // join.
  second.join();
  EXPECT_TRUE(done.load());
  QApplication::processEvents();  // the posted box still arrives, harmlessly
  EXPECT_EQ(takeBoxes(), Texts{"after the stop"});
}

}  // namespace
