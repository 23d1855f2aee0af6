// Opening model files (the dynamic model behind a fake) and making layer documents.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/app_ports.h"
#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

// Checks how the application opens model files and makes layer documents, with fakes behind the
// model and desktop ports so that no real model or window is needed. The fixture installs both
// fakes, then builds the application; a test sets what the fake model returns, opens a file and
// compares the fake's counters with the documents now open. Counters accumulate across opens, so a
// test that opens more than once resets those it checks again.
struct FakeModelFile : ModelFilePort {
  std::vector<std::pair<std::string, std::string>> views;
  int loads = 0, setups = 0;
  // Returned as they stand by LoadModelFile and Setup, so a test can make either step fail alone.
  bool load_ok = true, setup_ok = true;
  // One list for both setters, so the order of column and row calls can be checked too.
  std::vector<std::string> sizes;
  int LoadModelFile(const std::string&, StringVariables&) override {
    ++loads;
    return load_ok;
  }
  int Setup() override {
    ++setups;
    return setup_ok;
  }
  void SetCols(int c) override { sizes.push_back("cols " + std::to_string(c)); }
  void SetRows(int r) override { sizes.push_back("rows " + std::to_string(r)); }
  double OutputFrequency() override { return 2.5; }
  std::vector<std::pair<std::string, std::string>> OutputViews() override { return views; }
};

struct TileCounter : DesktopPort {
  int tiles = 0;
  void TileWindows(CMarboDoc*) override { ++tiles; }
};

class ModelFileOpenTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    // The ports hold pointers to this fixture's own members, which is why TearDown installs null
    // again.
    app_install_model_file_port(&model);
    app_install_desktop_port(&desk);
    app = std::make_unique<CMarboApp>();
    docs = app->m_pDocuments.get();
    // The second string is the name a document is found by. "Age" has no file assigned, so these
    // three views yield two documents.
    model.views = {{"Fire", "fire"}, {"Age", "<unassigned>"}, {"Cover", "cover"}};
    app_test::write_file(dir / "m.mrb", "Marbo Model File\n");
    g_interactive = 0;
  }
  void TearDown() override {
    // The application goes while both ports are still installed; docs dangles from here on.
    app.reset();
    g_interactive = 0;
    app_install_model_file_port(nullptr);
    app_install_desktop_port(nullptr);
    LogCaptureTest::TearDown();
  }
  app_test::TempFolder dir;
  FakeModelFile model;
  TileCounter desk;
  std::unique_ptr<CMarboApp> app;
  DocumentManager* docs = nullptr;
};

TEST_F(ModelFileOpenTest, TheFirstTwoWordsChooseThePath) {
  struct Case {
    const char* text;
    int loads;  // read as a model file
  } cases[] = {
      {"Marbo Model", 1}, {"MarboModelFile x", 1}, {"Marbo\nanything", 1},
      {"marbo model", 0}, {"MARBO MODEL", 0},      {"Marbo", 0},
      {"x Marbo", 0},
  };
  // Without views no output document is made, so the file is not read a second time and loads is
  // exactly 0 or 1.
  model.views.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    model.loads = 0;
    app_test::write_file(dir / "f", c.text);
    app->OpenDocumentFile(dir / "f");
    EXPECT_EQ(model.loads, c.loads);
  }
}

TEST_F(ModelFileOpenTest, OutputDocumentsAreMadeOneCellInSizeAndTheFileReadAgain) {
  ASSERT_EQ(app->OpenDocumentFile(dir / "m.mrb"), 1);
  // Making the documents causes the second read, yet Setup runs once for the whole open.
  EXPECT_EQ(model.loads, 2);
  EXPECT_EQ(model.setups, 1);
  EXPECT_EQ(desk.tiles, 0);  // batch mode tiles nothing
  ASSERT_EQ(get_document_count(), 2);
  // The document File New made shows the first output view.
  CVornDoc* fire = CVornDoc::FindDocument(std::string("fire"));
  CVornDoc* cover = CVornDoc::FindDocument(std::string("cover"));
  ASSERT_NE(fire, nullptr);
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(fire, docs->Documents().front().get());
  for (CVornDoc* d : {fire, cover}) {
    EXPECT_EQ(d->m_raster.GetRows(), 1u);
    EXPECT_EQ(d->m_raster.GetCols(), 1u);
    EXPECT_EQ(d->m_raster.GetMin(), 0);
    EXPECT_EQ(d->m_raster.GetMax(), -2);
    EXPECT_EQ(d->m_raster.IsValid(), 1);
    EXPECT_EQ(d->m_dRefreshFrequency, 2.5);
    EXPECT_EQ(d->m_strDescription, "Marbo Model");
    EXPECT_EQ(d->GetTitle(), d->m_strFileName);
  }
  // Neither the model file nor its output documents enter the recent files.
  EXPECT_TRUE(app->m_recentFiles.entries().empty());

  // Everything open already: read once, nothing made.
  model.loads = model.setups = 0;
  g_interactive = 1;
  ASSERT_EQ(app->OpenDocumentFile(dir / "m.mrb"), 1);
  EXPECT_EQ(model.loads, 1);
  EXPECT_EQ(model.setups, 1);
  EXPECT_EQ(desk.tiles, 1);
  EXPECT_EQ(get_document_count(), 2);
}

