// The application's documents without a display: File New and its names, opening rasters and
// pattern-model files, the save formats, Save and Save As, closing and destruction, the tool
// dialogs that follow activation, the listeners, and redraw requests from another thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_ports.h"
#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/dynamic_model.h"
#include "runtime/cell_types.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

// Drives the document manager and its documents against a fake desktop, fake pattern models and a
// fake view sink, then compares what these recorded with the expected results. The fixture
// installs the desktop and the model factory before it creates the application, and the tests
// reach documents through the application's manager. The desktop's record belongs to the fixture
// and starts empty, while the pattern-model record is static and is cleared in SetUp. Several
// tests also set process-wide state, such as the current model, the view sink or the working
// directory, and put it back before they end.
const char* kArc = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n4 5 6\n";

// A desktop that records what the documents ask of it.
struct Desk : DesktopPort {
  bool sim = false, scripted = false, probe = false, display = false, legend = false;
  std::vector<std::string> calls;
  std::vector<std::string> closed;
  bool import = false;
  // Finds the flag by the enumerator's value, so the order here must be that of ToolWindow and of
  // the table in name(). A missing entry would leave a null pointer to dereference. The reference
  // lets ToolClose clear the same flag that ToolOpen reads.
  bool& open(ToolWindow kind) {
    bool* flags[kToolWindowCount] = {&sim, &probe, &display, &legend, &import};
    return *flags[static_cast<int>(kind)];
  }
  static std::string name(ToolWindow kind) {
    const char* names[kToolWindowCount] = {"sim", "probe", "display", "legend", "import"};
    return names[static_cast<int>(kind)];
  }
  bool ToolOpen(ToolWindow kind) override { return open(kind); }
  bool SimControlScripted() override { return scripted; }
  void SimControlClearGlobalLists() override { calls.push_back("clear lists"); }
  // Simulation control gets its own wording and also stores the title. The title is copied at once
  // because the tests read the list after the document has been closed.
  void ToolForget(ToolWindow kind, CRasterImageDoc* d) override {
    if (kind != ToolWindow::SimulationControl) {
      calls.push_back(name(kind) + ": forget");
      return;
    }
    calls.push_back("sim: closed doc");
    closed.push_back(d->GetTitle());
  }
  // Clears the flag as well as recording the call, so a later ToolOpen for this window answers
  // false.
  void ToolClose(ToolWindow kind) override {
    calls.push_back(name(kind) + (kind == ToolWindow::SimulationControl ? ": stop and close"
                                                                         : ": close"));
    open(kind) = false;
  }
  // The title in the record shows which document the window was pointed at: "sim: refresh Marbo1"
  // for simulation control, "display: Marbo1" for the display window.
  void ToolRetarget(ToolWindow kind, CRasterImageDoc* d) override {
    calls.push_back(name(kind) + (kind == ToolWindow::SimulationControl ? ": refresh " : ": ") +
                    d->GetTitle());
  }
  void TileWindows(CMarboDoc*) override { calls.push_back("tile"); }
};

