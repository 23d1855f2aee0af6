// The fractal model: generates a fractal landscape into the layer of its document from its
// fractal parameters and control points. Every document embeds one, bound to its layer. It has
// no model-file writer of its own.
#pragma once

#include "models/fractal_generator.h"
#include "models/spatial_model.h"

class CRasterDoc;

class CFractalModel : public CSpatialModel, public CDynamicModel {
 public:
  CFractalModel();
  // Frees the control points.
  ~CFractalModel() override;

  // 1 generated, -1 failed (the cells written so far stay; the layer is not marked valid).
  int Generate() override;
  // The generator alone over the current raster: the layer filled with -1, then the fractal
  // generator with the model's values, nothing checked. The generator's result.
  int GenerateCells();
  // Drops the control points, then reads the model file as a fractal model (the reader adds
  // the file's points).
  int LoadFromFile(int reportErrors, int readerOption);
  // Schedules the regeneration of the layer after the output frequency (a trigger when it is
  // not above 0); each regeneration schedules the next. 1.
  int BeginRun(int run) override;

  double m_dDegree = 0.0;
  double m_dRatio = 0.0;
  double m_dConcavityThreshold = 0.0;
  double m_dConcavitySlope = 0.0;
  int m_bRandomTriangulation = 0;
  int m_nControlPoints = 0;
  FractalControlPoint* m_pControlPoints = nullptr;  // owned
  CRasterDoc* m_pDoc = nullptr;                     // not owned; set by the document
};
