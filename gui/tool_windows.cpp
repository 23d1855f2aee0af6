/*
 * Keeps at most one open dialog per tool kind and routes each request through a table of function
 * pointers, kKinds, indexed by the kind. ToolWindows itself knows nothing of the individual
 * dialogs: it looks up the open window, then calls the table's entry if there is one. Requests for
 * a kind with no open window do nothing, except raiseOrCreate, which makes one. The slots are
 * guarded pointers that become null when a dialog is deleted.
 */
#include "gui/tool_windows.h"

#include "app/marbo_doc.h"
#include "forms/model_dialog_forms.h"
#include "gui/dialogs/import_dialog.h"
#include "gui/dialogs/legend_dialog.h"
#include "gui/dialogs/sim_control_dialog.h"
#include "gui/dialogs/sim_probe_dialog.h"
#include "gui/dialogs/view_properties_dialog.h"

namespace {

// Shows a window on top of the others.
void raise_window(QDialog* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

// Returns its argument so that a table entry can make, show and hand back a dialog in one
// expression.
QDialog* shown(QDialog* window) {
  raise_window(window);
  return window;
}

// Null for a null document or one of another kind. The cast needs a document whose derived part
// still exists, so forget must be called before its destruction reaches the base class.
CRasterImageDoc* image_doc(CRasterDoc* doc) { return dynamic_cast<CRasterImageDoc*>(doc); }

// A form that follows the active document and forgets a closing one.
template <class W>
void retarget_form(QDialog* window, CRasterDoc* doc) {
  // A document that is no raster image leaves the form on its present one. The static_cast is
  // unchecked: W must be the class that the same table row makes.
  if (CRasterImageDoc* image = image_doc(doc)) static_cast<W*>(window)->form().SetDocument(image);
}

template <class W>
void forget_form(QDialog* window, CRasterDoc* doc) {
  if (CRasterImageDoc* image = image_doc(doc))
    static_cast<W*>(window)->form().ForgetDocument(image);
}

// What each kind does; a null entry: the kind has nothing to do there.
struct ToolKind {
  // Makes the window on the document and shows it; null when it cannot be made.
  QDialog* (*make)(CRasterDoc* doc, const ToolWindows::ControlModel& model);
  void (*retarget)(QDialog* window, CRasterDoc* doc);
  void (*forget)(QDialog* window, CRasterDoc* doc);
  void (*close)(QDialog* window);
  void (*refresh)(QDialog* window);
};

// An empty model function passes a null model to Open. When Open refuses, the dialog is deleted at
// once, as no slot points at it yet.
QDialog* make_control(CRasterDoc* doc, const ToolWindows::ControlModel& model) {
  auto* window = new SimControlDialog();
  if (window->Open(doc, model ? model() : nullptr)) return window;
  delete window;
  return nullptr;
}

QDialog* make_probe(CRasterDoc* doc, const ToolWindows::ControlModel&) {
  auto* window = new SimProbeDialog();
  if (window->Open(dynamic_cast<CMarboDoc*>(doc), &program_simulation_model())) return window;
  delete window;
  return nullptr;
}

// In the order of ToolWindow.
const ToolKind kKinds[kToolWindowCount] = {
    // Simulation Control: the headless control keeps its documents and closes its window.
    {make_control, nullptr, nullptr, nullptr, nullptr},
    // Simulation Probe
    {make_probe, nullptr, nullptr, [](QDialog*) { CSimProbe::Instance().Close(); },
     [](QDialog*) { CSimProbe::Instance().Refresh(); }},
    // Raster View Properties
    {[](CRasterDoc* doc, const ToolWindows::ControlModel&) {
       return shown(new ViewPropertiesDialog(image_doc(doc)));
     },
     retarget_form<ViewPropertiesDialog>, forget_form<ViewPropertiesDialog>,
     [](QDialog* w) { static_cast<ViewPropertiesDialog*>(w)->form().CallOnCancel(); }, nullptr},
    // Legend
    {[](CRasterDoc* doc, const ToolWindows::ControlModel&) {
       return shown(new LegendDialog(image_doc(doc)));
     },
     retarget_form<LegendDialog>, forget_form<LegendDialog>, [](QDialog* w) { w->reject(); },
     [](QDialog* w) { static_cast<LegendDialog*>(w)->form().UpdateCursorValue(); }},
    // Import Data
    {[](CRasterDoc* doc, const ToolWindows::ControlModel&) {
       return shown(new ImportDataDialog(dynamic_cast<CVornDoc*>(doc)));
     },
     nullptr, nullptr, [](QDialog* w) { w->close(); }, nullptr},
};

// The kind's numeric value is the row number, so reordering either the enum or the table alone
// would send calls to the wrong dialog and break the casts.
const ToolKind& kind_of(ToolWindow kind) { return kKinds[static_cast<int>(kind)]; }

}  // namespace

ToolWindows::ToolWindows(ControlModel controlModel) : controlModel_(std::move(controlModel)) {}

QDialog* ToolWindows::window(ToolWindow kind) const {
  QDialog* open = windows_[static_cast<int>(kind)].data();
  // A closed dialog can remain allocated until its deferred deletion runs; being hidden, it
  // already counts as closed, so a new one can be made meanwhile.
  return open && !open->isHidden() ? open : nullptr;
}

bool ToolWindows::raiseOrCreate(ToolWindow kind, CRasterDoc* doc) {
  if (QDialog* open = window(kind)) {
    raise_window(open);
    return true;
  }
  // The slot is written only after make returns, so window(kind) does not find the new dialog
  // while it is being built. A refusal stores null.
  QDialog* made = kind_of(kind).make(doc, controlModel_);
  windows_[static_cast<int>(kind)] = made;
  return made != nullptr;
}

void ToolWindows::retarget(ToolWindow kind, CRasterDoc* doc) {
  QDialog* open = window(kind);
  if (open && kind_of(kind).retarget) kind_of(kind).retarget(open, doc);
}

void ToolWindows::forget(ToolWindow kind, CRasterDoc* doc) {
  QDialog* open = window(kind);
  if (open && kind_of(kind).forget) kind_of(kind).forget(open, doc);
}

// Leaves the slot alone: once the dialog is hidden or deleted, window() stops reporting it. For
// the Simulation Control, whose entry is null, this does nothing.
void ToolWindows::close(ToolWindow kind) {
  QDialog* open = window(kind);
  if (open && kind_of(kind).close) kind_of(kind).close(open);
}

// Clears only the pointer; the dialog is neither closed nor deleted here.
void ToolWindows::dropWindow(ToolWindow kind) { windows_[static_cast<int>(kind)] = nullptr; }

void ToolWindows::refresh(ToolWindow kind) {
  QDialog* open = window(kind);
  if (open && kind_of(kind).refresh) kind_of(kind).refresh(open);
}
