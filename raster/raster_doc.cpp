/*
 * Keeps the table of open documents, each holding one raster layer, and moves layers between
 * documents and files. Creating or loading a document can enter it in the table, its destructor
 * takes it out, and lookups by name or index search that table. Repeated output is a loop:
 * SetOutputPath settles the target and arms it, raster_output_callback saves a numbered file and
 * books the next event, and raster_output_event leads from the scheduler back to the callback.
 */
#include "raster/raster_doc.h"

#include <atomic>
#include <filesystem>
#include <string>

#include "raster/formats/format_io.h"
#include "raster/global_var.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"

namespace {

// docs and names run in parallel, and places 1 to count are filled without gaps. Functions that
// take or return an index count from 0, so index i is place i + 1.
struct DocumentTable {
  int count = 0;
  CRasterDoc* docs[kMaxDocuments + 1] = {};  // places 1 .. kMaxDocuments
  std::string names[kMaxDocuments + 1];
};

DocumentTable& table() {
  static DocumentTable t;
  return t;
}

// Goes up when an entry is added, removed or renamed, so two equal readings mean that names and
// places did not change in between.
std::atomic<uint64_t> g_tableGeneration{0};

std::string after_last_of(const std::string& path, const char* separators) {
  const size_t p = path.find_last_of(separators);
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Absolute and normalised, without a trailing separator.
std::string full_path(const std::string& path) {
  std::error_code ec;
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  std::filesystem::path p = std::filesystem::absolute(native, ec).lexically_normal();
  std::string s = ec ? native : p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// False when the full table refused the document.
bool EnterTable(CRasterDoc& doc, const std::string& path) {
  // The count is compared because the returned name cannot tell: it is empty on refusal, but also
  // for a path that ends in a separator.
  const int before = table().count;
  doc.AddToDocumentTable(path);
  return table().count > before;
}

int fail(const char* message) {
  report_error(message, nullptr);
  return 0;
}

}  // namespace

int get_document_count() { return table().count; }

uint64_t document_table_generation() { return g_tableGeneration.load(); }

// An empty name means the document in the last place, not one whose name is empty. Among duplicate
// names the lowest place wins.
CRasterDoc* find_document_by_name(const std::string& name) {
  DocumentTable& t = table();
  if (t.count == 0) return nullptr;
  if (name.empty()) return t.docs[t.count];
  for (int i = 1; i <= t.count; ++i)
    if (t.names[i] == name) return t.docs[i];
  return nullptr;
}

// An empty name is refused here, so it does not fall back to the last document as in
// find_document_by_name.
const CSRaster* find_layer_by_name(const std::string& name) {
  if (name.empty()) return nullptr;
  CRasterDoc* doc = find_document_by_name(name);
  return doc ? &doc->m_raster : nullptr;
}

std::string get_document_name(int index) {
  const DocumentTable& t = table();
  if (index < 0 || index >= t.count) return "";
  return t.names[index + 1];
}

int find_document_index(const std::string& name) {
  const DocumentTable& t = table();
  for (int i = 1; i <= t.count; ++i)
    if (t.names[i] == name) return i - 1;
  return -1;
}

CRasterDoc::CRasterDoc() = default;

CRasterDoc::~CRasterDoc() {
  // A document entered twice has two places; the entry moved into a freed place is examined
  // again so that none is left behind.
  DocumentTable& t = table();
  // Take places A, B, A with A being destroyed: the A from place 3 moves into place 1, is found
  // there again and replaced by B, which leaves a count of 1. Other documents can change places,
  // so an index must be looked up again after a removal.
  for (int i = 1; i <= t.count;) {
    if (t.docs[i] != this) {
      ++i;
      continue;
    }
    t.docs[i] = t.docs[t.count];
    t.names[i] = std::move(t.names[t.count]);
    t.docs[t.count] = nullptr;
    t.names[t.count].clear();
    --t.count;
    ++g_tableGeneration;
  }
}

std::string CRasterDoc::AddToDocumentTable(const std::string& path) {
  DocumentTable& t = table();
  if (t.count >= kMaxDocuments) {
    report_error(
        rasterio::text("Too many open documents: at most %d can be open", kMaxDocuments).c_str(),
        nullptr);
    return "";
  }
  std::string name = after_last_of(path, "\\/");
  ++t.count;
  t.docs[t.count] = this;
  t.names[t.count] = name;
  ++g_tableGeneration;
  return name;
}

CRasterDoc* CRasterDoc::FindByName(const std::string& name) {
  const int i = find_document_index(name);
  return i < 0 ? nullptr : table().docs[i + 1];
}

int CRasterDoc::IndexOfName(const std::string& name) { return find_document_index(name); }

int CRasterDoc::Rename(const std::string& oldName, const std::string& newName) {
  if (newName.empty()) {
    show_message("Document name must have at least one character");
    return 0;
  }
  CRasterDoc* holder = FindByName(newName);
  if (holder && holder != this) {
    show_message("Cannot have two windows with the same name!");
    return 0;
  }
  DocumentTable& t = table();
  int place = -1;
  if (oldName.empty()) {
    for (int i = 1; i <= t.count && place < 0; ++i)
      if (t.docs[i] == this) place = i;
  } else {
    const int index = IndexOfName(oldName);
    if (index >= 0) place = index + 1;
  }
  if (place < 0) {
    show_message(
        rasterio::text("ERROR: Cannot find document with name: %s", oldName.c_str()).c_str());
    return 0;
  }
  t.names[place] = newName;
  ++g_tableGeneration;
  m_strFileName = newName;
  return 1;
}

int CRasterDoc::InitNewImage(const char* name) {
  if (!EnterTable(*this, name ? name : "")) return 0;
  m_raster.SetDimensions(100, 100);
  m_raster.SetLayers(1);
  m_raster.SetCellType(RASTER_INT8);
  m_raster.SetRange(0, 0);
  m_raster.SetColourDisplay(1);
  m_raster.SetFitToRange(0);
  if (!m_raster.Allocate()) return fail("Problem Initializing Image");
  m_raster.Fill(0.0);
  m_raster.SetValid(1);
  m_raster.SetModified(1);
  return 1;
}

int CRasterDoc::LoadRaster(const char* path_text, int skipTable, float scale) {
  const std::string path = path_text ? path_text : "";
  if (!skipTable && !EnterTable(*this, path)) return 0;
  m_strDescription = "Raster";
  const size_t sep = path.find_last_of("\\/");
  // A path without slashes may still carry a drive prefix: C:map.rst gives map.rst.
  m_strFileName = sep != std::string::npos ? path.substr(sep + 1) : after_last_of(path, ":");
  CSRaster& layer = m_raster;
  return layer.ReadFile(path.c_str(), scale);
}

void CRasterDoc::RedrawView(int) {}

int CRasterDoc::SaveRaster(const char* path, int format, int option, int64_t* rounded) {
  int64_t count = 0;
  const int ok = m_raster.WriteFile(path, format, option, &count);
  if (rounded) *rounded = count;
  if (ok && count > 0) {
    // Said once in the log, and on the standard error stream where boxes are not shown.
    const std::string name = m_strFileName.empty() ? "untitled" : m_strFileName;
    const std::string message = "Warning: raster " + name + " saved to " + path + " with " +
                                std::to_string(count) + (count == 1 ? " cell" : " cells") +
                                " rounded to whole numbers (a GRASS map holds integers)";
    log_text((message + "\n").c_str());
    echo_message(message.c_str());
  }
  return ok;
}

// With fileGiven the path names a file; without it a folder, to which the document's file name is
// added. With unchecked the disk is not consulted. The new path is built in result, because path
// refers to the member itself, so a failed check leaves the old path and state in place.
int CRasterDoc::SetOutputPath(int fileGiven, int unchecked) {
  const std::string& path = m_strOutputPath;
  const std::string file = m_strFileName.empty() ? "untitled" : m_strFileName;
  std::string result;
  if (fileGiven && !unchecked) {
    // out/map.rst splits into out and map.rst, a bare map.rst takes the folder ".", and /map.rst
    // leaves an empty folder, which stands for the root.
    const size_t sep = path.find_last_of("\\/");
    const std::string folder = sep == std::string::npos ? "." : path.substr(0, sep);
    const std::string part = sep == std::string::npos ? path : path.substr(sep + 1);
    const int kind = rasterio::path_kind(folder.empty() ? "/" : folder);
    if (kind < 0) return fail("Directory specified for output file not found");
    if (kind == 0) return fail("Directory specified for output file is not a directory");
    result = full_path(folder.empty() ? "/" : folder);
    if (result.back() != '/') result += '/';
    result += part;
    if (rasterio::path_kind(result) == 1) return fail("Specified output file is a directory");
  } else if (!fileGiven && !unchecked) {
    const int kind = rasterio::path_kind(path);
    if (kind < 0) return fail("Directory specified for output file not found");
    result = full_path(path);
    if (kind == 1) {
      if (result.back() != '/') result += '/';
      result += file;
    }
  } else if (unchecked && !fileGiven) {
    result = path;
    if (result.empty() || (result.back() != '\\' && result.back() != '/')) result += '/';
    result += file;
  } else {
    result = path;
  }
  m_strOutputPath = result;
  m_nOutputState = 1;
  return 1;
}

int raster_output_callback(CRasterDoc* doc, int flag) {
  // These two flags only put the state back to 1; nothing is saved or scheduled.
  if (flag == -1 || flag == 3) {
    if (doc) doc->m_nOutputState = 1;
    return 1;
  }
  if (!doc || doc->m_nOutputState <= 0) return 1;
  doc->m_nOutputCount += 1;

  const std::string& path = doc->m_strOutputPath;
  std::string numbers = "_";
  numbers += std::to_string(sim_get_run());
  numbers += '_';
  numbers += std::to_string(doc->m_nOutputCount);
  // out/map.rst in run 2 with count 5 becomes out/map_2_5.rst. With no dot, or only one at
  // position 0, the numbers go at the end.
  const size_t dot = path.rfind('.');
  const size_t at = dot != std::string::npos && dot > 0 ? dot : path.size();
  const std::string name = path.substr(0, at) + numbers + path.substr(at);
  // A save that fails (reported by the writer) ends the run: the next would fail alike.
  if (!doc->SaveRaster(name.c_str(), doc->m_nOutputFormat, doc->m_nOutputOption)) return -1;

  // The variable is read again after each save, so a changed value sets the next interval. A
  // positive period books an event that far ahead, 0 uses SIM_DELAY_TRIGGER, and a negative one
  // books nothing, which ends the loop. The event carries the bare address of doc, which must
  // still exist when it fires.
  const double period =
      doc->m_pOutputPeriodVar ? doc->m_pOutputPeriodVar->GetValue(0) : doc->m_dOutputPeriod;
  if (period > 0) sim_schedule_event(period, raster_output_event, doc, 0);
  else if (period == 0) sim_schedule_event(SIM_DELAY_TRIGGER, raster_output_event, doc, 0);
  else doc->m_nOutputState = 1;
  return 1;
}

// Gives the scheduler the untyped signature it calls; doc must be the CRasterDoc pointer that was
// passed to sim_schedule_event.
int32_t raster_output_event(void* doc, int32_t flag) {
  return raster_output_callback(static_cast<CRasterDoc*>(doc), flag);
}
