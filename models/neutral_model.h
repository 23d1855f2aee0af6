// The neutral model: generates a categorical layer whose classes follow relative proportions
// and contagion, with no dependence on other layers, and writes its model file (.nm). Every
// document embeds one, bound to its layer.
#pragma once

#include "models/spatial_model.h"

class CRasterDoc;

class CNeutralModel : public CSpatialModel, public CDynamicModel {
 public:
  CNeutralModel();
  // Closes an open generator dialog first (model_neutral_closing).
  ~CNeutralModel() override;

  // 1 generated, 0 the generator failed (the layer is not marked valid), -1 not started.
  int Generate() override;
  // The generator alone (the older scan or the spread) over the current raster with the
  // model's values, nothing checked. The generator's result.
  int GenerateCells();
  // Reads the model file as a neutral model (CSpatialModel::LoadFromFile).
  int LoadFromFile(int reportErrors, int readerOption);
  // Schedules the regeneration of the layer after the output frequency (a trigger when it is
  // not above 0); each regeneration schedules the next. 1.
  int BeginRun(int run) override;
  // Writes the neutral model file to the model-file path. 1 written, 0 not written.
  int WriteModel() override;

  int m_bExactProportions = 0;
  CRasterDoc* m_pDoc = nullptr;  // not owned; set by the document
};
