/*
 * Moves display settings between the dialog's fields, the document's layer and its active view.
 * OnInitDialog fills the fields from the layer and view, ApplySettings writes typed fields back,
 * and OnOK adds the sharing, colour table, legend and repaint. The mask, hue and height rows share
 * one code path through overlay_of and kOverlayTexts. The document pointer may be null, so the
 * public entry points that use it test it first and the private helpers rely on that.
 */
#include "forms/view_properties_form.h"

#include "app/desktop_port.h"
#include "app/marbo_doc.h"
#include "forms/dialog_text.h"
#include "forms/layer_tool_forms.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"

namespace {

// The view's fields of one kind of overlay.
struct OverlayRefs {
  // References into the view's state, so assigning to a member changes the view itself. They must
  // not outlive that view.
  int32_t& use;
  int32_t& min;
  int32_t& max;
  std::string& name;
};

// Height leaves the switch and shares the final return, so the function returns a value on every
// path.
OverlayRefs overlay_of(RasterViewState& v, OverlayKind kind) {
  switch (kind) {
    case OverlayKind::Mask: return {v.m_bUseMask, v.m_nMaskMin, v.m_nMaskMax, v.m_strMaskName};
    case OverlayKind::Hue: return {v.m_bUseHue, v.m_nHueMin, v.m_nHueMax, v.m_strHueName};
    case OverlayKind::Height: break;
  }
  return {v.m_bUseHeight, v.m_nHeightMin, v.m_nHeightMax, v.m_strHeightName};
}

struct OverlayTexts {
  const char* min_label;
  const char* max_label;
  const char* size_message;
  const char* values_message;
};

// Indexed by the value of OverlayKind, so the rows must stay in the order Mask, Hue, Height.
const OverlayTexts kOverlayTexts[kOverlayKinds] = {
    {"Mask Min", "Mask Max",
     "Cannot use selected image as mask: layers must have the same dimensions",
     "Cannot use selected image as mask: mask layers must be single layer rasters"},
    {"Hue Min", "Hue Max", "Cannot use selected image as hue: layers must have the same dimensions",
     "Cannot use selected image as hue: hue layers must be single layer rasters"},
    {"Height Min", "Height Max",
     "Cannot use selected image as depth: layers must have the same dimensions",
     "Cannot use selected image as depth: depth layers must be single layer rasters"},
};

}  // namespace

void ViewPropertiesForm::SetDocument(CRasterImageDoc* doc) {
  m_pDocument = doc;
  OnInitDialog();
}

// Other documents may close without affecting the dialog. Only the pointer is cleared; the fields
// last shown stay.
void ViewPropertiesForm::ForgetDocument(CRasterImageDoc* doc) {
  if (doc == m_pDocument) m_pDocument = nullptr;
}

// The remembered pointer is only compared with the open views, and it is returned only when it is
// one of them.
CVornView* ViewPropertiesForm::ActiveView() const {
  if (!m_pDocument) return nullptr;
  // The view activated last may have closed since; then the first one.
  if (CVornView* last = m_pDocument->m_pLastActiveView)
    for (const auto& view : m_pDocument->Views())
      if (view.get() == last) return last;
  return m_pDocument->FirstView();
}

// Looks the view up at each call, so the result follows a change of active view. Without a view,
// callers write to m_detached and need no test of their own.
RasterViewState& ViewPropertiesForm::ViewState() {
  CVornView* view = ActiveView();
  return view ? view->m_state : m_detached;
}

// Needs a document. The lists are emptied first so that a refill does not repeat entries; a layer
// of 3 values per cell gives "0", "1" and "2".
void ViewPropertiesForm::FillLists(ViewPropertiesFields& f) {
  const std::vector<std::string> names = document_table_names();
  for (OverlayFields& o : f.overlay) {
    o.list.Clear();
    for (const std::string& name : names) o.list.Add(name);
  }
  f.rasterNumber.Clear();
  const unsigned layers = m_pDocument->m_raster.GetLayers();
  for (unsigned i = 0; i < layers; ++i) f.rasterNumber.Add(dialog_int_text(static_cast<int>(i)));
}

