// Neutral landscape generators and the bucketed frontier of the spreading generator.

#include "models/neutral_generator.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "eval/contagion.h"
#include "runtime/error_report.h"
#include "runtime/random.h"

namespace {

// The frontier of the running generation. Entries are cell indices (row * cols + col); in
// exact mode they are partitioned into six consecutive buckets, bucket 0 first.
struct NmFrontier {
  int cols = 0;
  int rows = 0;
  std::vector<int32_t> entries;   // capacity: every cell
  std::vector<int32_t> position;  // cell -> its position in entries, -1 when not listed
  std::vector<int32_t> classes;   // cell -> its class, -1 while unassigned
  int count = 0;
  // In exact mode the sizes add up to count; in plain mode they stay 0.
  int size[6] = {0, 0, 0, 0, 0, 0};
};

// One frontier shared by the functions below, so two generations cannot overlap. A cell is listed
// at most once, so the arrays, sized to the grid, need no growth while it runs.
NmFrontier nm;

void release_frontier() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<int32_t>().swap(nm.entries);
  std::vector<int32_t>().swap(nm.position);
  std::vector<int32_t>().swap(nm.classes);
  nm.count = 0;
  for (int& s : nm.size) s = 0;
}

int bucket_start(int b) {
  int start = 0;
  for (int k = 0; k < b; ++k) start += nm.size[k];
  return start;
}

// The bucket that holds position q.
int bucket_of(int q) {
  // An empty bucket leaves end unchanged and so cannot match. Positions past the first five
  // buckets belong to bucket 5.
  int end = 0;
  for (int b = 0; b < 5; ++b) {
    end += nm.size[b];
    if (q < end) return b;
  }
  return 5;
}

inline void move_entry(int from, int to) {
  // This test matters to the removers: they set the position of the removed cell to -1 first, and
  // moving an entry onto itself would list it again.
  if (from == to) return;
  const int32_t cell = nm.entries[from];
  nm.entries[to] = cell;
  nm.position[cell] = to;
}

inline void place_entry(int q, int32_t cell) {
  nm.entries[q] = cell;
  nm.position[cell] = q;
}

// Takes the entry at position q out of bucket b; one move per later bucket.
void nm_bucket_remove(int b, int q) {
  nm.position[nm.entries[q]] = -1;
  if (b == 5) {
    move_entry(nm.count - 1, q);
  } else {
    // The hole travels to the end of the list: the last entry of each later bucket drops into it,
    // since order within a bucket is free. With sizes {2,2,0,1,0,1}, removing position 2 moves 3
    // to 2, 4 to 3 and 5 to 4, which leaves {2,1,0,1,0,1}.
    int end = bucket_start(b) + nm.size[b];
    int hole = end - 1;
    move_entry(hole, q);
    for (int k = b + 1; k <= 4; ++k) {
      end += nm.size[k];
      if (nm.size[k] == 0) continue;
      move_entry(end - 1, hole);
      hole = end - 1;
    }
    if (nm.size[5] > 0) move_entry(nm.count - 1, hole);
  }
  --nm.size[b];
  --nm.count;
}

// Puts the cell at the end of bucket b; one move per later bucket.
void nm_bucket_insert(int b, int32_t cell) {
  int hole = nm.count;
  if (b < 5) {
    // The reverse of the removal: the first entry of each later bucket moves to just past that
    // bucket's end, until the hole lies behind bucket b. With sizes {2,1,0,1,0,1}, inserting into
    // bucket 1 moves 4 to 5 and 3 to 4, and the cell lands at 3.
    int start = nm.count;
    for (int k = 5; k > b; --k) {
      start -= nm.size[k];
      if (nm.size[k] == 0) continue;
      move_entry(start, hole);
      hole = start;
    }
  }
  place_entry(hole, cell);
  ++nm.size[b];
  ++nm.count;
}

// Assigned 4-neighbours of a cell.
int nm_count_assigned_neighbours(int row, int col) {
  const int32_t cell = row * nm.cols + col;
  int k = 0;
  if (col > 0 && nm.classes[cell - 1] >= 0) ++k;
  if (col + 1 < nm.cols && nm.classes[cell + 1] >= 0) ++k;
  if (row > 0 && nm.classes[cell - nm.cols] >= 0) ++k;
  if (row + 1 < nm.rows && nm.classes[cell + nm.cols] >= 0) ++k;
  return k;
}

