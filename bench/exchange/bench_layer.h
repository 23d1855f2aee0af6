// The layer the exchange benchmarks send: side x side int16 cells of i % 1000, range 0..999,
// one cell per metre.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/raster.h"

inline void make_bench_layer(CSRaster& r, unsigned side) {
  r.SetDimensions(side, side);
  r.SetLayers(1);
  r.SetCellType(RASTER_INT16);
  r.SetRange(0, 999);
  r.Allocate();
  r.Rebuild();
  r.Set(side, 0.0, 0.0, side, 1, 17, 0, 0);
  auto* p = static_cast<int16_t*>(r.GetData());
  for (size_t i = 0; i < size_t{side} * side; ++i) p[i] = static_cast<int16_t>(i % 1000);
  r.SetValid(1);
}
