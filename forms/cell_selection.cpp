/*
 * Turns the two shared corners into inclusive cell ranges and cuts them to a grid. For a value
 * model, the region starts as its own or the whole grid, and is replaced only when a selection
 * applies.
 */
#include "forms/cell_selection.h"

#include <algorithm>

#include "models/value_model.h"

CellPoint g_selectionStart;
CellPoint g_selectionEnd;

CellRange selection_axis(int s, int e) {
  // The larger corner is excluded: 7 to 3 and 3 to 7 both cover 3 to 6, while 5 to 5 covers cell
  // 5.
  if (s > e) return {e, s - 1};
  return {s, std::max(s, e - 1)};
}

bool selection_is_set() { return g_selectionEnd.x != 0 || g_selectionEnd.y != 0; }

bool selection_region(int cols, int rows, CellRegion* region) {
  if (!selection_is_set()) return false;
  const CellRange c = selection_axis(g_selectionStart.x, g_selectionEnd.x);
  const CellRange r = selection_axis(g_selectionStart.y, g_selectionEnd.y);
  if (c.lo >= cols || r.lo >= rows) return false;
  *region = {c.lo, r.lo, std::min(c.hi, cols - 1), std::min(r.hi, rows - 1)};
  return true;
}

void value_region_from_selection(CValueModel& model, bool whole) {
  CellRegion region{model.m_nLeft, model.m_nBottom, model.m_nRight, model.m_nTop};
  if (whole) region = {0, 0, model.m_nCols - 1, model.m_nRows - 1};
  selection_region(model.m_nCols, model.m_nRows, &region);
  model.m_nLeft = region.left;
  model.m_nBottom = region.bottom;
  model.m_nRight = region.right;
  model.m_nTop = region.top;
}
