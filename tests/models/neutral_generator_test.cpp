// The neutral landscape generators: class proportions, contagion, the spreading order of the
// exact-proportion frontier (checked against a plain linear-search rendering of the same
// rules), and the older serpentine scan.

#include "models/neutral_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "eval/contagion.h"
#include "runtime/random.h"
#include "tests/models/grid_fixture.h"
#include "tests/runtime/log_capture.h"

namespace {

// The spreading generator written the slow way: every frontier look-up searches the range.
struct SlowFrontier {
  // All frontier cells in one array. In exact mode they are grouped by bucket, 0 to 5 in ascending
  // order, with bucket b at positions start(b) up to but not including start(b) + size[b].
  // Otherwise the sizes stay 0 and this is a plain unordered list.
  std::vector<int> e;
  int size[6] = {0, 0, 0, 0, 0, 0};
  // Adds up the sizes of the lower buckets. With sizes 0, 2, 1, 0, 0, 3, bucket 2 starts at 2 and
  // bucket 5 at 3.
  int start(int b) const {
    int s = 0;
    for (int k = 0; k < b; ++k) s += size[k];
    return s;
  }
  int count() const { return static_cast<int>(e.size()); }
  // Closes the gap without shifting the whole array: the last cell of the bucket fills position q,
  // then the last cell of each later filled bucket moves into the hole before it. With sizes 0, 2,
  // 1, 0, 0, 3 and cells a b c d e f, removing position 0 of bucket 1 leaves b c f d e. These
  // moves decide which cell a later random position hits, so they are part of the compared order.
  void remove(int b, int q) {
    if (b == 5) {
      e[q] = e.back();
    } else {
      int hole = start(b + 1) - 1;
      e[q] = e[hole];
      for (int k = b + 1; k <= 4; ++k) {
        if (size[k] == 0) continue;
        const int last = start(k + 1) - 1;
        e[hole] = e[last];
        hole = last;
      }
      if (size[5] > 0) e[hole] = e.back();
    }
    e.pop_back();
    // Lowered last, because start() must still see the old sizes during the moves.
    --size[b];
  }
  // The mirror image of remove: the array grows by one, and from the top down the first cell of
  // each filled higher bucket moves to that bucket's new end. The hole arrives at the end of
  // bucket b. Inserting x into bucket 1 of b c f d e, with sizes 0, 1, 1, 0, 0, 3, gives b x c d e
  // f.
  void insert(int b, int cell) {
    e.push_back(cell);
    int hole = count() - 1;
    for (int k = 5; k > b; --k) {
      if (size[k] == 0) continue;
      const int first = start(k);
      e[hole] = e[first];
      hole = first;
    }
    e[hole] = cell;
    ++size[b];
  }
  // Searches from inclusive to to exclusive and returns the position, or -1 when the cell is not
  // there.
  int find(int cell, int from, int to) const {
    for (int q = from; q < to; ++q)
      if (e[q] == cell) return q;
    return -1;
  }
  // An empty bucket ends where it starts, so it is passed over and the result is the filled bucket
  // that covers q.
  int bucket_of(int q) const {
    for (int b = 0; b < 5; ++b)
      if (q < start(b + 1)) return b;
    return 5;
  }
};

int value_at(int r, int c) { return g_grid.cells[r * g_grid.cols + c]; }

// Positions beyond the edge are not counted, so a corner cell reaches at most 2 and another edge
// cell at most 3.
int neighbours_where(int r, int c, bool (*test)(int, int), int arg) {
  int k = 0;
  const int d[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (const auto& s : d) {
    const int rr = r + s[0], cc = c + s[1];
    if (rr >= 0 && rr < g_grid.rows && cc >= 0 && cc < g_grid.cols && test(value_at(rr, cc), arg))
      ++k;
  }
  return k;
}

void slow_generate(int cols, int rows, int n, int minimum, int startPoints, const double* rel,
                   int mode, const double* cont, int exact) {
  std::vector<double> m(n * n), p(n), t(n);
  std::vector<int> remaining(n);
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += rel[i];
  for (int i = 0; i < n; ++i) p[i] = rel[i] / sum;
  const int N = cols * rows;
  // Rounding up can make the targets add up to more than the map: 9 x 31 = 279 cells at one half
  // each give 140 + 140 = 280.
  for (int i = 0; i < n; ++i) remaining[i] = static_cast<int>(std::ceil(N * p[i]));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) grid_write(r, c, -1);
  SlowFrontier f;
  for (int i = 0; i < N; ++i) f.e.push_back(i);
  // At least one start cell and at most all cells: 0 becomes 1, and 1000 on a 3 x 4 map becomes
  // 12.
  int s = std::min(std::max(startPoints, 1), N);
  // A partial shuffle: position i swaps with a random position from i to N - 1, so the first s
  // cells are distinct. It takes one random number per start cell. Both generators must draw
  // equally often and in the same order for their maps to agree.
  for (int i = 0; i < s; ++i)
    std::swap(f.e[i], f.e[i + static_cast<int>(random_uniform() * (N - i))]);
  f.e.resize(s);
  // Start cells wait in bucket 5, which is emptied before the others.
  if (exact) f.size[5] = s;
  // Needs the plain proportions, so it must come before the next line turns them into running
  // sums, such as 0.2, 0.3, 0.5 into 0.2, 0.5, 1.0.
  if (mode) contagion_matrix(mode, p.data(), m.data(), cont, n);
  for (int i = 1; i < n; ++i) p[i] += p[i - 1];
  auto assigned = [](int v, int) { return v >= 0; };
  auto add = [&](int r, int c) {
    const int cell = r * cols + c;
    // The cell being filled is not written yet, so this counts the neighbours assigned before it.
    // Zero means that the cell is touched for the first time; it then enters the frontier unless
    // it is already waiting there as a start cell.
    const int k = neighbours_where(r, c, assigned, 0);
    if (k == 0) {
      if (f.find(cell, exact ? f.start(5) : 0, f.count()) < 0) {
        if (exact) f.insert(1, cell);
        else f.e.push_back(cell);
      }
    } else if (exact && k <= 3) {
      const int q = f.find(cell, 0, f.start(5));
      // Not in buckets 0 to 4 means that it is a waiting start cell, which keeps its place.
      if (q < 0) return;
      const int from = f.bucket_of(q);
      // One more assigned neighbour moves a cell up: 0 to 1, 1 to 2, 2 to 4, 4 to 5. Three
      // neighbours are thus bucket 4 and four are bucket 5, while no move leads into bucket 3.
      const int to[5] = {1, 2, 4, 4, 5};
      f.remove(from, q);
      f.insert(to[from], cell);
    }
  };
  int left = N;
  while (f.count() > 0) {
    int b = -1, q;
    if (!exact) {
      q = static_cast<int>(random_uniform() * f.count());
    } else {
      if (f.size[5]) b = 5;
      else if (f.size[1] + f.size[2] + f.size[4]) {
        const int order[3] = {1, 2, 4};
        // Picks one of buckets 1, 2 and 4 at random and steps on cyclically past empty ones; if
        // bucket 4 alone is filled, a start at 1 goes by way of 2. The random number is used up
        // even when there is no real choice. The condition above guarantees that the loop ends.
        int i = static_cast<int>(3 * random_uniform());
        while (!f.size[order[i]]) i = (i + 1) % 3;
        b = order[i];
      } else b = f.size[0] ? 0 : 3;
      q = f.start(b) + static_cast<int>(random_uniform() * f.size[b]);
    }
    const int cell = f.e[q];
    // The cell leaves the frontier before its neighbours are added, since those insertions move
    // positions and q would no longer point to it.
    if (exact) f.remove(b, q);
    else {
      f.e[q] = f.e.back();
      f.e.pop_back();
    }
    const int r = cell / cols, c = cell % cols;
    // Collects the zero-based classes of the assigned neighbours, while the unassigned ones join
    // or move up in the frontier. The direction order left, right, up, down fixes the order of
    // insertion and so affects later picks.
    int rec[4], k = 0;
    const int d[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const auto& st : d) {
      const int rr = r + st[0], cc = c + st[1];
      if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) continue;
      if (value_at(rr, cc) >= 0) rec[k++] = value_at(rr, cc) - minimum;
      else add(rr, cc);
    }
    if (exact)
      for (int i = 0; i < k;) {
        // A class with no cells left must not attract more, so its entry is overwritten by the
        // last one. The index stays put because the moved entry still has to be tested.
        if (remaining[rec[i]] == 0) rec[i] = rec[--k];
        else ++i;
      }
    // Class choice, as specified.
    const double u = random_uniform();
    int cls = -1;
    double draw = u;
    if (mode == 0) {
      for (int j = 0; j < n && cls < 0; ++j)
        if (p[j] > u) cls = j;
      if (cls < 0) cls = 0;
    } else {
      // Without usable neighbours the draw is scaled to the last running sum, which need not be 1
      // after the rounding up of the targets.
      if (k == 0) draw = u * p[n - 1];
      if (k == 0 && draw <= 0) cls = 0;
      else if (k == 1) {
        // One neighbour: its row of the matrix is summed until the running total passes u.
        double run = 0;
        for (int i = 0; i < n && cls < 0; ++i)
          if ((run += m[rec[0] * n + i]) > u) cls = i;
      } else if (k >= 2) {
        // Several neighbours: their rows are added up and the draw is scaled by the total, so a
        // class recorded twice counts twice.
        double tot = 0;
        for (int i = 0; i < n; ++i) {
          t[i] = 0;
          for (int j = 0; j < k; ++j) t[i] += m[rec[j] * n + i];
          tot += t[i];
        }
        draw = u * tot;
        double run = 0;
        for (int i = 0; i < n && cls < 0; ++i)
          if ((run += t[i]) > draw) cls = i;
      }
      // Reached with no class chosen when there were no neighbours or the row sums never passed
      // the draw. The proportions then decide, and class 0 is the last resort.
      for (int j = 0; j < n && cls < 0; ++j)
        if (p[j] > draw) cls = j;
      if (cls < 0) cls = 0;
    }
    grid_write(r, c, cls + minimum);
    if (exact) {
      if (remaining[cls] > 0) --remaining[cls];
      // Kept at 1 or more because the next line divides by it.
      if (left > 1) --left;
      // The proportions become those of the cells still to be filled. After a first cell of class
      // 0 on 100 cells with targets 50 and 50, they are 49/99 and 50/99. They are plain values
      // again here, as contagion_matrix needs, and are summed up afterwards.
      for (int i = 0; i < n; ++i) p[i] = static_cast<double>(remaining[i]) / left;
      if (mode && remaining[cls] == 0) contagion_matrix(mode, p.data(), m.data(), cont, n);
      for (int i = 1; i < n; ++i) p[i] += p[i - 1];
      if (mode && remaining[cls] == 0) {
        // Once a class is used up, its cells no longer count as neighbours, so buckets 1 to 4 are
        // sorted again. The bounds stay valid during the moves because a cell goes to a lower
        // bucket and never into or out of bucket 5.
        const int from = f.size[0], to = f.start(5);
        for (int pos = from; pos < to; ++pos) {
          const int x = f.e[pos];
          const int D = neighbours_where(
              x / cols, x % cols, [](int v, int a) { return v == a; }, cls + minimum);
          if (D <= 0) continue;
          const int E = f.bucket_of(pos);
          // Takes off the D neighbours of the finished class. Bucket 4 stands for three
          // neighbours, hence the extra 1: from 4 with D = 1 the cell goes to 2, from 2 to 1, and
          // from 1 to 0.
          int nb = E - D - (E == 3 || E == 4 ? 1 : 0);
          f.remove(E, pos);
          f.insert(nb < 0 ? 0 : nb, x);
        }
      }
    }
  }
}

