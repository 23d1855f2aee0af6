/*
 * Hosts one document view in an MDI subwindow and ties the frame's life to that view. The
 * constructor picks the OpenGL widget or a plain label, and setViewWidget can swap it later. A
 * user's close request is never accepted here: closeEvent passes it to the main window, and the
 * frame is destroyed only through viewGone. Since viewGone clears view_, the methods that read it
 * treat null as a detached frame.
 */
#include "gui/raster_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>

#include "app/marbo_doc.h"
#include "forms/gl_view_state.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "gui/raster_gl_view.h"

namespace {

// Until the view widget lands: a plain panel naming the layer.
QWidget* makePlaceholder(CVornView* view) {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("viewPlaceholder"));
  label->setAlignment(Qt::AlignCenter);
  // A label paints no background of its own by default, so without this the black Window colour
  // would not show.
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, Qt::black);
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  // Without a view or a document the label stays empty; a layer of 300 columns and 200 rows reads
  // "300 x 200".
  if (view && view->m_pDocument) {
    const CSRaster& layer = view->m_pDocument->m_raster;
    label->setText(QStringLiteral("%1 x %2").arg(layer.GetCols()).arg(layer.GetRows()));
  }
  label->setMinimumSize(160, 120);
  return label;
}

}  // namespace

RasterWindow::RasterWindow(CVornView* view, QWidget* parent) : QMdiSubWindow(parent), view_(view) {
  setObjectName(QStringLiteral("rasterWindow"));
  // Closing must not delete the frame, because viewGone schedules the deletion itself.
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (view && g_glEnabled) setViewWidget(new RasterGlView(view));
  else setViewWidget(makePlaceholder(view));
  resize(400, 400);
}

CMarboDoc* RasterWindow::document() const {
  return view_ ? dynamic_cast<CMarboDoc*>(view_->m_pDocument) : nullptr;
}

void RasterWindow::setViewWidget(QWidget* widget) {
  // Taken before setWidget, which detaches the previous widget without deleting it. Deletion is
  // deferred so that the old widget may still be handling an event, and setting the same widget
  // again deletes nothing.
  QWidget* old = this->widget();
  setWidget(widget);
  if (old && old != widget) old->deleteLater();
}

void RasterWindow::updateTitle() {
  if (CMarboDoc* doc = document()) {
    QString title = qtext(doc->GetTitle());
    const auto& views = doc->Views();
    // Only a document with several views gets numbers: the second of two views of "A" is titled
    // "A:2". The number is the position in the list, so adding or removing a view can change the
    // captions of other frames.
    if (views.size() > 1)
      for (size_t i = 0; i < views.size(); ++i)
        if (views[i].get() == view_) title += QStringLiteral(":%1").arg(i + 1);
    setWindowTitle(title);
  }
}

void RasterWindow::viewGone() {
  // Cleared first, so that a close event arriving before the deferred deletion returns early and
  // document() gives null.
  view_ = nullptr;
  if (auto* gl = qobject_cast<RasterGlView*>(widget())) gl->forgetView();
  hide();
  deleteLater();
}

void RasterWindow::layOut() {
  ensurePolished();
  if (layout()) layout()->activate();
}

void RasterWindow::repaintView() {
  if (QWidget* w = widget()) w->update();
}

void RasterWindow::closeEvent(QCloseEvent* event) {
  // The frame goes when its view goes (viewGone); the document decides whether it may.
  event->ignore();
  // From here the view is still attached. A frame outside an MDI area, or in one whose top-level
  // window is no MainWindow, just stays open.
  if (!view_) return;
  auto* window = qobject_cast<MainWindow*>(mdiArea() ? mdiArea()->window() : nullptr);
  if (window) window->closeFrame(this);
}
