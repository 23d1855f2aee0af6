// Opening files at the desktop with the fire example and the program's own models: a model
// file tiles its output windows as Window > Tile does (also when it opens before the main
// window is shown, as from the command line); the recent-file list holds the full paths of
// the files it lets in and opens them from any folder; pattern-model windows take the model's
// name, and one whose file does not parse opens empty; activating a frame retargets the
// Simulation Control; the Simulation Control over a minimised main window; the scenario's
// window commands; SAVE JPEG of a view a script has only just opened.
// The engine's headers first: they use names that Qt defines as macros.
#include "tests/gui/example_desktop.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/doc_commands.h"
#include "app/marbo_doc.h"
#include "engine/dynamic_model.h"
#include "gui/dialogs/sim_control_dialog.h"
#include "gui/raster_gl_view.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_model_commands.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_scanner.h"
#include "tests/gui/picture_test_util.h"
#include "tests/scenario/scenario_test_util.h"

namespace fs = std::filesystem;

namespace {

using gui_test::pumpUntil;
using gui_test::savePicture;
using Texts = std::vector<std::string>;


// A 12 x 10 ARC ASCII grid of the values 1 to 4.
void writeCover(const std::string& path) {
  std::ofstream out(path);
  out << "ncols 12\nnrows 10\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 12; ++c) out << 1 + (r + c) % 4 << ' ';
    out << '\n';
  }
}

class FireDesktop : public gui_test::ExampleDesktop {
 protected:
  FireDesktop() : ExampleDesktop("firedemo") {}
  void SetUp() override {
    ExampleDesktop::SetUp();
    scenario_scanner_reset();
    scenario_install_command_routines(
        {.model = scenario_model_command, .layers = scenario_layer_command});
    scenario_install_document_access({app.get()});
  }
  void TearDown() override {
    scenario_install_command_routines({});
    scenario_install_document_access({});
    ExampleDesktop::TearDown();
  }
  int runScript(const std::string& lines) {
    std::ofstream("t.scn", std::ios::binary) << "Marbo Scenario\n" << lines << "\n";
    return run_scenario_file("t.scn", host, 0, 1);
  }
  RasterWindow* frameNamed(const std::string& title) {
    for (QMdiSubWindow* sub : window->mdiArea()->subWindowList())
      if (auto* frame = qobject_cast<RasterWindow*>(sub); frame && frame->view())
        if (frame->windowTitle().toStdString() == title) return frame;
    return nullptr;
  }
  // The frames tiled as the Tile command tiles them for the document.
  bool tiledFor(CMarboDoc* doc) {
    const QSize client = window->mdiArea()->viewport()->size();
    const double model = tile_model_aspect(-1, -1, doc->m_raster.GetCols(), doc->m_raster.GetRows());
    const auto orientation =
        tile_orientation(model, tile_window_aspect(client.width(), client.height()));
    QList<QMdiSubWindow*> frames;  // the frames of closed views go later
    for (QMdiSubWindow* sub : window->mdiArea()->subWindowList(QMdiArea::CreationOrder))
      if (auto* frame = qobject_cast<RasterWindow*>(sub); frame && frame->view()) frames << sub;
    const auto rects = tile_rects(orientation, static_cast<int>(frames.size()), client.width(),
                                  client.height());
    if (frames.size() < 2 || rects.size() != static_cast<size_t>(frames.size())) return false;
    for (int i = 0; i < frames.size(); ++i)
      if (frames[i]->geometry() !=
          QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height))
        return false;
    return true;
  }
  Texts recentEntries() {
    Texts entries;
    for (QAction* a : window->menuBar()->actions().front()->menu()->actions())
      if (a->property("recentFile").isValid())
        entries.push_back(a->property("recentFile").toString().toStdString());
    return entries;
  }

  ScenarioTestHost host;
};

TEST_F(FireDesktop, AModelFileTilesItsOutputWindowsAsTileDoes) {
  // From the command line the file opens before the main window is shown.
  window->hide();
  ASSERT_EQ(app->OpenDocumentFile("firedemo.mrb"), 1) << takeBoxes().size();
  desktop.makePendingFrames();
  CMarboDoc* shown = app->m_pDocuments->Documents().front().get();
  window->show();
  ASSERT_TRUE(pumpUntil([&] { return tiledFor(shown); }));
  const auto frames = window->mdiArea()->subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(frames.size(), 2);
  // Frames follow the documents' order: the one the model is shown in comes first.
  EXPECT_EQ(static_cast<RasterWindow*>(frames[0])->document(), shown);
  EXPECT_NE(frames[0]->geometry(), frames[1]->geometry());
  EXPECT_GT(frames[0]->width() + frames[1]->width(), 800);  // the whole client area is used
  savePicture(window.get(), "desktop_model_file_tiled");

  // Opened from the menus while the window is up: tiled at once.
  window->fileCloseAll();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 0; }));
  window->fileOpenRecent((folder / "firedemo.mrb").string());
  ASSERT_EQ(frameCount(), 2);
  EXPECT_TRUE(tiledFor(app->m_pDocuments->Documents().front().get()));
}

