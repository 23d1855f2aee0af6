// Aligning, resizing and rescaling layers into new documents, and the JPEG writer (pictures
// decoded again with libjpeg).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "app/document_manager.h"
#include "app/jpeg_snapshot.h"
#include "app/layer_tools.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "raster/raster_doc.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"
#include "tests/support/jpeg_picture.h"

namespace {

// A layer document of rows x cols int32 cells, cell (r, c) = f(r, c), over the extent
// west..west + cols * cell, south..south + rows * cell.
template <class F>
CMarboDoc* make_layer(CMarboApp& app, const std::string& name, int rows, int cols, F f,
                      double west = 0, double south = 0, double cell = 1, int lo = 0,
                      int hi = 1000) {
  CMarboDoc* doc = app.CreateLayerDocument(cols, rows, name);
  EXPECT_NE(doc, nullptr);
  CSRaster& l = doc->m_raster;
  l.Set(south + rows * cell, south, west, west + cols * cell, 1, 0);
  l.SetCellType(RASTER_INT32);
  l.SetRange(lo, hi);
  l.Allocate();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) l.SetCell(r, c, f(r, c));
  l.SetValid(1);
  return doc;
}

CMarboDoc* doc_named(const std::string& name) {
  return dynamic_cast<CMarboDoc*>(CVornDoc::FindDocument(name));
}

using AlignLayer = LogCaptureTest;
using ResizeLayer = LogCaptureTest;
using RescaleLayer = LogCaptureTest;

TEST_F(AlignLayer, PlacesCellsOnTheOtherGridRoundedAndNamesCopies) {
  CMarboApp app;
  // The grid: 10 x 10 cells of size 10 from (0, 0).
  make_layer(
      app, "grid", 10, 10, [](int, int) { return 0; }, 0, 0, 10);
  // 2 x 3 cells whose north-east corner lies 2.5 cells south and 1 cell west of the grid's.
  CMarboDoc* small = make_layer(
      app, "roads", 2, 3, [](int r, int c) { return 1 + r * 3 + c; }, 40, 55, 10);
  const AlignPlacement p = align_placement(doc_named("grid")->m_raster, small->m_raster);
  EXPECT_EQ(p.top, 10 - 3 - 1);  // floor(2.5 + 0.5) = 3 rows down
  EXPECT_EQ(p.bottom, p.top - 1);
  EXPECT_EQ(p.right, 10 - 3 - 1);
  EXPECT_EQ(p.left, p.right - 2);
  ASSERT_EQ(small->AlignLayer(doc_named("grid")), 1);
  CMarboDoc* out = doc_named("alignedroads");
  ASSERT_NE(out, nullptr);
  const CSRaster& n = out->m_raster;
  EXPECT_EQ(n.GetRows(), 10u);
  EXPECT_EQ(n.GetNorth(), 100);
  EXPECT_EQ(n.GetCellType(), RASTER_INT32);
  EXPECT_EQ(n.GetCell(p.bottom, p.left), 1);
  EXPECT_EQ(n.GetCell(p.top, p.right), 6);
  EXPECT_EQ(n.GetCell(0, 0), 0);
  // Two more copies take the counter; the sources are untouched.
  ASSERT_EQ(small->AlignLayer(doc_named("grid")), 1);
  ASSERT_EQ(small->AlignLayer(doc_named("grid")), 1);
  EXPECT_NE(doc_named("aligned1roads"), nullptr);
  EXPECT_NE(doc_named("aligned2roads"), nullptr);
  EXPECT_EQ(small->m_raster.GetRows(), 2u);
}

