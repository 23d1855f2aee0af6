/*
 * Drives the value dialog: it fills the fields from the model, takes back what was typed, writes
 * that as an expression file and evaluates it. OnRunEdits is the central path, and OnOkButton adds
 * scheduling around it. The handlers share m_fields, the two combo lists and m_model, so typed
 * values must be read before Show replaces them. Evaluating, registering and stopping the model
 * hold the engine gate. The list of graphing forms has its own lock, because the simulation thread
 * reports finished evaluations through it.
 */
#include "forms/value_form.h"

#include "models/dynamic_pattern.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "forms/cell_selection.h"
#include "forms/dialog_text.h"
#include "forms/forms_state.h"
#include "forms/layer_tool_forms.h"
#include "forms/site_form.h"
#include "forms/temp_cell_expression.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"
#include "simcontrol/engine_gate.h"

// Pairs each radio button id with a model operation. OnInitDialog searches it by operation and
// ApplyToModel by id, so both columns must stay unique.
const ValueOperationChoice kValueOperations[7] = {
    {1031, "Single Evaluation", kValueAtCell}, {1032, "Mean", kValueMean},
    {1033, "Min", kValueMin},                  {1034, "Max", kValueMax},
    {1035, "Sum", kValueSum},                  {1036, "Product", kValueProduct},
    {1037, "Root", kValueGeometricMean},
};

namespace {

bool same_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // tolower is defined only for unsigned char values and EOF, so a negative char has to be cast
  // first.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The dynamic forms that graph their model's results (forms_state.value_graphs). The simulation
// thread reads the list (value_model_evaluated) while a form joins or leaves it on the
// user-interface thread.
void graph_results(ValueModelForm* form, bool on) {
  std::lock_guard<std::mutex> lock(forms_state.value_graphs.lock);
  // Erasing first keeps a form from being listed twice and makes removing an absent form harmless.
  std::erase(forms_state.value_graphs.forms, form);
  if (on) forms_state.value_graphs.forms.push_back(form);
}

std::string g20(double v) {
  char text[64];
  // Twenty significant digits expose the stored binary value: 0.1 prints as
  // 0.10000000000000000555.
  std::snprintf(text, sizeof text, "%.20g", v);
  return text;
}

}  // namespace

// The second initialiser dereferences the pointer, so m_pModel has to be initialised before
// m_model.
ValueModelHolder::ValueModelHolder()
    : m_pModel(std::make_unique<CDynamicValueModel>()), m_model(*m_pModel) {}
ValueModelHolder::~ValueModelHolder() = default;

ValueModelForm::ValueModelForm(CMarboApp& app, CMarboDoc& doc, CMarboModel& simulation,
                               bool dynamic, ValueModelView& view)
    : LayerModelFormBase(m_model, false), m_app(app), m_simulation(simulation),
      m_docName(doc.GetTitle()), m_dynamic(dynamic), m_units(simulation), m_view(view) {
  m_model.m_nCols = static_cast<int>(doc.m_raster.GetCols());
  m_model.m_nRows = static_cast<int>(doc.m_raster.GetRows());
  // The model keeps a pointer into the simulation, which must therefore outlive its use here.
  m_model.m_pGlobals = &simulation.m_globals;
  m_model.m_nRight = m_model.m_nTop = -1;
  m_model.Reset();
  // The list holds plain pointers; OnCancel, which the destructor also runs, takes this one out
  // again.
  if (dynamic) graph_results(this, true);
  if (doc.FirstView()) value_region_from_selection(m_model, false);
}

ValueModelForm::~ValueModelForm() { OnCancel(); }

void ValueModelForm::Show() {
  // Set at every Show, because handlers replace m_fields as a whole with what the view returned.
  m_fields.variables = &m_variableCombo;
  m_fields.views = &m_viewCombo;
  m_view.Show(m_fields);
}

