// Greedy triangulation on the integer lattice: candidate order, crossing removal with its
// rounding rules, and the triangles read off the kept edges.

#include "models/triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace {

// Builds the linked list the triangulation takes as input, in the order given, which matters
// because equal lengths are settled by it. A copy of this struct would still link into the
// original's vector.
struct Points {
  std::vector<TriPoint> p;
  explicit Points(std::vector<TriXY> xy) {
    // Sized once before any address is taken; growing the vector later would move the points and
    // break the links.
    p.resize(xy.size());
    for (size_t i = 0; i < xy.size(); ++i)
      p[i] = {xy[i].x, xy[i].y, i + 1 < xy.size() ? &p[i + 1] : nullptr};
  }
  const TriPoint* head() const { return p.empty() ? nullptr : &p[0]; }
};

// Edges stay in list order, so a test can check the order in which they were accepted. Triangles
// become sets of corners, so neither their order nor that of their corners matters.
struct Result {
  std::vector<std::array<int, 4>> edges;
  std::set<std::set<std::pair<int, int>>> triangles;
};

Result triangulate(const Points& pts) {
  TriEdge* e = nullptr;
  TriTriangle* t = nullptr;
  EXPECT_EQ(tri_triangulate(pts.head(), &e, &t), 1);
  Result r;
  for (TriEdge* x = e; x; x = x->next) r.edges.push_back({x->x1, x->y1, x->x2, x->y2});
  for (TriTriangle* x = t; x; x = x->next)
    r.triangles.insert(
        std::set<std::pair<int, int>>{{x->x1, x->y1}, {x->x2, x->y2}, {x->x3, x->y3}});
  // The caller owns both lists; freeing them also sets the head pointers to null.
  tri_free_edge_list(&e);
  tri_free_triangle_list(&t);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(t, nullptr);
  return r;
}

TEST(Triangulation, FourCornersKeepTheEarlierDiagonal) {
  // The order in which the fractal generator lists the free corners.
  const Points pts({{0, 0}, {99, 0}, {0, 99}, {99, 99}});
  // The four sides, 99 long, come before the two equally long diagonals. (0, 0) to (99, 99) pairs
  // the first point with the last and so precedes (99, 0) to (0, 99), which crosses it and is
  // dropped.
  const Result r = triangulate(pts);
  const std::vector<std::array<int, 4>> edges = {
      {0, 0, 99, 0}, {0, 0, 0, 99}, {99, 0, 99, 99}, {0, 99, 99, 99}, {0, 0, 99, 99}};
  EXPECT_EQ(r.edges, edges);
  const std::set<std::set<std::pair<int, int>>> triangles = {{{0, 0}, {99, 0}, {99, 99}},
                                                             {{0, 0}, {0, 99}, {99, 99}}};
  EXPECT_EQ(r.triangles, triangles);
}

TEST(Triangulation, CornersAndACentreGiveFourTriangles) {
  const Points pts({{0, 0}, {40, 0}, {0, 40}, {40, 40}, {20, 20}});
  const Result r = triangulate(pts);
  // Of ten candidate edges, the four to the centre (squared length 800) and the four sides (1600)
  // stay. Both diagonals (3200) run over edges to the centre and are dropped.
  EXPECT_EQ(r.edges.size(), 8u);
  EXPECT_EQ(r.triangles.size(), 4u);
  for (const auto& t : r.triangles) EXPECT_EQ(t.count({20, 20}), 1u);
}

TEST(Triangulation, CollinearPointsFormNoTriangle) {
  const Points pts({{0, 5}, {3, 5}, {9, 5}});
  const Result r = triangulate(pts);
  // The edge from (0, 5) to (9, 5) is missing because it overlaps the two shorter ones already
  // kept.
  const std::vector<std::array<int, 4>> edges = {{0, 5, 3, 5}, {3, 5, 9, 5}};
  EXPECT_EQ(r.edges, edges);
  EXPECT_TRUE(r.triangles.empty());
}