struct OrderCase {
  int rows, cols, n, start, mode, exact;
  std::vector<double> rel, cont;
};

TEST(NeutralGenerator, FollowsTheSpecifiedCellOrderExactly) {
  const OrderCase cases[] = {
      {12, 15, 3, 4, 1, 1, {0.2, 0.3, 0.5}, {0.9, 0.2, 0.6}},
      {20, 20, 4, 1, 1, 1, {1, 1, 1, 2}, {1, 1, 1, 1}},
      {9, 31, 2, 6, 0, 1, {0.5, 0.5}, {1, 1}},
      {16, 16, 3, 30, 2, 1, {1, 2, 3}, {0.5, 0.1, 0.1, 0.1, 0.9, 0.2, 0.1, 0.2, 0.3}},
      {14, 11, 3, 3, 1, 0, {0.2, 0.3, 0.5}, {-0.5, 0.8, 0.1}},
      {1, 40, 2, 1, 1, 1, {0.3, 0.7}, {1, 1}},
  };
  for (const OrderCase& c : cases) {
    for (int seed : {3, 17, 12345}) {
      random_set_seed(seed);
      // The fill of 9 is no class in these cases, and the generator has to clear it itself.
      grid_reset(c.rows, c.cols, 9);
      ASSERT_EQ(nm_generate(c.cols, c.rows, c.n, 2, c.start, c.rel.data(), c.mode, c.cont.data(),
                            c.exact, grid_read, grid_write),
                1);
      // A copy, because the slow generator writes into the same global grid.
      const TestGrid fast = g_grid;
      random_set_seed(seed);
      grid_reset(c.rows, c.cols, 9);
      slow_generate(c.cols, c.rows, c.n, 2, c.start, c.rel.data(), c.mode, c.cont.data(), c.exact);
      // The order of writes is compared as well as the cells, since two different orders could end
      // in the same map.
      EXPECT_EQ(fast.writes, g_grid.writes) << c.rows << "x" << c.cols << " seed " << seed;
      EXPECT_EQ(fast.cells, g_grid.cells) << c.rows << "x" << c.cols << " seed " << seed;
    }
  }
}