TEST_F(AlignLayer, ClipsAtTheGridAndLeavesOutsideLayersAsFill) {
  CMarboApp app;
  make_layer(app, "grid", 4, 4, [](int, int) { return 0; });
  CMarboDoc* big = make_layer(
      app, "big", 6, 6, [](int r, int c) { return r * 6 + c; }, -1, -1);
  ASSERT_EQ(big->AlignLayer(doc_named("grid")), 1);
  const CSRaster& n = doc_named("alignedbig")->m_raster;
  EXPECT_EQ(n.GetCell(0, 0), 7);  // big's (1, 1)
  EXPECT_EQ(n.GetCell(3, 3), 28);
  CMarboDoc* far = make_layer(
      app, "far", 2, 2, [](int, int) { return 9; }, 100, 100);
  ASSERT_EQ(far->AlignLayer(doc_named("grid")), 1);
  const CSRaster& m = doc_named("alignedfar")->m_raster;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.GetCell(r, c), 0);
}

TEST_F(ResizeLayer, GrowsWithAFillFrameAndMovesTheExtent) {
  CMarboApp app;
  CMarboDoc* doc = make_layer(
      app, "dem", 3, 5, [](int r, int c) { return 10 * r + c + 1; }, 100, 200, 2);
  ASSERT_EQ(doc->ResizeLayer(-2, -2, 3 + 1, 5 + 1), 1);
  const CSRaster& n = doc_named("resizeddem")->m_raster;
  EXPECT_EQ(n.GetRows(), 7u);
  EXPECT_EQ(n.GetCols(), 9u);
  EXPECT_EQ(n.GetSouth(), 196);
  EXPECT_EQ(n.GetNorth(), 210);
  EXPECT_EQ(n.GetWest(), 96);
  EXPECT_EQ(n.GetEast(), 114);
  EXPECT_EQ(n.GetCell(2, 2), 1);
  EXPECT_EQ(n.GetCell(4, 6), 25);
  EXPECT_EQ(n.GetCell(0, 0), 0);
  EXPECT_EQ(n.GetCell(6, 8), 0);
  // A single cell, then a second copy named with the counter.
  ASSERT_EQ(doc->ResizeLayer(1, 1, 1, 1), 1);
  const CSRaster& one = doc_named("resized1dem")->m_raster;
  EXPECT_EQ(one.GetRows(), 1u);
  EXPECT_EQ(one.GetCell(0, 0), 12);
}

