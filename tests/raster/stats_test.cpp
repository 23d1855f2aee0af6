/*
 * Checks the report that counts grid cells by type number, both as text on a stream and as a file
 * that is replaced or appended to. Cells come from a callback, which grid() builds from a list of
 * values, and report() catches the stream output in memory so that whole reports can be compared
 * as strings. Failures are checked by their return values and by the logged text.
 */
#include "raster/stats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/error_report.h"

namespace {

// A rows x cols grid given row by row.
StatsCellCallback grid(const std::vector<int>& values, int cols) {
  // The lambda holds its own copy of the values, so it can outlive the list passed in.
  return [values, cols](int row, int col, int32_t* v) { *v = values[row * cols + col]; };
}

std::string report(int cols, int rows, int n, int t0, const StatsCellCallback& cell, int* result) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  *result = pg_display_stats(f, cols, rows, n, t0, cell);
  // The buffer and length are up to date only after a flush or close, so the stream is closed
  // before the string is built. The buffer is then ours to free.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(StatsTest, BreakdownLines) {
  int result = 0;
  // Three types from 1 on cover 1 to 3, so the 5 is out of range. It still counts in the total:
  // two of four cells make 50 percent.
  EXPECT_EQ(report(2, 2, 3, 1, grid({1, 1, 2, 5}, 2), &result),
            "Percentage breakdown of cell types:\n"
            "  type:  1   count:     2    percent: 50\n"
            "  type:  2   count:     1    percent: 25\n"
            "  type:  3   count:     0    percent: 0\n"
            "number of types out of range: 1\n");
  EXPECT_EQ(result, 1);
  // Percentages are rounded half up.
  EXPECT_EQ(report(3, 1, 2, 0, grid({0, 1, 1}, 3), &result),
            "Percentage breakdown of cell types:\n"
            "  type:  0   count:     1    percent: 33\n"
            "  type:  1   count:     2    percent: 67\n"
            "number of types out of range: 0\n");
  // A grid without cells prints 0 percent.
  EXPECT_EQ(report(0, 4, 1, -2, grid({}, 0), &result),
            "Percentage breakdown of cell types:\n"
            "  type: -2   count:     0    percent: 0\n"
            "number of types out of range: 0\n");
  // Values far from t0 do not wrap into range.
  const std::string far = report(1, 1, 1, INT32_MAX, grid({INT32_MIN}, 1), &result);
  EXPECT_EQ(far.substr(far.find("number")), "number of types out of range: 1\n");
}

TEST(StatsTest, FileIsReplacedOrAppended) {
  const char* path = "stats_report.txt";
  const auto cell = grid({7}, 1);
  // The second argument chooses between a new file (1) and appending (0). Starting with 1 also
  // discards a file left by an aborted run.
  EXPECT_EQ(pg_write_stats(path, 1, 1, 1, 1, 7, cell), 1);
  EXPECT_EQ(pg_write_stats(path, 0, 1, 1, 1, 7, cell), 1);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  const std::string one =
      "Percentage breakdown of cell types:\n"
      "  type:  7   count:     1    percent: 100\n"
      "number of types out of range: 0\n";
  EXPECT_EQ(text.str(), one + one);
  EXPECT_EQ(pg_write_stats(path, 1, 1, 1, 1, 7, cell), 1);
  std::stringstream again;
  again << std::ifstream(path).rdbuf();
  EXPECT_EQ(again.str(), one);
  std::remove(path);
}

TEST(StatsTest, FailuresAreLogged) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* log = open_memstream(&buf, &len);
  // Both streams are the same buffer, so the messages arrive in call order.
  log_init("Marbo", log, log);
  EXPECT_EQ(pg_write_stats("no/such/folder/x.txt", 1, 1, 1, 1, 0, grid({0}, 1)), -1);
  int result = 1;
  report(1, 1, -1, 0, grid({0}, 1), &result);
  EXPECT_EQ(result, 0);
  // The logger has to drop the stream before it is closed.
  log_init("Marbo", nullptr, nullptr);
  std::fclose(log);
  EXPECT_EQ(std::string(buf, len),
            "\nERROR opening file: no/such/folder/x.txt\npg_display_stats: allocation error\n");
  std::free(buf);
}

}  // namespace
