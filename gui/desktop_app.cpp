#include "gui/desktop_app.h"

#include <cstdio>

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

int runDesktop(CMarboApp& app, const std::string& file, const std::vector<std::string>& earlyBoxes,
               int& argc, char** argv) {
  QtDesktop desktop;  // outlives the application object and its posted calls
  setDefaultSurfaceFormat();
  QApplication qapp(argc, argv);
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
