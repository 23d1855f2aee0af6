/*
 * Runs two site models for a dialog: one generates a retention pattern, the other computes
 * statistics on it. Typed fields go through ApplyToModel into the pattern model and the form's
 * members, and from there into the simulation's global variables, which the cell expressions use.
 * OnComputeStats reads its results back from the same globals. That map is shared with the
 * simulation, so declaring, writing, generating and reading happen while the engine gate is held.
 * Each run ends by showing the stored values again through OnInitDialog.
 */
#include "forms/vr_form.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "forms/dialog_text.h"
#include "forms/neutral_form.h"
#include "forms/site_form.h"
#include "models/dynamic_pattern.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "simcontrol/engine_gate.h"

namespace {

// The models are found by these document names, so the documents must be open under exactly these
// names.
constexpr const char* kPatternDoc = "ManagementZone";
constexpr const char* kStatsDoc = "DistanceInfluence";
constexpr const char* kStatsLayers[] = {"DensityInfluence", "DensityInfluenceRetained",
                                        "DistDensInfluence"};

// Gives null both when no document has the name and when the one found is not a CMarboDoc.
CMarboDoc* find_marbo_doc(const char* name) {
  return dynamic_cast<CMarboDoc*>(find_document_by_name(name));
}

CGlobalVar* find_global(GlobalVarMap& globals, const char* name) {
  auto it = globals.find(name);
  return it == globals.end() ? nullptr : it->second;
}

// Negative values wrap: -1 is shown as 4294967295.
std::string unsigned_text(int value) { return std::to_string(static_cast<unsigned>(value)); }

}  // namespace

// A missing statistics model is accepted silently, as OnComputeStats looks for it again. Without a
// pattern model the form stays usable but empty, and the other methods test m_pModel.
VrForm::VrForm(CMarboModel& simulation, VrView& view) : m_simulation(simulation), m_view(view) {
  if (CMarboDoc* stats = find_marbo_doc(kStatsDoc)) {
    m_pStatsModel = document_site_model(*stats);
    if (m_pStatsModel) m_pStatsModel->Reset();
  }
  CMarboDoc* doc = find_marbo_doc(kPatternDoc);
  m_pModel = doc ? document_site_model(*doc) : nullptr;
  if (!m_pModel) {
    report_error("Error: No variable retention model loaded", nullptr);
    return;
  }
  // Set only together with a valid m_pModel, so OnGenerate can use it after testing the model
  // alone.
  m_pDoc = doc;
  m_pModel->Reset();
  // The middle cell, counted from 0: 100 rows give row 49.
  m_centringRow = (m_pModel->m_nRows - 1) / 2;
  m_centringCol = (m_pModel->m_nCols - 1) / 2;
}

void VrForm::OnInitDialog() {
  if (!m_pModel) return;
  const CDynamicSiteModel& m = *m_pModel;
  VrFields f;
  f.width = unsigned_text(m.m_nCols);
  f.height = unsigned_text(m.m_nRows);
  f.centringRow = unsigned_text(m_centringRow);
  f.centringCol = unsigned_text(m_centringCol);
  f.treeHeight = dialog_fixed(m_treeHeight);
  // A type outside 0 to 2 selects no button.
  f.matrixType = m_matrixType >= 0 && m_matrixType <= 2 ? m_matrixType : -1;
  // The dialog has one contagion value, taken from the first type; ApplyToModel copies it back to
  // all types.
  const double contagion = m.m_contagion.empty() ? 0.0 : m.m_contagion[0];
  const struct {
    std::string* edit;
    int* slider;
    double value;
  } pairs[] = {{&f.retention, &f.retentionSlider, m_retentionProp},
               {&f.centring, &f.centringSlider, m_centring},
               {&f.northing, &f.northingSlider, m_northing},
               {&f.distribution, &f.distributionSlider, m_distribution},
               {&f.contagion, &f.contagionSlider, contagion}};
  // Each value is shown twice, as text and as a slider position, both derived from the same number
  // so that they agree.
  for (const auto& p : pairs) {
    *p.edit = dialog_fixed(p.value);
    *p.slider = abundance_position(p.value);
  }
  // The sum is made in double so that two large counts cannot overflow an int. Before any
  // statistics the total is 0, and 1 makes the proportions 0 instead of dividing by zero.
  float total = static_cast<float>(static_cast<double>(m_numRetained) + m_numHarvested);
  if (total == 0.0f) total = 1.0f;
  // The order fixes which statistics row each count appears in. With 70 harvested and 30 retained
  // the first two proportions are 0.7 and 0.3.
  const int counts[kVrStatCount] = {m_numHarvested,    m_numRetained,     m_numInfluenced25,
                                    m_numInfluenced50, m_numInfluenced75, m_numInfluenced100,
                                    m_numUninfluenced, m_numDensity4,     m_numDensity3,
                                    m_numDensity2,     m_numDensity1,     m_numDensity0};
  for (int i = 0; i < kVrStatCount; ++i) {
    f.stats[i].number = unsigned_text(counts[i]);
    f.stats[i].proportion = dialog_fixed(static_cast<float>(counts[i]) / total);
  }
  f.influenceHarvested = dialog_fixed(m_influenceIndexHarv);
  f.influenceRetained = dialog_fixed(m_influenceIndexRet);
  m_view.Show(f);
}

