/*
 * Builds the Exchange, StaticModels, DynamicModels and CustomModels menus from short tables in
 * which each entry names the dialog it opens. Commands that have a slot of their own in the main
 * window are first built like the rest and then switched over by retarget, which therefore has to
 * follow the call that registers their ids.
 */
#include <QAction>
#include <QMenuBar>

#include "app/desktop_port.h"
#include "gui/actions/actions.h"
#include "gui/main_window.h"

namespace {

// For an entry that is retargeted afterwards the dialog value has no effect, as with MarboModel in
// 32786 and 32800.
struct Entry {
  int id;
  const char* text;
  const char* prompt;
  DesktopDialog dialog;
};

QMenu* addDialogMenu(MainWindow& w, const char* title, std::initializer_list<Entry> entries) {
  QMenu* m = w.menuBar()->addMenu(QString::fromUtf8(title));
  for (const Entry& e : entries) {
    QAction* a = w.addCommand(e.id, QString::fromUtf8(e.text), QString::fromUtf8(e.prompt));
    // The lambda runs long after this function has returned, when the initializer list behind e is
    // gone, so it captures a copy of the value and not e itself.
    const DesktopDialog dialog = e.dialog;
    QObject::connect(a, &QAction::triggered, &w, [&w, dialog] { w.openDialog(dialog); });
    m->addAction(a);
  }
  return m;
}

// The commands of a menu that do their own work rather than open a dialog of the table.
void retarget(MainWindow& w, int id, void (MainWindow::*slot)()) {
  // The id must already be registered, because the action is used without a test for null.
  QAction* a = w.action(id);
  // Qt calls all the receivers of a signal, so without this step one click would open the dialog
  // and then run the slot as well.
  QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
  QObject::connect(a, &QAction::triggered, &w, slot);
}

}  // namespace

void buildModelMenus(MainWindow& w) {
  using D = DesktopDialog;
  w.exchangeMenu_ = addDialogMenu(
      w, "Exchange",
      {{32775, "Server Port", "Change the port address for serving images", D::ServerPort},
       {32776, "Import Data", "Import images from another application", D::ImportData}});
  w.staticMenu_ = addDialogMenu(
      w, "StaticModels",
      {{32777, "Neutral Model", "Create Neutral Models", D::NeutralModel},
       {32778, "Fractal Model", "Create Fractal Models", D::FractalModel},
       {32779, "Site Model", "Create Site Specific Models", D::SiteModel},
       {32780, "Value Model", "Create Value Models", D::ValueModel},
       {32781, "Align Layer", "", D::AlignLayer},
       {32803, "Resize Layer", "Resize a layer keeping same resolution", D::ResizeLayer},
       {32806, "Rescale Layer", "Rescale grid cell size of a layer keeping same extent",
        D::RescaleLayer}});
  // Neutral Model is the only static command with its own slot; the other six keep the dialog of
  // their row.
  retarget(w, 32777, &MainWindow::neutralModel);
  w.dynamicMenu_ = addDialogMenu(
      w, "DynamicModels",
      {{32782, "Dynamic Site Model", "Create Dynamic Site Specific Models", D::DynamicSiteModel},
       {32783, "Dynamic Value Model", "Create Dynamic Value Models", D::DynamicValueModel},
       {32784, "Model Output", "Control file output of current model", D::ModelOutput},
       {32785, "Marbo Model", "Manage and reload current dynamic model", D::MarboModel},
       {32786, "Simulate", "Simulation Control", D::MarboModel},
       {32797, "Simulation Probe", "Probe the dynamic state of a landscape event",
        D::SimulationProbe},
       {32800, "Model Report", "Generate a model report (marboModelReport.txt)", D::MarboModel},
       {32805, "Simulation Priority", "Set simulation engine priority",
        D::SimulationPriority}});
  retarget(w, 32785, &MainWindow::marboModel);
  retarget(w, 32786, &MainWindow::simulate);
  retarget(w, 32797, &MainWindow::simulationProbe);
  retarget(w, 32800, &MainWindow::modelReport);
  // Reload is a toolbar command only.
  QAction* reload = w.addCommand(32793, QStringLiteral("Reload"),
                                 QStringLiteral("Reload current dynamic model"));
  // The action is added to no menu here, so it is reached through its id 32793.
  QObject::connect(reload, &QAction::triggered, &w, &MainWindow::reloadModel);
  w.customMenu_ = addDialogMenu(
      w, "CustomModels",
      {{32796, "VariableRetention", "Create variable retention patterns", D::VariableRetention}});
}
