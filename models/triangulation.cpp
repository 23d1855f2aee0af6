// Greedy triangulation on the integer lattice.

#include "models/triangulation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Builds a triangulation from a point list in three steps: make an edge for each pair of points,
// sort the edges by length and drop those that cross a shorter kept one, then search the survivors
// for empty triangles. tri_triangulate runs the steps in that order, and the crossing removal
// depends on the sort. The steps share singly linked heap records, extended through a pointer to
// the last link. The geometric predicates compare rounded or truncated rows, so changing one
// rounding can change which edges and triangles result.
inline TriXY first_of(const TriEdge& e) { return {e.x1, e.y1}; }
inline TriXY second_of(const TriEdge& e) { return {e.x2, e.y2}; }
inline bool same(TriXY a, TriXY b) { return a.x == b.x && a.y == b.y; }

// Not for vertical lines, where the divisor is zero; callers branch on equal x first.
inline double slope(TriXY a, TriXY b) {
  return static_cast<double>(b.y - a.y) / static_cast<double>(b.x - a.x);
}

bool share_end_point(const TriEdge& e1, const TriEdge& e2) {
  const TriXY a = first_of(e1), b = second_of(e1), c = first_of(e2), d = second_of(e2);
  return same(a, c) || same(a, d) || same(b, c) || same(b, d);
}

// Relinks the edges in ascending squared length; equal lengths keep their list order.
void tri_sort_edges_by_length(TriEdge** head) {
  std::vector<TriEdge*> v;
  for (TriEdge* e = *head; e; e = e->next) v.push_back(e);
  // Integer squared lengths compare exactly, so equal lengths are true ties and the stable sort
  // makes the result repeatable.
  std::stable_sort(v.begin(), v.end(), [](const TriEdge* a, const TriEdge* b) {
    return tri_dist2(first_of(*a), second_of(*a)) < tri_dist2(first_of(*b), second_of(*b));
  });
  TriEdge** link = head;
  // The records stay where they are and only their links change. The null written after the loop
  // matters, as the new last edge may still point into the list.
  for (TriEdge* e : v) {
    *link = e;
    link = &e->next;
  }
  *link = nullptr;
}

void tri_remove_crossing_edges(TriEdge* head) {
  if (!head) return;
  TriEdge* last = head;
  while (TriEdge* e = last->next) {
    bool crosses = false;
    // Edges from head up to e are the ones already kept, so a removed edge blocks nothing. The
    // first edge always stays.
    for (TriEdge* k = head; k != e && !crosses; k = k->next) crosses = tri_edges_cross(*e, *k);
    if (crosses) {
      // The last kept edge does not advance here, so the next pass tests the edge that followed
      // the removed one.
      last->next = e->next;
      delete e;
    } else {
      last = e;
    }
  }
}

// The shared end point of two edges (the apex) and the two other ends; 0 when none is shared.
int tri_common_vertex(const TriEdge& e1, const TriEdge& e2, TriXY* apex, TriXY* a, TriXY* b) {
  const TriXY p = first_of(e1), q = second_of(e1), r = first_of(e2), s = second_of(e2);
  if (same(p, r)) {
    *apex = p;
    *a = q;
    *b = s;
    return 1;
  }
  if (same(p, s)) {
    *apex = p;
    *a = q;
    *b = r;
    return 1;
  }
  if (same(q, r)) {
    *apex = q;
    *a = p;
    *b = s;
    return 1;
  }
  if (same(q, s)) {
    *apex = q;
    *a = p;
    *b = r;
    return 1;
  }
  return 0;
}

bool joins(const TriEdge& e, TriXY a, TriXY b) {
  const TriXY p = first_of(e), q = second_of(e);
  return (same(p, a) && same(q, b)) || (same(p, b) && same(q, a));
}

