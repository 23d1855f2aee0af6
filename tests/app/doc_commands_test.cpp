// The document menu's own decisions: which documents the minimise commands pick from the
// model's view maps, the Tile rule and the Reload guard.
#include "app/doc_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_ports.h"
#include "app/desktop_port.h"
#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "tests/runtime/log_capture.h"

namespace {

// A desktop that records what the commands ask of it; its boxes are the reports.
struct RecordingDesk : DesktopPort {
  std::vector<std::string> boxes, minimized;
  bool probe = false;
  int probeRefreshes = 0;
  // The text is kept whole, so a test compares exact wording, and the constant 1 answers at once
  // without waiting for a user.
  int MessageBox(const char* text, int) override {
    boxes.emplace_back(text);
    return 1;
  }
  void MinimizeViews(CMarboDoc* doc) override { minimized.push_back(doc->GetTitle()); }
  bool ToolOpen(ToolWindow kind) override { return kind == ToolWindow::SimulationProbe && probe; }
  // Counts a refresh whether or not probe is set, so a refresh asked for while the window is
  // reported closed would show up as an unexpected count.
  void ToolRefresh(ToolWindow kind) override {
    if (kind == ToolWindow::SimulationProbe) ++probeRefreshes;
  }
};

// Stands in for the model set-up: ok chooses the result, and setups shows whether the command got
// as far as calling it.
struct SetupCounter : ModelFilePort {
  int setups = 0;
  bool ok = true;
  int Setup() override {
    ++setups;
    return ok ? 1 : 0;
  }
};

class DocCommandsTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    g_interactive = 1;
    app_install_desktop_port(&desk);
    app_install_model_file_port(&model);
  }
  // Undoes SetUp in reverse. The application goes first, while both ports are still installed, so
  // whatever its documents report as they end still reaches desk. The ports are then unhooked
  // before desk and model, which are members of the fixture, are destroyed.
  void TearDown() override {
    app.reset();
    app_install_model_file_port(nullptr);
    app_install_desktop_port(nullptr);
    g_interactive = 0;
    LogCaptureTest::TearDown();
  }
  RecordingDesk desk;
  SetupCounter model;
  // Empty unless a test makes one; held by pointer so that TearDown can end it before the ports
  // are removed.
  std::unique_ptr<CMarboApp> app;
};

using V = std::vector<std::string>;

TEST(DocCommandViews, MinimiseSelectionsFollowTheViewMaps) {
  const DocViewMap input = {{"Age", "age"},
                            {"Cover", "cover"},
                            {"Fire", "fireStart"},
                            {"Soil", "<unassigned>"},
                            {"Water", "water"}};
  const DocViewMap output = {{"Age", "ageOut"},
                             {"Cover", "<unassigned>"},
                             {"Fire", "fire"},
                             {"Soil", "soilOut"}};
  // Initial state: an assigned input whose variable also has an assigned output. Cover's
  // output is unassigned, Water has none, Soil's input is unassigned.
  EXPECT_EQ(initial_state_views(input, output), (V{"age", "fireStart"}));
  // Static: every assigned input.
  EXPECT_EQ(static_views(input), (V{"age", "cover", "fireStart", "water"}));
  // The input map drives the selection: outputs without inputs select nothing.
  EXPECT_EQ(initial_state_views({}, output), V{});
}

TEST(DocCommandTile, OrientationFromTheModelAndWindowAspects) {
  const struct {
    // -1 means no override. Both overrides must be set to count: 300 with -1 falls back to the
    // layer's 200 / 100 = 2.0, which a 1000 x 400 window (2.5) exceeds.
    int colsOverride, rowsOverride, cols, rows, width, height;
    TileOrientation expected;
  } cases[] = {
      {-1, -1, 200, 100, 1000, 400, TileOrientation::SideBySide},  // 2.5 > 2.0
      {-1, -1, 200, 100, 800, 400, TileOrientation::Stacked},      // equal: one above the other
      {-1, -1, 200, 100, 600, 400, TileOrientation::Stacked},
      {300, 100, 200, 100, 1000, 400, TileOrientation::Stacked},   // the overrides win: 3.0
      {300, -1, 200, 100, 1000, 400, TileOrientation::SideBySide}, // one override is none
      {-1, -1, 100, 200, 1000, 0, TileOrientation::SideBySide},    // no height: aspect 1.0 > 0.5
      {-1, -1, 200, 100, 1000, 0, TileOrientation::Stacked},       // 1.0 against 2.0
  };
  for (const auto& c : cases) {
    const double model = tile_model_aspect(c.colsOverride, c.rowsOverride, c.cols, c.rows);
    EXPECT_EQ(tile_orientation(model, tile_window_aspect(c.width, c.height)), c.expected)
        << c.colsOverride << "x" << c.rowsOverride << " layer " << c.cols << "x" << c.rows
        << " client " << c.width << "x" << c.height;
  }
  EXPECT_DOUBLE_EQ(tile_model_aspect(-1, -1, 5, 0), 1.0);  // an empty layer divides by nothing
}

