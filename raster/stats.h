// How the cells of a grid divide among consecutive integer cell types: a diagnostic report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

// Gives the value of the cell at (row, col).
using StatsCellCallback = std::function<void(int row, int col, int32_t* value)>;

// Counts cells of types t0 .. t0 + n - 1 and prints the breakdown to stream; 1, or 0 when the
// counters cannot be allocated.
int pg_display_stats(FILE* stream, int cols, int rows, int n, int t0,
                     const StatsCellCallback& cell);
// The same report written to path (replacing it when newFile is set, else appended); -1 when the
// file cannot be opened.
int pg_write_stats(const char* path, int newFile, int cols, int rows, int n, int t0,
                   const StatsCellCallback& cell);