TEST(Triangulation, TrianglesListTheirCornersInTheSideOrder) {
  // The lists are read directly here, since triangulate() discards the corner order. The equal
  // sides have squared length 25 + 64 = 89 against 100 for the base, so they come first among the
  // edges.
  const Points pts({{0, 0}, {10, 0}, {5, 8}});
  TriEdge* e = nullptr;
  TriTriangle* t = nullptr;
  ASSERT_EQ(tri_triangulate(pts.head(), &e, &t), 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->next, nullptr);
  // The first two edges (the two equal sides) meet at (5, 8): the third side runs from (0, 0)
  // to (10, 0) and the apex lies above it, so it comes last; below it, it would come second.
  EXPECT_EQ((std::array<int, 6>{t->x1, t->y1, t->x2, t->y2, t->x3, t->y3}),
            (std::array<int, 6>{0, 0, 10, 0, 5, 8}));
  tri_free_edge_list(&e);
  tri_free_triangle_list(&t);
  const Points below({{0, 0}, {10, 0}, {5, -8}});
  ASSERT_EQ(tri_triangulate(below.head(), &e, &t), 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ((std::array<int, 6>{t->x1, t->y1, t->x2, t->y2, t->x3, t->y3}),
            (std::array<int, 6>{0, 0, 5, -8, 10, 0}));
  tri_free_edge_list(&e);
  tri_free_triangle_list(&t);
}

TEST(Triangulation, CrossingRules) {
  // Touching at an end point is no crossing, but overlapping along one line is, even when an end
  // point is shared. Vertical edges have cases of their own, as they have no finite slope.
  struct Case {
    TriEdge a, b;
    int cross;
    const char* what;
  } cases[] = {
      {{0, 0, 10, 10, nullptr}, {0, 10, 10, 0, nullptr}, 1, "an X"},
      {{0, 0, 5, 5, nullptr}, {5, 5, 10, 0, nullptr}, 0, "a shared end point"},
      {{5, 0, 5, 10, nullptr}, {0, 5, 10, 5, nullptr}, 1, "vertical through horizontal"},
      {{5, 0, 5, 4, nullptr}, {0, 5, 10, 5, nullptr}, 0, "vertical short of horizontal"},
      {{0, 0, 0, 5, nullptr}, {0, 5, 5, 5, nullptr}, 0, "vertical sharing an end point"},
      {{2, 0, 2, 5, nullptr}, {2, 3, 2, 9, nullptr}, 1, "vertical overlap"},
      {{2, 0, 2, 5, nullptr}, {2, 5, 2, 9, nullptr}, 0, "vertical meeting at a point"},
      {{2, 0, 2, 5, nullptr}, {3, 0, 3, 5, nullptr}, 0, "vertical side by side"},
      {{0, 0, 4, 2, nullptr}, {2, 1, 8, 4, nullptr}, 1, "overlap on one line"},
      {{0, 0, 4, 2, nullptr}, {0, 1, 4, 3, nullptr}, 0, "parallel lines"},
      {{0, 0, 4, 4, nullptr}, {0, 0, 2, 2, nullptr}, 1, "one line, shared end point"},
      {{0, 0, 10, 1, nullptr}, {0, 1, 10, 0, nullptr}, 1, "shallow X"},
      {{0, 0, 3, 3, nullptr}, {4, 0, 9, 1, nullptr}, 0, "apart"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tri_edges_cross(c.a, c.b), c.cross) << c.what;
    // The answer must not depend on which edge is passed first.
    EXPECT_EQ(tri_edges_cross(c.b, c.a), c.cross) << c.what << " (swapped)";
  }
}

TEST(Triangulation, SidesAndEmptiness) {
  // 1 means left of the directed line from the first point to the second, so swapping the two
  // turns the answer to 0. A point on the line gives 0 as well.
  EXPECT_EQ(tri_point_side({0, 0}, {10, 0}, {5, 3}), 1);
  EXPECT_EQ(tri_point_side({0, 0}, {10, 0}, {5, -3}), 0);
  EXPECT_EQ(tri_point_side({10, 0}, {0, 0}, {5, 3}), 0);
  EXPECT_EQ(tri_point_side({0, 0}, {10, 0}, {5, 0}), 0);
  EXPECT_EQ(tri_point_side({4, 0}, {4, 9}, {1, 3}), 1);
  EXPECT_EQ(tri_same_side({0, 0}, {10, 10}, {2, 5}, {7, 9}), 1);
  EXPECT_EQ(tri_same_side({0, 0}, {10, 10}, {2, 5}, {7, 3}), 0);
  // A point on the line is on neither side, so the answer is 0.
  EXPECT_EQ(tri_same_side({0, 0}, {10, 10}, {5, 5}, {7, 9}), 0);  // on the line

  // A point on a side does not fill the triangle. In the second list (9, 1) lies on the slanted
  // side, as 9 + 1 = 10, so the search has to go on to (2, 2), which is inside.
  const Points onSide({{5, 0}});
  const Points inside({{9, 1}, {2, 2}});
  EXPECT_EQ(tri_triangle_is_empty(onSide.head(), {0, 0}, {10, 0}, {0, 10}), 1);
  EXPECT_EQ(tri_triangle_is_empty(inside.head(), {0, 0}, {10, 0}, {0, 10}), 0);

  EXPECT_EQ(tri_dist2({1, 2}, {4, 6}), 25);
  EXPECT_DOUBLE_EQ(tri_dist({1, 2}, {4, 6}), 5.0);
  // Sums the steps along both axes, 2 + 3 = 5; the straight-line distance would be about 3.61.
  EXPECT_DOUBLE_EQ(tri_cell_dist({0, 0}, {2, 3}), 5.0);
}

}  // namespace
