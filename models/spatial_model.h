// The base of the pattern models that generate a categorical layer (neutral, fractal,
// site-specific): the size of the map, the range of types, the start points, the choice of the
// older scan generators, a relative probability and a contagion value per type, and the colour
// display of the bound layer. Generators read and write the layer only through the
// current-raster callbacks of raster/current_raster.h (get_current_cell, set_current_cell).
//
// User-interface thread for everything but the scheduled regenerations of the dynamic forms.
#pragma once

#include <vector>

#include "models/model_bases.h"

class CSRaster;

// Type counts beyond this are refused (the per-type arrays would not fit in memory).
inline constexpr int kMaxSpatialTypes = 1 << 20;
// Type counts beyond this are refused for a full contagion table (types x types values).
inline constexpr int kMaxContagionTableTypes = 4096;

// A generator's cell callbacks: the reader stores the cell's value in *value; the writer stores
// value in the cell. Results are not examined.
using CellReader = int (*)(int row, int col, int* value);
using CellWriter = int (*)(int row, int col, int value);

class CSpatialModel : public CLandscapeModel {
 public:
  CSpatialModel();
  ~CSpatialModel() override;

  // Takes size, type range and colour display from the bound layer, derives the number of
  // types and, when it changed, resizes the arrays (new probabilities 1.0, every contagion
  // value 1.0, contagion mode 1). 1, or 0 after a message when an array cannot be resized.
  int Reset() override;
  // Generates into the bound layer; the base generates nothing and returns 0.
  virtual int Generate() { return 0; }

  // Pushes size, colour display and type range to the layer, chooses its integer cell type
  // from the range and sizes the arrays to the number of types (new entries 1.0).
  void ApplyToRaster();
  // Reads the model file, then sizes and allocates the layer for the model and reads the GRASS
  // colour rules and category labels named after the model. A negative reader result is
  // returned at once; 0 when the layer cannot be allocated; else the reader's result.
  int LoadFromFile(int reportErrors, int readerOption);

  int GetNumTypes() const { return m_nNumTypes; }
  void SetNumTypes(int n) { m_nNumTypes = n; }
  // Makes room for a full contagion table (number of types squared values, new ones 1.0) and
  // sets contagion mode 2. 1, or 0 after a message when the table is too large.
  int AllocateContagionTable();
  // Frees both arrays.
  void FreeArrays();

  // Before a generation: at least one type ("There must be at least one feature specified"),
  // the maximum type mended to minimum + types - 1 when they disagree (reported), arrays that
  // cover the types, and finite relative probabilities that are not negative. 1, or -1 after
  // the message.
  int CheckTypeRange();
  // Non-zero when the arrays hold what the contagion mode and the number of types need.
  int ArraysFit() const;
  // Non-zero when the layer's cells are allocated for the model's rows and columns and are the
  // current raster, so that the cell callbacks stay inside the layer. Reports when not.
  int LayerFitsModel() const;
  // A generator's result; 1 marks the layer valid and modified.
  int MarkGenerated(int result);

  CSRaster* m_pLayer = nullptr;  // not owned; bound by the document
  int m_bColourDisplay = 1;
  int m_nMinType = 0;
  int m_nMaxType = 0;
  int m_nStartPoints = 10;
  int m_bOldModel = 0;
  int m_nNumTypes = 1;
  // 0 no contagion, 1 one value per type, 2 a full table of types x types values.
  int m_nContagionMode = 1;
  std::vector<double> m_relativeProb;
  std::vector<double> m_contagion;

 protected:
  // Both arrays to n entries (the contagion array to n x n in mode 2); entries from first on
  // become 1.0. 1, or 0 after the message of the array that failed.
  int ResizeArrays(int n, int first);
};
