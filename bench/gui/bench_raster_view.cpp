// The raster view redrawing a 1000 x 1000 layer in a 1000 x 1000 view (plan: colours of every
// cell from the colour table, then the picture drawn), beside a plain glDrawPixels of the same
// picture in a view of the same size. Then navigating the three-dimensional surface of the same
// layer over a 1000 x 1000 height layer (every redraw rotates or zooms a little, as a drag
// does), beside the flat view's redraw. Both draw into their widget's framebuffer with the
// context current and end with glFinish (the toolkit's composition to the screen, the same for
// both, is left out).
//
// Needs an X display: scripts/with-xvfb build/release/bench/gui/bench_raster_view
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <QElapsedTimer>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "exchange/vorn_doc.h"
#include "gui/desktop_app.h"
#include "forms/navigator.h"
#include "gui/raster_gl_view.h"
#include "raster/raster.h"

namespace {

constexpr int kSide = 1000;

QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_raster_view";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    gui::setDefaultSurfaceFormat();
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The view with its paint reachable.
class BenchView : public RasterGlView {
 public:
  using RasterGlView::RasterGlView;
  using RasterGlView::paintGL;
};

// The reference: one glDrawPixels of a prepared picture.
class DrawPixelsView : public QOpenGLWidget {
 public:
  std::vector<uint8_t> picture;

  void paintGL() override {
    glViewport(0, 0, kSide, kSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DITHER);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2f(-1.0f, -1.0f);
    glDrawPixels(kSide, kSide, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
  }
};

// A 1000 x 1000 int32 layer of random values 0..255 under a colour ramp.
struct Layer {
  CVornDoc doc;
  CVornView* view;
  Layer() {
    CSRaster& l = doc.m_raster;
    l.Init(kSide, kSide, RASTER_INT32);
    l.SetRange(0, 255);
    l.Allocate();
    std::mt19937 rng(7);
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide; ++c) l.SetCell(r, c, static_cast<int>(rng() % 256));
    l.SetValid(1);
    view = doc.AddView();
    doc.UpdateAllViews();
  }
};

template <class W>
void show(W& w) {
  w.setFixedSize(kSide, kSide);
  w.show();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void BM_RasterViewRedraw(benchmark::State& state) {
  application();
  Layer layer;
  BenchView view(layer.view);
  show(view);
  view.makeCurrent();
  for (auto _ : state) {
    view.paintGL();
    glFinish();
  }
  view.doneCurrent();
  if (view.plan().grid_cols != kSide || view.plan().grid_rows != kSide)
    state.SkipWithError("the view did not plan every cell");
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
  state.counters["redraws/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasterViewRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainDrawPixels(benchmark::State& state) {
  application();
  DrawPixelsView view;
  view.picture.resize(size_t{kSide} * kSide * 3);
  std::mt19937 rng(7);
  for (uint8_t& b : view.picture) b = static_cast<uint8_t>(rng());
  show(view);
  view.makeCurrent();
  for (auto _ : state) {
    view.paintGL();
    glFinish();
  }
  view.doneCurrent();
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
  state.counters["redraws/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainDrawPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1000 x 1000 height layer of rolling hills, 0..255, in the document table.
struct Heights {
  CVornDoc doc;
  Heights() {
    doc.SetTitle("bench heights");
    doc.AddToDocumentTable("bench heights");
    CSRaster& l = doc.m_raster;
    l.Init(kSide, kSide, RASTER_INT32);
    l.SetRange(0, 255);
    l.Allocate();
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide; ++c)
        l.SetCell(r, c, static_cast<int>(127.5 + 60 * std::sin(r / 40.0) + 60 * std::cos(c / 55.0)));
    l.SetValid(1);
  }
};

// Navigating the surface: each redraw turns it by a degree about the vertical screen axis
// (continuous surface, or blocks), or zooms it by 1 %; with the left button held, as in a
// drag, or without (every redraw in full detail).
void surface_navigation(benchmark::State& state, bool continuous, bool zoom, bool held = true) {
  application();
  Layer layer;
  Heights heights;
  BenchView view(layer.view);
  RasterViewState& st = view.viewState();
  st.m_bUseHeight = 1;
  st.m_bContinuousDepth = continuous;
  st.m_strHeightName = "bench heights";
  nav_rotate(st, -40, 1, 0, 0);
  st.m_bLeftDown = held;
  show(view);
  view.makeCurrent();
  for (auto _ : state) {
    if (zoom)
      st.m_fZoom *= state.iterations() % 2 ? 1.01f : 1 / 1.01f;
    else
      nav_rotate(st, 1, 0, 1, 0);
    view.paintGL();
    glFinish();
  }
  view.doneCurrent();
  if (view.plan().display != RenderDisplay::Surface || view.surface().VertexCount() == 0)
    state.SkipWithError("the view did not draw the surface");
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_SurfaceRotate(benchmark::State& state) { surface_navigation(state, true, false); }
BENCHMARK(BM_SurfaceRotate)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SurfaceZoom(benchmark::State& state) { surface_navigation(state, true, true); }
BENCHMARK(BM_SurfaceZoom)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_BlocksRotate(benchmark::State& state) { surface_navigation(state, false, false); }
BENCHMARK(BM_BlocksRotate)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SurfaceRotateFullDetail(benchmark::State& state) {
  surface_navigation(state, true, false, false);
}
BENCHMARK(BM_SurfaceRotateFullDetail)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_BlocksRotateFullDetail(benchmark::State& state) {
  surface_navigation(state, false, false, false);
}
BENCHMARK(BM_BlocksRotateFullDetail)->Unit(benchmark::kMillisecond)->UseRealTime();

// The surface's primitives alone (no drawing): the part of a frame spent on the cells.
void BM_SurfaceBuildOnly(benchmark::State& state) {
  Layer layer;
  Heights heights;
  RasterViewState st;
  st.OnSize(kSide, kSide);
  st.m_fPixelsPerCell = 1.0f;
  st.m_fCellsPerPixel = 1.0f;
  SurfaceMesh mesh;
  for (auto _ : state) {
    build_surface(mesh, st, layer.doc.m_raster, heights.doc.m_raster);
    benchmark::DoNotOptimize(mesh.xyz.data());
  }
  state.counters["vertices"] = mesh.VertexCount();
}
BENCHMARK(BM_SurfaceBuildOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plan alone (no drawing): the part of a redraw spent on the layer's cells.
void BM_RenderPlanOnly(benchmark::State& state) {
  Layer layer;
  RasterViewState st;
  st.OnSize(kSide, kSide);
  RenderPlan2D plan;
  CellPoint a, b;
  for (auto _ : state) {
    build_render_plan(plan, st, RenderLayers{&layer.doc.m_raster}, 1.0f, a, b);
    benchmark::DoNotOptimize(plan.rgb.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_RenderPlanOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