// Works in two passes: the first drops entries whose document is gone, the second adds the open
// tables that fit the model. With document A closed, the entry A to A is erased, while x to A
// stays in the map but is not listed as a variable.
void ValueModelForm::UpdateVariableLists() {
  m_variableCombo.Clear();
  m_viewCombo.AddUnique(kUnassignedView);
  ViewMap& map = m_model.m_inputViewMap;
  for (auto it = map.begin(); it != map.end();) {
    const auto& [variable, view] = *it;
    if (!CVornDoc::FindDocument(view)) {
      const int i = m_viewCombo.FindPrefix(view);
      if (i >= 0) m_viewCombo.entries.erase(m_viewCombo.entries.begin() + i);
      if (variable == view) {
        // erase returns the following entry, so the increment at the loop's end must be skipped.
        it = map.erase(it);
        continue;
      }
    } else if (variable.compare(0, 2, "$$") != 0) {
      m_variableCombo.AddUnique(variable);
    }
    ++it;
  }
  for (const std::string& name : document_table_names()) {
    CRasterDoc* doc = find_document_by_name(name);
    if (!doc) {
      report_errorf(nullptr, "Registering view variable %s: Cannot locate doc", name.c_str());
      continue;
    }
    // Only tables of the model's exact size are offered; one of 100 rows by 200 columns is passed
    // over for a model of 200 by 100.
    if (static_cast<int>(doc->m_raster.GetRows()) == m_model.m_nRows &&
        static_cast<int>(doc->m_raster.GetCols()) == m_model.m_nCols) {
      m_variableCombo.AddUnique(name);
      // Replaces whatever view the variable of this name was bound to before.
      map[name] = name;
    }
  }
  m_variableCombo.selected = m_variableCombo.entries.empty() ? -1 : 0;
}

int ValueModelForm::OnInitDialog() {
  LayerModelFormBase::OnInitDialog();
  UpdateVariableLists();
  LayerModelFormBase::OnInitDialog();
  m_fields.result = g20(m_model.m_dResult);
  m_fields.left = std::to_string(m_model.m_nLeft);
  m_fields.bottom = std::to_string(m_model.m_nBottom);
  m_fields.right = std::to_string(m_model.m_nRight);
  m_fields.top = std::to_string(m_model.m_nTop);
  // Mean stays selected when the model's operation is not in the table.
  m_fields.operation = 1032;
  for (const ValueOperationChoice& c : kValueOperations)
    if (c.operation == m_model.m_nOperation) m_fields.operation = c.id;
  m_fields.cellExprFile = m_model.m_strCellExprFile;
  const std::string& file = m_model.m_strCellExprFile;
  // The temporary file is not read back, since it was made from the expression the model already
  // holds. A user's file is printed through the temporary file, replacing its content.
  if (!file.empty() && file != m_app.m_strTempCellExprFile) {
    // A file of the user's: its expression, read and printed back, is what the dialog shows.
    m_model.LoadCellExpression(0);
    std::string printed, error;
    if (!print_temp_cell_expression(m_app.m_strTempCellExprFile, m_model.m_cellExpr, &printed,
                                    &error)) {
      report_error(error.c_str(), nullptr);
      Show();
      return 1;
    }
    m_model.m_strExpression = printed;
  } else if (m_model.m_strExpression == "= Var") {
    // "= Var" counts as not yet set: the field's text is taken, and if that is empty, a document
    // named Dem gives "= Dem\r\n".
    m_model.m_strExpression = m_fields.expression;
    if (m_model.m_strExpression.empty()) m_model.m_strExpression = "= " + m_docName + "\r\n";
  }
  m_fields.expression = m_model.m_strExpression;
  // "TRUE" is likewise the unset decision, and it is also the final fallback.
  if (m_model.m_strDecision == "TRUE") {
    m_model.m_strDecision = m_fields.decision;
    if (m_model.m_strDecision.empty()) m_model.m_strDecision = "TRUE";
  }
  m_fields.decision = m_model.m_strDecision;
  if (m_dynamic) {
    m_fields.unitsLabel = m_units.UnitsLabel();
    const SimDuration d =
        dialog_split_frequency(m_model.m_dOutputFrequency, m_units.m_fMinorPerMajor);
    m_fields.freqMinor = std::to_string(d.minor);
    m_fields.freqMajor = std::to_string(d.major);
    m_fields.schedule = m_scheduled;
  }
  Show();
  return 1;
}

