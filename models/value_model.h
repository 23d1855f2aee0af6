// The value model: summarises a cell expression over a rectangle of cells (optionally only the
// cells its region test passes) into one number by one operation, and writes the value model
// file (.vm). It has no layer of its own: its size comes from the first mapped layer document.
//
// summarize_region also serves the histograms. User-interface thread, except the scheduled
// evaluations of the dynamic form.
#pragma once

#include <cstdint>
#include <string>

#include "engine/landscape_model.h"
#include "expr/cell_expression.h"

// Operations, as function-kind codes.
inline constexpr int kValueAtCell = 21;
inline constexpr int kValueSum = 139;
inline constexpr int kValueProduct = 140;
inline constexpr int kValueGeometricMean = 142;
inline constexpr int kValueMean = 143;
inline constexpr int kValueMin = 144;
inline constexpr int kValueMax = 145;

// Columns left to right and rows bottom to top, both inclusive, clamped to the registry's
// grid. Operation 21 gives the value at (left, bottom); any code not listed gives the mean.
// 1 with *result set, or 0 (nothing stored) when the single cell fails the region test.
int summarize_region(int left, int bottom, int right, int top, int operation, CellExpression* ce,
                     double* result);

// Evaluates the expression at every cell of the registry's grid that passes its region test,
// rows bottom to top and columns left to right, and hands the values to visit in that order,
// n at a time (a run of cells evaluated by blocks, or one). The number of cells visited.
int64_t evaluate_each_cell(CellExpression* ce,
                           void (*visit)(void* data, const double* values, int n), void* data);

class CValueModel : public CLandscapeModel, public CLayerModel {
 public:
  CValueModel();
  ~CValueModel() override;

  // The landscape reset; the cell expression becomes a bare ONE; a right or top of -1 becomes
  // the last column or row. 1.
  int Reset() override;
  // Takes the size of the first mapped layer document, loads the cell expression, attaches
  // the mapped layers and the known globals. 1 or 0.
  int Prepare();
  // Prepare, summarise into m_dResult, free the cell expression. 1 evaluated, 0 not (the
  // previous result stays).
  int Evaluate();
  // Reads the cell-expression file (none: a bare ONE); a failed read gives 0 with
  // reportErrors, else goes on with what was read. Validates, maps new layer variables to
  // "<unassigned>" and checks or adds its globals. 1 or 0.
  int LoadCellExpression(int reportErrors);
  // Reads the model file as a value model. The reader's result.
  int LoadFromFile(int reportErrors, int readerOption);
  // Writes the value model file to the model-file path. 1 written, 0 not.
  int WriteInfo();

  double m_dResult = 0.0;
  int m_nLeft = 0;
  int m_nBottom = 0;
  int m_nRight = -1;
  int m_nTop = -1;
  int m_nOperation = kValueMax;
  std::string m_strCellExprFile;
  CellExpression m_cellExpr;
  std::string m_strExpression = "= Var";
  std::string m_strDecision = "TRUE";
  GlobalVarMap* m_pGlobals = nullptr;  // not owned; set by the owner
};
