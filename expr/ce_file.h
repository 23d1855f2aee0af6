// Cell-expression files: a cell expression written back as landscape-event text, the file
// form "CELLEXPR: name" ... "ENDCE" or the bare body. Every line ends with a single line feed;
// indentation is single blanks. Errors are reported with the module word "CE".
#pragma once

#include <cstdint>
#include <cstdio>

#include "expr/assign_list.h"
#include "expr/cell_expression.h"
#include "expr/printer.h"
#include "runtime/registry.h"

// Writes the complete form (header, definitions, body, trailer) of ce into the file at path,
// created or truncated. 1; -1 when the file cannot be opened or written ("Could not open CE
// file %s for write access." is reported when it cannot be opened; nothing is written).
int ce_write_file(const char* path, const CellExpression* ce, const char* lhs_name);

// Writes the complete form to standard output. 1.
int ce_print_stdout(const CellExpression* ce, const char* lhs_name);

// Writes ce (null allowed) at the indentation. mode < 0: the body only (preliminary list,
// main line, consequent list); 0: also the "CELLEXPR:" header and "ENDCE" trailer; > 0: also
// the definitions section. The header and trailer need a non-empty name. The main line is
// lhs_name " = " and the main expression, or "= " alone without a left-hand name. 1.
int ce_print(FILE* out, const CellExpression* ce, int indent, int mode, const char* lhs_name);

// Writes one definition line per registry entry, each starting with 3 blanks (indent is not
// used). landscape_words selects EVENT, CLUSTER and CELL over POPULATION, GROUP and AGENT. 1.
int ce_print_definitions(const Registry* registry, FILE* out, int indent, int landscape_words);

// Writes one line per assignment: the indentation, the target and " = " (" [=] " for matrix
// and record-reading right-hand sides), the expression at the indentation plus 3. An
// assignment to "_gTMP" at element 0 writes the expression alone. 1.
int assign_list_print(const AssignmentList* list, const Registry* registry, FILE* out, int indent,
                      FuncLocalNames local_names, int32_t local_count);
