// Layers saved in every write code and read back by Marbo, GDAL and GRASS: one table of layers,
// one of write codes, and which layer each code can hold unchanged.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "runtime/cell_types.h"

namespace round_trip {

struct Layer {
  const char* name;
  RasterCellType type;
  unsigned rows, cols;
  double west, south, ew, ns;
  std::vector<double> values;  // south row first
};

// 3 x 4 layers in 30 m (or 30 x 10 m) cells.
inline const std::vector<Layer>& layers() {
  static const std::vector<Layer> all = {
      // A fuel layer whose real minimum is 0.
      {"fuel", RASTER_INT8, 3, 4, 500000, 4100000, 30, 30, {0, 0, 5, 127, 0, 1, 2, 3, 64, 0, 0, 9}},
      // Negative values in non-square cells.
      {"elev",
       RASTER_INT16,
       3,
       4,
       500000,
       4100000,
       30,
       10,
       {-300, 0, 20000, 7, -1, 1, 2, 3, 300, -32768, 32767, 9}},
      // The ends of the int32 range GRASS can hold and values beyond float precision.
      {"ids",
       RASTER_INT32,
       3,
       4,
       0,
       0,
       1,
       1,
       {2147483647, -2147483647, 0, 16777217, 1, -1, 123456789, 5, 6, 7, 8, 9}},
      // Float values that need every digit.
      {"real",
       RASTER_FLOAT32,
       3,
       4,
       -120.5,
       35.25,
       0.25,
       0.25,
       {1e-7, 0.1, -3.5, 16777216, 3.4e38, -1e-30, 2.5, 1.0 / 3, 0, 7, 100.125, -0.001}},
  };
  return all;
}

struct Code {
  const char* name;
  int code, option;
  bool grass_map;  // written into a GRASS mapset
};

inline const std::vector<Code>& codes() {
  static const std::vector<Code> all = {
      {"grass_plain", 0, 0, true}, {"grass_rle", 0, 1, true}, {"arc2", 2, 0, false},
      {"arc3", 3, 0, false},       {"erdas8", 4, 0, false},   {"erdas16", 5, 0, false},
  };
  return all;
}

// Whether the code holds every value of the layer: GRASS maps hold integers, ERDAS files
// unsigned 8 or 16-bit values.
inline bool fits(const Layer& l, const Code& c) {
  double lo = l.values[0];
  for (double v : l.values) lo = std::min(lo, v);
  if (c.code == 0) return l.type != RASTER_FLOAT32;
  if (c.code == 4) return l.type == RASTER_INT8 && lo >= 0;
  if (c.code == 5) return (l.type == RASTER_INT8 || l.type == RASTER_INT16) && lo >= 0;
  return true;
}

inline void make_layer(CSRaster& r, const Layer& l) {
  r.Init(static_cast<int>(l.rows), static_cast<int>(l.cols), l.type);
  r.Set(l.south + l.ns * l.rows, l.south, l.west, l.west + l.ew * l.cols, 0, 0);
  double lo = l.values[0], hi = lo;
  for (size_t i = 0; i < l.values.size(); ++i) {
    cell_store(r.GetData(), l.type, i, l.values[i]);
    lo = std::min(lo, l.values[i]);
    hi = std::max(hi, l.values[i]);
  }
  r.SetRange(static_cast<int>(std::max(lo, -2147483647.0)),
             static_cast<int>(std::min(hi, 2147483647.0)));
  r.SetValid(1);
}

// Where a layer is written: GRASS maps into the mapset's cell folder.
inline std::string file_for(const std::string& dir, const std::string& mapset, const Layer& l,
                            const Code& c) {
  const std::string base = std::string(l.name) + "_" + c.name;
  if (c.grass_map) return mapset + "/cell/" + base;
  return dir + "/" + base + (c.code >= 4 ? ".gis" : ".asc");
}

// An ARC ASCII grid with no-data cells (north row first) and the cells that are no-data, south
// row first.
inline const char* kNoDataGrid =
    "ncols 4\nnrows 3\nxllcorner 500000\nyllcorner 4100000\ncellsize 30\nNODATA_value -9999\n"
    "1 2 -9999 0\n-9999 300 4 7\n0 0 0 -9999\n";
inline const bool kNoDataCells[12] = {false, false, false, true,  true, false,
                                      false, false, false, false, true, false};

}  // namespace round_trip
