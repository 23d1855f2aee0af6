/*
 * Decides what a document does when it is opened, saved, activated, redrawn and closed. The first
 * word of a file picks either a pattern model, made on demand and kept in m_models, or the base
 * class's raster reading; a model then generates its result and the views are refreshed. Saving
 * goes through kSaveFormats, whose row leads to the raster writer, the desktop's JPEG writer or a
 * model's own writer. The tool windows are reached through desktop_port(): they follow the
 * activated document and close with the last one. Models that listen to the layer are raw
 * pointers, so destruction has to unhook them first.
 */
#include "app/marbo_doc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "engine/dynamic_model.h"
#include "runtime/error_report.h"
#include "runtime/safe_file.h"

// The row order is part of the logic: m_nSaveFormat - 1 is the index, and OnSaveDocument tests
// type 7 and types 9 to 12 by number. A row inserted in the middle would shift those cases.
const SaveFormat kSaveFormats[13] = {
    {"GRASS binary (compressed)", "*", 0, 1},
    {"GRASS binary (uncompressed)", "*", 0, 0},
    {"GRASS ASCII", "*", 2, 0},
    {"ARC ASCII", "*", 3, 0},
    {"ERDAS 16-bit", "*.gis", 5, 0},
    {"ERDAS 8-bit", "*.gis", 4, 0},
    {"JPEG", "*.jpg", 6, 0},
    {"PPM", "*.ppm", 7, 0},
    {"Neutral Model", "*.nm", -1, 0},
    {"Site specific model", "*.sm", -1, 0},
    {"Fractal model", "*.fm", -1, 0},
    {"Value model", "*.vm", -1, 0},
    {"Marbo simulation model", "*.mrb", -1, 0},
};

int g_nLastSaveAsType = 1;
float g_displayResolution = 1.0f;

// Each row adds its text and pattern, each followed by a bar, and one more bar ends the list. The
// rows keep table order, so filter position n stands for save type n.
std::string save_as_filter() {
  std::string filter;
  for (const SaveFormat& f : kSaveFormats) filter += std::string(f.entry) + "|" + f.pattern + "|";
  return filter + "|";
}

