// The raster view's flat drawing as a plan: projection, sampling, positions, colours with mask
// and hue, the selection outline; checked without a display.
#include "forms/render_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/flat_colours.h"
#include "raster/raster.h"

namespace {

// A rows x cols layer of int32 cells over the range lo..hi (a colour table when the range is
// small enough), cells from f.
std::unique_ptr<CSRaster> make_layer(int rows, int cols, int lo, int hi,
                                     const std::function<int(int, int)>& f,
                                     RasterCellType type = RASTER_INT32) {
  auto l = std::make_unique<CSRaster>();
  l->Init(rows, cols, type);
  l->SetRange(lo, hi);
  l->Allocate();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) l->SetCell(r, c, f(r, c));
  l->SetValid(1);
  return l;
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

Rgb colour_of(const RenderPlan2D& plan, int row, int col) {
  int gr = 0, gc = 0;
  if (!plan.GridCellOf(row, col, &gr, &gc)) return {-1, -1, -1};
  const uint8_t* p = plan.ColourAt(gr, gc);
  return {p[0], p[1], p[2]};
}

void set_colour(CSRaster& l, int v, Rgb c) { l.SetRGB(v, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f); }

RenderPlan2D plan_of(RasterViewState& st, const RenderLayers& in, int w, int h, float res = 1.0f) {
  RenderPlan2D plan;
  CellPoint start, end;
  st.OnSize(w, h);
  build_render_plan(plan, st, in, res, start, end);
  return plan;
}

TEST(RenderPlanProjection, FitsTheLayerToTheWindowAtEveryZoomAndResolution) {
  struct Case {
    int rows, cols, w, h;
    float zoom, res;
    int fit_width;
    float ppc, cpp, cell_w, cell_h;
    double right, top;
    float point;
    int step, grid_rows, grid_cols;
  } cases[] = {
      // The layer is relatively wider: it fills the width, 2 x 2 pixel points.
      {100, 200, 400, 400, 1, 1, 1, 2, 0.5f, 1, 0.5f, 200, 100, 2, 1, 100, 200},
      // Cells smaller than a pixel: every fourth row and column, 62,500 points.
      {1000, 1000, 250, 250, 1, 1, 0, 0.25f, 4, 1, 1, 1000, 1000, 1, 4, 250, 250},
      // Zoom 2: the volume doubles, the cell height holds the square of the zoom.
      // Only the cells in view are planned: columns 50 to 150 (the last one half in view),
      // rows 25 to 99.
      {100, 200, 400, 400, 2, 1, 1, 4, 0.25f, 1, 2.0f, 400, 200, 4, 1, 75, 101},
      // Half resolution: half the effective cells, twice the pixels, every second cell.
      {100, 200, 400, 400, 1, 0.5f, 1, 4, 0.5f, 0.5f, 0.25f, 100, 50, 4, 2, 50, 100},
      {1000, 1000, 250, 250, 1, 0.5f, 0, 0.5f, 4, 0.5f, 0.5f, 500, 500, 1, 8, 125, 125},
      // A taller layer fills the height.
      {300, 100, 400, 300, 1, 1, 0, 1, 1, 0.25f, 1, 100, 300, 1, 1, 300, 100},
      // A resolution of 1 or outside 0..1 is full resolution.
      {100, 200, 400, 400, 1, 1.5f, 1, 2, 0.5f, 1, 0.5f, 200, 100, 2, 1, 100, 200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rows << "x" << k.cols << " in " << k.w << "x" << k.h
                                    << " zoom " << k.zoom << " res " << k.res);
    auto layer = make_layer(k.rows, k.cols, 0, 1, [](int, int) { return 0; });
    RasterViewState st;
    st.m_fZoom = k.zoom;
    const RenderPlan2D plan = plan_of(st, {layer.get()}, k.w, k.h, k.res);
    EXPECT_EQ(st.m_bFitWidth, k.fit_width);
    EXPECT_FLOAT_EQ(st.m_fPixelsPerCell, k.ppc);
    EXPECT_FLOAT_EQ(st.m_fCellsPerPixel, k.cpp);
    EXPECT_FLOAT_EQ(st.m_fCellWidth, k.cell_w);
    EXPECT_FLOAT_EQ(st.m_fCellHeight, k.cell_h);
    EXPECT_EQ(plan.projection.left, 0);
    EXPECT_EQ(plan.projection.bottom, 0);
    EXPECT_DOUBLE_EQ(plan.projection.right, k.right);
    EXPECT_DOUBLE_EQ(plan.projection.top, k.top);
    EXPECT_FLOAT_EQ(plan.projection.point_size, k.point);
    EXPECT_EQ(plan.projection.viewport_width, k.w);
    EXPECT_EQ(plan.step, k.step);
    EXPECT_EQ(plan.grid_rows, k.grid_rows);
    EXPECT_EQ(plan.grid_cols, k.grid_cols);
    EXPECT_EQ(st.m_nProjRows, k.rows);
    EXPECT_EQ(st.m_nProjCols, k.cols);
  }
}

TEST(RenderPlanProjection, DegenerateWindowsAndLayersKeepFiniteSizes) {
  // A window without width or height, and a one-row layer at a low resolution.
  auto thin = make_layer(1, 50, 0, 1, [](int, int) { return 0; });
  struct Case {
    int w, h;
    float res;
  } cases[] = {{0, 100, 1}, {100, 0, 1}, {0, 0, 1}, {300, 300, 0.1f}};
  for (const Case& k : cases) {
    RasterViewState st;
    GlProjection p;
    set_projection(st, *thin, k.w, k.h, k.res, &p);
    EXPECT_TRUE(std::isfinite(st.m_fPixelsPerCell)) << k.w << "x" << k.h;
    EXPECT_TRUE(std::isfinite(st.m_fCellHeight)) << k.w << "x" << k.h;
    EXPECT_TRUE(std::isfinite(p.point_size)) << k.w << "x" << k.h;
  }
}

TEST(RenderPlanPositions, PlainPointsSitInCellCentresAndRowZeroAtTheBottom) {
  auto layer = make_layer(100, 200, 0, 1, [](int, int) { return 0; });
  RasterViewState st;
  const RenderPlan2D plan = plan_of(st, {layer.get()}, 400, 400);
  ASSERT_EQ(plan.display, RenderDisplay::Plain);
  EXPECT_FLOAT_EQ(plan.xs[0], 0.5f);
  EXPECT_FLOAT_EQ(plan.xs[199], 199.5f);
  EXPECT_FLOAT_EQ(plan.ys[0], 0.25f);  // the south row, at the bottom of the volume
  EXPECT_FLOAT_EQ(plan.ys[99], 49.75f);
  EXPECT_EQ(plan.translate_x, 0.0f);
  EXPECT_EQ(plan.translate_y, 0.0f);
}

TEST(RenderPlanPositions, ZoomStartsAtTheFirstVisibleCellAndPanMovesIt) {
  auto layer = make_layer(100, 200, 0, 1, [](int, int) { return 0; });
  struct Case {
    float zoom, pan_x, pan_y;
    int r0, c0;
    float tx, ty, x0, y0;
  } cases[] = {
      // ox = -200 * 0.5 * 1 / 2 = -50: the first column is 50, no translation.
      {2, 0, 0, 25, 50, 0, 0, 0.5f, 0.5f},
      // Panned past the west edge: the offsets become a translation of cell sizes.
      {2, 60, 30, 0, 0, 10, 10, 10.5f, 10.5f},
  };
  for (const Case& k : cases) {
    RasterViewState st;
    st.m_fZoom = k.zoom;
    st.m_fPanX = k.pan_x;
    st.m_fPanY = k.pan_y;
    const RenderPlan2D plan = plan_of(st, {layer.get()}, 400, 400);
    EXPECT_EQ(plan.r0, k.r0);
    EXPECT_EQ(plan.c0, k.c0);
    EXPECT_FLOAT_EQ(plan.translate_x, k.tx);
    EXPECT_FLOAT_EQ(plan.translate_y, k.ty);
    ASSERT_GT(plan.grid_cols, 0);
    ASSERT_EQ(plan.first_col, k.c0);
    ASSERT_EQ(plan.first_row, k.r0);
    EXPECT_FLOAT_EQ(plan.xs[0], k.x0);  // ((c - c0) z^2 + 0.5) cw + ox
    EXPECT_FLOAT_EQ(plan.ys[0], k.y0);  // (r - r0) ch + oy + 0.5
    // Spacing: z^2 cell widths across, one cell height up.
    EXPECT_FLOAT_EQ(plan.xs[1] - plan.xs[0], 4.0f);
    EXPECT_FLOAT_EQ(plan.ys[1] - plan.ys[0], 2.0f);
    // Only the columns whose points reach into the window are in the grid: 400 units of
    // volume at 4 units a column, and no point left of 0 beyond its half size.
    EXPECT_LE(plan.grid_cols, 102);
    EXPECT_GE(plan.xs[plan.grid_cols - 1] + plan.translate_x + 2.0f, 400.0f - 4.0f);
  }
}

// 3 rows x 2 columns with a colour table over 0..3; a mask layer over 0..2 (value 1 shows);
// a hue layer over 0..4 with hue maximum 2.
struct SmallLayers : testing::Test {
  static constexpr Rgb kLayer[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  static constexpr Rgb kMask[3] = {{10, 10, 10}, {255, 255, 0}, {20, 20, 20}};
  std::unique_ptr<CSRaster> layer = make_layer(3, 2, 0, 3, [](int r, int c) { return r + c; });
  std::unique_ptr<CSRaster> mask = make_layer(3, 2, 0, 2, [](int r, int c) {
    return (r == 1 && c == 0) || (r == 2 && c == 1) ? 1 : 2;
  });
  std::unique_ptr<CSRaster> hue = make_layer(3, 2, 0, 4, [](int r, int c) { return r * 2 + c; });
  RasterViewState st;

  void SetUp() override {
    for (int v = 0; v < 4; ++v) set_colour(*layer, v, kLayer[v]);
    for (int v = 0; v < 3; ++v) set_colour(*mask, v, kMask[v]);
    st.m_strMaskName = "mask";
    st.m_strHueName = "hue";
    st.m_nHueMin = 0;
    st.m_nHueMax = 2;
  }
  RenderPlan2D Plan() { return plan_of(st, {layer.get(), mask.get(), hue.get()}, 200, 300); }
};

TEST_F(SmallLayers, PlainMaskAndHueColourEveryCell) {
  // Expected colours per display, indexed [row][col].
  const Rgb plain[3][2] = {{kLayer[0], kLayer[1]}, {kLayer[1], kLayer[2]}, {kLayer[2], kLayer[3]}};
  const Rgb masked[3][2] = {{kLayer[0], kLayer[1]}, {kMask[1], kLayer[2]}, {kLayer[2], kMask[1]}};
  // Hue values r*2+c: brightness 1, 0.75, 0.5, 0.5 (0.25 is clamped), 0.5, 0.5.
  const Rgb hued[3][2] = {{{0, 0, 255}, {0, 191, 0}},
                          {{0, 128, 0}, {128, 0, 0}},
                          {{128, 0, 0}, {128, 128, 128}}};
  struct Case {
    const char* name;
    int use_mask, use_hue;
    RenderDisplay display;
    const Rgb (*want)[2];
  } cases[] = {
      {"plain", 0, 0, RenderDisplay::Plain, plain},
      {"mask", 1, 0, RenderDisplay::Mask, masked},
      {"hue", 0, 1, RenderDisplay::Hue, hued},
      {"hue before mask", 1, 1, RenderDisplay::Hue, hued},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    st.m_bUseMask = k.use_mask;
    st.m_bUseHue = k.use_hue;
    st.m_nMaskMin = st.m_nMaskMax = 1;
    const RenderPlan2D plan = Plan();
    ASSERT_EQ(plan.display, k.display);
    ASSERT_EQ(plan.grid_rows, 3);
    ASSERT_EQ(plan.grid_cols, 2);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) EXPECT_EQ(colour_of(plan, r, c), k.want[r][c]) << r << "," << c;
  }
}

TEST_F(SmallLayers, PositionsOfPlainAndOfMaskOrHueDisplays) {
  // 3 x 2 in a 200 x 300 window: the height fits, one unit per cell, 100-pixel points.
  st.m_bUseMask = 0;
  RenderPlan2D plain = Plan();
  EXPECT_EQ(st.m_bFitWidth, 0);
  EXPECT_FLOAT_EQ(plain.projection.point_size, 100);
  EXPECT_DOUBLE_EQ(plain.projection.right, 2);
  EXPECT_DOUBLE_EQ(plain.projection.top, 3);
  EXPECT_FLOAT_EQ(plain.xs[1], 1.5f);
  EXPECT_FLOAT_EQ(plain.ys[2], 2.5f);
  // Mask and hue points sit on cell corners ((c - c0) cw z^2 + ox, (r - r0) ch + oy).
  st.m_bUseMask = 1;
  RenderPlan2D masked = Plan();
  EXPECT_FLOAT_EQ(masked.xs[1], 1.0f);
  EXPECT_FLOAT_EQ(masked.ys[2], 2.0f);
}

TEST_F(SmallLayers, MismatchedOrIncompleteExtraLayersFallBackToTheNextDisplay) {
  auto wide = make_layer(3, 3, 0, 4, [](int, int) { return 0; });
  auto no_table = make_layer(3, 2, 0, 5000000, [](int, int) { return 0; });
  auto two_values = make_layer(3, 2, 0, 4, [](int, int) { return 0; });
  two_values->SetLayers(2);
  struct Case {
    const char* name;
    const CSRaster* mask;
    const CSRaster* hue;
    RenderDisplay want;
  } cases[] = {
      {"hue of another size", mask.get(), wide.get(), RenderDisplay::Mask},
      {"hue without colour table", mask.get(), no_table.get(), RenderDisplay::Mask},
      {"hue with two values per cell", mask.get(), two_values.get(), RenderDisplay::Mask},
      {"neither fits", wide.get(), wide.get(), RenderDisplay::Plain},
      {"mask without colour table still masks", no_table.get(), nullptr, RenderDisplay::Mask},
      {"no layers found", nullptr, nullptr, RenderDisplay::Plain},
  };
  st.m_bUseMask = st.m_bUseHue = 1;
  for (const Case& k : cases) {
    RenderPlan2D plan = plan_of(st, {layer.get(), k.mask, k.hue}, 200, 300);
    EXPECT_EQ(plan.display, k.want) << k.name;
  }
  // Hue needs the layer's own colour table too.
  auto grey = make_layer(3, 2, 0, 5000000, [](int, int) { return 0; });
  RenderPlan2D plan = plan_of(st, {grey.get(), mask.get(), hue.get()}, 200, 300);
  EXPECT_EQ(plan.display, RenderDisplay::Mask);
  // The three-dimensional display takes over when its height layer fits; the flat plan is
  // then empty.
  st.m_bUseHeight = 1;
  RenderPlan2D surface = plan_of(st, {layer.get(), mask.get(), hue.get(), hue.get()}, 200, 300);
  EXPECT_EQ(surface.display, RenderDisplay::Surface);
  EXPECT_TRUE(surface.projection.identity);
  EXPECT_EQ(surface.grid_cols, 0);
}

TEST_F(SmallLayers, TheShownValueIsClampedToTheValuesPerCell) {
  auto two = std::make_unique<CSRaster>();
  two->Init(3, 2, RASTER_INT32);
  two->SetLayers(2);
  two->SetRange(0, 3);
  two->Allocate();
  for (int v = 0; v < 4; ++v) set_colour(*two, v, kLayer[v]);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) two->SetCell(r, c, 1, 3);
  two->SetValid(1);
  for (int index : {1, 7}) {  // 7 is beyond a reload that left fewer values per cell
    st.m_nLayer = index;
    RenderPlan2D plan = plan_of(st, {two.get()}, 200, 300);
    EXPECT_EQ(colour_of(plan, 0, 0), kLayer[3]) << index;
  }
}

