/*
 * Fills the File menu from top to bottom, so the order of the calls is the order of the entries. A
 * local helper registers each plain command with the main window under its numeric id, connects it
 * to a slot and appends it; the caller may then bind a key to the returned action. The entries
 * that other code must find again, such as the place for recent files, are also kept in members of
 * the window.
 */
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>

#include "gui/actions/actions.h"
#include "gui/main_window.h"

void buildFileMenu(MainWindow& w) {
  QMenu* m = w.menuBar()->addMenu(QStringLiteral("&File"));
  w.fileMenu_ = m;
  // The part of a label after the tab is only displayed. A key works once setShortcut is called on
  // the action returned here.
  auto add = [&](int id, const char* text, const char* prompt, auto slot) {
    QAction* a = w.addCommand(id, QString::fromUtf8(text), QString::fromUtf8(prompt));
    QObject::connect(a, &QAction::triggered, &w, slot);
    m->addAction(a);
    return a;
  };
  add(57600, "&New\tCtrl+N", "Create a new document\nNew", &MainWindow::fileNew)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  // The menu names Ctrl+L, but no key is bound to New2.
  add(32804, "&New2\tCtrl+L", "Create a new layer\nNew2", &MainWindow::fileNew2);
  add(57601, "&Open...\tCtrl+O", "Open an existing document\nOpen", &MainWindow::fileOpen)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  add(32801, "DryRun", "", &MainWindow::fileDryRun);
  add(57602, "&Close", "Close the active document\nClose", &MainWindow::fileClose);
  add(32770, "&Close All", "Close all documents\nClose All", &MainWindow::fileCloseAll);
  add(57603, "&Save\tCtrl+S", "Save the active document\nSave", &MainWindow::fileSave)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  add(57604, "Save &As...", "Save the active document with a new name\nSave As",
      &MainWindow::fileSaveAs);
  // A separator has no command id, so it is stored under a negated one, which cannot collide with
  // the positive ids of the commands.
  w.actions_[-57604] = m->addSeparator();  // hidden with the document commands above it
  add(57607, "&Print...\tCtrl+P", "Print the active document\nPrint", &MainWindow::filePrint)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  add(57606, "P&rint Setup...", "Change the printer and printing options\nPrint Setup",
      &MainWindow::filePrintSetup);
  m->addSeparator();
  // A placeholder: it is connected to no slot and stays disabled.
  QAction* recent = w.addCommand(57616, QStringLiteral("Recent File"),
                                 QStringLiteral("Open this document"));
  recent->setEnabled(false);
  m->addAction(recent);
  // QMenu inserts new entries before a given action, so this pointer marks a fixed place in the
  // menu.
  w.recentSeparator_ = m->addSeparator();
  QAction* exit = w.addCommand(57665, QStringLiteral("E&xit"),
                               QStringLiteral("Quit the application; prompts to save documents\nExit"));
  // Exit closes the window instead of quitting the application, so the window's close event can
  // still refuse.
  QObject::connect(exit, &QAction::triggered, &w, &QWidget::close);
  m->addAction(exit);
}
