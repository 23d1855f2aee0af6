/*
 * Connects the model dialogs to the simulation model, the raster document and the run settings
 * without owning a window. Values go out as text fields and combo boxes, and come back as typed
 * text or changed selections that are parsed and stored. The setup form builds on the layer form's
 * variable and view combos, and its initialisation runs again after each operation that may change
 * the model's lists. Typed text is read from the view before a repaint, because painting shows the
 * form's own copy. The output and priority forms translate between radio button ids and the codes
 * stored in their targets.
 */
#include "forms/model_dialog_forms.h"

#include <map>
#include <memory>

#include "app/app_ports.h"
#include "app/marbo_app.h"
#include "engine/landscape_model.h"
#include "engine/marbo_model.h"
#include "forms/dialog_text.h"
#include "forms/forms_state.h"
#include "forms/layer_tool_forms.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"
#include "simcontrol/run_settings.h"

namespace {

// Entries are added only when absent, because the callers fill the same combo again at each
// initialisation without emptying it.
void add_document_views(ComboModel& combo) {
  combo.AddUnique(kUnassignedView);
  for (const std::string& name : document_table_names()) combo.AddUnique(name);
}

// Selects the entry that begins with the map's view of the variable, "<unassigned>" without one.
void select_view(ComboModel& combo, const ViewMap& map, const std::string& variable) {
  // A view without a matching entry leaves a negative selection, which OnSelchangeView and
  // OnSelchangeOutputView treat as nothing to store.
  const auto it = map.find(variable);
  combo.selected = combo.FindPrefix(it == map.end() ? kUnassignedView : it->second);
}

}  // namespace