TEST_F(FireDesktop, RecentFilesHoldTheFullPathsOfRastersAndScriptsOnly) {
  app->m_recentFiles = RecentFiles();
  window->fileOpenRecent("firedemo.mrb");
  ASSERT_EQ(frameCount(), 2);
  // Neither the model file nor its output layers ("fuel", "burnt") are files to open again.
  EXPECT_EQ(recentEntries(), Texts{});
  EXPECT_EQ(desktop.LoadRecentFiles(), Texts{});

  writeCover("cover.asc");
  window->fileOpenRecent("cover.asc");  // as a relative path
  ASSERT_EQ(frameCount(), 3);
  const std::string cover = (folder / "cover.asc").string();
  EXPECT_EQ(recentEntries(), (Texts{cover}));
  EXPECT_EQ(desktop.LoadRecentFiles(), (Texts{cover}));

  // From another folder, the File menu's entry opens the same file.
  window->fileCloseAll();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 0; }));
  fs::current_path(home);
  for (QAction* a : window->menuBar()->actions().front()->menu()->actions())
    if (a->property("recentFile").toString().toStdString() == cover) a->trigger();
  ASSERT_EQ(frameCount(), 1);
  CMarboDoc* doc = app->m_pDocuments->Active();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->m_raster.GetCols(), 12u);
  EXPECT_EQ(doc->m_raster.GetRows(), 10u);
  EXPECT_NE(frameNamed("cover.asc"), nullptr);
  EXPECT_EQ(takeBoxes(), Texts{});
}

TEST_F(FireDesktop, PatternModelWindowsAreNamedByTheModelAndABrokenOneOpensEmpty) {
  fs::copy_file(MARBO_SOURCE_DIR "/examples/demo.nm", "landscape.nm");
  window->fileOpenRecent("landscape.nm");
  ASSERT_EQ(frameCount(), 1);
  // The name scripts use is the model's ("Name: demo"), and so is the caption.
  RasterWindow* frame = frameNamed("demo");
  ASSERT_NE(frame, nullptr) << window->mdiArea()->subWindowList().front()->windowTitle().toStdString();
  EXPECT_EQ(find_document_by_name("demo"), frame->document());
  EXPECT_EQ(window->windowTitle().toStdString(), "marbo - demo");
  EXPECT_EQ(frame->document()->m_raster.GetRows(), 40u);  // "Size : 40,60"
  EXPECT_EQ(frame->document()->m_raster.GetCols(), 60u);

  std::ofstream("broken.nm") << "Neutral Model\nName: broken\nSize : forty\n";
  window->fileOpenRecent("broken.nm");
  ASSERT_EQ(frameCount(), 2);
  RasterWindow* empty = frameNamed("broken.nm");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(find_document_by_name("broken.nm"), empty->document());
  EXPECT_FALSE(empty->document()->m_raster.IsValid());
  savePicture(window.get(), "desktop_pattern_model_windows");
  takeBoxes();  // the loader's own report
}

TEST_F(FireDesktop, ActivatingAFrameRetargetsTheSimulationControlsRefreshFrequency) {
  ASSERT_EQ(app->OpenDocumentFile("firedemo.mrb"), 1);
  desktop.makePendingFrames();
  RasterWindow* fuel = frameNamed("fuel");
  RasterWindow* burnt = frameNamed("burnt");
  ASSERT_NE(fuel, nullptr);
  ASSERT_NE(burnt, nullptr);
  fuel->document()->m_dRefreshFrequency = 1;    // 1 year
  burnt->document()->m_dRefreshFrequency = 250;  // 2 centuries 50 years
  window->mdiArea()->setActiveSubWindow(fuel);
  ASSERT_EQ(app->m_pDocuments->Active(), fuel->document());
  window->action(32786)->trigger();  // DynamicModels > Simulate
  SimControlDialog* control = tool<SimControlDialog>(ToolWindow::SimulationControl);
  ASSERT_NE(control, nullptr);
  auto* minor = control->findChild<QLineEdit*>(QStringLiteral("refreshMinor"));
  auto* major = control->findChild<QLineEdit*>(QStringLiteral("refreshMajor"));
  EXPECT_EQ(minor->text(), "1");
  EXPECT_EQ(major->text(), "0");

  window->mdiArea()->setActiveSubWindow(burnt);
  ASSERT_TRUE(pumpUntil([&] { return minor->text() == "50"; }));
  EXPECT_EQ(major->text(), "2");
  EXPECT_EQ(current_dynamic_model, static_cast<CDynamicModel*>(modelFile.Model()));
  // What the user types now is the active document's.
  major->setFocus();
  major->selectAll();
  QTest::keyClicks(major, QStringLiteral("3"));
  EXPECT_EQ(burnt->document()->m_dRefreshFrequency, 350);
  EXPECT_EQ(fuel->document()->m_dRefreshFrequency, 1);
  savePicture(control, "desktop_sim_control_retargeted");
  control->close();
}

