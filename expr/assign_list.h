// Assignment lists: assignments of expressions to target variables, run in order.
//
// The six arrays run in parallel; entry i of each belongs to assignment i. The list owns the
// arrays and, through the expressions, their trees.
#pragma once

#include <cstdint>

#include "expr/func.h"

// Code of the temporary global "_gTMP", the first global of every landscape event's registry:
// an expression wanted only for its effects is assigned to it, element 0.
inline constexpr int32_t ASSIGN_TMP_CODE = 15;

struct AssignmentList {
  Func* expressions;  // count records (the expressions themselves)
  int32_t count;
  int32_t* target_vars;     // target variable code of each assignment
  int32_t* target_elems;    // target element; -e - 1 on a layer: the index variable (read at e)
                            // chooses the layer
  int32_t* index_vars;      // index variable code, 0 for none
  int32_t* target_strides;  // values per cell of a layer target; 1 by default
  int32_t* index_strides;   // values per cell of a layer index variable; 1 by default
};

// An empty list: count 0, every pointer null.
void assign_list_init(AssignmentList* list);

// Fills the record afresh with n default entries (expressions ZERO, target 0, element 0, no
// index variable, strides 1), without looking at what it held. n <= 0 gives an empty list.
// 1, or -1 when an allocation fails (the record is then empty).
int assign_list_alloc(AssignmentList* list, int n);

// Frees the expressions' trees and the arrays; the record is left empty. Nothing for a count
// of 0 or less.
void assign_list_free(AssignmentList* list);

// Frees the six arrays only, not what the expressions own; the count is left as it was.
void assign_list_free_arrays(AssignmentList* list);

// A new first (prepend) or last (append) assignment of the node to "_gTMP", element 0. The
// list takes over what the node owns (the caller's record becomes a shell, re-initialised);
// the other entries move without being copied. 1, or -1 when an allocation fails (the list
// and the node are then unchanged).
int assign_list_prepend_tmp(Func* node, AssignmentList* list);
int assign_list_append_tmp(Func* node, AssignmentList* list);

// A new heap list, empty (null when out of memory), and its release (assign_list_free, then
// the record). Block lists kept in Func::list use these.
AssignmentList* assign_list_new();
void assign_list_delete(AssignmentList* list);
