#include "gui/qt_desktop.h"

#include <algorithm>

#include <QMdiArea>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "app/recent_files.h"
#include "app/jpeg_snapshot.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/qt_text.h"
#include "gui/raster_gl_view.h"
#include "gui/raster_window.h"
#include "gui/ui_thread.h"
#include "runtime/sim_hooks.h"

namespace {

QString recentKey(int i) { return QStringLiteral("Recent File List/File%1").arg(i); }

}  // namespace

QtDesktop::~QtDesktop() = default;

void QtDesktop::setMainWindow(MainWindow* window) { window_ = window; }

void QtDesktop::setBoxRecorder(BoxRecorder recorder) { recorder_ = std::move(recorder); }

RasterWindow* QtDesktop::frameOf(CVornView* view) const {
  if (!window_ || !view) return nullptr;
  for (QMdiSubWindow* sub : window_->mdiArea()->subWindowList())
    if (auto* frame = qobject_cast<RasterWindow*>(sub))
      if (frame->view() == view) return frame;
  return nullptr;
}

void QtDesktop::ViewCreated(CVornView* view) {
  if (std::find(pending_.begin(), pending_.end(), view) == pending_.end()) pending_.push_back(view);
  if (makePosted_) return;
  makePosted_ = true;
  ui_thread::post([this] { makePendingFrames(); });
}

void QtDesktop::makePendingFrames() {
  makePosted_ = false;
  if (!window_) return;
  std::vector<CVornView*> views;  // in the order the views were made
  views.swap(pending_);
  for (CVornView* view : views) {
    if (frameOf(view)) continue;
    auto* frame = new RasterWindow(view);
    if (auto* gl = qobject_cast<RasterGlView*>(frame->viewWidget()))
      QObject::connect(gl, &RasterGlView::cursorMoved, frame,
                       [this] { tools_.refresh(ToolWindow::Legend); });
    window_->addFrame(frame);
  }
  window_->updateMenus();
}

void QtDesktop::ViewDestroyed(CVornView* view) {
  std::erase(pending_, view);
  if (RasterWindow* frame = frameOf(view)) frame->viewGone();
}

void QtDesktop::RequestRepaint(CVornView* view) {
  // From any thread: only the frame lookup and the repaint run on the interface thread, where
  // the view is still known to be alive when its frame is.
  ui_thread::post([this, view] {
    if (RasterWindow* frame = frameOf(view)) frame->repaintView();
  });
}

void QtDesktop::MinimizeViews(CMarboDoc* doc) {
  if (!doc) return;
  if (!ui_thread::onUiThread()) {
    // A scheduled script command: the windows move on the interface thread, when the
    // document is still open there.
    ui_thread::post([this, doc] {
      if (window_)
        for (const auto& open : window_->app().m_pDocuments->Documents())
          if (open.get() == doc) MinimizeViews(doc);
    });
    return;
  }
  makePendingFrames();  // a view a script has only just made
  for (const auto& view : doc->Views())
    if (RasterWindow* frame = frameOf(view.get())) frame->showMinimized();
}

void QtDesktop::MinimizeMainWindow() {
  if (!ui_thread::onUiThread()) {
    ui_thread::post([this] { MinimizeMainWindow(); });
    return;
  }
  if (window_) window_->showMinimized();
}

void QtDesktop::TileWindows(CMarboDoc* doc) {
  if (!window_) return;
  makePendingFrames();
  if (window_->isVisible()) window_->tileFor(doc);
  else window_->tileWhenShown(doc);
}

int QtDesktop::WriteActiveViewJpeg(const std::string& path) {
  // Save As: the visible part of the active view at its screen resolution, quality 100.
  QMdiSubWindow* sub = window_ ? window_->mdiArea()->currentSubWindow() : nullptr;
  auto* frame = qobject_cast<RasterWindow*>(sub);
  if (!frame || !frame->view()) return 0;
  return raster_view_write_jpeg(*frame->view(), JpegRect{}, path, 100, 0.0);
}

int QtDesktop::WriteViewJpeg(CVornView& view, const JpegRect& rect, const std::string& path,
                             int quality, double scale) {
  // A view a script has only just opened: its frame is made and given its size first, so the
  // picture is the one the view shows in its window.
  if (window_ && ui_thread::onUiThread()) {
    if (!frameOf(&view)) makePendingFrames();
    if (RasterWindow* frame = frameOf(&view)) frame->layOut();
  }
  return raster_view_write_jpeg(view, rect, path, quality, scale);
}