TEST_F(FireDesktop, TheSimulationControlOverAMinimisedMainWindow) {
  ASSERT_EQ(app->OpenDocumentFile("firedemo.mrb"), 1);
  desktop.makePendingFrames();
  window->showMinimized();
  ASSERT_TRUE(pumpUntil([&] { return window->isMinimized(); }));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  // Every state the main window passes through.
  struct StateLog : QObject {
    std::vector<bool> minimised;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::WindowStateChange)
        minimised.push_back(static_cast<QWidget*>(o)->isMinimized());
      return false;
    }
  } log;
  window->installEventFilter(&log);
  window->action(32786)->trigger();
  window->removeEventFilter(&log);
  ASSERT_NE(tool<SimControlDialog>(ToolWindow::SimulationControl), nullptr);
  EXPECT_TRUE(tool<SimControlDialog>(ToolWindow::SimulationControl)->isVisible());
  // Restored while the control was made, then minimised again.
  EXPECT_EQ(log.minimised, (std::vector<bool>{false, true}));
  EXPECT_TRUE(window->isMinimized());
  tool<SimControlDialog>(ToolWindow::SimulationControl)->close();
}

TEST_F(FireDesktop, ScriptWindowCommandsMoveTheDesktopsWindows) {
  ASSERT_EQ(app->OpenDocumentFile("firedemo.mrb"), 1);
  ASSERT_NE(app->CreateLayerDocument(60, 40, "start"), nullptr);
  ASSERT_NE(app->CreateLayerDocument(60, 40, "roads"), nullptr);
  desktop.makePendingFrames();
  // "start" gives the initial state of an output variable; "roads" only an input.
  CMarboModel& model = *modelFile.Model();
  model.m_inputViewMap = {{"fuel", "start"}, {"slope", "roads"}};
  const Texts all{"fuel", "burnt", "start", "roads"};
  const struct {
    const char* script;
    Texts minimised;
    bool mainMinimised;
  } cases[] = {
      {"MINIMIZE roads", {"roads"}, false},  // MINIMIZE LAYER
      {"MINIMIZE nowhere", {}, false},
      {"MINIMIZE MARBO", {}, true},
      {"MINIMIZE INITIAL STATE", {"start"}, false},
      {"MINIMIZE STATIC", {"start", "roads"}, false},
      {"MINIMIZE ALL", all, false},
      {"MINIMIZE", {}, true},
  };
  for (const auto& c : cases) {
    window->showNormal();
    for (const std::string& name : all) frameNamed(name)->showNormal();
    QApplication::processEvents();
    ASSERT_EQ(runScript(c.script), 1) << c.script << " " << testing::PrintToString(takeBoxes());
    Texts minimised;
    for (const std::string& name : all)
      if (frameNamed(name)->isMinimized()) minimised.push_back(name);
    EXPECT_EQ(minimised, c.minimised) << c.script;
    EXPECT_EQ(window->isMinimized(), c.mainMinimised) << c.script;
  }
  window->showNormal();
}

TEST_F(FireDesktop, SaveJpegOfAViewAScriptHasJustOpenedIsThePictureTheViewShows) {
  writeCover("cover.asc");
  ASSERT_EQ(runScript("\"cover.asc\"\nSAVE \"cover.asc\" \"cover.jpg\" JPEG"), 1);
  RasterWindow* frame = frameNamed("cover.asc");
  ASSERT_NE(frame, nullptr);
  const picture_test::Picture p = picture_test::decode("cover.jpg");
  fs::copy_file("cover.jpg", std::string(MARBO_ARTIFACTS_DIR) + "/desktop_save_jpeg_fresh.jpg",
                fs::copy_options::overwrite_existing);
  // The view fits the 12 x 10 layer into its window: many pixels per cell, not one.
  auto* view = qobject_cast<RasterGlView*>(frame->viewWidget());
  ASSERT_NE(view, nullptr);
  const float cell = view->viewState().m_fPixelsPerCell;
  ASSERT_GT(cell, 10.0f);
  EXPECT_EQ(p.width, 12 * static_cast<int>(std::ceil(cell)));
  EXPECT_EQ(p.height, 10 * static_cast<int>(std::ceil(cell)));
  // Once drawn, the view keeps the scale the picture was written at.
  ASSERT_TRUE(pumpUntil([&] { return view->paintCount() > 0; }));
  EXPECT_FLOAT_EQ(view->viewState().m_fPixelsPerCell, cell);
  EXPECT_EQ(takeBoxes(), Texts{});
}

}  // namespace