// Several listeners can share one log, which then shows the order of their updates. The log is not
// owned and must outlive any call to Update.
struct Listener : CDynamicModel {
  std::vector<std::string>* log;
  std::string name;
  Listener(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  void Update() override { log->push_back(name); }
};

// Pattern models that load when the file's second word is "ok", named by its third word.
struct FakePatterns {
  // Static because the documents create and own the models through a plain function, so a test has
  // no model object of its own to ask.
  static inline std::vector<std::string> events;
  // Returned by OutputFrequency. In the cases below, 1.0 adds a "register" event after "run" for a
  // site model, and 0.0 adds none.
  static inline double frequency = 0.0;
  static inline bool available = true;
  // Has a null log, so Update must not be called on it; the tests only compare its address with
  // current_dynamic_model.
  static inline Listener clock{nullptr, "clock"};
};

struct FakeModel : PatternModel {
  PatternKind kind;
  CMarboDoc& doc;
  std::string name;
  FakeModel(PatternKind k, CMarboDoc& d) : kind(k), doc(d) {}
  // Reads two words into the same string, so the kind is overwritten by the second word: "Site ok
  // siteName" leaves ok = "ok" and name = "siteName". With no third word the name stays empty, and
  // a file that cannot be read gives -1 because ok stays empty.
  int Load(const std::string& path) override {
    FakePatterns::events.push_back("load " + path.substr(path.rfind('/') + 1));
    std::string ok;
    std::ifstream in(path);
    in >> ok >> ok >> name;
    return ok == "ok" ? 1 : -1;
  }
  // Records the numbers as received, so a side without an override shows up as -1.
  void SetSize(int cols, int rows) override {
    FakePatterns::events.push_back("size " + std::to_string(cols) + " " + std::to_string(rows));
  }
  std::string Name() const override { return name; }
  int Run() override {
    FakePatterns::events.push_back("run");
    return 1;
  }
  double OutputFrequency() const override { return FakePatterns::frequency; }
  void Register() override { FakePatterns::events.push_back("register"); }
  int Save(const std::string& path) override {
    FakePatterns::events.push_back("save " + path);
    return 1;
  }
  // Site models alone have a clock model, and they share one static object, so a test can
  // recognise it whichever document supplied it.
  CDynamicModel* ClockModel() override {
    return kind == PatternKind::Site ? &FakePatterns::clock : nullptr;
  }
};

std::unique_ptr<PatternModel> fake_patterns(PatternKind kind, CMarboDoc& doc) {
  // A null model is how the factory says that this build has no pattern models.
  if (!FakePatterns::available) return nullptr;
  return std::make_unique<FakeModel>(kind, doc);
}

class DocumentsTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    app_install_desktop_port(&desk);
    app_install_pattern_models(fake_patterns);
    FakePatterns::events.clear();
    FakePatterns::frequency = 0.0;
    FakePatterns::available = true;
    // A global that SaveAs changes, so a value left by an earlier test would break the check of
    // the first preselected format.
    g_nLastSaveAsType = 1;
    app = std::make_unique<CMarboApp>();
    // Borrowed from the application, so it dangles once TearDown resets app.
    docs = app->m_pDocuments.get();
  }
  void TearDown() override {
    // The application goes first, while the desktop and the factory are still installed, because
    // closing its documents can still call the desktop. Log capture ends last, so output from this
    // step is captured too.
    app.reset();
    app_install_desktop_port(nullptr);
    app_install_pattern_models(nullptr);
    LogCaptureTest::TearDown();
  }
  app_test::TempFolder dir;
  // Installed by address, so it has to stay alive until TearDown has destroyed the application and
  // removed the port.
  Desk desk;
  std::unique_ptr<CMarboApp> app;
  DocumentManager* docs = nullptr;
};

TEST_F(DocumentsTest, FileNewNamesDocumentsByAGrowingCounter) {
  CMarboDoc* a = docs->FileNew();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetTitle(), "Marbo1");
  EXPECT_EQ(find_document_by_name("Marbo1"), a);
  EXPECT_EQ(a->m_raster.GetRows(), 100u);
  EXPECT_EQ(a->m_raster.GetCellType(), RASTER_INT8);
  EXPECT_EQ(a->m_raster.GetMax(), 0);
  docs->CloseDocument(a);
  // The counter does not fall back when Marbo1 closes: the next name is Marbo2 although one
  // document is open.
  CMarboDoc* b = docs->FileNew();
  EXPECT_EQ(b->GetTitle(), "Marbo2");
  EXPECT_EQ(get_document_count(), 1);
}

