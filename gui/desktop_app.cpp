#include "gui/desktop_app.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QSurfaceFormat>
#include <QTimer>

#include "app/desktop_port.h"
#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "exchange/vorn_doc.h"
#include "gui/gui_state.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "gui/qt_reactor.h"
#include "runtime/error_report.h"

namespace gui {

void setStartupHook(StartupHook hook) { gui_state.hooks.startup = std::move(hook); }
void setDesktopHook(DesktopHook hook) { gui_state.hooks.desktop = std::move(hook); }

void setDefaultSurfaceFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  QSurfaceFormat::setDefaultFormat(format);
}

namespace {

// While the QApplication is built, Qt's messages wait here; a fatal one (Qt found no platform
// it could start: the display does not take its connection) ends the process with the line
// and the status 2 instead of an abort.
struct StartMessages {
  struct Kept {
    QtMsgType type;
    QByteArray category;
    QString text;
  };
  std::mutex mutex;
  std::vector<Kept> kept;
  std::string fatalLine;
};
StartMessages* g_startMessages = nullptr;

void keepStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(g_startMessages->fatalLine.c_str(), stderr);
    std::fflush(nullptr);
    _exit(2);
  }
  std::lock_guard<std::mutex> lock(g_startMessages->mutex);
  g_startMessages->kept.push_back({type, QByteArray(context.category), text});
}

// Builds the QApplication under keepStartMessage, then hands the messages kept to the handler
// that was in place.
class GuardedApplication {
 public:
  GuardedApplication(int& argc, char** argv, const std::string& fatalLine) {
    messages_.fatalLine = fatalLine;
    g_startMessages = &messages_;
    const QtMessageHandler previous = qInstallMessageHandler(keepStartMessage);
    app_.emplace(argc, argv);
    qInstallMessageHandler(previous);
    g_startMessages = nullptr;
    for (const StartMessages::Kept& m : messages_.kept) {
      const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
      qt_message_output(m.type, context, m.text);
    }
  }
  QApplication& get() { return *app_; }

 private:
  StartMessages messages_;
  std::optional<QApplication> app_;
};

}  // namespace

int runDesktop(CMarboApp& app, const std::string& file, const std::vector<std::string>& earlyBoxes,
               const std::string& noDisplayLine, int& argc, char** argv) {
  QtDesktop desktop;  // outlives the application object and its posted calls
  setDefaultSurfaceFormat();
  GuardedApplication guarded(argc, argv, noDisplayLine);
  QApplication& qapp = guarded.get();
  QApplication::setApplicationName(QStringLiteral("marbo"));
  // The exchange runs in the event loop: its handlers, and the import dialog they fill, on
  // this thread. Set before the first document, ended after the last.
  QtReactor reactor;
  vorn_set_reactor(&reactor);
  app_install_desktop_port(&desktop);
  const std::vector<std::string> recent = desktop.LoadRecentFiles();
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) app.m_recentFiles.add(*it);
  int status = 0;
  {
    MainWindow window(app, desktop);
    desktop.setMainWindow(&window);
    window.updateRecentFiles();
    if (gui_state.hooks.desktop) gui_state.hooks.desktop(desktop);
    for (const std::string& text : earlyBoxes) desktop.MessageBox(text.c_str(), 0);
    if (!file.empty() && !app.OpenFileAtDesktop(file)) {
      // After the box, the standard error stream says it too; start-up fails.
      if (!app.m_strOpenFailure.empty())
        std::fprintf(stderr, "marbo: %s\n", app.m_strOpenFailure.c_str());
      status = 1;
    } else if (!app.m_bExitRequested) {
      desktop.makePendingFrames();
      window.updateMenus();
      window.updateRecentFiles();
      window.show();
      if (gui_state.hooks.startup) gui_state.hooks.startup(window, desktop);
      status = qapp.exec();
    }
    desktop.SaveRecentFiles(app.m_recentFiles.entries());
    app.m_pDocuments->CloseAll();
    desktop.setMainWindow(nullptr);
  }
  vorn_set_reactor(nullptr);
  app_install_desktop_port(nullptr);
  return status;
}

}  // namespace gui
