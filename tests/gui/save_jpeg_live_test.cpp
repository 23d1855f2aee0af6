// SAVE JPEG from a scenario script while the desktop shows the layer: the view is redrawn
// first when a full redraw is pending, and the picture is the view's (its scale, its colours).
// Also the write asked for from another thread, which waits for the user-interface thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/app_ports.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "gui/raster_gl_view.h"
#include "raster/raster.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_scanner.h"
#include "tests/gui/gui_test_util.h"

namespace fs = std::filesystem;

namespace {

using namespace gui_test;

class Host final : public ScenarioHost {
 public:
  CScenarioCommandList* ReplaceCurrentList() override {
    list = std::make_unique<CScenarioCommandList>(&variables);
    return list.get();
  }
  int32_t& RowsOverride() override { return rows; }
  int32_t& ColsOverride() override { return cols; }
  StringVarMap variables;
  std::unique_ptr<CScenarioCommandList> list;
  int32_t rows = -1, cols = -1;
};

// The desktop's JPEG writing, as the desktop port does it.
struct LivePort : DesktopPort {
  int WriteViewJpeg(CVornView& view, const JpegRect& rect, const std::string& path, int quality,
                    double scale) override {
    return raster_view_write_jpeg(view, rect, path, quality, scale);
  }
};

const Rgb kColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

class SaveJpegLive : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/marbo_gui_jpeg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    start_ = fs::current_path();
    scenario_scanner_reset();
    ScenarioCommandRoutines routines;
    routines.layers = scenario_layer_command;
    scenario_install_command_routines(routines);
    scenario_install_document_access({&app_});
    app_install_desktop_port(&port_);
    // 4 rows x 3 columns: cell (r, c) holds (r + c) % 4.
    doc_ = app_.CreateLayerDocument(3, 4, "dem");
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
    frame_ = std::make_unique<QWidget>();
    auto* box = new QVBoxLayout(frame_.get());
    box->setContentsMargins(0, 0, 0, 0);
    view_ = new RasterGlView(doc_->FirstView(), frame_.get());
    view_->setFixedSize(300, 400);
    box->addWidget(view_);
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
    ASSERT_TRUE(wait_for([&] { return view_->paintCount() > 0; }));
  }
  void TearDown() override {
    frame_.reset();
    fs::current_path(start_);
    fs::remove_all(folder_);
    app_install_desktop_port(nullptr);
    scenario_install_command_routines({});
    scenario_install_document_access({});
  }
  int run(const std::string& lines) {
    const fs::path script = folder_ / "t.scn";
    std::ofstream(script, std::ios::binary) << "Marbo Scenario\n" << lines << "\n";
    return run_scenario_file(script.string(), host_, 0, 1);
  }
  static Rgb want(int r, int c) { return kColours[(r + c) % 4]; }

  fs::path folder_, start_;
  Host host_;
  LivePort port_;
  CMarboApp app_;
  CMarboDoc* doc_ = nullptr;
  std::unique_ptr<QWidget> frame_;
  RasterGlView* view_ = nullptr;
};

TEST_F(SaveJpegLive, AScriptRedrawsAPendingViewThenWritesItsPicture) {
  // The view fits the height at 100 pixels a cell. Zoomed twice with a redraw pending, its
  // scale becomes 200 pixels a cell only when it is redrawn.
  view_->viewState().m_fZoom = 2.0f;
  view_->viewState().SetRedrawRequest(1);
  ASSERT_EQ(run("SAVE dem \"live.jpg\" JPEG"), 1);
  EXPECT_EQ(view_->viewState().IsRedrawRequested(), 0);
  EXPECT_FLOAT_EQ(view_->viewState().m_fPixelsPerCell, 200.0f);
  const Picture p = decode((folder_ / "live.jpg").string());
  fs::copy_file(folder_ / "live.jpg", std::string(MARBO_ARTIFACTS_DIR) + "/save_jpeg_live.jpg",
                fs::copy_options::overwrite_existing);
  // The parser's window 0, 0, -1, -1 is the whole layer, at the view's scale.
  ASSERT_EQ(p.width, 600);
  ASSERT_EQ(p.height, 800);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      const Rgb got = p.at(200 * c + 100, 200 * (3 - r) + 100);  // north row first
      EXPECT_TRUE(near(got, want(r, c))) << r << "," << c << " " << got;
    }
  // The cells the view shows have the same colours on the screen.
  const QImage screen = view_->grabFramebuffer();
  save(screen, "save_jpeg_live_view");
  int gr = 0, gc = 0;
  ASSERT_TRUE(view_->plan().GridCellOf(2, 1, &gr, &gc));
  const uint8_t* px = view_->plan().ColourAt(gr, gc);
  EXPECT_EQ((Rgb{px[0], px[1], px[2]}), want(2, 1));
  EXPECT_EQ(pixel(screen, 50, 399 - 200), want(2, 1));
  EXPECT_TRUE(near(p.at(300, 300), pixel(screen, 50, 399 - 200)));
  EXPECT_EQ(doc_->m_nOutputFormat, 6);
}

TEST_F(SaveJpegLive, AWriteFromAnotherThreadWaitsForTheUserInterfaceThread) {
  const std::string path = (folder_ / "thread.jpg").string();
  std::atomic<int> result{-1};
  std::thread other([&] {
    result = raster_view_write_jpeg(*doc_->FirstView(), JpegRect{0, -1, 0, -1}, path, 100, 1);
  });
  EXPECT_TRUE(wait_for([&] { return result.load() != -1; }));
  other.join();
  EXPECT_EQ(result.load(), 1);
  const Picture p = decode(path);
  EXPECT_EQ(p.width, 3);
  EXPECT_EQ(p.height, 4);
}

}  // namespace
