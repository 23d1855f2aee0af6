/*
 * Opens files for the application and creates its layer documents. OpenFile reads a file's first
 * two words and passes it to the scenario runner, the model loader or the document manager's
 * raster readers; the calls around it choose how a failure is shown. Loading a model can create a
 * document per output view, through CreateLayerDocument and InitLayerDocument. A new document is
 * recognised by last_document giving another result than before, so that lookup ties these steps
 * together.
 */
#include "app/marbo_app.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <cstring>
#include <thread>

#include "app/app_ports.h"
#include "app/document_manager.h"
#include "app/startup.h"

#include "eval/evaluator.h"
#include "raster/raster.h"
#include "runtime/error_report.h"
#include "runtime/safe_file.h"

namespace {

// Opens path for reading as a file; null for a folder or anything that does not open.
std::FILE* open_file_for_reading(const std::string& path) { return open_regular_file(path); }

// How often CreateLayerDocument looks again for the document File New made, and the pause
// between looks.
constexpr int kNewDocumentLooks = 20;
// With 20 looks the wait is at most about 100 ms of pauses.
constexpr auto kNewDocumentPause = std::chrono::milliseconds(5);

// The largest new layer, as for layers from a peer.
constexpr uint64_t kMaxNewLayerCells = uint64_t{1} << 31;

// Why a file does not open for reading: what lies at its place, or the system's text.
std::string unreadable_reason(const std::string& path, int error) {
  // What lies at the path says more than the error code, so it is tried first. A regular file or a
  // failing stat falls through to error, a copy that the stat call here cannot overwrite.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  }
  return std::strerror(error);
}

// Also null when the document found is not a CMarboDoc, so callers need only one test.
CMarboDoc* last_document() { return dynamic_cast<CMarboDoc*>(find_document_by_name("")); }

}  // namespace

CMarboApp::CMarboApp() : m_pDocuments(std::make_unique<DocumentManager>(*this)) {}

CMarboApp::~CMarboApp() {
  // A running simulation may still fire bodies of the scenario list: stop it first.
  if (desktop_port().ToolOpen(ToolWindow::SimulationControl))
    desktop_port().ToolClose(ToolWindow::SimulationControl);
  // The scenario is destroyed before the documents, so it no longer exists while they close.
  m_pScenario.reset();
  m_pDocuments.reset();
  m_stringVariables.clear();
}

// With search path "a;b/" and name "x" the order is x, x.ce, a/x, a/x.ce, b/x, b/x.ce. The name as
// given comes first, and a trailing semicolon adds no folder.
std::vector<std::string> app_search_candidates(const std::string& search_path,
                                               const std::string& name) {
  std::vector<std::string> out{name, name + ".ce"};
  std::string rest = search_path;
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    const std::string folder = rest.substr(0, semi);
    rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
    const bool ends_in_separator =
        !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    const std::string joined = folder + (ends_in_separator ? "" : "/") + name;
    out.push_back(joined);
    out.push_back(joined + ".ce");
  }
  return out;
}

// The first candidate that opens wins; it is closed at once, so the caller opens it again. When
// nothing is found, path holds the plain name.
int CMarboApp::FindFileOnSearchPath(const std::string& name, std::string& path) const {
  path = name;
  if (name.empty()) return 0;
  for (const std::string& candidate : app_search_candidates(m_strSearchPath, name)) {
    if (std::FILE* file = open_file_for_reading(candidate)) {
      std::fclose(file);
      path = candidate;
      return 1;
    }
  }
  return 0;
}

int CMarboApp::OpenDocumentFile(const std::string& path, CMarboDoc** opened) {
  return OpenFile(path, opened, false);
}

int CMarboApp::OpenFileAtDesktop(const std::string& path) { return OpenFile(path, nullptr, true); }

