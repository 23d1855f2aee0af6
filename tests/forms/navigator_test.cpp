// The mouse of a raster view without a window: the cells under positions, the two-button
// selection and its clamps, the dial, rotation and its inverse, zoom, exaggeration, pan and
// light with their clamps, and the reset.
#include "forms/navigator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "forms/forms_state.h"
#include "forms/render_plan.h"
#include "raster/raster.h"

namespace {

// A 5-row, 10-column layer in a 200 x 100 client area: 20 pixels a cell at zoom 1.
struct Nav : testing::Test {
  CSRaster layer;
  RasterViewState st;
  CellPoint start{3, 3}, end{4, 4};
  Navigator nav{st, start, end};

  void SetUp() override {
    layer.Init(5, 10, RASTER_INT32);
    layer.SetValid(1);
    st.OnSize(200, 100);
    Project();
    nav.SetContext(&layer, 1.0f, 200, 100);
    forms_reset_state();
  }
  void Project() {
    GlProjection p;
    set_projection(st, layer, 200, 100, 1.0f, &p);
  }
  void Drag(bool left, bool right, GlPoint from, GlPoint to) {
    if (left) nav.LeftDown(from);
    if (right) nav.RightDown(from);
    nav.Move(to);
    nav.ButtonUp();
  }
};

void expect_matrix_near(const float* got, const float* want) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << "element " << k;
}
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(Nav, TheSelectionCornerUnderAPositionAtAnyZoomAndPan) {
  struct Case {
    float zoom, pan_x, pan_y;
    GlPoint pos;
    CellPoint selection;
  } cases[] = {
      // Zoom 1: the bottom-left pixel is cell (0, 0), truncated toward zero.
      {1, 0, 0, {0, 99}, {0, 0}},
      {1, 0, 0, {199, 0}, {9, 5}},
      {1, 0, 0, {30, 79}, {1, 1}},
      {1, 0, 0, {-30, 99}, {-1, 0}},
      {1, 0, 0, {400, -50}, {20, 7}},
      // Panned by two columns west: a pan above the zoom's offset counts twice.
      {1, 2, 0, {0, 99}, {-4, 0}},
      {1, -2, 0, {0, 99}, {2, 0}},
      // Zoom 2 (0.025 cells a pixel) shows the middle: offsets 3 and 1.75 cells.
      {2, 0, 0, {0, 99}, {3, 1}},
      {2, 0, 0, {199, 0}, {7, 4}},
      {2, 4, 0, {0, 99}, {-2, 1}},
  };
  for (const Case& c : cases) {
    st.m_fZoom = c.zoom;
    st.m_fPanX = c.pan_x;
    st.m_fPanY = c.pan_y;
    Project();
    EXPECT_EQ(nav_selection_cell(st, 5, 10, c.pos), c.selection)
        << "zoom " << c.zoom << " pan " << c.pan_x << " at " << c.pos.x << "," << c.pos.y;
  }
}

TEST_F(Nav, TheCursorCellIsTheCellDrawnUnderThePixel) {
  // Zoom 1: cell c is drawn over x = 20 c .. 20 c + 19 and row r over y = 99 - 20 r - 19 ..
  // 99 - 20 r. Zoom 2 (40 pixels a cell) draws column 2 + k over x = 40 k - 15 .. 40 k + 24 and
  // row 1 + k over 40 k - 15 .. 40 k + 24 from the bottom. A pan east moves the cells with it.
  struct Case {
    float zoom, pan_x, pan_y;
    GlPoint pos;
    GlPoint cursor;
  } cases[] = {
      {1, 0, 0, {0, 99}, {0, 0}},     // the south-western pixel
      {1, 0, 0, {10, 90}, {0, 0}},    // a centre
      {1, 0, 0, {19, 80}, {0, 0}},    // the cell's north-eastern pixel
      {1, 0, 0, {20, 80}, {1, 0}},    // across the eastern edge
      {1, 0, 0, {19, 79}, {0, 1}},    // across the northern edge
      {1, 0, 0, {30, 79}, {1, 1}},
      {1, 0, 0, {199, 0}, {9, 4}},    // the north-eastern pixel
      {1, 0, 0, {-30, 99}, {-2, 0}},  // outside, not clamped
      {1, 0, 0, {400, -50}, {20, 7}},
      {1, 2, 0, {39, 99}, {-1, 0}},
      {1, 2, 0, {40, 99}, {0, 0}},
      {1, 0, 1, {0, 80}, {0, -1}},
      {1, 0, 1, {0, 79}, {0, 0}},
      {2, 0, 0, {0, 99}, {2, 1}},
      {2, 0, 0, {24, 75}, {2, 1}},
      {2, 0, 0, {25, 74}, {3, 2}},
      {2, 0, 0, {199, 0}, {7, 3}},
  };
  for (const Case& c : cases) {
    st.m_fZoom = c.zoom;
    st.m_fPanX = c.pan_x;
    st.m_fPanY = c.pan_y;
    Project();
    const GlPoint cursor = nav_cursor_cell(st, 5, 10, c.pos);
    EXPECT_EQ(cursor, c.cursor) << "zoom " << c.zoom << " pan " << c.pan_x << "," << c.pan_y
                                << " at " << c.pos.x << "," << c.pos.y << ": " << cursor.x
                                << "," << cursor.y;
  }
}

