/*
 * Moves fractal settings between a model and its dialog. Refresh scales the model's reals to
 * slider positions, and OnGenerate reverses that, seeds the random numbers, runs the model and
 * updates the document. Control points go straight to the model, without waiting for a generation.
 */
#include "forms/fractal_form.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "app/marbo_doc.h"
#include "forms/dialog_text.h"
#include "models/fractal_model.h"
#include "runtime/random.h"

int g_fractalRandomStart = 0;

namespace {

int slider_position(double value, double scale) {
  const double p = value * scale;
  // Testing for "not above zero" also catches NaN before the cast to int. With scale 100, 0.455
  // gives 45; with scale 10, a slope of 2.5 gives 25.
  if (!(p > 0.0)) return 0;  // NaN too
  return p >= 100.0 ? 100 : static_cast<int>(p);
}

}  // namespace

CFractalModel* document_fractal_model(CMarboDoc& doc) {
  PatternModel* pattern = doc.Model(PatternKind::Fractal);
  // A pattern model whose Dynamic() object is of another class also gives null.
  return pattern ? dynamic_cast<CFractalModel*>(pattern->Dynamic()) : nullptr;
}

FractalModelForm::FractalModelForm(CMarboDoc& doc, CFractalModel& model, FractalModelView& view)
    : m_doc(doc), m_model(model), m_view(view) {
  model.Reset();
}

void FractalModelForm::Refresh() {
  const CFractalModel& m = m_model;
  FractalFields f;
  f.width = dialog_int_text(m.m_nCols);
  f.height = dialog_int_text(m.m_nRows);
  f.features = dialog_int_text(m.m_nNumTypes);
  f.minFeature = dialog_int_text(m.m_nMinType);
  f.degreeSlider = slider_position(m.m_dDegree, 100.0);
  f.ratioSlider = slider_position(m.m_dRatio, 100.0);
  f.thresholdSlider = slider_position(m.m_dConcavityThreshold, 100.0);
  f.slopeSlider = slider_position(m.m_dConcavitySlope, 10.0);
  f.randomTriangulation = m.m_bRandomTriangulation != 0;
  f.colourDisplay = m.m_bColourDisplay != 0;
  f.reseed = true;
  f.pointRow = f.pointCol = f.pointValue = "0";
  f.modelFile = m.m_strModelFile;
  m_view.Show(f);
}

// The typed settings stay in the model even when the generation does not succeed.
int FractalModelForm::OnGenerate() {
  CFractalModel& m = m_model;
  const FractalFields f = m_view.Read();
  m.m_nCols = dialog_unsigned(f.width);
  m.m_nRows = dialog_unsigned(f.height);
  m.m_bColourDisplay = f.colourDisplay ? 1 : 0;
  m.m_nMinType = dialog_signed(f.minFeature);
  m.m_nNumTypes = dialog_unsigned(f.features);
  // The types run without gaps from the minimum: minimum 3 with 4 types gives maximum 6. The sum
  // is made in long long because two ints near their limit would overflow.
  m.m_nMaxType = static_cast<int>(std::clamp<long long>(
      static_cast<long long>(m.m_nMinType) + m.m_nNumTypes - 1, INT_MIN, INT_MAX));
  m.m_dDegree = f.degreeSlider / 100.0;
  m.m_dRatio = f.ratioSlider / 100.0;
  m.m_dConcavityThreshold = f.thresholdSlider / 100.0;
  m.m_dConcavitySlope = f.slopeSlider / 10.0;
  m.m_bRandomTriangulation = f.randomTriangulation ? 1 : 0;
  // Without a reseed the previous start value is set again. The clock counts whole seconds, so two
  // runs within one second share a seed.
  if (f.reseed) g_fractalRandomStart = static_cast<int>(std::time(nullptr));
  random_set_seed(g_fractalRandomStart);
  const int result = m.Generate();
  m_doc.m_strDescription = "Fractal Model";
  // The document is marked modified and its views redrawn only for result 1.
  if (result == 1) {
    m_doc.SetModifiedFlag(1);
    m_doc.UpdateAllViews();
  }
  return result;
}

void FractalModelForm::OnAddControlPoint() {
  const FractalFields f = m_view.Read();
  const int row = dialog_unsigned(f.pointRow);
  const int col = dialog_unsigned(f.pointCol);
  const int value = dialog_unsigned(f.pointValue);
  // The typed row is turned over: in 100 rows, row 0 becomes 99. The count is the model's, so a
  // newly typed height has no effect here until OnGenerate has stored it.
  fractal_add_control_point(m_model.m_nRows - row - 1, col, value, &m_model.m_nControlPoints,
                            &m_model.m_pControlPoints);
}

void FractalModelForm::OnClearControlPoints() {
  fractal_clear_control_points(&m_model.m_nControlPoints, &m_model.m_pControlPoints);
}

int FractalModelForm::OnLoadFromFile() {
  // The file name must be in the model before the load, which is not given one.
  m_model.m_strModelFile = m_view.Read().modelFile;
  if (m_model.LoadFromFile(1, 0) != 1) return 0;
  // Showing the loaded model replaces whatever else was typed; after a failed load the fields are
  // left as they are.
  Refresh();
  m_doc.m_strDescription = "Fractal Model";
  m_doc.m_strFileName = m_model.m_strName;
  return 1;
}
