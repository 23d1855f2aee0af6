#include "forms/cell_selection.h"

#include <algorithm>

CellPoint g_selectionStart;
CellPoint g_selectionEnd;

CellRange selection_axis(int s, int e) {
  if (s > e) return {e, s - 1};
  return {s, std::max(s, e - 1)};
}

bool selection_is_set() { return g_selectionEnd.x != 0 || g_selectionEnd.y != 0; }
