// The model dialogs of the simulation settings: the bases that every model dialog shares (the
// variable -> initial-state view map and the model's time units), "Setup Marbo Models",
// "Output Control" and "Simulation Engine Priority".
#pragma once

#include <string>

#include "forms/combo_model.h"
#include "forms/fields_view.h"

class CDynamicModel;
class CLayerModel;
class CMarboApp;
class CMarboModel;
class CRasterDoc;
class CSimControl;

// The program's simulation model, whose units and globals the model dialogs use; an empty
// model of its own when the program installed none.
CMarboModel& program_simulation_model();

// The short name of an event file: the text after its last '\\' or '/', or all of it.
std::string event_file_short_name(const std::string& path);

// What a model dialog's "Save to File" gives for the model writer's result: 1 written, else 0
// after "Error saving file".
int model_file_saved(int written);

// The variable -> initial-state view map of a layer model, in two combos: the model's
// variables ("$$" ones hidden) and "<unassigned>" with the open documents.
class LayerModelFormBase {
 public:
  LayerModelFormBase(CLayerModel& model, bool sortedCombos);
  virtual ~LayerModelFormBase() = default;

  // Fills both combos (the view combo is not emptied) and shows the chosen variable's view. 1.
  virtual int OnInitDialog();
  virtual void OnSelchangeVariable();
  // Stores the view combo's selected text as the chosen variable's view.
  void OnSelchangeView();

  ComboModel m_variableCombo;
  ComboModel m_viewCombo;
  CLayerModel* m_pLayerModel;
};

// The names of the model's two time units (read from the model when needed, so that they
// are always its current names) and the minor units per major unit (copied).
class DynamicUnits {
 public:
  explicit DynamicUnits(const CMarboModel& model);
  const std::string& MajorUnit() const { return *m_pszMajorUnit; }
  const std::string& MinorUnit() const { return *m_pszMinorUnit; }
  // "%s          %s" of the minor and the major unit name.
  std::string UnitsLabel() const;
  const std::string* m_pszMajorUnit;
  const std::string* m_pszMinorUnit;
  double m_fMinorPerMajor;
};

// ---- Setup Marbo Models ----
struct MarboSetupTyped {
  std::string width, height, freqMinor, freqMajor, modelFile;
};

struct MarboSetupFields {
  MarboSetupTyped typed;
  std::string unitsLabel;  // "Days          Years" with the model's unit names
  bool useEvent = false, debugEvent = false;
  const ComboModel* events = nullptr;
  const ComboModel* variables = nullptr;
  const ComboModel* initialViews = nullptr;
  const ComboModel* outputViews = nullptr;
};

class MarboSetupView : public FieldsView<MarboSetupFields, MarboSetupTyped> {};

inline constexpr const char* kEmptyModelMessage =
    "The model has no landscape event files: a simulation will run no events";

class MarboSetupForm final : public LayerModelFormBase, public DynamicUnits {
 public:
  MarboSetupForm(CMarboApp& app, CMarboModel& model, MarboSetupView& view);

  int OnInitDialog() override;
  void OnSelchangeVariable() override;
  void OnSelchangeOutputView();
  // The user chose a variable: its two views are shown.
  void OnVariableChosen(int index);
  void OnDropdownVariables();
  void OnSelchangeEventFile();
  void OnUseDebugEvent(bool use, bool debug);
  int OnLoadFromFile();
  int OnSaveToFile();
  // True when the model was set up and the dialog closes. A model without landscape event
  // files (as a failed Load from File leaves it) is set up too, and kEmptyModelMessage says
  // that its runs do nothing.
  bool OnSetup();
  // The dialog ends and the model leaves the simulation until it is set up again.
  void OnCancel();
  // Columns, rows and output frequency from the typed fields.
  void ReadFields();
  // The combos' selections, as the view changes them.
  void SelectEvent(int index) { m_eventFileCombo.selected = index; }
  void SelectVariable(int index) { m_variableCombo.selected = index; }
  void SelectView(int index) { m_viewCombo.selected = index; }
  void SelectOutputView(int index) { m_outputViewCombo.selected = index; }

  ComboModel m_outputViewCombo{true};
  ComboModel m_eventFileCombo{true};

 private:
  void Show();
  // The state of the selected event file into the two check boxes; false when its short name
  // cannot be mapped back.
  bool ShowEventState(const char* missingMessage);
  CMarboApp& m_app;
  CMarboModel* m_pModel;
  MarboSetupView& m_view;
  MarboSetupTyped m_typed;
  bool m_useEvent = false, m_debugEvent = false;
};

// ---- Output Control ----
struct OutputControlFields {
  std::string unitsLabel;
  std::string freqMinor, freqMajor;
  std::string base;  // "Filename Base or Directory"
  int format = 6001;  // the id of the checked "Output type" radio button
};

// Output type radio buttons: id, text, writer code, option.
struct OutputFormatChoice {
  int id;
  const char* text;
  int format;
  int option;
};
extern const OutputFormatChoice kOutputFormatChoices[6];

class OutputControlForm final : public DynamicUnits {
 public:
  OutputControlForm(CRasterDoc& doc, const CMarboModel& model);
  OutputControlFields OnInitDialog() const;
  // "Stop Output": the output is off at once.
  void OnStopOutput();
  // The path chosen with "Browse for Directory": a file part "untitled" names its folder.
  // The new base to show.
  std::string OnBrowse(const std::string& chosen);
  // After OK: the fields into the document, then its output path is checked and completed.
  // The path check's result.
  int OnOK(const OutputControlFields& typed);

 private:
  CRasterDoc& m_doc;
};

// ---- Simulation Engine Priority ----
struct PriorityChoice {
  int id;
  const char* text;
  int code;
};
extern const PriorityChoice kPriorityChoices[4];

class SimPriorityForm {
 public:
  explicit SimPriorityForm(CSimControl& settings) : m_settings(settings) {}
  // The id of the radio button to check.
  int OnInitDialog() const;
  void OnOK(int checkedId);

 private:
  CSimControl& m_settings;
};
