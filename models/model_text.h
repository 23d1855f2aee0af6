// Text of the generator model files: numbers in the C locale and the write of a whole file.
#pragma once

#include <string>
#include <vector>

#include "engine/landscape_model.h"

class CSpatialModel;

// Appends v as "%f" does in the C locale.
void model_append_fixed(std::string& out, double v);
// Appends label, then "(v0,v1,...)" with n values (at least one; missing ones as 1.0) and a
// line end.
void model_append_list(std::string& out, const char* label, const std::vector<double>& v, int n);
// Appends the lines the pattern model files share, from "Size" to "Use Contagion"; the start
// points are labelled startPointsLabel.
void model_append_spatial_lines(std::string& out, const CSpatialModel& m,
                                const char* startPointsLabel);
// Writes text to path. 1; 0 after "Opening file: %s" or "Writing file: %s".
int model_write_text(const std::string& path, const std::string& text);
// Appends the variable-to-view map as CLayerModel::Print writes it.
void model_append_view_map(std::string& out, const CLayerModel& model);
