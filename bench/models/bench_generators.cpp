// The landscape generators against a plain pass of the same size: the exact-proportion neutral
// generator over growing maps (with the fitted exponent of its time against the cell count)
// and the fractal generator, each beside a loop that writes every cell a class drawn from the
// same proportions through the same cell callback; and the neutral generator beside a
// reference loop of the same algorithm that must give the same map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "eval/contagion.h"
#include "models/fractal_generator.h"
#include "models/neutral_generator.h"
#include "raster/current_raster.h"
#include "runtime/random.h"

namespace {

// Times two map generators on square maps and checks one of them against a second implementation.
// A Map owns the cells and makes them the current raster, which the cell callbacks work on, so it
// must exist before a generator runs and outlive the call. ReferenceNeutral writes to the buffer
// of reference_map instead, so that the two neutral maps can be compared. They match only if both
// start from the same seed and take the same draws in the same order; a change to the draws or to
// the frontier moves in ReferenceNeutral can break that.
const double kRelative[3] = {0.2, 0.3, 0.5};
const double kContagion[3] = {0.6, 0.6, 0.6};

struct Map {
  std::vector<int32_t> cells;
  explicit Map(int side) : cells(static_cast<size_t>(side) * side, 0) {
    store_current_raster(cells.data(), RASTER_INT32, side);
  }
};

void neutral_exact(int side) {
  // Three classes written as 1 to 3 and 10 start points, matching what reference_neutral passes.
  nm_generate(side, side, 3, 1, 10, kRelative, 1, kContagion, 1, get_current_cell,
              set_current_cell);
}

// The reference: every cell gets a class drawn from the cumulative proportions.
void random_cells(int side) {
  const double cum[3] = {0.2, 0.5, 1.0};
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const double u = random_uniform();
      // A draw of 0.35 is not below 0.2 but is below 0.5, so it gives index 1, written as class 2.
      set_current_cell(r, c, (u < cum[0] ? 0 : u < cum[1] ? 1 : 2) + 1);
    }
}

// The reference of the neutral generator: the same algorithm (exact proportions, contagion
// mode 1, the bucketed frontier, the same draws in the same order) written as one plain loop
// over flat arrays, each bucket's start kept, the classes written straight into the map.
struct ReferenceNeutral {
  // The first start[6] places of entries hold the waiting cells, grouped by bucket; position is
  // the inverse, with -1 for a cell that is not waiting. cls holds the class index, -1 while
  // unassigned. The order inside a bucket carries no meaning of its own, so remove and insert can
  // move one cell per bucket instead of shifting the array.
  std::vector<int32_t> entries, position;
  std::vector<int16_t> cls;
  int start[7] = {0, 0, 0, 0, 0, 0, 0};  // bucket b holds positions start[b] .. start[b + 1] - 1
  int cols = 0, rows = 0;