TEST(DocCommandTile, ColumnsSideBySideAndRowsStacked) {
  // Each rectangle is left, top, width, height. 1000 / 3 rounds down to 333, and the last column
  // takes the remainder, 1000 - 666 = 334, so the columns cover the full width without a gap.
  EXPECT_EQ(tile_rects(TileOrientation::SideBySide, 3, 1000, 400),
            (std::vector<TileRect>{{0, 0, 333, 400}, {333, 0, 333, 400}, {666, 0, 334, 400}}));
  EXPECT_EQ(tile_rects(TileOrientation::Stacked, 2, 800, 401),
            (std::vector<TileRect>{{0, 0, 800, 200}, {0, 200, 800, 201}}));
  EXPECT_TRUE(tile_rects(TileOrientation::Stacked, 0, 800, 400).empty());
}

// A running simulation is refused before Setup is called, yet an open probe is still refreshed. In
// these cases the refresh count depends on the probe being open, and the result on the guard and
// then on Setup.
TEST_F(DocCommandsTest, ReloadIsRefusedWhileASimulationRuns) {
  const struct {
    bool running, setupOk, probe;
    int result, setups, refreshes;
    const char* box;
  } cases[] = {
      {true, true, true, 0, 0, 1, "Cannot reload a dynamic model while a simulation is running"},
      {false, false, false, 0, 1, 0, "Error setting up MARBO model. Cannot setup model as specified"},
      {false, true, true, 1, 1, 1, nullptr},
  };
  for (const auto& c : cases) {
    // The fixture's objects live through the whole loop, so counts and boxes start afresh for each
    // case.
    model.setups = 0;
    model.ok = c.setupOk;
    desk.probe = c.probe;
    desk.probeRefreshes = 0;
    desk.boxes.clear();
    EXPECT_EQ(doc_reload_model(c.running), c.result);
    EXPECT_EQ(model.setups, c.setups);
    EXPECT_EQ(desk.probeRefreshes, c.refreshes);
    // A null box means no message is expected; it is tested first because a std::string must not
    // be built from a null pointer.
    EXPECT_EQ(desk.boxes, c.box ? V{c.box} : V{});
  }
}

TEST_F(DocCommandsTest, MinimiseCommandsPickOpenDocumentsByName) {
  app = std::make_unique<CMarboApp>();
  for (const char* name : {"age", "cover", "fireStart"})
    ASSERT_NE(app->CreateLayerDocument(2, 2, name), nullptr);
  CMarboModel m;
  // Gone is assigned in both maps, so both selections name notOpen, but no document has that title
  // and it must be passed over without an effect.
  m.m_inputViewMap = {{"Age", "age"}, {"Cover", "cover"}, {"Fire", "fireStart"},
                      {"Gone", "notOpen"}};
  m.m_outputViewMap = {{"Age", "ageOut"}, {"Fire", "fire"}, {"Gone", "goneOut"}};
  doc_minimize_initial_state(&m);
  EXPECT_EQ(desk.minimized, (V{"age", "fireStart"}));
  desk.minimized.clear();
  doc_minimize_static(&m);
  // Cover has no output, so it is missing from the initial state above but belongs here, in the
  // input map's order.
  EXPECT_EQ(desk.minimized, (V{"age", "cover", "fireStart"}));
  desk.minimized.clear();
  doc_minimize_all(*app->m_pDocuments);  // the last made first
  EXPECT_EQ(desk.minimized, (V{"fireStart", "cover", "age"}));
}

}  // namespace
