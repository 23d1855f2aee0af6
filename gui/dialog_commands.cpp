// The desktop port's tool windows and the pattern models' dialog hooks.
#include "app/desktop_port.h"
#include "app/marbo_doc.h"
#include "forms/neutral_form.h"
#include "forms/value_form.h"
#include "gui/desktop_commands.h"
#include "gui/dialogs/legend_dialog.h"
#include "gui/dialogs/sim_probe_dialog.h"
#include "gui/dialogs/view_properties_dialog.h"
#include "gui/qt_desktop.h"

ViewPropertiesDialog* QtDesktop::imageDisplay() const {
  return static_cast<ViewPropertiesDialog*>(imageDisplay_.data());
}

bool QtDesktop::ImageDisplayShow(CRasterImageDoc* doc) {
  if (!window_) return DesktopPort::ImageDisplayShow(doc);
  if (!imageDisplay_) imageDisplay_ = new ViewPropertiesDialog(doc);
  return show_window(imageDisplay_);
}

void QtDesktop::ImageDisplayClear() { imageDisplay_ = nullptr; }

bool QtDesktop::ImageDisplayExists() { return imageDisplay_ != nullptr; }

void QtDesktop::ImageDisplaySetDocument(CRasterImageDoc* doc) {
  if (imageDisplay_) imageDisplay()->form().SetDocument(doc);
}

void QtDesktop::ImageDisplayForget(CRasterImageDoc* doc) {
  if (imageDisplay_) imageDisplay()->form().ForgetDocument(doc);
}

void QtDesktop::ImageDisplayClose() {
  if (imageDisplay_) imageDisplay()->form().CallOnCancel();
}

void QtDesktop::NeutralModelClosing(CNeutralModel* model) { neutral_model_closing(model); }

void QtDesktop::ValueModelEvaluated(CDynamicValueModel* model) { value_model_evaluated(model); }

bool QtDesktop::ProbeExists() { return CSimProbe::Instance().IsOpen(); }

void QtDesktop::ProbeClose() { CSimProbe::Instance().Close(); }

void QtDesktop::ProbeRefresh() { CSimProbe::Instance().Refresh(); }

bool QtDesktop::LegendExists() { return legendDialog() != nullptr; }

void QtDesktop::LegendSetDocument(CRasterImageDoc* doc) {
  if (LegendDialog* d = legendDialog()) d->form().SetDocument(doc);
}

void QtDesktop::LegendForget(CRasterImageDoc* doc) {
  if (LegendDialog* d = legendDialog()) d->form().ForgetDocument(doc);
}

void QtDesktop::LegendClose() {
  if (LegendDialog* d = legendDialog()) d->reject();
}
