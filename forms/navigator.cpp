/*
 * Turns mouse events on a raster view into changes of its zoom, pan, rotation, light and cell
 * selection. Button presses record start positions in the shared view state; each move applies the
 * distance from the last recorded position and then replaces it, so motions add up step by step.
 * The held buttons and the move mode choose what a move does, separately for the flat and the
 * three-dimensional display. SetContext must supply the layer and window size first, since
 * clamping, projection and the dial angle rest on them. The returned effects leave mouse capture
 * and painting to the caller.
 */
#include "forms/navigator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "forms/render_plan.h"
#include "raster/raster.h"
#include "runtime/cell_types.h"

namespace {

constexpr double kPi = 3.1415926535898;
// Replaces a zoom or exaggeration that has rounded down to zero: dragging only multiplies them, so
// a zero could never grow again.
constexpr float kTinyFactor = 1.2e-7f;

void identity(float m[16]) {
  std::fill(m, m + 16, 0.0f);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// The zoom factor of a horizontal motion: 100 / (100 + |dx|) to the left, 1 + dx / 100 to
// the right.
double zoom_factor(int dx) {
  // Opposite motions cancel: 100 pixels to the right give 2, 100 to the left 0.5, and no motion 1.
  // The factor is always positive.
  return dx <= 0 ? 100.0 / (100.0 + std::abs(dx)) : 1.0 + dx / 100.0;
}

// The offset in cells that the zoom adds to a position. It is 0 at zoom 1; 100 columns at zoom 2
// give 51 * 0.5 = 25.5. The zoom must not be 0.
void kx_ky(const RasterViewState& st, int rows, int cols, double* kx, double* ky) {
  const double z = st.m_fZoom;
  *kx = (cols * 0.5 + 1) * (z - 1) / z;
  *ky = (rows * 0.5 + 1) * (z - 1) / z;
}

}  // namespace

void nav_matrix_multiply(const float a[16], const float b[16], float out[16]) {
  // The product is built in a separate array because out may be one of the inputs, which are still
  // being read.
  float m[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += double{a[k * 4 + r]} * b[c * 4 + k];
      m[c * 4 + r] = static_cast<float>(sum);
    }
  std::copy(m, m + 16, out);
}

CellPoint nav_selection_cell(const RasterViewState& st, int rows, int cols, GlPoint pos) {
  double kx, ky;
  kx_ky(st, rows, cols, &kx, &ky);
  const double cpp = st.m_fCellsPerPixel, px = st.m_fPanX, py = st.m_fPanY;
  // Client y runs downwards and rows upwards, so the height above the lower edge is used.
  const double v = st.m_nClientHeight - pos.y;
  // A pan beyond the zoom offset counts its excess twice. With 100 columns, zoom 2 and 0.25 cells
  // per pixel, x = 100 gives 25 + 25.5 = 50.5 without pan, and 25 - 2 * 4.5 = 16 with a pan of 30.
  const double col = px <= kx ? pos.x * cpp + kx - px : pos.x * cpp + 2 * (kx - px);
  const double row = py <= ky ? v * cpp + ky - py : v * cpp + 2 * (ky - py);
  return CellPoint{saturate_to_int32(col), saturate_to_int32(row)};
}

GlPoint nav_cursor_cell(const RasterViewState& st, int rows, int cols, GlPoint pos, float res,
                        RenderDisplay display) {
  // The centre of the pixel in the projection's units, then the texel drawn there.
  const FlatLayout g = flat_layout(st, rows, cols, res, display);
  const double px = (pos.x + 0.5) * g.right / st.m_nClientWidth;
  // The half pixel is subtracted because y is flipped: the lowest pixel row, at height - 1, lies
  // 0.5 above the edge.
  const double py = (st.m_nClientHeight - pos.y - 0.5) * g.top / st.m_nClientHeight;
  // Rounds to the nearest drawn texel; floor also works left of the layer, where a cast would
  // round towards zero. A distance of 25.25 with spacing 4 gives texel 6, which at step 4 is
  // column c0 + 24.
  const double kx = std::floor((px - g.tx - g.x0) / g.dx + 0.5);
  const double ky = std::floor((py - g.ty - g.y0) / g.dy + 0.5);
  return GlPoint{saturate_to_int32(g.c0 + kx * g.step), saturate_to_int32(g.r0 + ky * g.step)};
}

float nav_dial_angle(GlPoint pos, int width, int height) {
  auto offset = [](int p, int size) { return p > size ? size / 2 : p < 0 ? -(size / 2) : p - size / 2; };
  const int dx = offset(pos.x, width), dy = offset(pos.y, height);
  // Straight above the centre, and the centre itself, give 90, straight below 270. Other angles
  // lie within -180 to 180, so a drag can jump by a full turn, as from -89 to 270; the rotation by
  // 359 degrees equals the one by -1.
  if (dx == 0) return dy > 0 ? 270.0f : 90.0f;
  return static_cast<float>(std::atan2(-dy, dx) * 180.0 / kPi);
}

void nav_rotation_matrix(float angle, float x, float y, float z, float m[16]) {
  // Supplies the last row and column, and the whole result for an axis of length zero.
  identity(m);
  const double len = std::sqrt(double{x} * x + double{y} * y + double{z} * z);
  if (len == 0) return;
  const double ux = x / len, uy = y / len, uz = z / len;
  const double a = angle * kPi / 180.0, c = std::cos(a), s = std::sin(a), t = 1 - c;
  // Column-major: m[col * 4 + row].
  m[0] = static_cast<float>(ux * ux * t + c);
  // A turn of 90 degrees about z gives m[1] = 1 and m[4] = -1, which carries the x axis onto the y
  // axis.
  m[1] = static_cast<float>(uy * ux * t + uz * s);
  m[2] = static_cast<float>(ux * uz * t - uy * s);
  m[4] = static_cast<float>(ux * uy * t - uz * s);
  m[5] = static_cast<float>(uy * uy * t + c);
  m[6] = static_cast<float>(uy * uz * t + ux * s);
  m[8] = static_cast<float>(ux * uz * t + uy * s);
  m[9] = static_cast<float>(uy * uz * t - ux * s);
  m[10] = static_cast<float>(uz * uz * t + c);
}

// Both matrices must change together: since (R M)^-1 = M^-1 R^-1, the inverse stays right without
// a matrix inversion.
void nav_rotate(RasterViewState& st, float angle, float x, float y, float z) {
  float r[16];
  nav_rotation_matrix(-angle, x, y, z, r);
  nav_matrix_multiply(st.m_inverseRotation, r, st.m_inverseRotation);
  nav_rotation_matrix(angle, x, y, z, r);
  nav_matrix_multiply(r, st.m_rotation, st.m_rotation);
}

// With 100 columns, zoom 2 and 200 pixels of 0.25 cells, shrink is 0.25 and the horizontal pan
// runs from -74.5 to 25 + 50 - 1 = 74.
NavPanBounds nav_pan_bounds(const RasterViewState& st, int rows, int cols) {
  const double z = st.m_fZoom, cpp = st.m_fCellsPerPixel, shrink = (1 - 1 / z) * 0.5;
  return NavPanBounds{-(cols * (1 - shrink) - 0.5), cols * shrink + st.m_nClientWidth * cpp - 1,
                      -(rows * (1 - shrink) - 0.5),
                      rows * shrink + st.m_nClientHeight * cpp - 1};
}

void Navigator::SetContext(const CSRaster* layer, float resolution, int width, int height,
                           RenderDisplay display) {
  m_display = display == RenderDisplay::Hue || display == RenderDisplay::Mask
                  ? display
                  : RenderDisplay::Plain;
  // An empty layer counts as none, so a set m_layer means at least one row and column; the clamps
  // to m_cols - 1 and m_rows - 1 need that. The layer is not owned and must live until the context
  // changes.
  m_layer = layer && layer->GetRows() > 0 && layer->GetCols() > 0 ? layer : nullptr;
  m_rows = m_layer ? static_cast<int>(m_layer->GetRows()) : 0;
  m_cols = m_layer ? static_cast<int>(m_layer->GetCols()) : 0;
  m_resolution = resolution;
  m_width = width;
  m_height = height;
}

// Called for its changes to the view state after the zoom has changed; the projection it also
// returns is dropped.
void Navigator::Project() {
  if (!m_layer) return;
  GlProjection unused;
  set_projection(*m_st, *m_layer, m_st->m_nClientWidth, m_st->m_nClientHeight, m_resolution,
                 &unused);
  // The next plan takes the new projection too.
  m_st->SetRedrawRequest(1);
}

NavEffect Navigator::LeftDown(GlPoint pos) {
  NavEffect fx;
  m_st->m_bLeftDown = 1;
  m_st->m_ptLeft = pos;
  // The first button pressed takes the capture, so a second one does not ask again.
  fx.capture = !m_st->m_bRightDown;
  // The reference for Move3D, which turns by the difference from this angle.
  if (!m_st->m_bMoveMode) m_st->m_fDialAngle = nav_dial_angle(pos, m_width, m_height);
  return fx;
}

NavEffect Navigator::RightDown(GlPoint pos) {
  NavEffect fx;
  m_st->m_bRightDown = 1;
  m_st->m_ptRight = pos;
  if (!m_st->m_bLeftDown) {
    fx.capture = true;
  } else if (m_layer) {
    const CellPoint p = nav_selection_cell(*m_st, m_rows, m_cols, pos);
    // The start must be an existing cell, so it stops at m_cols - 1, whereas the end in MoveFlat
    // may reach m_cols.
    m_start = CellPoint{std::clamp(p.x, 0, m_cols - 1), std::clamp(p.y, 0, m_rows - 1)};
    m_end = m_start;
  }
  return fx;
}

NavEffect Navigator::ButtonUp() {
  NavEffect fx;
  // The surface drawn coarser while a button was held comes back in full detail.
  fx.redraw = m_st->m_bUseHeight && (m_st->m_bLeftDown || m_st->m_bRightDown);
  // Cleared only after the redraw decision above, which needs to know whether a button was held.
  m_st->m_bLeftDown = m_st->m_bRightDown = 0;
  fx.release = true;
  return fx;
}

NavEffect Navigator::LeftDoubleClick() {
  m_st->m_bMoveMode = !m_st->m_bMoveMode;
  return NavEffect{};
}

NavEffect Navigator::RightDoubleClick() {
  m_st->m_fDialAngle = 0.0f;
  m_st->m_fZoom = 1.0f;
  m_st->m_fPanX = m_st->m_fPanY = 0.0f;
  m_st->m_fLightX = m_st->m_fLightY = 0.0f;
  m_st->m_bMoveMode = 0;
  identity(m_st->m_rotation);
  identity(m_st->m_inverseRotation);
  m_start = m_end = CellPoint{};
  Project();
  NavEffect fx;
  fx.redraw = true;
  return fx;
}

NavEffect Navigator::Move(GlPoint pos) {
  NavEffect fx;
  if (!g_glEnabled) return fx;
  if (m_st->m_bUseHeight)
    Move3D(pos, fx);
  else
    MoveFlat(pos, fx);
  return fx;
}

void Navigator::Move3D(GlPoint pos, NavEffect& fx) {
  RasterViewState& st = *m_st;
  const bool left = st.m_bLeftDown, right = st.m_bRightDown;
  if (st.m_bMoveMode) {
    const GlPoint d{pos.x - st.m_ptRight.x, pos.y - st.m_ptRight.y};
    // Updated even with no button down: LeftDown records only m_ptLeft, and a left drag measured
    // from an old position would jump.
    st.m_ptRight = pos;
    if (left) {
      st.m_fPanX += d.x * 0.001f;
      st.m_fPanY += -d.y * 0.001f;
    }
    if (right) {
      st.m_fLightX += d.x * 0.2f;
      st.m_fLightY += -d.y * 0.2f;
    }
    fx.redraw = left || right;
    return;
  }
  if (left && right) {
    const float a = nav_dial_angle(pos, m_width, m_height);
    const float angle = a - st.m_fDialAngle;
    if (angle != 0.0f) nav_rotate(st, angle, 0, 0, 1);
    st.m_fDialAngle = a;
    fx.redraw = true;
  } else if (left) {
    const GlPoint d{pos.x - st.m_ptLeft.x, pos.y - st.m_ptLeft.y};
    st.m_ptLeft = pos;
    // The larger component picks the axis, a tie counting as vertical. A move of 30 across and 10
    // down turns 6 degrees about y.
    const bool horizontal = std::abs(d.x) > std::abs(d.y);
    const float angle = (horizontal ? d.x : d.y) * 0.2f;
    if (angle != 0.0f) {
      if (horizontal)
        nav_rotate(st, angle, 0, 1, 0);
      else
        nav_rotate(st, angle, 1, 0, 0);
      fx.redraw = true;
    }
  } else if (right) {
    const GlPoint d{pos.x - st.m_ptRight.x, pos.y - st.m_ptRight.y};
    st.m_ptRight = pos;
    if (std::abs(d.x) > std::abs(d.y)) {
      st.m_fZoom = static_cast<float>(st.m_fZoom * zoom_factor(d.x));
      if (st.m_fZoom == 0.0f) st.m_fZoom = kTinyFactor;
    } else {
      // Upward motion raises the exaggeration: 100 pixels up double it, 100 down halve it.
      const double f = d.y <= 0 ? 1.0 + std::abs(d.y) / 100.0 : 100.0 / (100.0 + d.y);
      st.m_fExaggeration = static_cast<float>(st.m_fExaggeration * f);
      if (st.m_fExaggeration == 0.0f) st.m_fExaggeration = kTinyFactor;
    }
    fx.redraw = true;
  }
}

void Navigator::MoveFlat(GlPoint pos, NavEffect& fx) {
  RasterViewState& st = *m_st;
  // Set before the layer and button checks, so the cursor's value follows each move.
  st.m_ptCursorCell = nav_cursor_cell(st, m_rows, m_cols, pos, m_resolution, m_display);
  fx.cursor = true;
  if (!m_layer) return;
  const bool left = st.m_bLeftDown, right = st.m_bRightDown;
  if (left && right) {
    const CellPoint p = nav_selection_cell(st, m_rows, m_cols, pos);
    m_end = CellPoint{std::clamp(p.x, 0, m_cols), std::clamp(p.y, 0, m_rows)};
    fx.redraw = true;
  } else if (right) {
    const int dx = pos.x - st.m_ptRight.x;
    st.m_ptRight = pos;
    st.m_fZoom = std::max(1.0f, static_cast<float>(st.m_fZoom * zoom_factor(dx)));
    Project();
    // Uses the cell size that Project has just computed. A cell larger than the shorter side is
    // scaled back to fit: side 400, cell 500 and zoom 50 give zoom 40, which needs a new
    // projection.
    const int side = std::min(st.m_nClientWidth, st.m_nClientHeight);
    if (side < st.m_fPixelsPerCell) {
      st.m_fZoom = static_cast<float>(st.m_fZoom * (side / double{st.m_fPixelsPerCell}));
      Project();
    }
    fx.redraw = true;
  } else if (left) {
    const GlPoint d{pos.x - st.m_ptLeft.x, pos.y - st.m_ptLeft.y};
    st.m_ptLeft = pos;
    // Pan is kept in cells here: 20 pixels at 0.25 cells per pixel move it by 5. The y sign is
    // turned because rows count upwards.
    st.m_fPanX += d.x * st.m_fCellsPerPixel;
    st.m_fPanY += -d.y * st.m_fCellsPerPixel;
    const NavPanBounds b = nav_pan_bounds(st, m_rows, m_cols);
    auto clamp = [](float& v, double lo, double hi) {
      if (v <= lo)
        v = static_cast<float>(lo);
      else if (v >= hi)
        v = static_cast<float>(hi);
    };
    clamp(st.m_fPanX, b.lo_x, b.hi_x);
    clamp(st.m_fPanY, b.lo_y, b.hi_y);
    fx.redraw = true;
  }
}
