// The raster view's three-dimensional surface and its mouse under Xvfb: the lit surface
// differs from the flat picture, moving the light changes the shading, the blocks draw, and
// a two-button drag over the flat view selects the cells it covers. Every picture is saved
// under MARBO_ARTIFACTS_DIR.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "exchange/vorn_doc.h"
#include "forms/cell_selection.h"
#include "forms/forms_state.h"
#include "gui/raster_gl_view.h"
#include "raster/raster.h"
#include "runtime/error_report.h"
#include "tests/gui/gl_view_test_util.h"
#include "tests/gui/picture_test_util.h"

namespace {

using namespace picture_test;

// A document in the document table with one view; its layer rows x cols of int32 cells over
// lo..hi, cell (r, c) from f, value v coloured by colour(v).
template <class F, class C>
std::unique_ptr<CVornDoc> make_doc(const std::string& name, int rows, int cols, int lo, int hi,
                                   F f, C colour) {
  g_interactive = 1;
  auto doc = std::make_unique<CVornDoc>();
  doc->SetTitle(name);
  doc->AddToDocumentTable(name);
  CSRaster& l = doc->m_raster;
  l.Init(rows, cols, RASTER_INT32);
  l.SetRange(lo, hi);
  l.Allocate();
  for (int v = lo; v <= hi; ++v) {
    const Rgb c = colour(v);
    l.SetRGB(v, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
  }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) l.SetCell(r, c, f(r, c));
  l.SetValid(1);
  doc->AddView();
  doc->UpdateAllViews();
  return doc;
}


int differing_pixels(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += pixel(a, x, y) != pixel(b, x, y);
  return n;
}

// 40 x 40 cells of four colour bands over a hill: heights 0..9 rising towards the middle.
struct Hill : testing::Test {
  std::unique_ptr<CVornDoc> land = make_doc(
      "land", 40, 40, 0, 3, [](int r, int) { return r / 10; },
      [](int v) { return Rgb{60 + 60 * v, 200 - 40 * v, 90}; });
  std::unique_ptr<CVornDoc> heights = make_doc(
      "hill", 40, 40, 0, 9,
      [](int r, int c) { return std::max(0, 9 - (std::abs(r - 20) + std::abs(c - 20)) / 3); },
      [](int v) { return Rgb{v * 20, v * 20, v * 20}; });

  void SetUp() override { forms_reset_state(); }
};

TEST_F(Hill, TheLitSurfaceDiffersFromTheFlatViewAndFollowsTheLight) {
  Shown s(land->FirstView(), 400, 400);
  const QImage flat = s.redraw("surface_view_flat");
  RasterViewState& st = s.gl->viewState();
  st.m_bUseHeight = 1;
  st.m_strHeightName = "hill";
  // Tilted towards the viewer so that the slopes face different ways.
  nav_rotate(st, -50, 1, 0, 0);
  const QImage lit = s.redraw("surface_view_lit");
  ASSERT_EQ(s.gl->plan().display, RenderDisplay::Surface);
  EXPECT_GT(s.gl->surface().VertexCount(), 0);
  EXPECT_EQ(s.gl->glError().Code(), 0) << s.gl->glError().Text();
  EXPECT_GT(differing_pixels(flat, lit), 400 * 400 / 10);
  // The middle of the view shows the lit surface: neither the clear colour nor the flat one.
  const Rgb centre = pixel(lit, 200, 200);
  EXPECT_NE(centre, (Rgb{0, 0, 0}));
  EXPECT_NE(centre, pixel(flat, 200, 200));
  // The light moved far to the east and up lights the slopes otherwise.
  st.m_fLightX = 60;
  st.m_fLightY = 40;
  const QImage moved = s.redraw("surface_view_light_moved");
  EXPECT_GT(differing_pixels(lit, moved), 100);
  // The blocks of the same hill, with walls between the steps.
  st.m_bContinuousDepth = 0;
  const QImage blocks = s.redraw("surface_view_blocks");
  EXPECT_GT(differing_pixels(moved, blocks), 100);
  bool walls = false;
  for (const SurfacePrimitive& p : s.gl->surface().primitives)
    walls = walls || p.mode == SurfacePrimitiveMode::Quads;
  EXPECT_TRUE(walls);
}

// Whether the pixel could be a face of one of the materials lit by the scene's light: GL's
// scene ambient 0.2 plus light 0's ambient 0.5 and diffuse 0.05 at most, so no channel above
// 0.75 of its material's (one step of rounding allowed).
bool lit_within_the_light(const Rgb& p, const std::vector<Rgb>& materials) {
  const auto within = [](int shown, int material) { return shown <= (material * 75 + 99) / 100 + 1; };
  for (const Rgb& m : materials)
    if (within(p.r, m.r) && within(p.g, m.g) && within(p.b, m.b)) return true;
  return false;
}

TEST_F(Hill, BlocksAreLitAsTheContinuousSurfaceIs) {
  Shown s(land->FirstView(), 400, 400);
  RasterViewState& st = s.gl->viewState();
  st.m_bUseHeight = 1;
  st.m_strHeightName = "hill";
  nav_rotate(st, -50, 1, 0, 0);
  std::vector<Rgb> materials;
  for (int v = 0; v <= 3; ++v) materials.push_back(Rgb{60 + 60 * v, 200 - 40 * v, 90});
  struct Measure {
    int drawn = 0, flat = 0, brighter = 0;
    double brightness = 0;
  };
  const auto measure = [&](const QImage& img, bool grid) {
    std::vector<Rgb> allowed = materials;
    if (grid) allowed.push_back(Rgb{255, 255, 255});
    Measure m;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const Rgb p = pixel(img, x, y);
        if (p == Rgb{0, 0, 0}) continue;
        ++m.drawn;
        m.brightness += p.r + p.g + p.b;
        m.flat += std::find(materials.begin(), materials.end(), p) != materials.end();
        m.brighter += !lit_within_the_light(p, allowed);
      }
    if (m.drawn > 0) m.brightness /= m.drawn;
    return m;
  };
  st.m_bContinuousDepth = 1;
  const Measure surface = measure(s.redraw("surface_view_lit_surface"), true);
  st.m_bContinuousDepth = 0;
  const Measure blocks = measure(s.redraw("surface_view_lit_blocks"), false);
  EXPECT_EQ(s.gl->glError().Code(), 0) << s.gl->glError().Text();
  for (const Measure* m : {&surface, &blocks}) {
    EXPECT_GT(m->drawn, 400 * 400 / 10);
    EXPECT_EQ(m->brighter, 0);
    EXPECT_LT(m->flat, m->drawn / 100);  // no face keeps its full flat colour
  }
  // The two displays of the same layer under the same light are about as bright.
  EXPECT_GT(blocks.brightness, 0.8 * surface.brightness);
  EXPECT_LT(blocks.brightness, 1.25 * surface.brightness);
}

