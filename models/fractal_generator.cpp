// Fractal landscapes by midpoint displacement over a triangulation of the control points.

#include "models/fractal_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "models/triangulation.h"
#include "runtime/error_report.h"
#include "runtime/random.h"

namespace {

// Fills a grid of integer types from a few control points. fractal_generate writes the points and
// the uncovered map corners as vertices, triangulates them, then runs edge_step on each edge and
// triangle_step on each triangle, both of which split their segments through subdivide;
// fill_unset_cells closes the gaps. The edges must come before the triangles, because a triangle
// takes its side points from cells already written along its edges. Cells are reached only through
// the caller's reader and writer, and -1 marks an unset one: subdivide keeps any other value it
// finds. A single Fractal record carries settings and error state through the helpers.
const char* const kModule = "FractalModel";
constexpr double kPi = 3.1415926535898;
// Deeper triangle recursion than this cannot split anything on a 2^31 grid.
constexpr int kMaxTriangleDepth = 64;

// The settings stay fixed during a call; only zeroLogged and errors change after setup. In a
// TriXY, x is the column and y the row.
struct Fractal {
  CellReader reader;
  CellWriter writer;
  int cols, rows;
  int numTypes, minType, maxType;
  // degree is the exponent that shapes the random offset; ratio multiplies the amplitude at each
  // level of splitting.
  double degree, ratio;
  int randomTri;
  // Mean of the two map sides, the unit for segment lengths: 80 for a 100 x 60 map.
  double meanSide;
  // The offset is multiplied by concSlope * w + concBase, held within 0 and 1, where w is the
  // measure from dual_vertex_value. A slope of 0 turns this off.
  double concSlope, concBase;
  bool zeroLogged;
  int errors;
  // Borrowed from fractal_generate, which frees the list; edge_step searches it for the corners
  // opposite an edge.
  const TriTriangle* triangles;

