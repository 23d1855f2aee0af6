/*
 * Builds the legend window's two lists and the look of each row. The full list holds every legend
 * entry, the cursor list the one value under the view's cursor. Each LegendLine carries a number
 * that legend_item later turns into value, label and colour: an entry index in the full list, an
 * offset from the minimum in the cursor list. LegendForm keeps the document and its legend pointer
 * together and redraws when either changes.
 */
#include "forms/legend_form.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "app/marbo_doc.h"
#include "raster/legend.h"
#include "raster/lut.h"
#include "raster/raster.h"
#include "runtime/cell_types.h"

namespace {

std::string number_text(int v) { return std::to_string(v); }

CLegend* legend_of(CRasterImageDoc* doc) { return doc ? doc->m_raster.GetLegend() : nullptr; }

}  // namespace

std::vector<LegendLine> legend_full_lines(const CLegend* legend) {
  std::vector<LegendLine> lines;
  if (!legend) return lines;
  // A negative count would become a huge size_t, so it is raised to 0 first.
  lines.reserve(static_cast<size_t>(std::max(legend->GetCount(), 0)));
  for (int i = 0; i < legend->GetCount(); ++i)
    lines.push_back({number_text(legend->GetValue(i)) + " " + legend->GetLabel(i), i});
  return lines;
}

std::vector<LegendLine> legend_cursor_lines(const CLegend* legend, CRasterImageDoc* doc) {
  std::vector<LegendLine> lines;
  if (!legend || !doc) return lines;
  const CVornView* view = doc->FirstView();
  if (!view) return lines;
  const CSRaster& layer = doc->m_raster;
  const int rows = static_cast<int>(layer.GetRows()), cols = static_cast<int>(layer.GetCols());
  const size_t cells = size_t{layer.GetRows()} * layer.GetCols();
  // Dimensions alone do not prove that the cells exist; the read below needs a buffer covering
  // rows times columns and a known cell type.
  if (rows < 1 || cols < 1 || !layer.GetData() || layer.GetElementCount() < cells ||
      !cell_type_valid(layer.GetCellType()))
    return lines;
  const int r = std::clamp(view->m_state.m_ptCursorCell.y, 0, rows - 1);
  const int c = std::clamp(view->m_state.m_ptCursorCell.x, 0, cols - 1);
  const int v = cell_read_int(layer.GetData(), layer.GetCellType(),
                              static_cast<size_t>(r) * cols + static_cast<size_t>(c));
  // Taken in 64 bits, since the difference of two ints can overflow. With minimum 10, value 13
  // gives offset 3, and value 7 gives 0. A value without a label is shown twice, as "13 13".
  const int64_t offset = int64_t{v} - layer.GetMin();
  const int o = offset < 1 ? 0 : static_cast<int>(std::min<int64_t>(offset, INT_MAX));
  const std::string label = legend->GetLabelAtOffset(o);
  lines.push_back({number_text(v) + " " + (label.empty() ? number_text(v) : label), o});
  return lines;
}

LegendItem legend_item(const CLegend* legend, bool cursor_list, int data) {
  LegendItem item;
  const CLut* lut = legend ? legend->GetLut() : nullptr;
  // The item returned here keeps its defaults, so draw is not set by this function for a negative
  // number or a legend without a colour table.
  if (data < 0 || !lut) return item;
  if (cursor_list) {
    item.value = static_cast<int>(
        std::clamp<int64_t>(int64_t{lut->GetMin()} + data, INT_MIN, INT_MAX));
    item.label = legend->GetLabelAtOffset(data);
  } else {
    item.value = legend->GetValue(data);
    item.label = legend->GetLabel(data);
  }
  item.draw = true;
  item.number = number_text(item.value);
  if (!item.label.empty() && item.label.back() == '\n') item.label.back() = ' ';
  int packed = 0;
  // std::clamp needs its upper bound not below the lower one, so hi is raised to lo if the table's
  // range is reversed.
  const int lo = lut->GetMin(), hi = std::max(lut->GetMin(), lut->GetMax());
  lut->GetColorRef(std::clamp(item.value, lo, hi), &packed);
  // Red sits in the lowest byte: 0x336699 gives red 153, green 102, blue 51.
  item.rgb[0] = packed & 0xFF;
  item.rgb[1] = (packed >> 8) & 0xFF;
  item.rgb[2] = (packed >> 16) & 0xFF;
  return item;
}

LegendForm::LegendForm(CRasterImageDoc* doc, LegendView& view)
    : m_pDoc(doc), m_pLegend(legend_of(doc)), m_view(view) {}

void LegendForm::Open() {
  m_view.ShowLists(legend_full_lines(m_pLegend), legend_cursor_lines(m_pLegend, m_pDoc));
}

void LegendForm::SetDocument(CRasterImageDoc* doc) {
  m_pDoc = doc;
  m_pLegend = legend_of(doc);
  Open();
}

void LegendForm::ForgetDocument(CRasterImageDoc* doc) {
  // Another document's closing must not blank the window. For the shown one, both pointers are
  // dropped before Open reads through them.
  if (doc != m_pDoc) return;
  m_pDoc = nullptr;
  m_pLegend = nullptr;
  Open();
}

void LegendForm::UpdateCursorValue() {
  m_view.ShowCursorLine(legend_cursor_lines(m_pLegend, m_pDoc));
}

void LegendForm::SetLegend(CLegend* legend) {
  m_pLegend = legend;
  Open();
}
