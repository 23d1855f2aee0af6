// The fractal model: generation into the bound layer.

#include "models/fractal_model.h"

#include "raster/current_raster.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

CFractalModel::CFractalModel() { m_nModelType = 3; }

CFractalModel::~CFractalModel() {
  fractal_clear_control_points(&m_nControlPoints, &m_pControlPoints);
}

int CFractalModel::Generate() {
  if (!m_pLayer) {
    report_error("The fractal model has no layer to generate into", "FractalModel");
    return -1;
  }
  ApplyToRaster();
  if (!m_pLayer->Allocate() || !LayerFitsModel()) return -1;
  m_pLayer->SetIntensityRamp(0.3f, 0, -1);
  return MarkGenerated(GenerateCells());
}

int CFractalModel::GenerateCells() {
  // The generator takes -1 as a cell not yet set, so without this fill the values of an earlier
  // landscape would count as already placed.
  m_pLayer->Fill(-1.0);
  return fractal_generate(m_nCols, m_nRows, m_nNumTypes, m_nMinType, m_dDegree, m_dRatio,
                          m_dConcavityThreshold, m_dConcavitySlope, m_bRandomTriangulation,
                          m_pControlPoints, get_current_cell, set_current_cell);
}

int CFractalModel::LoadFromFile(int reportErrors, int readerOption) {
  m_nModelType = 3;
  // The reader adds the file's points to whatever the list holds, so old points have to go first
  // or both sets would mix. They are gone even when the load then fails.
  fractal_clear_control_points(&m_nControlPoints, &m_pControlPoints);
  return CSpatialModel::LoadFromFile(reportErrors, readerOption);
}