TEST_F(Hill, DraggingRotatesTheSurfaceAndADoubleClickResetsIt) {
  Shown s(land->FirstView(), 400, 400);
  RasterViewState& st = s.gl->viewState();
  st.m_bUseHeight = 1;
  st.m_strHeightName = "hill";
  const QImage before = s.redraw("surface_view_before_drag");
  QTest::mousePress(s.gl, Qt::LeftButton, {}, QPoint(200, 200));
  QTest::mouseMove(s.gl, QPoint(200, 150));  // 50 up: 10 degrees about the horizontal axis
  QTest::mouseRelease(s.gl, Qt::LeftButton, {}, QPoint(200, 150));
  // The picture the view shows now, without asking for a full redraw, is the turned surface.
  const QImage shown = s.gl->grabFramebuffer();
  save(shown, "surface_view_dragged");
  EXPECT_GT(differing_pixels(before, shown), 100);
  const QImage turned = s.redraw("surface_view_turned");
  EXPECT_GT(differing_pixels(before, turned), 100);
  EXPECT_EQ(differing_pixels(shown, turned), 0);
  QTest::mouseDClick(s.gl, Qt::RightButton, {}, QPoint(10, 10));
  const QImage reset = s.redraw("surface_view_reset");
  EXPECT_EQ(differing_pixels(before, reset), 0);
}

TEST(SurfaceViewMouse, ATwoButtonDragOverTheFlatViewSelectsTheCellsItCovers) {
  // 4 rows x 3 columns, 100 pixels a cell in 300 x 400.
  auto doc = make_doc(
      "fields", 4, 3, 0, 2, [](int r, int c) { return (r + c) % 3; },
      [](int v) { return Rgb{v == 0 ? 200 : 0, v == 1 ? 200 : 0, v == 2 ? 200 : 0}; });
  forms_reset_state();
  Shown s(doc->FirstView(), 300, 400);
  // From the centre of cell (0, 0) to the corner shared by cells (1, 1) and (2, 2).
  QTest::mousePress(s.gl, Qt::LeftButton, {}, QPoint(50, 350));
  QTest::mousePress(s.gl, Qt::RightButton, {}, QPoint(50, 350));
  EXPECT_EQ(g_selectionStart, (CellPoint{0, 0}));
  QTest::mouseMove(s.gl, QPoint(250, 150));
  QTest::mouseRelease(s.gl, Qt::RightButton, {}, QPoint(250, 150));
  QTest::mouseRelease(s.gl, Qt::LeftButton, {}, QPoint(250, 150));
  EXPECT_EQ(g_selectionStart, (CellPoint{0, 0}));
  EXPECT_EQ(g_selectionEnd, (CellPoint{2, 2}));
  // The tools read columns 0..1 and rows 0..1.
  EXPECT_EQ(selection_axis(g_selectionStart.x, g_selectionEnd.x).hi, 1);
  EXPECT_EQ(selection_axis(g_selectionStart.y, g_selectionEnd.y).hi, 1);
  const QImage img = s.redraw("surface_view_selection");
  // The outline's east edge runs at x = 200 and its north edge at y = 200 from the bottom.
  const Rgb white{255, 255, 255};
  EXPECT_TRUE(pixel(img, 199, 300) == white || pixel(img, 200, 300) == white);
  EXPECT_TRUE(pixel(img, 100, 199) == white || pixel(img, 100, 200) == white);
  EXPECT_NE(pixel(img, 250, 300), white);
  // A move without a button tracks the cell under the cursor for the Legend.
  hover(s.gl, QPoint(280, 20));
  EXPECT_EQ(doc->FirstView()->m_state.cursorCol, 2);
  EXPECT_EQ(doc->FirstView()->m_state.cursorRow, 3);
  forms_reset_state();
}

}  // namespace