TEST_F(DocumentsTest, BadFilesLeaveNoDocument) {
  app_test::write_file(dir / "empty", "");
  // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
  // The 15 bytes are 5 of binary, 8 of text, the written zero and the literal's own terminator.
  app_test::write_file(dir / "binary", std::string("\x7f\x00\x01\xfe\xff garbage\x00", 15));
  app_test::write_file(dir / "words", "two words but no raster\n");
  app_test::write_file(dir / "locked", kArc);
  std::filesystem::create_directory(dir / "folder");
  std::vector<std::string> paths = {dir / "empty", dir / "binary", dir / "words", dir / "folder",
                                    dir / "missing"};
  if (geteuid() != 0) {  // root reads any file
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
    paths.push_back(dir / "locked");
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Discards earlier output, so the message found below belongs to this path.
    take_log();
    EXPECT_EQ(app->OpenDocumentFile(path), 0);
    EXPECT_NE(take_log().find("\nERROR opening file"), std::string::npos);
    // The global count and the manager's list are checked separately, since a half-opened document
    // could remain in one of them.
    EXPECT_EQ(get_document_count(), 0);
    EXPECT_TRUE(docs->Documents().empty());
  }
  EXPECT_TRUE(app->m_recentFiles.entries().empty());
}

TEST_F(DocumentsTest, RastersOpenOnceEnterTheRecentListAndActivate) {
  app_test::write_file(dir / "a.asc", kArc);
  app_test::write_file(dir / "b.asc", kArc);
  ASSERT_EQ(app->OpenDocumentFile(dir / "a.asc"), 1);
  ASSERT_EQ(app->OpenDocumentFile(dir / "b.asc"), 1);
  CMarboDoc* a = docs->Find(dir / "a.asc");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetTitle(), "a.asc");
  // Rows count from the south and from 0, so row 1 is the file's first data line, "1 2 3", and
  // column 2 holds 3. Row 0 would give 6.
  EXPECT_EQ(a->m_raster.GetCell(1, 2), 3);
  EXPECT_EQ(docs->Active(), docs->Find(dir / "b.asc"));
  // The same path again activates its document.
  ASSERT_EQ(app->OpenDocumentFile(dir.path() + "/./a.asc"), 1);
  EXPECT_EQ(docs->Documents().size(), 2u);
  EXPECT_EQ(docs->Active(), a);
  // Opening a.asc again under another spelling of its path adds no third entry.
  EXPECT_EQ(app->m_recentFiles.entries(), (std::vector<std::string>{dir / "b.asc", dir / "a.asc"}));
}

TEST_F(DocumentsTest, PatternModelFilesByTheirFirstWord) {
  struct Case {
    const char* text;
    // 0 opens the file as a new document through the manager; 1 loads it into a document already
    // opened from base.asc.
    int mode;
    double frequency;
    int result;
    // The name under which the document must be found. Site, Fractal and Neutral models use the
    // model's own name, but the Value model is found as f.sm although its third word is vname.
    const char* table_name;  // "" for no new place
    const char* description;
    // The exact calls in order. A failed load stops the sequence after "load", so the model is
    // neither run nor registered.
    std::vector<std::string> events;
  } cases[] = {
      {"Site ok siteName", 0, 0.0, 1, "siteName", "Site Model", {"load f.sm", "run"}},
      {"Site ok", 0, 0.0, 1, "", "Site Model", {"load f.sm", "run"}},  // a model without a name
      {"Site ok siteName", 0, 1.0, 1, "siteName", "Site Model", {"load f.sm", "run", "register"}},
      {"Fractal ok fr", 0, 0.0, 1, "fr", "Fractal Model", {"load f.sm", "run"}},
      {"NeutralX ok nm", 0, 0.0, 1, "nm", "Neutral Model", {"load f.sm", "run"}},
      {"Value ok vname", 0, 0.0, 1, "f.sm", "Value Model", {"load f.sm", "run"}},
      // A model that is not read still opens: an empty document named after its file.
      {"Site bad x", 0, 0.0, 1, "f.sm", "", {"load f.sm"}},
      {"Value bad x", 0, 0.0, 1, "f.sm", "", {"load f.sm"}},
      {"Site ok reload", 1, 0.0, 1, "", "Site Model", {"load f.sm", "run"}},
      {"Site bad x", 1, 0.0, 1, "", "Raster", {"load f.sm"}},  // a reload keeps the layer
      {"site ok lower", 1, 0.0, 0, "", "Raster", {}},          // case-sensitive: a raster
  };
  app_test::write_file(dir / "base.asc", kArc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakePatterns::events.clear();
    FakePatterns::frequency = c.frequency;
    app_test::write_file(dir / "f.sm", c.text);
    CMarboDoc* doc = nullptr;
    if (c.mode == 0) {
      doc = docs->OpenDocumentFile(dir / "f.sm");
      EXPECT_EQ(doc != nullptr, c.result == 1);
    } else {
      doc = docs->OpenDocumentFile(dir / "base.asc");
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(doc->OpenFile(dir / "f.sm", c.mode), c.result);
    }
    EXPECT_EQ(FakePatterns::events, c.events);
    if (*c.table_name) {
      EXPECT_EQ(find_document_by_name(c.table_name), doc);
    }
    if (c.mode == 1) {
      EXPECT_EQ(get_document_count(), 1);
      // The cell still has its value from base.asc, whether the load into this document succeeded,
      // failed or was refused.
      EXPECT_EQ(doc->m_raster.GetCell(1, 2), 3);
    }
    if (doc) {
      EXPECT_EQ(doc->m_strDescription, c.description);
    }
    // Names such as siteName and f.sm recur between cases, so a document left open could satisfy
    // the next lookup.
    docs->CloseAll();
    EXPECT_EQ(get_document_count(), 0);
  }
}

