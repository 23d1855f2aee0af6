#include "app/desktop_port.h"

#include <string>

#include "app/jpeg_snapshot.h"
#include "exchange/vorn_doc.h"
#include "models/model_hooks.h"
#include "runtime/error_report.h"

namespace {

DesktopPort g_defaultDesktop;
DesktopPort* g_desktop = &g_defaultDesktop;

// The views' sink of an installed port.
class PortViewSink final : public ViewSink {
 public:
  void RequestRepaint(CVornView* view) override { desktop_port().RequestRepaint(view); }
  void ViewCreated(CVornView* view) override { desktop_port().ViewCreated(view); }
  void ViewDestroyed(CVornView* view) override { desktop_port().ViewDestroyed(view); }
};
PortViewSink g_portViewSink;

}  // namespace

bool DesktopPort::ImageDisplayShow(CRasterImageDoc*) {
  report_error("The dialog \"Raster View Properties\" is not in this build", nullptr);
  return true;  // reported already: the caller reports no creation failure
}

int DesktopPort::WriteViewJpeg(CVornView& view, const JpegRect& rect, const std::string& path,
                               int quality, double scale) {
  return WriteJpeg(jpeg_source_of_view(view), rect, path.c_str(), quality, scale);
}

DesktopPort& desktop_port() { return *g_desktop; }

void app_install_desktop_port(DesktopPort* port) {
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
  g_pImportDlg = g_desktop->ImportDialog();
}