// 4-neighbours of a cell holding class c.
int nm_count_neighbours_of_class(int row, int col, int c) {
  const int32_t cell = row * nm.cols + col;
  int k = 0;
  if (col > 0 && nm.classes[cell - 1] == c) ++k;
  if (col + 1 < nm.cols && nm.classes[cell + 1] == c) ++k;
  if (row > 0 && nm.classes[cell - nm.cols] == c) ++k;
  if (row + 1 < nm.rows && nm.classes[cell + nm.cols] == c) ++k;
  return k;
}

// After class c ran out: frontier cells next to it move down by the number of such neighbours.
void nm_rebucket(int c) {
  const int first = nm.size[0];
  const int last = bucket_start(5);
  for (int q = first; q < last; ++q) {
    const int32_t cell = nm.entries[q];
    const int d = nm_count_neighbours_of_class(cell / nm.cols, cell % nm.cols, c);
    if (d <= 0) continue;
    const int e = bucket_of(q);
    // Three assigned neighbours are bucket 4, not 3, hence the extra step below: a cell in bucket
    // 4 with one neighbour of class c goes to 2, with two to 1, with three to 0.
    int target = e - d;
    if (e == 3 || e == 4) --target;
    if (target < 0) target = 0;
    nm_bucket_remove(e, q);
    nm_bucket_insert(target, cell);
  }
}

// The first class whose cumulative proportion exceeds the draw; class 0 when none does.
int first_above(const double* p, int n, double draw) {
  for (int j = 0; j < n; ++j)
    if (p[j] > draw) return j;
  return 0;
}

// Draws a class from the k classes in recorded. p must be cumulative, but the matrix rows must be
// plain, as they are summed here; t is scratch space for n values. Mode 0 ignores the neighbours.
// When no sum exceeds the draw, the choice falls back to p.
int nm_choose_class(int n, int k, const int* recorded, const double* p, double* t, int mode,
                    const double* matrix) {
  const double u = random_uniform();
  if (mode == 0) return first_above(p, n, u);
  double draw = u;
  if (k == 0) {
    // In exact mode the cumulative total can differ from 1, so the draw is scaled to it.
    draw = u * p[n - 1];
    if (draw <= 0.0) return 0;
  } else if (k == 1) {
    const double* row = matrix + static_cast<size_t>(recorded[0]) * n;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      sum += row[i];
      if (sum > u) return i;
    }
  } else {
    // The rows of the neighbours are added up and the draw is scaled to their total. Rows
    // {0.8,0.2} and {0.3,0.7} give {1.1,0.9}, total 2.0; u = 0.6 becomes 1.2, which passes 1.1 and
    // picks class 1.
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int r = 0; r < k; ++r) s += matrix[static_cast<size_t>(recorded[r]) * n + i];
      t[i] = s;
      total += s;
    }
    draw = u * total;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      sum += t[i];
      if (sum > draw) return i;
    }
  }
  return first_above(p, n, draw);
}

void make_cumulative(double* v, int n) {
  for (int i = 1; i < n; ++i) v[i] += v[i - 1];
}

// A cell count from a proportion; non-finite and negative targets give 0.
int target_count(double cells) {
  // Rounding up lets the counts add up to more than the grid: 100 cells at 0.335 and 0.665 give 34
  // and 67. The negated test below also catches NaN, and the cap avoids an undefined conversion to
  // int.
  const double c = std::ceil(cells);
  if (!(c > 0.0)) return 0;
  return c >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(c);
}

void allocation_failed(const char* message) {
  // perror prints the text for errno, so a failure that left it at 0 is reported as out of memory.
  if (errno == 0) errno = ENOMEM;
  std::perror(message);
}