namespace {

// Both slash kinds separate: "maps/a.gis" gives "a.gis", and a path ending in a separator gives an
// empty name.
std::string file_part(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

const char* kind_text(PatternKind kind) {
  switch (kind) {
    case PatternKind::Neutral: return "Neutral models are";
    case PatternKind::Fractal: return "Fractal models are";
    case PatternKind::Site: return "Site models are";
    case PatternKind::Value: return "Value models are";
  }
  return "";
}

const char* kind_description(PatternKind kind) {
  switch (kind) {
    case PatternKind::Neutral: return "Neutral Model";
    case PatternKind::Fractal: return "Fractal Model";
    case PatternKind::Site: return "Site Model";
    case PatternKind::Value: return "Value Model";
  }
  return "";
}

// The first blank-separated word, at most 8 characters; "" for none. False when the path
// does not open for reading as a file.
bool first_word(const std::string& path, char (&word)[9]) {
  word[0] = '\0';
  std::FILE* file = open_regular_file(path);
  if (!file) return false;
  // The width 8 leaves room for the terminator in word[9]; longer words are cut. An empty file
  // gives "", which matches no model keyword and so goes on to raster reading.
  if (std::fscanf(file, "%8s", word) != 1) word[0] = '\0';
  std::fclose(file);
  return true;
}

}  // namespace

// --- raster image document

CRasterImageDoc::~CRasterImageDoc() {
  DesktopPort& desk = desktop_port();
  // Taken before the base class destructor runs; a count of 1 or less is treated as this being the
  // last document.
  const bool last = get_document_count() <= 1;
  for (ToolWindow kind : {ToolWindow::ViewProperties, ToolWindow::Legend}) {
    if (!desk.ToolOpen(kind)) continue;
    if (last) desk.ToolClose(kind);
    else desk.ToolForget(kind, this);
  }
}

void CRasterImageDoc::OnActivate(int activate, CVornView* view) {
  CVornDoc::OnActivate(activate, view);
  if (!activate) return;
  // Deactivation returns before this, so the pointer keeps naming the view activated last.
  m_pLastActiveView = view;
  DesktopPort& desk = desktop_port();
  for (ToolWindow kind : {ToolWindow::ViewProperties, ToolWindow::Legend})
    if (desk.ToolOpen(kind)) desk.ToolRetarget(kind, this);
}

void CRasterImageDoc::ShowImageDisplay() {
  if (!desktop_port().ToolShow(ToolWindow::ViewProperties, this))
    report_error("Error creating image display control dialog", nullptr);
}

void CRasterImageDoc::ClearImageDisplay() {
  desktop_port().ToolClosed(ToolWindow::ViewProperties);
}

// --- application document

CMarboDoc::CMarboDoc(CMarboApp* app) : m_pApp(app) {}

CMarboDoc::~CMarboDoc() {
  m_listeners.clear();
  // Reads the slot directly, because Model() would create a site model just to destroy it. The
  // documents whose layers feed this site model hold its raw pointer as a listener, so it is
  // removed there before the models are freed; otherwise their next Update call would reach a dead
  // object.
  if (PatternModel* site = m_models[static_cast<int>(PatternKind::Site)].get()) {
    for (const std::string& view : site->InputViews()) {
      if (view.empty()) continue;
      if (auto* doc = dynamic_cast<CMarboDoc*>(CVornDoc::FindDocument(view)))
        doc->RemoveListener(site->Dynamic());
    }
  }
  DesktopPort& desk = desktop_port();
  const bool last = get_document_count() <= 1;
  if (desk.ToolOpen(ToolWindow::SimulationControl)) {
    desk.ToolForget(ToolWindow::SimulationControl, this);
    // A lock count above 0 means a simulation holds this layer, so the control closes even while
    // other documents stay open.
    if (last || m_nLockCount > 0) desk.ToolClose(ToolWindow::SimulationControl);
  }
  if (last && desk.ToolOpen(ToolWindow::SimulationProbe))
    desk.ToolClose(ToolWindow::SimulationProbe);
  // The models point at this document and its layer, so they are freed while both still exist.
  for (auto& model : m_models) model.reset();
}

void CMarboDoc::OnSimulate() {
  if (!desktop_port().ToolShow(ToolWindow::SimulationControl, this))
    report_error("Error creating simulation control", nullptr);
}

bool CMarboDoc::EnterTable(const std::string& path) {
  // Success is judged by growth of the document count: if it has not risen after the call, the
  // path was not entered.
  const int before = get_document_count();
  AddToDocumentTable(path);
  return get_document_count() > before;
}

PatternModel* CMarboDoc::Model(PatternKind kind) {
  std::unique_ptr<PatternModel>& slot = m_models[static_cast<int>(kind)];
  // When the factory yields null the slot stays empty, so the next call tries again.
  if (!slot) slot = make_pattern_model(kind, *this);
  return slot.get();
}

void CMarboDoc::CacheViewWindow() {
  if (CVornView* view = FirstView()) m_pViewWindow.store(view);
}

float CMarboDoc::ModelScale() const { return m_pApp ? m_pApp->m_fModelScale : 1.0f; }

int CMarboDoc::OnNewDocument() {
  if (!CVornDoc::OnNewDocument()) return 0;
  CacheViewWindow();
  return 1;
}

int CMarboDoc::OpenFile(const std::string& path, int mode) {
  CacheViewWindow();
  if (path.empty()) return 0;
  char word[9];
  // A path that cannot be read still makes a named, empty document in mode 0: "maps/new" enters
  // the table, the name becomes "new" and the result is 1. Reloading in mode 1 fails instead.
  if (!first_word(path, word)) {
    m_strDescription.clear();
    m_strFileName = path;
    if (mode != 0) return 0;
    if (!EnterTable(path)) return 0;
    m_strFileName = file_part(path);
    return 1;
  }
  m_strPath = path;
  PatternKind kind;
  // Only the beginning of the word is compared, with case: "Sites" counts as a site model, "site"
  // goes to raster reading.
  if (std::strncmp(word, "Site", 4) == 0) kind = PatternKind::Site;
  else if (std::strncmp(word, "Fractal", 7) == 0) kind = PatternKind::Fractal;
  else if (std::strncmp(word, "Neutral", 7) == 0) kind = PatternKind::Neutral;
  else if (std::strncmp(word, "Value", 5) == 0) kind = PatternKind::Value;
  else return CVornDoc::OpenFile(path, mode);

  PatternModel* model = Model(kind);
  if (!model) {
    report_error((std::string(kind_text(kind)) + " not available in this build: " + path).c_str(),
                 nullptr);
    return 0;
  }
  const int cols = m_pApp ? m_pApp->m_nColsOverride : -1;
  const int rows = m_pApp ? m_pApp->m_nRowsOverride : -1;
  // A value model's document is named by its file and enters the table before the load.
  if (kind == PatternKind::Value && mode == 0 && !EnterTable(path)) return 0;
  bool done = model->Load(path) > 0;
  // Kept apart from done because the two failures end differently: a failed load leads to the
  // empty window below, while a failed run skips the layer flags and the redraw, yet the method
  // still returns 1.
  const bool loaded = done;
  if (loaded) {
    if (cols != -1 || rows != -1) {
      // Only the overrides that are set replace the model's size.
      model->SetSize(cols, rows);
    }
    m_strDescription = kind_description(kind);
    m_strFileName = model->Name();
    if (kind != PatternKind::Value && mode == 0 && !EnterTable(m_strFileName)) return 0;
    done = model->Run() > 0;
    if (model->OutputFrequency() > 0) model->Register();
  }
  if (loaded && done) {
    m_raster.SetValid(1);
    m_raster.SetModified(1);
    UpdateAllViews();
  }
  // A model that could not be read still opens (the loader has reported why): a new document
  // shows an empty window named after the file.
  if (!loaded && mode == 0 && kind != PatternKind::Value) {
    m_strFileName = file_part(path);
    if (!EnterTable(m_strFileName)) return 0;
  }
  return 1;
}

int CMarboDoc::OnSaveDocument(const std::string& path) {
  // The initial -1 lands here and writes with code 0 and option 0, the same pair as type 2.
  if (m_nSaveFormat < 1 || m_nSaveFormat > 13) {
    m_nOutputFormat = 0;
    m_nOutputOption = 0;
    return SaveRaster(path.c_str(), 0, 0);
  }
  const SaveFormat& f = kSaveFormats[m_nSaveFormat - 1];
  if (f.code >= 0) {
    m_nOutputFormat = f.code;
    m_nOutputOption = f.option;
    // JPEG has a writer code, but its picture comes from the active view, so the desktop writes it
    // instead of SaveRaster.
    if (m_nSaveFormat == 7) return desktop_port().WriteActiveViewJpeg(path);
    return SaveRaster(path.c_str(), f.code, f.option);
  }
  // Model() creates a missing model, so a document opened as a raster can also be saved as a
  // pattern model. Type 13 has no document model and writes the program's simulation model.
  PatternModel* model = nullptr;
  switch (m_nSaveFormat) {
    case 9: model = Model(PatternKind::Neutral); break;
    case 10: model = Model(PatternKind::Site); break;
    case 11: model = Model(PatternKind::Fractal); break;
    case 12: model = Model(PatternKind::Value); break;
    default: return model_file_port().SaveModelFile(path);
  }
  if (!model) {
    report_error((std::string(f.entry) + " files cannot be written in this build: " + path).c_str(),
                 nullptr);
    return 0;
  }
  return model->Save(path);
}

CMarboDoc::SaveStep CMarboDoc::NextSaveStep() const {
  if (m_nSaveFormat < 1) return SAVE_AS;
  return GetPathName().empty() ? SAVE_ASK_NAME : SAVE_WRITE;
}

int CMarboDoc::SaveAs(const std::string& chosenPath, int type) {
  // The type is stored before the folder change, so a failed change still leaves it chosen for the
  // next save, while the path name stays as it was.
  if (type < 1 || type > 13) type = 1;
  m_nSaveFormat = type;
  g_nLastSaveAsType = type;
  const size_t sep = chosenPath.find_last_of("/\\");
  if (sep != std::string::npos) {
    // For "/a.gis" the separator is at 0 and substr would give an empty folder, hence the "/". For
    // "/data/a.gis" the folder is "/data" and the bare name "a.gis" is then written relative to
    // it, so chdir must come first.
    const std::string folder = sep == 0 ? "/" : chosenPath.substr(0, sep);
    if (chdir(folder.c_str()) != 0) {
      report_error(("Cannot change to folder " + folder).c_str(), nullptr);
      return 0;
    }
  }
  const std::string name = file_part(chosenPath);
  SetPathName(name);
  const int result = OnSaveDocument(name);
  if (m_pApp) m_pApp->m_bScenarioFilter = 0;
  return result;
}

bool CMarboDoc::CanCloseFrame(size_t viewsOfDocument) {
  if (m_nLockCount > 0 && viewsOfDocument <= 1) {
    report_error("Warning: Cannot close document during a simulation", nullptr);
    return false;
  }
  return true;
}

void CMarboDoc::CloseDocumentOrAll(CMarboDoc* doc) {
  if (!m_pApp) return;
  if (doc) m_pApp->m_pDocuments->CloseDocument(doc, false);
  else m_pApp->m_pDocuments->CloseAll();
}

void CMarboDoc::AddListener(CDynamicModel* model) {
  // Null and duplicates are ignored, so a model gets one Update per image however often it was
  // added.
  if (model && std::find(m_listeners.begin(), m_listeners.end(), model) == m_listeners.end())
    m_listeners.push_back(model);
}

void CMarboDoc::RemoveListener(CDynamicModel* model) { std::erase(m_listeners, model); }

void CMarboDoc::SendImageToSubscribers() {
  // Update must not add or remove listeners of this document, as that would invalidate the loop's
  // iterators.
  for (CDynamicModel* model : m_listeners) model->Update();
  CVornDoc::SendImageToSubscribers();
}

void CMarboDoc::OnImageReceived(CVornSocket* socket) {
  UpdateAllViews();
  m_bUpdateViews = 0;
  SendImageToSubscribers();
  CVornDoc::OnImageReceived(socket);
}

void CMarboDoc::OnActivate(int activate, CVornView* view) {
  CRasterImageDoc::OnActivate(activate, view);
  if (!activate) return;
  // Activation creates the site model if there is none yet. Its clock, either a bound one or the
  // program's simulation model, becomes the global current model, so the simulation control acts
  // for the active document.
  PatternModel* site = Model(PatternKind::Site);
  if (CDynamicModel* clock = site ? site->ClockModel() : nullptr) {
    current_dynamic_model = clock;
    DesktopPort& desk = desktop_port();
    if (desk.ToolOpen(ToolWindow::SimulationControl))
      desk.ToolRetarget(ToolWindow::SimulationControl, this);
  }
}

void CMarboDoc::RedrawView(int markChanged) {
  // The first view is cached on the user-interface thread; nothing here reads the view list.
  CVornView* view = m_pViewWindow.load();
  DesktopPort& desk = desktop_port();
  if (view && desk.ToolOpen(ToolWindow::SimulationControl) && !desk.SimControlScripted())
    view->RequestRepaint();
  if (markChanged) {
    m_raster.SetValid(1);
    m_raster.SetModified(1);
  }
}
