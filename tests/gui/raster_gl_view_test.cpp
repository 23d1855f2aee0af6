// The raster view's OpenGL window under Xvfb: exact colours at chosen cells of the framebuffer,
// the north row at the top, repaints asked for by another thread, Escape, and the JPEG picture
// of the visible part. Every picture is saved under MARBO_ARTIFACTS_DIR.
#include "gui/raster_gl_view.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "exchange/vorn_doc.h"
#include "forms/cell_selection.h"
#include "forms/forms_state.h"
#include "raster/raster.h"
#include "runtime/error_report.h"
#include "tests/gui/gl_view_test_util.h"
#include "tests/gui/picture_test_util.h"

namespace {

using namespace picture_test;

// A document with one view whose layer is rows x cols of int32 cells over lo..hi.
struct ViewDoc {
  CVornDoc doc;
  CVornView* view = nullptr;

  ViewDoc(const std::string& name, int rows, int cols, int lo, int hi) {
    g_interactive = 1;  // the desktop's views draw (the view copies this into g_glEnabled)
    doc.SetTitle(name);
    doc.AddToDocumentTable(name);
    CSRaster& l = doc.m_raster;
    l.Init(rows, cols, RASTER_INT32);
    l.SetRange(lo, hi);
    l.Allocate();
    l.Fill(0.0);
    l.SetValid(1);
    view = doc.AddView();
    doc.UpdateAllViews();
  }
  CSRaster& layer() { return doc.m_raster; }
  void colour(int v, Rgb c) { layer().SetRGB(v, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f); }
};


const Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0}, kWhite{255, 255, 255}, kGrey{128, 128, 128};

// 4 rows x 3 columns, 100 pixels a cell in a 300 x 400 client area. Row r, column c holds
// r * 3 + c mod 5; the colour table: 0 (the range minimum, which no-data cells hold) black,
// 1 red, 2 green, 3 blue, 4 yellow. Cell (1, 1) is no-data.
struct ColourTable : testing::Test {
  ViewDoc d{"colours", 4, 3, 0, 4};
  const Rgb table[5] = {kBlack, kRed, kGreen, kBlue, kYellow};

  void SetUp() override {
    for (int v = 0; v < 5; ++v) d.colour(v, table[v]);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) d.layer().SetCell(r, c, (r * 3 + c) % 5);
    d.layer().SetNoData(0);
    d.layer().SetNoDataCells(1);
    d.layer().SetCell(1, 1, 0);
    forms_reset_state();
  }
  // The image pixel at the centre of cell (r, c): row 0 is the bottom of the picture.
  static Rgb at(const QImage& img, int r, int c) { return pixel(img, c * 100 + 50, 399 - (r * 100 + 50)); }
  Rgb want(int r, int c) const { return table[d.doc.m_raster.GetCell(r, c) % 5]; }
};

TEST_F(ColourTable, CellsShowTheirTableColoursNorthRowAtTheTop) {
  Shown s(d.view, 300, 400);
  EXPECT_EQ(s.gl->glError().Code(), 0) << s.gl->glError().Text();
  const QImage img = s.gl->grabFramebuffer();
  save(img, "raster_view_colours");
  ASSERT_EQ(img.width(), 300);
  ASSERT_EQ(img.height(), 400);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(at(img, r, c), want(r, c)) << "cell " << r << "," << c;
  EXPECT_EQ(at(img, 1, 1), kBlack);  // the no-data cell
  // The corners of the picture: north-west is row 3, column 0; south-east row 0, column 2.
  EXPECT_EQ(pixel(img, 0, 0), want(3, 0));
  EXPECT_EQ(pixel(img, 299, 399), want(0, 2));
  EXPECT_EQ(pixel(img, 99, 299), want(1, 0));  // the last pixel of cell (1, 0)
  EXPECT_EQ(pixel(img, 100, 299), want(1, 1));
}

