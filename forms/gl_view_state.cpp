/*
 * Keeps the OpenGL views' error codes and animation apart from any window. A frame goes through
 * BeginFrame, which paces it and calls Animate, and then PostRenderScene, which now and then gives
 * a title with the frame rate. Both use the gap between m_dwFrameTime and m_dwLastFrameTime. Keys
 * change the velocities that Animate applies, and the title's frame counter is shared by the
 * views.
 */
#include "forms/gl_view_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "forms/forms_state.h"
#include "runtime/error_report.h"

int32_t g_glEnabled = 1;

void gl_enable_from_interactive() { g_glEnabled = g_interactive.load() != 0 ? 1 : 0; }

namespace {

// Error codes index this table, so its order must match the codes of gl_context_error_code.
constexpr const char* kGlErrorText[] = {
    "No Error",
    "Unable to get a DC",
    "ChoosePixelFormat failed",
    "SelectPixelFormat failed",
    "wglCreateContext failed",
    "wglMakeCurrent failed",
    "wglDeleteContext failed",
    "SwapBuffers failed",
};
constexpr int kGlErrorCount = static_cast<int>(sizeof kGlErrorText / sizeof kGlErrorText[0]);

// One fifth of the limit up or down, clamped at the limit.
void raise(double& v, double limit) { v = std::min(v + limit / 5.0, limit); }
void lower(double& v, double limit) { v = std::max(v - limit / 5.0, -limit); }

}  // namespace

const char* gl_error_text(int code) {
  return kGlErrorText[code >= 0 && code < kGlErrorCount ? code : 0];
}

// Steps are tested in the order they depend on each other, so the first one that failed gives the
// code.
int gl_context_error_code(const GlContextOutcome& o) {
  if (!o.has_surface) return 1;
  if (!o.format_found) return 2;
  if (!o.format_set) return 3;
  if (!o.context_made) return 4;
  if (!o.made_current) return 5;
  return 0;
}

void GlErrorState::SetError(int code) {
  // The first error is kept, as later ones often follow from it; codes outside the table are
  // ignored.
  if (m_nCode != 0 || code <= 0 || code >= kGlErrorCount) return;
  m_nCode = code;
  m_pszError = gl_error_text(code);
}

uint32_t gl_time_ms() {
  using namespace std::chrono;
  // The 32-bit count wraps after about 49.7 days. Unsigned differences stay right across one wrap.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void GlAnimation::OnCreate(uint32_t now) {
  m_dwStartTime = now;
  if (m_bAnimating) m_dwLastFrameTime = m_dwStartTime;
  // Home returns to this saved position and these angles.
  m_initialPosition = m_position;
  m_initialAngles = m_angles;
}

// True means the animation has just stopped and the title should go back to the plain one, without
// a frame rate.
bool GlAnimation::Toggle(std::string* title) {
  m_bAnimating = !m_bAnimating;
  if (m_bAnimating) return false;
  if (title) *title = m_strTitle;
  return true;
}

bool GlAnimation::BeginFrame(uint32_t now) {
  if (!m_bAnimating) return true;
  m_dwFrameTime = now;
  // Frames less than 30 ms after the last are skipped. Across a wrap, 4294967290 to 30 counts as
  // 36 ms and is drawn.
  if (static_cast<uint32_t>(m_dwFrameTime - m_dwLastFrameTime) < 30u) return false;
  Animate();
  return true;
}

void GlAnimation::Animate() {
  // Velocities are per second: 2.0 over 40 ms moves 0.08. m_dwLastFrameTime is left alone because
  // GetFrameRate takes the same difference later.
  const double dt = static_cast<uint32_t>(m_dwFrameTime - m_dwLastFrameTime) / 1000.0;
  m_position.x += m_velocity.x * dt;
  m_position.y += m_velocity.y * dt;
  m_position.z += m_velocity.z * dt;
  m_angles.x += m_angularVelocity.x * dt;
  m_angles.y += m_angularVelocity.y * dt;
  m_angles.z += m_angularVelocity.z * dt;
}

int GlAnimation::GetFrameRate() const {
  const uint32_t ms = m_dwFrameTime - m_dwLastFrameTime;
  // 40 ms gives 25; a gap above 1000 ms gives 0.
  return ms == 0 ? 0 : static_cast<int>(1000u / ms);
}

bool GlAnimation::PostRenderScene(std::string* title) {
  if (!g_glEnabled || !m_bAnimating) return false;
  // The counter starts at 15, so the first animated frame gives a title, then every sixteenth.
  if (++forms_state.gl_frame_counter < 16) return false;
  forms_state.gl_frame_counter = 0;
  char text[201];
  std::snprintf(text, sizeof text, "%s ( %d Frames/sec )", m_strTitle.c_str(), GetFrameRate());
  if (title) *title = text;
  return true;
}

bool GlAnimation::OnKey(GlKey key, bool shift) {
  // True is returned for Escape alone, animating or not; the other keys act only during animation.
  if (key == GlKey::Escape) return true;
  if (!m_bAnimating) return false;
  const double lin = m_fMaxVelocity, ang = m_fMaxAngularVelocity;
  GlVec3& v = shift ? m_angularVelocity : m_velocity;
  const double limit = shift ? ang : lin;
  // A press changes the velocity by a fifth of its limit: with limit 10, five presses from rest
  // reach 10 and a sixth adds nothing.
  switch (key) {
    case GlKey::Left: raise(v.x, limit); break;
    case GlKey::Right: lower(v.x, limit); break;
    case GlKey::Up: raise(v.z, limit); break;
    case GlKey::Down: lower(v.z, limit); break;
    case GlKey::PadMinus: raise(v.y, limit); break;
    case GlKey::PadPlus: lower(v.y, limit); break;
    case GlKey::Home:
      m_position = m_initialPosition;
      m_angles = m_initialAngles;
      // Home alone keeps the motion going from the starting place; with Shift it also stops it.
      if (shift) m_velocity = m_angularVelocity = GlVec3{};
      break;
    case GlKey::Clear: m_velocity = m_angularVelocity = GlVec3{}; break;
    default: break;
  }
  return false;
}