TEST(NeutralGenerator, ExactProportionsHitTheTargets) {
  struct Case {
    int mode;
    std::vector<double> rel, cont;
    std::vector<int> counts;
  } cases[] = {
      {0, {0.5, 0.5}, {1, 1}, {50, 50}},
      {1, {0.5, 0.5}, {1, 1}, {50, 50}},
      {1, {0.2, 0.3, 0.5}, {0.9, 0.9, 0.9}, {20, 30, 50}},
      {1, {2, 3, 5}, {-0.9, 0.5, 0.9}, {20, 30, 50}},
  };
  for (const Case& c : cases) {
    for (int seed : {1, 99}) {
      random_set_seed(seed);
      grid_reset(10, 10, 0);
      const int n = static_cast<int>(c.rel.size());
      ASSERT_EQ(nm_generate(10, 10, n, 0, 5, c.rel.data(), c.mode, c.cont.data(), 1, grid_read,
                            grid_write),
                1);
      // On 100 cells the targets are whole numbers, so rounding up adds nothing. The weights 2, 3,
      // 5 mean the same as 0.2, 0.3, 0.5.
      for (int i = 0; i < n; ++i) EXPECT_EQ(grid_count(i), c.counts[i]) << "class " << i;
      EXPECT_EQ(g_grid.writes.size(), 100u);
    }
  }
}

