// Expression nodes.
//
// Every expression is a tree of Func records: a kind, the variable references it needs, and
// its operands, each a number (a coefficient) or a further node (a sub-expression). A node owns
// its sub-expression array (the child records themselves, contiguous), its coefficients and the
// side records below, recursively; func_free frees all that and re-initialises the record in
// place. Records are plain and may be copied bitwise to move a tree (assignment lists do so).
//
// Contents that are not numbers never travel in the coefficients; they live in typed side
// fields:
//   list       the AssignmentList of a block: the body of OVER REGION, OVER INDEX, AT LOCATION
//              and WHILE, the then list of DECISION IF; on a sub-expression: the case list of a
//              SWITCH case (sub-expressions 1 on) and the else list of DECISION IF (sub 1).
//   named_var  on a VARIABLE field of DISPLAY or OUTPUT RECORD with form > 1: the VARIABLE node
//              that names the variable meant.
//   names      a table of name_count names of FUNC_NAME_SIZE characters: DISPLAY's item names
//              (one per sub-expression), ASSERT IN RANGE's event name (0) and property name (1).
//   cache      a small record that a handler may fill at its first evaluation.
// A sub-expression flagged FUNC_FLAG_SHARES_PREVIOUS shares its sub-expression and coefficient
// arrays with the sub-expression before it (OUTPUT RECORD); they are freed once, with that one.
//
// Side records must come from func_new, assign_list_new and func_set_names / func_cache.
#pragma once

#include <cstdint>

#include "expr/func_kinds.h"

struct AssignmentList;

inline constexpr int FUNC_NAME_SIZE = 81;  // 80 characters and a NUL

// Node flags.
inline constexpr uint16_t FUNC_FLAG_SHARES_PREVIOUS = 0x1;  // arrays shared with the sibling before
inline constexpr uint16_t FUNC_FLAG_REPORTED = 0x2;         // a run-time fault has been reported

// A handler's per-node cache (for example the variable code and offset of a table row that is
// read once); zero until the handler fills it.
struct FuncCache {
  int32_t ready;
  int32_t code;
  int64_t offset;
  int64_t length;
  double value;
};

struct Func {
  FuncKind kind;          // 0 to 163; UNDEFINED also marks a missing expression
  int16_t form;           // variant of the kind; 0 by default
  int32_t first_var;      // variable code the node reads or writes
  int32_t first_elem;     // its element; negative on a layer: the index chooses the layer
  int32_t second_var;     // index variable code; 0 none
  int32_t second_elem;    // element of the index variable
  int16_t location_slot;  // frame slot whose integer is the location of a store; 0 by default
  uint16_t flags;         // FUNC_FLAG_*
  int32_t sub_count;
  int32_t stride;  // values per cell of the referenced layer; 1 by default
  int32_t coef_count;
  Func* subs;         // sub_count records, or null
  double* coefs;      // coef_count doubles, or null
  double multiplier;  // applied by whoever evaluates the node; 1.0 by default
  // Side fields (see above).
  AssignmentList* list;
  Func* named_var;
  char (*names)[FUNC_NAME_SIZE];
  int32_t name_count;
  FuncCache* cache;
};

// Resets the node: ZERO, form, variables, elements and location slot 0, no sub-expressions,
// no coefficients, no side contents, stride 1, multiplier 1.0. Frees nothing.
Func* func_init(Func* node);

// Creates the node for a kind, applying the kind's count rule to the counts asked. 1, or -1
// for a kind outside 0..163 (the node untouched) or a failed allocation (the node stays
// initialised). Coefficients are 0.0, sub-expressions initialised.
int func_create(Func* node, int kind, int coefs_asked, int subs_asked);

// Frees what the node owns, recursively, and re-initialises it. Null is allowed.
void func_free(Func* node);
// Frees nodes[i] of a row of siblings. A node that shares its arrays with the sibling before
// (FUNC_FLAG_SHARES_PREVIOUS) gives them up first, so that they are freed once, with it.
void func_free_sibling(Func* nodes, int32_t i);

// A new heap node, initialised (null when out of memory), and its release (func_free, then
// the record). Use these for named_var nodes and region expressions.
Func* func_new();
void func_delete(Func* node);

// Gives the node a table of count empty names, replacing any it had; 1, or -1 when it cannot
// be allocated (the node then has none).
int func_set_names(Func* node, int32_t count);
// A table of count empty names (calloc'ed; null when it cannot be allocated).
using FuncNameTable = char (*)[FUNC_NAME_SIZE];
FuncNameTable func_name_table(int32_t count);

// The node's cache record, created zeroed on first use; null when out of memory.
FuncCache* func_cache(Func* node);

// Makes sub-expression i (i >= 1) of parent share the sub-expression and coefficient arrays of
// sub-expression i - 1, freeing its own first. 1, or -1 for a bad i.
int func_share_previous(Func* parent, int32_t i);

// Seeds the program's random generator from the clock; called once at start-up. Returns the
// seed used.
int32_t func_seed_random();
