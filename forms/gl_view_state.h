// The state of the desktop's OpenGL views without a window: the error of the context set-up
// (the first one wins), the animated camera with its keys and frame timing, and the display
// fields of the raster view. The widget holds one of each and replays what they decide.
//
// Everything here runs on the user-interface thread, except where a comment says otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "forms/cell_selection.h"

// The switch of every OpenGL view: 1 before start-up; the desktop's first view copies
// g_interactive into it. With 0 no view creates a context or draws.
extern int32_t g_glEnabled;
// Copies g_interactive into g_glEnabled (what the view's constructor does).
void gl_enable_from_interactive();

// --- errors of the context set-up

// The error table: code 0 "No Error", 1 "Unable to get a DC", 2 "ChoosePixelFormat failed",
// 3 "SelectPixelFormat failed", 4 "wglCreateContext failed", 5 "wglMakeCurrent failed",
// 6 "wglDeleteContext failed", 7 "SwapBuffers failed". Another code gives the text of 0.
const char* gl_error_text(int code);

// How the toolkit's context set-up ended, in the order it goes.
struct GlContextOutcome {
  bool has_surface = true;    // the widget got a native surface
  bool format_found = true;   // a format with RGBA colour and a depth buffer was offered
  bool format_set = true;     // the context was created with it (24 depth bits or more)
  bool context_made = true;   // a valid context exists
  bool made_current = true;   // it could be made current
};
// The error code of the first step that failed, 0 when none did.
int gl_context_error_code(const GlContextOutcome& outcome);

// The first error of a view.
class GlErrorState {
 public:
  // Takes the code's text only while the text is still "No Error".
  void SetError(int code);
  const char* Text() const { return m_pszError; }
  int Code() const { return m_nCode; }

 private:
  const char* m_pszError = gl_error_text(0);
  int m_nCode = 0;
};

// --- frame timing and the animated camera

// Milliseconds of a steady clock, wrapping like a 32-bit counter.
uint32_t gl_time_ms();

// Keys the camera knows; everything else is Other.
enum class GlKey { Escape, Left, Right, Up, Down, PadMinus, PadPlus, Home, Clear, Other };

struct GlVec3 {
  double x = 0, y = 0, z = 0;
};

class GlAnimation {
 public:
  // The window was created at `now`: the start time, the last frame time when animating, and
  // the camera to go back to.
  void OnCreate(uint32_t now);
  // Flips the animation. Gives true with the title to set when the animation stopped.
  bool Toggle(std::string* title);
  // The start of a frame at `now` when animating: false when fewer than 30 ms have passed
  // since the last frame (nothing is drawn), else the camera advances and true. Without the
  // animation always true.
  bool BeginFrame(uint32_t now);
  // The frame was drawn: it becomes the last frame.
  void EndFrame() { m_dwLastFrameTime = m_dwFrameTime; }
  // The camera advances by the milliseconds since the last frame.
  void Animate();
  // 1000 / the milliseconds between this frame and the last (0 for none).
  int GetFrameRate() const;
  // After a frame: true with the frame title "%s ( %d Frames/sec )" on every 16th animated
  // frame of all views (the first already).
  bool PostRenderScene(std::string* title);
  // A key: true when the view's frame is to close (Escape); the others steer the camera while
  // animating.
  bool OnKey(GlKey key, bool shift);

  GlVec3 m_position, m_initialPosition, m_velocity, m_angularVelocity, m_angles, m_initialAngles;
  double m_fMaxVelocity = 5.0;
  double m_fMaxAngularVelocity = 90.0;
  std::string m_strTitle;
  uint32_t m_dwStartTime = 0;
  uint32_t m_dwFrameTime = 0xFFFFFFFFu;
  uint32_t m_dwLastFrameTime = 0;
  int32_t m_bAnimating = 0;
};

// --- the raster view's fields

// A point of the view: a client position in pixels, or a cell (x the column, y the row).
using GlPoint = CellPoint;

struct RasterViewState {
  // Display properties (the view properties dialog sets them).
  int32_t m_bUseMask = 0;
  int32_t m_nMaskMin = 1;
  int32_t m_nMaskMax = 1;
  std::string m_strMaskName;
  int32_t m_bUseHue = 0;
  int32_t m_nHueMin = 1;
  int32_t m_nHueMax = 1;
  std::string m_strHueName;
  int32_t m_bUseHeight = 0;
  int32_t m_bContinuousDepth = 1;
  int32_t m_nHeightMin = 0;
  int32_t m_nHeightMax = 0;
  std::string m_strHeightName;
  int32_t m_nLayer = 0;
  // Navigation.
  float m_fZoom = 1.0f;
  float m_fPanX = 0.0f;
  float m_fPanY = 0.0f;
  // Projection, set by set_projection.
  float m_fCellWidth = 1.0f;
  float m_fCellHeight = 1.0f;
  int32_t m_nClientWidth = 0;
  int32_t m_nClientHeight = 0;
  int32_t m_bFitWidth = 1;
  float m_fPixelsPerCell = 0.0f;
  float m_fCellsPerPixel = 0.0f;  // 0 asks for a new projection
  int32_t m_nProjRows = 0;
  int32_t m_nProjCols = 0;
  int32_t m_bFrameDrawn = 1;
  int32_t m_bRedrawRequested = 0;

  // The client area was resized (in device pixels): a new projection is due.
  void OnSize(int width, int height) {
    m_nClientWidth = width;
    m_nClientHeight = height;
    m_fCellsPerPixel = 0.0f;
  }
  int IsRedrawRequested() const { return m_bRedrawRequested; }
  void SetRedrawRequest(int flag) { m_bRedrawRequested = flag; }

  // Mouse and the three-dimensional display (forms/navigator.h, forms/surface_builder.h).
  int32_t m_bLeftDown = 0;
  int32_t m_bRightDown = 0;
  GlPoint m_ptLeft, m_ptRight;  // client positions, y downwards
  GlPoint m_ptCursorCell;       // x the column, y the row
  int32_t m_bMoveMode = 0;
  float m_fDialAngle = 0.0f;  // degrees
  float m_rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
  float m_inverseRotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m_fExaggeration = 1.0f;
  float m_fLightX = 0.0f;
  float m_fLightY = 0.0f;
};
