/*
 * Builds the View menu: a checkable entry that shows or hides the status bar, followed by four
 * entries that open the dialog named in their row.
 */
#include <QAction>
#include <QMenuBar>
#include <QStatusBar>

#include "app/desktop_port.h"
#include "gui/actions/actions.h"
#include "gui/main_window.h"

void buildViewMenu(MainWindow& w) {
  QMenu* m = w.menuBar()->addMenu(QStringLiteral("&View"));
  w.viewMenu_ = m;
  QAction* status = w.addCommand(59393, QStringLiteral("&Status Bar"),
                                 QStringLiteral("Show or hide the status bar\nToggle StatusBar"));
  status->setCheckable(true);
  status->setChecked(true);
  // The signal toggled also fires when code changes the check mark, so the bar follows in both
  // cases. It is connected after setChecked, so building the menu does not touch the bar.
  QObject::connect(status, &QAction::toggled, w.statusBar(), &QWidget::setVisible);
  m->addAction(status);
  struct Entry {
    int id;
    const char* text;
    const char* prompt;
    DesktopDialog dialog;
  };
  const Entry entries[] = {
      {32771, "Raster View Properties", "Control Image Display Properties",
       DesktopDialog::ViewProperties},
      {32772, "Show Legend", "Show Raster Legend Information( (if any)", DesktopDialog::Legend},
      {32799, "Histogram", "Display histograms", DesktopDialog::Histogram},
      {32808, "Histogram2", "Display histograms", DesktopDialog::Histogram2},
  };
  for (const Entry& e : entries) {
    QAction* a = w.addCommand(e.id, QString::fromUtf8(e.text), QString::fromUtf8(e.prompt));
    // Copied because the local table no longer exists when the action is triggered.
    const DesktopDialog dialog = e.dialog;
    QObject::connect(a, &QAction::triggered, &w, [&w, dialog] { w.openDialog(dialog); });
    m->addAction(a);
  }
}