void VrForm::ApplyToModel() {
  if (!m_pModel) return;
  const VrFields typed = m_view.Read();
  CDynamicSiteModel& m = *m_pModel;
  // Comes before the assignments, so that it cannot undo the values typed.
  m.Reset();
  m.m_nCols = dialog_unsigned(typed.width);
  m.m_nRows = dialog_unsigned(typed.height);
  m.m_nMinType = 0;
  m.m_nNumTypes = 3;
  // The types are 0, 1 and 2.
  m.m_nMaxType = m.m_nMinType + m.m_nNumTypes - 1;
  m.m_bOldModel = 0;
  // The start points follow the layer's size before this apply resizes it.
  const long long cells =
      m.m_pLayer ? static_cast<long long>(m.m_pLayer->GetRows()) * m.m_pLayer->GetCols() : 0;
  // One start point per 100 cells, at least 1: a layer of 200 x 300 gives 600, no layer gives 1.
  // The product is made in long long to avoid overflow.
  m.m_nStartPoints = static_cast<int>(std::max(1LL, std::min<long long>(cells / 100, INT_MAX)));
  m.m_bColourDisplay = 1;
  // Called once the size, types and start points are set, since it works from the model's fields.
  m.ApplyToRaster();
  m_centringRow = dialog_unsigned(typed.centringRow);
  m_centringCol = dialog_unsigned(typed.centringCol);
  const double height = dialog_real(typed.treeHeight);
  // Differences up to 1.2e-7 count as unchanged and keep the stored height.
  if (std::fabs(height - m_treeHeight) > 1.2e-7) m_treeHeight = height;
  if (typed.matrixType >= 0 && typed.matrixType <= 2) m_matrixType = typed.matrixType;
  for (int t = 0; t < m.m_nNumTypes && t < static_cast<int>(m.m_relativeProb.size()); ++t)
    m.m_relativeProb[t] = 1.0;
  auto pair = [](const std::string& edit, int slider, double stored) {
    return edit_against_slider(edit, slider, stored, abundance_position, abundance_value);
  };
  m_retentionProp = pair(typed.retention, typed.retentionSlider, m_retentionProp);
  m_centring = pair(typed.centring, typed.centringSlider, m_centring);
  m_northing = pair(typed.northing, typed.northingSlider, m_northing);
  m_distribution = pair(typed.distribution, typed.distributionSlider, m_distribution);
  // Without entries there is no first value to edit, and the field is ignored.
  if (!m.m_contagion.empty()) {
    m.m_contagion[0] = pair(typed.contagion, typed.contagionSlider, m.m_contagion[0]);
    for (double& c : m.m_contagion) c = m.m_contagion[0];
  }
  m.m_nContagionMode = 1;
  OnInitDialog();
}

// Points the model at the simulation's global map before loading its cell expression, so the
// variables can then be found there by name. Callers hold the engine gate and take only 1 as
// success.
int VrForm::DeclareGlobals(CDynamicSiteModel& model) {
  model.m_pGlobals = &m_simulation.m_globals;
  return model.LoadCellExpression();  // Generate reads it again
}

int VrForm::OnGenerate() {
  if (!m_pModel) {
    report_error("Error: no variable retention model loaded", nullptr);
    return 0;
  }
  CDynamicSiteModel& m = *m_pModel;
  if (m.m_strCellExprFile.empty()) {
    report_error("The current site model is not a variable retention model", nullptr);
    return 0;
  }
  ApplyToModel();
  int result;
  {
    // A running simulation waits at a safe point while its globals change.
    EngineGate::Hold hold(g_engineGate);
    if (DeclareGlobals(m) != 1) return 0;
    GlobalVarMap& globals = m_simulation.m_globals;
    // The cell's index counted row by row: row 49, column 49 of 100 columns gives 4949. The cast
    // comes first so that the product is not limited to int.
    const double location = static_cast<double>(m_centringRow) * m.m_nCols + m_centringCol;
    const std::pair<const char*, double> written[] = {
        {"TotalNumCells", -1.0},         {"RetentionProp", m_retentionProp},
        {"RetentionNumCells", -1.0},     {"CentringLocation", location},
        {"Centring", m_centring},        {"Northing", m_northing},
        {"Distribution", m_distribution}};
    // The expression must declare every name in the list. A missing one ends the run before
    // Generate; values already written stay, and leaving the block releases the gate.
    for (const auto& [name, value] : written) {
      CGlobalVar* g = find_global(globals, name);
      if (!g) {
        report_error("Error: Cell expression does not contain a variable retention model", nullptr);
        return 0;
      }
      g->SetValue(0, value);
    }
    result = m.Generate();
  }
  m_pDoc->m_strDescription = "Site Model";
  OnInitDialog();
  // The document is marked modified and its views updated only when Generate returned 1.
  if (result == 1) {
    m_pDoc->SetModifiedFlag(1);
    m_pDoc->UpdateAllViews();
  }
  return result == 1 ? 1 : 0;
}