TEST(RenderPlanColours, LayersWithoutColourTableShowGreyLevels) {
  struct Case {
    const char* name;
    int lo, hi;  // the range: wider than a table, or empty
    RasterCellType type;
    float zoom;
    int value;
    int grey;
  } cases[] = {
      {"0 is black", 0, 3999999, RASTER_INT32, 1, 0, 0},
      {"half the range", 0, 3999999, RASTER_INT32, 1, 2000000, 128},
      {"the range size is white", 0, 3999999, RASTER_INT32, 1, 4000000, 255},
      {"negative values are white", 0, 3999999, RASTER_INT32, 1, -1, 255},
      // An empty range divides by its maximum, except in the plain display at zoom 1 of a
      // layer whose cells are not 8-bit.
      {"empty range, zoom 2", 5, 4, RASTER_INT32, 2, 2, 128},
      {"empty range, 8-bit", 5, 4, RASTER_INT8, 1, 2, 128},
      {"empty range, zoom 1", 5, 4, RASTER_INT32, 1, 1207959552, 128},
      {"empty range, maximum 0", 1, 0, RASTER_INT8, 2, 7, 0},
  };
  for (const Case& k : cases) {
    auto l = make_layer(1, 1, k.lo, k.hi, [&](int, int) { return k.value; }, k.type);
    ASSERT_FALSE(l->HasTable()) << k.name;
    RasterViewState st;
    st.m_fZoom = k.zoom;
    st.m_fPanX = k.zoom == 1 ? 0.0f : 0.25f;  // keep the one cell in view
    RenderPlan2D plan = plan_of(st, {l.get()}, 10, 10);
    ASSERT_EQ(plan.grid_cols, 1) << k.name;
    EXPECT_EQ(colour_of(plan, 0, 0), (Rgb{k.grey, k.grey, k.grey})) << k.name;
  }
}

