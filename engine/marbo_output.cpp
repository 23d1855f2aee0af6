// The simulation model's output layers: size, cell type, initial state and value range before
// the model is used and at the start of each run; and the reset of its global variables.
#include <algorithm>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/marbo_model.h"
#include "engine/marbo_util.h"
#include "raster/formats/grass_colr.h"
#include "raster/grass_cats.h"
#include "raster/raster_doc.h"
#include "raster/global_var.h"
#include "runtime/error_report.h"

namespace {

// With a usable range the maximum picks the size: [0,100] gives INT8, [0,200] INT16. An inverted
// range offers no bound to go by and, like a layer whose share mode is not private, falls back to
// INT32.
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
  // Source rows per output row. With 50 source rows for 100 output rows r is 0.5, so output row 7
  // reads source row 3 (3.5 cut down). As i stays below rows, the cut index stays below the
  // source's row count; columns work the same way.
  const double r = static_cast<double>(in.GetRows()) / rows;
  const double c = static_cast<double>(in.GetCols()) / cols;
  for (unsigned i = 0; i < rows; ++i)
    for (unsigned j = 0; j < cols; ++j)
      out.SetCell(static_cast<int>(i), static_cast<int>(j),
                  in.GetCell(static_cast<int>(i * r), static_cast<int>(j * c)));
}

// Colours and legend from the initial state: copied over an equal range, else the colour rules
// of the initial state's file (or its colours value by value) and its category labels.
void copy_colours_and_legend(CSRaster& out, CRasterDoc& source) {
  CSRaster& in = source.m_raster;
  if (out.GetMin() == in.GetMin() && out.GetMax() == in.GetMax()) {
    if (out.HasTable())
      for (int c = 0; c < 3; ++c) {
        // The smaller of the two counts bounds the copy, so neither array is overrun; a channel
        // missing on either side is skipped.
        const float* from = in.GetChannelArray(c);
        float* to = out.GetChannelArray(c);
        if (from && to) std::copy(from, from + std::min(in.GetCount(), out.GetCount()), to);
      }
    if (out.GetLegend()->CopyLabels(*in.GetLegend()) != 1)
      report_error("Error copying legend from initial view to output view", nullptr);
    return;
  }
  if (!out.HasTable() ||
      grass_read_colr(source.m_strPath, out.GetColourArrays(), out.GetMin(), out.GetMax()) != 1) {
    // Only the values both ranges hold can take a colour.
    const int64_t lo = std::max(in.GetMin(), out.GetMin());
    // Ranges [0,10] and [5,20] share 5 to 10; ranges that do not meet give hi < lo and no pass at
    // all. The 64-bit counter lets the loop end even when hi is the largest int.
    const int64_t hi = std::min(in.GetMax(), out.GetMax());
    for (int64_t v = lo; v <= hi; ++v)
      for (int c = 0; c < 3; ++c) {
        float level;
        if (in.GetChannel(static_cast<int>(v), c, &level))
          out.SetChannel(static_cast<int>(v), c, level);
      }
  }
  out.GetLegend()->Layout(&out);
  grass_read_cats(source.m_strPath, 1, out.GetLegend());
}

}  // namespace

// Returns 1 when every assigned output layer is ready, and stops at the first one that fails,
// leaving later layers and all globals as they were. BeginRun calls this before it registers or
// resets the variables.
int CMarboModel::InitOutputModels(int run) {
  for (const auto& [variable, view] : m_outputViewMap) {
    auto in = m_inputViewMap.find(variable);
    const std::string initial = in == m_inputViewMap.end() ? kUnassignedView : in->second;
    if (view == kUnassignedView) continue;
    // From the second run on, an accumulating layer is left entirely alone: cells, range and type
    // carry over from the run before.
    if (run > 1 && std::find(m_accumulateList.begin(), m_accumulateList.end(), variable) !=
                       m_accumulateList.end())
      continue;
    CRasterDoc* doc = find_document_by_name(view);
    if (!doc)
      return marbo_failf(
          "Setting up initial state for variable %s: Cannot locate output viewname: %s",
          variable.c_str(), view.c_str());
    CSRaster& layer = doc->m_raster;
    if (static_cast<int>(layer.GetRows()) != m_nRows ||
        static_cast<int>(layer.GetCols()) != m_nCols)
      layer.SetDimensions(static_cast<unsigned>(m_nRows), static_cast<unsigned>(m_nCols));
    const bool cumulative = initial == view;
    // A cumulative layer keeps its values: its cells are converted to the new type.
    if (cumulative && layer.GetData() && layer.GetShareMode() == SHARE_PRIVATE &&
        layer.GetElementCount() ==
            static_cast<size_t>(m_nRows) * static_cast<size_t>(m_nCols) * layer.GetLayers()) {
      if (!layer.ChangeCellType(cell_type_for(layer)))
        return marbo_failf("Initializing output model for variable %s", variable.c_str());
    } else {
      // No cells need keeping here, so the type is simply set, and Allocate below provides the
      // storage for it.
      layer.SetCellType(cell_type_for(layer));
    }
    if (!layer.Allocate())
      return marbo_failf("Initializing output model for variable %s", variable.c_str());
    // Stays true unless the layer is cumulative, whose cells are not refilled here.
    bool redraw = true;
    if (initial == kUnassignedView) {
      layer.Fill(layer.GetInitialValue());
      layer.GetLegend()->Layout(&layer);
      grass_read_cats(view, 1, layer.GetLegend());
    } else if (cumulative) {
      redraw = false;
    } else {
      CRasterDoc* source = find_document_by_name(initial);
      if (!source)
        return marbo_failf(
            "Setting up initial state for variable %s: Cannot locate initial state viewname: %s",
            variable.c_str(), initial.c_str());
      const CSRaster& from = source->m_raster;
      const int lo = layer.GetMin(), hi = layer.GetMax();
      const int in_lo = from.GetMin(), in_hi = from.GetMax();
      // The layer's range must cover its initial state. A layer of [0,10] with an initial state of
      // [2,50] is widened to [0,50] with a logged warning; a maximum of -2 makes it take over the
      // initial state's range silently.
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
        // The type chosen earlier was for the old range. It has to be picked again, and the cells
        // allocated again, before the copy: a maximum raised from 10 to 50000 no longer fits INT8.
        layer.SetCellType(cell_type_by_max(layer.GetMax()));
        if (!layer.Allocate())
          return marbo_failf("Re-initializing output model for variable %s", variable.c_str());
      }
      // When CopyCells declines, the cells are sampled one by one to the layer's own dimensions.
      if (!layer.CopyCells(from)) resample(layer, from);
      copy_colours_and_legend(layer, *source);
    }
    layer.SetValid(1);
    if (redraw) doc->RedrawView(1);
  }
  for (auto& [key, global] : m_globals) {
    const GlobalVarKind kind = global->GetKind();
    // Constants are never reset and accumulators only in the first run; globals of other kinds
    // return to their initial values, at every depth, each run.
    if (kind == GLOBAL_VAR_CONSTANT || (run > 1 && kind == GLOBAL_VAR_ACCUMULATOR)) continue;
    for (int i = 0; i < global->GetDepth(); ++i) global->SetValue(i, global->GetInitialValue(i));
  }
  return 1;
}
