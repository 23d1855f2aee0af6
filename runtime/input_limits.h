// The largest sizes Marbo accepts from a file (model, landscape event or cell-expression file)
// or from another process before it allocates anything for them. They are generous for real
// models; past them the reader reports the item, the size and the limit, and allocates nothing.
#pragma once

#include <cstdint>

// Values of one variable: a vector's elements, a table's rows x columns, a list's length.
inline constexpr int64_t kMaxVariableElements = int64_t{1} << 24;
// Values per cell of a vector layer.
inline constexpr int64_t kMaxLayerChannels = int64_t{1} << 16;
// Layers of one layer group (LAYER name[n]); each is a variable of its own.
inline constexpr int64_t kMaxLayerGroup = int64_t{1} << 16;
// Doubles per element (and per edge) of a structured variable.
inline constexpr int64_t kMaxElementWidth = int64_t{1} << 12;
// Variables of one registry (entries of every type together).
inline constexpr int64_t kMaxRegistryEntries = int64_t{1} << 20;
// Cells of one layer (rows x columns of a model's map, computed in 64 bits); each of rows and
// columns is at least 1.
inline constexpr int64_t kMaxLayerCells = (int64_t{1} << 31) - 1;
