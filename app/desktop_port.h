// The one port through which the documents and commands reach the desktop: windows (frames
// of views, minimising, tiling), the modeless dialogs and their lifecycles, message boxes,
// repaint requests and the recent-file list of the user profile. The defaults are the batch
// behaviour: nothing is shown, boxes answer OK, a window asked for reports that it is not in
// this build. Batch mode installs the headless port (the simulation control without a
// window); the desktop installs its own. The desktop's menu commands open their dialogs
// themselves (gui/desktop_commands.h).
//
// Libraries below app/ keep hooks of their own (message boxes in runtime/error_report.h,
// views in raster/vorn_view.h, the pattern models' dialogs in models/model_hooks.h);
// app_install_desktop_port wires them to the port.
#pragma once

#include <string>
#include <vector>

class CDynamicValueModel;
class CMarboDoc;
class CNeutralModel;
class CRasterImageDoc;
class CVornView;
class ImportDialogPort;
struct JpegRect;

class DesktopPort {
 public:
  virtual ~DesktopPort() = default;

  // --- the simulation control dialog
  virtual bool SimControlExists() { return false; }
  // Activates the control's window when the control exists, else creates the control with the
  // document as its refresh document; false when it cannot be created.
  virtual bool SimControlOpen(CMarboDoc*) { return false; }
  // A scenario script drives the running simulation.
  virtual bool SimControlScripted() { return false; }
  virtual void SimControlClearGlobalLists() {}
  // The control's refresh document is closing: the control forgets it.
  virtual void SimControlDocumentClosed(CMarboDoc*) {}
  // Stops a running simulation, waits for its thread and closes the dialog.
  virtual void SimControlStopAndClose() {}
  virtual void SimControlSetRefreshDocument(CMarboDoc*) {}

  // --- the simulation probe
  virtual bool ProbeExists() { return false; }
  virtual void ProbeClose() {}
  // Runs the probe's dialog initialisation again (after Reload and Marbo Model).
  virtual void ProbeRefresh() {}

  // --- Raster View Properties and Legend: exists, retarget, forget the document, close.
  // ImageDisplayShow creates the one Raster View Properties dialog on the document, or
  // activates it; false when it cannot be made. The default reports that it is not in this
  // build. ImageDisplayClear: the dialog closed, forget it.
  virtual bool ImageDisplayShow(CRasterImageDoc*);
  virtual void ImageDisplayClear() {}
  virtual bool ImageDisplayExists() { return false; }
  virtual void ImageDisplaySetDocument(CRasterImageDoc*) {}
  virtual void ImageDisplayForget(CRasterImageDoc*) {}
  virtual void ImageDisplayClose() {}
  virtual bool LegendExists() { return false; }
  virtual void LegendSetDocument(CRasterImageDoc*) {}
  virtual void LegendForget(CRasterImageDoc*) {}
  virtual void LegendClose() {}

  // --- the pattern models' dialogs
  // The neutral model is being destroyed: the dialog open on it closes as by Cancel.
  virtual void NeutralModelClosing(CNeutralModel*) {}
  // Simulation thread: the dynamic value model has a new result for the dialog graphing it.
  virtual void ValueModelEvaluated(CDynamicValueModel*) {}

  // --- windows
  // A view was made or is going away: the desktop gives it a frame, or drops its frame.
  virtual void ViewCreated(CVornView*) {}
  virtual void ViewDestroyed(CVornView*) {}
  // Any thread: queue a repaint of the view's window.
  virtual void RequestRepaint(CVornView*) {}
  // Minimises the frames of the document's views without activating them.
  virtual void MinimizeViews(CMarboDoc*) {}
  // Minimises the application's main window.
  virtual void MinimizeMainWindow() {}
  // Tiles the document windows after the rule of the Tile command.
  virtual void TileWindows(CMarboDoc*) {}
  // Writes a JPEG picture of the active view; 0 without one.
  virtual int WriteActiveViewJpeg(const std::string&) { return 0; }
  // Writes a JPEG picture of a document view (WriteJpeg's arguments and result; any thread).
  // The desktop repaints a view with a full redraw pending first and reads its window's
  // state; the default writes the headless view.
  virtual int WriteViewJpeg(CVornView& view, const JpegRect& rect, const std::string& path,
                            int quality, double scale);

  // --- message boxes (any thread): 1 for OK, 0 for Cancel; okCancel selects the buttons.
  virtual int MessageBox(const char* /*text*/, int /*okCancel*/) { return 1; }

  // --- the import dialog, as the exchange documents reach it; null when none is open.
  virtual ImportDialogPort* ImportDialog() { return nullptr; }

  // --- the recent-file list of the user profile (most recent first).
  virtual std::vector<std::string> LoadRecentFiles() { return {}; }
  virtual void SaveRecentFiles(const std::vector<std::string>&) {}
};

DesktopPort& desktop_port();
// Installs the port and wires the hooks of the libraries below to it (the message-box sink,
// the views' sink, the pattern models' dialog hooks, the import dialog). Null restores the default, which shows nothing.
void app_install_desktop_port(DesktopPort* port);