TEST_F(ResizeLayer, RefusesTheWholeLayerAndEmptyOrHugeWindows) {
  CMarboApp app;
  CMarboDoc* doc = make_layer(app, "dem", 100, 200, [](int, int) { return 1; });
  const int docs = get_document_count();
  struct Case {
    int bottom, left, top, right;
    const char* message;
  } cases[] = {
      {0, 0, 99, 199, "No resizing requested"},
      {5, 0, 4, 199, "Resized layer must have a positive number of rows/cols"},
      {0, 0, 2000000000, 2000000000, "Error creating new document for resized layer"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(doc->ResizeLayer(k.bottom, k.left, k.top, k.right), 0) << k.message;
    const std::string log = take_log();
    EXPECT_NE(log.find(k.message), std::string::npos) << log;
    EXPECT_EQ(get_document_count(), docs);
  }
  ASSERT_EQ(doc->ResizeLayer(0, 0, 199, 99), 1);
  EXPECT_EQ(doc_named("resizeddem")->m_raster.GetRows(), 200u);
}

// Rescales a 1-row layer of the values given with factor f; the new layer's first row.
std::vector<int> rescale_row(const std::vector<int>& values, double f, int method, int threshold,
                             int rows = 1) {
  CMarboApp app;
  const int cols = static_cast<int>(values.size());
  CMarboDoc* doc = make_layer(app, "x", rows, cols, [&](int, int c) { return values[c]; });
  EXPECT_EQ(doc->RescaleLayer(f, method, threshold), 1);
  const CSRaster& n = doc_named("rescaledx")->m_raster;
  std::vector<int> out;
  for (unsigned c = 0; c < n.GetCols(); ++c) out.push_back(n.GetCell(0, static_cast<int>(c)));
  return out;
}

TEST_F(RescaleLayer, TheRulesOnBlocks) {
  // Two rows, so each 2 x 2 block holds the pair twice.
  using V = std::vector<int>;
  EXPECT_EQ(rescale_row({1, 2, 2, 1}, 2, RESCALE_MODE, 0, 2), (V{1, 1}));
  EXPECT_EQ(rescale_row({0, 5, 0, 7}, 2, RESCALE_MEAN, 1, 2), (V{5, 7}));  // ties: high
  EXPECT_EQ(rescale_row({3, 4, 5, 6}, 2, RESCALE_LOWER_LEFT, 0, 2), (V{3, 5}));
  EXPECT_EQ(rescale_row({3, 4, 5, 6}, 2, RESCALE_MINIMUM, 0, 2), (V{3, 5}));
  EXPECT_EQ(rescale_row({3, 4, 5, 6}, 2, RESCALE_MAXIMUM, 0, 2), (V{4, 6}));
  EXPECT_EQ(rescale_row({3, 4, 5, 6}, 2, 7, 0, 2), (V{0, 0}));  // unknown rule: fill only
  // Refining repeats cells; a value outside the range still counts for the mode.
  EXPECT_EQ(rescale_row({3, 4}, 0.5, RESCALE_MODE, 0), (V{3, 3, 4, 4}));
  EXPECT_EQ(rescale_row({5000, 5000, 1, 2}, 2, RESCALE_MODE, 0, 2), (V{5000, 1}));
}

TEST_F(RescaleLayer, MeanByThresholdTakesTheLargerClassHighOnTies) {
  CMarboApp app;
  int cells[2][4] = {{0, 5, 0, 0}, {0, 7, 0, 7}};
  CMarboDoc* doc = make_layer(app, "m", 2, 4, [&](int r, int c) { return cells[r][c]; });
  ASSERT_EQ(doc->RescaleLayer(2, RESCALE_MEAN, 1), 1);
  const CSRaster& n = doc_named("rescaledm")->m_raster;
  EXPECT_EQ(n.GetCell(0, 0), 6);  // 0, 0, 5, 7: two against two, the high class
  EXPECT_EQ(n.GetCell(0, 1), 0);  // 0, 0, 0, 7: the low class
}

TEST_F(RescaleLayer, SizesBlocksAndRefusals) {
  CMarboApp app;
  CMarboDoc* doc =
      make_layer(app, "big", 100, 100, [](int r, int c) { return r == 98 && c == 98; });
  ASSERT_EQ(doc->RescaleLayer(3, RESCALE_MAXIMUM, 0), 1);
  const CSRaster& n = doc_named("rescaledbig")->m_raster;
  EXPECT_EQ(n.GetRows(), 33u);
  EXPECT_EQ(n.GetCell(32, 32), 1);  // the last block covers row and column 98
  EXPECT_EQ(n.GetNorth(), doc->m_raster.GetNorth());
  // Factor 2.5: blocks of rows 0-1, 2-4, 5-6.
  CMarboDoc* rows = make_layer(app, "r", 10, 3, [](int r, int) { return r; });
  ASSERT_EQ(rows->RescaleLayer(2.5, RESCALE_MAXIMUM, 0), 1);
  const CSRaster& m = doc_named("rescaledr")->m_raster;
  EXPECT_EQ(m.GetCell(0, 0), 1);
  EXPECT_EQ(m.GetCell(1, 0), 4);
  EXPECT_EQ(m.GetCell(2, 0), 6);
  struct Case {
    double f;
    const char* message;
  } cases[] = {{1.0, "No rescaling requested"},
               {0.0, "Scale factor must be positive"},
               {-2, "Scale factor must be positive"},
               {200, "Rescaled layer must have a positive number of rows/cols"}};
  for (const Case& k : cases) {
    EXPECT_EQ(doc->RescaleLayer(k.f, 0, 0), 0);
    const std::string log = take_log();
    EXPECT_NE(log.find(k.message), std::string::npos) << log;
  }
}

// --- JPEG

using jpeg_picture::decode;
using jpeg_picture::near;
using jpeg_picture::Picture;

// A 10 x 20 layer without colour table (its range is too wide for one): black in the south
// half, white in the north half.
struct JpegFixture : LogCaptureTest {
  app_test::TempFolder tmp;
  CMarboApp app;
  CMarboDoc* doc = nullptr;
  JpegSource src;
  void SetUp() override {
    LogCaptureTest::SetUp();
    doc = make_layer(
        app, "half", 10, 20, [](int r, int) { return r >= 5 ? 3000000 : 0; }, 0, 0, 1, 1, 3000000);
    src = jpeg_source_of_view(*doc->FirstView());
  }
};

TEST_F(JpegFixture, SizeStepAndRepeatFollowTheRectangleAndScale) {
  struct Case {
    JpegRect rect;
    double scale;
    int width, height;
  } cases[] = {
      {{5, 14, 0, 9}, 1, 10, 10},    // columns 5-14, rows 0-9
      {{5, 14, 0, 9}, 2.5, 30, 30},  // 3 x 3 pixels per cell
      {{0, 19, 0, 9}, 0.3, 7, 4},    // every third row and column
      {{0, -1, 0, -1}, 1, 20, 10},   // the scenario default: the whole layer
      {{0, 0, 0, 0}, 0, 20, 10},     // empty: the visible part, at the view's scale
      {{0, 99, 3, 99}, 1, 20, 7},    // cut at the last row and column
  };
  for (const Case& k : cases) {
    const std::string path = tmp / "p.jpg";
    ASSERT_EQ(WriteJpeg(src, k.rect, path.c_str(), 100, k.scale), 1);
    const Picture p = decode(path);
    EXPECT_EQ(p.width, k.width) << k.scale;
    EXPECT_EQ(p.height, k.height) << k.scale;
  }
  // A view never drawn has no scale yet: the picture is one pixel per cell.
  src.pixelsPerCell = 0;
  ASSERT_EQ(WriteJpeg(src, {0, -1, 0, -1}, (tmp / "u.jpg").c_str(), 100, 0), 1);
  EXPECT_EQ(decode(tmp / "u.jpg").width, 20);
  // The first scan line is the north edge: white, the last black.
  const std::string path = tmp / "n.jpg";
  ASSERT_EQ(WriteJpeg(src, {0, 19, 0, 9}, path.c_str(), 100, 1), 1);
  const Picture p = decode(path);
  EXPECT_TRUE(near(p.at(3, 0), {255, 255, 255}));
  EXPECT_TRUE(near(p.at(3, 9), {0, 0, 0}));
}

TEST_F(JpegFixture, GreyWrapsInTheLowEightBitsWithoutOverflow) {
  CSRaster& l = doc->m_raster;  // range size 3,000,000
  l.SetCell(9, 0, 3000000);
  l.SetCell(9, 1, 6000000);
  l.SetCell(9, 2, 2000000000);  // v * 255 does not fit in 32 bits
  const std::string path = tmp / "g.jpg";
  ASSERT_EQ(WriteJpeg(src, {0, 2, 9, 9}, path.c_str(), 100, 1), 1);
  const Picture p = decode(path);
  EXPECT_TRUE(near(p.at(0, 0), {255, 255, 255}));
  EXPECT_TRUE(near(p.at(1, 0), {254, 254, 254}));
}

TEST_F(JpegFixture, MaskThenHue) {
  CMarboDoc* mask = make_layer(
      app, "mask", 10, 20, [](int, int c) { return c < 10 ? 0 : 1; }, 0, 0, 1, 0, 1);
  mask->m_raster.SetRGB(1, 1.0f, 0.0f, 0.0f);
  src.useMask = true;
  src.mask = &mask->m_raster;
  src.maskMin = 1;
  src.maskMax = 1;
  const std::string path = tmp / "m.jpg";
  ASSERT_EQ(WriteJpeg(src, {0, 19, 0, 9}, path.c_str(), 100, 1), 1);
  Picture p = decode(path);
  EXPECT_TRUE(near(p.at(15, 9), {255, 0, 0}));     // masked: the mask's red
  EXPECT_TRUE(near(p.at(2, 0), {255, 255, 255}));  // unmasked: the layer's white
  // The hue applies to layers with colour tables only; then it halves the masked red too.
  CSRaster& l = doc->m_raster;
  l.SetRange(0, 2);
  l.Allocate();
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 20; ++c) l.SetCell(r, c, 2);
  l.SetRGB(2, 1.0f, 1.0f, 1.0f);
  l.SetValid(1);
  src.useHue = true;
  src.hue = &mask->m_raster;
  src.hueMin = 0;
  src.hueMax = 1;
  ASSERT_EQ(WriteJpeg(src, {0, 19, 0, 9}, path.c_str(), 100, 1), 1);
  p = decode(path);
  EXPECT_TRUE(near(p.at(15, 9), {127, 0, 0}));
  EXPECT_TRUE(near(p.at(2, 9), {255, 255, 255}));
}

