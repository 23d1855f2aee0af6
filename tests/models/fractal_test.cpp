// The fractal generator and the fractal model: control points and corners, type bounds,
// concavity damping, the once-per-call zero warning, refusal of bad input, the random
// triangulation variant, and loading and generating through the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "models/fractal_model.h"
#include "raster/raster.h"
#include "runtime/random.h"
#include "tests/models/grid_fixture.h"
#include "tests/runtime/log_capture.h"

namespace {

// Runs the fractal generator on the plain test grid, then once more through the fractal model and
// a raster layer. A helper seeds the random numbers, resets the grid and calls the generator, so a
// test differs from the defaults just in the parameters it changes. Control points live in a
// linked list whose head and count are updated together and freed when the owning list goes out of
// scope. Results are judged by the grid's cells, its record of writes and the captured log.
struct PointList {
  FractalControlPoint* head = nullptr;
  int count = 0;
  ~PointList() { fractal_clear_control_points(&count, &head); }
  void add(int row, int col, int value) {
    fractal_add_control_point(row, col, value, &count, &head);
  }
};

struct Params {
  int rows = 50, cols = 60, types = 10, min = 0;
  double degree = 1.0, ratio = 0.6, threshold = 0.0, slope = 0.0;
  int randomTri = 0;
};

int run(const Params& p, const FractalControlPoint* points, int seed) {
  random_set_seed(seed);
  // The fill of -1 lies below the types of the tests that check the range, so a cell the generator
  // skipped is counted by count_outside.
  grid_reset(p.rows, p.cols, -1);
  // The generator takes the column count before the row count, the reverse of grid_reset.
  return fractal_generate(p.cols, p.rows, p.types, p.min, p.degree, p.ratio, p.threshold, p.slope,
                          p.randomTri, points, grid_read, grid_write);
}

int count_outside(int lo, int hi) {
  return static_cast<int>(std::count_if(g_grid.cells.begin(), g_grid.cells.end(),
                                        [&](int v) { return v < lo || v > hi; }));
}

using FractalTest = LogCaptureTest;

TEST_F(FractalTest, EveryCellGetsATypeInRange) {
  struct Case {
    Params p;
    const char* what;
  } cases[] = {
      {Params{}, "midpoints"},
      {Params{.rows = 100, .cols = 100, .types = 50, .min = 3}, "square, offset types"},
      {Params{.rows = 1, .cols = 40}, "one row"},
      {Params{.rows = 33, .cols = 2}, "two columns"},
      {Params{.rows = 45, .cols = 70, .randomTri = 1}, "random triangulation"},
      {Params{.degree = 3.0, .ratio = 0.9, .threshold = 0.4, .slope = 2.0}, "damped"},
  };
  for (const Case& c : cases) {
    PointList pts;
    // Integer division keeps the point inside narrow maps too: 1 x 40 gives row 0, column 13, and
    // 33 x 2 gives row 16, column 0.
    pts.add(c.p.rows / 2, c.p.cols / 3, c.p.min + 1);
    for (int seed : {1, 2}) {
      ASSERT_EQ(run(c.p, pts.head, seed), 1) << c.what;
      EXPECT_EQ(count_outside(c.p.min, c.p.min + c.p.types - 1), 0) << c.what;
    }
    // The grid still holds the map of seed 2, the last one in the loop, so the repeat below must
    // use seed 2 as well.
    const std::vector<int> first = g_grid.cells;
    run(c.p, pts.head, 2);
    EXPECT_EQ(g_grid.cells, first) << c.what << ": not reproducible";
  }
}

TEST_F(FractalTest, ControlPointsAreClampedAndReplaceTheirCorner) {
  PointList pts;
  // The types run from 0 to 9, so 200 is pulled down to 9 and -50 up to 0. This first point sits
  // on a corner of the map, where the generator would otherwise place a vertex of its own.
  pts.add(0, 0, 200);
  pts.add(20, 30, -50);
  Params p;
  p.types = 10;
  p.min = 0;
  for (int seed : {1, 2, 3}) {
    ASSERT_EQ(run(p, pts.head, seed), 1);
    EXPECT_EQ(g_grid.cells[0], 9);
    EXPECT_EQ(g_grid.cells[20 * p.cols + 30], 0);
    // Written once: no corner vertex was added on top of the control point.
    EXPECT_EQ(std::count(g_grid.writes.begin(), g_grid.writes.end(), 0), 1);
  }
}

TEST_F(FractalTest, OneTypeFillsTheMinimum) {
  Params p;
  p.types = 1;
  p.min = 4;
  PointList pts;
  // With one type the range is 4 to 4, so even a control value of 99 ends up as 4.
  pts.add(10, 10, 99);
  ASSERT_EQ(run(p, pts.head, 9), 1);
  EXPECT_EQ(count_outside(4, 4), 0);
}

TEST_F(FractalTest, AThresholdOfZeroSwitchesDampingOff) {
  Params plain;
  plain.ratio = 0.8;
  Params slopeOnly = plain;
  slopeOnly.slope = 5.0;
  Params damped = slopeOnly;
  // This third setting shows that the slope does matter once the threshold is above 0; without it,
  // the equality of the first two maps would prove little.
  damped.threshold = 0.5;
  PointList pts;
  pts.add(25, 30, 9);
  run(plain, pts.head, 4);
  const std::vector<int> a = g_grid.cells;
  run(slopeOnly, pts.head, 4);
  EXPECT_EQ(g_grid.cells, a);
  run(damped, pts.head, 4);
  EXPECT_NE(g_grid.cells, a);
}

TEST_F(FractalTest, ZeroWarningAtMostOncePerCall) {
  Params p;
  p.types = 2;
  p.min = 0;
  // The second call must warn again, so the once-only state belongs to a call and not to the
  // process. This relies on take_log emptying the log between the calls.
  for (int call = 0; call < 2; ++call) {
    ASSERT_EQ(run(p, nullptr, 5 + call), 1);
    // More than ten zeros make sure that a single message means suppression, and not that there
    // was a single zero to report.
    ASSERT_GT(std::count(g_grid.cells.begin(), g_grid.cells.end(), 0), 10);
    const std::string log = take_log();
    const size_t first = log.find("Putting out a zero");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Putting out a zero", first + 1), std::string::npos);
  }
}

TEST_F(FractalTest, BadInputIsRefusedBeforeAnyWrite) {
  // The cases sit just past the limits: row 50 of rows 0 to 49, column -1, no types, no rows. Five
  // types from -3 run up to 1 and so include -1, the value the grid uses for an unassigned cell.
  struct Case {
    Params p;
    int row, col;
    const char* message;
  } cases[] = {
      {Params{}, 50, 0, "lies outside the 50 x 60 map"},
      {Params{}, 0, -1, "lies outside"},
      {Params{.types = 5, .min = -3}, 1, 1, "include -1"},
      {Params{.types = 0}, 1, 1, "needs cells and types"},
      {Params{.rows = 0}, 0, 0, "needs cells and types"},
  };
  for (const Case& c : cases) {
    PointList pts;
    pts.add(c.row, c.col, 1);
    EXPECT_EQ(run(c.p, pts.head, 1), -1) << c.message;
    EXPECT_TRUE(g_grid.writes.empty()) << c.message;
    EXPECT_NE(take_log().find(c.message), std::string::npos) << c.message;
  }
  PointList many;
  // The loop adds one point more than the limit. The remainders keep the points inside the 50 x 60
  // map, so their number is the sole reason for refusal.
  for (int i = 0; i <= kMaxFractalControlPoints; ++i) many.add(i % 50, i % 60, 1);
  EXPECT_EQ(run(Params{}, many.head, 1), -1);
  EXPECT_NE(take_log().find("Too many control points"), std::string::npos);
}

TEST_F(FractalTest, DegreeConcentratesTheDisplacement) {
  // With a larger degree the random factor lies nearer 0, so neighbouring cells differ less.
  auto roughness = [](double degree) {
    Params p;
    p.rows = p.cols = 80;
    // Many types make small height differences visible as different cell values.
    p.types = 200;
    p.ratio = 0.9;
    p.degree = degree;
    run(p, nullptr, 13);
    long sum = 0;
    // Sums the steps between horizontal neighbours, 80 rows of 79 pairs. Both calls use seed 13,
    // so the degree is the one thing that differs.
    for (int r = 0; r < p.rows; ++r)
      for (int c = 0; c + 1 < p.cols; ++c)
        sum += std::abs(g_grid.cells[r * p.cols + c] - g_grid.cells[r * p.cols + c + 1]);
    return sum;
  };
  EXPECT_LT(roughness(4.0), roughness(1.0));
}

// The reader is installed as a plain function and cannot capture locals, so the test tells it
// through this global how many points to add.
int g_points_in_file = 0;
int fractal_reader(const char*, const char*, int type, CLandscapeModel* model, int, int,
                   const StringVarMap*, int, CGlobalVar*, int) {
  // The downcast below is valid only for a fractal model, which is what type 3 means here.
  EXPECT_EQ(type, 3);
  auto* m = static_cast<CFractalModel*>(model);
  for (int i = 0; i < g_points_in_file; ++i)
    fractal_add_control_point(i, i, 1, &m->m_nControlPoints, &m->m_pControlPoints);
  return 1;
}

TEST_F(FractalTest, ModelLoadsGeneratesAndDropsOldPoints) {
  CSRaster layer;
  CFractalModel m;
  EXPECT_EQ(m.m_nModelType, 3);
  EXPECT_EQ(m.m_dDegree, 0.0);
  EXPECT_EQ(m.m_dRatio, 0.0);
  EXPECT_EQ(m.m_pControlPoints, nullptr);
  m.m_pLayer = &layer;
  m.m_nRows = 30;
  m.m_nCols = 40;
  m.m_nMaxType = 19;
  m.SetNumTypes(20);
  m.m_dDegree = 1.0;
  m.m_dRatio = 0.5;
  // The value 7 lies within 0 to 19, so it is not clamped and must appear unchanged at row 5,
  // column 5.
  fractal_add_control_point(5, 5, 7, &m.m_nControlPoints, &m.m_pControlPoints);
  ASSERT_EQ(m.Generate(), 1);
  EXPECT_EQ(layer.IsValid(), 1);
  EXPECT_EQ(layer.GetCell(5, 5), 7);
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 40; ++c) ASSERT_TRUE(layer.GetCell(r, c) >= 0 && layer.GetCell(r, c) <= 19);

  set_model_file_reader(fractal_reader);
  m.m_strModelFile = "x.fm";
  // A file without points must still drop the point added by hand above; otherwise the later load
  // of two points would leave three.
  g_points_in_file = 0;
  EXPECT_EQ(m.LoadFromFile(1, 1), 1);
  EXPECT_EQ(m.m_pControlPoints, nullptr);
  EXPECT_EQ(m.m_nControlPoints, 0);
  g_points_in_file = 2;
  EXPECT_EQ(m.LoadFromFile(1, 1), 1);
  EXPECT_EQ(m.m_nControlPoints, 2);
  // The installed reader outlives the test, so it is taken out again.
  set_model_file_reader(nullptr);

  // A point outside the layer fails the generation; the layer is not marked valid.
  fractal_add_control_point(30, 0, 1, &m.m_nControlPoints, &m.m_pControlPoints);
  EXPECT_EQ(m.Generate(), -1);
  // The flag was 1 after the first generation, so a stale value would show here.
  EXPECT_EQ(layer.IsValid(), 0);
}

}  // namespace
