// The landscape model bases and the string-variable substitution.
#include "engine/landscape_model.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/marbo_util.h"
#include "raster/raster_doc.h"
#include "raster/global_var.h"
#include "runtime/error_report.h"

namespace {

// Hands model-file reading to one process-wide callback, ties a layer model's documents to
// registry variables, and expands string variables in text. ReadModel works through g_reader, so
// set_model_file_reader must have run before a model with a file name is read. The layer methods
// all walk m_inputViewMap, which pairs a variable with a document name, and stop at the first
// failure without undoing earlier entries. The expansion keeps no state of its own and works on
// the maps passed in.
ModelFileReader g_reader = nullptr;

// A string variable may expand to text holding further $name$ references; a chain longer
// than this (or a result longer than kMaxExpandedLength) is taken to loop.
constexpr int kMaxSubstitutions = 10000;
constexpr size_t kMaxExpandedLength = 1 << 20;

}  // namespace

ModelFileReader set_model_file_reader(ModelFileReader reader) {
  ModelFileReader old = g_reader;
  g_reader = reader;
  return old;
}

int CLandscapeModel::Reset() { return 1; }

int CLandscapeModel::ReadModel(int reportErrors, const char* substPath, int checkStates,
                               const StringVarMap* stringVars) {
  // Tested before the reader, so a model without a file gives 0 even when no reader is installed.
  if (m_strModelFile.empty()) return 0;
  if (!g_reader) {
    report_error("No model-file reader is installed", nullptr);
    return -1;
  }
  const char* subst = substPath && *substPath ? substPath : nullptr;
  // The fixed tail asks the reader to clear the string map and names no reload target.
  return g_reader(m_strModelFile.c_str(), subst, m_nModelType, this, reportErrors, checkStates,
                  stringVars, 1, nullptr, 0);
}

int CLandscapeModel::WriteModel() { return 1; }

CLandscapeModel::~CLandscapeModel() { m_stringVarMap.clear(); }

int CLayerModel::RegisterVariables(Registry* registry, int registerUnassigned) {
  for (const auto& [variable, view] : m_inputViewMap) {
    const int index = registry_find(registry, variable.c_str());
    // A mapped variable that the registry does not know is skipped silently, not treated as a
    // failure.
    if (index < 0) continue;
    if (!marbo_assigned(view)) {
      if (registerUnassigned &&
          registry_register_data(registry, nullptr, variable.c_str(), 0, 0, 3, nullptr) < 0) {
        report_errorf(nullptr, "Registering variable %s.", variable.c_str());
        return 0;
      }
      continue;
    }
    CRasterDoc* doc = find_document_by_name(view);
    if (!doc) {
      report_errorf(nullptr, "Registering variable %s: Cannot locate output viewname: %s", variable.c_str(),
             view.c_str());
      return 0;
    }
    CSRaster& layer = doc->m_raster;
    registry_set_bounds(registry, index, layer.GetMin(), layer.GetMax(), 0);
    if (registry_register_data(registry, layer.GetData(), variable.c_str(),
                               static_cast<int>(layer.GetRows()), static_cast<int>(layer.GetCols()),
                               layer.GetCellType(), layer.GetLegend()) < 0) {
      report_errorf(nullptr, "Registering variable %s.", variable.c_str());
      return 0;
    }
  }
  return 1;
}

// Both arguments are ignored: a document gains one lock per mapping however many runs follow,
// which is why UnlockInitialState acts only on the closing call with run -1. A document mapped to
// two variables is counted twice both ways.
int CLayerModel::LockInitialState(int, double) {
  return marbo_each_document(
      m_inputViewMap, "Locking initial state layer for variable %s: Cannot locate viewname: %s",
      [](CRasterDoc* doc) { ++doc->m_nLockCount; });
}

int CLayerModel::UnlockInitialState(int run) {
  if (run != -1) return 1;
  return marbo_each_document(
      m_inputViewMap, "Unlocking initial state layer for variable %s: Cannot locate viewname: %s",
      [](CRasterDoc* doc) { --doc->m_nLockCount; });
}

int CLayerModel::RemoveAll() {
  m_inputViewMap.clear();
  m_nInputMapCount = 0;
  return 1;
}

int CLayerModel::Print(FILE* file) const {
  std::fprintf(file, "Num Variable-Input View Maps: %d\n", static_cast<int>(m_inputViewMap.size()));
  for (const auto& [variable, view] : m_inputViewMap)
    std::fprintf(file, "%s = %s\n", variable.c_str(), view.c_str());
  return 1;
}

// Each round replaces the leftmost reference and searches again from the start, so references
// inside a value are expanded too. With a = "x$b$" and b = "1", "$a$y" becomes "x$b$y" and then
// "x1y".
int expand_string_variables(const std::string& text, std::string& out, const StringVarMap& vars,
                            const GlobalVarMap* globals, int mode) {
  std::string work = text;
  for (int round = 0;; ++round) {
    const size_t open = work.find('$');
    if (open == std::string::npos) break;
    const size_t close = work.find('$', open + 1);
    const std::string name =
        work.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    // Two adjacent dollar signs, or a single one at the very end, stop the expansion successfully;
    // the rest of the text stays as it is, later references included.
    if (name.empty()) break;
    std::string value;
    auto it = vars.find(name);
    if (it != vars.end()) {
      value = it->second;
    } else if (mode == 0) {
      report_errorf(nullptr, "ERROR string variable not found: %s", name.c_str());
      return 0;
    } else if (mode == 1) {
      return 0;
    } else {
      value = name;
    }
    // Checked after the lookup, so an unknown name without a closing sign fails as unknown in
    // modes 0 and 1. It must precede the splice, which needs a valid close position.
    if (close == std::string::npos) {
      report_error(
          "ERROR: Illegal string var specification: need to enclose between two dollar signs",
          nullptr);
      return 0;
    }
    work = work.substr(0, open) + value + work.substr(close + 1);
    // The round limit catches a value such as a = "$a$", which never grows; the length limit stops
    // long values that grow each round before they use much memory.
    if (round >= kMaxSubstitutions || work.size() > kMaxExpandedLength) {
      report_errorf(nullptr, "ERROR string variable expands without end: %s", text.c_str());
      return 0;
    }
  }
  out = work;
  if (!globals || out.empty()) return 1;
  // The whole result must be the name of a global; a name within longer text is not replaced.
  auto g = globals->find(out);
  if (g == globals->end() || !g->second) return 1;
  const CGlobalVar* var = g->second;
  if (var->GetDepth() > 1) {
    report_errorf(nullptr, "ERROR cannot access vector/array global variable/constant: %s.", out.c_str());
  } else if (var->GetKind() == GLOBAL_VAR_OUTPUT) {
    report_errorf(nullptr, "ERROR cannt access global output variable as a number: %s.", out.c_str());
  } else {
    const double v = var->GetValue(0);
    char number[64];
    // Whole values print without decimals: 5.0 gives "5", 2.5 gives "2.500000". The magnitude test
    // keeps the cast within int, so 3e9 takes the %f form, as does NaN, which fails the equality.
    if (v == std::ceil(v) && std::fabs(v) < 2147483648.0)
      std::snprintf(number, sizeof number, "%d", static_cast<int>(v));
    else std::snprintf(number, sizeof number, "%f", v);
    out = number;
  }
  return 1;
}