TEST_F(DocumentsTest, PatternModelsAbsentAreReported) {
  FakePatterns::available = false;
  app_test::write_file(dir / "n.nm", "Neutral Model\n");
  take_log();
  EXPECT_EQ(app->OpenDocumentFile(dir / "n.nm"), 0);
  const std::string log = take_log();
  EXPECT_NE(log.find("Neutral models are not available in this build: " + dir / "n.nm"),
            std::string::npos);
  EXPECT_EQ(get_document_count(), 0);
}

TEST_F(DocumentsTest, OverridesResizePatternModels) {
  // Only the columns are overridden, so the rows reach the model as -1. The size must arrive
  // between load and run, or the model would run at its old size.
  app->m_nColsOverride = 40;
  app_test::write_file(dir / "f.sm", "Site ok s");
  ASSERT_NE(docs->OpenDocumentFile(dir / "f.sm"), nullptr);
  EXPECT_EQ(FakePatterns::events, (std::vector<std::string>{"load f.sm", "size 40 -1", "run"}));
}

TEST_F(DocumentsTest, SaveFormatsStoreTheirWriterCodes) {
  struct Case {
    int format;
    int code, option;
    bool file;  // a raster file is written
  } cases[] = {{1, 0, 1, true}, {2, 0, 0, true}, {3, 2, 0, true}, {4, 3, 0, true},
               {5, 5, 0, true}, {6, 4, 0, true}, {8, 7, 0, true}, {-1, 0, 0, true}};
  CMarboDoc* doc = docs->FileNew();
  doc->m_raster.SetRange(0, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    doc->m_nSaveFormat = c.format;
    // 99 is none of the expected values, so a code or option left over from the previous case
    // cannot pass for a stored one.
    doc->m_nOutputFormat = doc->m_nOutputOption = 99;
    // GRASS binary maps live in a mapset's cell folder.
    const std::string folder = c.code == 0 ? dir / "PERM/cell/" : dir.path() + "/";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(dir / "PERM/cellhd");
    // The format makes each file name distinct, from out0 for -1 to out9 for 8, so the existence
    // check cannot be met by an earlier case's file.
    const std::string path =
        folder + "out" + std::to_string(c.format + 1) + (c.code == 4 || c.code == 5 ? ".gis" : "");
    EXPECT_EQ(doc->OnSaveDocument(path), 1);
    EXPECT_EQ(doc->m_nOutputFormat, c.code);
    EXPECT_EQ(doc->m_nOutputOption, c.option);
    EXPECT_TRUE(app_test::exists(path));
  }
  // JPEG stores its code and fails without an active view.
  doc->m_nSaveFormat = 7;
  EXPECT_EQ(doc->OnSaveDocument(dir / "p.jpg"), 0);
  EXPECT_EQ(doc->m_nOutputFormat, 6);
  // The model entries hand the path to the document's models.
  for (int format : {9, 10, 11, 12}) {
    doc->m_nSaveFormat = format;
    EXPECT_EQ(doc->OnSaveDocument("m"), 1);
  }
  // Four formats give four events in all, so neither creating the document nor the raster saves
  // above touched a pattern model.
  EXPECT_EQ(FakePatterns::events.size(), 4u);
  doc->m_nSaveFormat = 13;
  take_log();
  EXPECT_EQ(doc->OnSaveDocument(dir / "x.mrb"), 0);
  EXPECT_NE(take_log().find("Model files are not available in this build"), std::string::npos);
  // 56 characters cover the first entry and the second one's label; the last 30 cover the final
  // entry with the double bar that closes the filter. Adding an entry at either end changes these
  // texts.
  EXPECT_EQ(save_as_filter().substr(0, 56),
            "GRASS binary (compressed)|*|GRASS binary (uncompressed)|");
  EXPECT_EQ(save_as_filter().substr(save_as_filter().size() - 30),
            "Marbo simulation model|*.mrb||");
}