int CMarboApp::OpenFile(const std::string& path, CMarboDoc** opened, bool box) {
  CMarboDoc* unused = nullptr;
  // doc refers to a real pointer whether or not the caller wants the document, so the code below
  // can assign it freely. Clearing it first means a failed call leaves null.
  CMarboDoc*& doc = opened ? *opened : unused;
  doc = nullptr;
  m_strOpenFailure.clear();
  auto fail = [&](const std::string& reason) {
    log_text(("\nERROR opening file " + path + ": " + reason).c_str());
    m_strOpenFailure = "cannot open " + path + ": " + reason;
    if (box) show_message(m_strOpenFailure.c_str());
    else echo_message(m_strOpenFailure.c_str());
    return 0;
  };
  std::FILE* file = open_file_for_reading(path);
  // errno is read right after the failed open, before unreadable_reason makes calls of its own.
  if (!file) return fail(unreadable_reason(path, errno));
  // Two blank-separated words of at most 8 characters; a longer word's rest is the next.
  char first[9] = "";
  char second[9] = "";
  // A file with fewer than two words skips both word tests and goes to the raster readers.
  const int words = std::fscanf(file, "%8s", first) == 1 && std::fscanf(file, "%8s", second) == 1;
  std::fclose(file);
  if (words) {
    // Longer words such as "Scenario2" match too, because at most 8 characters were read.
    if (std::strncmp(first, "Scenario", 8) == 0 || std::strncmp(second, "Scenario", 8) == 0) {
      // The script and the model report their own errors.
      const int ran = OpenScenarioFile(path);
      // The script gets this object and may open files through it, so a reason left by such a call
      // is dropped.
      m_strOpenFailure.clear();
      if (!ran) return 0;
      doc = last_document();
      return 1;
    }
    // Only the first word counts here, and only its first 5 characters, so "Marbo2" matches as
    // well.
    if (std::strncmp(first, "Marbo", 5) == 0) {
      doc = OpenModelFile(path);
      m_strOpenFailure.clear();
      return doc ? 1 : 0;
    }
  }
  // At the desktop and in batch mode the readers' errors become the reason of the one box or
  // line; a file of no format read has no reason of its own.
  std::optional<HeldErrorReports> held;
  // In an interactive run without the box nothing is held, and a failure below then gets the
  // general reason.
  if (box || g_interactive == 0) held.emplace();
  doc = m_pDocuments->OpenDocumentFile(path);
  if (!doc) {
    std::string reason;
    if (held)
      for (const std::string& text : held->take())
        if (text != kRasterUnrecognised) reason += (reason.empty() ? "" : "; ") + text;
    return fail(reason.empty() ? "not a raster in a format Marbo reads" : reason);
  }
  return 1;
}

CMarboApp::FileOpenSetup CMarboApp::PrepareFileOpen() {
  FileOpenSetup setup{std::string(), m_bScenarioFilter ? 1 : 2};
  // The first dialog gets an empty start folder, later ones the current folder. With the
  // error_code overload, a current folder that cannot be read gives an empty path and no
  // exception.
  if (m_bFirstOpen) {
    m_bFirstOpen = 0;
  } else {
    std::error_code ec;
    setup.startFolder = std::filesystem::current_path(ec).string();
  }
  return setup;
}

void CMarboApp::OpenChosenFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    OpenFileAtDesktop(path);
    std::error_code ec;
    const std::string full = std::filesystem::absolute(path, ec).string();
    // Each file overwrites the flag, so the last path decides which filter the next dialog starts
    // with.
    m_bScenarioFilter = full.size() >= 3 && full.compare(full.size() - 3, 3, "scn") == 0;
  }
}

void CMarboApp::DryRun(
    const std::function<std::vector<std::string>(const FileOpenSetup&)>& chooser) {
  // OpenScenarioFile passes this flag on to the script run, so it is set just while the chosen
  // files are opened.
  m_bDryRun = 1;
  OpenChosenFiles(chooser(PrepareFileOpen()));
  m_bDryRun = 0;
}