TEST_F(Nav, ATwoButtonDragSelectsClampedCornersAndEndsWithEitherButton) {
  struct Case {
    GlPoint from, to;
    CellPoint start, end;
  } cases[] = {
      {{0, 99}, {99, 40}, {0, 0}, {4, 3}},
      {{150, 10}, {30, 90}, {7, 4}, {1, 0}},        // dragged towards the south-west
      {{500, -40}, {-60, 300}, {9, 4}, {0, 0}},     // start clamped to the last cell
      {{-5, 130}, {900, -900}, {0, 0}, {10, 5}},    // end clamped to columns and rows
  };
  for (const Case& c : cases) {
    nav.LeftDown(c.from);
    const NavEffect fx = nav.RightDown(c.from);
    EXPECT_FALSE(fx.capture);  // the left button holds the mouse already
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.start);
    EXPECT_TRUE(nav.Move(c.to).redraw);
    EXPECT_EQ(end, c.end);
    EXPECT_TRUE(nav.ButtonUp().release);
    nav.Move(GlPoint{100, 50});  // released: the selection stays
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
  // The first case's corners cover columns 0..3 and rows 0..2, as every tool reads them.
  nav.LeftDown({0, 99});
  nav.RightDown({0, 99});
  nav.Move({99, 40});
  EXPECT_EQ(selection_axis(start.x, end.x).lo, 0);
  EXPECT_EQ(selection_axis(start.x, end.x).hi, 3);
  EXPECT_EQ(selection_axis(start.y, end.y).hi, 2);
}