// File > Save As a GRASS map of a float layer says in one log line how many cells it rounded,
// as the scripts' SAVE does; a layer of whole values says nothing.
TEST_F(DocumentsTest, SaveAsGrassOfAFloatLayerSaysHowManyCellsWereRounded) {
  CMarboDoc* doc = docs->FileNew();
  // The warning names the layer by this field.
  doc->m_strFileName = "cover";
  CSRaster& l = doc->m_raster;
  l.SetCellType(RASTER_FLOAT32);
  l.SetRange(-2, 30);
  // Comes after the type and range, so that the buffer fits 32-bit floats; the new layer was int8,
  // and cell_store writes straight into the buffer by index.
  l.Allocate();
  const size_t cells = static_cast<size_t>(l.GetRows()) * l.GetCols();
  // Cells 0, 4, 8 and so on hold 2 and the rest 1.5, which has to be rounded.
  for (size_t i = 0; i < cells; ++i) cell_store(l.GetData(), RASTER_FLOAT32, i, i % 4 ? 1.5 : 2);
  std::filesystem::create_directories(dir / "PERM/cell");
  std::filesystem::create_directories(dir / "PERM/cellhd");
  for (int format : {1, 2}) {
    SCOPED_TRACE(format);
    doc->m_nSaveFormat = format;
    take_log();
    const std::string path = dir / "PERM/cell/f";
    EXPECT_EQ(doc->OnSaveDocument(path), 1);
    // The whole cells number cells / 4 rounded up, hence (cells + 3) / 4. With 10 cells, 0, 4 and
    // 8 are whole: 13 / 4 = 3, leaving 7 rounded.
    EXPECT_EQ(take_log(), "Warning: raster cover saved to " + path +
                              " with " + std::to_string(cells - (cells + 3) / 4) +
                              " cells rounded to whole numbers (a GRASS map holds integers)\n");
  }
  // The layer keeps its float type, so the silence checked below comes from the cell values and
  // not from the type.
  for (size_t i = 0; i < cells; ++i) cell_store(l.GetData(), RASTER_FLOAT32, i, 2);
  take_log();
  EXPECT_EQ(doc->OnSaveDocument(dir / "PERM/cell/f"), 1);
  EXPECT_EQ(take_log(), "");
}