TEST_F(ColourTable, ACellChangedByTheSimulationThreadShowsAfterTheQueuedRepaint) {
  Shown s(d.view, 300, 400);
  const QImage before = s.gl->grabFramebuffer();
  save(before, "raster_view_before_change");
  EXPECT_EQ(at(before, 2, 1), kGreen);
  const int paints = s.gl->paintCount();
  // The simulation writes a cell and asks for a repaint; it never touches the widget.
  std::thread sim([&] {
    d.layer().SetCell(2, 1, 4);
    d.layer().SetCell(0, 0, 99);  // beyond the table: its last colour
    d.view->RequestRepaint();
    d.view->RequestRepaint();  // merged into the one already queued
  });
  sim.join();
  ASSERT_TRUE(wait_for([&] { return s.gl->paintCount() > paints; }));
  const QImage after = s.gl->grabFramebuffer();
  save(after, "raster_view_after_change");
  EXPECT_EQ(at(after, 2, 1), kYellow);
  EXPECT_EQ(at(after, 0, 0), kYellow);
  EXPECT_EQ(at(after, 3, 2), at(before, 3, 2));
  EXPECT_EQ(d.doc.m_bPainted, 1);
}

TEST(RasterGlView, AWideLayerFillsTheWidthWithRowZeroAtTheBottom) {
  // 100 rows x 200 columns in 400 x 400: 2 x 2 pixels a cell, the top half black.
  ViewDoc d("wide", 100, 200, 0, 1);
  d.colour(0, kBlue);
  d.colour(1, kRed);
  d.layer().SetCell(0, 0, 1);
  Shown s(d.view, 400, 400);
  const QImage img = s.gl->grabFramebuffer();
  save(img, "raster_view_wide");
  for (auto [x, y] : {std::pair{0, 398}, {1, 398}, {0, 399}, {1, 399}})
    EXPECT_EQ(pixel(img, x, y), kRed) << x << "," << y;
  EXPECT_EQ(pixel(img, 2, 399), kBlue);
  EXPECT_EQ(pixel(img, 0, 397), kBlue);
  EXPECT_EQ(pixel(img, 399, 200), kBlue);
  EXPECT_EQ(pixel(img, 200, 199), kBlack);
  EXPECT_EQ(pixel(img, 0, 0), kBlack);
}

TEST(RasterGlView, AOneCellLayerFillsTheWholeView) {
  // A point would be clamped to the driver's largest size; the quad covers it all.
  ViewDoc d("one", 1, 1, 0, 1);
  d.colour(0, kGreen);
  Shown s(d.view, 400, 400);
  const QImage img = s.gl->grabFramebuffer();
  save(img, "raster_view_one_cell");
  for (auto [x, y] : {std::pair{0, 0}, {399, 0}, {0, 399}, {399, 399}, {200, 200}})
    EXPECT_EQ(pixel(img, x, y), kGreen) << x << "," << y;
}

