// Fractal (midpoint-displacement) landscapes of integer types, shaped by control points of
// fixed value. The control points and the free grid corners are triangulated; every edge is
// filled cell by cell by recursive midpoint displacement, then every triangle by recursive
// subdivision into four, whose inner segments are displaced the same way. The displacement
// shrinks by the ratio at every level, follows a power law (the degree) in its random part, and
// can be damped in concave places (concavity threshold and slope).
//
// Works only through the cell callbacks; -1 marks a cell not yet set, so the caller fills the
// grid with -1 first. Row 0 is the bottom row. Runs on the calling thread, one call at a time.
#pragma once

#include "models/spatial_model.h"

// A control point of fixed value; the fractal model owns the list.
struct FractalControlPoint {
  int col;
  int row;
  int value;
  FractalControlPoint* next;
};

// Control points beyond this are refused: the triangulation is cubic in the points.
inline constexpr int kMaxFractalControlPoints = 1000;

// 1, or -1 after a message (module "FractalModel") when a step fails; the cells written so far
// stay. Refuses control points outside the grid, a type range holding -1, and no types.
int fractal_generate(int columns, int rows, int numTypes, int minType, double degree, double ratio,
                     double concavityThreshold, double concavitySlope, int randomTriangulation,
                     const FractalControlPoint* points, CellReader reader, CellWriter writer);

// Puts a new point in front of the list and counts it. 1, or 0 when it cannot be allocated.
int fractal_add_control_point(int row, int col, int value, int* count, FractalControlPoint** head);
// Frees every point; the count becomes 0. 1.
int fractal_clear_control_points(int* count, FractalControlPoint** head);