// Copies region, operation and file name from the view into the freshly reset model. Expression
// and decision reach only m_fields; OnRunEdits passes them on itself.
void ValueModelForm::ApplyToModel(bool refresh) {
  const ValueFields typed = m_view.Read();
  m_model.Reset();
  m_model.m_nLeft = dialog_unsigned(typed.left);
  m_model.m_nBottom = dialog_unsigned(typed.bottom);
  m_model.m_nRight = dialog_unsigned(typed.right);
  m_model.m_nTop = dialog_unsigned(typed.top);
  // Covers button 1032, which the id list below leaves out, and any unknown id.
  m_model.m_nOperation = kValueMean;
  for (int id : {1031, 1035, 1036, 1037, 1033, 1034})
    if (typed.operation == id)
      for (const ValueOperationChoice& c : kValueOperations)
        if (c.id == id) m_model.m_nOperation = c.operation;
  m_model.m_strCellExprFile = typed.cellExprFile;
  // The assignment below overwrites the whole structure, so the pointer to the variable list is
  // carried across it.
  const ComboModel* vars = m_fields.variables;
  m_fields = typed;
  m_fields.variables = vars;
  if (refresh) OnInitDialog();
}

void ValueModelForm::Evaluate() {
  EngineGate::Hold hold(g_engineGate);  // a running simulation waits at a safe point
  m_model.Evaluate();
  ++m_evaluations;
}

void ValueModelForm::OnDropdownVariables() {
  // No refresh here: the file must be loaded and the lists rebuilt before the fields are shown.
  ApplyToModel(false);
  std::string path;
  if (m_app.FindFileOnSearchPath(m_model.m_strCellExprFile, path)) m_model.m_strCellExprFile = path;
  {
    EngineGate::Hold hold(g_engineGate);  // the expression may declare the simulation's globals
    m_model.LoadCellExpression(0);
  }
  UpdateVariableLists();
  LayerModelFormBase::OnInitDialog();
  Show();
}

void ValueModelForm::OnVariableChosen(int index) {
  m_fields = m_view.Read();  // what was typed stays
  m_variableCombo.selected = index;
  OnSelchangeVariable();
  Show();
}

void ValueModelForm::OnViewChosen(int index) {
  m_viewCombo.selected = index;
  OnSelchangeView();
}

void ValueModelForm::OnRunEdits() {
  // A call arriving while a run is in progress is dropped. Every exit after the increment has to
  // decrement m_busy, or later runs would be ignored.
  if (m_busy > 0) return;
  ++m_busy;
  ApplyToModel(false);
  m_model.m_strExpression = m_fields.expression;
  m_model.m_strDecision = m_fields.decision;
  ApplyToModel(true);
  // The refresh has gone through OnInitDialog, which can change both texts. Copying the fields
  // back makes the model agree with the dialog before the file text is built.
  m_model.m_strExpression = m_fields.expression;
  m_model.m_strDecision = m_fields.decision;

  std::string text = "CELLEXPR:\nDEFINITIONS\n";
  m_variableCombo.Clear();
  m_viewCombo.AddUnique(kUnassignedView);
  std::vector<std::string> listed;
  for (const auto& [variable, view] : m_model.m_inputViewMap) {
    if (variable.compare(0, 2, "$$") == 0) continue;
    text += "  LAYER: " + variable + "\n";
    // Remembers what is already declared, so that the loop over open tables does not declare it
    // again.
    listed.push_back(variable);
    m_variableCombo.AddUnique(variable);
  }
  for (const std::string& name : document_table_names()) {
    m_model.m_inputViewMap[name] = name;
    bool known = false;
    // Case is ignored: with "Dem" declared, a table "DEM" gets no second LAYER line.
    for (const std::string& l : listed) known = known || same_nocase(l, name);
    if (known) continue;
    text += "  LAYER: " + name + "\n";
    listed.push_back(name);
    m_variableCombo.AddUnique(name);
  }
  for (const auto& [name, global] : m_simulation.m_globals) {
    // "_gTMP" is the reader's own scratch variable, never the user's.
    if (!global || global->GetKind() == GLOBAL_VAR_LOCAL || name == "_gTMP") continue;
    text += global->IsConstant() ? "   GLOBAL CONSTANT: " : "   GLOBAL VARIABLE: ";
    // A variable named rain with depth 3 is declared as "   GLOBAL VARIABLE: rain[]"; with depth 1
    // the brackets are left out.
    text += name + (global->GetDepth() > 1 ? "[]\n" : "\n");
  }
  text += "ENDDEF\n";
  // "TRUE" stands for no restriction, so the region block is omitted.
  if (m_model.m_strDecision != "TRUE")
    text += "\n\nREGION WHOLE MAP\n   DECISION " + m_model.m_strDecision;
  text += "\n\n" + m_model.m_strExpression + "\nENDCE\n";
  m_variableCombo.selected = m_variableCombo.entries.empty() ? -1 : 0;
  std::string error;
  // On failure nothing is evaluated, and the model keeps its previous file name.
  if (!write_temp_cell_expression(m_app.m_strTempCellExprFile, text, &error)) {
    --m_busy;
    report_error(error.c_str(), nullptr);
    return;
  }
  // Must precede OnInitDialog below, which would otherwise load the user's file again and show its
  // expression in place of the edited one.
  m_model.m_strCellExprFile = m_app.m_strTempCellExprFile;
  Evaluate();
  OnInitDialog();
  --m_busy;
}

