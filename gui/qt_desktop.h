// The desktop port of the running desktop: frames for the document views in the main window's
// MDI area, minimising and tiling them, message boxes on the user-interface thread, repaint
// requests from any thread, the recent-file list in the user profile, and the tool windows
// (gui/tool_windows.h). The simulation control is the headless port's, with its window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/tool_windows.h"
#include "simcontrol/sim_control_desktop.h"

class MainWindow;
class RasterWindow;

class QtDesktop : public SimControlDesktop {
 public:
  QtDesktop() = default;
  ~QtDesktop() override;

  void setMainWindow(MainWindow* window);
  MainWindow* mainWindow() const { return window_; }

  // The framework's save question (user-interface thread): 1 Yes, 0 No, -1 Cancel.
  int askYesNoCancel(const std::string& text);

  // Tests: every box goes to the recorder instead of a QMessageBox (null: real boxes again).
  // okCancel is 0 for OK, 1 for OK and Cancel, 2 for Yes, No and Cancel (answered 1, 0, -1).
  using BoxRecorder = std::function<int(const std::string& text, int okCancel)>;
  void setBoxRecorder(BoxRecorder recorder);

  // The frame of a view; null when it has none (yet).
  RasterWindow* frameOf(CVornView* view) const;
  // Gives every view that is still waiting its frame (done once control returns to the loop).
  void makePendingFrames();

  void ViewCreated(CVornView* view) override;
  void ViewDestroyed(CVornView* view) override;
  void RequestRepaint(CVornView* view) override;
  void MinimizeViews(CMarboDoc* doc) override;
  void MinimizeMainWindow() override;
  void TileWindows(CMarboDoc* doc) override;
  int WriteActiveViewJpeg(const std::string& path) override;
  int WriteViewJpeg(CVornView& view, const JpegRect& rect, const std::string& path, int quality,
                    double scale) override;
  int MessageBox(const char* text, int okCancel) override;
  // The tool windows, kept in toolWindows(); the Simulation Control kind's control is
  // SimControlDesktop's, with its window here. Without a main window only the control opens.
  // A window made while the main window is minimised: the main window is restored while it is
  // made, then minimised again.
  bool ToolOpen(ToolWindow kind) override;
  bool ToolShow(ToolWindow kind, CRasterImageDoc* doc) override;
  void ToolRetarget(ToolWindow kind, CRasterImageDoc* doc) override;
  void ToolForget(ToolWindow kind, CRasterImageDoc* doc) override;
  void ToolClose(ToolWindow kind) override;
  void ToolClosed(ToolWindow kind) override;
  void ToolRefresh(ToolWindow kind) override;
  // Closes every open tool window (the main window closes).
  void closeToolWindows();
  ToolWindows& toolWindows() { return tools_; }
  // The pattern models' dialogs (gui/dialog_commands.cpp).
  void NeutralModelClosing(CNeutralModel* model) override;
  void ValueModelEvaluated(CDynamicValueModel* model) override;
  std::vector<std::string> LoadRecentFiles() override;
  void SaveRecentFiles(const std::vector<std::string>& files) override;

 private:
  int showBox(const std::string& text, int okCancel);

  MainWindow* window_ = nullptr;
  std::vector<CVornView*> pending_;  // views without a frame yet, in the order made
  bool makePosted_ = false;
  BoxRecorder recorder_;
  ToolWindows tools_{[this] { return ModelInfo(); }};
};
