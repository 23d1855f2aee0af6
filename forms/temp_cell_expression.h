// The temporary cell-expression file through which the histogram, site and value dialogs hand
// an expression to the cell-expression reader. It is written anew each time, readable by the
// user alone, and only into a regular file of the user's own with one name: a symbolic or hard
// link, a FIFO, a folder or another user's file at its place is refused before anything is
// written, and opening it never blocks.
#pragma once

#include <string>
#include <vector>

// Replaces the file's content with the text. False when the file is refused (above), cannot be
// opened (no permission) or the text cannot be written whole; *error (when given) is then the
// box to report: "Cannot open temporary marbo file PATH: REASON".
bool write_temp_cell_expression(const std::string& path, const std::string& text,
                                std::string* error = nullptr);

struct CellExpression;

// The body of the cell expression as the value dialogs show it: printed into the temporary
// file, read back (at most 1,718 bytes), each line feed made a carriage return and line feed,
// the last character dropped. False when the file cannot be written or read; *error as for
// write_temp_cell_expression.
bool print_temp_cell_expression(const std::string& path, const CellExpression& ce,
                                std::string* text, std::string* error = nullptr);

// The text of a temporary cell-expression file: the definitions naming every layer, an optional
// region decision (empty: none) and the expression text, as written by the dialogs.
std::string temp_cell_expression_text(const std::vector<std::string>& layers,
                                      const std::string& decision, const std::string& expression);
