// Site-specific generators: fill a grid with types (type index + minimum type) whose relative
// probabilities at each cell come from a cell expression evaluated there, mixed with the
// contagion rows of assigned neighbours as in the neutral generators.
//
// The expression's main node is a CLASSIFIED_DIST whose first variable is the type variable
// (a double the generators set to each candidate type value in turn; the site model points it
// at a local); during a spatial generation its kind is switched to CLASSIFY FUNCTIONS so that
// it yields the selected type's probability expression, and restored before returning. When
// the main node has coefficients, coefficient i weights type i. Frame slots 0 and 1 point at
// the generator's location counter (row * columns + column) during the call.
//
// Without contagion, or when the main node is not a CLASSIFIED_DIST, both generators evaluate
// the expression at every cell and write its integer value: the spread generator adds the
// minimum type, the scan generator does not.
//
// Not re-entrant (the frontier of the neutral generators is module-wide); calling thread only.
#pragma once

#include "expr/cell_expression.h"
#include "models/spatial_model.h"

// Grows the map outward from random start cells over 4-neighbours. 1, or 0 when a working
// vector cannot be allocated (message on standard error; every cell then holds -1) or the
// type variable is not a double of the frame (reported).
int fm_generate_spread(int columns, int rows, int n, int minimum, int startPoints,
                       CellExpression* ce, int contagionMode, const double* contagion,
                       CellReader reader, CellWriter writer);
// A serpentine scan conditioned on the cell before and the cell above. 1 or 0 as the spread
// generator (no cell changes on failure).
int fm_generate_scan(int columns, int rows, int n, int minimum, CellExpression* ce,
                     int contagionMode, const double* contagion, CellReader reader,
                     CellWriter writer);