int tri_build_triangles(const TriPoint* points, const TriEdge* edges, TriTriangle** out) {
  TriTriangle** tail = out;
  while (*tail) tail = &(*tail)->next;
  // The three loops take edges in list order, e1 before e2 before e3, so each triple is considered
  // once.
  for (const TriEdge* e1 = edges; e1; e1 = e1->next) {
    for (const TriEdge* e2 = e1->next; e2; e2 = e2->next) {
      TriXY apex, a, b;
      if (!tri_common_vertex(*e1, *e2, &apex, &a, &b)) continue;
      // Puts the base's smaller x first, the direction that the corner order below is chosen for.
      if (b.x < a.x) std::swap(a, b);
      for (const TriEdge* e3 = e2->next; e3; e3 = e3->next) {
        if (!joins(*e3, a, b)) continue;
        if (!tri_triangle_is_empty(points, a, b, apex)) continue;
        TriTriangle* t = new (std::nothrow) TriTriangle;
        if (!t) return -1;
        // For base (0,0)-(2,0), apex (0,2) is stored as a, b, apex, while apex (0,-2) is stored as
        // a, apex, b.
        if (tri_point_side(a, b, apex) == 1) *t = {a.x, a.y, b.x, b.y, apex.x, apex.y, nullptr};
        else *t = {a.x, a.y, apex.x, apex.y, b.x, b.y, nullptr};
        *tail = t;
        tail = &t->next;
      }
    }
  }
  return 1;
}

}  // namespace