TEST_F(DocumentsTest, SaveRunsSaveAsUntilAFormatIsChosen) {
  // SaveAs moves the process into the target folder, here a temporary one, so the old directory is
  // kept and restored at the end.
  const std::string cwd = std::filesystem::current_path();
  CMarboDoc* a = docs->FileNew();
  CMarboDoc* b = docs->FileNew();
  EXPECT_EQ(a->NextSaveStep(), CMarboDoc::SAVE_AS);
  EXPECT_EQ(g_nLastSaveAsType, 1);  // the first dialog preselects GRASS compressed
  // Set beforehand so that the check for 0 below shows that SaveAs cleared it.
  app->m_bScenarioFilter = 1;
  EXPECT_EQ(a->SaveAs(dir / "saved.gis", 6), 1);
  EXPECT_EQ(a->m_nSaveFormat, 6);
  EXPECT_EQ(g_nLastSaveAsType, 6);  // any document's next dialog preselects it
  EXPECT_EQ(a->GetPathName(), "saved.gis");
  EXPECT_EQ(a->GetTitle(), "saved.gis");
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
  EXPECT_TRUE(app_test::exists(dir / "saved.gis"));
  EXPECT_EQ(a->m_nOutputFormat, 4);
  EXPECT_EQ(app->m_bScenarioFilter, 0);
  // The recent list holds the full path, while GetPathName gives the bare file name, which is
  // valid only in the new working directory.
  EXPECT_EQ(app->m_recentFiles.entries().front(), (std::filesystem::current_path() / "saved.gis").string());
  EXPECT_EQ(a->NextSaveStep(), CMarboDoc::SAVE_WRITE);
  // Saving one document leaves the other without a format, so it still needs Save As. Once it has
  // a format but no path, the next step is asking for a name.
  EXPECT_EQ(b->NextSaveStep(), CMarboDoc::SAVE_AS);
  b->m_nSaveFormat = 2;
  EXPECT_EQ(b->NextSaveStep(), CMarboDoc::SAVE_ASK_NAME);
  std::filesystem::current_path(cwd);
}

TEST_F(DocumentsTest, ADocumentUnderASimulationKeepsItsLastView) {
  CMarboDoc* doc = docs->FileNew();
  doc->m_nLockCount = 1;
  take_log();
  EXPECT_EQ(docs->CloseDocument(doc), 0);
  EXPECT_EQ(take_log(), "Marbo Error : Warning: Cannot close document during a simulation\n");
  doc->AddView();
  EXPECT_TRUE(doc->CanCloseFrame(2));  // a second view may close
  doc->m_nLockCount = 0;
  EXPECT_EQ(docs->CloseDocument(doc), 1);
  EXPECT_EQ(get_document_count(), 0);
}

TEST_F(DocumentsTest, ClosingTheLastDocumentClosesTheDialogs) {
  CMarboDoc* a = docs->FileNew();
  CMarboDoc* b = docs->FileNew();
  desk.sim = desk.probe = desk.display = desk.legend = true;
  desk.calls.clear();
  docs->CloseDocument(a);
  // With another document still open, simulation control, display and legend are told to drop the
  // closed one. The probe is open too but gets no call.
  EXPECT_EQ(desk.calls,
            (std::vector<std::string>{"sim: closed doc", "display: forget", "legend: forget"}));
  desk.calls.clear();
  b->m_nLockCount = 1;
  // Passing false closes the document despite its lock count, unlike the refused close in the test
  // above.
  docs->CloseDocument(b, false);
  // Simulation control hears of the closed document before it is stopped. Display and legend are
  // closed outright here, with no "forget" first.
  EXPECT_EQ(desk.calls,
            (std::vector<std::string>{"sim: closed doc", "sim: stop and close", "probe: close",
                                      "display: close", "legend: close"}));
}

TEST_F(DocumentsTest, CloseAllClosesTheActiveDocumentLast) {
  CMarboDoc* a = docs->FileNew();
  docs->FileNew();
  docs->FileNew();
  // Makes the oldest document the active one; otherwise newest-first order would look the same as
  // closing the active one last.
  docs->Activate(a);
  a->m_raster.SetModified(1);  // no question for modified layers
  // The closed titles are recorded through simulation control, so it must count as open.
  desk.sim = true;
  // This closes the document it is called on as well, so a must not be used afterwards.
  a->CloseDocumentOrAll(nullptr);
  EXPECT_EQ(desk.closed, (std::vector<std::string>{"Marbo3", "Marbo2", "Marbo1"}));
  EXPECT_TRUE(docs->Documents().empty());
}