void ViewPropertiesForm::OnInitDialog() {
  if (!m_pDocument) return;
  const CSRaster& l = m_pDocument->m_raster;
  RasterViewState& v = ViewState();
  ViewPropertiesFields& f = m_fields;
  f.colour = l.GetColourDisplay();
  f.fit = l.GetFitToRange();
  f.min = dialog_int_text(l.GetMin());
  f.max = dialog_int_text(l.GetMax());
  f.rangeEditable = l.GetLayers() > 1;
  f.rows = dialog_int_text(static_cast<int>(l.GetRows()));
  f.cols = dialog_int_text(static_cast<int>(l.GetCols()));
  // Must come before the loop below, because FindExact searches the lists filled here.
  FillLists(f);
  for (int k = 0; k < kOverlayKinds; ++k) {
    const OverlayRefs view = overlay_of(v, static_cast<OverlayKind>(k));
    OverlayFields& o = f.overlay[k];
    o.use = view.use;
    o.min = dialog_int_text(view.min);
    o.max = dialog_int_text(view.max);
    // An overlay not in use shows no selection, although the view keeps its name. ApplySelection
    // then leaves that row alone.
    o.list.selected = view.use ? o.list.FindExact(view.name) : -1;
  }
  f.continuous = v.m_bContinuousDepth ? 1 : 0;
  f.sharing = l.GetShareMode();
  if (f.sharing == SHARE_EXTERNAL) f.externalName = l.GetShareName();
  m_view.Show(f);
}

// Places the value range in numbers[0] and [1] and each band in [2 + 2k] and [3 + 2k]: mask 2 and
// 3, hue 4 and 5, height 6 and 7. It stops at the first field that fails, and entries it does not
// read keep the caller's value.
bool ViewPropertiesForm::ReadNumbers(const ViewPropertiesFields& typed, int (&numbers)[8]) const {
  if (typed.rangeEditable && m_pDocument->m_raster.GetLayers() > 1) {
    if (!dialog_read_whole(typed.min, "Min", &numbers[0]) ||
        !dialog_read_whole(typed.max, "Max", &numbers[1]))
      return false;
  }
  for (int k = 0; k < kOverlayKinds; ++k) {
    const OverlayTexts& t = kOverlayTexts[k];
    if (!dialog_read_whole(typed.overlay[k].min, t.min_label, &numbers[2 + 2 * k]) ||
        !dialog_read_whole(typed.overlay[k].max, t.max_label, &numbers[3 + 2 * k]))
      return false;
  }
  return true;
}

// Records the chosen name in the view, but writes a new band only to the fields. The band reaches
// the view when the fields are next applied.
void ViewPropertiesForm::ApplySelection(OverlayKind kind, ViewPropertiesFields& f) {
  OverlayFields& o = f.overlay[static_cast<int>(kind)];
  if (o.list.selected < 0) return;
  const std::string chosen = o.list.SelectedText();
  const OverlayRefs view = overlay_of(ViewState(), kind);
  // Must be looked up before the name is overwritten, since it decides below whether the layer
  // really changed and the typed band may stay.
  const CSRaster* before = find_layer_by_name(view.name);
  view.name = chosen;
  const CSRaster* found = find_layer_by_name(chosen);
  if (!found) {
    report_error("ERROR: View not found", nullptr);
    view.use = 0;
    o.use = 0;
    return;
  }
  if (found == before) return;  // the band stays
  const CSRaster& l = m_pDocument->m_raster;
  const OverlayTexts& t = kOverlayTexts[static_cast<int>(kind)];
  if (found->GetRows() != l.GetRows() || found->GetCols() != l.GetCols()) {
    report_error(t.size_message, nullptr);
  } else if (found->GetLayers() > 1) {
    report_error(t.values_message, nullptr);
  } else {
    const int lo = found->GetMin(), hi = found->GetMax();
    // A mask band starts above the layer's lowest value: a range of 0 to 5 gives 1 to 5. When all
    // cells are equal, lo stays, as lo + 1 would exceed hi.
    o.min = dialog_int_text(kind == OverlayKind::Mask && lo < hi ? lo + 1 : lo);
    o.max = dialog_int_text(hi);
  }
}

bool ViewPropertiesForm::ApplySettings(const ViewPropertiesFields& typed) {
  if (!m_pDocument) return false;
  int numbers[8] = {};
  // All numbers are read before anything is written, so a bad field leaves the layer, view and
  // m_fields as they were.
  if (!ReadNumbers(typed, numbers)) return false;
  CSRaster& l = m_pDocument->m_raster;
  RasterViewState& v = ViewState();
  m_fields = typed;
  // The list's text is itself the number of the value to draw. Without a selection the view keeps
  // its current one.
  if (typed.rasterNumber.selected >= 0)
    v.m_nLayer = dialog_signed(typed.rasterNumber.SelectedText());
  if (l.GetLayers() > 1) {
    l.SetRange(numbers[0], numbers[1]);
    l.Rebuild();  // the table follows the range; kept when its entry count is the same
  }
  for (int k = 0; k < kOverlayKinds; ++k) {
    const OverlayKind kind = static_cast<OverlayKind>(k);
    const OverlayRefs view = overlay_of(v, kind);
    // Set before ApplySelection, which clears it again when the chosen layer cannot be found.
    view.use = typed.overlay[k].use ? 1 : 0;
    view.min = numbers[2 + 2 * k];
    view.max = numbers[3 + 2 * k];
    ApplySelection(kind, m_fields);
  }
  l.SetColourDisplay(typed.colour ? 1 : 0);
  l.SetFitToRange(typed.fit ? 1 : 0);
  v.m_bContinuousDepth = typed.continuous ? 1 : 0;
  return true;
}

