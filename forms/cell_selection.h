// The cell selection shared by every raster view and the tools that take their default region
// from it (the layer tools, histograms and value summaries). User-interface thread only.
#pragma once

#include "raster/view_state.h"  // CellPoint

// Both (0, 0) at start; an end of (0, 0) stands for the whole layer, which the next drawing
// view makes (columns, rows).
extern CellPoint g_selectionStart;
extern CellPoint g_selectionEnd;

// One axis of the selection as the cells it covers: the corners bound a half-open range of
// at least one cell, whichever way it was dragged.
struct CellRange {
  int lo;
  int hi;
};
CellRange selection_axis(int start, int end);
// False while the end corner is (0, 0): nothing is selected.
bool selection_is_set();
