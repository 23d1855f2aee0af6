// Helpers that the simulation model's source files share (internal to the engine).
#pragma once

#include <string>

#include "engine/landscape_model.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"

// Reports the formatted text (no module word); 0.
template <typename... Args>
int marbo_failf(const char* format, Args... args) {
  report_errorf(nullptr, format, args...);
  return 0;
}

// Whether a view-map entry names a document.
inline bool marbo_assigned(const std::string& view) { return view != kUnassignedView; }

// Calls f with the document of every entry of the map that names one; a missing document is
// reported with missing (variable, view) and ends the walk: 1, or 0.
template <typename F>
int marbo_each_document(const ViewMap& map, const char* missing, F&& f) {
  for (const auto& [variable, view] : map) {
    if (!marbo_assigned(view)) continue;
    CRasterDoc* doc = find_document_by_name(view);
    if (!doc) return marbo_failf(missing, variable.c_str(), view.c_str());
    f(doc);
  }
  return 1;
}