template <typename T>
bool allocate(std::vector<T>& v, int64_t n, int64_t limit, const T& value) {
  // Checked before the cast to size_t, where a negative n would turn into a huge size.
  if (n < 0 || n > limit) {
    errno = ENOMEM;
    return false;
  }
  try {
    v.assign(static_cast<size_t>(n), value);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

// The n x n contagion matrix, zeroed; false after the message.
bool allocate_contagion(std::vector<double>& matrix, int n) {
  if (allocate(matrix, static_cast<int64_t>(n) * n,
               static_cast<int64_t>(kMaxNeutralClasses) * kMaxNeutralClasses, 0.0))
    return true;
  allocation_failed("Allocation of contagion matrix failed.");
  return false;
}

// The sum of the relative probabilities; 0 after the message when they are all zero.
double relative_sum(const double* relative, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += relative[i];
  if (sum == 0.0) log_text("ERROR: relative probabilities are all zero\n");
  return sum;
}

// The cell to take next: its position in the frontier, and its bucket in exact mode.
int choose_position(int exact, int* bucket) {
  if (!exact) {
    *bucket = -1;
    int q = static_cast<int>(random_uniform() * nm.count);
    return q < nm.count ? q : nm.count - 1;
  }
  int b;
  // Bucket 5, the start cells and the fully surrounded ones, is emptied before the others get a
  // turn. Bucket 0, whose cells have no neighbour of a class with cells left, waits until 1, 2 and
  // 4 are empty.
  if (nm.size[5] > 0) {
    b = 5;
  } else if (nm.size[1] + nm.size[2] + nm.size[4] > 0) {
    static const int kOrder[3] = {1, 2, 4};
    // One of the three buckets is drawn evenly, whatever its size, and an empty one passes its
    // turn to the next. With bucket 2 empty, bucket 4 gets two turns in three. The test above
    // ensures that the search ends.
    int t = static_cast<int>(3.0 * random_uniform());
    if (t > 2) t = 2;
    while (nm.size[kOrder[t]] == 0) t = (t + 1) % 3;
    b = kOrder[t];
  } else {
    b = nm.size[0] > 0 ? 0 : 3;
  }
  *bucket = b;
  int offset = static_cast<int>(random_uniform() * nm.size[b]);
  if (offset >= nm.size[b]) offset = nm.size[b] - 1;
  return bucket_start(b) + offset;
}

// Takes the entry at position q out of the plain list; the last entry moves into its place.
void take_plain(int q) {
  // Has to come before the move, which overwrites this slot.
  nm.position[nm.entries[q]] = -1;
  move_entry(nm.count - 1, q);
  --nm.count;
}

// Start cells: a partial shuffle of every cell in row-major order; s = startPoints (at least 1,
// at most every cell) of them head the list (bucket 5 in exact mode).
void frontier_start(int startPoints, int exact) {
  // Relies on nm_frontier_begin having just set the positions to -1, because only those of the
  // chosen cells are written here. An empty grid gives s = 0 and an empty frontier.
  const int N = static_cast<int>(nm.entries.size());
  for (int i = 0; i < N; ++i) nm.entries[i] = i;
  int s = startPoints > 1 ? startPoints : 1;
  if (s > N) s = N;
  for (int i = 0; i < s; ++i) {
    int j = i + static_cast<int>(random_uniform() * (N - i));
    if (j >= N) j = N - 1;
    std::swap(nm.entries[i], nm.entries[j]);
  }
  for (int i = 0; i < s; ++i) nm.position[nm.entries[i]] = i;
  nm.count = s;
  for (int& b : nm.size) b = 0;
  if (exact) nm.size[5] = s;
}

}  // namespace

// The target must lie inside the grid and be unassigned, and the cell at row, col must not have
// its class yet: k counts the target's neighbours without it, and k = 0 is what gets a new cell
// listed.
void nm_add_frontier_cell(int row, int col, int rowStep, int colStep, int exact) {
  const int r = row + rowStep;
  const int c = col + colStep;
  const int32_t cell = r * nm.cols + c;
  const int k = nm_count_assigned_neighbours(r, c);
  const int q = nm.position[cell];
  if (k == 0) {
    // Cells with an assigned neighbour are listed already; a listed cell here is a start cell.
    if (q >= 0) return;
    if (exact) nm_bucket_insert(1, cell);
    else place_entry(nm.count++, cell);
    return;
  }
  // Plain mode needs each cell listed just once. In exact mode a start cell stays in bucket 5,
  // whatever its neighbours.
  if (!exact || k > 3 || q < 0 || q >= bucket_start(5)) return;
  // The bucket after one more assigned neighbour: one is bucket 1, two are 2, three are 4 and four
  // are 5.
  static const int kNext[5] = {1, 2, 4, 4, 5};
  const int e = bucket_of(q);
  nm_bucket_remove(e, q);
  nm_bucket_insert(kNext[e], cell);
}

int nm_frontier_begin(int columns, int rows) {
  // Multiplied in 64 bits, then limited to INT32_MAX because cell indices are 32-bit. A size of 0
  // or less gives an empty frontier, not a failure.
  const int64_t cells = columns > 0 && rows > 0 ? static_cast<int64_t>(columns) * rows : 0;
  nm.cols = columns;
  nm.rows = rows;
  errno = 0;
  if (!allocate(nm.entries, cells, INT32_MAX, 0) || !allocate(nm.position, cells, INT32_MAX, -1) ||
      !allocate(nm.classes, cells, INT32_MAX, -1)) {
    release_frontier();
    allocation_failed("Allocation of frontier failed.");
    return 0;
  }
  nm.count = 0;
  return 1;
}

void nm_frontier_start(int startPoints) { frontier_start(startPoints, 0); }

// Gives a random listed cell and drops it from the list, or -1 when none is left. The caller adds
// the cell's free neighbours before nm_frontier_assign; afterwards they would count it as assigned
// and not be listed.
int32_t nm_frontier_take() {
  if (nm.count <= 0) return -1;
  int bucket;
  const int q = choose_position(0, &bucket);
  const int32_t cell = nm.entries[q];
  take_plain(q);
  return cell;
}

int nm_frontier_class(int32_t cell) { return nm.classes[cell]; }
void nm_frontier_assign(int32_t cell, int cls) { nm.classes[cell] = cls; }
void nm_frontier_end() { release_frontier(); }

// Grows the landscape from the start cells: takes a frontier cell, lists its free neighbours,
// draws its class from the assigned ones, and repeats until the frontier is empty. Exact mode also
// counts down a quota per class and steers the draws by what is left. Returns 1, or 0 when an
// allocation fails or the probabilities sum to zero.
int nm_generate(int columns, int rows, int n, int minimum, int startPoints, const double* relative,
                int contagionMode, const double* contagion, int exact, CellReader /*reader*/,
                CellWriter writer) {
  std::vector<double> matrix, p, scratch;
  std::vector<int> remaining;
  errno = 0;
  if (!allocate_contagion(matrix, n)) return 0;
  if (!allocate(remaining, n, kMaxNeutralClasses, 0)) {
    allocation_failed("Allocation of remaining vector failed.");
    return 0;
  }
  if (!allocate(p, n, kMaxNeutralClasses, 0.0)) {
    allocation_failed("Allocation of local probability vector failed.");
    return 0;
  }
  if (!allocate(scratch, n, kMaxNeutralClasses, 0.0)) {
    allocation_failed("Allocation of temporary probability vector failed.");
    return 0;
  }

  const double sum = relative_sum(relative, n);
  if (sum == 0.0) return 0;
  for (int i = 0; i < n; ++i) p[i] = relative[i] / sum;

  if (!nm_frontier_begin(columns, rows)) return 0;
  const int N = static_cast<int>(nm.entries.size());
  // Needs the plain proportions, so it comes before p is made cumulative.
  for (int i = 0; i < n; ++i) remaining[i] = target_count(static_cast<double>(N) * p[i]);

  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) writer(r, c, -1);
  frontier_start(startPoints, exact);

  // The matrix is also built from plain proportions, so this must stay ahead of make_cumulative.
  if (contagionMode != 0) contagion_matrix(contagionMode, p.data(), matrix.data(), contagion, n);
  make_cumulative(p.data(), n);

  int left = N;
  int recorded[4];
  while (nm.count > 0) {
    int bucket;
    const int q = choose_position(exact, &bucket);
    const int32_t cell = nm.entries[q];
    // Taken out before neighbours are added, since inserting shifts entries and q would no longer
    // point at this cell.
    if (exact) nm_bucket_remove(bucket, q);
    else take_plain(q);
    const int row = cell / columns;
    const int col = cell % columns;

    int k = 0;
    static const int kSteps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const auto& step : kSteps) {
      const int r = row + step[0];
      const int c = col + step[1];
      if (r < 0 || r >= rows || c < 0 || c >= columns) continue;
      const int32_t cls = nm.classes[r * columns + c];
      if (cls >= 0) recorded[k++] = cls;
      else nm_add_frontier_cell(row, col, step[0], step[1], exact);
    }
    if (exact) {
      // Drops neighbours whose class is used up. The last entry fills the gap and i stays, so that
      // entry is checked too: {3,5,3} with class 3 used up becomes {3,5}, then {5}.
      for (int i = 0; i < k;) {
        if (remaining[recorded[i]] == 0) recorded[i] = recorded[--k];
        else ++i;
      }
    }

    const int cls =
        nm_choose_class(n, k, recorded, p.data(), scratch.data(), contagionMode, matrix.data());
    nm.classes[cell] = cls;
    writer(row, col, cls + minimum);

    if (exact) {
      if (remaining[cls] > 0) --remaining[cls];
      // Stops at 1 so that the division below stays defined after the last cell.
      if (left > 1) --left;
      // Starts again from plain proportions, so make_cumulative does not sum twice. With {34,67}
      // left for 100 cells, taking class 1 gives 34/99 and 66/99, a total just above 1.
      for (int i = 0; i < n; ++i) p[i] = static_cast<double>(remaining[i]) / left;
      const bool exhausted = remaining[cls] == 0;
      // Between exhaustions the matrix keeps its older proportions; it is rebuilt here while p is
      // still plain.
      if (contagionMode != 0 && exhausted)
        contagion_matrix(contagionMode, p.data(), matrix.data(), contagion, n);
      make_cumulative(p.data(), n);
      // Runs after the cell has its class, so the neighbours just listed for it are moved down as
      // well.
      if (contagionMode != 0 && exhausted) nm_rebucket(cls);
    }
  }
  release_frontier();
  return 1;
}