TEST(RasterGlView, MaskAndSelectionOutlineAndGreyLevels) {
  // A grey layer (no colour table) masked by a layer whose value 1 shows yellow, with the
  // selection from cell (0, 0) to (1, 1) outlined in white.
  ViewDoc d("grey", 2, 2, 0, 3999999);
  ViewDoc m("roads", 2, 2, 0, 2);
  m.colour(1, kYellow);
  d.layer().SetCell(0, 0, 2000000);  // half the range: grey 128
  d.layer().SetCell(1, 1, -5);       // negative: white
  m.layer().SetCell(1, 0, 1);
  g_selectionStart = CellPoint{0, 0};
  g_selectionEnd = CellPoint{1, 1};
  Shown s(d.view, 200, 200);
  RasterViewState& st = s.gl->viewState();
  st.m_bUseMask = 1;
  st.m_strMaskName = "roads";
  st.m_nMaskMin = st.m_nMaskMax = 1;
  const int paints = s.gl->paintCount();
  s.gl->update();
  ASSERT_TRUE(wait_for([&] { return s.gl->paintCount() > paints; }));
  const QImage img = s.gl->grabFramebuffer();
  save(img, "raster_view_mask_outline");
  ASSERT_EQ(s.gl->plan().display, RenderDisplay::Mask);
  // Mask points sit on cell corners: cell (r, c) covers 100 pixels about (100 c, 100 r) from
  // the bottom left, so the layer ends 150 pixels in and the rest stays black.
  auto cell = [&](int r, int c) { return pixel(img, 100 * c + 20, 199 - (100 * r + 20)); };
  EXPECT_EQ(cell(1, 0), kYellow);  // masked
  EXPECT_EQ(cell(0, 0), kGrey);
  EXPECT_EQ(cell(1, 1), kWhite);
  EXPECT_EQ(cell(0, 1), kBlack);  // 0
  EXPECT_EQ(pixel(img, 180, 20), kBlack);
  // The outline's east edge runs at x = 100 through cell (0, 1), which is black.
  const bool line = pixel(img, 99, 174) == kWhite || pixel(img, 100, 174) == kWhite;
  EXPECT_TRUE(line) << pixel(img, 99, 174) << pixel(img, 100, 174);
  EXPECT_EQ(pixel(img, 80, 174), kBlack);
  forms_reset_state();
}

TEST(RasterGlView, EscapeClosesTheFrame) {
  ViewDoc d("escape", 2, 2, 0, 1);
  Shown s(d.view, 100, 100);
  s.gl->setFocus();
  QTest::keyClick(s.gl, Qt::Key_Left);
  EXPECT_TRUE(s.frame->isVisible());
  QTest::keyClick(s.gl, Qt::Key_Escape);
  EXPECT_TRUE(wait_for([&] { return !s.frame->isVisible(); }));
}

TEST_F(ColourTable, TheJpegOfTheViewIsItsVisiblePartAfterAPendingRedraw) {
  Shown s(d.view, 300, 400);
  // Zoomed in twice about the centre: the view shows columns 1 and 2 (half of each) and
  // rows 1 and 2; the JPEG takes the visible cells at the view's scale.
  RasterViewState& st = s.gl->viewState();
  st.m_fZoom = 2.0f;
  st.SetRedrawRequest(1);
  const std::string path = std::string(MARBO_ARTIFACTS_DIR) + "/raster_view_visible.jpg";
  std::filesystem::remove(path);
  ASSERT_EQ(s.gl->writeJpeg(JpegRect{}, path, 100, 0), 1);
  EXPECT_EQ(st.IsRedrawRequested(), 0);  // the view was redrawn first
  const QImage view = s.gl->grabFramebuffer();
  save(view, "raster_view_zoomed");
  const Picture p = decode(path);
  // 300 x 400 pixels at 0.005 cells a pixel (a single-precision field, just below 0.005):
  // left = floor(3 * 0.25 + 0.5) = 1, right = floor(300 * 0.005 - 0.5) + 1 = 1 (the product
  // falls just below 1); bottom 1, top = floor(400 * 0.005 - 0.5) + 1 = 2; 200 pixels a cell.
  ASSERT_EQ(p.width, 200);
  ASSERT_EQ(p.height, 400);
  // The first scan line is the north edge: cell (2, 1), then (1, 1) below.
  EXPECT_TRUE(near(p.at(100, 100), want(2, 1))) << p.at(100, 100);
  EXPECT_TRUE(near(p.at(100, 300), want(1, 1))) << p.at(100, 300);
  EXPECT_NE(want(2, 1), want(1, 1));
  // The same cells on the screen, where the zoomed points are half a cell to the west and
  // south of them: cell (r, c) covers 200 pixels from (200 (c - 1) - 75, 200 (r - 1) - 75).
  EXPECT_EQ(pixel(view, 50, 399 - 200), want(2, 1));
  EXPECT_EQ(pixel(view, 50, 399 - 50), want(1, 1));
  EXPECT_EQ(pixel(view, 200, 399 - 200), want(2, 2));
}

}  // namespace