  bool inside(int x, int y) const { return x >= 0 && x < cols && y >= 0 && y < rows; }
  int get(TriXY p) const {
    // Starts at -1 so that a reader that leaves v untouched reports an unset cell. The callbacks
    // take the row first.
    int v = -1;
    reader(p.y, p.x, &v);
    return v;
  }
  void put(TriXY p, int v) const { writer(p.y, p.x, v); }
};

// The first error of a call goes to the error reporter, later ones only to the log, so that a
// damaged map does not raise a message per cell.
void fail(Fractal& f, const char* text) {
  if (f.errors++ == 0) report_error(text, kModule);
  else log_line(text);
}

void fail_at(Fractal& f, const char* format, TriXY a) {
  char text[160];
  std::snprintf(text, sizeof text, format, a.x, a.y);
  fail(f, text);
}

void fail_pair(Fractal& f, TriXY a, TriXY b) {
  char text[160];
  std::snprintf(text, sizeof text, "There is a problem: vertex values at -1: (%d,%d), (%d,%d)\n",
                a.x, a.y, b.x, b.y);
  fail(f, text);
}

// One message per call of fractal_generate, whichever place writes the first zero.
void log_zero(Fractal& f, const char* text) {
  if (f.zeroLogged) return;
  f.zeroLogged = true;
  log_text(text);
  log_text("\n");
}

// floor(v) clamped to the type range; NaN gives the minimum.
int clamp_type(const Fractal& f, double v) {
  v = std::floor(v);
  // Both limits are compared as doubles, so an out-of-range value never reaches the cast.
  if (!(v >= f.minType)) return f.minType;
  if (v > f.maxType) return f.maxType;
  return static_cast<int>(v);
}

inline bool same(TriXY a, TriXY b) { return a.x == b.x && a.y == b.y; }
// Also true for identical points, which subdivide relies on to end its recursion.
inline bool eight_neighbours(TriXY a, TriXY b) {
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}
inline bool four_neighbours_or_same(TriXY a, TriXY b) {
  return std::abs(a.x - b.x) + std::abs(a.y - b.y) <= 1;
}

// Integer division truncates toward zero, so negative sums need their own branch: for -3
// floor_half gives -2 and ceil_half -1.
inline int floor_half(int s) { return s >= 0 ? s / 2 : -((-s + 1) / 2); }
inline int ceil_half(int s) { return s >= 0 ? (s + 1) / 2 : -((-s) / 2); }

// The point between a and b by the midpoint rule.
TriXY midpoint(TriXY a, TriXY b) {
  const int x = floor_half(a.x + b.x);
  // x is rounded toward the left end, and y has to follow the same end to stay near the segment:
  // (0,0)-(3,5) gives (1,2), while (0,5)-(3,0) gives (1,3). Swapping the ends changes nothing for
  // a slanted segment; a vertical one rounds toward a, so 0 to 3 gives 1 and 3 to 0 gives 2.
  const bool floorY = (a.x <= b.x) == (a.y < b.y);
  return {x, floorY ? floor_half(a.y + b.y) : ceil_half(a.y + b.y)};
}

// The point at t along a-b on the lattice, for the random triangulation: each coordinate moves
// by the truncated fraction t of its difference. (Moving one coordinate by t and the other by
// 1 - t would put the point off the segment, where no side cell carries a value.) A vertical
// segment first draws its ends one step toward each other.
TriXY edge_point(TriXY a, TriXY b, double t) {
  // With x equal only y moves: from 0 to 10 the ends become 1 and 9, and t = 0.5 gives 1 + 4 = 5.
  if (a.x == b.x) {
    int ya = a.y, yb = b.y;
    if (ya < yb) ++ya, --yb;
    else if (ya > yb) --ya, ++yb;
    return {a.x, ya + static_cast<int>(std::trunc((yb - ya) * t))};
  }
  // Truncation pulls the point toward a, and a small t can return a itself; subdivide checks for
  // that.
  return {a.x + static_cast<int>(std::trunc((b.x - a.x) * t)),
          a.y + static_cast<int>(std::trunc((b.y - a.y) * t))};
}

// The cell's value, else the first set value around it; -1 when there is none.
int neighbour_value(const Fractal& f, TriXY p) {
  if (f.inside(p.x, p.y)) {
    const int v = f.get(p);
    if (v != -1) return v;
  }
  // The four side neighbours are tried before the diagonal ones, and the first set value is taken
  // as it is, without averaging.
  static const int kAround[8][2] = {{0, 1}, {1, 0},  {0, -1}, {-1, 0},
                                    {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (const auto& d : kAround) {
    const TriXY q{p.x + d[0], p.y + d[1]};
    if (!f.inside(q.x, q.y)) continue;
    const int v = f.get(q);
    if (v != -1) return v;
  }
  return -1;
}

// The concavity measure in [0, 1]: 0.5 on flat ground, toward 0 in a valley.
double dual_vertex_value(Fractal& f, double mean, TriXY m, int k, const TriXY* o) {
  // A corner level with the mean, or one that does not exist, counts as 90 degrees.
  double theta[2] = {90.0, 90.0};
  for (int i = 0; i < k && i < 2; ++i) {
    const int v = neighbour_value(f, o[i]);
    if (v == -1) {
      fail_at(f, "There is a problem: dual vertex value: (%d,%d)\n", o[i]);
      return -1.0;
    }
    const double h = std::fabs(v - mean);
    if (h == 0) continue;
    // A corner 10 above the mean at distance 10 gives 45 degrees, one equally far below gives 135.
    // Two of the higher kind yield 90 / 360 = 0.25, a valley.
    theta[i] = std::atan(tri_dist(m, o[i]) / h) * 180.0 / kPi;
    if (v < mean) theta[i] = 180.0 - theta[i];
  }
  return (theta[0] + theta[1]) / 360.0;
}

// The truncated weighted mean of the ends plus a random offset of at most about d. With values 4
// and 9, t = 0.5, degree 2, d = 8 and u = 0.5 the base is 6, the offset 2 and the result 8. A
// higher degree makes small offsets more frequent.
double displaced_value(const Fractal& f, int va, int vb, double t, double d) {
  const double base = std::trunc(va * (1.0 - t) + vb * t);
  const double u = 2.0 * random_uniform() - 1.0;
  if (u >= 0) return base + std::floor(d * std::pow(u, f.degree) + 0.5);
  // The sign is taken out before pow, which gives NaN for a negative base with a fractional
  // exponent.
  return base + std::floor(-std::pow(std::fabs(u), f.degree) * d + 0.5);
}

// Sets the cell between p1 and p2 and recurses into both halves until the ends touch. o holds the
// k corners beside the segment and is passed down unchanged. The -1 returned for a missing end
// value concerns this segment's own split point.
int subdivide(Fractal& f, TriXY p1, TriXY p2, int k, const TriXY* o, double amplitude,
              double scale) {
  if (eight_neighbours(p1, p2)) return 1;
  TriXY m = midpoint(p1, p2);
  double t = 0.5;
  if (f.randomTri) {
    const double u = random_uniform();
    const TriXY at = edge_point(p1, p2, u);
    // A split point on an end would split the same segment again.
    if (!same(at, p1) && !same(at, p2) && f.inside(at.x, at.y)) {
      m = at;
      t = u;
    }
  }
  // A cell that already has a value keeps it, so crossing segments and control points are not
  // overwritten, but the halves are still split.
  if (f.get(m) == -1) {
    // Rounding can leave an end beside the written cells, so a neighbour's value is accepted.
    const int va = neighbour_value(f, p1);
    const int vb = neighbour_value(f, p2);
    if (va == -1 || vb == -1) {
      fail_pair(f, p1, p2);
      return -1;
    }
    double d = scale * amplitude;
    if (f.concSlope != 0) {
      const double w = dual_vertex_value(f, (va + vb) / 2.0, m, k, o);
      d *= std::clamp(f.concSlope * w + f.concBase, 0.0, 1.0);
    }
    const int value = clamp_type(f, displaced_value(f, va, vb, t, d));
    if (value == 0) log_zero(f, "Putting out a zero!!!");
    f.put(m, value);
  }
  if (f.randomTri) {
    // At t = 0.5 both calls pass the same amplitude and scale as the fixed split below.
    subdivide(f, p1, m, k, o, 2 * f.ratio * amplitude * (1 - t), (1 - t) * scale);
    subdivide(f, m, p2, k, o, 2 * f.ratio * amplitude * t, t * scale);
  } else {
    // The offset shrinks by ratio / 2 per level: amplitude 8, scale 1 and ratio 0.5 give d = 8,
    // then 2, then 0.5.
    subdivide(f, p1, m, k, o, amplitude * f.ratio, scale / 2);
    subdivide(f, m, p2, k, o, amplitude * f.ratio, scale / 2);
  }
  return 1;
}

// Accepts the side in either direction. third is written only on a match, so edge_step can pass
// its next free slot.
bool has_side(const TriTriangle& t, TriXY a, TriXY b, TriXY* third) {
  const TriXY c[3] = {{t.x1, t.y1}, {t.x2, t.y2}, {t.x3, t.y3}};
  for (int i = 0; i < 3; ++i) {
    const TriXY s = c[i], e = c[(i + 1) % 3];
    if ((same(s, a) && same(e, b)) || (same(s, b) && same(e, a))) {
      *third = c[(i + 2) % 3];
      return true;
    }
  }
  return false;
}

// Sets the middle of a triangulation edge from its ends and nearby opposite corners, without a
// random offset, then displaces the two halves with subdivide.
int edge_step(Fractal& f, TriXY p1, TriXY p2) {
  // Both coordinates round toward p1, so the middle of two touching cells is p1 itself and the
  // edge is done.
  const TriXY m{p1.x < p2.x ? floor_half(p1.x + p2.x) : ceil_half(p1.x + p2.x),
                p1.y < p2.y ? floor_half(p1.y + p2.y) : ceil_half(p1.y + p2.y)};
  if (same(m, p1) || same(m, p2)) return 1;
  const double half = tri_cell_dist(p1, p2) / 2;
  // Read without a neighbour search: the ends are vertices, written before the triangulation.
  const int e1 = f.get(p1), e2 = f.get(p2);
  if (e1 == -1 || e2 == -1) {
    fail_pair(f, p1, p2);
    return -1;
  }
  TriXY o[2] = {{0, 0}, {0, 0}};
  double d[2] = {0, 0};
  int k = 0;
  // An edge borders at most two triangles, and one on the outline only one, so the search stops at
  // the second match.
  for (const TriTriangle* t = f.triangles; t && k < 2; t = t->next) {
    if (!has_side(*t, p1, p2, &o[k])) continue;
    d[k] = tri_dist(o[k], m);
    ++k;
  }
  // Inverse-distance weights: each end counts 1 / half, each opposite corner closer than half
  // counts 1 / d.
  const bool near0 = k >= 1 && d[0] < half;
  const bool near1 = k >= 2 && d[1] < half;
  int ov[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (!(i == 0 ? near0 : near1)) continue;
    ov[i] = f.get(o[i]);
    if (ov[i] == -1) {
      fail_at(f,
              k == 1 ? "There is a problem: vertex values at -1: (%d,%d)\n"
                     : "There is a problem: vertex value at -1: (%d,%d)\n",
              o[i]);
      return -1;
    }
  }
  const double ends = e1 + e2;
  double value;
  if (near0 && near1) {
    // The weights 1 / half, 1 / d[0] and 1 / d[1] are multiplied through by half * d[0] * d[1], so
    // a distance of 0 causes no division by zero. With half = 4, both distances 2, ends summing to
    // 10 and both corners 8, this is 168 / 24 = 7. The denominator is 0 only when both distances
    // are, and then the corners are averaged.
    const double den = 2 * d[0] * d[1] + half * d[1] + half * d[0];
    value = den > 0 ? (ends * d[0] * d[1] + ov[0] * half * d[1] + ov[1] * half * d[0]) / den + 0.5
                    : (ov[0] + ov[1]) / 2.0 + 0.5;
  } else if (near0 || near1) {
    const int i = near0 ? 0 : 1;
    // The same weighting with one corner. The added 0.5 makes the floor in clamp_type round to
    // nearest.
    value = (ends * d[i] + ov[i] * half) / (half + 2 * d[i]) + 0.5;
  } else {
    value = ends / 2 + 0.5;
  }
  // Has to be written before the halves are split, since both read m as an end.
  f.put(m, clamp_type(f, value));
  const double scale = half / f.meanSide;
  int r = subdivide(f, p1, m, k, o, f.numTypes, scale);
  if (r < 0) return r;
  r = subdivide(f, m, p2, k, o, f.numTypes, scale);
  return r < 0 ? r : 1;
}

bool too_small(TriXY a, TriXY b, TriXY c) {
  if (four_neighbours_or_same(a, b) || four_neighbours_or_same(b, c) ||
      four_neighbours_or_same(c, a))
    return true;
  // The bools add up to the number of touching pairs; two of them end the splitting.
  return eight_neighbours(a, b) + eight_neighbours(b, c) + eight_neighbours(c, a) >= 2;
}

// Joins points on the three sides by displaced segments and recurses into the four triangles this
// makes. l12, l23 and l31 are the side lengths in units of meanSide.
int triangle_step(Fractal& f, TriXY p1, TriXY p2, TriXY p3, double amplitude, double l12,
                  double l23, double l31, int depth) {
  if (too_small(p1, p2, p3) || depth > kMaxTriangleDepth) return 1;
  TriXY a, b, c;
  // a lies opposite p1, b opposite p2 and c opposite p3; the order of the tables below depends on
  // it.
  a = midpoint(p2, p3);
  b = midpoint(p3, p1);
  c = midpoint(p1, p2);
  if (f.randomTri) {
    // A random side point without a set cell around it falls back to the midpoint.
    const TriXY ra = edge_point(p2, p3, random_uniform());
    const TriXY rb = edge_point(p3, p1, random_uniform());
    const TriXY rc = edge_point(p1, p2, random_uniform());
    if (neighbour_value(f, ra) != -1) a = ra;
    if (neighbour_value(f, rb) != -1) b = rb;
    if (neighbour_value(f, rc) != -1) c = rc;
  }
  const TriXY sides[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    // The sides were filled by edge_step or by the parent triangle, so a value is expected within
    // one cell. subdivide reads the ends with the same tolerance.
    if (neighbour_value(f, sides[i]) != -1) continue;
    static const char* const kFormats[3] = {"Problem midpoint 1 value: (%d, %d)\n",
                                            "Problem midpoint 2 value: (%d, %d)\n",
                                            "Problem midpoint 3 value: (%d, %d)\n"};
    fail_at(f, kFormats[i], sides[i]);
    return -1;
  }
  const double ms = f.meanSide;
  // The corners on either side of each inner segment: a-b has c on one side and p3 on the other.
  const TriXY oAB[2] = {c, p3}, oBC[2] = {a, p1}, oCA[2] = {b, p2};
  if (f.randomTri) {
    subdivide(f, a, b, 2, oAB, amplitude, tri_dist(b, a) / ms);
    subdivide(f, b, c, 2, oBC, amplitude, tri_dist(c, b) / ms);
    subdivide(f, c, a, 2, oCA, amplitude, tri_dist(c, a) / ms);
  } else {
    // An inner segment between midpoints is half as long as the side it runs parallel to: a-b
    // follows p1-p2.
    subdivide(f, a, b, 2, oAB, amplitude, l12 / 2);
    subdivide(f, b, c, 2, oBC, amplitude, l23 / 2);
    subdivide(f, c, a, 2, oCA, amplitude, l31 / 2);
  }
  // Lowered only after the inner segments, which still use this level's amplitude.
  amplitude *= f.ratio;
  // The first three keep the parent's side order, so their lengths are l12, l23 and l31 halved.
  // The middle one starts with c-a, parallel to p3-p1, and therefore takes the lengths rotated.
  const TriXY subs[4][3] = {{p1, c, b}, {c, p2, a}, {b, a, p3}, {c, a, b}};
  for (int i = 0; i < 4; ++i) {
    const TriXY* s = subs[i];
    if (f.randomTri)
      triangle_step(f, s[0], s[1], s[2], amplitude, tri_dist(s[0], s[1]) / ms,
                    tri_dist(s[1], s[2]) / ms, tri_dist(s[2], s[0]) / ms, depth + 1);
    else if (i < 3)
      triangle_step(f, s[0], s[1], s[2], amplitude, l12 / 2, l23 / 2, l31 / 2, depth + 1);
    else triangle_step(f, s[0], s[1], s[2], amplitude, l31 / 2, l12 / 2, l23 / 2, depth + 1);
  }
  return 1;
}

// Cells that no segment reached (the random triangulation's sub-triangles need not tile their
// parent) take the value of a set neighbour, growing inward from the set cells.
void fill_unset_cells(Fractal& f) {
  const size_t n = static_cast<size_t>(f.cols) * f.rows;
  std::vector<uint8_t> queued;
  std::vector<int32_t> queue;
  // Without memory for the marks the gaps stay at -1, and fractal_generate still returns 1.
  try {
    queued.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  auto unset = [&](int x, int y) { return f.get({x, y}) == -1; };
  for (int y = 0; y < f.rows; ++y)
    for (int x = 0; x < f.cols; ++x)
      if (unset(x, y) && neighbour_value(f, {x, y}) != -1) {
        // Marked when queued, not when filled, so a cell enters the queue at most once.
        queued[static_cast<size_t>(y) * f.cols + x] = 1;
        queue.push_back(y * f.cols + x);
      }
  // The queue grows inside the loop, so it is walked by index; push_back could invalidate an
  // iterator. Cells come out in the order they went in, ring after ring. With 5 columns, entry 13
  // is column 3, row 2.
  for (size_t i = 0; i < queue.size(); ++i) {
    const int x = queue[i] % f.cols, y = queue[i] / f.cols;
    if (unset(x, y)) f.put({x, y}, neighbour_value(f, {x, y}));
    static const int kAround[8][2] = {{0, 1}, {1, 0},  {0, -1}, {-1, 0},
                                      {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (const auto& d : kAround) {
      const int nx = x + d[0], ny = y + d[1];
      if (!f.inside(nx, ny) || !unset(nx, ny)) continue;
      const size_t j = static_cast<size_t>(ny) * f.cols + nx;
      if (queued[j]) continue;
      queued[j] = 1;
      queue.push_back(static_cast<int32_t>(j));
    }
  }
}

void free_points(TriPoint* p) {
  while (p) {
    TriPoint* next = p->next;
    delete p;
    p = next;
  }
}

}  // namespace

// Returns 1, or a negative value after reporting an error. All arguments are checked before the
// first cell is written, but a failure further on leaves the map partly filled.
int fractal_generate(int columns, int rows, int numTypes, int minType, double degree, double ratio,
                     double concavityThreshold, double concavitySlope, int randomTriangulation,
                     const FractalControlPoint* points, CellReader reader, CellWriter writer) {
  Fractal f{};
  f.reader = reader;
  f.writer = writer;
  f.cols = columns;
  f.rows = rows;
  f.numTypes = numTypes;
  f.minType = minType;
  // Summed in 64 bits because minType + numTypes can pass the int range. Minimum 1 with 5 types
  // gives 5.
  f.maxType = static_cast<int>(
      std::clamp<int64_t>(static_cast<int64_t>(minType) + numTypes - 1, INT32_MIN, INT32_MAX));
  f.degree = degree;
  f.ratio = ratio;
  f.randomTri = randomTriangulation;
  f.meanSide = (static_cast<double>(columns) + rows) / 2.0;
  // A threshold of 0 switches the concavity factor off, whatever the slope.
  if (concavityThreshold != 0) {
    f.concSlope = concavitySlope;
    // Chosen so that the factor is exactly 1 at the threshold: threshold 0.5 and slope 2 give base
    // 0, and a measure of 0.25 halves the offset.
    f.concBase = 1.0 - concavitySlope * concavityThreshold;
  } else {
    f.concSlope = 0;
    f.concBase = 1.0;
  }

  char text[200];
  if (columns <= 0 || rows <= 0 || numTypes < 1) {
    std::snprintf(text, sizeof text, "A fractal map needs cells and types: %d x %d, %d types", rows,
                  columns, numTypes);
    report_error(text, kModule);
    return -1;
  }
  // Minimum -3 with 5 types spans -3 to 1 and is refused, as a cell given -1 would later count as
  // unset.
  if (f.minType <= -1 && f.maxType >= -1) {
    std::snprintf(text, sizeof text,
                  "The fractal types %d to %d include -1, the mark of a cell not yet set",
                  f.minType, f.maxType);
    report_error(text, kModule);
    return -1;
  }
  int count = 0;
  for (const FractalControlPoint* p = points; p; p = p->next) {
    if (!f.inside(p->col, p->row)) {
      std::snprintf(text, sizeof text,
                    "Control point (row %d, column %d) lies outside the %d x %d map", p->row,
                    p->col, rows, columns);
      report_error(text, kModule);
      return -1;
    }
    ++count;
  }
  if (count > kMaxFractalControlPoints) {
    std::snprintf(text, sizeof text, "Too many control points: %d (at most %d)", count,
                  kMaxFractalControlPoints);
    report_error(text, kModule);
    return -1;
  }

  // Vertices: the control points in list order, then the free corners in front.
  TriPoint* vertices = nullptr;
  // Points to the link to fill next, which keeps the list in control-point order without a special
  // case for the first one.
  TriPoint** tail = &vertices;
  for (const FractalControlPoint* p = points; p; p = p->next) {
    // Out-of-range values are moved to the nearest type, which also keeps -1 out of the map.
    const int value = std::clamp(p->value, f.minType, f.maxType);
    if (value == 0) log_zero(f, "Putting out a zero for control vertex!!!");
    f.put({p->col, p->row}, value);
    TriPoint* v = new (std::nothrow) TriPoint{p->col, p->row, nullptr};
    if (!v) {
      free_points(vertices);
      report_error("Out of memory for the fractal vertices", kModule);
      return -1;
    }
    *tail = v;
    tail = &v->next;
  }
  const struct {
    TriXY at;
    const char* zero;
  } corners[4] = {{{columns - 1, rows - 1}, "Putting out a zero for top-right corner!!!"},
                  {{0, rows - 1}, "Putting out a zero for top-left corner!!!"},
                  {{columns - 1, 0}, "Putting out a zero for bottom-right corner!!!"},
                  {{0, 0}, "Putting out a zero for bottom-left corner!!!"}};
  // The corners make the triangulation span the whole map. One that coincides with a control point
  // is skipped, so that it keeps the given value and is not a vertex twice.
  for (const auto& corner : corners) {
    bool taken = false;
    for (const FractalControlPoint* p = points; p && !taken; p = p->next)
      taken = p->col == corner.at.x && p->row == corner.at.y;
    if (taken) continue;
    TriPoint* v = new (std::nothrow) TriPoint{corner.at.x, corner.at.y, vertices};
    if (!v) {
      free_points(vertices);
      report_error("Out of memory for the fractal vertices", kModule);
      return -1;
    }
    vertices = v;
    // A draw of 0.63 with 5 types from 1 gives 3 + 1 = 4.
    const int value = static_cast<int>(random_uniform() * numTypes) + minType;
    if (value == 0) log_zero(f, corner.zero);
    f.put(corner.at, value);
  }

  TriEdge* edges = nullptr;
  TriTriangle* triangles = nullptr;
  int result = tri_triangulate(vertices, &edges, &triangles);
  if (result < 0) report_error("Out of memory for the triangulation", kModule);
  // Has to be set before the edges are processed, since edge_step looks up its triangles here.
  f.triangles = triangles;
  // All edges are finished before any triangle starts, and the first negative result skips the
  // remaining work but not the frees below.
  for (const TriEdge* e = edges; e && result >= 0; e = e->next) {
    const int r = edge_step(f, {e->x1, e->y1}, {e->x2, e->y2});
    if (r < 0) result = r;
  }
  for (const TriTriangle* t = triangles; t && result >= 0; t = t->next) {
    const TriXY p1{t->x1, t->y1}, p2{t->x2, t->y2}, p3{t->x3, t->y3};
    // The amplitude starts at the full number of types and falls with each level.
    const int r = triangle_step(f, p1, p2, p3, numTypes, tri_dist(p1, p2) / f.meanSide,
                                tri_dist(p2, p3) / f.meanSide, tri_dist(p3, p1) / f.meanSide, 0);
    if (r < 0) result = r;
  }
  if (result >= 0) fill_unset_cells(f);
  tri_free_triangle_list(&triangles);
  tri_free_edge_list(&edges);
  free_points(vertices);
  return result < 0 ? result : 1;
}

// Adds in front, so the list runs from newest to oldest. fractal_generate writes in list order, so
// of two points on one cell the first added wins. Returns 0 without memory, with list and count
// unchanged.
int fractal_add_control_point(int row, int col, int value, int* count, FractalControlPoint** head) {
  FractalControlPoint* p = new (std::nothrow) FractalControlPoint{col, row, value, *head};
  if (!p) return 0;
  *head = p;
  ++*count;
  return 1;
}

// Leaves an empty list and a count of 0, ready for new points; an empty list is accepted.
int fractal_clear_control_points(int* count, FractalControlPoint** head) {
  while (FractalControlPoint* p = *head) {
    *head = p->next;
    delete p;
  }
  *count = 0;
  return 1;
}
