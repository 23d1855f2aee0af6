// A plain grid behind the generators' cell callbacks, with a record of the order of writes.
#pragma once

#include <cstdint>
#include <vector>

struct TestGrid {
  int rows = 0;
  int cols = 0;
  std::vector<int> cells;
  std::vector<int> writes;  // cell indices of the writes of values other than -1, in order
};

inline TestGrid g_grid;

inline void grid_reset(int rows, int cols, int fill) {
  g_grid.rows = rows;
  g_grid.cols = cols;
  g_grid.cells.assign(static_cast<size_t>(rows) * cols, fill);
  g_grid.writes.clear();
}

inline int grid_read(int row, int col, int* value) {
  *value = g_grid.cells[static_cast<size_t>(row) * g_grid.cols + col];
  return 0;
}

inline int grid_write(int row, int col, int value) {
  const int i = row * g_grid.cols + col;
  g_grid.cells[i] = value;
  if (value != -1) g_grid.writes.push_back(i);
  return 0;
}

inline int grid_count(int value) {
  int n = 0;
  for (int v : g_grid.cells) n += v == value;
  return n;
}

// Share of horizontally or vertically adjacent pairs of cells that hold the same value.
inline double grid_like_neighbours() {
  int like = 0, pairs = 0;
  for (int r = 0; r < g_grid.rows; ++r) {
    for (int c = 0; c < g_grid.cols; ++c) {
      const int v = g_grid.cells[r * g_grid.cols + c];
      if (c + 1 < g_grid.cols) ++pairs, like += v == g_grid.cells[r * g_grid.cols + c + 1];
      if (r + 1 < g_grid.rows) ++pairs, like += v == g_grid.cells[(r + 1) * g_grid.cols + c];
    }
  }
  return pairs ? static_cast<double>(like) / pairs : 0.0;
}
