// Heap sorts of plain arrays and in-place random shuffles drawing from the program's
// generator. All return 1.
#pragma once

#include <cstdint>

// Sorts values[0 .. n-1] ascending; nothing when k < 0 or n < 2 (k has no other effect).
// The sort is not stable.
int heap_sort_doubles(int n, int k, double* values);
// The same, moving index[] with values[] so that each pair stays together.
int heap_sort_doubles_index(int n, int k, double* values, int* index);
// Random permutation of values[0 .. n-1]; draws exactly n uniform deviates.
int shuffle_ints(int n, int* values);
// Random permutation of the pairs (values[i], index[i]); draws exactly n uniform deviates.
int shuffle_pairs(int n, double* values, int* index);
