// "Generate Fractal Models": edits a document's fractal model, its control points, generates
// it into the document's layer and loads fractal model files. Modal; no save (fractal models
// are read from files, not written).
#pragma once

#include <string>

#include "forms/fields_view.h"

class CMarboDoc;
class CFractalModel;

// The starting value of the random numbers of fractal generation: 0 at start-up, the calendar
// time in seconds at each GENERATE with "Reseed" checked, kept until the program ends.
extern int g_fractalRandomStart;

struct FractalFields {
  std::string width, height, features, minFeature;
  int degreeSlider = 0, ratioSlider = 0, thresholdSlider = 0, slopeSlider = 0;  // 0 to 100
  bool reseed = true, colourDisplay = false, randomTriangulation = false;
  std::string pointRow, pointCol, pointValue;
  std::string modelFile;
};

class FractalModelView : public FieldsView<FractalFields> {};

class FractalModelForm {
 public:
  // Resets the model from the document's layer.
  FractalModelForm(CMarboDoc& doc, CFractalModel& model, FractalModelView& view);

  // Model into the fields ("Reseed" checked, the control-point edits 0), then the view.
  void Refresh();
  // Fields into the model, the seed, the generation: the model's result. The fields are not
  // shown again afterwards.
  int OnGenerate();
  // Adds the typed point; "Row" counts from the bottom row of the layer.
  void OnAddControlPoint();
  void OnClearControlPoints();
  // 1 loaded; the model reports its own errors.
  int OnLoadFromFile();

  CFractalModel& Model() const { return m_model; }

 private:
  CMarboDoc& m_doc;
  CFractalModel& m_model;
  FractalModelView& m_view;
};

// The document's fractal model; null when the document has none.
CFractalModel* document_fractal_model(CMarboDoc& doc);
