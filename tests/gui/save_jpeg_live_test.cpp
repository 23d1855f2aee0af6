// The raster view in the desktop's frames: SAVE JPEG from a scenario script redraws a view
// with a pending redraw first and writes its picture (its scale, its colours); a write asked
// for from another thread waits for the user-interface thread; repaints asked for by another
// thread reach the frame's view; Escape closes the frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/marbo_doc.h"
#include "gui/raster_gl_view.h"
#include "gui/raster_window.h"
#include "raster/raster.h"
#include "runtime/sim_hooks.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_scanner.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/picture_test_util.h"
#include "tests/scenario/scenario_test_util.h"

namespace fs = std::filesystem;

namespace {

using namespace picture_test;


const Rgb kColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

// A 4 x 3 layer "dem" in a frame of the main window; cell (r, c) holds (r + c) % 4.
class DesktopView : public gui_test::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    char pattern[] = MARBO_SCRATCH_DIR "/marbo_gui_jpeg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    start_ = fs::current_path();
    scenario_scanner_reset();
    ScenarioCommandRoutines routines;
    routines.layers = scenario_layer_command;
    scenario_install_command_routines(routines);
    scenario_install_document_access({app.get()});
    doc_ = app->CreateLayerDocument(3, 4, "dem");
    ASSERT_NE(doc_, nullptr);
    CSRaster& l = doc_->m_raster;
    l.SetCellType(RASTER_INT32);
    l.SetRange(0, 3);
    l.Allocate();
    for (int v = 0; v < 4; ++v)
      l.SetRGB(v, kColours[v].r / 255.0f, kColours[v].g / 255.0f, kColours[v].b / 255.0f);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) l.SetCell(r, c, (r + c) % 4);
    l.SetValid(1);
    ASSERT_TRUE(gui_test::pumpUntil([&] { return desktop.frameOf(doc_->FirstView()); }));
    frame_ = desktop.frameOf(doc_->FirstView());
    view_ = qobject_cast<RasterGlView*>(frame_->viewWidget());
    ASSERT_NE(view_, nullptr);
    frame_->resize(420, 520);
    ASSERT_TRUE(gui_test::pumpUntil([&] { return view_->paintCount() > 0; }));
  }
  void TearDown() override {
    fs::current_path(start_);
    fs::remove_all(folder_);
    scenario_install_command_routines({});
    scenario_install_document_access({});
    DesktopFixture::TearDown();
  }
  int run(const std::string& lines) {
    const fs::path script = folder_ / "t.scn";
    std::ofstream(script, std::ios::binary) << "Marbo Scenario\n" << lines << "\n";
    return run_scenario_file(script.string(), host_, 0, 1);
  }
  static Rgb want(int r, int c) { return kColours[(r + c) % 4]; }

  fs::path folder_, start_;
  ScenarioTestHost host_;
  CMarboDoc* doc_ = nullptr;
  RasterWindow* frame_ = nullptr;
  RasterGlView* view_ = nullptr;
};

TEST_F(DesktopView, AScriptRedrawsAPendingViewThenWritesItsPicture) {
  // Zoomed twice with a redraw pending: the view's scale doubles only when it is redrawn.
  const float before = view_->viewState().m_fPixelsPerCell;
  ASSERT_GT(before, 1.0f);
  view_->viewState().m_fZoom = 2.0f;
  view_->viewState().SetRedrawRequest(1);
  ASSERT_EQ(run("SAVE dem \"live.jpg\" JPEG"), 1);
  EXPECT_EQ(view_->viewState().IsRedrawRequested(), 0);
  const float after = view_->viewState().m_fPixelsPerCell;
  EXPECT_FLOAT_EQ(after, 2 * before);
  fs::copy_file(folder_ / "live.jpg", std::string(MARBO_ARTIFACTS_DIR) + "/save_jpeg_live.jpg",
                fs::copy_options::overwrite_existing);
  const Picture p = decode((folder_ / "live.jpg").string());
  // The parser's window 0, 0, -1, -1 is the whole layer, at the view's scale.
  const int cell = static_cast<int>(std::ceil(after));
  ASSERT_EQ(p.width, 3 * cell);
  ASSERT_EQ(p.height, 4 * cell);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      const Rgb got = p.at(cell * c + cell / 2, cell * (3 - r) + cell / 2);  // north row first
      EXPECT_TRUE(near(got, want(r, c))) << r << "," << c << " " << got;
    }
  // What the view draws now has the same colours.
  const QImage screen = view_->grabFramebuffer();
  save(screen, "save_jpeg_live_view");
  const RenderPlan2D& plan = view_->plan();
  for (auto [r, c] : {std::pair{1, 1}, {2, 1}, {2, 2}}) {
    int gr = 0, gc = 0;
    ASSERT_TRUE(plan.GridCellOf(r, c, &gr, &gc)) << r << "," << c;
    const uint8_t* px = plan.ColourAt(gr, gc);
    EXPECT_EQ((Rgb{px[0], px[1], px[2]}), want(r, c));
    // The point's centre on the screen (row 0 at the bottom of the picture).
    const GlProjection& pr = plan.projection;
    const double x = (plan.xs[gc] + plan.translate_x) * pr.viewport_width / pr.right;
    const double y = (plan.ys[gr] + plan.translate_y) * pr.viewport_height / pr.top;
    if (x >= 0 && x < screen.width() && y >= 0 && y < screen.height()) {
      const Rgb shown = pixel(screen, static_cast<int>(x), screen.height() - 1 - static_cast<int>(y));
      EXPECT_TRUE(near(p.at(cell * c + cell / 2, cell * (3 - r) + cell / 2), shown)) << r << "," << c;
    }
  }
  EXPECT_EQ(doc_->m_nOutputFormat, 6);
}

