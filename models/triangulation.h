// Greedy triangulation of integer cells: every pair of points is a candidate edge, the shortest
// edges that cross no shorter kept edge are kept, and the triangles are read off the kept edges.
// Every geometric test works on the integer lattice with fixed rounding rules (x is the column,
// y the row), so the result depends on those rules, not on exact geometry. Quadratic in the
// points for the candidates and the crossing removal; meant for a handful of points.
#pragma once

#include <cstdint>

struct TriXY {
  int x;
  int y;
};

// A point list: singly linked, owned by the caller.
struct TriPoint {
  int x;
  int y;
  TriPoint* next;
};

// The first end point has the smaller x; for equal x the one that came first in the point list.
struct TriEdge {
  int x1, y1, x2, y2;
  TriEdge* next;
};

struct TriTriangle {
  int x1, y1, x2, y2, x3, y3;
  TriTriangle* next;
};

// Fills both lists (they start empty). 1, or -1 when an allocation fails: the lists built so
// far stay with the caller, who frees them.
int tri_triangulate(const TriPoint* points, TriEdge** edges, TriTriangle** triangles);
// Free every record and clear the head. 1.
int tri_free_edge_list(TriEdge** head);
int tri_free_triangle_list(TriTriangle** head);

double tri_dist(TriXY a, TriXY b);
// Length of the run of cells a segment covers: sqrt((|dx| + 1)^2 + (|dy| + 1)^2).
double tri_cell_dist(TriXY a, TriXY b);
int64_t tri_dist2(TriXY a, TriXY b);

// 1 when the two edges cross under the lattice rules.
int tri_edges_cross(const TriEdge& e1, const TriEdge& e2);
// 1 when p and q lie strictly on the same side of the line a-b.
int tri_same_side(TriXY a, TriXY b, TriXY p, TriXY q);
// The side of p relative to the directed line a-b: 1 or 0.
int tri_point_side(TriXY a, TriXY b, TriXY p);
// 1 when no point of the list lies inside the triangle.
int tri_triangle_is_empty(const TriPoint* points, TriXY p1, TriXY p2, TriXY p3);
