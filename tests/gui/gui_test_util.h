// Helpers of the widget tests: pictures of every window under the build folder's test-artifacts/, the
// event loop run until a condition holds, and the desktop set up on an application object
// with a recording message-box sink, so that no box blocks.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/desktop_port.h"
#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "forms/forms_state.h"
#include "gui/gui_state.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "gui/raster_window.h"
#include "runtime/error_report.h"

namespace gui_test {

// Saves the widget's picture as MARBO_ARTIFACTS_DIR/name.png; false when it cannot.
inline bool savePicture(QWidget* widget, const std::string& name) {
  QApplication::processEvents();
  const QPixmap picture = widget->grab();
  return picture.save(QString::fromStdString(std::string(MARBO_ARTIFACTS_DIR) + "/" + name + ".png"));
}

template <class Pred>
bool pumpUntil(Pred done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The desktop on a fresh application object: the main window shown, every box recorded.
class DesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_interactive = 1;
    app = std::make_unique<CMarboApp>();
    app_install_desktop_port(&desktop);
    desktop.setBoxRecorder([this](const std::string& text, int buttons) {
      std::lock_guard<std::mutex> lock(boxMutex);
      boxes.push_back(text);
      return buttons == 2 ? saveAnswer : 1;
    });
    window = std::make_unique<MainWindow>(*app, desktop);
    desktop.setMainWindow(window.get());
    window->resize(900, 600);
    window->show();
    pumpUntil([this] { return window->isVisible(); });
  }
  void TearDown() override {
    app->m_pDocuments->CloseAll();
    QApplication::processEvents();
    window.reset();
    QApplication::processEvents();
    app_install_desktop_port(nullptr);
    app.reset();
    g_interactive = 0;
    forms_reset_state();  // the cell selection and what the dialogs keep between openings
    gui_reset_state();
  }
  std::vector<std::string> takeBoxes() {
    std::lock_guard<std::mutex> lock(boxMutex);
    return std::exchange(boxes, {});
  }
  // The open tool window of the kind; null for none.
  template <class W>
  W* tool(ToolWindow kind) {
    return desktop.toolWindows().window<W>(kind);
  }
  // The frames in the MDI area that still show a view.
  int frameCount() const {
    int n = 0;
    for (QMdiSubWindow* sub : window->mdiArea()->subWindowList())
      if (auto* frame = qobject_cast<RasterWindow*>(sub)) n += frame->view() != nullptr;
    return n;
  }

  QtDesktop desktop;
  std::unique_ptr<CMarboApp> app;
  std::unique_ptr<MainWindow> window;
  std::mutex boxMutex;
  std::vector<std::string> boxes;
  int saveAnswer = 0;  // the save question's answer: 1 Yes, 0 No, -1 Cancel
};

}  // namespace gui_test