// Both separators count, so "events/fire.txt" and "events\fire.txt" give "fire.txt"; a path that
// ends in a separator gives an empty name.
std::string event_file_short_name(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

int model_file_saved(int written) {
  if (written == 1) return 1;
  report_error("Error saving file", nullptr);
  return 0;
}

// The installed model is asked for at every call and wins over the fallback. The fallback is
// created once and kept in forms_state, so references to it outlast the call.
CMarboModel& program_simulation_model() {
  if (CMarboModel* model = model_file_port().Model()) return *model;
  if (!forms_state.no_model) forms_state.no_model = std::make_unique<CMarboModel>();
  return *forms_state.no_model;
}

// ---- the bases ----

LayerModelFormBase::LayerModelFormBase(CLayerModel& model, bool sortedCombos)
    : m_variableCombo(sortedCombos), m_viewCombo(sortedCombos), m_pLayerModel(&model) {}

int LayerModelFormBase::OnInitDialog() {
  // The selection is read before Clear so that the same variable can be found again in the rebuilt
  // list.
  const std::string remembered = m_variableCombo.SelectedText();
  m_variableCombo.Clear();
  for (const auto& [variable, view] : m_pLayerModel->m_inputViewMap)
    if (variable.compare(0, 2, "$$") != 0) m_variableCombo.Add(variable);
  add_document_views(m_viewCombo);
  if (m_variableCombo.entries.empty()) {
    m_variableCombo.selected = -1;
  } else if (remembered.empty()) {
    m_variableCombo.selected = 0;
  } else {
    // A remembered variable that the model no longer has falls back to the first entry.
    const int found = m_variableCombo.FindPrefix(remembered);
    m_variableCombo.selected = found >= 0 ? found : 0;
  }
  // This is a virtual call: in the setup form it also selects the output view, not just the
  // initial one.
  OnSelchangeVariable();
  return 1;
}

void LayerModelFormBase::OnSelchangeVariable() {
  if (m_variableCombo.selected < 0) return;
  select_view(m_viewCombo, m_pLayerModel->m_inputViewMap, m_variableCombo.SelectedText());
}

// "<unassigned>" is stored as ordinary text too, and select_view finds it again like a document
// name.
void LayerModelFormBase::OnSelchangeView() {
  if (m_variableCombo.selected < 0 || m_viewCombo.selected < 0) return;
  m_pLayerModel->m_inputViewMap[m_variableCombo.SelectedText()] = m_viewCombo.SelectedText();
}

// The unit names are pointers into the model, which must therefore outlive this object; the ratio
// is the one the model had at construction.
DynamicUnits::DynamicUnits(const CMarboModel& model)
    : m_pszMajorUnit(&model.m_strMajorUnit),
      m_pszMinorUnit(&model.m_strMinorUnit),
      m_fMinorPerMajor(model.m_dUnitRatio) {}

std::string DynamicUnits::UnitsLabel() const {
  return MinorUnit() + "          " + MajorUnit();
}

// ---- Setup Marbo Models ----

MarboSetupForm::MarboSetupForm(CMarboApp& app, CMarboModel& model, MarboSetupView& view)
    : LayerModelFormBase(model, true), DynamicUnits(model), m_app(app), m_pModel(&model),
      m_view(view) {}

namespace {
// Short name of an event file -> its full path in the model's list (the first one listed).
std::map<std::string, std::string> event_file_names(const CMarboModel& model) {
  std::map<std::string, std::string> names;
  for (const std::string& file : model.m_eventFiles) names.emplace(event_file_short_name(file), file);
  return names;
}
}  // namespace

// Maps the selected short name back to the full path, the key of the state map. State 0, or no
// entry, clears both boxes, 1 sets use, and 2 sets use and debug. On failure the flags keep their
// values, and repainting is left to the caller.
bool MarboSetupForm::ShowEventState(const char* missingMessage) {
  const auto names = event_file_names(*m_pModel);
  const auto it = names.find(m_eventFileCombo.SelectedText());
  if (it == names.end()) {
    report_error(missingMessage, nullptr);
    return false;
  }
  const auto state = m_pModel->m_eventFileStates.find(it->second);
  const int s = state == m_pModel->m_eventFileStates.end() ? 0 : state->second;
  m_useEvent = s == 1 || s == 2;
  m_debugEvent = s == 2;
  return true;
}

int MarboSetupForm::OnInitDialog() {
  LayerModelFormBase::OnInitDialog();
  m_typed.width = dialog_int_text(m_pModel->m_nCols);
  m_typed.height = dialog_int_text(m_pModel->m_nRows);
  m_typed.modelFile = m_pModel->m_strModelFile;
  for (const std::string& file : m_pModel->m_eventFiles)
    m_eventFileCombo.AddUnique(event_file_short_name(file));
  if (m_eventFileCombo.selected < 0 && !m_eventFileCombo.entries.empty())
    m_eventFileCombo.selected = 0;
  if (!m_pModel->m_eventFiles.empty()) {
    // The dialog is still painted when the lookup fails, but the frequency and the output views
    // are not refreshed.
    if (!ShowEventState("Problem lookingup event filename")) {
      Show();
      return 0;
    }
  } else {
    m_useEvent = m_debugEvent = false;
  }
  const SimDuration f = sim_split_duration(m_pModel->m_dOutputFrequency, m_fMinorPerMajor);
  m_typed.freqMinor = std::to_string(f.minor);
  m_typed.freqMajor = std::to_string(f.major);
  add_document_views(m_outputViewCombo);
  // The base initialisation already made this call, but at the first opening the output view combo
  // had no entries then, so the selection is repeated now that it is filled.
  OnSelchangeVariable();
  Show();
  return 1;
}

// The combos are passed as pointers to the form's members, not as copies, so the view sees their
// current content and must not use them after the form is gone.
void MarboSetupForm::Show() {
  MarboSetupFields fields;
  fields.typed = m_typed;
  fields.unitsLabel = UnitsLabel();
  fields.useEvent = m_useEvent;
  fields.debugEvent = m_debugEvent;
  fields.events = &m_eventFileCombo;
  fields.variables = &m_variableCombo;
  fields.initialViews = &m_viewCombo;
  fields.outputViews = &m_outputViewCombo;
  m_view.Show(fields);
}

// The model file name is read into m_typed but not stored in the model; callers that need it there
// do that themselves.
void MarboSetupForm::ReadFields() {
  m_typed = m_view.Read();
  m_pModel->m_nCols = dialog_unsigned(m_typed.width);
  m_pModel->m_nRows = dialog_unsigned(m_typed.height);
  m_pModel->m_dOutputFrequency =
      sim_join_duration(dialog_unsigned(m_typed.freqMinor), dialog_unsigned(m_typed.freqMajor),
                        m_fMinorPerMajor);
}

void MarboSetupForm::OnSelchangeVariable() {
  LayerModelFormBase::OnSelchangeVariable();
  if (m_variableCombo.selected >= 0)
    select_view(m_outputViewCombo, m_pModel->m_outputViewMap, m_variableCombo.SelectedText());
}

void MarboSetupForm::OnVariableChosen(int index) {
  // Without this read, Show would paint the older copy over text typed since the last one.
  m_typed = m_view.Read();
  m_variableCombo.selected = index;
  OnSelchangeVariable();
  Show();
}

void MarboSetupForm::OnSelchangeOutputView() {
  if (m_variableCombo.selected < 0 || m_outputViewCombo.selected < 0) return;
  m_pModel->m_outputViewMap[m_variableCombo.SelectedText()] = m_outputViewCombo.SelectedText();
}

// The typed size and frequency go into the model first, because OnInitDialog rewrites those fields
// from the model.
void MarboSetupForm::OnDropdownVariables() {
  ReadFields();
  m_pModel->Reset();
  m_pModel->ReadLandscapeEvents();
  OnInitDialog();
}

void MarboSetupForm::OnSelchangeEventFile() {
  if (m_eventFileCombo.selected < 0) return;
  m_typed = m_view.Read();  // what was typed stays
  if (ShowEventState("Problem looking up event filename")) Show();
}

void MarboSetupForm::OnUseDebugEvent(bool use, bool debug) {
  // Debug counts only together with use: use false and debug true store 0, while both true store
  // 2.
  const int state = use ? (debug ? 2 : 1) : 0;
  if (m_eventFileCombo.selected < 0) return;
  const auto names = event_file_names(*m_pModel);
  const auto it = names.find(m_eventFileCombo.SelectedText());
  if (it == names.end()) {
    report_error("Problem looking up event filename", nullptr);
    return;
  }
  m_pModel->m_eventFileStates[it->second] = state;
  m_useEvent = use;
  m_debugEvent = debug;
}

int MarboSetupForm::OnLoadFromFile() {
  m_typed = m_view.Read();
  m_pModel->m_strModelFile = m_typed.modelFile;
  if (m_pModel->LoadModelFile(&m_app.m_stringVariables, 1, 1, nullptr) != 1) {
    // The model is left empty, or with what was read before the fault: the lists show it as
    // it now is, the typed fields keep their values.
    const MarboSetupTyped typed = m_typed;
    // OnInitDialog only adds to this combo, so names of events the model has lost must be removed
    // here, or their lookup would fail.
    m_eventFileCombo.Clear();
    OnInitDialog();
    // OnInitDialog has replaced m_typed with the model's values, so the saved copy is put back and
    // painted a second time.
    m_typed = typed;
    Show();
    report_error("Error loading file", nullptr);
    return 0;
  }
  OnInitDialog();
  return 1;
}

int MarboSetupForm::OnSaveToFile() {
  m_typed = m_view.Read();
  m_pModel->m_strModelFile = m_typed.modelFile;
  // Size and frequency must reach the model before it is written.
  ReadFields();
  return model_file_saved(m_pModel->WriteModelFile());
}

bool MarboSetupForm::OnSetup() {
  // The check comes before Reset, so a refused setup leaves the model untouched.
  if (sim_is_running()) {
    report_error("Cannot reload a dynamic model while a simulation is running", nullptr);
    return false;
  }
  // Reset precedes ReadFields so that the typed values are the last ones written before Setup uses
  // them.
  m_pModel->Reset();
  ReadFields();
  if (m_pModel->Setup() != 1) {
    report_error("Error setting up MARBO model. Cannot setup model as specified", nullptr);
    return false;
  }
  if (m_pModel->m_eventFiles.empty())
    report_error(kEmptyModelMessage, nullptr);
  return true;
}

void MarboSetupForm::OnCancel() { m_pModel->Unregister(); }

// ---- Output Control ----

const OutputFormatChoice kOutputFormatChoices[6] = {
    {6001, "GRASS binary (uncompressed)", 0, 0}, {6003, "GRASS binary (compressed)", 0, 1},
    {6002, "GRASS ASCII", 2, 1},                 {6004, "ARC ASCII", 3, 0},
    {6006, "ERdas 8-bit", 4, 0},                 {6005, "ERDAS 16-bit", 5, 0},
};

OutputControlForm::OutputControlForm(CRasterDoc& doc, const CMarboModel& model)
    : DynamicUnits(model), m_doc(doc) {}

OutputControlFields OutputControlForm::OnInitDialog() const {
  OutputControlFields f;
  f.unitsLabel = UnitsLabel();
  const SimDuration d = sim_split_duration(m_doc.m_dOutputPeriod, m_fMinorPerMajor);
  f.freqMinor = std::to_string(d.minor);
  f.freqMajor = std::to_string(d.major);
  f.base = m_doc.m_strOutputPath;
  // The inverse of the table lookup in OnOK. Codes without a case count as GRASS binary, where the
  // option picks the button: format 0 with option 1 checks 6003.
  switch (m_doc.m_nOutputFormat) {
    case 2: f.format = 6002; break;
    case 3: f.format = 6004; break;
    case 5: f.format = 6005; break;
    case 4: f.format = 6006; break;
    default: f.format = m_doc.m_nOutputOption ? 6003 : 6001; break;
  }
  return f;
}

void OutputControlForm::OnStopOutput() { m_doc.m_nOutputState = 0; }

// The document's path changes at once, not at OK. "maps/untitled" becomes "maps", while "untitled"
// without a separator stays as it is.
std::string OutputControlForm::OnBrowse(const std::string& chosen) {
  m_doc.m_strOutputPath = chosen;
  const size_t sep = chosen.find_last_of("\\/");
  if (sep != std::string::npos && chosen.substr(sep + 1) == "untitled")
    m_doc.m_strOutputPath = chosen.substr(0, sep);
  return m_doc.m_strOutputPath;
}

int OutputControlForm::OnOK(const OutputControlFields& typed) {
  m_doc.m_dOutputPeriod = sim_join_duration(dialog_unsigned(typed.freqMinor),
                                            dialog_unsigned(typed.freqMajor), m_fMinorPerMajor);
  m_doc.m_nOutputCount = 0;
  m_doc.m_strOutputPath = typed.base;
  // An id that is not in the table keeps this first choice, uncompressed GRASS binary.
  const OutputFormatChoice* choice = &kOutputFormatChoices[0];
  for (const OutputFormatChoice& c : kOutputFormatChoices)
    if (c.id == typed.format) choice = &c;
  m_doc.m_nOutputFormat = choice->format;
  m_doc.m_nOutputOption = choice->option;
  // Called last, when the new base, format and option are already in the document.
  return m_doc.SetOutputPath(0, 0);
}

// ---- Simulation Engine Priority ----

const PriorityChoice kPriorityChoices[4] = {
    {1001, "High Priority", 1},
    {1002, "Normal Priority", 0},
    {1003, "Low Priority", 2},
    {1004, "Lowest Priority", 3},
};

// Codes do not follow the order of the buttons: code 0 gives 1002 and code 1 gives 1001. An
// unlisted code checks the lowest priority, 1004.
int SimPriorityForm::OnInitDialog() const {
  const int code = m_settings.m_nPriority.load();
  for (const PriorityChoice& c : kPriorityChoices)
    if (c.code == code) return c.id;
  return 1004;
}

void SimPriorityForm::OnOK(int checkedId) {
  // An unknown id stores the lowest priority, matching the fallback in OnInitDialog.
  int code = 3;
  for (const PriorityChoice& c : kPriorityChoices)
    if (c.id == checkedId) code = c.code;
  m_settings.m_nPriority.store(code);
}
