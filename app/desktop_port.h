// The one port through which the documents and commands reach the desktop: windows (frames
// of views, minimising, tiling), the modeless dialogs and their lifecycles, message boxes,
// repaint requests and the recent-file list of the user profile; the tool windows (one of each
// kind at a time) share one set of calls keyed by kind. The defaults are the batch behaviour:
// nothing is shown, boxes answer OK, a window asked for reports that it is not in this build.
// Batch mode installs the headless port (the simulation control without a window); the
// desktop installs its own. The desktop's menu commands open their dialogs themselves
// (gui/desktop_commands.h).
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
struct JpegRect;

// The desktop's tool windows: at most one of each kind is open at a time.
enum class ToolWindow { SimulationControl, SimulationProbe, ViewProperties, Legend, ImportData };
inline constexpr int kToolWindowCount = 5;

class DesktopPort {
 public:
  virtual ~DesktopPort() = default;

  // --- the one-per-program tool windows. ToolOpen: the kind's window is open. ToolShow raises
  // it, or makes it on the document; false when it cannot be made (the default makes no
  // Simulation Control and reports that the other windows are not in this build). ToolRetarget:
  // the active document changed and the open window shows it (the control's refresh document).
  // ToolForget: the document is closing and the open window lets go of it. ToolClose closes the
  // open window as its Cancel does (the control stops a running simulation and waits for its
  // thread first). ToolClosed: the window closed by itself, the desktop forgets it. ToolRefresh:
  // the open window reads its source again (the probe after Reload and Marbo Model).
  virtual bool ToolOpen(ToolWindow) { return false; }
  virtual bool ToolShow(ToolWindow kind, CRasterImageDoc* doc);
  virtual void ToolRetarget(ToolWindow, CRasterImageDoc*) {}
  virtual void ToolForget(ToolWindow, CRasterImageDoc*) {}
  virtual void ToolClose(ToolWindow) {}
  virtual void ToolClosed(ToolWindow) {}
  virtual void ToolRefresh(ToolWindow) {}
  // A scenario script drives the running simulation.
  virtual bool SimControlScripted() { return false; }
  virtual void SimControlClearGlobalLists() {}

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

  // --- the recent-file list of the user profile (most recent first).
  virtual std::vector<std::string> LoadRecentFiles() { return {}; }
  virtual void SaveRecentFiles(const std::vector<std::string>&) {}
};

DesktopPort& desktop_port();
// Installs the port and wires the hooks of the libraries below to it (the message-box sink,
// the views' sink, the pattern models' dialog hooks; no import dialog is open). Null restores the default, which shows nothing.
void app_install_desktop_port(DesktopPort* port);
