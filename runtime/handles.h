// The process-wide handle table.
//
// Objects that expressions pass around as doubles (the cell expression of a function
// variable, record files, containers, elements, edges, tree nodes) travel as ids from this
// table, never as addresses. 0 means none; an id is a positive integer below 2^31, exact as a
// double and read by truncation toward zero. Each id carries its object's type and the
// generation of its slot, so a stale, foreign or made-up id is reported and never
// dereferenced.
//
// Lookups take no lock and allocate nothing; creation and release lock. Released slots are
// reused oldest first, which keeps a stale id detectable for as long as possible.
#pragma once

#include <cstddef>
#include <cstdint>

enum class HandleType : uint8_t {
  None = 0,
  CellExpression = 1,  // the CellExpression of a function variable or macro
  RecordFile = 2,      // an open record file of an output variable
  Container = 3,       // a SET, GRAPH, TREE or LIST container
  Element = 4,         // an element of a container
  Edge = 5,            // an edge of a GRAPH
  TreeNode = 6,        // a node of a TREE
};

// "cell expression", "record file", "container", "element", "edge", "tree node"; "none".
const char* handle_type_name(HandleType type);

// Enters the object and returns its new id; 0 (with a report, module "Handles") when the
// object is null, the type is None, or the table is full.
double handle_create(HandleType type, void* object);

// The object of a live id of the given type. An id of 0 gives nullptr quietly; a stale,
// foreign-type or made-up id (negative, NaN, too large, never issued) gives nullptr and one
// report through report_error with the caller's module word.
void* handle_get(double id, HandleType type, const char* module);

// As handle_get, without a report.
void* handle_peek(double id, HandleType type);
bool handle_valid(double id, HandleType type);

// The type of a live id; None for 0, stale and made-up ids.
HandleType handle_type_of(double id);

// Points a live id of the given type at another object; 1, or 0 when the id is not live
// with that type (quiet).
int handle_reset_object(double id, HandleType type, void* object);

// Releases a live id; its slot's generation moves on, so the id turns stale. Quiet and
// idempotent: 1 when released, 0 when the id was not live.
int handle_release(double id);

// Releases a live id of the given type and returns its object, so that the one caller that
// gets it frees it; nullptr (quiet) when the id is not live with that type.
void* handle_take(double id, HandleType type);

// Number of live ids.
size_t handle_live_count();
