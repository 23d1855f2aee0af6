/*
 * Converts between edit-field text and numbers independently of the user's locale. The integer
 * readers share one whole-text parser and differ in what they do with a bad entry: some give 0,
 * others give false and leave the caller's value untouched. Reals have a lenient and a strict
 * reader, and formatting switches the thread to the C locale for one call.
 */
#include "forms/dialog_text.h"

#include "raster/formats/format_io.h"
#include "runtime/error_report.h"

#include <climits>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <locale.h>

namespace {

// Reads a whole integer (blanks around it allowed); false on anything else.
bool read_integer(const std::string& text, bool allowSign, long long* out) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    if (!allowSign) return false;
    negative = text[i] == '-';
    ++i;
  }
  const size_t first = i;
  long long value = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The limit is one above INT_MAX so that "-2147483648" gets through; the callers turn down a
    // positive 2147483648. Stopping here also keeps long digit strings from overflowing value.
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  // A blank text or a lone sign has no digits and is not a number.
  if (i == first) return false;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i != n) return false;
  *out = negative ? -value : value;
  return true;
}

locale_t c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

int dialog_unsigned(const std::string& text) {
  long long value = 0;
  if (!read_integer(text, false, &value) || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

int dialog_signed(const std::string& text) {
  long long value = 0;
  if (!read_integer(text, true, &value) || value > INT_MAX || value < INT_MIN) return 0;
  return static_cast<int>(value);
}

double dialog_real(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  double value = 0.0;
  return rasterio::parse_double(text.c_str() + i, &value) ? value : 0.0;
}

bool dialog_read_signed(const std::string& text, int* value) {
  long long v = 0;
  if (!read_integer(text, true, &v) || v > INT_MAX || v < INT_MIN) return false;
  *value = static_cast<int>(v);
  return true;
}

bool dialog_read_real(const std::string& text, double* value) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // Trailing blanks are cut first so that the parse must stop exactly at end; "12 " passes and
  // "12x" does not.
  const char* end = text.c_str() + text.size();
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  // from_chars does not accept a leading plus sign, so it is skipped here.
  if (begin < end && *begin == '+') ++begin;
  if (begin == end || (*begin == '-' && begin + 1 < end && begin[1] == '+')) return false;
  double v = 0.0;
  const auto [stop, error] = std::from_chars(begin, end, v);
  // from_chars also reads "inf" and "nan", which the finite test turns down.
  if (error != std::errc() || stop != end || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::string dialog_fixed(double value) {
  // The largest double needs 309 digits before the point, so with sign, point and six decimals it
  // fits.
  char text[512];
  // uselocale changes the calling thread alone; the old locale must be put back before returning.
  const locale_t old = uselocale(c_locale());
  std::snprintf(text, sizeof text, "%f", value);
  uselocale(old);
  return text;
}

std::string dialog_int_text(int value) { return std::to_string(value); }

bool dialog_read_whole(const std::string& text, const char* label, int* value) {
  if (dialog_read_signed(text, value)) return true;
  report_errorf(nullptr, "%s must be a whole number: \"%s\"", label, text.c_str());
  return false;
}

int dialog_truncate(double v) {
  if (std::isnan(v)) return 0;
  // Converting an out-of-range double to int is undefined, so both limits and NaN are handled
  // before the cast. -2.7 gives -2.
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}
