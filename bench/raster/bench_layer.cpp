// Bulk layer operations: cell-type change, range scan, fill, and the colour table build.
#include <benchmark/benchmark.h>

#include "raster/raster.h"

namespace {

// Times whole-layer operations of CSRaster on 10^7 cells and the table build of CLut. shape gives
// a raster its size, type and contents before the measured call, and the result is handed to the
// benchmark library so that the work is not optimised away. Setup that a measured call would undo
// is repeated with the clock stopped; the rest is done once before the loop.
constexpr unsigned kRows = 1000;
constexpr unsigned kCols = 10000;  // 10^7 cells

void shape(CSRaster& r, RasterCellType type) {
  r.SetDimensions(kRows, kCols);
  r.SetCellType(type);
  r.Allocate();
  // 3 is exact in all the cell types used here, from int8 to float64.
  r.Fill(3.0);
}

void BM_ChangeCellType(benchmark::State& state) {
  const auto from = static_cast<RasterCellType>(state.range(0));
  const auto to = static_cast<RasterCellType>(state.range(1));
  CSRaster r;
  for (auto _ : state) {
    state.PauseTiming();
    // The conversion leaves the raster in the target type, so each round has to start again from
    // the source type.
    shape(r, from);
    state.ResumeTiming();
    r.ChangeCellType(to);
    benchmark::DoNotOptimize(r.GetData());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRows} * kCols);
}
BENCHMARK(BM_ChangeCellType)
    ->Args({RASTER_INT32, RASTER_INT8})
    ->Args({RASTER_INT8, RASTER_FLOAT64})
    ->Args({RASTER_FLOAT32, RASTER_INT32})
    ->Unit(benchmark::kMillisecond);

void BM_GetMinMax(benchmark::State& state) {
  CSRaster r;
  shape(r, static_cast<RasterCellType>(state.range(0)));
  // One differing cell, so that the layer is not a single constant value.
  r.SetCell(5, 5, -7);
  for (auto _ : state) {
    int lo, hi;
    r.GetMinMax(&lo, &hi);
    benchmark::DoNotOptimize(lo + hi);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRows} * kCols);
}
BENCHMARK(BM_GetMinMax)
    ->Arg(RASTER_INT8)
    ->Arg(RASTER_INT32)
    ->Arg(RASTER_FLOAT32)
    ->Unit(benchmark::kMillisecond);

void BM_Fill(benchmark::State& state) {
  CSRaster r;
  shape(r, static_cast<RasterCellType>(state.range(0)));
  for (auto _ : state) {
    r.Fill(-1.5);
    // Makes the compiler treat the written cells as read, since nothing here looks at them.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRows} * kCols);
}
BENCHMARK(BM_Fill)->Arg(RASTER_INT16)->Arg(RASTER_FLOAT64)->Unit(benchmark::kMillisecond);

// A fresh table of 2,000,000 entries (a new count each time), and the rebuild of an unchanged
// count, which keeps the table.
void BM_LutAllocate(benchmark::State& state) {
  CLut lut;
  int flip = 0;
  for (auto _ : state) {
    // flip alternates between 1 and 0, so the upper end is 1999998, then 1999999, and two
    // successive calls never ask for the same count.
    lut.SetRange(0, 1999999 - (flip ^= 1));
    lut.Allocate();
    benchmark::DoNotOptimize(lut.GetChannelArray(0));
  }
  state.SetItemsProcessed(state.iterations() * 2000000);
}
BENCHMARK(BM_LutAllocate)->Unit(benchmark::kMillisecond);

void BM_LutAllocateSameCount(benchmark::State& state) {
  CLut lut;
  lut.SetRange(0, 1999999);
  // The first build happens here, so the loop measures repeats only.
  lut.Allocate();
  for (auto _ : state) {
    lut.Allocate();
    benchmark::DoNotOptimize(lut.GetChannelArray(0));
  }
}
BENCHMARK(BM_LutAllocateSameCount);

}  // namespace
