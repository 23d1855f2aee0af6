// The mouse of a raster view without a window: the cell under a position, the two-button
// cell selection, the dial angle, and the navigation of both displays (zoom and pan of the
// flat one; rotation, zoom, exaggeration, pan and light of the three-dimensional one), with
// their clamps and the reset.
//
// Positions are client positions in device pixels, y downwards; rows count upwards from the
// southern edge. The navigator changes the view's fields and the selection it was given, and
// tells the widget what to do next (capture, release, redraw, show the cursor's value).
// User-interface thread.
#pragma once

#include "forms/cell_selection.h"
#include "forms/gl_view_state.h"
#include "forms/render_plan.h"

class CSRaster;

// The selection corner under a position, before clamping.
CellPoint nav_selection_cell(const RasterViewState& st, int rows, int cols, GlPoint pos);
// The cell the flat display draws under the cursor (x the column, y the row), not clamped:
// the texel under the pixel's centre, at the display resolution res.
GlPoint nav_cursor_cell(const RasterViewState& st, int rows, int cols, GlPoint pos,
                        float res = 1.0f, RenderDisplay display = RenderDisplay::Plain);
// The dial angle of a position in degrees, about the centre of a window of outer size
// width x height; a position outside the window counts as on its edge.
float nav_dial_angle(GlPoint pos, int width, int height);
// out = a b of column-major 4 x 4 matrices (out may be a or b).
void nav_matrix_multiply(const float a[16], const float b[16], float out[16]);
// The rotation of angle degrees about the axis (x, y, z), column-major, as OpenGL makes it.
void nav_rotation_matrix(float angle, float x, float y, float z, float m[16]);
// Turns the surface about a fixed screen axis: the rotation becomes R(angle) times it, the
// inverse the inverse times R(-angle).
void nav_rotate(RasterViewState& st, float angle, float x, float y, float z);

// The bounds of the flat display's pan at the view's zoom.
struct NavPanBounds {
  double lo_x, hi_x, lo_y, hi_y;
};
NavPanBounds nav_pan_bounds(const RasterViewState& st, int rows, int cols);

// What the widget does after an event.
struct NavEffect {
  bool capture = false;  // grab the mouse
  bool release = false;  // let it go
  bool redraw = false;   // repaint now
  bool cursor = false;   // the cell under the cursor moved: the Legend shows its value
};

class Navigator {
 public:
  // The view's fields and the program-wide selection.
  Navigator(RasterViewState& st, CellPoint& selection_start, CellPoint& selection_end)
      : m_st(&st), m_start(selection_start), m_end(selection_end) {}
  // The fields of another view from now on.
  void SetState(RasterViewState& st) { m_st = &st; }

  // The layer shown (null: none), the display resolution of the projection, and the window's
  // outer size, which the dial angle is measured in; the flat display drawn (where its cells
  // lie under the cursor).
  void SetContext(const CSRaster* layer, float resolution, int width, int height,
                  RenderDisplay display = RenderDisplay::Plain);

  NavEffect LeftDown(GlPoint pos);
  // With the left button held a selection starts at the cell under the position.
  NavEffect RightDown(GlPoint pos);
  // Either button: both are up.
  NavEffect ButtonUp();
  // Toggles the move mode of the three-dimensional display.
  NavEffect LeftDoubleClick();
  // Zoom 1, no pan, light or rotation, the whole layer selected; the exaggeration stays.
  NavEffect RightDoubleClick();
  // Nothing while g_glEnabled is 0.
  NavEffect Move(GlPoint pos);

 private:
  void Project();
  void Move3D(GlPoint pos, NavEffect& fx);
  void MoveFlat(GlPoint pos, NavEffect& fx);

  RasterViewState* m_st;
  CellPoint& m_start;
  CellPoint& m_end;
  const CSRaster* m_layer = nullptr;
  float m_resolution = 1.0f;
  RenderDisplay m_display = RenderDisplay::Plain;
  int m_width = 0, m_height = 0;
  int m_rows = 0, m_cols = 0;
};
