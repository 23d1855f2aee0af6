// The owner of the desktop's one-per-program tool windows (Simulation Control, Simulation
// Probe, Raster View Properties, Legend, Import Data), keyed by kind: a second Show raises the
// open window instead of making another, the active document and a closing document reach the
// open window, and a window that has closed (hidden, or deleted) is no longer the open one.
// The windows have no parent and delete themselves when they close; the owner only points at
// them. User-interface thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>

#include "app/desktop_port.h"

class CRasterDoc;
struct SimModelInfo;

class ToolWindows {
 public:
  // What the Simulation Control opens on (the desktop's simulation model).
  using ControlModel = std::function<const SimModelInfo*()>;
  explicit ToolWindows(ControlModel controlModel);

  // The open window of the kind; null when none is (never made, closed or closing).
  QDialog* window(ToolWindow kind) const;
  template <class W>
  W* window(ToolWindow kind) const {
    return qobject_cast<W*>(window(kind));
  }
  bool isOpen(ToolWindow kind) const { return window(kind) != nullptr; }

  // Raises the open window of the kind, or makes one on the document and shows it; false when
  // it cannot be made (the control or the probe refused to open).
  bool raiseOrCreate(ToolWindow kind, CRasterDoc* doc);
  // The open window shows the document (Raster View Properties and Legend; the others keep
  // theirs).
  void retarget(ToolWindow kind, CRasterDoc* doc);
  // The document is closing: the open window lets go of it.
  void forget(ToolWindow kind, CRasterDoc* doc);
  // The open window closes as by its Cancel. The Simulation Control is closed through its
  // control (SimControlDesktop), which closes its window.
  void close(ToolWindow kind);
  // The window closed by itself: it is no longer the open one.
  void dropWindow(ToolWindow kind);
  // The open window reads its source again (the probe's lists, the legend's cursor line).
  void refresh(ToolWindow kind);

 private:
  ControlModel controlModel_;
  std::array<QPointer<QDialog>, kToolWindowCount> windows_;
};
