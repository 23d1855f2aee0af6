// The simulation model's output layers: size, cell type, initial state and value range before
// the model is used and at the start of each run; and the reset of its global variables.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/marbo_model.h"
#include "raster/raster_doc.h"
#include "raster/global_var.h"
#include "runtime/error_report.h"

namespace {

// Reports the formatted text; 0.
template <typename... Args>
int failf(const char* format, Args... args) {
  report_errorf(nullptr, format, args...);
  return 0;
}

RasterCellType cell_type_for(const CSRaster& layer) {
  const int lo = layer.GetMin();
  const int hi = layer.GetMax();
  if (layer.GetShareMode() != SHARE_PRIVATE || hi < lo || hi >= 32768) return RASTER_INT32;
  return hi < 128 ? RASTER_INT8 : RASTER_INT16;
}

RasterCellType cell_type_by_max(int hi) {
  return hi < 128 ? RASTER_INT8 : hi < 32768 ? RASTER_INT16 : RASTER_INT32;
}

// Nearest-neighbour copy of the first layer of the initial state.
void resample(CSRaster& out, const CSRaster& in) {
  const unsigned rows = out.GetRows();
  const unsigned cols = out.GetCols();
  const double r = static_cast<double>(in.GetRows()) / rows;
  const double c = static_cast<double>(in.GetCols()) / cols;
  for (unsigned i = 0; i < rows; ++i)
    for (unsigned j = 0; j < cols; ++j)
      out.SetCell(static_cast<int>(i), static_cast<int>(j),
                  in.GetCell(static_cast<int>(i * r), static_cast<int>(j * c)));
}

}  // namespace

int CMarboModel::InitOutputModels(int run) {
  for (const auto& [variable, view] : m_outputViewMap) {
    auto in = m_inputViewMap.find(variable);
    const std::string initial = in == m_inputViewMap.end() ? kUnassignedView : in->second;
    if (view == kUnassignedView) continue;
    if (run > 1 && std::find(m_accumulateList.begin(), m_accumulateList.end(), variable) !=
                       m_accumulateList.end())
      continue;
    CRasterDoc* doc = find_document_by_name(view);
    if (!doc)
      return failf("Setting up initial state for variable %s: Cannot locate output viewname: %s",
                   variable.c_str(), view.c_str());
    CSRaster& layer = doc->m_raster;
    if (static_cast<int>(layer.GetRows()) != m_nRows ||
        static_cast<int>(layer.GetCols()) != m_nCols)
      layer.SetDimensions(static_cast<unsigned>(m_nRows), static_cast<unsigned>(m_nCols));
    layer.SetCellType(cell_type_for(layer));
    if (!layer.Allocate())
      return failf("Initializing output model for variable %s", variable.c_str());
    bool redraw = true;
    if (initial == kUnassignedView) {
      layer.Fill(layer.GetInitialValue());
    } else if (initial == view) {
      redraw = false;  // a cumulative layer keeps its values
    } else {
      CRasterDoc* source = find_document_by_name(initial);
      if (!source)
        return failf(
            "Setting up initial state for variable %s: Cannot locate initial state viewname: %s",
            variable.c_str(), initial.c_str());
      const CSRaster& from = source->m_raster;
      const int lo = layer.GetMin(), hi = layer.GetMax();
      const int in_lo = from.GetMin(), in_hi = from.GetMax();
      if ((hi >= lo && (in_lo < lo || in_hi > hi)) || hi == -2) {
        if (hi == -2) {
          layer.SetRange(in_lo, in_hi);
        } else {
          char text[512];
          std::snprintf(text, sizeof text,
                        "Warning: bounds [%d,%d] for dynamic layer %s must be at least as big as "
                        "bounds [%d,%d] for its initial state layer: %s. Re-adjusting.",
                        lo, hi, view.c_str(), in_lo, in_hi, initial.c_str());
          log_text(text);
          layer.SetRange(std::min(lo, in_lo), std::max(hi, in_hi));
        }
        layer.SetCellType(cell_type_by_max(layer.GetMax()));
        if (!layer.Allocate())
          return failf("Re-initializing output model for variable %s", variable.c_str());
      }
      if (!layer.CopyCells(from)) resample(layer, from);
    }
    layer.SetValid(1);
    if (redraw) doc->RedrawView(1);
  }
  for (auto& [key, global] : m_globals) {
    const GlobalVarKind kind = global->GetKind();
    if (kind == GLOBAL_VAR_CONSTANT || (run > 1 && kind == GLOBAL_VAR_ACCUMULATOR)) continue;
    for (int i = 0; i < global->GetDepth(); ++i) global->SetValue(i, global->GetInitialValue(i));
  }
  return 1;
}
