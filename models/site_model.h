// The site-specific model: a categorical layer whose type probabilities at each cell come from
// a cell-expression file that may read other layers (mapped to open documents through the
// variable-to-view map) and global variables, optionally mixed with contagion. The cell
// expression is read afresh before every generation and freed after it. Written back as the
// site-specific model file (.sm).
//
// User-interface thread, except the scheduled regenerations of the dynamic form.
#pragma once

#include <string>

#include "expr/cell_expression.h"
#include "models/spatial_model.h"

class CSiteModel : public CSpatialModel, public CLayerModel {
 public:
  CSiteModel();
  ~CSiteModel() override;

  // The spatial reset; the cell expression becomes a bare ONE. 1.
  int Reset() override;
  // Sizes and allocates the layer, checks the types, loads the cell expression, transfers
  // georeferencing, lends the model's probabilities as type weights to a CLASSIFIED_DIST
  // without coefficients, attaches the mapped layers and the known globals. 1 prepared, 0
  // failed, -1 no usable types.
  int Prepare();
  // Prepare, then the scan (old model) or spread generator; the layer is marked valid and
  // modified on success; the cell expression is freed. The generator's result (1 or 0), or
  // Prepare's failing result.
  int Generate() override;
  // The generator alone (the older scan or the spread) over the current raster with the
  // prepared cell expression, nothing checked. The generator's result.
  int GenerateCells();
  // Reads the cell-expression file (none: an empty expression, every cell the minimum type),
  // validates it, maps new layer variables to "<unassigned>", adds the "scratchVar" local as
  // the type variable of a classified distribution and checks or adds its globals. 1 or 0.
  int LoadCellExpression();
  // Copies the georeference of the first mapped document that has one into a model without
  // one. 1, or 0 when a mapped document is not open.
  int TransferGeoreferencing();
  // Reads the model file as a site-specific model; with transferGeoreferencing a failed
  // transfer gives 0, else the reader's result.
  int LoadFromFile(int transferGeoreferencing, int reportErrors, int readerOption);
  // Writes the site-specific model file to the model-file path. 1 written, 0 not.
  int WriteModel() override;
  // Releases the lent weights (the model's array stays).
  void ReturnWeights();

  std::string m_strCellExprFile;
  CellExpression m_cellExpr;
  int m_bWeightsBorrowed = 0;
  GlobalVarMap* m_pGlobals = nullptr;  // not owned; set by the owner
};

// Attaches every global of the map whose name the registry knows (skipping names for which
// skip returns true) to its entry, retrying with fallback labels when given. 1, or 0 after
// "Registering global variable %s." or "Cannot convert a global constant (%s) to a global
// variable.".
int model_attach_globals(Registry* registry, const GlobalVarMap& globals,
                         bool (*skip)(const std::string& name), CLegend* fallbackLabels);
// A cell expression just read: validated ("Invalid cell expression"), its registry sized to
// the model's grid, and its layer variables that the map lacks mapped to "<unassigned>".
// 1 or 0.
int model_settle_expression(CellExpression* ce, int rows, int cols, CLayerModel& views);
// Gives a cell expression that no file supplies an empty registry and its frame. 1, or 0 after
// "Creating cell expression; memory problem".
int model_empty_expression(CellExpression* ce);
// Checks every named global variable of the registry against the map (fewer elements in the
// map than channels in the registry is an error) and adds the missing ones. 1 or 0 (module
// "MarboGlobalVars").
int model_check_globals(const Registry* registry, GlobalVarMap* globals);
