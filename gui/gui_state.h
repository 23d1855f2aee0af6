// The desktop library's process-wide state in one record.
//
// Every mutable word the desktop keeps for the whole process lives in `gui_state`, one group
// per source file, so that a reader sees at once what the library keeps and a test puts it
// back as it started with one call.
//
// Kept outside: the one-per-program tool windows, kept by the Qt desktop's ToolWindows
// (gui/tool_windows.h).
#pragma once

#include <mutex>
#include <unordered_map>

#include "gui/desktop_app.h"

class CVornView;
class RasterGlView;

struct GuiState {
  // desktop_app.cpp: what an end-to-end driver runs once the desktop exists and once the main
  // window is shown.
  struct Hooks {
    gui::DesktopHook desktop;
    gui::StartupHook startup;
  } hooks;

  // raster_gl_view.cpp: the widgets of the document views. The map is read by the threads
  // that ask for repaints, under the mutex; `queued` merges requests while one waits on the
  // user-interface thread.
  struct Views {
    struct Entry {
      RasterGlView* widget;
      bool queued;
    };
    std::mutex mutex;
    std::unordered_map<const CVornView*, Entry> widgets;
  } views;
};

extern GuiState gui_state;

// Puts the desktop back as the process started, for tests between cases, on the
// user-interface thread: no driver hooks. The view widgets' map belongs to the live widgets
// and is left alone.
void gui_reset_state();