void ValueModelForm::OnSelectionRegion() {
  auto* last = dynamic_cast<CVornDoc*>(find_document_by_name(""));
  if (!last || !last->FirstView()) return;
  // Keeps the other typed fields; only the four region bounds are replaced before Show.
  m_fields = m_view.Read();
  value_region_from_selection(m_model, true);
  m_fields.left = std::to_string(m_model.m_nLeft);
  m_fields.bottom = std::to_string(m_model.m_nBottom);
  m_fields.right = std::to_string(m_model.m_nRight);
  m_fields.top = std::to_string(m_model.m_nTop);
  Show();
}

void ValueModelForm::OnOkButton() {
  const ValueFields typed = m_view.Read();
  // The old state is needed to detect a change: newly ticked registers the model, newly unticked
  // or a frequency of 0 or less stops it, and ticked both times does neither.
  const bool before = m_scheduled;
  m_scheduled = typed.schedule;
  m_graph.Reset();
  // With 60 minor units per major, 5 minor and 2 major give 125.
  m_model.m_dOutputFrequency = dialog_signed(typed.freqMinor) +
                               dialog_signed(typed.freqMajor) * m_units.m_fMinorPerMajor;
  // Done before OnRunEdits, which can rebind the map's variables and so lose the way to the old
  // documents.
  for (const auto& [variable, view] : m_model.m_inputViewMap)
    if (!view.empty())
      if (auto* doc = dynamic_cast<CMarboDoc*>(CVornDoc::FindDocument(view)))
        doc->RemoveListener(&m_model);
  OnRunEdits();
  auto* last = dynamic_cast<CMarboDoc*>(find_document_by_name(""));
  if (!last) return;
  if (m_model.m_dOutputFrequency > 0 && m_scheduled && !before) {
    EngineGate::Hold hold(g_engineGate);  // the scheduler is the running simulation's
    m_model.m_bReschedule = 1;
    m_model.Register();
    // A model joining a run already under way is begun here.
    if (sim_is_running()) m_model.BeginRun(0);
  } else if (m_model.m_dOutputFrequency <= 0 || (before && !m_scheduled)) {
    {
      // The inner block releases the gate before OnRunEdits, whose Evaluate takes it itself.
      EngineGate::Hold hold(g_engineGate);
      m_model.Stop();
    }
    OnRunEdits();
  }
  last->UpdateAllViews();
}

void ValueModelForm::OnCancel() {
  // Clearing the flag matters when the destructor calls this a second time: m_nEvaluating was left
  // raised below, and waiting for 0 again might never end. The wait also comes before the gate is
  // taken, since holding it could stall the evaluation being waited for.
  if (m_scheduled) {
    m_scheduled = false;
    graph_results(this, false);
    while (m_model.m_nEvaluating > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ++m_model.m_nEvaluating;  // a scheduled evaluation still queued returns at once
  }
  // Also covers a dynamic form that was never scheduled, as the constructor lists it regardless.
  graph_results(this, false);
  EngineGate::Hold hold(g_engineGate);
  m_model.Stop();
}

void value_model_evaluated(CDynamicValueModel* model) {
  // Held throughout the update, so the form cannot leave the list and be destroyed meanwhile. The
  // mutex is not recursive: nothing called in the loop may use graph_results.
  std::lock_guard<std::mutex> lock(forms_state.value_graphs.lock);
  for (ValueModelForm* form : forms_state.value_graphs.forms)
    if (&form->Model() == model) {
      form->AddGraphValue();
      form->Refresh();
      // Each form has a model of its own, so the first match is the only one.
      return;
    }
}

// Adds the model's current result as one more point; OnOkButton resets the graph before its run.
void ValueModelForm::AddGraphValue() { m_graph.AddValue(m_model.m_dResult); }

// Uses the same format as the result field, so both show identical digits.
std::string ValueModelForm::ResultText() const { return g20(m_model.m_dResult); }
