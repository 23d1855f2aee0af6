// RELINK, LEGEND, LSEVENT CONTROL, SHARE MEMORY and EXTERNAL MEMORY.
#include <cmath>
#include <string>

#include "app/app_ports.h"
#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_expr.h"
#include "scenario/scenario_params.h"
#include "scenario/scenario_state.h"

namespace {

bool has_current_document() { return find_document_by_name("") != nullptr; }

CMarboModel* model() { return model_file_port().Model(); }

// Null means either that no model is loaded or that it has no variable of this name; callers
// cannot tell the two apart.
CGlobalVar* model_global(const std::string& name) {
  CMarboModel* m = model();
  if (!m) return nullptr;
  auto it = m->m_globals.find(name);
  return it == m->m_globals.end() ? nullptr : it->second;
}

// Each link of the chain may be null, for instance before an application has been installed, and
// any null counts as no active document.
bool has_active_document() {
  return scenario_state.document_access.app && scenario_state.document_access.app->m_pDocuments && scenario_state.document_access.app->m_pDocuments->Active();
}

// The file part of an event-file path: after its last '\', else its last '/'.
std::string event_file_part(const std::string& path) {
  size_t sep = path.rfind('\\');
  if (sep == std::string::npos) sep = path.rfind('/');
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

int relink(CScenarioCommand& c) {
  std::string variable, view;
  if (!scenario_param_string(c, 0, &variable) || !scenario_param_string(c, 1, &view)) return 0;
  if (variable.empty()) {
    report_errorf(nullptr, "ERROR invalid specification for variable: %s", variable.c_str());
    return 0;
  }
  // The model is used only while a document is current; otherwise the pointer stays null and
  // control falls through to the error at the end.
  if (CMarboModel* m = has_current_document() ? model() : nullptr) {
    ViewMap& views = m->m_outputViewMap;
    auto it = views.find(variable);
    // Only a variable already in the map can be pointed at another view; relinking never adds an
    // entry. An empty view name is reported, leaves the old link in place and still gives 1.
    if (it != views.end()) {
      if (view.empty())
        report_errorf(nullptr, "Invalid variable-view relinking: %s = %s", variable.c_str(),
                      view.c_str());
      else it->second = view;
      return 1;
    }
  }
  report_errorf(nullptr, "ERROR Invalid relink specified for variable: %s", variable.c_str());
  return 0;
}

int legend(CScenarioCommand& c) {
  std::string name;
  if (!scenario_param_string(c, 0, &name)) return 0;
  if (!has_current_document()) {
    report_errorf(nullptr, "ERROR Invalid legend specification for variable: %s. No view open.",
                  name.c_str());
    return 0;
  }
  CGlobalVar* var = model_global(name);
  if (!var) {
    report_errorf(nullptr,
                  "ERROR Invalid legend specification for variable: %s. Legend not part of "
                  "current model",
                  name.c_str());
    return 0;
  }
  if (var->GetKind() != GLOBAL_VAR_CONSTANT) {
    report_errorf(nullptr, "ERROR can only link legends with global constants: %s.", name.c_str());
    return 0;
  }
  // The parameters are the name followed by value and label pairs, so five parameters make (5 - 1)
  // / 2 = 2 pairs.
  const size_t pairs = (c.m_params.size() - 1) / 2;
  const int last = var->GetDepth() - 1;
  for (size_t p = 0; p < pairs; ++p) {
    double value = 0.0;
    std::string label;
    if (!scenario_param_number(c, 1 + 2 * p, &value) ||
        !scenario_param_string(c, 2 + 2 * p, &label))
      return 0;
    // The range test works on the truncated value and is negated so that NaN is refused. The
    // saturated integer serves only the messages, whose %d needs an int even for huge input.
    const double t = std::trunc(value);
    const int shown = saturate_to_int32(value);
    if (!(t >= 0 && t <= last)) {
      report_errorf(nullptr,
                    "ERROR invalid override for legend: %s. Exceeded dimensions: %d outside [0,%d]",
                    name.c_str(), shown, last);
      return 0;
    }
    int element = -1;
    // The value is looked up among the constant's elements and is not used as an index. With
    // elements 2, 0, 1 the value 2 labels element 0. The comparison is exact, and of equal
    // elements the first one wins.
    for (int i = 0; i <= last && element < 0; ++i)
      if (var->GetValue(i) == value) element = i;
    if (element < 0) {
      report_errorf(nullptr,
                    "ERROR invalid override for legend: %s. Entry not found: %d in range [0,%d]",
                    name.c_str(), shown, last);
      return 0;
    }
    // Labels are set pair by pair, so when a later pair fails the earlier ones stay in force.
    var->SetLegendEntry(element, label.c_str());
  }
  return 1;
}

int lsevent_control(CScenarioCommand& c) {
  std::string name;
  int32_t state = 0;
  if (!scenario_param_string(c, 0, &name)) return 0;
  if (name.empty()) report_errorf(nullptr, "Invalid landscape event file: %s", name.c_str());
  if (!scenario_param_integer(c, 1, &state)) return 0;
  CMarboModel* m = has_current_document() ? model() : nullptr;
  if (!m) {
    report_error("Need at least one open document to manage a simulation model", nullptr);
    return 1;
  }
  // The states are keyed by the path the model uses. A script may give just the file part: with
  // "events/fire.dat" in the model, "fire.dat" is replaced by the full path and the state is
  // stored under that. If several paths end in the same file part, the last one is taken.
  if (m->m_eventFileStates.find(name) == m->m_eventFileStates.end()) {
    std::string matched;
    for (const std::string& path : m->m_eventFiles)
      if (event_file_part(path) == name) matched = path;
    if (matched.empty())
      report_errorf(nullptr, "Invalid landscape event file in scenario: %s", name.c_str());
    else name = matched;
  }
  m->m_eventFileStates[name] = state;
  return 1;
}

// The layer of that name, or the file of that name opened as a document; null when neither.
CRasterDoc* layer_or_opened(const std::string& name, const std::string& file) {
  if (CRasterDoc* doc = find_document_by_name(name)) return doc;
  if (!scenario_state.document_access.app || !scenario_state.document_access.app->m_pDocuments) return nullptr;
  // The count is taken before opening because success alone does not prove that a document was
  // added. Without the comparison, the lookup of the current document below could return an
  // unrelated layer.
  const int before = get_document_count();
  if (!scenario_state.document_access.app->OpenDocumentFile(file) || get_document_count() == before) return nullptr;
  return find_document_by_name("");
}

int share_memory(CScenarioCommand& c) {
  std::string name, second;
  if (!scenario_param_string(c, 0, &name) || !scenario_param_string(c, 1, &second)) return 0;
  CRasterDoc* doc = find_document_by_name(name);
  // An open layer wins over a global variable of the same name, and the variable wins over opening
  // a file.
  if (!doc && has_active_document()) {
    if (CGlobalVar* var = model_global(name)) {
      var->ShareMemory(1, second);
      return 1;
    }
  }
  // The second parameter now serves as a file name; for a global variable it was the name to share
  // under.
  if (!doc) doc = layer_or_opened(name, second);
  if (!doc) {
    report_errorf(nullptr, "Error: cannot find layer, global variable or file to share: %s",
                  second.c_str());
    return 1;
  }
  auto* vorn = dynamic_cast<CVornDoc*>(doc);
  // A document just opened from a file gets the script's layer name. When both parameters are
  // equal the document keeps its own title.
  if (vorn && name != second && vorn->GetTitle() != name) vorn->Rename(name);
  // The title is read only after the rename, because it is the name under which the raster's
  // memory is shared. A document that is not a CVornDoc shares under the script's name.
  const std::string title = vorn ? vorn->GetTitle() : name;
  doc->m_raster.ShareMemory(1, title);
  return 1;
}

int external_memory(CScenarioCommand& c) {
  std::string name, sharing;
  if (!scenario_param_string(c, 0, &name) || !scenario_param_string(c, 1, &sharing)) return 0;
  // A layer that is already open is left as it is, and the command counts as done.
  if (find_document_by_name(name)) return 1;
  if (has_active_document())
    if (CGlobalVar* var = model_global(name)) {
      var->MapSharedMemory(1, sharing);
      return 1;
    }
  // The new layer starts with a single cell, and its raster is then attached to the shared memory.
  CMarboDoc* doc = scenario_state.document_access.app ? scenario_state.document_access.app->CreateLayerDocument(1, 1, name) : nullptr;
  if (!doc) {
    report_errorf(nullptr, "Error: cannot create a layer to attach to shared memory: %s",
                  name.c_str());
    return 1;
  }
  doc->m_raster.MapSharedMemory(1, sharing);
  // The views are told only after the mapping, so that they work from the attached raster and not
  // from the initial cell.
  doc->UpdateAllViews();
  if (CVornView* view = doc->FirstView()) view->RequestRepaint();
  return 1;
}

// Called as a callback that asks for the model each time, so a model loaded after the installation
// is seen. The pointer leads into the model and must not be kept beyond its life.
const GlobalVarMap* installed_globals() {
  CMarboModel* m = model();
  return m ? &m->m_globals : nullptr;
}

}  // namespace

void scenario_install_document_access(const ScenarioDocumentAccess& access) {
  // Passing an access without an application also withdraws the callback, so expressions then have
  // no global variables to read.
  scenario_state.document_access = access;
  // Scenario expressions read the same model's global variables while an application is in.
  scenario_install_model_access({.globals = access.app ? installed_globals : nullptr});
}

const ScenarioDocumentAccess& scenario_document_access() { return scenario_state.document_access; }

int scenario_link_command(CScenarioCommand& command, int) {
  switch (command.m_code) {
    case SC_CMD_RELINK: return relink(command);
    case SC_CMD_LEGEND: return legend(command);
    case SC_CMD_LSEVENT_CONTROL: return lsevent_control(command);
    case SC_CMD_SHARE_MEMORY: return share_memory(command);
    case SC_CMD_EXTERNAL_MEMORY: return external_memory(command);
    default: return 1;
  }
}