namespace {

// The first class whose cumulative value exceeds the draw; the last class when none does.
int first_above_or_last(const double* cum, int n, double u) {
  for (int j = 0; j < n; ++j)
    if (cum[j] > u) return j;
  // Rounding can leave the last cumulative value slightly below 1; a draw above it still gets a
  // class.
  return n - 1;
}

// A neighbour's class from its value; values outside the classes count as class 0.
int class_of(int value, int minimum, int n) {
  // Subtracted in 64 bits, as the difference of two ints can overflow.
  const int64_t c = static_cast<int64_t>(value) - minimum;
  return c >= 0 && c < n ? static_cast<int>(c) : 0;
}

void dump_old(const double* p, const double* matrix, int n, int contagion) {
  std::printf("\n\nP:\n");
  for (int i = 0; i < n; ++i) std::printf("%f ", p[i]);
  std::printf("\n");
  if (contagion) {
    std::printf("\ncontagion matrix:\n");
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) std::printf("%f ", matrix[static_cast<size_t>(i) * n + j]);
      std::printf("\n");
    }
  }
}

}  // namespace

// Fills the grid in one winding scan: even rows left to right, odd rows right to left, so each row
// starts beside the cell written last. A class depends on the cell in the row before and the
// previous one in the row. The caller's relative array is working space: it is cumulative during
// the scan and comes back normalised to sum 1, not in its old scale.
int nm_generate_old(int columns, int rows, int n, int minimum, double* relative, int contagionMode,
                    const double* contagion, CellReader reader, CellWriter writer) {
  std::vector<double> matrix;
  errno = 0;
  if (!allocate_contagion(matrix, n)) return 0;
  const double sum = relative_sum(relative, n);
  if (sum == 0.0) return 0;
  if (sum != 1.0)
    for (int i = 0; i < n; ++i) relative[i] /= sum;
  const bool useContagion = contagionMode != 0;
  if (useContagion) {
    contagion_matrix(contagionMode, relative, matrix.data(), contagion, n);
    dump_old(relative, matrix.data(), n, 1);
    // Each row is summed on its own, unlike in nm_generate, where the rows stay plain.
    for (int i = 0; i < n; ++i) make_cumulative(matrix.data() + static_cast<size_t>(i) * n, n);
  }
  make_cumulative(relative, n);
  dump_old(relative, matrix.data(), n, 0);

  auto neighbour = [&](int r, int c) {
    int v = minimum;
    reader(r, c, &v);
    return class_of(v, minimum, n);
  };
  auto from_one = [&](int a) {
    const double u = random_uniform();
    const double* cum = useContagion ? matrix.data() + static_cast<size_t>(a) * n : relative;
    return first_above_or_last(cum, n, u);
  };
  auto from_two = [&](int a, int b) {
    if (!useContagion) return from_one(a);
    const double u = random_uniform();
    const double* ra = matrix.data() + static_cast<size_t>(a) * n;
    const double* rb = matrix.data() + static_cast<size_t>(b) * n;
    // The mean of two cumulative rows is itself cumulative. Rows {0.8,1.0} and {0.3,1.0} average
    // to {0.55,1.0}, so u = 0.6 picks class 1.
    for (int j = 0; j < n; ++j)
      if ((ra[j] + rb[j]) / 2.0 > u) return j;
    return n - 1;
  };

  if (columns > 0 && rows > 0) {
    writer(0, 0, first_above_or_last(relative, n, random_uniform()) + minimum);
    for (int c = 1; c < columns; ++c) writer(0, c, from_one(neighbour(0, c - 1)) + minimum);
    for (int r = 1; r < rows; ++r) {
      if (r % 2 == 1) {
        writer(r, columns - 1, from_one(neighbour(r - 1, columns - 1)) + minimum);
        for (int c = columns - 2; c >= 0; --c)
          writer(r, c, from_two(neighbour(r - 1, c), neighbour(r, c + 1)) + minimum);
      } else {
        writer(r, 0, from_one(neighbour(r - 1, 0)) + minimum);
        for (int c = 1; c < columns; ++c)
          writer(r, c, from_two(neighbour(r - 1, c), neighbour(r, c - 1)) + minimum);
      }
    }
  }
  // Undoes the sums from the top down, while the entry below is still cumulative: {0.2,0.5,1.0}
  // becomes {0.2,0.3,0.5}.
  for (int i = n - 1; i > 0; --i) relative[i] -= relative[i - 1];
  return 1;
}

