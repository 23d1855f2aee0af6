// The file dialogs' filters: the program's "Text|pattern|Text|pattern|..." lists turned into
// the entries a dialog shows, and a chosen entry back into its place in the list.
#pragma once

#include <string>
#include <vector>

struct FileFilter {
  std::string text;     // "ERDAS 16-bit (*.gis)": the entry's text with its pattern
  std::string pattern;  // "*.gis"; "*" for every file
};

// Splits a "|"-separated list of text and pattern pairs (a trailing "|" or "||" ends it). A
// pattern "*.*" matches every file, as it does where these lists come from, names without a
// dot included, so it becomes "*". The text gets the pattern in parentheses unless it already
// ends with a parenthesised pattern, which is then replaced by the effective one.
std::vector<FileFilter> parse_file_filters(const std::string& list);

// The File Open filter and the index (from 1) to preselect; the Save As filter of the
// thirteen save formats.
inline constexpr const char* kFileOpenFilter = "Scenario Files (*.scn)|*.scn|All Files (*.*)|*.*|";

// The place (from 1) of the entry whose text is chosen; 0 when none has it.
int file_filter_index(const std::vector<FileFilter>& filters, const std::string& chosen);