int VrForm::OnComputeStats() {
  CMarboDoc* statsDoc = find_marbo_doc(kStatsDoc);
  // Looked up at each run, because the document may have been opened or closed since the form was
  // made.
  m_pStatsModel = statsDoc ? document_site_model(*statsDoc) : nullptr;
  if (!m_pStatsModel) {
    report_error("The variable retention statistical summary model is not loaded", nullptr);
    return 0;
  }
  CDynamicSiteModel& s = *m_pStatsModel;
  if (s.m_strCellExprFile.empty()) {
    report_error("The current statistical summary model is not a variable retention model",
                 nullptr);
    return 0;
  }
  // The statistics document and its three layers must all be open before anything is changed,
  // since all four are updated at the end.
  CMarboDoc* docs[4] = {statsDoc};
  for (int i = 0; i < 3; ++i) {
    docs[i + 1] = find_marbo_doc(kStatsLayers[i]);
    if (!docs[i + 1]) {
      report_error("The variable retention statistical summary model is not loaded", nullptr);
      return 0;
    }
  }
  if (!m_pModel) {
    report_error("Error: no variable retention model loaded", nullptr);
    return 0;
  }
  ApplyToModel();
  // The statistics cover the pattern's cells, so they take its size, which ApplyToModel has just
  // read from the dialog.
  s.m_nRows = m_pModel->m_nRows;
  s.m_nCols = m_pModel->m_nCols;
  // The order matters: entries 0 to 11 pair with the counts array below, 12 and 14 are the
  // indices, 13 and 15 their maxima.
  static const char* const kResults[] = {
      "NumRetained",        "NumHarvested",          "NumUninfluenced",   "NumInfluenced25",
      "NumInfluenced50",    "NumInfluenced75",       "NumInfluenced100",  "NumDensity0",
      "NumDensity1",        "NumDensity2",           "NumDensity3",       "NumDensity4",
      "InfluenceIndexHarv", "MaxInfluenceIndexHarv", "InfluenceIndexRet", "MaxInfluenceIndexRet"};
  int result;
  double read[16];
  {
    EngineGate::Hold hold(g_engineGate);
    if (DeclareGlobals(s) != 1) return 0;
    GlobalVarMap& globals = m_simulation.m_globals;
    auto write = [&](const char* name, double value) {
      CGlobalVar* g = find_global(globals, name);
      if (g) g->SetValue(0, value);
      return g != nullptr;
    };
    bool complete = write("TreeHeight", m_treeHeight) && write("MatrixType", m_matrixType);
    // Clears the results of an earlier run. After the first missing name nothing more is written.
    for (const char* name : kResults) complete = complete && write(name, 0.0);
    if (!complete) {
      report_error("Error: Stats model is not a variable retention model", nullptr);
      return 0;
    }
    result = s.Generate();
    for (int i = 0; i < 16; ++i) {
      // Looked up again by name because Generate reloads the expression. The gate is still held,
      // so the simulation cannot alter the results before they are copied.
      const CGlobalVar* g = find_global(globals, kResults[i]);
      if (!g) {
        report_error("Error: Model is corrupt", nullptr);
        return 0;
      }
      read[i] = g->GetValue(0);
    }
  }
  int* counts[] = {&m_numRetained,     &m_numHarvested,    &m_numUninfluenced,  &m_numInfluenced25,
                   &m_numInfluenced50, &m_numInfluenced75, &m_numInfluenced100, &m_numDensity0,
                   &m_numDensity1,     &m_numDensity2,     &m_numDensity3,      &m_numDensity4};
  for (int i = 0; i < 12; ++i) *counts[i] = dialog_truncate(read[i]);
  // Both indices are divided by the sum of the two maxima, not each by its own: 12 with maxima 30
  // and 10 gives 0.3.
  const double maximum = read[13] + read[15];
  m_influenceIndexHarv = read[12] / maximum;
  m_influenceIndexRet = read[14] / maximum;
  OnInitDialog();
  if (result != 1) return 0;
  for (CMarboDoc* doc : docs) doc->UpdateAllViews();
  return 1;
}