TEST_F(DesktopView, AWriteFromAnotherThreadWaitsForTheUserInterfaceThread) {
  const std::string path = (folder_ / "thread.jpg").string();
  std::atomic<int> result{-1};
  std::thread other([&] {
    result = desktop_port().WriteViewJpeg(*doc_->FirstView(), JpegRect{0, -1, 0, -1}, path, 100, 20);
  });
  EXPECT_TRUE(gui_test::pumpUntil([&] { return result.load() != -1; }));
  other.join();
  ASSERT_EQ(result.load(), 1);
  const Picture p = decode(path);
  ASSERT_EQ(p.width, 60);
  ASSERT_EQ(p.height, 80);
  EXPECT_TRUE(near(p.at(10, 70), want(0, 0))) << p.at(10, 70);
}

TEST_F(DesktopView, AWaitingWriteGivesUpWhenItsRunIsStopped) {
  // The user-interface thread is busy (it processes no events); the run is stopped.
  const std::string path = (folder_ / "late.jpg").string();
  sim_state = SIM_RUNNING;
  std::atomic<int> result{-1};
  std::thread sim([&] {
    result = desktop_port().WriteViewJpeg(*doc_->FirstView(), JpegRect{0, -1, 0, -1}, path, 100, 1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(result.load(), -1);
  sim_state = SIM_STOPPED;
  sim.join();
  EXPECT_EQ(result.load(), 0);
  // The queued write still runs later, on copies of its arguments.
  EXPECT_TRUE(gui_test::pumpUntil([&] { return fs::exists(path); }));
}

TEST_F(DesktopView, RepaintsFromAnotherThreadReachTheFramesView) {
  const int paints = view_->paintCount();
  std::thread sim([&] {
    doc_->m_raster.SetCell(0, 0, 3);
    doc_->FirstView()->RequestRepaint();
  });
  sim.join();
  ASSERT_TRUE(gui_test::pumpUntil([&] { return view_->paintCount() > paints; }));
  int gr = 0, gc = 0;
  ASSERT_TRUE(view_->plan().GridCellOf(0, 0, &gr, &gc));
  EXPECT_EQ(view_->plan().ColourAt(gr, gc)[2], 0);  // yellow now: no blue
  EXPECT_EQ(view_->plan().ColourAt(gr, gc)[1], 255);
  gui_test::savePicture(window.get(), "desktop_raster_view");
  // In the window, the view beyond the layer's east edge is black (opaque).
  ASSERT_EQ(view_->viewState().m_bFitWidth, 0);
  const QImage shot = window->grab().toImage();
  const QPoint edge = view_->mapTo(window.get(), QPoint(view_->width() - 3, view_->height() / 2));
  EXPECT_EQ(pixel(shot, edge.x(), edge.y()), (Rgb{0, 0, 0}));
}

TEST_F(DesktopView, EscapeInTheViewClosesItsFrame) {
  ASSERT_EQ(frameCount(), 1);
  view_->setFocus();
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_TRUE(gui_test::pumpUntil([&] { return frameCount() == 0; }));
}

}  // namespace
