// Helpers that the simulation model's source files share (internal to the engine).
#pragma once

#include <cstdio>
#include <string>
#include <type_traits>

#include "engine/landscape_model.h"
#include "raster/global_var.h"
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
// reported with missing (variable, view) and ends the walk: 1, or 0. An f that returns bool
// ends the walk with false (1).
template <typename F>
int marbo_each_document(const ViewMap& map, const char* missing, F&& f) {
  for (const auto& [variable, view] : map) {
    if (!marbo_assigned(view)) continue;
    CRasterDoc* doc = find_document_by_name(view);
    if (!doc) return marbo_failf(missing, variable.c_str(), view.c_str());
    if constexpr (std::is_same_v<std::invoke_result_t<F&, CRasterDoc*>, bool>) {
      if (!f(doc)) return 1;
    } else {
      f(doc);
    }
  }
  return 1;
}

// The name and event ordinal of a globals key: "name!k" of a LOCAL global names ordinal k (-1
// when k is not a number), any other key every event (ordinal 0).
inline void marbo_split_key(const std::string& key, const CGlobalVar& global, std::string* name,
                            int* ordinal) {
  *name = key;
  *ordinal = 0;
  const size_t bang = key.find('!');
  if (global.GetKind() != GLOBAL_VAR_LOCAL || bang == std::string::npos) return;
  *name = key.substr(0, bang);
  if (std::sscanf(key.c_str() + bang + 1, "%d", ordinal) != 1) *ordinal = -1;
}
