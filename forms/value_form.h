// "Summarize Values" and "Dynamic Value Summary": a cell expression typed into the dialog,
// turned into the temporary cell-expression file with every open layer and the simulation
// model's globals, and reduced over a region to one number; the dynamic dialog evaluates on
// the simulation clock and draws the values as a graph.
#pragma once

#include <memory>
#include <string>

#include "forms/fields_view.h"
#include "forms/model_dialog_forms.h"
#include "forms/value_graph.h"

class CDynamicValueModel;
class CMarboApp;
class CMarboDoc;

struct ValueFields {
  std::string result;  // "Result:"
  std::string left, right, bottom, top;
  int operation = 1032;  // the checked radio button
  std::string cellExprFile;
  std::string expression, decision;
  // The dynamic dialog.
  std::string unitsLabel, freqMinor, freqMajor;
  bool schedule = false;
  const ComboModel* variables = nullptr;
  const ComboModel* views = nullptr;
};

// Operation radio buttons: id, text, function kind.
struct ValueOperationChoice {
  int id;
  const char* text;
  int operation;
};
extern const ValueOperationChoice kValueOperations[7];

class ValueModelView : public FieldsView<ValueFields> {
 public:
  // The graph or the result changed (any thread: the view queues its repaint).
  virtual void Repaint() {}
};

// The dialog's own model, made before the bases that edit it.
struct ValueModelHolder {
  ValueModelHolder();
  ~ValueModelHolder();
  std::unique_ptr<CDynamicValueModel> m_pModel;
  CDynamicValueModel& m_model;
};

class ValueModelForm final : private ValueModelHolder, public LayerModelFormBase {
 public:
  ValueModelForm(CMarboApp& app, CMarboDoc& doc, CMarboModel& simulation, bool dynamic,
                 ValueModelView& view);
  ~ValueModelForm() override;

  int OnInitDialog() override;
  void ApplyToModel(bool refresh);
  // Registers the open layers of the model's size as variables.
  void UpdateVariableLists();
  // Writes the typed expression into the temporary file and evaluates it.
  void OnRunEdits();
  // "[]": the region from the views' selection, or the whole map.
  void OnSelectionRegion();
  // The variable list opens: the variables of the model's cell-expression file and the open
  // layers of the model's size.
  void OnDropdownVariables();
  // A variable chosen: its view is shown. A view chosen: it becomes the variable's view.
  void OnVariableChosen(int index);
  void OnViewChosen(int index);
  // The dynamic dialog's OK and Cancel.
  void OnOkButton();
  void OnCancel();
  // The model's scheduled evaluation, on the simulation thread: the result joins the graph,
  // and the view queues its repaint.
  void AddGraphValue();
  void Refresh() { m_view.Repaint(); }

  CDynamicValueModel& Model() { return m_model; }
  // The result as the dialog shows it ("%.20g").
  std::string ResultText() const;
  const ValueGraph& Graph() const { return m_graph; }
  // Evaluations made since the dialog opened.
  int Evaluations() const { return m_evaluations; }

 private:
  void Show();
  void Evaluate();
  CMarboApp& m_app;
  CMarboModel& m_simulation;
  std::string m_docName;
  bool m_dynamic;
  int m_busy = 0;
  bool m_scheduled = false;
  int m_evaluations = 0;
  DynamicUnits m_units;
  ValueGraph m_graph;
  ValueModelView& m_view;
  ValueFields m_fields;
};

// The model has a new result (simulation thread): the dynamic form that graphs it, if one is
// open, takes the result (AddGraphValue, Refresh).
void value_model_evaluated(CDynamicValueModel* model);