TEST(NavDial, AnglesAboutTheWindowCentre) {
  struct Case {
    GlPoint pos;
    float angle;
  } cases[] = {
      {{100, 50}, 90},  {{100, 80}, 270}, {{150, 50}, 0},   {{50, 50}, 180},
      {{150, 0}, 45},   {{300, 50}, 0},   {{-10, 200}, -153.43495f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(nav_dial_angle(c.pos, 200, 100), c.angle, 1e-4) << c.pos.x << "," << c.pos.y;
}

TEST_F(Nav, InThreeDimensionsALeftDragTurnsAboutAScreenAxisAndTheInverseFollows) {
  st.m_bUseHeight = 1;
  // 50 pixels to the east: 10 degrees about the vertical screen axis.
  nav.LeftDown({100, 50});
  EXPECT_TRUE(nav.Move({150, 50}).redraw);
  float want[16];
  nav_rotation_matrix(10, 0, 1, 0, want);
  expect_matrix_near(st.m_rotation, want);
  // Then 25 pixels down: 5 degrees about the horizontal axis, applied after the first.
  nav.Move({152, 75});
  float rx[16], both[16];
  nav_rotation_matrix(5, 1, 0, 0, rx);
  nav_matrix_multiply(rx, want, both);
  expect_matrix_near(st.m_rotation, both);
  float product[16];
  nav_matrix_multiply(st.m_rotation, st.m_inverseRotation, product);
  expect_matrix_near(product, kIdentity);
  // No motion, no turn and no redraw.
  EXPECT_FALSE(nav.Move({152, 75}).redraw);
  nav.ButtonUp();
}

TEST_F(Nav, InThreeDimensionsBothButtonsTurnTheDialAboutTheViewingAxis) {
  st.m_bUseHeight = 1;
  nav.LeftDown({150, 50});  // the dial at 0 degrees
  nav.RightDown({150, 50});
  nav.Move({100, 0});  // straight up from the centre: 90 degrees
  float want[16];
  nav_rotation_matrix(90, 0, 0, 1, want);
  expect_matrix_near(st.m_rotation, want);
  EXPECT_FLOAT_EQ(st.m_fDialAngle, 90);
}

TEST_F(Nav, InThreeDimensionsARightDragZoomsAcrossAndExaggeratesUpAndDown) {
  st.m_bUseHeight = 1;
  struct Step {
    GlPoint to;
    float zoom, exaggeration;
  } steps[] = {
      {{200, 50}, 2, 1},        // 100 to the east doubles the zoom
      {{100, 50}, 1, 1},        // 100 to the west halves it
      {{100, 0}, 1, 1.5f},      // 50 up: half as much again
      {{100, 50}, 1, 1.0f},     // 50 down: 100 / 150 of it
      {{101, 49}, 1, 1.01f},    // a diagonal with |dx| = |dy| counts as vertical
  };
  nav.RightDown({100, 50});
  for (const Step& s : steps) {
    nav.Move(s.to);
    EXPECT_NEAR(st.m_fZoom, s.zoom, 1e-5) << s.to.x << "," << s.to.y;
    EXPECT_NEAR(st.m_fExaggeration, s.exaggeration, 1e-5) << s.to.x << "," << s.to.y;
  }
  // A factor that underflows to 0 becomes 1.2e-7.
  st.m_fZoom = 1e-45f;
  nav.Move({0, 49});
  EXPECT_FLOAT_EQ(st.m_fZoom, 1.2e-7f);
  nav.ButtonUp();
}

TEST_F(Nav, InMoveModeTheLeftButtonPansAndTheRightMovesTheLight) {
  st.m_bUseHeight = 1;
  nav.LeftDoubleClick();
  EXPECT_EQ(st.m_bMoveMode, 1);
  // The move mode measures every motion from the last position it saw.
  nav.Move({100, 50});
  nav.LeftDown({100, 50});
  nav.Move({150, 30});
  nav.ButtonUp();
  EXPECT_NEAR(st.m_fPanX, 0.05f, 1e-6);
  EXPECT_NEAR(st.m_fPanY, 0.02f, 1e-6);
  nav.RightDown({150, 30});
  nav.Move({160, 40});
  nav.ButtonUp();
  EXPECT_NEAR(st.m_fLightX, 2.0f, 1e-5);
  EXPECT_NEAR(st.m_fLightY, -2.0f, 1e-5);
  EXPECT_FLOAT_EQ(st.m_fZoom, 1);
  nav.LeftDoubleClick();
  EXPECT_EQ(st.m_bMoveMode, 0);
}

TEST_F(Nav, TheFlatZoomStaysBetweenOneAndACellAsLargeAsTheWindow) {
  struct Step {
    int dx;
    float zoom;
  } steps[] = {
      {-100, 1},  // never below 1
      {100, 2},
      {-100, 1},
      {1000, 5},  // 11 times, then cut to a cell of 100 pixels, the window's smaller side
  };
  GlPoint at{100, 50};
  nav.RightDown(at);
  for (const Step& s : steps) {
    at.x += s.dx;
    EXPECT_TRUE(nav.Move(at).redraw);
    EXPECT_NEAR(st.m_fZoom, s.zoom, 1e-4) << "after " << s.dx;
    EXPECT_LE(st.m_fPixelsPerCell, 100.001f);
    EXPECT_EQ(st.IsRedrawRequested(), 1);  // the next plan projects again
  }
  nav.Move({at.x, at.y + 40});  // vertical motion changes nothing
  EXPECT_NEAR(st.m_fZoom, 5, 1e-4);
  nav.ButtonUp();
}

TEST_F(Nav, TheFlatPanStopsAtItsBounds) {
  // At zoom 1 the x bounds are -(columns - 0.5) and the visible width in cells - 1.
  const NavPanBounds b = nav_pan_bounds(st, 5, 10);
  EXPECT_DOUBLE_EQ(b.lo_x, -9.5);
  EXPECT_NEAR(b.hi_x, 9, 1e-6);
  EXPECT_DOUBLE_EQ(b.lo_y, -4.5);
  EXPECT_NEAR(b.hi_y, 4, 1e-6);
  struct Case {
    GlPoint to;
    float pan_x, pan_y;
  } cases[] = {
      {{140, 30}, 2, 1},           // 40 pixels east, 20 up: 2 and 1 cells
      {{-5000, 50}, -9.5f, 0},
      {{5000, 50}, 9, 0},
      {{100, 9000}, 0, -4.5f},
      {{100, -9000}, 0, 4},
  };
  for (const Case& c : cases) {
    st.m_fPanX = st.m_fPanY = 0;
    Drag(true, false, {100, 50}, c.to);
    EXPECT_NEAR(st.m_fPanX, c.pan_x, 1e-5) << c.to.x << "," << c.to.y;
    EXPECT_NEAR(st.m_fPanY, c.pan_y, 1e-5) << c.to.x << "," << c.to.y;
  }
}

TEST_F(Nav, TheFlatDisplayTracksTheCursorWithoutButtons) {
  const NavEffect fx = nav.Move({30, 79});
  EXPECT_TRUE(fx.cursor);
  EXPECT_FALSE(fx.redraw);
  EXPECT_EQ(st.m_ptCursorCell, (GlPoint{1, 1}));
  st.m_bUseHeight = 1;
  EXPECT_FALSE(nav.Move({130, 79}).cursor);  // not in three dimensions
  EXPECT_EQ(st.m_ptCursorCell, (GlPoint{1, 1}));
  st.m_bUseHeight = 0;
  g_glEnabled = 0;  // batch mode: nothing at all
  EXPECT_FALSE(nav.Move({130, 79}).cursor);
  EXPECT_EQ(st.m_ptCursorCell, (GlPoint{1, 1}));
  g_glEnabled = 1;
}

TEST_F(Nav, ReleasingTheButtonsRedrawsTheSurfaceInFullDetail) {
  struct Case {
    bool use_height, left, right, redraw;
  } cases[] = {
      {true, true, false, true},   {true, false, true, true},  {true, false, false, false},
      {false, true, false, false}, {false, true, true, false},
  };
  for (const Case& c : cases) {
    st.m_bUseHeight = c.use_height;
    if (c.left) nav.LeftDown({10, 10});
    if (c.right) nav.RightDown({10, 10});
    const NavEffect fx = nav.ButtonUp();
    EXPECT_TRUE(fx.release);
    EXPECT_EQ(fx.redraw, c.redraw) << c.use_height << c.left << c.right;
  }
}

TEST_F(Nav, ARightDoubleClickResetsAllButTheExaggeration) {
  st.m_bUseHeight = 1;
  st.m_fZoom = 3;
  st.m_fPanX = 0.2f;
  st.m_fPanY = -0.1f;
  st.m_fLightX = 4;
  st.m_fLightY = 5;
  st.m_fExaggeration = 2.5f;
  st.m_fDialAngle = 30;
  st.m_bMoveMode = 1;
  nav_rotate(st, 40, 0, 1, 0);
  EXPECT_TRUE(nav.RightDoubleClick().redraw);
  EXPECT_EQ(st.m_fZoom, 1);
  EXPECT_EQ(st.m_fPanX, 0);
  EXPECT_EQ(st.m_fPanY, 0);
  EXPECT_EQ(st.m_fLightX, 0);
  EXPECT_EQ(st.m_fLightY, 0);
  EXPECT_EQ(st.m_fDialAngle, 0);
  EXPECT_EQ(st.m_bMoveMode, 0);
  EXPECT_EQ(st.m_fExaggeration, 2.5f);
  expect_matrix_near(st.m_rotation, kIdentity);
  expect_matrix_near(st.m_inverseRotation, kIdentity);
  EXPECT_EQ(start, CellPoint{});
  EXPECT_EQ(end, CellPoint{});
  EXPECT_FLOAT_EQ(st.m_fPixelsPerCell, 20);  // projected again at zoom 1
}

}  // namespace
