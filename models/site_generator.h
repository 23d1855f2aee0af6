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

// The relative probabilities of the n types at a location, normalised to sum 1. 1, or 0 when
// they sum to 0 (logged; r_prob is left as evaluated).
int fm_compute_prob(int location, int n, int minimum, double* r_prob, CellExpression* ce);
// The type index for a cell with k recorded neighbour types: the summed contagion rows of the
// neighbours whose type has a positive probability here, else r_prob (made cumulative in
// place). acc and work are n-value rows. 0 when no type exceeds the draw.
int fm_choose_type(int n, int k, const int* types, double* r_prob, int contagionMode,
                   const double* contagion, double* acc, double* work);
// The type index drawn from the contagion row of type a (when a has a positive probability
// here) or from r_prob.
int fm_choose_from_one(int n, int a, double* r_prob, int contagionMode, const double* contagion,
                       double* row);
// The type index drawn from the mean of the contagion rows of types a and b.
int fm_choose_from_two(int n, int a, int b, double* r_prob, int contagionMode,
                       const double* contagion, double* row1, double* row2);

// Running sums along each of rows rows of n values.
void fm_cumsum_rows(double* v, int rows, int n);
// v[i] *= s for n values.
void fm_scale(double* v, int n, double s);
// v[i] += w[i] for n values.
void fm_add(double* v, const double* w, int n);