  void move(int from, int to) {
    // More than a shortcut: when the removed cell is the last of its bucket, going on would
    // overwrite the -1 that remove has just put in position.
    if (from == to) return;
    const int32_t cell = entries[from];
    entries[to] = cell;
    position[cell] = to;
  }
  void remove(int b, int q) {
    position[entries[q]] = -1;
    const int count = start[6];
    if (b == 5) {
      move(count - 1, q);
    } else {
      // The gap travels upwards: the last cell of each non-empty bucket fills it and leaves a new
      // gap at that bucket's end. With starts 0, 0, 2, 5, 5, 6, 6, removing place 0 of bucket 1
      // moves place 1 to 0, 4 to 1 and 5 to 4, and the starts become 0, 0, 1, 4, 4, 5, 5.
      int hole = start[b + 1] - 1;
      move(hole, q);
      for (int k = b + 1; k <= 4; ++k) {
        if (start[k + 1] == start[k]) continue;
        move(start[k + 1] - 1, hole);
        hole = start[k + 1] - 1;
      }
      if (start[6] > start[5]) move(count - 1, hole);
    }
    for (int k = b + 1; k <= 6; ++k) --start[k];
  }
  void insert(int b, int32_t cell) {
    // The reverse of remove: the gap opens past the end and travels down as the first cell of each
    // non-empty bucket above b goes to the gap. Inserting into bucket 1 after the example in
    // remove gives starts 0, 0, 2, 5, 5, 6, 6 again. The cell must not be waiting already, or it
    // would stand in entries twice.
    int hole = start[6];
    for (int k = 5; k > b; --k) {
      if (start[k + 1] == start[k]) continue;
      move(start[k], hole);
      hole = start[k];
    }
    entries[hole] = cell;
    position[cell] = hole;
    for (int k = b + 1; k <= 6; ++k) ++start[k];
  }
  int bucket_of(int q) const {
    // An empty bucket ends where it starts, so the test passes over it. q must be below start[6].
    for (int b = 0; b < 5; ++b)
      if (q < start[b + 1]) return b;
    return 5;
  }
  int assigned_around(int r, int c) const {
    const int32_t cell = r * cols + c;
    return (c > 0 && cls[cell - 1] >= 0) + (c + 1 < cols && cls[cell + 1] >= 0) +
           (r > 0 && cls[cell - cols] >= 0) + (r + 1 < rows && cls[cell + cols] >= 0);
  }
  int of_class_around(int32_t cell, int k) const {
    const int r = cell / cols, c = cell % cols;
    return (c > 0 && cls[cell - 1] == k) + (c + 1 < cols && cls[cell + 1] == k) +
           (r > 0 && cls[cell - cols] == k) + (r + 1 < rows && cls[cell + cols] == k);
  }
  // Called for an unassigned neighbour of the cell being assigned, before that cell has its class,
  // so k does not count it. With k = 0 that cell is the neighbour's first assigned one and the
  // neighbour joins bucket 1; later ones move it on to 2, 4 and 5. Cells in bucket 5, waiting
  // start points among them, stay where they are.
  void touch(int r, int c) {
    const int32_t cell = r * cols + c;
    const int k = assigned_around(r, c);
    const int q = position[cell];
    if (k == 0) {
      if (q < 0) insert(1, cell);
      return;
    }
    if (k > 3 || q < 0 || q >= start[5]) return;
    static const int kNext[5] = {1, 2, 4, 4, 5};
    const int e = bucket_of(q);
    remove(e, q);
    insert(kNext[e], cell);
  }