TEST_F(JpegFixture, AViewWithoutAWindowWritesWhatItsRecordShows) {
  // The visible part at the scale and zoom of the view's record, over a client area that
  // shows the whole layer at that scale.
  RasterViewState& st = doc->FirstView()->m_state;
  struct Case {
    float pixelsPerCell, zoom;
    int width, height;
  } cases[] = {
      {0, 1, 20, 10},  // never drawn: 1 pixel per cell
      {2, 1, 40, 20},
      {2, 2, 30, 14},  // columns 5..19, rows 3..9
  };
  const std::string path = tmp / "v.jpg";
  for (const Case& k : cases) {
    st.m_fPixelsPerCell = k.pixelsPerCell;
    st.m_fZoom = k.zoom;
    ASSERT_EQ(WriteJpeg(jpeg_source_of_view(*doc->FirstView()), {}, path.c_str(), 100, 0), 1);
    const Picture p = decode(path);
    EXPECT_EQ(p.width, k.width) << k.pixelsPerCell << " zoom " << k.zoom;
    EXPECT_EQ(p.height, k.height) << k.pixelsPerCell << " zoom " << k.zoom;
  }
  // The mask the record names, in the band it gives.
  CMarboDoc* mask = make_layer(
      app, "mask", 10, 20, [](int, int c) { return c < 10 ? 0 : 1; }, 0, 0, 1, 0, 1);
  mask->m_raster.SetRGB(1, 1.0f, 0.0f, 0.0f);
  st = RasterViewState{};
  st.m_bUseMask = 1;
  st.m_strMaskName = "mask";
  st.m_nMaskMin = st.m_nMaskMax = 1;
  ASSERT_EQ(WriteJpeg(jpeg_source_of_view(*doc->FirstView()), {0, 19, 0, 9}, path.c_str(), 100, 1),
            1);
  const Picture p = decode(path);
  EXPECT_TRUE(near(p.at(15, 9), {255, 0, 0}));
  EXPECT_TRUE(near(p.at(2, 0), {255, 255, 255}));
}

TEST_F(JpegFixture, FailuresReportAndLeaveNoFile) {
  EXPECT_EQ(WriteJpeg(src, {}, "/nonexistent/dir/x.jpg", 100, 1), 0);
  EXPECT_NE(take_log().find("Error: can't open /nonexistent/dir/x.jpg for writing JPEG file"),
            std::string::npos);
  const std::string path = tmp / "big.jpg";
  EXPECT_EQ(WriteJpeg(src, {}, path.c_str(), 100, 5000), 0);  // 100,000 pixels wide
  EXPECT_FALSE(take_log().empty());
  EXPECT_FALSE(app_test::exists(path));
  JpegSource none;
  EXPECT_EQ(WriteJpeg(none, {}, path.c_str(), 100, 1), 0);
  doc->m_raster.SetValid(0);
  EXPECT_EQ(WriteJpeg(src, {}, path.c_str(), 100, 1), 0);
  EXPECT_FALSE(app_test::exists(path));
}

}  // namespace
