// Class-transition probabilities from class proportions and contagion: the chance that a cell
// next to a cell of class j is of class k. Plain functions without state; the caller owns every
// array and is responsible for n, the arrays and the mode.
#pragma once

// mode 1: one contagion value per class (c[j]); any other mode: an n x n matrix, row by row.
// out receives the n x n matrix row by row. Always 1.
int contagion_matrix(int mode, const double* p, double* out, const double* c, int n);
// Row r of the matrix into out (n values). Always 1.
int contagion_row(int mode, const double* p, int r, double* out, const double* c, int n);

struct EvalContext;
struct Func;
// CONTAG: contagion_matrix over global variables; the target's first value.
double fn_contag(EvalContext& cx, Func* node);