TEST_F(DocumentsTest, ActivationRetargetsDialogsAndTheCurrentModel) {
  app_test::write_file(dir / "s.sm", "Site ok site1");
  CMarboDoc* plain = docs->FileNew();
  CMarboDoc* site = docs->OpenDocumentFile(dir / "s.sm");
  ASSERT_NE(site, nullptr);
  desk.sim = desk.display = desk.legend = true;
  desk.calls.clear();
  // Cleared so that the value checked below can only come from the activation.
  current_dynamic_model = nullptr;
  // The site document was opened last, so this is a real switch. The probe's flag is off and no
  // probe call is expected.
  docs->Activate(plain);
  // Every document's site model is bound to a model on the clock (here the fake's).
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"display: Marbo1", "legend: Marbo1",
                                                  "sim: refresh Marbo1"}));
  EXPECT_EQ(plain->m_pLastActiveView, plain->FirstView());
  EXPECT_EQ(current_dynamic_model, &FakePatterns::clock);
  current_dynamic_model = nullptr;
  desk.calls.clear();
  docs->Activate(site);
  EXPECT_EQ(desk.calls,
            (std::vector<std::string>{"display: site1", "legend: site1", "sim: refresh site1"}));
  EXPECT_EQ(current_dynamic_model, &FakePatterns::clock);
  // The fixture does not reset this global, so it is cleared here for the tests that follow.
  current_dynamic_model = nullptr;
}

TEST_F(DocumentsTest, ListenersHearOfChangesInOrderWithoutRepeats) {
  std::vector<std::string> heard;
  Listener x(&heard, "x"), y(&heard, "y");
  CMarboDoc* doc = docs->FileNew();
  doc->AddListener(&x);
  doc->AddListener(&y);
  // Adding x again neither repeats it nor moves it behind y: one send gives x, y.
  doc->AddListener(&x);
  doc->SendImageToSubscribers();
  EXPECT_EQ(heard, (std::vector<std::string>{"x", "y"}));
  doc->RemoveListener(&x);
  // Removing a listener that is no longer registered has no effect, and y still hears the next
  // change.
  doc->RemoveListener(&x);
  const int updates = doc->FirstView()->m_nUpdates;
  doc->OnImageReceived(nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"x", "y", "y"}));
  // The views were updated once, before the base took the image; it is set again after.
  EXPECT_EQ(doc->FirstView()->m_nUpdates, updates + 1);
  EXPECT_EQ(doc->m_bUpdateViews, 1);
}

struct CountingSink : ViewSink {
  // Atomic because RedrawView can reach the sink from the simulation thread.
  std::atomic<int> posts{0};
  void RequestRepaint(CVornView*) override { ++posts; }
};

TEST_F(DocumentsTest, RedrawFromTheSimulationThreadOnlyPosts) {
  CountingSink sink;
  // The global holds the address of a local, so it must be cleared before the test returns; the
  // fixture destroys the documents after that.
  g_pViewSink = &sink;
  CMarboDoc* doc = docs->FileNew();
  // Posts are expected only when simulation control is open and not scripted: 100 redraws then
  // give 100 posts, and the other two cases give none.
  struct Case {
    bool sim, scripted;
    int posts;
  } cases[] = {{false, false, 0}, {true, true, 0}, {true, false, 100}};
  for (const Case& c : cases) {
    desk.sim = c.sim;
    desk.scripted = c.scripted;
    sink.posts = 0;
    // Cleared so that the check after the join shows RedrawView marking the layer modified, even
    // in the cases that post nothing.
    doc->m_raster.SetModified(0);
    std::thread sim([doc] {
      // The argument is true for the last call only, yet 100 posts are expected, so posting does
      // not depend on it.
      for (int i = 0; i < 100; ++i) doc->RedrawView(i == 99);
    });
    // Joined before the checks, so the count is final and the layer's flag is not read while the
    // thread may still write it.
    sim.join();
    EXPECT_EQ(sink.posts, c.posts);
    EXPECT_EQ(doc->m_raster.IsModified(), 1);
  }
  g_pViewSink = nullptr;
}

}  // namespace
