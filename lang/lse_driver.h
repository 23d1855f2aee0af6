// Reading landscape event files and cell-expression files.
//
// Each call runs one complete parse with state of its own: nothing is carried from one parse
// to the next. Errors are reported through report_error with the module word "ParseLSE"
// (when errors are reported) and always make the call return -1.
#pragma once

#include <map>
#include <string>

#include "engine/landscape_event.h"
#include "expr/cell_expression.h"

class CGlobalVar;

// The model's global variables by name.
using LseGlobalMap = std::map<std::string, CGlobalVar*>;

// Reads a landscape event file into *event, which is overwritten (free what it held first);
// the record is filled with the parse's event also after a failed parse. debug turns on the
// range checks of assignments. 1 or -1.
int parse_lse_event_file(const char* path, LandscapeEvent* event, int rows, int cols,
                         int report_errors, int debug, const LseGlobalMap* globals);

// Reads a cell-expression file into *ce, which is overwritten. With use_caller_registry the
// registry of *ce is the one names are looked up in (and the result carries it, possibly
// re-created); no frame is made then. 1 or -1.
int parse_cell_expression_file(const char* path, CellExpression* ce, int rows, int cols,
                               int report_errors, const LseGlobalMap* globals,
                               int use_caller_registry);

// The message the last parse composed while errors were not reported ("" when none).
const char* lse_error_message();
