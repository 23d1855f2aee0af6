/*
 * Keeps a combo box's entries in insertion or case-insensitive order and moves the selection along
 * when an entry goes in ahead of it. Exact search is case-sensitive and guards against duplicates;
 * prefix search ignores case.
 */
#include "forms/combo_model.h"

#include <algorithm>
#include <cctype>

namespace {

int compare_nocase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool starts_with_nocase(const std::string& entry, const std::string& prefix) {
  if (entry.size() < prefix.size()) return false;
  return compare_nocase(entry.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

int ComboModel::Add(const std::string& text) {
  size_t at = entries.size();
  // Going past equal entries puts the new one after them: "APPLE" added to "Apple", "pear" gets
  // index 1.
  if (sorted) {
    at = 0;
    while (at < entries.size() && compare_nocase(entries[at], text) <= 0) ++at;
  }
  entries.insert(entries.begin() + static_cast<long>(at), text);
  // Keeps the same entry selected after the insertion; -1 is below any index, so no selection
  // stays none.
  if (selected >= static_cast<int>(at)) ++selected;
  return static_cast<int>(at);
}

void ComboModel::AddUnique(const std::string& text) {
  if (FindExact(text) < 0) Add(text);
}

int ComboModel::FindExact(const std::string& text) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == text) return static_cast<int>(i);
  return -1;
}

int ComboModel::FindPrefix(const std::string& text) const {
  const size_t n = entries.size();
  // Three entries are tried as 1, 2, 0. An empty list skips the loop, so the remainder never
  // divides by zero.
  for (size_t k = 1; k <= n; ++k) {
    const size_t i = k % n;
    if (starts_with_nocase(entries[i], text)) return static_cast<int>(i);
  }
  return -1;
}

std::string ComboModel::SelectedText() const {
  return selected >= 0 && selected < static_cast<int>(entries.size()) ? entries[selected] : "";
}
