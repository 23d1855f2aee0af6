/*
 * Builds the Help menu and the Standard toolbar. The toolbar creates no commands of its own: it
 * looks up the actions that the menu builders registered, so a button and its menu entry are one
 * QAction with the same handler and enabled state.
 */
#include <QAction>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QWhatsThis>

#include "gui/actions/actions.h"
#include "gui/main_window.h"

void buildHelpMenu(MainWindow& w) {
  QMenu* m = w.menuBar()->addMenu(QStringLiteral("&Help"));
  w.helpMenu_ = m;
  // No help file belongs to the program: Help Topics stays disabled.
  QAction* topics = w.addCommand(57667, QStringLiteral("&Help Topics"),
                                 QStringLiteral("List Help topics\nHelp Topics"));
  topics->setEnabled(false);
  m->addAction(topics);
  QAction* about = w.addCommand(57664, QStringLiteral("&About marbo..."),
                                QStringLiteral("Display program information, version number and "
                                               "copyright\nAbout"));
  QObject::connect(about, &QAction::triggered, &w, &MainWindow::about);
  m->addAction(about);
  // Registered but not added to the menu; the toolbar picks it up by its id.
  QAction* context = w.addCommand(57669, QStringLiteral("Help"),
                                  QStringLiteral("Display help for clicked on buttons, menus and "
                                                 "windows\nHelp"));
  QObject::connect(context, &QAction::triggered, &w, [] { QWhatsThis::enterWhatsThisMode(); });
}

void buildToolBar(MainWindow& w) {
  QToolBar* bar = w.addToolBar(QStringLiteral("Standard"));
  // QMainWindow's saveState and restoreState recognise a toolbar by its object name.
  bar->setObjectName(QStringLiteral("toolbar59392"));
  w.toolBar_ = bar;
  QStyle* style = w.style();
  // The rows stand in the order of the buttons from left to right.
  const struct {
    int id;
    QStyle::StandardPixmap icon;
  } buttons[] = {
      {32804, QStyle::SP_FileIcon},
      {57601, QStyle::SP_DialogOpenButton},
      {57602, QStyle::SP_DialogCloseButton},
      {32770, QStyle::SP_DialogDiscardButton},
      {57604, QStyle::SP_DialogSaveButton},
      {57667, QStyle::SP_DialogHelpButton},
      {57669, QStyle::SP_TitleBarContextHelpButton},
      {32774, QStyle::SP_TitleBarMinButton},
      {32794, QStyle::SP_TitleBarShadeButton},
      {32795, QStyle::SP_TitleBarUnshadeButton},
      {32786, QStyle::SP_MediaPlay},
      {32793, QStyle::SP_BrowserReload},
      {32797, QStyle::SP_FileDialogContentsView},
  };
  for (const auto& b : buttons) {
    QAction* a = w.action(b.id);
    // An id that is not registered yet gives no button and no message. Run before buildWindowMenu,
    // for example, this loop would drop 32774, 32794 and 32795.
    if (!a) continue;
    // The icon belongs to the shared action, so the menu entry gets it too; an icon set earlier is
    // kept.
    if (a->icon().isNull()) a->setIcon(style->standardIcon(b.icon));
    bar->addAction(a);
  }
}