// Draws two types, minimum and minimum + 1, in the same winding scan; proportion is the chance of
// the second. Uncorrelated, each cell is drawn with that chance alone. An empty grid counts as
// success.
int nm_generate_binary(int columns, int rows, int minimum, double proportion, int correlated,
                       int sideOnly, double persistence, CellReader reader, CellWriter writer) {
  const double p = proportion;
  const double afterB = correlated ? persistence : p;
  // Chosen so that the share of B holds from cell to cell. With p = 0.4 and persistence 0.7 it is
  // 0.4 * 0.3 / 0.6 = 0.2, and 0.4 * 0.7 + 0.6 * 0.2 is 0.4 again.
  const double afterA = correlated ? p * (1.0 - persistence) / (1.0 - p) : p;
  const int A = minimum;
  const int B = minimum + 1;
  auto isB = [&](int r, int c) {
    int v = A;
    reader(r, c, &v);
    return v == B;
  };
  auto draw = [&](double chance) { return random_uniform() < chance ? B : A; };
  if (columns <= 0 || rows <= 0) return 1;
  writer(0, 0, draw(p));
  for (int c = 1; c < columns; ++c) writer(0, c, draw(isB(0, c - 1) ? afterB : afterA));
  for (int r = 1; r < rows; ++r) {
    const bool rightToLeft = r % 2 == 1;
    const int first = rightToLeft ? columns - 1 : 0;
    const int step = rightToLeft ? -1 : 1;
    // The first cell of a row has no side neighbour yet, so it follows the row before, or p alone
    // when that row is to be ignored.
    writer(r, first, draw(sideOnly ? p : (isB(r - 1, first) ? afterB : afterA)));
    for (int c = first + step; c >= 0 && c < columns; c += step) {
      const bool side = isB(r, c - step);
      // When the two neighbours differ, neither decides and the chance stays at p.
      double chance = p;
      if (sideOnly) chance = side ? afterB : afterA;
      else if (side == isB(r - 1, c)) chance = side ? afterB : afterA;
      writer(r, c, draw(chance));
    }
  }
  return 1;
}