TEST(RenderPlanColours, ValuesOutsideTheColourTableTakeItsNearestEnd) {
  auto l = make_layer(1, 3, 2, 4, [](int, int c) { return c == 0 ? -100 : c == 1 ? 3 : 99; });
  set_colour(*l, 2, {255, 0, 0});
  set_colour(*l, 3, {0, 255, 0});
  set_colour(*l, 4, {0, 0, 255});
  RasterViewState st;
  RenderPlan2D plan = plan_of(st, {l.get()}, 300, 100);
  EXPECT_EQ(colour_of(plan, 0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(colour_of(plan, 0, 1), (Rgb{0, 255, 0}));
  EXPECT_EQ(colour_of(plan, 0, 2), (Rgb{0, 0, 255}));
  uint8_t jpeg[3];
  flat_jpeg_colour(*l, 99, jpeg);
  EXPECT_EQ(jpeg[2], 255);
  EXPECT_EQ(flat_lut_entry(*l, -2147483647 - 1), 0);
  EXPECT_EQ(flat_lut_entry(*l, 2147483647), 2);
}

TEST(RenderPlanColours, HueBrightnessFallsToHalfAtTheHueMaximum) {
  struct Case {
    int h, min, max;
    double b;
  } cases[] = {{0, 0, 4, 1.0}, {2, 0, 4, 0.75}, {4, 0, 4, 0.5}, {9, 0, 4, 0.5},
               {-5, 0, 4, 1.0},  // below the minimum counts as the minimum
               {1, 0, 0, 0.5},   // a maximum of 0 is 1
               {0, 2, 4, 0.75}};
  for (const Case& k : cases)
    EXPECT_DOUBLE_EQ(flat_hue_brightness(k.h, k.min, k.max), k.b) << k.h << " " << k.max;
}

TEST(RenderPlanSelection, AnEndOfZeroIsTheWholeLayerAndDrawsNoOutline) {
  auto layer = make_layer(100, 200, 0, 1, [](int, int) { return 0; });
  RasterViewState st;
  st.OnSize(400, 400);
  RenderPlan2D plan;
  CellPoint start, end;
  build_render_plan(plan, st, {layer.get()}, 1.0f, start, end);
  EXPECT_EQ(end, (CellPoint{200, 100}));
  EXPECT_EQ(plan.outline_points, 0);

  struct Case {
    float zoom;
    CellPoint a, b;
    float want[5][2];
  } cases[] = {
      // Zoom 1, fit width: x = col, y = row * rows / (client height * cells per pixel).
      {1, {10, 20}, {30, 40}, {{10, 10}, {30, 10}, {30, 20}, {10, 20}, {10, 10}}},
      // Zoom 2: x = (col - c0) z^2 + ox - (z^2 cw - 1) / 2, y with the cell height.
      {2,
       {60, 30},
       {70, 40},
       {{38.5f, 9.625f}, {78.5f, 9.625f}, {78.5f, 29.625f}, {38.5f, 29.625f}, {38.5f, 9.625f}}},
  };
  for (const Case& k : cases) {
    st.m_fZoom = k.zoom;
    st.m_fCellsPerPixel = 0;
    start = k.a;
    end = k.b;
    build_render_plan(plan, st, {layer.get()}, 1.0f, start, end);
    ASSERT_EQ(plan.outline_points, 5) << k.zoom;
    for (int i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(plan.outline[i][0], k.want[i][0]) << k.zoom << " vertex " << i;
      EXPECT_FLOAT_EQ(plan.outline[i][1], k.want[i][1]) << k.zoom << " vertex " << i;
    }
  }
  // A selection that is exactly the whole layer draws nothing.
  st.m_fZoom = 1;
  start = {0, 0};
  end = {200, 100};
  build_render_plan(plan, st, {layer.get()}, 1.0f, start, end);
  EXPECT_EQ(plan.outline_points, 0);
}

TEST(RenderPlanState, AnInvalidLayerDrawsNothingAndKeepsTheFields) {
  auto layer = make_layer(2, 2, 0, 1, [](int, int) { return 0; });
  layer->SetValid(0);
  RasterViewState st;
  st.m_bFrameDrawn = 0;
  st.m_bRedrawRequested = 1;
  RenderPlan2D plan = plan_of(st, {layer.get()}, 100, 100);
  EXPECT_EQ(plan.display, RenderDisplay::None);
  EXPECT_EQ(st.m_bFrameDrawn, 0);
  EXPECT_EQ(st.m_bRedrawRequested, 1);
  plan = plan_of(st, {nullptr}, 100, 100);
  EXPECT_EQ(plan.display, RenderDisplay::None);
  // A valid one draws, clears the request and projects again when the layer changed size.
  layer->SetValid(1);
  plan = plan_of(st, {layer.get()}, 100, 100);
  EXPECT_EQ(st.m_bFrameDrawn, 1);
  EXPECT_EQ(st.m_bRedrawRequested, 0);
  EXPECT_EQ(plan.display, RenderDisplay::Plain);
}

}  // namespace
