/*
 * Splits a filter list at its bars, pairs the parts as text and pattern, and builds the shown
 * entries. The chosen entry is found again by comparing its complete shown text.
 */
#include "forms/file_filters.h"

namespace {

// True when text ends with " (...)" and gives the start of that part.
bool ends_with_pattern(const std::string& text, size_t& start) {
  if (text.size() < 3 || text.back() != ')') return false;
  // The last " (" is taken, so "Maps (old) (*.gis)" loses just "(*.gis)".
  const size_t open = text.rfind(" (");
  if (open == std::string::npos) return false;
  const std::string inner = text.substr(open + 2, text.size() - open - 3);
  // Parentheses without a wildcard, as in "Data (old)", belong to the text and stay.
  if (inner.find_first_of("*?") == std::string::npos) return false;
  start = open;
  return true;
}

}  // namespace

std::vector<FileFilter> parse_file_filters(const std::string& list) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < list.size()) {
    const size_t bar = list.find('|', at);
    const size_t end = bar == std::string::npos ? list.size() : bar;
    parts.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  std::vector<FileFilter> filters;
  // A last text without a pattern is dropped. "All Files (*.*)|*.*|" gives one entry, "All Files
  // (*)".
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    std::string pattern = parts[i + 1] == "*.*" || parts[i + 1].empty() ? "*" : parts[i + 1];
    std::string text = parts[i];
    size_t start = 0;
    if (ends_with_pattern(text, start)) text.erase(start);
    filters.push_back({text + " (" + pattern + ")", pattern});
  }
  return filters;
}

int file_filter_index(const std::vector<FileFilter>& filters, const std::string& chosen) {
  for (size_t i = 0; i < filters.size(); ++i)
    if (filters[i].text == chosen) return static_cast<int>(i) + 1;
  return 0;
}