TEST(NeutralGenerator, CellsWithFourAssignedNeighboursAreTakenFirst) {
  const double rel[2] = {0.4, 0.6};
  const double cont[2] = {1, 1};
  random_set_seed(7);
  grid_reset(12, 12, 0);
  ASSERT_EQ(nm_generate(12, 12, 2, 0, 1, rel, 0, cont, 1, grid_read, grid_write), 1);
  // Replays the recorded writes on an empty map, so that the state before each write can be
  // examined.
  std::vector<int> v(144, -1);
  // Edge cells are left out, as they can never have four neighbours.
  auto surrounded = [&](int cell) {
    const int r = cell / 12, c = cell % 12;
    return r > 0 && r < 11 && c > 0 && c < 11 && v[cell - 1] >= 0 && v[cell + 1] >= 0 &&
           v[cell - 12] >= 0 && v[cell + 12] >= 0;
  };
  int checked = 0;
  for (int cell : g_grid.writes) {
    bool any = false;
    // Looks for an open cell that is already enclosed; if there is one, the next write must take
    // such a cell.
    for (int x = 0; x < 144; ++x) any = any || (v[x] < 0 && surrounded(x));
    if (any) {
      EXPECT_TRUE(surrounded(cell)) << "cell " << cell;
      ++checked;
    }
    v[cell] = g_grid.cells[cell];
  }
  // Without this, a map in which no cell was ever enclosed would pass untested.
  EXPECT_GT(checked, 0);
}