TEST_F(ModelFileOpenTest, OverridesFollowEachReadAndFailuresFail) {
  app->m_nColsOverride = 30;
  app->m_nRowsOverride = 20;
  ASSERT_EQ(app->OpenDocumentFile(dir / "m.mrb"), 1);
  // Two reads, each followed by columns then rows, give four entries.
  EXPECT_EQ(model.sizes, (std::vector<std::string>{"cols 30", "rows 20", "cols 30", "rows 20"}));

  model.setup_ok = false;
  EXPECT_EQ(app->OpenDocumentFile(dir / "m.mrb"), 0);
  model.setup_ok = true;
  model.load_ok = false;
  model.setups = 0;
  EXPECT_EQ(app->OpenDocumentFile(dir / "m.mrb"), 0);
  // A failed load returns 0 before Setup is reached.
  EXPECT_EQ(model.setups, 0);
  // Documents made by the model stay open.
  EXPECT_EQ(get_document_count(), 2);
}

TEST_F(ModelFileOpenTest, WithoutTheModelLibraryModelFilesAreReported) {
  app_install_model_file_port(nullptr);
  // Drops what was logged so far, so the search below sees only this open.
  take_log();
  EXPECT_EQ(app->OpenDocumentFile(dir / "m.mrb"), 0);
  EXPECT_NE(take_log().find("Model files are not available in this build: " + dir / "m.mrb"),
            std::string::npos);
}

TEST_F(ModelFileOpenTest, LayerDocumentsAreNamedAndSized) {
  // Columns come before rows: 4, 3 gives 3 rows and 4 columns.
  CMarboDoc* named = app->CreateLayerDocument(4, 3, "aligned");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(find_document_by_name("aligned"), named);
  EXPECT_EQ(named->GetTitle(), "aligned");
  EXPECT_EQ(named->m_raster.GetRows(), 3u);
  EXPECT_EQ(named->m_raster.GetCols(), 4u);
  EXPECT_EQ(named->m_raster.IsModified(), 1);
  CMarboDoc* untitled = app->CreateLayerDocument(2, 2, "");
  ASSERT_NE(untitled, nullptr);
  // The number counts the earlier document although that one was renamed to "aligned".
  EXPECT_EQ(untitled->GetTitle(), "Marbo2");
  EXPECT_EQ(find_document_by_name("Marbo2"), untitled);
  // A name in use is refused by the rename, and the document keeps its own.
  CMarboDoc* twice = app->CreateLayerDocument(2, 2, "aligned");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(find_document_by_name("aligned"), named);
  // A layer without cells closes its new document again.
  const int open = get_document_count();
  take_log();
  // Zero, negative, and too large: 1048576 x 1048576 is 2^40 cells, beyond 32 bits though each
  // side fits an int.
  for (auto [cols, rows] : {std::pair{0, 5}, std::pair{5, -1}, std::pair{1 << 20, 1 << 20}}) {
    EXPECT_EQ(app->CreateLayerDocument(cols, rows, "empty"), nullptr);
    EXPECT_EQ(get_document_count(), open);
    EXPECT_EQ(find_document_by_name("empty"), nullptr);
  }
  EXPECT_NE(take_log().find("Marbo Error : Invalid dimensions\n"), std::string::npos);
}

TEST_F(ModelFileOpenTest, AFileNewThatMakesNothingEndsTheWait) {
  while (get_document_count() < kMaxDocuments) ASSERT_NE(docs->FileNew(), nullptr);
  // Taken with the document limit reached, when File New can add no more.
  const size_t open = docs->Documents().size();
  take_log();
  // Returning at all is part of the check: the wait logged below must end though no document ever
  // appears.
  EXPECT_EQ(app->CreateLayerDocument(5, 5, "extra"), nullptr);
  const std::string log = take_log();
  EXPECT_NE(log.find("Win98 bug: Waiting for new document creation\n"), std::string::npos);
  EXPECT_EQ(docs->Documents().size(), open);
  EXPECT_EQ(get_document_count(), kMaxDocuments);
}

}  // namespace
