// The flat drawing of a raster view as data: the projection, the sampling step, the cells
// drawn with their point positions and colours, and the selection outline. The view's widget
// replays a plan with OpenGL; tests read it without a display.
//
// The cells drawn form a regular grid (every step-th row and column from the first visible
// one), so a plan holds one position per grid column and per grid row and one colour per grid
// cell. Cells whose points lie wholly outside the projection are left out of the grid; the
// picture is the same.
//
// Building a plan reads the layers' cells; the caller holds the layer's busy flag. Rebuilding
// into the same plan allocates only when the grid grows. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "forms/cell_selection.h"
#include "forms/gl_view_state.h"

class CSRaster;

// The layers a view draws: its own and the mask, hue and height layers its fields name
// (null when none is found).
struct RenderLayers {
  const CSRaster* layer = nullptr;
  const CSRaster* mask = nullptr;
  const CSRaster* hue = nullptr;
  const CSRaster* height = nullptr;
};

struct GlProjection {
  int viewport_width = 0;
  int viewport_height = 0;
  bool identity = false;  // the three-dimensional display keeps the identity
  double left = 0, right = 1, bottom = 0, top = 1;
  float point_size = 1.0f;  // pixels per cell rounded up
};

// The display of step 7, first match: the surface over the height layer, hue, mask, plain.
enum class RenderDisplay { None, Surface, Hue, Mask, Plain };

// The effective display resolution: res when 0 < res < 1, else 1.
float render_effective_resolution(float res);

// Sets the view's projection fields for a client area of width x height device pixels and
// gives the projection: the fit (width or height), pixels and cells per pixel, cell width and
// height, the orthographic volume and the point size.
void set_projection(RasterViewState& st, const CSRaster& layer, int width, int height, float res,
                    GlProjection* projection);

// Where the flat display puts the sampled cells, in the orthographic units of its projection:
// every step-th cell from (c0, r0); the k-th sampled column's texel is centred on
// x0 + k dx + tx and is dx wide (rows alike). The projection's volume is [0, right] x [0, top].
struct FlatLayout {
  int step = 1, c0 = 0, r0 = 0;
  double tx = 0, ty = 0, x0 = 0, dx = 0, y0 = 0, dy = 0, right = 1, top = 1;
};
// From the projection fields set_projection left in the view.
FlatLayout flat_layout(const RasterViewState& st, int rows, int cols, float res,
                       RenderDisplay display);

struct RenderPlan2D {
  RenderDisplay display = RenderDisplay::None;  // None: nothing drawn, the frame is kept
  GlProjection projection;
  int step = 1;
  int r0 = 0, c0 = 0;               // the first row and column of the sampling
  float translate_x = 0.0f;         // the model-view translation (ox, oy after step 8)
  float translate_y = 0.0f;
  // The grid of drawn cells: grid_rows x grid_cols cells from (first_row, first_col) by step.
  int first_row = 0, first_col = 0;
  int grid_rows = 0, grid_cols = 0;
  std::vector<float> xs;      // point x of each grid column, before the translation
  std::vector<float> ys;      // point y of each grid row, before the translation
  std::vector<uint8_t> rgb;   // 3 bytes per grid cell, rows south first, columns west first
  // The selection outline: a closed white line through 5 vertices (0: none).
  int outline_points = 0;
  float outline[5][2] = {};
  // Scratch of the builder (the colour table in bytes), kept between plans.
  std::vector<uint8_t> lut_scratch;

  int RowOf(int grid_row) const { return first_row + grid_row * step; }
  int ColOf(int grid_col) const { return first_col + grid_col * step; }
  // The colour bytes of the grid cell, or null outside the grid.
  const uint8_t* ColourAt(int grid_row, int grid_col) const;
  // The grid cell that draws layer cell (row, col): false when that cell is not drawn.
  bool GridCellOf(int row, int col, int* grid_row, int* grid_col) const;
};

// Draws the layers into the plan as the view's paint does: a new projection when the fields
// ask for one (or the layer's size changed, or a redraw was requested), the display, the
// sampling, positions and colours, and the outline of the selection (whose end (0, 0) becomes
// (columns, rows)). Clears the redraw request and sets m_bFrameDrawn. Without a valid layer
// the plan's display is None and the fields are left alone.
void build_render_plan(RenderPlan2D& plan, RasterViewState& st, const RenderLayers& layers,
                       float res, CellPoint& selection_start, CellPoint& selection_end);
