// The simulation model's model file: the event files, macros, view maps, output bounds,
// globals and output frequency, in the language the model-file reader reads back.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/marbo_model.h"
#include "raster/raster_doc.h"
#include "raster/global_var.h"
#include "runtime/error_report.h"
#include "runtime/safe_file.h"

namespace {

// The shortest text that reads back as the same double; the model-file scanner takes no '+'
// in an exponent.
std::string number_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  if (std::strtod(text, nullptr) != v) std::snprintf(text, sizeof text, "%.17g", v);
  std::string s = text;
  const size_t plus = s.find("e+");
  if (plus != std::string::npos) s.erase(plus + 1, 1);
  return s;
}

// Globals the reader would refuse or change: copies of LOCAL globals and implicit globals
// (both made at set-up), macro constants and output variables.
bool written(const CMarboModel& m, const std::string& key, const CGlobalVar& g) {
  if (g.GetKind() == GLOBAL_VAR_LOCAL || g.GetKind() == GLOBAL_VAR_OUTPUT) return false;
  for (const std::string& name : m.m_macroNames)
    if (name == key) return false;
  return true;
}

void write_global(FILE* file, const std::string& key, const CGlobalVar& g) {
  std::string values;
  const int count = g.GetRowLength() == 1 ? g.GetDepth() : 1;
  for (int i = 0; i < count; ++i) {
    if (i) values += ", ";
    values += number_text(g.GetInitialValue(i));
  }
  std::fprintf(file, "   %s = %s%s\n", key.c_str(), values.c_str(),
               !g.IsConstant() && !g.IsExternal() ? " OFF" : "");
}

// The view of derived name i ("$name$i") of a variable, or null.
const std::string* derived_view(const ViewMap& map, const std::string& name, int i) {
  auto it = map.find("$" + name + "$" + std::to_string(i));
  return it == map.end() ? nullptr : &it->second;
}

bool is_derived(const ViewMap& map, const std::string& key) {
  if (key.size() < 4 || key[0] != '$') return false;
  const size_t close = key.find('$', 1);
  if (close == std::string::npos || close + 1 >= key.size()) return false;
  for (size_t i = close + 1; i < key.size(); ++i)
    if (key[i] < '0' || key[i] > '9') return false;
  return map.count(key.substr(1, close - 1)) > 0;
}

// The entries of a view map; a variable with derived names is written as one tuple, so that
// the file reads back ("$Veg$1 = v1" would not).
void write_view_map(FILE* file, const ViewMap& map, const char* indent) {
  for (const auto& [variable, view] : map) {
    if (is_derived(map, variable)) continue;
    if (!derived_view(map, variable, 1)) {
      std::fprintf(file, "%s%s = %s\n", indent, variable.c_str(), view.c_str());
      continue;
    }
    auto element = [](const std::string& v) { return v == kUnassignedView ? std::string("-") : v; };
    std::string tuple = element(view);
    for (int i = 1; const std::string* v = derived_view(map, variable, i); ++i)
      tuple += ", " + element(*v);
    std::fprintf(file, "%s%s = (%s)\n", indent, variable.c_str(), tuple.c_str());
  }
}

}  // namespace

int CMarboModel::WriteModelFile() {
  if (m_strModelFile.empty()) return 0;
  std::string path = m_strModelFile;
  for (char& c : path)
    if (c == '\\') c = '/';
  AtomicFile out;  // the old file stays until the new one is whole
  FILE* file = out.open(path, "w");
  if (!file) {
    char text[1024];
    std::snprintf(text, sizeof text, "Opening file: %s", m_strModelFile.c_str());
    report_error(text, nullptr);
    report_error(out.error().c_str(), nullptr);
    return 0;
  }
  std::fprintf(file, "Marbo Model Information\n");
  std::fprintf(file, "Scenario Name: %s\n", m_strName.c_str());
  if (!m_strRecordFile.empty()) {
    // The reader takes a single name after the model's folder.
    const size_t sep = m_strRecordFile.find_last_of("\\/");
    std::fprintf(file, "Scenario Record Filename: %s\n",
                 m_strRecordFile.substr(sep == std::string::npos ? 0 : sep + 1).c_str());
  }
  std::fprintf(file, "Model Width: %d\n", m_nCols);
  std::fprintf(file, "Model Height: %d\n", m_nRows);
  std::fprintf(file, "Landscape Events:\n");
  for (const std::string& event : m_eventFiles) {
    auto state = m_eventFileStates.find(event);
    const int s = state == m_eventFileStates.end() ? MARBO_EVENT_OFF : state->second;
    std::fprintf(file,
                 s == MARBO_EVENT_ON      ? "   %s\n"
                 : s == MARBO_EVENT_DEBUG ? "   %s DEBUG\n"
                                          : "   %s OFF\n",
                 event.c_str());
  }
  std::fprintf(file, "Macros:\n");
  for (size_t i = 0; i < m_macroFiles.size() && i < m_macroNames.size(); ++i)
    std::fprintf(file, "   %s = %s\n", m_macroNames[i].c_str(), m_macroFiles[i].c_str());
  std::fprintf(file, "Num Variable-Input View Maps: %d\n", static_cast<int>(m_inputViewMap.size()));
  write_view_map(file, m_inputViewMap, "");
  std::fprintf(file, "Variable-Output View Maps:\n");
  write_view_map(file, m_outputViewMap, "   ");
  std::fprintf(file, "Output Model Bounds:\n");
  for (const auto& [variable, view] : m_outputViewMap) {
    if (view == kUnassignedView) continue;
    CRasterDoc* doc = find_document_by_name(view);
    if (!doc) {
      out.discard();
      char text[1024];
      std::snprintf(text, sizeof text, "Invalid view for bounds setting: %s", view.c_str());
      report_error(text, nullptr);
      return 0;
    }
    std::fprintf(file, "   %s MinType: %d MaxType: %d\n", view.c_str(), doc->m_raster.GetMin(),
                 doc->m_raster.GetMax());
  }
  if (!m_globals.empty()) {
    std::fprintf(file, "Global Variables:\n");
    for (const auto& [key, g] : m_globals)
      if (!g->IsConstant() && written(*this, key, *g)) write_global(file, key, *g);
    std::fprintf(file, "Global Constants:\n");
    for (const auto& [key, g] : m_globals)
      if (g->IsConstant() && written(*this, key, *g)) write_global(file, key, *g);
  }
  std::fprintf(file, "Output Frequency: %s\n", number_text(m_dOutputFrequency).c_str());
  const bool ok = out.commit();
  if (!ok) report_error(out.error().c_str(), nullptr);
  return ok ? 1 : 0;
}