void ViewPropertiesForm::OnSelchange(OverlayKind kind, const ViewPropertiesFields& typed) {
  if (!m_pDocument) return;
  m_fields = typed;
  ApplySelection(kind, m_fields);
  m_view.Show(m_fields);
}

void ViewPropertiesForm::OnDropdown(const ViewPropertiesFields& typed) {
  // When a number is bad the refill is skipped, so the typed text stays for correction.
  if (ApplySettings(typed)) OnInitDialog();
}

void ViewPropertiesForm::ApplySharing(const ViewPropertiesFields& typed) {
  CSRaster& l = m_pDocument->m_raster;
  const bool external = typed.sharing == SHARE_EXTERNAL;
  // For an external raster the name counts too: going from one external name to another is a
  // change, though the mode is the same.
  if (typed.sharing == l.GetShareMode() && (!external || typed.externalName == l.GetShareName()))
    return;  // as asked already
  if (m_pDocument->m_nLockCount > 0) {
    // Sharing moves the cells, which a running simulation writes without a lock.
    report_error("Cannot change the sharing of a layer during a simulation", nullptr);
    return;
  }
  if (external && typed.externalName.empty()) {
    report_error("Cannot share an external raster without its name", nullptr);
    return;
  }
  // Both calls are made whatever the choice. At most one gets true, and for a local raster both
  // get false. A failed mapping is reported only if an external raster was asked for.
  l.ShareMemory(typed.sharing == SHARE_OFFERED, m_pDocument->GetTitle());
  if (!l.MapSharedMemory(external, typed.externalName) && external) {
    report_errorf(nullptr, "Cannot share external raster \"%s\": no raster of that name is offered",
                  typed.externalName.c_str());
  }
}

bool ViewPropertiesForm::OnOK(const ViewPropertiesFields& typed) {
  if (!m_pDocument) return false;
  CSRaster& l = m_pDocument->m_raster;
  // Remembered because ApplySettings overwrites both, and the choice of colour work below compares
  // old with new.
  const int colourBefore = l.GetColourDisplay();
  const int fitBefore = l.GetFitToRange();
  if (!ApplySettings(typed)) return false;

  // Runs before the colour work, so that GetMinMax reads the cells the layer has after the change
  // of sharing. A refusal is reported but does not make OnOK return false.
  ApplySharing(typed);

  bool coloured = true;
  // Turning the fit off also sets the ramp again, hence the test of the old state.
  if (fitBefore || l.GetFitToRange()) {
    int lo = 0, hi = 0;
    l.GetMinMax(&lo, &hi);
    l.SetColourRamp(lo, hi);
  } else if (colourBefore != l.GetColourDisplay()) {
    l.SetColourRamp(0, -1);
  } else {
    coloured = false;
  }
  if (coloured) {
    l.GetLegend()->Attach(&l);
    DesktopPort& desk = desktop_port();
    if (desk.ToolOpen(ToolWindow::Legend))
      desk.ToolRetarget(ToolWindow::Legend, m_pDocument);  // shows the table again
  }

  // The request must be set before RepaintView, which expects it and paints at once.
  ViewState().SetRedrawRequest(1);
  if (CVornView* view = ActiveView()) m_view.RepaintView(view);

  // Sharing may have changed the layer's size; the radios show the state it is in.
  m_fields.rows = dialog_int_text(static_cast<int>(l.GetRows()));
  m_fields.cols = dialog_int_text(static_cast<int>(l.GetCols()));
  m_fields.sharing = l.GetShareMode();
  m_view.Show(m_fields);
  return true;
}

// Close destroys this form with its window, so it must be the last call and no member may be used
// after it.
void ViewPropertiesForm::OnCancel() {
  CRasterImageDoc::ClearImageDisplay();
  m_view.Close();
}
