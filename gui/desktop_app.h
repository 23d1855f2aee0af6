// Start-up of the desktop: the surface format before the QApplication, then the main window,
// the desktop port, the recent files of the user profile, the command-line file, and the
// event loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CMarboApp;
class MainWindow;
class QtDesktop;

namespace gui {

// The default OpenGL surface format of every view: compatibility profile 2.1, 24-bit depth.
// Must be called before the QApplication is created.
void setDefaultSurfaceFormat();

// Runs the desktop until its main window closes and returns the exit status: 0, or 1 when the
// command-line file (empty: none) could not be opened. earlyBoxes are the boxes that start-up
// could not show yet (the configuration file's errors); they are shown first. When Qt cannot
// start its platform (it cannot connect to the display), the process writes noDisplayLine to
// the standard error stream and ends with the status 2 instead of aborting.
int runDesktop(CMarboApp& app, const std::string& file, const std::vector<std::string>& earlyBoxes,
               const std::string& noDisplayLine, int& argc, char** argv);

// Called once the main window is shown, before the event loop runs; end-to-end test drivers
// install one to work the desktop from inside the program. None by default.
using StartupHook = std::function<void(MainWindow& window, QtDesktop& desktop)>;
void setStartupHook(StartupHook hook);
// Called once the desktop exists, before the command-line file opens (a driver's box recorder
// then sees the boxes of start-up). None by default.
using DesktopHook = std::function<void(QtDesktop& desktop)>;
void setDesktopHook(DesktopHook hook);

}  // namespace gui