double tri_dist(TriXY a, TriXY b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

double tri_cell_dist(TriXY a, TriXY b) {
  // The added 1 counts both end cells: (1,1) to (4,5) gives sqrt(4*4 + 5*5), about 6.4, where
  // tri_dist gives 5.
  const double dx = std::fabs(static_cast<double>(a.x) - b.x) + 1.0;
  const double dy = std::fabs(static_cast<double>(a.y) - b.y) + 1.0;
  return std::sqrt(dx * dx + dy * dy);
}

int64_t tri_dist2(TriXY a, TriXY b) {
  // Widened before subtracting and multiplying; a difference of 50000 already squares to
  // 2500000000, beyond a 32-bit int.
  const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
  return dx * dx + dy * dy;
}

int tri_edges_cross(const TriEdge& e1, const TriEdge& e2) {
  const TriXY A = first_of(e1), B = second_of(e1), C = first_of(e2), D = second_of(e2);
  const bool v1 = A.x == B.x, v2 = C.x == D.x;
  const int y1lo = std::min(A.y, B.y), y1hi = std::max(A.y, B.y);
  const int y2lo = std::min(C.y, D.y), y2hi = std::max(C.y, D.y);
  const int x1lo = std::min(A.x, B.x), x1hi = std::max(A.x, B.x);
  const int x2lo = std::min(C.x, D.x), x2hi = std::max(C.x, D.x);
  if (v1 && v2) {
    if (A.x != C.x) return 0;
    // Strict comparisons let edges touch end to end, but an overlap counts even with a shared end
    // point: rows 0..2 and 0..4 in one column cross.
    return y1hi > y2lo && y2hi > y1lo ? 1 : 0;
  }
  if (v1 || v2) {
    // Edges on different lines that share an end point meet only there, which is no crossing. The
    // collinear cases are decided without this test.
    if (share_end_point(e1, e2)) return 0;
    double y;
    if (v1) {
      if (A.x < x2lo || A.x > x2hi) return 0;
      // Row of the sloping edge at the vertical one's column, rounded to the nearest with halves
      // upwards: (0,0)-(4,2) at column 1 gives 0.5, hence row 1.
      y = C.y + std::floor((A.x - C.x) * slope(C, D) + 0.5);
    } else {
      if (C.x < x1lo || C.x > x1hi) return 0;
      y = A.y + std::floor((C.x - A.x) * slope(A, B) + 0.5);
    }
    // The bounds are inclusive, so an edge that merely touches the inside of another counts as
    // crossing it.
    return y >= std::max(y1lo, y2lo) && y <= std::min(y1hi, y2hi) ? 1 : 0;
  }
  const double m1 = slope(A, B), m2 = slope(C, D);
  if (m1 == m2) {
    // Parallel edges can meet only on one line. (0,0)-(2,1) and (2,1)-(4,2) pass this test, but
    // their columns only touch at 2, so the next line returns 0.
    if (A.y != std::trunc(C.y + (A.x - C.x) * m2)) return 0;
    return x1hi > x2lo && x2hi > x1lo ? 1 : 0;
  }
  if (share_end_point(e1, e2)) return 0;
  // Column where the two line equations give the same row. The slopes differ here, so the divisor
  // is not zero.
  const double xi = (C.x * m2 - A.x * m1 + (A.y - C.y)) / (m2 - m1);
  const double xr = std::floor(xi + 0.5);
  // Uses the unrounded column and truncates the row offset towards zero, unlike the column, which
  // is rounded to the nearest.
  const double yr = A.y + std::trunc((xi - A.x) * m1);
  return xr >= std::max(x1lo, x2lo) && xr <= std::min(x1hi, x2hi) && yr >= std::max(y1lo, y2lo) &&
                 yr <= std::min(y1hi, y2hi)
             ? 1
             : 0;
}

int tri_same_side(TriXY a, TriXY b, TriXY p, TriXY q) {
  if (a.x == b.x) return (p.x < a.x && q.x < a.x) || (p.x > a.x && q.x > a.x) ? 1 : 0;
  const double m = slope(a, b);
  // Points whose row equals the truncated line row count as on the line, hence on neither side.
  // For (0,0)-(3,2) the row at column 1 is 0, so (1,0) is on it and (1,1) is not.
  const double sp = p.y - std::trunc(a.y + (p.x - a.x) * m);
  const double sq = q.y - std::trunc(a.y + (q.x - a.x) * m);
  return (sp > 0 && sq > 0) || (sp < 0 && sq < 0) ? 1 : 0;
}

int tri_point_side(TriXY a, TriXY b, TriXY p) {
  if (a.x == b.x) return p.x < a.x ? 1 : 0;
  const double s = p.y - std::trunc(a.y + (p.x - a.x) * slope(a, b));
  // The sense flips with the direction of the line, and a difference of 0 gives 0 here but 1 in
  // the reversed case.
  if (a.x <= b.x) return s > 0 ? 1 : 0;
  return s <= 0 ? 1 : 0;
}

int tri_triangle_is_empty(const TriPoint* points, TriXY p1, TriXY p2, TriXY p3) {
  // The corners may be in the list: each lies on a side's line, so tri_same_side returns 0 for it.
  // Points on a side do not count as inside either.
  for (const TriPoint* v = points; v; v = v->next) {
    const TriXY q{v->x, v->y};
    if (tri_same_side(p1, p2, q, p3) && tri_same_side(p2, p3, q, p1) &&
        tri_same_side(p3, p1, q, p2))
      return 0;
  }
  return 1;
}

int tri_triangulate(const TriPoint* points, TriEdge** edges, TriTriangle** triangles) {
  *edges = nullptr;
  *triangles = nullptr;
  TriEdge** tail = edges;
  // Pairs each point with the later ones only, so 4 points give 6 candidates.
  for (const TriPoint* a = points; a; a = a->next) {
    for (const TriPoint* b = a->next; b; b = b->next) {
      TriEdge* e = new (std::nothrow) TriEdge;
      if (!e) return -1;
      // The end with the smaller x goes first, and the null link keeps the list terminated if a
      // later allocation fails.
      if (b->x < a->x) *e = {b->x, b->y, a->x, a->y, nullptr};
      else *e = {a->x, a->y, b->x, b->y, nullptr};
      *tail = e;
      tail = &e->next;
    }
  }
  // Sorting must come first, because the removal keeps whichever edge it meets earlier. Of a
  // square's two equal diagonals, the one listed first survives.
  tri_sort_edges_by_length(edges);
  tri_remove_crossing_edges(*edges);
  return tri_build_triangles(points, *edges, triangles);
}

int tri_free_edge_list(TriEdge** head) {
  // The head moves on before the record is deleted, so it ends as null and a second call does
  // nothing.
  while (TriEdge* e = *head) {
    *head = e->next;
    delete e;
  }
  return 1;
}

int tri_free_triangle_list(TriTriangle** head) {
  while (TriTriangle* t = *head) {
    *head = t->next;
    delete t;
  }
  return 1;
}
