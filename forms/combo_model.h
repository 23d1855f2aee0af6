// The entries and selection of a dialog's combo box, kept by its form so that every rule of
// filling and searching it is tested without a display. A sorted combo keeps its entries in
// case-insensitive order, as the desktop's sorted lists do.
#pragma once

#include <string>
#include <vector>

struct ComboModel {
  explicit ComboModel(bool sortedEntries = false) : sorted(sortedEntries) {}

  // Adds the entry (in its sorted place for a sorted combo); its index.
  int Add(const std::string& text);
  // Adds the entry unless one of exactly that text is there.
  void AddUnique(const std::string& text);
  int FindExact(const std::string& text) const;
  // The first entry that begins with the text, case-insensitive, searching from the entry after
  // the first and wrapping around to the first; -1 when none does.
  int FindPrefix(const std::string& text) const;
  void Clear() {
    entries.clear();
    selected = -1;
  }
  // The selected entry's text, "" without a selection.
  std::string SelectedText() const;

  bool sorted;
  std::vector<std::string> entries;
  int selected = -1;
};
