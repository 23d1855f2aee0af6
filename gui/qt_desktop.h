// The desktop port of the running desktop: frames for the document views in the main window's
// MDI area, minimising and tiling them, message boxes on the user-interface thread, repaint
// requests from any thread, and the recent-file list in the user profile. The simulation
// control is the headless port's, with its window (gui/dialogs/sim_control_dialog.h).
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "simcontrol/sim_control_desktop.h"

class MainWindow;
class RasterWindow;
class ViewPropertiesDialog;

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
  // The Simulate command: the "Simulation Control" window, opened or raised.
  bool SimControlOpen(CMarboDoc* doc) override;
  // The "Simulation Probe" window (gui/dialogs/sim_probe_dialog.h).
  bool ProbeExists() override;
  void ProbeClose() override;
  void ProbeRefresh() override;
  // The pattern models' dialogs (gui/dialog_commands.cpp).
  void NeutralModelClosing(CNeutralModel* model) override;
  void ValueModelEvaluated(CDynamicValueModel* model) override;
  // The one "Raster View Properties" window (gui/dialog_commands.cpp).
  bool ImageDisplayShow(CRasterImageDoc* doc) override;
  void ImageDisplayClear() override;
  bool ImageDisplayExists() override;
  void ImageDisplaySetDocument(CRasterImageDoc* doc) override;
  void ImageDisplayForget(CRasterImageDoc* doc) override;
  void ImageDisplayClose() override;
  // The window; null when none is open.
  ViewPropertiesDialog* imageDisplay() const;
  // The one Legend window (gui/dialogs/legend_dialog.h).
  bool LegendExists() override;
  void LegendSetDocument(CRasterImageDoc* doc) override;
  void LegendForget(CRasterImageDoc* doc) override;
  void LegendClose() override;
  std::vector<std::string> LoadRecentFiles() override;
  void SaveRecentFiles(const std::vector<std::string>& files) override;

 private:
  int showBox(const std::string& text, int okCancel);

  MainWindow* window_ = nullptr;
  std::vector<CVornView*> pending_;  // views without a frame yet, in the order made
  bool makePosted_ = false;
  BoxRecorder recorder_;
  QPointer<QDialog> imageDisplay_;  // a ViewPropertiesDialog
};
