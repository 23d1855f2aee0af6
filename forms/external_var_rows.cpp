/*
 * Turns the external globals into sorted row names and keeps a parallel list of formatted values.
 * AddNames builds the names, then FillValues or RefreshValues looks up each row's variable again
 * by its parsed name, so no variable pointers are kept between calls. A row's position ties the
 * two lists together. SetValue takes a row name apart in the same way but writes to the variable
 * without touching either list.
 */
#include "forms/external_var_rows.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "raster/global_var.h"
#include "runtime/error_report.h"

namespace {

void report_not_found(const std::string& name) {
  const std::string text = "Error: Global Variable not found: " + name;
  report_error(text.c_str(), nullptr);
}

CGlobalVar* find_global(const GlobalVarMap& globals, const std::string& name) {
  const auto it = globals.find(name);
  return it == globals.end() ? nullptr : it->second;
}

bool starts_with_nocase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

double sim_read_decimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // from_chars takes no leading plus sign, so one is stepped over.
  if (i < text.size() && text[i] == '+') ++i;
  double v = 0.0;
  const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
  // Text after the number is ignored, so "3.5 m" gives 3.5; a number outside double's range gives
  // 0.0.
  return r.ec == std::errc() ? v : 0.0;
}

std::string sim_format_value(double v) {
  char buf[512];
  // to_chars does not depend on the locale, so the decimal point is a dot whatever the user's
  // settings.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(buf, r.ptr);
}

// "soil[3]" gives {"soil", 3} and "soil" gives {"soil", 0}.
ExternalVarRef parse_external_var_row(const std::string& text) {
  const size_t p = text.find('[');
  if (p == std::string::npos) return {text, 0};
  const char* first = text.data() + p + 1;
  const char* last = text.data() + text.size();
  int index = -1;
  // The digit test keeps out a minus sign, which from_chars would accept for an int. A number too
  // large for int also ends as -1.
  if (first < last && std::isdigit(static_cast<unsigned char>(*first))) {
    const auto r = std::from_chars(first, last, index);
    if (r.ec != std::errc()) index = -1;
  }
  return {text.substr(0, p), index};
}

void ExternalVarRows::AddNames(const GlobalVarMap& globals) {
  for (const auto& [name, var] : globals) {
    if (var == nullptr || var->IsExternal() == 0) continue;
    const int depth = var->GetDepth();
    // A depth of 1 gives the bare name, a depth of 3 gives name[0] to name[2], and a depth of 0
    // adds no row.
    for (int i = 0; i < depth; ++i) {
      std::string row = name;
      if (depth > 1) {
        row += '[';
        row += std::to_string(i);
        row += ']';
      }
      // lower_bound needs names_ sorted, and inserting at its result keeps it so. The order is
      // plain text order, which puts "v[10]" before "v[2]". An insertion moves later rows down
      // while values_ stays as it was, so the values need filling or refreshing afterwards.
      const auto at = std::lower_bound(names_.begin(), names_.end(), row);
      if (at != names_.end() && *at == row) continue;
      names_.insert(at, std::move(row));
    }
  }
}

void ExternalVarRows::Clear() {
  names_.clear();
  values_.clear();
}

bool ExternalVarRows::ValueText(const GlobalVarMap& globals, const std::string& row,
                                std::string* text) {
  const ExternalVarRef ref = parse_external_var_row(row);
  const CGlobalVar* var = find_global(globals, ref.name);
  if (var == nullptr) {
    report_not_found(row);
    return false;
  }
  // One double that the simulation thread may be writing: read it as a whole.
  double value = 0.0;
  // An index outside the variable's depth, or a variable without an array, shows as "0.000000" and
  // still counts as success.
  if (ref.index >= 0 && ref.index < var->GetDepth() && var->GetValueArray() != nullptr)
    value =
        std::atomic_ref<double>(var->GetValueArray()[ref.index]).load(std::memory_order_relaxed);
  *text = sim_format_value(value);
  return true;
}

// After a failure values_ holds just the rows before the missing variable; Value gives "" for the
// others.
bool ExternalVarRows::FillValues(const GlobalVarMap& globals) {
  values_.clear();
  for (const std::string& row : names_) {
    std::string text;
    if (!ValueText(globals, row, &text)) return false;
    values_.push_back(std::move(text));
  }
  return true;
}

// On failure, the rows before the missing variable are already updated and listed in changed.
bool ExternalVarRows::RefreshValues(const GlobalVarMap& globals, std::vector<int>* changed) {
  for (int i = 0; i < Count(); ++i) {
    std::string text;
    if (!ValueText(globals, names_[i], &text)) return false;
    // A row new to values_ starts as an empty text, which differs from any formatted value, so it
    // is reported as changed.
    if (i >= static_cast<int>(values_.size())) values_.resize(i + 1);
    // Comparing texts, not doubles, leaves out changes too small to show in six decimals.
    if (values_[i] == text) continue;
    values_[i] = std::move(text);
    if (changed != nullptr) changed->push_back(i);
  }
  return true;
}

std::string ExternalVarRows::Value(int row) const {
  return row < static_cast<int>(values_.size()) ? values_[row] : std::string();
}

int ExternalVarRows::FindPrefix(const std::string& prefix) const {
  const int n = Count();
  if (n == 0) return -1;
  // Four rows are tried as 1, 2, 3, 0.
  for (int k = 1; k <= n; ++k) {
    const int row = k % n;
    if (starts_with_nocase(names_[row], prefix)) return row;
  }
  return 0;
}

int ExternalVarRows::ScrollTop(int code, int top, int position) const {
  return sim_scroll_top(code, top, position, Count());
}

int sim_scroll_top(int code, int top, int position, int n) {
  switch (code) {
    case SIM_SCROLL_LINE_UP: return std::max(top - 1, 0);
    case SIM_SCROLL_LINE_DOWN: return std::min(top + 1, n);
    // A page moves 7 of the 8 visible rows, so one stays in view; from row 3, paging up stops at
    // 0.
    case SIM_SCROLL_PAGE_UP: return std::max(top - (kSimVisibleRows - 1), 0);
    case SIM_SCROLL_PAGE_DOWN: return std::min(top + (kSimVisibleRows - 1), n);
    case SIM_SCROLL_THUMB_POSITION:
    case SIM_SCROLL_THUMB_TRACK: return position;
    case SIM_SCROLL_TOP: return 0;
    case SIM_SCROLL_BOTTOM: return std::max(n - 1, 0);
    // SIM_SCROLL_END and unknown codes leave the top row where it is.
    default: return top;
  }
}

// 20 rows give 12; 8 or fewer give 0.
int ExternalVarRows::ScrollMax() const { return std::max(Count() - kSimVisibleRows, 0); }

int ExternalVarRows::SetValue(const GlobalVarMap& globals, const std::string& name,
                              const std::string& value_text, int initial) {
  if (name.empty()) return 0;
  const double value = sim_read_decimal(value_text);
  const ExternalVarRef ref = parse_external_var_row(name);
  CGlobalVar* var = find_global(globals, ref.name);
  if (var == nullptr) {
    report_not_found(name);
    return 0;
  }
  // The same parsed element goes either to the variable's initial state or to its current value,
  // not both.
  if (initial != 0) var->SetInitialValue(ref.index, value);
  else var->SetValue(ref.index, value);
  return 1;
}
