/*
 * Holds labels in two parallel arrays, ascending values and owned strings, sized from a colour
 * table's range or a plain count. Layout decides the values, and SetLabel and CopyLabels then
 * reach an entry through the binary search in FindValue. Labels for values without an entry are
 * dropped, so the layout has to come first. The colour table is only pointed to and is not deleted
 * here.
 */
#include "raster/legend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raster/lut.h"
#include "runtime/error_report.h"

namespace {

char* copy_label(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

}  // namespace

CLegend::CLegend()
    : m_nCount(0), m_pLut(nullptr), m_labels(nullptr), m_values(nullptr), m_nStep(1) {}

CLegend::CLegend(int n) : CLegend() {
  if (n <= 0) return;
  m_labels = static_cast<char**>(std::calloc(static_cast<size_t>(n), sizeof(char*)));
  m_values = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int32_t)));
  if (!m_labels || !m_values) {
    Clear();
    return;
  }
  // Ascending order is what FindValue relies on. The count is set last, so a failed allocation
  // leaves an empty legend.
  for (int i = 0; i < n; ++i) m_values[i] = i;
  m_nCount = n;
}

CLegend::~CLegend() { Clear(); }

void CLegend::Clear() {
  if (m_labels) {
    for (int i = 0; i < m_nCount; ++i) std::free(m_labels[i]);
  }
  std::free(m_labels);
  std::free(m_values);
  m_labels = nullptr;
  m_values = nullptr;
  m_nCount = 0;
}

void CLegend::Layout(CLut* lut) {
  const int64_t n = lut ? lut->GetRangeSize() : 0;
  const int64_t step = n <= 2000 ? 1 : n / 2000;
  // Rounds up so the end of the range is covered: 7001 values give step 3 and (7001 + 2) / 3 =
  // 2334 entries, the last at min + 6999.
  const int64_t count = (n + step - 1) / step;
  if (count != m_nCount) Clear();
  m_pLut = lut;
  if (count == 0 || count == m_nCount) return;
  m_labels = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
  m_values = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
  if (!m_labels || !m_values) {
    Clear();
    return;
  }
  const int64_t min = lut->GetMin();
  for (int64_t i = 0; i < count; ++i) m_values[i] = static_cast<int32_t>(min + i * step);
  m_nStep = static_cast<int32_t>(step);
  m_nCount = static_cast<int32_t>(count);
}

void CLegend::Attach(CLut* lut) {
  int64_t m = lut ? lut->GetRangeSize() : 0;
  // No count is ever -1, so a range above 2000 goes to Layout, which works out the stepped count.
  if (m > 2000) m = -1;
  if (m == m_nCount) {
    m_pLut = lut;
    return;
  }
  Layout(lut);
}

int CLegend::FindValue(int value) const {
  // An empty legend starts with hi at -1, so the loop is skipped and -1 returned.
  int lo = 0, hi = m_nCount - 1, mid = hi / 2;
  while (lo <= mid && mid <= hi) {
    if (m_values[mid] == value) return mid;
    if (m_values[mid] < value) lo = mid + 1;
    else hi = mid - 1;
    mid = lo + (hi - lo) / 2;
  }
  return -1;
}

void CLegend::SetLabel(int value, const char* label) {
  const int i = FindValue(value);
  if (i < 0) return;
  std::free(m_labels[i]);
  // A null label clears the entry, and so does a copy that finds no memory.
  m_labels[i] = label ? copy_label(label) : nullptr;
}

// Entries are matched by value, not index, so the two legends may differ in range or step. Entries
// the other has no label for keep theirs.
int CLegend::CopyLabels(const CLegend& other) {
  if (&other == this) return 1;
  m_pLut = other.m_pLut;
  for (int j = 0; j < other.m_nCount; ++j) {
    if (!other.m_labels[j]) continue;
    const int i = FindValue(other.m_values[j]);
    if (i < 0) continue;
    std::free(m_labels[i]);
    m_labels[i] = copy_label(other.m_labels[j]);
  }
  return 1;
}

int CLegend::GetValue(int index) const {
  if (index < 0 || index >= m_nCount) return 0;
  return m_values[index];
}

const char* CLegend::GetLabel(int index) const {
  if (index < 0 || index >= m_nCount || !m_labels[index]) return "";
  return m_labels[index];
}

const char* CLegend::GetLabelAtOffset(int offset) const {
  // With step 3, offset 6 gives entry 2 and offset 7 gives an empty text.
  if (m_nStep <= 0 || offset % m_nStep != 0) return "";
  return GetLabel(offset / m_nStep);
}

void CLegend::Dump() const {
  char line[64];
  for (int i = 0; i < m_nCount; ++i) {
    int rgb = 0;
    // Without a table the colour is written as 0.
    if (m_pLut) m_pLut->GetColorRef(m_values[i], &rgb);
    std::snprintf(line, sizeof line, "%d %d", m_values[i], rgb);
    report_error(line, nullptr);
  }
}
