// Value labels: ascending integer values, each with an optional label, laid out over the value
// range of a colour table.
#pragma once

#include <cstdint>

#include "runtime/non_copyable.h"

class CLut;

class CLegend : NonCopyable {
 public:
  CLegend();
  // n entries with values 0 .. n - 1 and no labels; no entries when memory runs out.
  explicit CLegend(int n);
  virtual ~CLegend();

  // Frees every label and both arrays; the table and the step stay.
  void Clear();
  // Lays the entries out over the table's range: step 1 up to 2000 values, else range / 2000.
  // A legend whose entry count does not change keeps its values and labels.
  void Layout(CLut* lut);
  // Re-binds to a table, laying out again only when the entry count would change.
  void Attach(CLut* lut);

  // Index of the entry holding value, or -1.
  int FindValue(int value) const;
  // Copies the label into the entry of that value; a value without an entry changes nothing.
  void SetLabel(int value, const char* label);
  // Takes the other legend's table and copies its labels onto entries of equal value.
  int CopyLabels(const CLegend& other);

  int GetValue(int index) const;
  // The label, or "" outside the entries or for an entry without one.
  const char* GetLabel(int index) const;
  // The label of entry offset / step when offset is a multiple of the step, else "".
  const char* GetLabelAtOffset(int offset) const;
  // Writes each value and its packed colour to the error reporter.
  void Dump() const;

  int GetCount() const { return m_nCount; }
  int GetStep() const { return m_nStep; }
  CLut* GetLut() const { return m_pLut; }

 private:
  int32_t m_nCount;
  CLut* m_pLut;
  char** m_labels;
  int32_t* m_values;
  int32_t m_nStep;
};
