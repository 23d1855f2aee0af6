/*
 * Tallies a grid's cells by type and prints the result as text. pg_write_stats only opens and
 * closes the file around pg_display_stats, so both give the same report. Cells come one at a time
 * through the callback, row by row.
 */
#include "raster/stats.h"

#include <new>
#include <string>
#include <vector>

#include "runtime/error_report.h"

int pg_display_stats(FILE* stream, int cols, int rows, int n, int t0,
                     const StatsCellCallback& cell) {
  std::vector<int> counts;
  try {
    // Takes a negative n out through the handler below; cast to size_t it would raise
    // std::length_error, which that handler does not catch.
    if (n < 0) throw std::bad_alloc();
    counts.assign(static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    log_text("pg_display_stats: allocation error\n");
    return 0;
  }
  if (rows < 0) rows = 0;
  if (cols < 0) cols = 0;
  int outside = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      int32_t v = 0;
      cell(r, c, &v);
      // Widened so that the subtraction cannot overflow. With t0 = 1 and n = 3, value 3 gives
      // index 2 and value 4 falls outside.
      const int64_t i = static_cast<int64_t>(v) - t0;
      if (i >= 0 && i < n) ++counts[static_cast<size_t>(i)];
      else ++outside;
    }
  }
  // Out-of-range cells count here too, so the percentages may sum to less than 100. One cell in 8
  // prints (100 + 4) / 8 = 13.
  const int64_t total = static_cast<int64_t>(rows) * cols;
  std::fputs("Percentage breakdown of cell types:\n", stream);
  for (int i = 0; i < n; ++i) {
    // Rounded half up; a grid without cells prints 0.
    const int64_t percent =
        total > 0 ? (counts[static_cast<size_t>(i)] * 100LL + total / 2) / total : 0;
    std::fprintf(stream, "  type: %2d   count: %5d    percent: %d\n", t0 + i,
                 counts[static_cast<size_t>(i)], static_cast<int>(percent));
  }
  std::fprintf(stream, "number of types out of range: %d\n", outside);
  return 1;
}

int pg_write_stats(const char* path, int newFile, int cols, int rows, int n, int t0,
                   const StatsCellCallback& cell) {
  FILE* f = std::fopen(path, newFile ? "w" : "a");
  if (!f) {
    const std::string text = std::string("\nERROR opening file: ") + (path ? path : "") + "\n";
    log_text(text.c_str());
    return -1;
  }
  const int result = pg_display_stats(f, cols, rows, n, t0, cell);
  std::fclose(f);
  return result;
}
