// Start-up pieces of the desktop that must come before or around the QApplication.
#pragma once

namespace gui {

// The default OpenGL surface format of every view: compatibility profile 2.1, 24-bit depth.
// Must be called before the QApplication is created.
void setDefaultSurfaceFormat();

}  // namespace gui
