/*
 * Builds the Window menu, whose commands arrange the document frames, and registers the two pane
 * commands that have keys but no menu entry. Commands go either to slots of the main window or
 * straight to its QMdiArea, which does the cascading and the switching between frames.
 */
#include <QAction>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

#include "app/desktop_port.h"
#include "gui/actions/actions.h"
#include "gui/main_window.h"

void buildWindowMenu(MainWindow& w) {
  QMenu* m = w.menuBar()->addMenu(QStringLiteral("&Window"));
  w.windowMenu_ = m;
  // The slot parameter is generic, so a member function of MainWindow and a lambda both fit. The
  // window is the context object in either case, so the connection ends with it.
  auto add = [&](int id, const char* text, const char* prompt, auto slot) {
    QAction* a = w.addCommand(id, QString::fromUtf8(text), QString::fromUtf8(prompt));
    QObject::connect(a, &QAction::triggered, &w, slot);
    m->addAction(a);
    return a;
  };
  add(57648, "&New Window", "Open another window for the active document\nNew Window",
      &MainWindow::windowNew);
  // The lambda asks for the area when it is triggered and not while the menu is built.
  add(57650, "&Cascade", "Arrange windows so they overlap\nCascade Windows",
      [&w] { w.mdiArea()->cascadeSubWindows(); });
  add(57651, "&Tile", "Arrange windows as non-overlapping tiles\nTile Windows",
      &MainWindow::windowTile);
  add(57649, "&Arrange Icons", "Arrange icons at the bottom of the window\nArrange Icons",
      [&w] {
        // The area lays minimised frames out along its bottom; showing them again re-arranges.
        for (QMdiSubWindow* sub : w.mdiArea()->subWindowList())
          if (sub->isMinimized()) sub->showMinimized();
      });
  add(32774, "Minimize All", "Minimize All Documents", &MainWindow::windowMinimizeAll);
  add(32794, "Minimize Initial State", "Minimize Initial State Documents",
      &MainWindow::windowMinimizeInitialState);
  add(32795, "Minimize Static", "Minimize Static Documents", &MainWindow::windowMinimizeStatic);
  add(32773, "Name Document", "Give a new name to a document",
      [&w] { w.openDialog(DesktopDialog::NameDocument); });
  // Next and previous pane; the main window holds them so they work in every frame.
  QAction* next = w.addCommand(57680, QStringLiteral("Next Pane"),
                               QStringLiteral("Switch to the next window pane\nNext Pane"));
  next->setShortcut(QKeySequence(Qt::Key_F6));
  QObject::connect(next, &QAction::triggered, w.mdiArea(), &QMdiArea::activateNextSubWindow);
  // A shortcut works only if its action belongs to a widget. Next Pane is in no menu, so without
  // this line F6 would do nothing; the same holds for Prev Pane below.
  w.addAction(next);
  QAction* prev = w.addCommand(57681, QStringLiteral("Prev Pane"),
                               QStringLiteral("Switch back to the previous window pane\nPrevious Pane"));
  prev->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
  QObject::connect(prev, &QAction::triggered, w.mdiArea(), &QMdiArea::activatePreviousSubWindow);
  w.addAction(prev);
}
