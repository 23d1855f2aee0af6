// The MDI child frame of one document view. Until the OpenGL view is set it shows a plain
// placeholder; setViewWidget is the one place where a view widget goes in.
#pragma once

#include <QMdiSubWindow>

class CVornView;
class CMarboDoc;

class RasterWindow : public QMdiSubWindow {
  Q_OBJECT

 public:
  RasterWindow(CVornView* view, QWidget* parent = nullptr);

  CVornView* view() const { return view_; }
  CMarboDoc* document() const;
  // Replaces the frame's central widget (the frame owns it).
  void setViewWidget(QWidget* widget);
  QWidget* viewWidget() const { return widget(); }
  // The caption from the document's title.
  void updateTitle();
  // The view is gone (its document was destroyed): close without asking the document.
  void viewGone();
  // Gives the view widget its place in the frame now, before the frame is first drawn.
  void layOut();
  // Any thread posts here; repaints the view widget.
  void repaintView();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CVornView* view_;
};
