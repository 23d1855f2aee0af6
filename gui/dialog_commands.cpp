// The dialogs the menu commands open on the active document, through the desktop port.
#include <QDialog>
#include <memory>

#include "app/desktop_port.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "forms/fractal_form.h"
#include "forms/neutral_form.h"
#include "forms/site_form.h"
#include "forms/value_form.h"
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
#include "simcontrol/run_settings.h"

namespace {

// Shows a modeless window on top; it deletes itself when closed.
bool show_window(QDialog* dialog) {
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return true;
}

CMarboModel& simulation_model() { return program_simulation_model(); }

}  // namespace

bool QtDesktop::NeutralDialogOpen(CMarboDoc* doc) {
  return doc && neutral_dialog_open(*doc);
}

void QtDesktop::NeutralModelClosing(CNeutralModel* model) { neutral_model_closing(model); }

void QtDesktop::ValueModelEvaluated(CDynamicValueModel* model) { value_model_evaluated(model); }

bool QtDesktop::OpenDialog(DesktopDialog dialog, CMarboDoc* doc) {
  if (!window_) return DesktopPort::OpenDialog(dialog, doc);
  CMarboApp& app = window_->app();
  QWidget* parent = window_;
  using D = DesktopDialog;
  switch (dialog) {
    case D::NewLayer: {
      NewLayerDialog d(app, doc, parent);
      d.exec();
      return true;
    }
    case D::NameDocument:
      if (!doc) return true;
      NameDialog(*doc, parent).exec();
      return true;
    case D::SimulationPriority:
      SimPriorityDialog(g_simControl, parent).exec();
      return true;
    default:
      break;
  }
  if (!doc) return true;  // the document commands need an active document
  switch (dialog) {
    case D::NeutralModel: {
      CNeutralModel* model = document_neutral_model(*doc);
      return model && show_window(new NeutralDialog(*doc, *model, nullptr));
    }
    case D::FractalModel: {
      CFractalModel* model = document_fractal_model(*doc);
      if (!model) return false;
      FractalDialog(*doc, *model, parent).exec();
      return true;
    }
    case D::SiteModel:
    case D::DynamicSiteModel: {
      CDynamicSiteModel* model = document_site_model(*doc);
      if (!model) return false;
      SiteDialog(app, *doc, *model, simulation_model(), dialog == D::DynamicSiteModel, parent)
          .exec();
      return true;
    }
    case D::ValueModel:
    case D::DynamicValueModel:
      return show_window(
          new ValueDialog(app, *doc, simulation_model(), dialog == D::DynamicValueModel));
    case D::Histogram:
    case D::Histogram2:
      return show_window(new HistogramDialog(app, simulation_model(),
                                             static_cast<int>(doc->m_raster.GetRows()),
                                             static_cast<int>(doc->m_raster.GetCols()),
                                             dialog == D::Histogram2));
    case D::ViewProperties:
      doc->ShowImageDisplay();
      return true;
    case D::Legend:
      return ToolShow(ToolWindow::Legend, doc);
    case D::AlignLayer:
      AlignLayerDialog(*doc, parent).exec();
      return true;
    case D::ResizeLayer:
      ResizeLayerDialog(*doc, parent).exec();
      return true;
    case D::RescaleLayer:
      RescaleLayerDialog(*doc, parent).exec();
      return true;
    case D::ServerPort:
      ServerPortDialog(*doc, parent).exec();
      return true;
    case D::ImportData:
      return ToolShow(ToolWindow::ImportData, doc);
    case D::MarboModel:
      MarboSetupDialog(app, simulation_model(), parent).exec();
      return true;
    case D::SimulationProbe:
      return ToolShow(ToolWindow::SimulationProbe, doc);
    case D::ModelOutput:
      OutputControlDialog(*doc, simulation_model(), parent).exec();
      return true;
    case D::VariableRetention:
      VrDialog(simulation_model(), parent).exec();
      return true;
    default:
      return DesktopPort::OpenDialog(dialog, doc);
  }
}