  void run(int side, int n, int startPoints, const double* relative, const double* contagion,
           int32_t* map) {
    cols = rows = side;
    const int N = side * side;
    entries.assign(N, 0);
    position.assign(N, -1);
    cls.assign(N, -1);
    std::vector<double> p(n), matrix(static_cast<size_t>(n) * n), t(n);
    std::vector<int> remaining(n);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += relative[i];
    for (int i = 0; i < n; ++i) p[i] = relative[i] / sum;
    // Rounding up makes the counts add up to at least N, so the classes cannot run out before the
    // cells do. For side 64, N = 4096 and the shares 0.2, 0.3 and 0.5 give 820, 1229 and 2048, one
    // more than N.
    for (int i = 0; i < n; ++i) remaining[i] = static_cast<int>(std::ceil(N * p[i]));
    std::fill(map, map + N, -1);
    for (int i = 0; i < N; ++i) entries[i] = i;
    const int s = std::min(std::max(startPoints, 1), N);
    for (int i = 0; i < s; ++i) {
      // A shuffle of the first s places only, which draws s different cells. The positions are
      // filled in afterwards because the swaps do not keep them up to date.
      const int j = std::min(i + static_cast<int>(random_uniform() * (N - i)), N - 1);
      std::swap(entries[i], entries[j]);
    }
    for (int i = 0; i < s; ++i) position[entries[i]] = i;
    // All start points go into bucket 5, which the loop empties before it takes from another
    // bucket.
    for (int k = 0; k <= 5; ++k) start[k] = 0;
    start[6] = s;
    // The matrix is built from the plain proportions, so this must come before p is turned into
    // running sums. The end of each round keeps the same order.
    contagion_matrix(1, p.data(), matrix.data(), contagion, n);
    for (int i = 1; i < n; ++i) p[i] += p[i - 1];
    int left = N;
    while (start[6] > 0) {
      int b;
      if (start[6] > start[5]) {
        b = 5;
      } else if (start[5] - start[4] + start[3] - start[1] > 0) {
        static const int kOrder[3] = {1, 2, 4};
        // Picks one of buckets 1, 2 and 4 at random and, if it is empty, goes round to the next
        // that is not. The condition above guarantees that one exists, or the search would not
        // end.
        int i = std::min(static_cast<int>(3.0 * random_uniform()), 2);
        while (start[kOrder[i] + 1] == start[kOrder[i]]) i = (i + 1) % 3;
        b = kOrder[i];
      } else {
        b = start[1] > 0 ? 0 : 3;
      }
      const int size = start[b + 1] - start[b];
      const int q = start[b] + std::min(static_cast<int>(random_uniform() * size), size - 1);
      const int32_t cell = entries[q];
      remove(b, q);
      const int r = cell / cols, c = cell % cols;
      // Classes of the assigned neighbours are collected while the unassigned ones are touched.
      // The order left, right, row before, row after decides where cells land in their buckets,
      // and so which cells later draws pick.
      int rec[4], k = 0;
      if (c > 0) {
        if (cls[cell - 1] >= 0) rec[k++] = cls[cell - 1];
        else touch(r, c - 1);
      }
      if (c + 1 < cols) {
        if (cls[cell + 1] >= 0) rec[k++] = cls[cell + 1];
        else touch(r, c + 1);
      }
      if (r > 0) {
        if (cls[cell - cols] >= 0) rec[k++] = cls[cell - cols];
        else touch(r - 1, c);
      }
      if (r + 1 < rows) {
        if (cls[cell + cols] >= 0) rec[k++] = cls[cell + cols];
        else touch(r + 1, c);
      }
      // Drops classes with no cells left by putting the last entry in their place; i stays, since
      // that entry needs the test too. If class 0 is used up, 0, 2, 0 shrinks to the single entry
      // 2.
      for (int i = 0; i < k;) {
        if (remaining[rec[i]] == 0) rec[i] = rec[--k];
        else ++i;
      }
      const double u = random_uniform();
      int chosen = -1;
      double draw = u;
      // Without a usable neighbour the class comes from the running proportions alone. Their total
      // may differ from 1 because the counts were rounded up, so the draw is scaled to it.
      if (k == 0) {
        draw = u * p[n - 1];
        if (draw <= 0.0) chosen = 0;
      } else if (k == 1) {
        // One neighbour: its class selects the matrix row, and the first class whose running sum
        // exceeds u is taken.
        const double* row = matrix.data() + static_cast<size_t>(rec[0]) * n;
        double run = 0.0;
        for (int i = 0; i < n && chosen < 0; ++i)
          if ((run += row[i]) > u) chosen = i;
      } else {
        // Several neighbours: their rows are added class by class, and u is scaled to the total of
        // the sums.
        double total = 0.0;
        for (int i = 0; i < n; ++i) {
          double v = 0.0;
          for (int j = 0; j < k; ++j) v += matrix[static_cast<size_t>(rec[j]) * n + i];
          t[i] = v;
          total += v;
        }
        draw = u * total;
        double run = 0.0;
        for (int i = 0; i < n && chosen < 0; ++i)
          if ((run += t[i]) > draw) chosen = i;
      }
      // Serves the case without neighbours, and steps in when the running sums above never
      // exceeded the draw. With p at 0.2, 0.5, 1.0 a draw of 0.35 gives class index 1.
      for (int j = 0; j < n && chosen < 0; ++j)
        if (p[j] > draw) chosen = j;
      if (chosen < 0) chosen = 0;
      cls[cell] = static_cast<int16_t>(chosen);
      map[cell] = chosen + 1;
      if (remaining[chosen] > 0) --remaining[chosen];
      // Stops at 1 so that the division below also works after the last cell.
      if (left > 1) --left;
      for (int i = 0; i < n; ++i) p[i] = static_cast<double>(remaining[i]) / left;
      const bool exhausted = remaining[chosen] == 0;
      // The matrix stays as it is between these points, although p changes with every cell; it is
      // rebuilt when the chosen class has none left.
      if (exhausted) contagion_matrix(1, p.data(), matrix.data(), contagion, n);
      for (int i = 1; i < n; ++i) p[i] += p[i - 1];
      if (!exhausted) continue;
      for (int q2 = start[1]; q2 < start[5]; ++q2) {
        const int32_t x = entries[q2];
        const int d = of_class_around(x, chosen);
        if (d <= 0) continue;
        const int e = bucket_of(q2);
        // Bucket 4 follows 2 for the third neighbour, so one more is taken off to get back to a
        // count: from bucket 4, d = 1 leads to 2 and d = 3 to 0.
        int to = e - d - (e == 3 || e == 4 ? 1 : 0);
        remove(e, q2);
        insert(to < 0 ? 0 : to, x);
      }
    }
  }
};

std::vector<int32_t>& reference_map() {
  static std::vector<int32_t> map;
  return map;
}

void reference_neutral(int side) {
  // Kept between calls so that its arrays are reused; run resets their contents.
  static ReferenceNeutral reference;
  reference_map().resize(static_cast<size_t>(side) * side);
  reference.run(side, 3, 10, kRelative, kContagion, reference_map().data());
}

