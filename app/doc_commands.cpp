/*
 * Keeps the decisions of the menu commands apart from their effects: plain functions pick view
 * names and compute tile places, while the doc_ functions act through the desktop port or the
 * dynamic model. For tiling, the two aspects feed tile_orientation, and its answer feeds
 * tile_rects. For minimising, the chosen view names are looked up as documents, whose frames the
 * port then minimises.
 */
#include "app/doc_commands.h"

#include <algorithm>

#include "app/app_ports.h"
#include "app/desktop_port.h"
#include "app/document_manager.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "runtime/error_report.h"

namespace {

bool assigned(const std::string& view) { return view != kUnassignedView; }

void minimize_named(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (auto* doc = dynamic_cast<CMarboDoc*>(CVornDoc::FindDocument(name)))
      desktop_port().MinimizeViews(doc);
}

}  // namespace

std::vector<std::string> initial_state_views(const DocViewMap& input, const DocViewMap& output) {
  std::vector<std::string> names;
  for (const auto& [variable, view] : input) {
    if (!assigned(view)) continue;
    const auto out = output.find(variable);
    // The input view is listed, not the output view. With inputs a=v1, b=v2 and outputs a=o1,
    // b="<unassigned>", the result is just v1.
    if (out != output.end() && assigned(out->second)) names.push_back(view);
  }
  return names;
}

std::vector<std::string> static_views(const DocViewMap& input) {
  std::vector<std::string> names;
  for (const auto& [variable, view] : input)
    if (assigned(view)) names.push_back(view);
  return names;
}

double tile_model_aspect(int colsOverride, int rowsOverride, int layerCols, int layerRows) {
  // One override alone is ignored and the layer decides. The cast comes before the division, so 3
  // columns by 2 rows give 1.5 and not 1.
  if (colsOverride != -1 && rowsOverride != -1)
    return rowsOverride != 0 ? static_cast<double>(colsOverride) / rowsOverride : 1.0;
  return layerRows > 0 ? static_cast<double>(layerCols) / layerRows : 1.0;
}

double tile_window_aspect(int clientWidth, int clientHeight) {
  return clientHeight > 0 ? static_cast<double>(clientWidth) / clientHeight : 1.0;
}

TileOrientation tile_orientation(double modelAspect, double windowAspect) {
  // A 1600 by 800 window (2.0) with a square layer (1.0) tiles side by side; equal aspects stack.
  return windowAspect > modelAspect ? TileOrientation::SideBySide : TileOrientation::Stacked;
}

std::vector<TileRect> tile_rects(TileOrientation orientation, int count, int clientWidth,
                                 int clientHeight) {
  std::vector<TileRect> rects;
  if (count <= 0) return rects;
  const bool columns = orientation == TileOrientation::SideBySide;
  // A negative extent counts as 0, but only in the direction being divided; the other measure is
  // passed on as given.
  const int extent = std::max(0, columns ? clientWidth : clientHeight);
  const int each = extent / count;
  for (int i = 0; i < count; ++i) {
    const int start = i * each;
    // Width 100 for 3 windows gives each 33, starts at 0, 33 and 66, and a last width of 34, so
    // the whole extent is covered. With more windows than pixels, all but the last get size 0.
    const int size = i + 1 == count ? extent - start : each;
    rects.push_back(columns ? TileRect{start, 0, size, clientHeight}
                            : TileRect{0, start, clientWidth, size});
  }
  return rects;
}

void doc_minimize_all(const DocumentManager& documents) {
  const auto& docs = documents.Documents();
  // The test reads i before it is decremented, so the body sees the last index down to 0 and the
  // unsigned counter ends the loop in time.
  for (size_t i = docs.size(); i-- > 0;) desktop_port().MinimizeViews(docs[i].get());
}

void doc_minimize_initial_state(const CMarboModel* model) {
  if (model) minimize_named(initial_state_views(model->m_inputViewMap, model->m_outputViewMap));
}

void doc_minimize_static(const CMarboModel* model) {
  if (model) minimize_named(static_views(model->m_inputViewMap));
}

int doc_reload_model(bool simulationRunning) {
  int ok = 0;
  if (simulationRunning) {
    report_error("Cannot reload a dynamic model while a simulation is running", nullptr);
  } else {
    // The reset must precede Setup. Without a model only the reset is skipped: Setup still runs,
    // and any result but 1 counts as a failure.
    if (CMarboModel* model = model_file_port().Model()) model->Reset();
    ok = model_file_port().Setup() == 1;
    if (!ok) report_error("Error setting up MARBO model. Cannot setup model as specified", nullptr);
  }
  if (desktop_port().ToolOpen(ToolWindow::SimulationProbe))
    desktop_port().ToolRefresh(ToolWindow::SimulationProbe);
  return ok;
}

void doc_model_report() {
  if (CMarboModel* model = model_file_port().Model()) model->WriteModelReport();
}
