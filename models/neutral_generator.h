// Neutral landscape generators: fill a grid with class values (class index + minimum type) from
// class proportions and, optionally, contagion, through the cell callbacks of a spatial model.
//
// nm_generate grows patches outward from random start cells; each cell's class is drawn from the
// transition rows of its assigned neighbours. In exact-proportion mode the class counts are held
// to their targets and the spreading order prefers cells with more assigned neighbours: the
// frontier is then kept in six consecutive buckets of one array (bucket 5 the start cells and
// the cells whose four neighbours are assigned; buckets 1, 2, 4 the cells with one, two, three
// assigned neighbours; buckets 0 and 3 filled only when a class runs out). A cell-to-position
// index finds any frontier cell at once.
//
// The working data is module-wide: one generation at a time, on the calling thread.
#pragma once

#include <cstdint>

#include "models/spatial_model.h"

// Largest number of classes the generators take (they build a classes x classes matrix).
inline constexpr int kMaxNeutralClasses = kMaxContagionTableTypes;

// relative: n values, not changed. contagion: n values (mode 1) or n x n (mode 2). 1, or 0
// when an allocation fails (message on standard error) or every probability is 0 (log).
int nm_generate(int columns, int rows, int n, int minimum, int startPoints, const double* relative,
                int contagionMode, const double* contagion, int exact, CellReader reader,
                CellWriter writer);

// The serpentine scan: each cell's class depends on the cell before it and the cell above.
// Normalises relative in place (left normalised, not cumulative). 1 or 0 as nm_generate.
int nm_generate_old(int columns, int rows, int n, int minimum, double* relative, int contagionMode,
                    const double* contagion, CellReader reader, CellWriter writer);

// Two classes (minimum and minimum + 1) by a scan with persistence. Always 1.
int nm_generate_binary(int columns, int rows, int minimum, double proportion, int correlated,
                       int sideOnly, double persistence, CellReader reader, CellWriter writer);

// Adds the neighbour (row + rowStep, col + colStep) of a cell that is being assigned to the
// frontier of the running generation, or moves it to its next bucket (exact mode).
void nm_add_frontier_cell(int row, int col, int rowStep, int colStep, int exact);

// The frontier in its plain list form, for other spreading generators. begin sizes it for the
// grid (every cell unassigned, nothing listed): 1, or 0 after a message on standard error.
// start lists every cell in row-major order with startPoints random start cells in front of
// which only those count as listed. take removes a random listed cell and returns it (-1 when
// none is left); assign records a cell's class (>= 0), which makes it assigned for
// nm_add_frontier_cell; class gives it (-1 unassigned). end releases the frontier.
int nm_frontier_begin(int columns, int rows);
void nm_frontier_start(int startPoints);
int32_t nm_frontier_take();
void nm_frontier_assign(int32_t cell, int cls);
int nm_frontier_class(int32_t cell);
void nm_frontier_end();