void fractal(int side) {
  // p2 comes first because p1 links to it; both live on the stack until the generator returns.
  FractalControlPoint p2{side / 4, 3 * side / 4, 40, nullptr};
  FractalControlPoint p1{side / 2, side / 3, 200, &p2};
  fractal_generate(side, side, 256, 0, 1.5, 0.6, 0.0, 0.0, 0, &p1, get_current_cell,
                   set_current_cell);
}

void BM_NeutralExact(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  // Needed although it is not named again: its constructor makes these cells the current raster.
  Map map(side);
  random_set_seed(1);
  for (auto _ : state) neutral_exact(side);
  state.SetItemsProcessed(state.iterations() * side * side);
  state.SetComplexityN(int64_t{side} * side);
}
BENCHMARK(BM_NeutralExact)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ReferenceNeutralExact(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Map map(side);
  random_set_seed(1);
  for (auto _ : state) reference_neutral(side);
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_ReferenceNeutralExact)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// CPU seconds of the calling thread.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The generator and its reference one after another in each iteration from the same seed, so
// that a loaded machine slows both alike, each timed by the thread's CPU time; their maps
// must be equal. generator/reference: the generator's speed as a share of the reference's.
void BM_NeutralExactBesideReference(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Map map(side);
  double generator = 0, reference = 0;
  bool same = true;
  for (auto _ : state) {
    random_set_seed(7);
    double t0 = cpu_seconds();
    neutral_exact(side);
    generator += cpu_seconds() - t0;
    random_set_seed(7);
    t0 = cpu_seconds();
    reference_neutral(side);
    reference += cpu_seconds() - t0;
    same = same && map.cells == reference_map();
  }
  if (!same) state.SkipWithError("the generator's map differs from the reference's");
  // Above 1 means the generator is the faster one: 2 s against 1 s for the reference gives 0.5.
  // The map comparison lies outside both sums.
  state.counters["generator/reference"] = reference / generator;
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_NeutralExactBesideReference)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);

void BM_ReferenceRandomCells(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Map map(side);
  random_set_seed(1);
  for (auto _ : state) random_cells(side);
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_ReferenceRandomCells)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// Seconds per call, the best of a few.
double seconds(void (*work)(int), int side, int repeats) {
  // The shortest run is the one least disturbed by other load. repeats must be at least 1, or this
  // start value is returned.
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work(side);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

// The least-squares slope of log time against log cells over 64^2, 256^2 and 1024^2 (about 1
// for a linear generator, 2 when the frontier is searched), and the ratio to the reference.
void BM_NeutralExactScaling(benchmark::State& state) {
  const int sides[3] = {64, 256, 1024};
  const int repeats[3] = {50, 8, 2};
  double exponent = 0, ratio = 0;
  for (auto _ : state) {
    double lx[3], ly[3];
    for (int i = 0; i < 3; ++i) {
      Map map(sides[i]);
      lx[i] = std::log(static_cast<double>(sides[i]) * sides[i]);
      ly[i] = std::log(seconds(neutral_exact, sides[i], repeats[i]));
    }
    const double mx = (lx[0] + lx[1] + lx[2]) / 3, my = (ly[0] + ly[1] + ly[2]) / 3;
    double sxy = 0, sxx = 0;
    for (int i = 0; i < 3; ++i) {
      sxy += (lx[i] - mx) * (ly[i] - my);
      sxx += (lx[i] - mx) * (lx[i] - mx);
    }
    // Each step in side multiplies the cells by 16. Times that also grow 16-fold give a slope of
    // 1, and 256-fold growth gives 2.
    exponent = sxy / sxx;
    // The maps of the loop above are gone, so the current raster has to be pointed at live cells
    // again.
    Map map(1024);
    ratio = seconds(neutral_exact, 1024, 2) / seconds(random_cells, 1024, 3);
  }
  state.counters["exponent"] = exponent;
  state.counters["ratio_to_reference_1024"] = ratio;
}
BENCHMARK(BM_NeutralExactScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Fractal(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Map map(side);
  random_set_seed(1);
  for (auto _ : state) {
    state.PauseTiming();
    // Puts the map back to -1 so that no run starts from the surface of the previous one; the fill
    // is kept out of the timing.
    std::fill(map.cells.begin(), map.cells.end(), -1);
    state.ResumeTiming();
    fractal(side);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Fractal)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
