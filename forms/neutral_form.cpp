/*
 * Carries settings between a neutral model and its dialog, and runs generate, load and save on
 * them. Values leave through Refresh as text and slider positions and return through UpdateModel,
 * where edit_against_slider picks between the two by comparing them with the stored value. Forms
 * stand in forms_state from construction to destruction, which lets a closing model find the form
 * that holds it. OnCancel clears the form's model pointer, after which the model operations return
 * at once.
 */
#include "forms/neutral_form.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/marbo_doc.h"
#include "forms/dialog_text.h"
#include "forms/forms_state.h"
#include "models/neutral_model.h"
#include "runtime/error_report.h"

// Saturated: a typed value may be any real.
int abundance_position(double v) { return dialog_truncate(v * 100.0); }
double abundance_value(int p) { return p / 100.0; }
// Maps -1 to 1 onto 0 to 100 and drops the fraction: 0.255 gives 62.75 and so 62, which
// contagion_value turns back into 0.24.
int contagion_position(double v) { return static_cast<int>(v * 50.0 + 50.0); }
double contagion_value(int p) { return (p - 50) / 50.0; }

void show_feature_values(const CSpatialModel& m, std::string (&abundance)[kNeutralSliderCount],
                         int (&abundanceSlider)[kNeutralSliderCount], std::string& contagion,
                         int& contagionSlider) {
  for (int i = 0; i < kNeutralSliderCount; ++i) {
    // The count and the vector are separate fields, so an index must lie within both before the
    // vector is read.
    const bool present = i < m.m_nNumTypes && i < static_cast<int>(m.m_relativeProb.size());
    const double value = present ? m.m_relativeProb[i] : 1.0;
    abundance[i] = dialog_fixed(value);
    abundanceSlider[i] = present ? abundance_position(value) : 100;
  }
  const double c = m.m_contagion.empty() ? 1.0 : m.m_contagion[0];
  contagion = dialog_fixed(c);
  contagionSlider = contagion_position(c);
}

void show_pattern_fields(const CSpatialModel& m, PatternFields& f) {
  f.width = dialog_int_text(m.m_nCols);
  f.height = dialog_int_text(m.m_nRows);
  f.features = dialog_int_text(m.m_nNumTypes);
  f.minFeature = dialog_int_text(m.m_nMinType);
  f.startPoints = dialog_int_text(m.m_nStartPoints);
  f.colourDisplay = m.m_bColourDisplay != 0;
  f.oldModel = m.m_bOldModel != 0;
  show_feature_values(m, f.abundance, f.abundanceSlider, f.contagion, f.contagionSlider);
  f.modelFile = m.m_strModelFile;
}

void apply_pattern_fields(const PatternFields& f, CSpatialModel& m) {
  m.m_nCols = dialog_unsigned(f.width);
  m.m_nRows = dialog_unsigned(f.height);
  m.m_nMinType = dialog_signed(f.minFeature);
  m.m_nNumTypes = dialog_unsigned(f.features);
  // Summed in 64 bits so the clamp sees the true result; minimum 3 with 4 types gives 6, and with
  // 0 types gives 2.
  m.m_nMaxType = static_cast<int>(std::clamp<long long>(
      static_cast<long long>(m.m_nMinType) + m.m_nNumTypes - 1, INT32_MIN, INT32_MAX));
  m.m_bOldModel = f.oldModel ? 1 : 0;
  m.m_nStartPoints = dialog_unsigned(f.startPoints);
  m.m_bColourDisplay = f.colourDisplay ? 1 : 0;
}

double edit_against_slider(const std::string& edit, int slider, double stored,
                           int (*position)(double), double (*value)(int)) {
  const double typed = dialog_real(edit);
  if (std::fabs(typed - stored) > 1.2e-7) return typed;
  // Positions are compared, not values: a contagion of 0.255 sits at 62, and reading that unmoved
  // slider back would change it to 0.24.
  if (slider != position(stored)) return value(slider);
  return stored;
}

CNeutralModel* document_neutral_model(CMarboDoc& doc) {
  PatternModel* pattern = doc.Model(PatternKind::Neutral);
  return pattern ? dynamic_cast<CNeutralModel*>(pattern->Dynamic()) : nullptr;
}

NeutralModelForm* neutral_model_form(const CNeutralModel* model) {
  if (!model) return nullptr;
  // Newest first, in case several forms hold the model. The null test above matters because a
  // cancelled form stays listed with a null model and would match.
  for (auto it = forms_state.neutral_forms.rbegin(); it != forms_state.neutral_forms.rend(); ++it)
    if ((*it)->Model() == model) return *it;
  return nullptr;
}

