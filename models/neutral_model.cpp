// The neutral model: generation into the bound layer and the neutral model file.

#include "models/neutral_model.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "models/model_hooks.h"
#include "models/model_text.h"
#include "models/neutral_generator.h"
#include "raster/current_raster.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

// Generates a categorical layer from class proportions and contagion, and writes the parameters to
// a text file. Generate sizes and checks the layer, GenerateCells runs one of two generators, and
// MarkGenerated receives the outcome. The generators reach cells through the current-raster
// callbacks and not through m_pLayer, so the layer must be the current raster by then.
CNeutralModel::CNeutralModel() {
  m_nModelType = 1;
  CSpatialModel::Reset();
}

CNeutralModel::~CNeutralModel() { model_neutral_closing(this); }

int CNeutralModel::Generate() {
  if (!m_pLayer) {
    report_error("The neutral model has no layer to generate into", nullptr);
    return -1;
  }
  ApplyToRaster();
  if (!m_pLayer->Allocate() || !LayerFitsModel()) return -1;
  if (CheckTypeRange() != 1) return -1;
  // The generators build a classes x classes matrix, so the count is checked here, before any cell
  // is drawn.
  if (m_nNumTypes > kMaxNeutralClasses) {
    char text[160];
    std::snprintf(text, sizeof text, "Too many types for a neutral landscape: %d (at most %d)",
                  m_nNumTypes, kMaxNeutralClasses);
    report_error(text, nullptr);
    return -1;
  }
  return MarkGenerated(GenerateCells());
}

int CNeutralModel::GenerateCells() {
  // The scan normalises m_relativeProb in place: 2, 1, 1 becomes 0.5, 0.25, 0.25 and stays so in
  // the model. Start points and exact proportions reach the spread alone.
  if (m_bOldModel)
    return nm_generate_old(m_nCols, m_nRows, m_nNumTypes, m_nMinType, m_relativeProb.data(),
                           m_nContagionMode, m_contagion.data(), get_current_cell,
                           set_current_cell);
  return nm_generate(m_nCols, m_nRows, m_nNumTypes, m_nMinType, m_nStartPoints,
                     m_relativeProb.data(), m_nContagionMode, m_contagion.data(),
                     m_bExactProportions, get_current_cell, set_current_cell);
}

int CNeutralModel::LoadFromFile(int reportErrors, int readerOption) {
  m_nModelType = 1;
  return CSpatialModel::LoadFromFile(reportErrors, readerOption);
}

int CNeutralModel::WriteModel() {
  if (m_strModelFile.empty()) return 0;
  std::string text = "Neutral Model\nName: " + m_strName + "\n";
  model_append_spatial_lines(text, *this, "Start Points");
  model_append_list(text, "Relative Probability\t: ", m_relativeProb, m_nNumTypes);
  model_append_list(text, "Contagion\t: ", m_contagion, m_nNumTypes);

  return model_write_text(m_strModelFile, text);
}
