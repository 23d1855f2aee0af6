/*
 * Describes the commands of the main window in one table and builds menus, toolbar and shortcuts
 * from it. The order of the rows is both the order of the entries within a menu and the order of
 * the buttons. A triggered action goes through run_desktop_command, which calls the row's handler
 * and reports the row's failure text when the handler returns false. Many handlers are instances
 * of small templates that fetch the active document, open a dialog on it and then call
 * afterCommand, so a new command usually needs one opening function and one row.
 */
#include "gui/desktop_commands.h"

#include <QAction>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWhatsThis>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "forms/fractal_form.h"
#include "forms/model_dialog_forms.h"
#include "forms/neutral_form.h"
#include "forms/site_form.h"
#include "gui/dialogs/fractal_dialog.h"
#include "gui/dialogs/histogram_dialog.h"
#include "gui/dialogs/import_dialog.h"
#include "gui/dialogs/layer_tool_dialogs.h"
#include "gui/dialogs/model_dialogs.h"
#include "gui/dialogs/neutral_dialog.h"
#include "gui/dialogs/site_dialog.h"
#include "gui/dialogs/value_dialog.h"
#include "gui/dialogs/vr_dialog.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "runtime/error_report.h"
#include "simcontrol/run_settings.h"

namespace {

// --- the handlers

// A main-window slot as a handler.
template <void (MainWindow::*slot)()>
bool call(MainWindow& w) {
  (w.*slot)();
  // The slot returns nothing, so a row that uses this template cannot report a failure text; the
  // slot has to report its own errors.
  return true;
}

// A command that opens a dialog; the main window then follows the documents.
template <bool (*open)(MainWindow&, CMarboDoc*)>
bool opens(MainWindow& w) {
  // The document may be null here, and the opening function has to cope with that. The result is
  // kept so that afterCommand runs whether or not the dialog was made.
  const bool made = open(w, w.activeDocument());
  w.afterCommand();
  return made;
}

// A dialog on the active document; nothing without one.
template <bool (*open)(MainWindow&, CMarboDoc&)>
bool opens_on_document(MainWindow& w) {
  CMarboDoc* doc = w.activeDocument();
  // Having no document counts as success. Histogram without a document, for instance, returns
  // true, so its "Error creating histogram dialog" is not shown.
  const bool made = !doc || open(w, *doc);
  w.afterCommand();
  return made;
}

// Runs a modal dialog to its end.
bool run_modal(QDialog&& dialog) {
  // The dialog is a temporary of the caller's expression and lives until that expression ends,
  // which covers the whole of exec. The result of exec is dropped, so cancelling a dialog is not a
  // failure.
  dialog.exec();
  return true;
}

// The handlers ask for the model at each use; no reference to it is stored in this file.
CMarboModel& simulation() { return program_simulation_model(); }

bool new_layer(MainWindow& w, CMarboDoc* doc) {
  return run_modal(NewLayerDialog(w.app(), doc, &w));
}

bool name_document(MainWindow& w, CMarboDoc& doc) { return run_modal(NameDialog(doc, &w)); }

// The unused document parameter is there to match the signature that opens expects.
bool simulation_priority(MainWindow& w, CMarboDoc*) {
  return run_modal(SimPriorityDialog(g_simControl, &w));
}

bool neutral_model(MainWindow&, CMarboDoc& doc) {
  // A null model makes the handler return false, and the row's "Error creating neutral model
  // dialog" is then reported.
  CNeutralModel* model = document_neutral_model(doc);
  // The dialog is made on the heap because show_window returns at once while the dialog stays
  // open.
  return model && show_window(new NeutralDialog(doc, *model, nullptr));
}

// One neutral dialog per document.
bool neutral_model_once(MainWindow& w) {
  // A second request is refused with its own message and returns true, so that the row's failure
  // text does not follow as a second box. Without a document the test is skipped and
  // opens_on_document does nothing but call afterCommand.
  if (CMarboDoc* doc = w.activeDocument(); doc && neutral_dialog_open(*doc)) {
    report_error("Cannot create more than one neutral model per raster view", nullptr);
    w.afterCommand();
    return true;
  }
  return opens_on_document<neutral_model>(w);
}

bool fractal_model(MainWindow& w, CMarboDoc& doc) {
  CFractalModel* model = document_fractal_model(doc);
  // Without a model this returns false as well, but the row of Fractal Model has no failure text,
  // so run_desktop_command adds no message.
  return model && run_modal(FractalDialog(doc, *model, &w));
}

// Site Model uses the instance with false and Dynamic Site Model the one with true. Both edit the
// same model of the document; only the flag given to the dialog differs.
template <bool dynamic>
bool site_model(MainWindow& w, CMarboDoc& doc) {
  CDynamicSiteModel* model = document_site_model(doc);
  return model && run_modal(SiteDialog(w.app(), doc, *model, simulation(), dynamic, &w));
}

// False for Value Model and true for Dynamic Value Model. Unlike the site dialog this one is not
// modal, so the main window stays usable beside it.
template <bool dynamic>
bool value_model(MainWindow& w, CMarboDoc& doc) {
  return show_window(new ValueDialog(w.app(), doc, simulation(), dynamic));
}

// False for Histogram and true for Histogram2. The dialog receives the grid size of the active
// document as plain numbers and not the document itself.
template <bool expression>
bool histogram(MainWindow& w, CMarboDoc& doc) {
  return show_window(new HistogramDialog(w.app(), simulation(),
                                         static_cast<int>(doc.m_raster.GetRows()),
                                         static_cast<int>(doc.m_raster.GetCols()), expression));
}

// The document reports its own failure.
bool view_properties(MainWindow&, CMarboDoc& doc) {
  doc.ShowImageDisplay();
  return true;
}

// The result of ToolShow is the result of the command, so a false brings up the failure text of
// the row.
bool legend(MainWindow& w, CMarboDoc& doc) { return w.desktop().ToolShow(ToolWindow::Legend, &doc); }

// One template serves Align, Resize and Rescale Layer; a dialog type fits if it can be built from
// a document and a parent widget.
template <typename Dialog>
bool layer_tool(MainWindow& w, CMarboDoc& doc) {
  return run_modal(Dialog(doc, &w));
}

bool server_port(MainWindow& w, CMarboDoc& doc) { return run_modal(ServerPortDialog(doc, &w)); }

bool import_data(MainWindow& w, CMarboDoc& doc) {
  return w.desktop().ToolShow(ToolWindow::ImportData, &doc);
}

bool marbo_setup(MainWindow& w, CMarboDoc&) {
  return run_modal(MarboSetupDialog(w.app(), simulation(), &w));
}

// The probe shows the model as the setup left it.
bool marbo_model(MainWindow& w) {
  // This does not go through opens_on_document, because the probe has to be refreshed after the
  // modal setup has ended and before afterCommand. Without a document the setup is skipped, but an
  // open probe is still refreshed.
  CMarboDoc* doc = w.activeDocument();
  if (doc) marbo_setup(w, *doc);
  if (w.desktop().ToolOpen(ToolWindow::SimulationProbe))
    w.desktop().ToolRefresh(ToolWindow::SimulationProbe);
  w.afterCommand();
  return true;
}

bool simulation_probe(MainWindow& w, CMarboDoc& doc) {
  return w.desktop().ToolShow(ToolWindow::SimulationProbe, &doc);
}

bool model_output(MainWindow& w, CMarboDoc& doc) {
  return run_modal(OutputControlDialog(doc, simulation(), &w));
}

bool variable_retention(MainWindow& w, CMarboDoc&) { return run_modal(VrDialog(simulation(), &w)); }

bool close_window(MainWindow& w) {
  // The window may refuse to close; that is no failure of the command, so the result of close is
  // ignored.
  w.close();
  return true;
}

bool toggle_status_bar(MainWindow& w) {
  // Qt changes the check mark before it emits toggled, so isChecked already gives the new state:
  // unticking the entry reads false here and hides the bar.
  w.statusBar()->setVisible(w.action(59393)->isChecked());
  return true;
}

bool cascade(MainWindow& w) {
  w.mdiArea()->cascadeSubWindows();
  return true;
}

bool arrange_icons(MainWindow& w) {
  // The area lays minimised frames out along its bottom; showing them again re-arranges.
  for (QMdiSubWindow* sub : w.mdiArea()->subWindowList())
    if (sub->isMinimized()) sub->showMinimized();
  return true;
}

bool next_pane(MainWindow& w) {
  w.mdiArea()->activateNextSubWindow();
  return true;
}

bool previous_pane(MainWindow& w) {
  w.mdiArea()->activatePreviousSubWindow();
  return true;
}

bool context_help(MainWindow&) {
  QWhatsThis::enterWhatsThisMode();
  return true;
}

// --- the table

using M = DesktopMenu;
using W = MainWindow;
// Short names for the table. Building the actions does not read these two flags; it looks only at
// kDisabled and kCheckable.
constexpr unsigned kShown = kShownWithDocument, kEnabled = kEnabledWithDocument;
// The values of QStyle::StandardPixmap start at 0, so -1 cannot be mistaken for an icon.
constexpr int kNone = -1;

// The toolbar takes its buttons in this order: File's, Help's, Window's, then the model's.
const DesktopCommand kCommands[] = {
    // id, menu, text, accelerator, prompt, failure, handler, flags, toolbar button
    {57600, M::File, "&New", "Ctrl+N", "Create a new document\nNew", nullptr, call<&W::fileNew>, 0,
     kNone},
    // The menu names Ctrl+L, but no key is bound to New2.
    {32804, M::File, "&New2\tCtrl+L", nullptr, "Create a new layer\nNew2", nullptr,
     opens<new_layer>, 0, QStyle::SP_FileIcon},
    {57601, M::File, "&Open...", "Ctrl+O", "Open an existing document\nOpen", nullptr,
     call<&W::fileOpen>, 0, QStyle::SP_DialogOpenButton},
    {32801, M::File, "DryRun", nullptr, "", nullptr, call<&W::fileDryRun>, 0, kNone},
    {57602, M::File, "&Close", nullptr, "Close the active document\nClose", nullptr,
     call<&W::fileClose>, kShown | kEnabled, QStyle::SP_DialogCloseButton},
    {32770, M::File, "&Close All", nullptr, "Close all documents\nClose All", nullptr,
     call<&W::fileCloseAll>, kShown | kEnabled, QStyle::SP_DialogDiscardButton},
    {57603, M::File, "&Save", "Ctrl+S", "Save the active document\nSave", nullptr,
     call<&W::fileSave>, kShown, kNone},
    {57604, M::File, "Save &As...", nullptr, "Save the active document with a new name\nSave As",
     nullptr, call<&W::fileSaveAs>, kShown | kEnabled, QStyle::SP_DialogSaveButton},
    {-57604, M::File, nullptr, nullptr, nullptr, nullptr, nullptr, kShown, kNone},
    {57607, M::File, "&Print...", "Ctrl+P", "Print the active document\nPrint", nullptr,
     call<&W::filePrint>, kShown, kNone},
    {57606, M::File, "P&rint Setup...", nullptr,
     "Change the printer and printing options\nPrint Setup", nullptr, call<&W::filePrintSetup>, 0,
     kNone},
    {-57606, M::File, nullptr, nullptr, nullptr, nullptr, nullptr, 0, kNone},
    // The place of the recent files while there are none; they go above the separator below.
    {57616, M::File, "Recent File", nullptr, "Open this document", nullptr, nullptr, kDisabled,
     kNone},
    {-57616, M::File, nullptr, nullptr, nullptr, nullptr, nullptr, 0, kNone},
    {57665, M::File, "E&xit", nullptr, "Quit the application; prompts to save documents\nExit",
     nullptr, close_window, 0, kNone},

    // No help file belongs to the program: Help Topics stays disabled.
    {57667, M::Help, "&Help Topics", nullptr, "List Help topics\nHelp Topics", nullptr, nullptr,
     kDisabled, QStyle::SP_DialogHelpButton},
    {57664, M::Help, "&About marbo...", nullptr,
     "Display program information, version number and copyright\nAbout", nullptr, call<&W::about>,
     0, kNone},
    {57669, M::None, "Help", nullptr,
     "Display help for clicked on buttons, menus and windows\nHelp", nullptr, context_help, 0,
     QStyle::SP_TitleBarContextHelpButton},

    {57648, M::Window, "&New Window", nullptr,
     "Open another window for the active document\nNew Window", nullptr, call<&W::windowNew>, 0,
     kNone},
    {57650, M::Window, "&Cascade", nullptr, "Arrange windows so they overlap\nCascade Windows",
     nullptr, cascade, 0, kNone},
    {57651, M::Window, "&Tile", nullptr, "Arrange windows as non-overlapping tiles\nTile Windows",
     nullptr, call<&W::windowTile>, 0, kNone},
    {57649, M::Window, "&Arrange Icons", nullptr,
     "Arrange icons at the bottom of the window\nArrange Icons", nullptr, arrange_icons, 0, kNone},
    {32774, M::Window, "Minimize All", nullptr, "Minimize All Documents", nullptr,
     call<&W::windowMinimizeAll>, kEnabled, QStyle::SP_TitleBarMinButton},
    {32794, M::Window, "Minimize Initial State", nullptr, "Minimize Initial State Documents",
     nullptr, call<&W::windowMinimizeInitialState>, kEnabled, QStyle::SP_TitleBarShadeButton},
    {32795, M::Window, "Minimize Static", nullptr, "Minimize Static Documents", nullptr,
     call<&W::windowMinimizeStatic>, kEnabled, QStyle::SP_TitleBarUnshadeButton},
    {32773, M::Window, "Name Document", nullptr, "Give a new name to a document", nullptr,
     opens_on_document<name_document>, 0, kNone},
    // Next and previous pane are the main window's, so their keys work in every frame.
    {57680, M::None, "Next Pane", "F6", "Switch to the next window pane\nNext Pane", nullptr,
     next_pane, 0, kNone},
    {57681, M::None, "Prev Pane", "Shift+F6",
     "Switch back to the previous window pane\nPrevious Pane", nullptr, previous_pane, 0, kNone},

    {59393, M::View, "&Status Bar", nullptr, "Show or hide the status bar\nToggle StatusBar",
     nullptr, toggle_status_bar, kCheckable, kNone},
    {32771, M::View, "Raster View Properties", nullptr, "Control Image Display Properties", nullptr,
     opens_on_document<view_properties>, kShown, kNone},
    {32772, M::View, "Show Legend", nullptr, "Show Raster Legend Information( (if any)",
     "Error creating legend display dialog", opens_on_document<legend>, kShown, kNone},
    {32799, M::View, "Histogram", nullptr, "Display histograms", "Error creating histogram dialog",
     opens_on_document<histogram<false>>, kShown, kNone},
    {32808, M::View, "Histogram2", nullptr, "Display histograms", "Error creating histogram dialog",
     opens_on_document<histogram<true>>, kShown, kNone},

    {32775, M::Exchange, "Server Port", nullptr, "Change the port address for serving images",
     nullptr, opens_on_document<server_port>, 0, kNone},
    {32776, M::Exchange, "Import Data", nullptr, "Import images from another application",
     "Creating data import control dialog", opens_on_document<import_data>, 0, kNone},

    {32777, M::StaticModels, "Neutral Model", nullptr, "Create Neutral Models",
     "Error creating neutral model dialog", neutral_model_once, 0, kNone},
    {32778, M::StaticModels, "Fractal Model", nullptr, "Create Fractal Models", nullptr,
     opens_on_document<fractal_model>, 0, kNone},
    {32779, M::StaticModels, "Site Model", nullptr, "Create Site Specific Models", nullptr,
     opens_on_document<site_model<false>>, 0, kNone},
    {32780, M::StaticModels, "Value Model", nullptr, "Create Value Models",
     "Error creating value model dialog", opens_on_document<value_model<false>>, 0, kNone},
    {32781, M::StaticModels, "Align Layer", nullptr, "", nullptr,
     opens_on_document<layer_tool<AlignLayerDialog>>, 0, kNone},
    {32803, M::StaticModels, "Resize Layer", nullptr, "Resize a layer keeping same resolution",
     nullptr, opens_on_document<layer_tool<ResizeLayerDialog>>, 0, kNone},
    {32806, M::StaticModels, "Rescale Layer", nullptr,
     "Rescale grid cell size of a layer keeping same extent", nullptr,
     opens_on_document<layer_tool<RescaleLayerDialog>>, 0, kNone},

    {32782, M::DynamicModels, "Dynamic Site Model", nullptr, "Create Dynamic Site Specific Models",
     nullptr, opens_on_document<site_model<true>>, 0, kNone},
    {32783, M::DynamicModels, "Dynamic Value Model", nullptr, "Create Dynamic Value Models",
     "Error creating dynamic value model dialog", opens_on_document<value_model<true>>, 0, kNone},
    {32784, M::DynamicModels, "Model Output", nullptr, "Control file output of current model",
     nullptr, opens_on_document<model_output>, 0, kNone},
    {32785, M::DynamicModels, "Marbo Model", nullptr, "Manage and reload current dynamic model",
     nullptr, marbo_model, 0, kNone},
    {32786, M::DynamicModels, "Simulate", nullptr, "Simulation Control", nullptr,
     call<&W::simulate>, kEnabled, QStyle::SP_MediaPlay},
    // Reload is a toolbar command only.
    {32793, M::None, "Reload", nullptr, "Reload current dynamic model", nullptr,
     call<&W::reloadModel>, kEnabled, QStyle::SP_BrowserReload},
    {32797, M::DynamicModels, "Simulation Probe", nullptr,
     "Probe the dynamic state of a landscape event", "Error creating simulation probe",
     opens_on_document<simulation_probe>, kEnabled, QStyle::SP_FileDialogContentsView},
    {32800, M::DynamicModels, "Model Report", nullptr,
     "Generate a model report (marboModelReport.txt)", nullptr, call<&W::modelReport>, 0, kNone},
    {32805, M::DynamicModels, "Simulation Priority", nullptr, "Set simulation engine priority",
     nullptr, opens<simulation_priority>, 0, kNone},

    {32796, M::CustomModels, "VariableRetention", nullptr, "Create variable retention patterns",
     nullptr, opens_on_document<variable_retention>, 0, kNone},
};

// In DesktopMenu's order.
const struct {
  // A row is found by the numeric value of its DesktopMenu, so a change in the order of the
  // enumeration needs the same change here. None has no row.
  const char* title;
  // Read through desktop_menu_needs_document; the menus themselves are created whatever its value.
  bool needsDocument;
} kMenus[kDesktopMenuCount] = {
    {"&File", false},   {"&View", false},       {"&Window", true},       {"&Help", false},
    {"Exchange", true}, {"StaticModels", true}, {"DynamicModels", true}, {"CustomModels", true},
};

}  // namespace