int QtDesktop::showBox(const std::string& text, int okCancel) {
  if (recorder_) return recorder_(text, okCancel);
  QMessageBox box(window_);
  box.setWindowTitle(QStringLiteral("marbo"));
  box.setText(qtext(text));
  box.setIcon(okCancel ? QMessageBox::Question : QMessageBox::Warning);
  box.setStandardButtons(okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok ? 1 : 0;
}

int QtDesktop::askYesNoCancel(const std::string& text) {
  if (recorder_) return recorder_(text, 2);
  const auto answer = QMessageBox::question(
      window_, QStringLiteral("marbo"), qtext(text),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  return answer == QMessageBox::Yes ? 1 : answer == QMessageBox::No ? 0 : -1;
}

int QtDesktop::MessageBox(const char* text, int okCancel) {
  // The real boxes: from the simulation thread the box waits on the interface thread and is
  // given up (as OK) once the run is stopped.
  if (!recorder_) return gui::showMessageBox(text, okCancel);
  const std::string copy = text ? text : "";
  if (ui_thread::onUiThread()) return showBox(copy, okCancel);
  // Recorded from another thread: on the interface thread, waited for until the run stops.
  const auto answer = ui_thread::callAndWait([this, copy, okCancel] { return showBox(copy, okCancel); },
                                             [] { return sim_state.load() == SIM_STOPPED; });
  if (answer) return *answer;
  return okCancel ? 0 : 1;
}

bool QtDesktop::ToolOpen(ToolWindow kind) {
  return SimControlDesktop::ToolOpen(kind) || tools_.isOpen(kind);
}

bool QtDesktop::ToolShow(ToolWindow kind, CRasterImageDoc* doc) {
  if (!window_ && kind != ToolWindow::SimulationControl) return DesktopPort::ToolShow(kind, doc);
  const bool minimised = window_ && !tools_.isOpen(kind) && window_->isMinimized();
  if (minimised) window_->showNormal();
  const bool opened = tools_.raiseOrCreate(kind, doc);
  if (minimised) window_->showMinimized();
  return opened;
}

void QtDesktop::ToolRetarget(ToolWindow kind, CRasterImageDoc* doc) {
  SimControlDesktop::ToolRetarget(kind, doc);
  tools_.retarget(kind, doc);
}

void QtDesktop::ToolForget(ToolWindow kind, CRasterImageDoc* doc) {
  SimControlDesktop::ToolForget(kind, doc);
  tools_.forget(kind, doc);
}

void QtDesktop::ToolClose(ToolWindow kind) {
  SimControlDesktop::ToolClose(kind);
  tools_.close(kind);
}

void QtDesktop::ToolClosed(ToolWindow kind) { tools_.dropWindow(kind); }

void QtDesktop::ToolRefresh(ToolWindow kind) { tools_.refresh(kind); }

void QtDesktop::closeToolWindows() {
  for (int k = 0; k < kToolWindowCount; ++k) {
    const auto kind = static_cast<ToolWindow>(k);
    if (ToolOpen(kind)) ToolClose(kind);
  }
}

std::vector<std::string> QtDesktop::LoadRecentFiles() {
  QSettings settings(QString::fromLatin1(MARBO_PROFILE_KEY),
                     QString::fromLatin1(MARBO_PROFILE_SECTION));
  std::vector<std::string> files;
  for (int i = 1; i <= MARBO_RECENT_FILES; ++i) {
    const QString path = settings.value(recentKey(i)).toString();
    if (!path.isEmpty()) files.push_back(path.toStdString());
  }
  return files;
}

void QtDesktop::SaveRecentFiles(const std::vector<std::string>& files) {
  QSettings settings(QString::fromLatin1(MARBO_PROFILE_KEY),
                     QString::fromLatin1(MARBO_PROFILE_SECTION));
  for (int i = 1; i <= MARBO_RECENT_FILES; ++i) {
    const size_t at = static_cast<size_t>(i - 1);
    if (at < files.size()) settings.setValue(recentKey(i), qtext(files[at]));
    else settings.remove(recentKey(i));
  }
}
