// The "Legend" dialog without a window: the full list of the active document's legend (one
// line per entry, "%d %s" of its value and label) and the cursor line of the cell under the
// mouse in the document's view ("%d %d" of the value twice when it has no label, else
// "%d %s"), and what each owner-drawn line paints: its colour swatch, number and label.
//
// The one dialog follows the active document (SetDocument), forgets a closing one
// (ForgetDocument) and refills its cursor line on every mouse move over a flat view
// (UpdateCursorValue). User-interface thread.
#pragma once

#include <string>
#include <vector>

class CLegend;
class CRasterImageDoc;

// A line of a list: its text and its item data (the entry index in the full list, the
// value's offset from the range minimum in the cursor list).
struct LegendLine {
  std::string text;
  int data = 0;
  bool operator==(const LegendLine&) const = default;
};

// What a line paints.
struct LegendItem {
  bool draw = false;  // false: nothing (negative data, no legend, or no colour table)
  int value = 0;
  std::string number;  // "%d" of the value, right-aligned in the width of "0000.00"
  std::string label;   // a trailing line feed shown as a space
  int rgb[3] = {0, 0, 0};  // the swatch, 0..255
};

// The full list of a legend (none for no legend).
std::vector<LegendLine> legend_full_lines(const CLegend* legend);
// The cursor line of the document's first view: none without a legend, document or view.
std::vector<LegendLine> legend_cursor_lines(const CLegend* legend, CRasterImageDoc* doc);
// The paint of a line of the full list (cursor_list false) or of the cursor list. A value
// outside the colour table's range takes the colour of the table's nearest end.
LegendItem legend_item(const CLegend* legend, bool cursor_list, int data);

class LegendView {
 public:
  virtual ~LegendView() = default;
  // Both lists filled anew.
  virtual void ShowLists(const std::vector<LegendLine>& full,
                         const std::vector<LegendLine>& cursor) = 0;
  // The cursor list alone.
  virtual void ShowCursorLine(const std::vector<LegendLine>& cursor) = 0;
};

class LegendForm {
 public:
  // The legend of the document's layer (none without a document).
  LegendForm(CRasterImageDoc* doc, LegendView& view);

  // Fills both lists (the dialog's initialisation).
  void Open();
  // Another document became active: its legend, both lists refilled.
  void SetDocument(CRasterImageDoc* doc);
  // The document is closing: when it is the one shown, both lists empty.
  void ForgetDocument(CRasterImageDoc* doc);
  // The cursor moved over the document's view.
  void UpdateCursorValue();
  void SetLegend(CLegend* legend);

  LegendItem Item(bool cursor_list, int data) const { return legend_item(m_pLegend, cursor_list, data); }
  CRasterImageDoc* Document() const { return m_pDoc; }
  CLegend* Legend() const { return m_pLegend; }

 private:
  CRasterImageDoc* m_pDoc;
  CLegend* m_pLegend;
  LegendView& m_view;
};