TEST(NeutralGenerator, StartPointsAndSmallGrids) {
  const double rel[2] = {0.5, 0.5};
  const double cont[2] = {1, 1};
  // With one start cell every later cell touches a cell written before it.
  for (int start : {0, 1}) {
    for (int exact : {0, 1}) {
      random_set_seed(5);
      grid_reset(8, 9, 0);
      ASSERT_EQ(nm_generate(9, 8, 2, 0, start, rel, 1, cont, exact, grid_read, grid_write), 1);
      std::set<int> done = {g_grid.writes[0]};
      for (size_t i = 1; i < g_grid.writes.size(); ++i) {
        const int x = g_grid.writes[i];
        // The column tests stop a wrap between rows: cell 9 starts row 1, and its index minus 1 is
        // the end of row 0. Indices above or below the map are simply not in the set.
        const bool touches = done.count(x - 9) || done.count(x + 9) ||
                             (x % 9 > 0 && done.count(x - 1)) || (x % 9 < 8 && done.count(x + 1));
        ASSERT_TRUE(touches) << "write " << i;
        done.insert(x);
      }
      EXPECT_EQ(done.size(), 72u);
    }
  }
  // More start points than cells: every cell starts, every cell is written once.
  random_set_seed(5);
  grid_reset(3, 4, 0);
  ASSERT_EQ(nm_generate(4, 3, 2, 1, 1000, rel, 1, cont, 1, grid_read, grid_write), 1);
  EXPECT_EQ(std::set<int>(g_grid.writes.begin(), g_grid.writes.end()).size(), 12u);

  // A 1 x 1 grid draws from the proportions.
  const double onlySecond[2] = {0, 1};
  grid_reset(1, 1, 0);
  // The minimum is 4 and all the weight is on the second class, so the cell must be 4 + 1 = 5.
  ASSERT_EQ(nm_generate(1, 1, 2, 4, 10, onlySecond, 1, cont, 0, grid_read, grid_write), 1);
  EXPECT_EQ(g_grid.cells[0], 5);
}

TEST(NeutralGenerator, ProportionsAndContagionShapeTheMap) {
  const double rel[2] = {0.2, 0.8};
  const double none[2] = {0, 0};
  const double strong[2] = {0.95, 0.95};
  random_set_seed(11);
  grid_reset(100, 100, 0);
  ASSERT_EQ(nm_generate(100, 100, 2, 0, 10, rel, 0, none, 0, grid_read, grid_write), 1);
  EXPECT_NEAR(grid_count(1) / 10000.0, 0.8, 0.02);
  const double independent = grid_like_neighbours();
  // Independent cells agree by chance with 0.04 + 0.64 = 0.68, which is the base line for the
  // contagion run below.
  EXPECT_NEAR(independent, 0.2 * 0.2 + 0.8 * 0.8, 0.02);

  grid_reset(100, 100, 0);
  ASSERT_EQ(nm_generate(100, 100, 2, 0, 10, rel, 1, strong, 0, grid_read, grid_write), 1);
  EXPECT_GT(grid_like_neighbours(), independent + 0.1);
}

