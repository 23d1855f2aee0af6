// The cell selection shared by every raster view and the tools that take their default region
// from it (the layer tools, histograms and value summaries). User-interface thread only.
#pragma once

// x is the column, y the row (row 0 the southern edge).
struct CellPoint {
  int x = 0;
  int y = 0;
  bool operator==(const CellPoint&) const = default;
};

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

// A rectangle of cells, bounds included.
struct CellRegion {
  int left;
  int bottom;
  int right;
  int top;
};
// The selection on a layer of cols x rows, cut to the layer; false, leaving region as it is,
// when nothing is selected or the selection starts outside the layer.
bool selection_region(int cols, int rows, CellRegion* region);

class CValueModel;
// A value model's region (m_nLeft, m_nBottom, m_nRight, m_nTop) from the selection on its
// m_nCols x m_nRows grid. Without such a selection the region becomes the whole grid when
// whole is set, else it stays as it is.
void value_region_from_selection(CValueModel& model, bool whole);