// May load the file twice: the first load tells which output views the model names, and if
// documents had to be made for them, a second load runs with those documents in place.
CMarboDoc* CMarboApp::OpenModelFile(const std::string& path) {
  ModelFilePort& model = model_file_port();
  CMarboDoc* shown = last_document();
  bool unused = false;
  if (!shown) {
    m_pDocuments->FileNew();
    shown = last_document();
    if (!shown || !shown->m_raster.IsValid()) return nullptr;
    // Marks the document made here as free, so the first output view without a document takes it
    // over and no extra one is created.
    unused = true;
  }
  if (desktop_port().ToolOpen(ToolWindow::SimulationControl))
    desktop_port().SimControlClearGlobalLists();
  auto load = [&]() {
    if (!model.LoadModelFile(path, m_stringVariables)) return false;
    // -1 stands for no override. Setting the sizes inside load applies them again after the second
    // load.
    if (m_nColsOverride != -1) model.SetCols(m_nColsOverride);
    if (m_nRowsOverride != -1) model.SetRows(m_nRowsOverride);
    return true;
  };
  if (!load()) return nullptr;
  bool created = false;
  for (const auto& [variable, view] : model.OutputViews()) {
    if (view == "<unassigned>") continue;
    CVornDoc* doc = CVornDoc::FindDocument(view);
    if (!doc) {
      if (unused) {
        // Cleared before the attempt, so that a failed initialisation is not repeated with the
        // next view.
        unused = false;
        if (InitLayerDocument(shown, 1, 1, view)) doc = shown;
      } else {
        doc = CreateLayerDocument(1, 1, view);
      }
      created = true;
    }
    if (doc) doc->m_dRefreshFrequency = model.OutputFrequency();
  }
  if (g_interactive) desktop_port().TileWindows(shown);
  if (created && !load()) return nullptr;
  if (!model.Setup()) return nullptr;
  return shown;
}

CMarboDoc* CMarboApp::CreateLayerDocument(int cols, int rows, const std::string& name) {
  // Success is judged by comparison with this document: if the last document is still the same
  // after the looks, the creation failed.
  CMarboDoc* noted = last_document();
  m_pDocuments->FileNew();
  CMarboDoc* doc = last_document();
  // File New either entered its document in the table or failed; the looks are bounded.
  for (int look = 0; doc && doc == noted && look < kNewDocumentLooks; ++look) {
    log_text("Win98 bug: Waiting for new document creation\n");
    std::this_thread::sleep_for(kNewDocumentPause);
    doc = last_document();
  }
  if (!doc || doc == noted) return nullptr;
  const std::string used = name.empty() ? doc->GetTitle() : name;
  if (InitLayerDocument(doc, cols, rows, used)) return doc;
  // A document without cells is not left in the table.
  m_pDocuments->CloseDocument(doc, false);
  return nullptr;
}

int CMarboApp::InitLayerDocument(CMarboDoc* doc, int cols, int rows, const std::string& name) {
  // The naming comes before the size checks, so a refused document already bears the new name;
  // what becomes of it is left to the caller.
  doc->m_strFileName = name;
  doc->m_strDescription = "Marbo Model";
  doc->Rename(name);
  if (cols < 1 || rows < 1) return 0;
  // The product is formed in 64 bits, as an int would overflow. 65536 x 32768 is exactly 2^31
  // cells and passes; one more row is refused.
  if (static_cast<uint64_t>(cols) * static_cast<uint64_t>(rows) > kMaxNewLayerCells) {
    report_error("Invalid dimensions", nullptr);
    return 0;
  }
  CSRaster& layer = doc->m_raster;
  layer.SetDimensions(static_cast<unsigned>(rows), static_cast<unsigned>(cols));
  layer.SetRange(0, -2);
  if (!layer.Allocate()) return 0;
  layer.Fill(layer.GetInitialValue());
  layer.SetValid(1);
  layer.SetModified(1);
  doc->RedrawView(1);
  return 1;
}

int CMarboApp::OpenScenarioFile(const std::string& path) {
  const int result = run_scenario_file(path.c_str(), *this, m_bDryRun, m_bInteractive);
  // -1 means failure. -2 asks for the application to end but still counts as opened, so the path
  // enters the recent files in that case too.
  if (result == -1) return 0;
  if (result == -2) ExitApplication();
  m_recentFiles.add(path);
  return 1;
}

// Only sets a flag, so OpenScenarioFile can still finish its work after the request.
void CMarboApp::ExitApplication() { m_bExitRequested = 1; }

int CMarboApp::ExitInstance(int code) {
  fn_free_classified_buffer();
  if (m_pLogFile) {
    // The log is set up anew without a file before the old file is closed. Clearing the pointer
    // afterwards keeps a second call from closing it twice.
    log_init("Marbo", nullptr, nullptr);
    std::fclose(m_pLogFile);
    m_pLogFile = nullptr;
  }
  return code;
}