using NeutralGeneratorLog = LogCaptureTest;

TEST_F(NeutralGeneratorLog, AllZeroProbabilitiesWriteNothing) {
  const double rel[2] = {0, 0};
  const double cont[2] = {1, 1};
  for (int old : {0, 1}) {
    grid_reset(4, 4, 7);
    // The older generator overwrites its proportions, so it gets an array of its own that is not
    // const.
    double mutableRel[2] = {0, 0};
    const int r = old ? nm_generate_old(4, 4, 2, 0, mutableRel, 1, cont, grid_read, grid_write)
                      : nm_generate(4, 4, 2, 0, 3, rel, 1, cont, 1, grid_read, grid_write);
    EXPECT_EQ(r, 0);
    // The fill of 7 must survive in all 16 cells, so the refusal comes before the map is cleared.
    EXPECT_EQ(grid_count(7), 16);
    EXPECT_NE(take_log().find("ERROR: relative probabilities are all zero\n"), std::string::npos);
  }
}

TEST(NeutralGeneratorOld, NormalisesInPlaceAndScansInASerpentine) {
  struct Case {
    std::vector<double> rel, after;
  } cases[] = {{{2, 2}, {0.5, 0.5}}, {{0.25, 0.75}, {0.25, 0.75}}, {{1, 3}, {0.25, 0.75}}};
  const double cont[2] = {1, 1};
  // Taken by value, because the call changes the proportions in place.
  for (Case c : cases) {
    grid_reset(3, 4, 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(nm_generate_old(4, 3, 2, 1, c.rel.data(), 1, cont, grid_read, grid_write), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.rel, c.after);
    EXPECT_EQ(out.rfind("\n\nP:\n", 0), 0u);
    EXPECT_NE(out.find("\ncontagion matrix:\n"), std::string::npos);
    // The middle row of the 3 x 4 map is written from right to left, 7 down to 4, so consecutive
    // writes are always neighbours.
    EXPECT_EQ(g_grid.writes, (std::vector<int>{0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11}));
    for (int v : g_grid.cells) EXPECT_TRUE(v == 1 || v == 2);
  }
}

TEST(NeutralGeneratorOld, WithoutContagionClassesFollowTheProportions) {
  double rel[2] = {0.3, 0.7};
  const double cont[2] = {1, 1};
  random_set_seed(21);
  grid_reset(100, 100, 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(nm_generate_old(100, 100, 2, 0, rel, 0, cont, grid_read, grid_write), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("contagion matrix"), std::string::npos);
  EXPECT_NEAR(grid_count(1) / 10000.0, 0.7, 0.02);
  // The chance agreement for these proportions is 0.09 + 0.49 = 0.58.
  EXPECT_NEAR(grid_like_neighbours(), 0.3 * 0.3 + 0.7 * 0.7, 0.02);
}

}  // namespace

namespace {

TEST(NeutralGeneratorBinary, ProportionAndPersistence) {
  random_set_seed(31);
  grid_reset(100, 100, 0);
  ASSERT_EQ(nm_generate_binary(100, 100, 3, 0.3, 0, 1, 0.0, grid_read, grid_write), 1);
  EXPECT_EQ(grid_count(3) + grid_count(4), 10000);
  // The two classes are 3 and 4, and the proportion 0.3 belongs to the upper one.
  EXPECT_NEAR(grid_count(4) / 10000.0, 0.3, 0.02);
  const double independent = grid_like_neighbours();

  grid_reset(100, 100, 0);
  ASSERT_EQ(nm_generate_binary(100, 100, 3, 0.3, 1, 1, 0.9, grid_read, grid_write), 1);
  // The tolerance is wider than above because persistence makes patches, and patches leave fewer
  // independent cells to average over.
  EXPECT_NEAR(grid_count(4) / 10000.0, 0.3, 0.05);
  EXPECT_GT(grid_like_neighbours(), independent + 0.1);
}

}  // namespace
