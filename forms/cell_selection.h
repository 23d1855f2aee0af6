// The cell selection of the raster views, program-wide: two corners in cell coordinates (x a
// column, y a row). The views set it; the layer tools, histograms and value summaries take
// their default region from it. An end corner of (0, 0) means the whole layer.
#pragma once

struct CellPoint {
  int x = 0;
  int y = 0;
};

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