void neutral_model_closing(CNeutralModel* model) {
  if (NeutralModelForm* form = neutral_model_form(model)) form->OnCancel();
}

bool neutral_dialog_open(CMarboDoc& doc) {
  return neutral_model_form(document_neutral_model(doc)) != nullptr;
}

NeutralModelForm::NeutralModelForm(CMarboDoc& doc, CNeutralModel& model, NeutralModelView& view)
    : m_pModel(&model), m_pDoc(&doc), m_view(view) {
  forms_state.neutral_forms.push_back(this);
  model.Reset();
}

NeutralModelForm::~NeutralModelForm() { std::erase(forms_state.neutral_forms, this); }

void NeutralModelForm::Refresh() {
  if (!m_pModel) return;
  const CNeutralModel& m = *m_pModel;
  NeutralFields f;
  show_pattern_fields(m, f);
  f.useContagion = m.m_nContagionMode != 0;
  f.exactProportions = m.m_bExactProportions != 0;
  m_view.Show(f);
}

void NeutralModelForm::UpdateModel() {
  if (!m_pModel) return;
  CNeutralModel& m = *m_pModel;
  const NeutralFields f = m_view.Read();
  apply_pattern_fields(f, m);
  if (f.useContagion) {
    // A nonzero mode other than 1 survives a ticked box; 1 is set just when contagion was off.
    if (m.m_nContagionMode == 0) m.m_nContagionMode = 1;
  } else {
    m.m_nContagionMode = 0;
  }
  m.m_bExactProportions = f.exactProportions ? 1 : 0;
  m.ApplyToRaster();

  // Sizes are taken after ApplyToRaster, and the smaller of count and vector bounds the loops
  // below.
  const int types = std::min<int>(m.m_nNumTypes, static_cast<int>(m.m_relativeProb.size()));
  const int shown = std::min(types, kNeutralSliderCount);
  for (int i = 0; i < shown; ++i) {
    const double stored = m.m_relativeProb[i];
    const double value = edit_against_slider(f.abundance[i], f.abundanceSlider[i], stored,
                                             abundance_position, abundance_value);
    m.m_relativeProb[i] = value;
    // The last slider speaks for every type from its own onward: with 10 types, a change in the
    // seventh is copied to indices 7 to 9. Left alone, those keep their own values.
    if (i == kNeutralSliderCount - 1 && value != stored)
      for (int t = kNeutralSliderCount; t < types; ++t) m.m_relativeProb[t] = value;
  }

  if (!m.m_contagion.empty()) {
    const double stored = m.m_contagion[0];
    const double value = edit_against_slider(f.contagion, f.contagionSlider, stored,
                                             contagion_position, contagion_value);
    // An untouched pair writes nothing, so entries that differ from the first are kept.
    if (value != stored) {
      const int count = std::min<int>(types, static_cast<int>(m.m_contagion.size()));
      for (int t = 0; t < count; ++t) m.m_contagion[t] = value;
    }
  }
}

int NeutralModelForm::OnGenerate() {
  if (!m_pModel) return -1;
  UpdateModel();
  Refresh();
  const int result = m_pModel->Generate();
  m_pDoc->m_strDescription = "Neutral Model";
  Refresh();
  if (result == 1) {
    m_pDoc->SetModifiedFlag(1);
    m_pDoc->UpdateAllViews();
  }
  return result;
}

int NeutralModelForm::OnLoadFromFile() {
  if (!m_pModel) return 0;
  // Other edits in the view are not read: after a successful load Refresh overwrites them from the
  // model.
  m_pModel->m_strModelFile = m_view.Read().modelFile;
  if (m_pModel->LoadFromFile(1, 0) != 1) {
    report_error("Error loading file", nullptr);
    return 0;
  }
  Refresh();
  m_pDoc->m_strDescription = "Neutral Model";
  m_pDoc->m_strFileName = m_pModel->m_strName;
  return 1;
}

int NeutralModelForm::OnSaveToFile() {
  if (!m_pModel) return 0;
  m_pModel->m_strModelFile = m_view.Read().modelFile;
  UpdateModel();
  if (m_pModel->WriteModel() != 1) {
    report_error("Error saving file", nullptr);
    return 0;
  }
  return 1;
}

void NeutralModelForm::OnCancel() {
  // Cleared before Close so that a call arriving while the window closes finds no model.
  m_pModel = nullptr;
  m_view.Close();
}
