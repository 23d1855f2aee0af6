// OUTPUT RECORD appends record lines to the record files of a landscape event's output
// variables.
//
// Contract with the engine that opens the files: an output variable's value (frame slot 14 at
// the output's position) is 0 when no file is open, else the id of a HandleType::RecordFile
// entry of the handle table whose object is the open FILE*. The record kind is the output's
// registry entry lower bound minus its upper bound, truncated (1 by default); the record
// identifier is the entry's channel field.
#pragma once

struct EvalContext;
struct Func;

// A record line holds at most this many characters before its line feed; fields that would
// make it longer are reported and left out.
inline constexpr int OUTPUT_RECORD_MAX_LINE = 1720;

double fn_output_record(EvalContext& cx, Func* node);
