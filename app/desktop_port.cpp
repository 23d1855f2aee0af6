/*
 * Holds the current desktop port and routes the hooks of the lower libraries to it. The hooks look
 * up desktop_port() when they fire instead of remembering a port, so they follow whatever is
 * installed. Removing the port clears the hooks as well, so boxes and views then have no sink
 * rather than reaching the default port. An installed port is not owned here and must outlive its
 * installation.
 */
#include "app/desktop_port.h"

#include <string>

#include "app/jpeg_snapshot.h"
#include "exchange/vorn_doc.h"
#include "models/model_hooks.h"
#include "runtime/error_report.h"

namespace {

DesktopPort g_defaultDesktop;
DesktopPort* g_desktop = &g_defaultDesktop;

// A window this build does not have: reported; true, so that the caller reports no failure.
bool report_not_in_build(const char* name) {
  const std::string text = std::string("The dialog \"") + name + "\" is not in this build";
  report_error(text.c_str(), nullptr);
  return true;
}

// The views' sink of an installed port.
class PortViewSink final : public ViewSink {
 public:
  void RequestRepaint(CVornView* view) override { desktop_port().RequestRepaint(view); }
  void ViewCreated(CVornView* view) override { desktop_port().ViewCreated(view); }
  void ViewDestroyed(CVornView* view) override { desktop_port().ViewDestroyed(view); }
};
// A static object, because g_pViewSink keeps its address for as long as a port is installed.
PortViewSink g_portViewSink;

}  // namespace

bool DesktopPort::ToolShow(ToolWindow kind, CRasterImageDoc*) {
  // Indexed by the value of ToolWindow, so the titles must stay in the order of the enumerators.
  static const char* const kTitles[kToolWindowCount] = {
      "Simulation Control", "Simulation Probe", "Raster View Properties", "Legend",
      "Import Data"};
  // The && stops at Simulation Control, which gives false with no report; the other kinds are
  // reported and give true.
  return kind != ToolWindow::SimulationControl &&
         report_not_in_build(kTitles[static_cast<int>(kind)]);
}

int DesktopPort::WriteViewJpeg(CVornView& view, const JpegRect& rect, const std::string& path,
                               int quality, double scale) {
  return WriteJpeg(jpeg_source_of_view(view), rect, path.c_str(), quality, scale);
}

DesktopPort& desktop_port() { return *g_desktop; }

void app_install_desktop_port(DesktopPort* port) {
  // The pointer changes before the hooks do, so a hook that fires during the installation already
  // finds the new port.
  g_desktop = port ? port : &g_defaultDesktop;
  if (port) {
    set_message_box_sink(
        [](const char* text, int okCancel) { return desktop_port().MessageBox(text, okCancel); });
    g_pViewSink.store(&g_portViewSink);
    model_install_dialog_hooks(
        {.neutral_closing = [](CNeutralModel* m) { desktop_port().NeutralModelClosing(m); },
         .value_evaluated = [](CDynamicValueModel* m) { desktop_port().ValueModelEvaluated(m); }});
  } else {
    set_message_box_sink(nullptr);
    g_pViewSink.store(nullptr);
    model_install_dialog_hooks({});
  }
  g_pImportDlg = nullptr;  // a desktop installed or removed has no import dialog open
}
