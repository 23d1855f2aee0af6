// Records: the values of a record variable that structured-variable functions copy into an
// element (the record source) or receive from one (the record sink).
//
// A record reference is a plain variable node; only its variable code (and, for instance,
// local and output variables, its element) names the storage, never an index. A global vector
// gives its values from the first on; an event, cluster, cell, local or output variable gives
// the values from its element to the end of its slot. Layers and system variables hold no
// record for the source. Copies never run past the storage: a shorter record reads as padded
// with zeros, and a sink writes only what fits.
#pragma once

#include <cstdint>

#include "eval/evaluator.h"

struct RecordStorage {
  double* data;    // null when the reference names no record storage
  int64_t length;  // doubles available from data on
};

// The storage that ref names (see above).
RecordStorage fn_record_storage(EvalContext& cx, const Func* ref);

// width doubles of the record that ref names: its storage itself when it is long enough, else a
// copy padded with zeros (kept in a buffer of the calling thread until its next call). Null
// when ref names no storage.
const double* fn_record_source(EvalContext& cx, const Func* ref, int32_t width);

// Copies width doubles of data (null: zeros) into the record that ref names.
//   per_cell false: into its storage from the start, as much as fits;
//   per_cell true: one value into each of the layers ref's code, code + 1, ... (as many as are
//     registered) at the current location, each converted to its own cell type; a layer of
//     another cell type is skipped.
// False when nothing can be written (no storage, no layer, no current location).
bool fn_record_sink(EvalContext& cx, const Func* ref, bool per_cell, const double* data,
                    int32_t width);
