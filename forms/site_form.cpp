/*
 * Moves a site-specific model's settings between the model and the dialog's fields, and generates,
 * loads, saves or schedules the model. The model is the authority: ApplyToModel writes the typed
 * fields into it and then OnInitDialog fills the fields back from it, so the window shows what the
 * model accepted. Handlers that must not lose unsaved typing read the view into m_fields first and
 * skip that refill. OnSetup links the model to the simulation's clock or to its input documents,
 * and OnCancel undoes the registration.
 */
#include "forms/site_form.h"

#include <algorithm>
#include <cmath>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "forms/dialog_text.h"
#include "forms/neutral_form.h"
#include "models/dynamic_pattern.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "simcontrol/engine_gate.h"

CDynamicSiteModel* document_site_model(CMarboDoc& doc) {
  PatternModel* pattern = doc.Model(PatternKind::Site);
  return pattern ? dynamic_cast<CDynamicSiteModel*>(pattern->Dynamic()) : nullptr;
}

// Both parts keep the sign of f because the quotient is rounded toward zero: with r = 12, f = 30
// gives major 2 and minor 6, and f = -30 gives major -2 and minor -6. OnSetup joins the parts
// again as minor + major * r.
SimDuration dialog_split_frequency(double f, double r) {
  const double major = f >= 0 ? std::floor(f / r) : std::ceil(f / r);
  return {static_cast<int64_t>(std::trunc(f - major * r)), static_cast<int64_t>(major)};
}

SiteModelForm::SiteModelForm(CMarboApp& app, CMarboDoc& doc, CDynamicSiteModel& model,
                             CMarboModel& simulation, bool dynamic, SiteModelView& view)
    : LayerModelFormBase(model, false), m_app(app), m_pDoc(&doc), m_pModel(&model),
      m_simulation(simulation), m_units(simulation), m_dynamic(dynamic), m_view(view) {
  model.Reset();
}

// A name the search path does not know comes back unchanged, so the user's text is not lost.
std::string SiteModelForm::FindFile(const std::string& name) const {
  std::string path;
  return m_app.FindFileOnSearchPath(name, path) ? path : name;
}

void SiteModelForm::Show() {
  // Set at each showing, because m_fields is replaced as a whole by what the view reads.
  m_fields.variables = &m_variableCombo;
  m_fields.views = &m_viewCombo;
  m_view.Show(m_fields);
}

int SiteModelForm::OnInitDialog() {
  LayerModelFormBase::OnInitDialog();
  const CDynamicSiteModel& m = *m_pModel;
  SiteFields& f = m_fields;
  show_pattern_fields(m, f);
  f.useContagion = m.m_nContagionMode == 1;
  f.cellExprFile = m.m_strCellExprFile;
  if (m_dynamic) {
    f.unitsLabel = m_units.UnitsLabel();
    const SimDuration d = dialog_split_frequency(m.m_dOutputFrequency, m_units.m_fMinorPerMajor);
    f.freqMinor = std::to_string(d.minor);
    f.freqMajor = std::to_string(d.major);
  }
  Show();
  return 1;
}

void SiteModelForm::ApplyToModel() {
  const SiteFields typed = m_view.Read();
  CDynamicSiteModel& m = *m_pModel;
  m.Reset();
  apply_pattern_fields(typed, m);
  m.m_nContagionMode = typed.useContagion ? 1 : 0;
  m.ApplyToRaster();
  // The type count is capped by the vector's size, so the loops below stay inside m_relativeProb
  // even if the two differ.
  const int types = std::min<int>(m.m_nNumTypes, static_cast<int>(m.m_relativeProb.size()));
  const int shown = std::min(types, kSiteSliderCount);
  for (int i = 0; i < shown; ++i)
    m.m_relativeProb[i] = edit_against_slider(typed.abundance[i], typed.abundanceSlider[i],
                                              m.m_relativeProb[i], abundance_position,
                                              abundance_value);
  const int contagions = std::min<int>(types, static_cast<int>(m.m_contagion.size()));
  if (contagions > 0) {
    m.m_contagion[0] = edit_against_slider(typed.contagion, typed.contagionSlider,
                                           m.m_contagion[0], contagion_position, contagion_value);
    // The dialog has one contagion control, so its value goes to each type that has a slider; the
    // loop below carries it on to the remaining types.
    for (int t = 1; t < std::min(contagions, kSiteSliderCount); ++t)
      m.m_contagion[t] = m.m_contagion[0];
  }
  // Types beyond the sliders take the abundance of the last slider's type.
  for (int t = kSiteSliderCount; t < types; ++t) {
    m.m_relativeProb[t] = m.m_relativeProb[kSiteSliderCount - 1];
    if (t < contagions) m.m_contagion[t] = m.m_contagion[kSiteSliderCount - 1];
  }
  m.m_strCellExprFile = typed.cellExprFile;
  m_fields = typed;
  OnInitDialog();
}

