// The temporary cell-expression file through which the histogram, site and value dialogs hand
// an expression to the cell-expression reader. It is written anew each time, never through a
// symbolic link, and readable by the user alone.
#pragma once

#include <string>
#include <vector>

// Replaces the file's content with the text. False when the file cannot be opened for writing
// (a symbolic link, a folder, no permission) or the text cannot be written whole; the caller
// reports "Cannot open temporary marbo file".
bool write_temp_cell_expression(const std::string& path, const std::string& text);

// The text of a temporary cell-expression file: the definitions naming every layer, an optional
// region decision (empty: none) and the expression text, as written by the dialogs.
std::string temp_cell_expression_text(const std::vector<std::string>& layers,
                                      const std::string& decision, const std::string& expression);
