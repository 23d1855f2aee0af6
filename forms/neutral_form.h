// "Generate Neutral Models": edits a document's neutral model, generates it into the
// document's layer, loads and saves .nm files. The form holds every rule; its view (the Qt
// dialog, or a test's fake) only copies fields to and from widgets.
#pragma once

#include <string>

class CMarboDoc;
class CNeutralModel;

inline constexpr int kNeutralSliderCount = 7;

// The field group the pattern-model dialogs share: edits as typed text, sliders as positions
// 0 to 100.
struct PatternFields {
  std::string width, height, features, minFeature, startPoints;
  std::string abundance[kNeutralSliderCount];
  int abundanceSlider[kNeutralSliderCount] = {};
  bool colourDisplay = false, oldModel = false, useContagion = false;
  std::string contagion;
  int contagionSlider = 0;
  std::string modelFile;
};

// What the neutral dialog's widgets hold.
struct NeutralFields : PatternFields {
  bool exactProportions = false;
};

class NeutralModelView {
 public:
  virtual ~NeutralModelView() = default;
  virtual void Show(const NeutralFields& fields) = 0;
  virtual NeutralFields Read() const = 0;
  // Destroys the window (the dialog deletes itself afterwards).
  virtual void Close() = 0;
};

// The value an edit and its slider give: a typed value wins over the slider, a moved slider
// over an untouched edit, else the stored value stays. position(v) maps a value to a slider
// position, value(p) a position to a value.
double edit_against_slider(const std::string& edit, int slider, double stored,
                           int (*position)(double), double (*value)(int));

class CSpatialModel;

// Slider positions of the feature and contagion sliders and the values they stand for.
int abundance_position(double value);
double abundance_value(int position);
int contagion_position(double value);
double contagion_value(int position);

// The seven feature edits and sliders and the contagion pair, shown from the model: types
// beyond the model's show 1.0 at position 100.
void show_feature_values(const CSpatialModel& model, std::string (&abundance)[kNeutralSliderCount],
                         int (&abundanceSlider)[kNeutralSliderCount], std::string& contagion,
                         int& contagionSlider);

// The shared group shown from the model: size, types, start points, the feature values, the
// colour and old-model switches and the model file. "Use Contagion" is each dialog's own rule.
void show_pattern_fields(const CSpatialModel& model, PatternFields& fields);
// The typed size, type range (maximum type from minimum and count), start points and the two
// switches into the model; the feature values, contagion and model file are each form's own.
void apply_pattern_fields(const PatternFields& fields, CSpatialModel& model);

class NeutralModelForm final {
 public:
  // Records itself as the model's open dialog and resets the model from the layer.
  NeutralModelForm(CMarboDoc& doc, CNeutralModel& model, NeutralModelView& view);
  ~NeutralModelForm();
  NeutralModelForm(const NeutralModelForm&) = delete;
  NeutralModelForm& operator=(const NeutralModelForm&) = delete;

  // Model into the fields, then the view.
  void Refresh();
  // The view's fields into the model.
  void UpdateModel();
  // 1 generated, else the model's result (it reports its own errors).
  int OnGenerate();
  // 1 loaded, 0 after "Error loading file".
  int OnLoadFromFile();
  // 1 written, 0 after "Error saving file".
  int OnSaveToFile();
  // Forgets the model and closes the window.
  void OnCancel();

  CNeutralModel* Model() const { return m_pModel; }
  CMarboDoc* Document() const { return m_pDoc; }

 private:
  CNeutralModel* m_pModel;
  CMarboDoc* m_pDoc;
  NeutralModelView& m_view;
};

// The document's neutral model; null when the document has none.
CNeutralModel* document_neutral_model(CMarboDoc& doc);
// True while the neutral model of the document has its generator dialog open.
bool neutral_dialog_open(CMarboDoc& doc);
// The form open on the model, or null. User-interface thread, as every neutral form.
NeutralModelForm* neutral_model_form(const CNeutralModel* model);
// The model is being destroyed: the form open on it closes through its cancel operation.
void neutral_model_closing(CNeutralModel* model);