// Shows a dialog without waiting for it. Raising and activating also bring it to the front if it
// was already open behind another window. The constant true lets a handler return this call
// directly.
bool show_window(QDialog* dialog) {
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return true;
}

// None is tested first because it is no index into kMenus.
bool desktop_menu_needs_document(DesktopMenu menu) {
  return menu != DesktopMenu::None && kMenus[static_cast<int>(menu)].needsDocument;
}

// The span refers to a static table, so it stays valid for the whole run.
std::span<const DesktopCommand> desktop_commands() { return kCommands; }

// Separators are found too, under their negative ids: -57604 gives the row of the separator after
// Save As. An unknown id gives null.
const DesktopCommand* find_desktop_command(int id) {
  for (const DesktopCommand& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// A row without a handler does nothing. A message appears only if the handler returns false and
// the row has a text: a failed Histogram reports "Error creating histogram dialog", while a Site
// Model without a model ends silently.
void run_desktop_command(MainWindow& window, const DesktopCommand& command) {
  if (command.run && !command.run(window) && command.failure)
    report_error(command.failure, nullptr);
}

// All the menus are created before the first row is read, so the menu bar follows kMenus and the
// rows may name the menus in any order.
void build_desktop_commands(MainWindow& w) {
  for (int m = 0; m < kDesktopMenuCount; ++m)
    w.menus_[m] = w.menuBar()->addMenu(QString::fromUtf8(kMenus[m].title));
  QToolBar* bar = w.addToolBar(QStringLiteral("Standard"));
  bar->setObjectName(QStringLiteral("toolbar59392"));
  w.toolBar_ = bar;
  for (const DesktopCommand& c : kCommands) {
    QMenu* menu = c.menu == DesktopMenu::None ? nullptr : w.menus_[static_cast<int>(c.menu)];
    // A row without text is a separator. It must name a menu, since the pointer is used untested,
    // and it is stored under its negative id so that it can be found like a command.
    if (!c.text) {
      w.actions_[c.id] = menu->addSeparator();
      continue;
    }
    QString text = QString::fromUtf8(c.text);
    // Qt displays what follows the tab at the right of the entry: "&New" with "Ctrl+N" becomes
    // "&New\tCtrl+N". Next Pane is in no menu and keeps its plain text. New2 has the tab in its
    // own text and no accelerator, so it displays a key without binding one.
    if (menu && c.accelerator) text += QLatin1Char('\t') + QString::fromLatin1(c.accelerator);
    QAction* a = w.addCommand(c.id, text, QString::fromUtf8(c.prompt));
    // The portable form reads "Ctrl+N" the same way whatever the language of the user interface.
    if (c.accelerator)
      a->setShortcut(
          QKeySequence::fromString(QString::fromLatin1(c.accelerator), QKeySequence::PortableText));
    if (c.flags & kDisabled) a->setEnabled(false);
    if (c.flags & kCheckable) {
      a->setCheckable(true);
      // Set before the connection is made, so building the menus does not run the command.
      a->setChecked(true);
      // Capturing the row by reference is possible because kCommands is static and outlives the
      // actions; a copy of the table in a local variable would dangle here.
      QObject::connect(a, &QAction::toggled, &w, [&w, &c] { run_desktop_command(w, c); });
    } else if (c.run) {
      // Help Topics and the Recent File placeholder have no handler and stay unconnected.
      QObject::connect(a, &QAction::triggered, &w, [&w, &c] { run_desktop_command(w, c); });
    }
    // An action needs a widget for its key to work, so F6 and Shift+F6 are attached to the window
    // itself. Help and Reload have neither menu nor key and are reached through their buttons.
    if (menu) menu->addAction(a);
    else if (c.accelerator) w.addAction(a);
    // Button and menu entry share one action, so enabling or disabling it changes both at once.
    if (c.button != kNone) {
      a->setIcon(w.style()->standardIcon(static_cast<QStyle::StandardPixmap>(c.button)));
      bar->addAction(a);
    }
  }
}