int SiteModelForm::OnGenerate() {
  ApplyToModel();
  // Resolved after ApplyToModel, which has just stored the typed name; the refresh then shows the
  // path that was found.
  m_pModel->m_strCellExprFile = FindFile(m_pModel->m_strCellExprFile);
  OnInitDialog();
  int result;
  {
    // A running simulation waits at a safe point while the layer is generated.
    EngineGate::Hold hold(g_engineGate);
    m_pModel->m_pGlobals = &m_simulation.m_globals;  // the expression may read them
    result = m_pModel->Generate();
  }
  m_pDoc->m_strDescription = "Site Model";
  OnInitDialog();
  if (result == 1) {
    m_pDoc->SetModifiedFlag(1);
    m_pDoc->UpdateAllViews();
  }
  return result;
}

int SiteModelForm::OnLoadFromFile() {
  m_pModel->m_strModelFile = m_view.Read().modelFile;
  if (m_pModel->LoadFromFile(0, 1, 0) != 1) {
    report_error("Error loading file", nullptr);
    return 0;
  }
  OnInitDialog();
  m_pDoc->m_strDescription = "Site Model";
  m_pDoc->m_strFileName = m_pModel->m_strName;
  return 1;
}

int SiteModelForm::OnSaveToFile() {
  m_pModel->m_strModelFile = m_view.Read().modelFile;
  ApplyToModel();
  if (m_pModel->WriteModel() != 1) {
    report_error("Error saving file", nullptr);
    return 0;
  }
  return 1;
}

void SiteModelForm::SelectVariable(int index) {
  m_fields = m_view.Read();  // what was typed stays
  m_variableCombo.selected = index;
  OnSelchangeVariable();
  Show();
}

void SiteModelForm::OnDropdownVariables() {
  m_fields = m_view.Read();
  m_pModel->m_strCellExprFile = FindFile(m_fields.cellExprFile);
  m_pModel->LoadCellExpression();
  // The base class's version is called on purpose: this class's own would refill the fields from
  // the model and drop what was typed.
  LayerModelFormBase::OnInitDialog();
  Show();
}

void SiteModelForm::OnSetup() {
  const SiteFields typed = m_view.Read();
  CDynamicSiteModel& m = *m_pModel;
  m.m_dOutputFrequency = dialog_signed(typed.freqMinor) +
                         dialog_signed(typed.freqMajor) * m_units.m_fMinorPerMajor;
  auto each_input = [&](auto&& f) {
    for (const auto& [variable, view] : m.m_inputViewMap) {
      if (view.empty()) continue;
      if (auto* doc = dynamic_cast<CMarboDoc*>(CVornDoc::FindDocument(view))) f(*doc);
    }
  };
  // The listeners come off while m_inputViewMap still holds the inputs as they were before the
  // controls are applied. A change to a frequency of 0 or more thus leaves none behind.
  each_input([&](CMarboDoc& doc) { doc.RemoveListener(&m); });
  // Kept across ApplyToModel, which resets the model, so that the typed frequency decides below.
  const double frequency = m.m_dOutputFrequency;
  ApplyToModel();
  m.m_dOutputFrequency = frequency;
  // The sign selects the trigger: from 0 up the model is registered to run by time, below 0 it
  // listens to its input documents instead.
  if (frequency >= 0) m.Register();
  else each_input([&](CMarboDoc& doc) { doc.AddListener(&m); });
  m_pDoc->UpdateAllViews();
  // Activating the document makes this model the current one.
  if (PatternModel* site = m_pDoc->Model(PatternKind::Site)) site->BindClockModel(&m);
}

void SiteModelForm::OnCancel() {
  if (m_dynamic) m_pModel->Unregister();
}
