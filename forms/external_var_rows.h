// The rows of the simulation control's variable lists: one row per element of every external
// global variable ("name" for a variable of depth 1, "name[i]" for each element of a deeper
// one), names sorted, each paired with its value as "%f". The forms show these rows as they
// are, in this order; all the rules live here: filling, refreshing, finding a row by a typed
// prefix, scrolling both lists together, and Set / Set Initial State.
//
// Used on the user-interface thread only. Values are single doubles, read while the simulation
// may write them; a caller that needs a consistent picture holds the engine gate.
#pragma once

#include <string>
#include <vector>

#include "engine/landscape_model.h"

// A row's text taken apart: the text before '[' and the number after it (0 without '[').
// A '[' not followed by digits names no element: index -1, which reads as 0.0 and stores
// nothing.
struct ExternalVarRef {
  std::string name;
  int index;
};
ExternalVarRef parse_external_var_row(const std::string& text);

// Scroll codes of the shared scroll bar.
enum SimScrollCode : int {
  SIM_SCROLL_LINE_UP = 0,
  SIM_SCROLL_LINE_DOWN = 1,
  SIM_SCROLL_PAGE_UP = 2,
  SIM_SCROLL_PAGE_DOWN = 3,
  SIM_SCROLL_THUMB_POSITION = 4,
  SIM_SCROLL_THUMB_TRACK = 5,
  SIM_SCROLL_TOP = 6,
  SIM_SCROLL_BOTTOM = 7,
  SIM_SCROLL_END = 8,
};

// Rows a list shows at once.
inline constexpr int kSimVisibleRows = 8;

// The top row of a list of count rows after a scroll, from the current top row and the
// position the bar gives: lines of 1, pages of 7, top 0, bottom count - 1.
int sim_scroll_top(int code, int top, int position, int count);

class ExternalVarRows {
 public:
  // Adds "name" or "name[i]" of every external global not listed yet; the names stay sorted.
  // The list is not emptied first. The values are not touched (see FillValues).
  void AddNames(const GlobalVarMap& globals);
  // Empties both lists.
  void Clear();

  // Rebuilds the values row by row. A row whose variable no longer exists reports "Error:
  // Global Variable not found: %s" and ends the filling there: false.
  bool FillValues(const GlobalVarMap& globals);
  // Brings the values up to date; the rows whose text changed are appended to changed. Stops
  // like FillValues.
  bool RefreshValues(const GlobalVarMap& globals, std::vector<int>* changed);

  int Count() const { return static_cast<int>(names_.size()); }
  const std::string& Name(int row) const { return names_[row]; }
  // "" for a row that has no value yet.
  std::string Value(int row) const;

  // The value of a row's variable as "%f"; false after the not-found report.
  static bool ValueText(const GlobalVarMap& globals, const std::string& row, std::string* text);

  // The first row whose text begins with prefix (ignoring case), searching from row 1 and
  // wrapping to row 0; row 0 when none does; -1 for an empty list.
  int FindPrefix(const std::string& prefix) const;

  // The top row after a scroll, from the current top row and the position the bar gives.
  int ScrollTop(int code, int top, int position) const;
  // The highest scroll position: rows beyond one page.
  int ScrollMax() const;
  // Whether the selected row is shown with that top row (else both lists show no selection).
  static bool SelectionVisible(int selected, int top) {
    return selected >= top && selected <= top + kSimVisibleRows - 1;
  }

  // Set (initial 0) and Set Initial State (initial 1): the value text read as a decimal number
  // (0.0 when it is none) stored at the row's element; an empty name does nothing. 1 when
  // stored, 0 when nothing was (a missing variable is reported).
  static int SetValue(const GlobalVarMap& globals, const std::string& name,
                      const std::string& value_text, int initial);

 private:
  std::vector<std::string> names_;
  std::vector<std::string> values_;
};

// A double as "%f" in the C locale.
std::string sim_format_value(double v);
// The decimal number at the start of a text, after blanks, in the C locale; 0.0 when there is
// none.
double sim_read_decimal(const std::string& text);
