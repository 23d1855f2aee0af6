// The cell selection shared by every raster view and the tools that take their default region
// from it. User-interface thread only.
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
