/*
 * Drives the modal dialogs that align, resize, rescale, create and rename layers. A form takes its
 * starting values from the document, and for resizing and rescaling also from the views'
 * selection. On OK the typed text is parsed into locals first, and the work goes to the document
 * or, for a new layer, to the application. Other layers are chosen by name from the document
 * table, and since they may close while a dialog is open, they are looked up again at OK. Problems
 * are reported through report_error and end the command, while plain warnings let it go on.
 */
#include "forms/layer_tool_forms.h"

#include <algorithm>
#include <cmath>

#include "app/layer_tools.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "forms/cell_selection.h"
#include "forms/dialog_text.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"

namespace {

// The views' selection applies to a document that has a view, once something is selected.
bool use_selection(const CMarboDoc& doc) {
  return doc.FirstView() != nullptr && selection_is_set();
}

}  // namespace

std::vector<std::string> document_table_names() {
  std::vector<std::string> names;
  const int count = get_document_count();
  for (int i = 0; i < count; ++i) {
    std::string name = get_document_name(i);
    // A name listed twice would be useless, because find_document_by_name gets only the name and
    // could not tell the two apart.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  return names;
}

// ---- Align Layer ----

void AlignLayerForm::OnInitDialog() {
  m_fields.layers = document_table_names();
  m_view.Show(m_fields);
}

// Works out where this layer would lie against the chosen one. Differences in projection or cell
// size are only warned about, but a missing or empty layer ends the call early, leaving the
// previous choice and bounds in force for OnOK.
void AlignLayerForm::OnSelchangeLayer(const std::string& name) {
  if (name.empty()) return;
  CRasterDoc* with = find_document_by_name(name);
  if (!with) {
    report_error("Layer not found", nullptr);
    return;
  }
  // a is the layer to align with, b the layer of this form's document; align_placement and the
  // messages depend on that order.
  const CSRaster& a = with->m_raster;
  const CSRaster& b = m_doc.m_raster;
  if (a.GetProjection() != b.GetProjection())
    report_errorf(nullptr, "WARNING: Layers to align may not have the same projection: %d vs %d",
                  a.GetProjection(), b.GetProjection());
  if (b.GetRows() == 0 || b.GetCols() == 0) {
    report_errorf(nullptr, "Layer to align is invalid: 0 rows (%d) or columns (%d)",
                  static_cast<int>(b.GetRows()), static_cast<int>(b.GetCols()));
    return;
  }
  if (a.GetRows() == 0 || a.GetCols() == 0) {
    report_errorf(nullptr, "Layer to align with is invalid: 0 rows (%d) or columns (%d)",
                  static_cast<int>(a.GetRows()), static_cast<int>(a.GetCols()));
    return;
  }
  const char* kCellSize =
      "Warning: Layers to align should have the same cell size (resolution): %f vs %f";
  // The second direction is compared only when the first agrees, so at most one cell size warning
  // appears.
  if (a.GetNSResolution() != b.GetNSResolution())
    report_errorf(nullptr, kCellSize, a.GetNSResolution(), b.GetNSResolution());
  else if (a.GetEWResolution() != b.GetEWResolution())
    report_errorf(nullptr, kCellSize, a.GetEWResolution(), b.GetEWResolution());
  const AlignPlacement p = align_placement(a, b);
  m_fields.top = p.top;
  m_fields.bottom = p.bottom;
  m_fields.left = p.left;
  m_fields.right = p.right;
  // No offset at the bottom left and equal dimensions mean nothing would move. This is only a
  // notice: the choice is still stored and OK still runs the alignment.
  if (p.bottom == 0 && p.left == 0 && b.GetRows() == a.GetRows() && b.GetCols() == a.GetCols())
    report_error("The two layers are already aligned", nullptr);
  m_alignWith = name;
  m_fields.chosen = name;
  m_view.Show(m_fields);
}

int AlignLayerForm::OnOK() {
  if (m_alignWith.empty()) return 0;
  // The name is kept rather than a pointer, so a layer closed in the meantime is reported here
  // instead of being used after its end.
  CRasterDoc* with = find_document_by_name(m_alignWith);
  if (!with) {
    report_error("Layer not found", nullptr);
    return 0;
  }
  return m_doc.AlignLayer(with);
}

// ---- Resize Layer ----

ResizeLayerForm::ResizeLayerForm(CMarboDoc& doc) : m_doc(doc) {
  const int rows = static_cast<int>(doc.m_raster.GetRows());
  const int cols = static_cast<int>(doc.m_raster.GetCols());
  // Bounds are cell indices with both ends included: a layer of 100 columns and 50 rows starts as
  // left 0, top 0, right 99, bottom 49.
  CellRegion region{0, 0, cols - 1, rows - 1};
  if (doc.FirstView()) selection_region(cols, rows, &region);
  m_nTopRow = region.top;
  m_nBottomRow = region.bottom;
  m_nLeftCol = region.left;
  m_nRightCol = region.right;
}

ResizeLayerFields ResizeLayerForm::OnInitDialog() const {
  return {dialog_int_text(m_nTopRow), dialog_int_text(m_nLeftCol),
          dialog_int_text(m_nBottomRow), dialog_int_text(m_nRightCol)};
}

bool ResizeLayerForm::Check(const ResizeLayerFields& typed) const {
  // The value is thrown away; only the check counts. The && chain stops at the first bad field, so
  // the user gets one message, not four.
  int v;
  return dialog_read_whole(typed.top, "Top", &v) && dialog_read_whole(typed.left, "Left", &v) &&
         dialog_read_whole(typed.bottom, "Bottom", &v) &&
         dialog_read_whole(typed.right, "Right", &v);
}

int ResizeLayerForm::OnOK(const ResizeLayerFields& typed) {
  // All four are read into locals before any member changes, so one bad field leaves the form's
  // window as it was.
  int top, left, bottom, right;
  if (!dialog_read_whole(typed.top, "Top", &top) || !dialog_read_whole(typed.left, "Left", &left) ||
      !dialog_read_whole(typed.bottom, "Bottom", &bottom) ||
      !dialog_read_whole(typed.right, "Right", &right))
    return 0;
  m_nTopRow = top;
  m_nBottomRow = bottom;
  m_nLeftCol = left;
  m_nRightCol = right;
  // The operation takes bottom, left, top, right, unlike the order of the dialog's fields; swapped
  // arguments would still compile, as all are int.
  return m_doc.ResizeLayer(bottom, left, top, right);
}

// ---- Rescale Layer ----

RescaleLayerForm::RescaleLayerForm(CMarboDoc& doc) : m_doc(doc) {
  const CSRaster& layer = doc.m_raster;
  // Proposes the value just above the minimum, but not above the maximum: a range of 0 to 100
  // gives 1, a range of 5 to 5 gives 5. The sum is made in long long because adding 1 to the
  // largest int would overflow.
  const long long next = static_cast<long long>(layer.GetMin()) + 1;
  m_nThreshold = next < layer.GetMax() ? static_cast<int>(next) : layer.GetMax();
  if (!use_selection(doc)) return;
  const int rows = static_cast<int>(layer.GetRows());
  const int cols = static_cast<int>(layer.GetCols());
  const CellRange c = selection_axis(g_selectionStart.x, g_selectionEnd.x);
  const CellRange r = selection_axis(g_selectionStart.y, g_selectionEnd.y);
  const int size = std::max({c.hi - c.lo, r.hi - r.lo, 0});
  // The longer side of the selection becomes the proposed factor if the selection starts inside
  // the layer and is smaller than the layer's longer side; otherwise 1 is proposed.
  m_scaleFactor = c.lo < cols && r.lo < rows && size < std::max(cols - 1, rows - 1) ? size : 1.0;
}

RescaleLayerFields RescaleLayerForm::OnInitDialog() const {
  RescaleLayerFields f;
  // Any number outside 0 to 4 is shown as 5, and OnOK maps the typed choice the same way, so
  // RescaleLayer gets only 0 to 5.
  f.method = m_nMethod >= 0 && m_nMethod <= 4 ? m_nMethod : 5;
  f.factor = dialog_fixed(m_scaleFactor);
  f.threshold = dialog_int_text(m_nThreshold);
  return f;
}

bool RescaleLayerForm::Check(const RescaleLayerFields& typed) const {
  int v;
  return dialog_read_whole(typed.threshold, "Min Value for Mean", &v);
}

int RescaleLayerForm::OnOK(const RescaleLayerFields& typed) {
  double factor = 0.0;
  // Written as a negated comparison so that a factor that is not a number is refused as well;
  // Check does not look at the factor.
  if (!dialog_read_real(typed.factor, &factor) || !(factor > 0.0)) {
    report_error("Warning: Scale factor must be greater than zero! Cannot resize.", nullptr);
    return 0;
  }
  int threshold = 0;
  if (!dialog_read_whole(typed.threshold, "Min Value for Mean", &threshold)) return 0;
  m_scaleFactor = factor;
  m_nThreshold = threshold;
  m_nMethod = typed.method >= 0 && typed.method <= 4 ? typed.method : 5;
  return m_doc.RescaleLayer(factor, m_nMethod, threshold);
}

// ---- New Layer ----

NewLayerForm::NewLayerForm(CMarboApp& app, CRasterDoc* base, NewLayerView& view)
    : m_pBaseDoc(base), m_app(app), m_view(view) {
  // Without a base the defaults from the class stay: 100 by 100 integer cells.
  if (!base) return;
  m_nRows = static_cast<int>(base->m_raster.GetRows());
  m_nCols = static_cast<int>(base->m_raster.GetCols());
  const RasterCellType type = base->m_raster.GetCellType();
  m_nFloatKind = type == RASTER_FLOAT32 ? 1 : type == RASTER_FLOAT64 ? 2 : 0;
}

NewLayerFields NewLayerForm::Current() const {
  NewLayerFields f{.rows = dialog_int_text(m_nRows),
                   .cols = dialog_int_text(m_nCols),
                   .min = dialog_int_text(m_nMin),
                   .max = dialog_int_text(m_nMax),
                   .floatKind = m_nFloatKind,
                   .layers = document_table_names()};
  // The table's order is that of the open documents; the list is sorted for display only.
  std::sort(f.layers.begin(), f.layers.end());
  return f;
}

void NewLayerForm::OnInitDialog() { m_view.Show(Current()); }

void NewLayerForm::OnSelchangeBaseLayer(const std::string& name) {
  if (name.empty()) return;
  // The old base is replaced even when the lookup fails, so a new layer then takes no georeference
  // from it.
  m_pBaseDoc = find_document_by_name(name);
  if (!m_pBaseDoc) {
    report_error("Layer not found", nullptr);
    return;
  }
  const CSRaster& base = m_pBaseDoc->m_raster;
  if (base.GetRows() == 0 || base.GetCols() == 0) {
    report_error("Layer to use as base is invalid: 0 rows or columns", nullptr);
    return;
  }
  m_nRows = static_cast<int>(base.GetRows());
  m_nCols = static_cast<int>(base.GetCols());
  m_view.Show(Current());
}

bool NewLayerForm::Check(const NewLayerFields& typed) const {
  int v;
  return dialog_read_whole(typed.min, "Min", &v) && dialog_read_whole(typed.max, "Max", &v);
}

// Checks the input, makes the document, then prepares its raster in a fixed order: georeference,
// range, layer count, cell type, allocation, fill. Refused input returns null before any document
// exists.
CMarboDoc* NewLayerForm::OnOK(const NewLayerFields& typed) {
  const int rows = dialog_unsigned(typed.rows);
  const int cols = dialog_unsigned(typed.cols);
  int min = 0, max = 0;
  if (!dialog_read_whole(typed.min, "Min", &min) || !dialog_read_whole(typed.max, "Max", &max))
    return nullptr;
  m_nFloatKind = typed.floatKind == 1 || typed.floatKind == 2 ? typed.floatKind : 0;
  if (rows < 1 || cols < 1) {
    report_error("Invalid dimensions", nullptr);
    return nullptr;
  }
  // A reversed range is turned into the empty range 0 to -1. The small integer types below require
  // max >= min, so such a layer keeps 32-bit integer cells unless a float kind was chosen.
  if (max < min) {
    min = 0;
    max = -1;
  }
  m_nRows = rows;
  m_nCols = cols;
  m_nMin = min;
  m_nMax = max;
  // The base may have closed while the dialog was open: look its pointer up again.
  CRasterDoc* base = nullptr;
  // m_pBaseDoc is only compared here, not followed, since it may point to a document that is gone.
  // If no name in the table leads to it, base stays null.
  for (int i = 0; m_pBaseDoc && i < get_document_count(); ++i)
    if (find_document_by_name(get_document_name(i)) == m_pBaseDoc) base = m_pBaseDoc;

  CMarboDoc* doc = m_app.CreateLayerDocument(cols, rows, typed.name);
  if (!doc) {
    report_error("Error creating new document for layer", nullptr);
    return nullptr;
  }
  if (!typed.name.empty()) doc->Rename(typed.name);
  CSRaster& layer = doc->m_raster;
  // The cast limits the assignment to the CGeoreference part; the base layer's cells are not
  // copied.
  if (base) static_cast<CGeoreference&>(layer) = base->m_raster;
  layer.SetRange(min, max);
  layer.SetLayers(1);
  RasterCellType type = RASTER_INT32;
  if (m_nFloatKind == 1) type = RASTER_FLOAT32;
  else if (m_nFloatKind == 2) type = RASTER_FLOAT64;
  else if (max >= min && max < 128) type = RASTER_INT8;
  else if (max >= min && max < 32768) type = RASTER_INT16;
  layer.SetCellType(type);
  // The document already exists at this point, so it is returned even without cells; a non-null
  // result does not promise an allocated raster.
  if (!layer.Allocate()) return doc;
  layer.Fill(min);
  layer.SetValid(1);
  doc->RedrawView(1);
  return doc;
}

// ---- Set Document Name ----

std::string NameForm::OnInitDialog() const { return m_doc.GetTitle(); }

int NameForm::OnOK(const std::string& typed) { return m_doc.Rename(typed); }
