// Raster file throughput: ARC ASCII grids and GRASS binary maps, plain and run-length coded.
// Reads take the header and then every value once into a grid, as the layer reads a file.
// Writes are timed straight to the file and, as a layer saves, through temporary files beside
// the old ones that replace them when all are written (the *Replacing figures): the ratio of
// the two is what the safe replacement costs. A float layer's GRASS map (BM_GrassWriteFloat)
// is rounded and counted beside the int16 one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "raster/formats/arc_ascii.h"
#include "raster/formats/grass.h"
#include "raster/formats/raster_grid.h"
#include "runtime/cell_types.h"
#include "runtime/safe_file.h"

namespace {

namespace fs = std::filesystem;

const int kSide = 2000;

const std::string& folder() {
  static const std::string dir = [] {
    fs::path p = fs::temp_directory_path() / "marbo_bench_raster_io";
    fs::create_directories(p / "PERM" / "cell");
    fs::create_directories(p / "PERM" / "cellhd");
    return p.string();
  }();
  return dir;
}

RasterHeader header() {
  RasterHeader h;
  init_raster_header(&h);
  h.rows = h.cols = kSide;
  h.north = h.east = kSide;
  return h;
}

// A landscape-like layer: patches of equal values with some noise.
const std::vector<int16_t>& layer() {
  static const std::vector<int16_t> cells = [] {
    std::vector<int16_t> v(static_cast<size_t>(kSide) * kSide);
    uint32_t x = 12345;
    for (size_t i = 0; i < v.size(); ++i) {
      x = x * 1103515245u + 12345u;
      v[i] = static_cast<int16_t>(((i / 37) % 50) + ((x >> 16) % 97 == 0 ? 500 : 0));
    }
    return v;
  }();
  return cells;
}

void counters(benchmark::State& state) {
  const double cells = static_cast<double>(kSide) * kSide * state.iterations();
  state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsRate);
  state.counters["ns/cell"] =
      benchmark::Counter(cells / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ArcAsciiWrite(benchmark::State& state) {
  const RasterHeader h = header();
  const std::string path = folder() + "/grid.asc";
  for (auto _ : state) arc_write_raster(path, layer().data(), h, -1, RASTER_INT16);
  counters(state);
}

void BM_ArcAsciiRead(benchmark::State& state) {
  const std::string path = folder() + "/grid.asc";
  arc_write_raster(path, layer().data(), header(), -1, RASTER_INT16);
  for (auto _ : state) {
    RasterHeader h;
    int32_t nodata = -1;
    RasterGrid grid;
    arc_read_header(path, &h, &nodata);
    if (arc_read_grid(path, h, nodata, 1.0f, &grid) != 1) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(grid.cells.get());
  }
  counters(state);
}

// The GRASS map's header: two bytes a cell, run-length coded when the benchmark's argument
// is 1.
RasterHeader grass_header(const benchmark::State& state) {
  RasterHeader h = header();
  h.format = 1;
  h.compressed = static_cast<int32_t>(state.range(0));
  return h;
}

void BM_GrassWrite(benchmark::State& state) {
  RasterHeader h = grass_header(state);
  const std::string path = folder() + "/PERM/cell/m";
  for (auto _ : state)
    grass_write_raster(path, layer().data(), h, GRASS_WRITE_BINARY, 0, RASTER_INT16);
  counters(state);
}

// The same landscape as float32 cells, three in four with a fraction (quarters): written as a
// GRASS map each cell is rounded and the rounded cells are counted. Beside BM_GrassWrite.
const std::vector<float>& real_layer() {
  static const std::vector<float> cells = [] {
    std::vector<float> v(layer().size());
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<float>(layer()[i]) + 0.25f * static_cast<float>(i % 4);
    return v;
  }();
  return cells;
}

void BM_GrassWriteFloat(benchmark::State& state) {
  RasterHeader h = grass_header(state);
  const std::string path = folder() + "/PERM/cell/f";
  for (auto _ : state)
    grass_write_raster(path, real_layer().data(), h, GRASS_WRITE_BINARY, -1, RASTER_FLOAT32);
  counters(state);
}

void BM_GrassRead(benchmark::State& state) {
  RasterHeader h = grass_header(state);
  const std::string path = folder() + "/PERM/cell/m";
  grass_write_raster(path, layer().data(), h, GRASS_WRITE_BINARY, 0, RASTER_INT16);
  for (auto _ : state) {
    int32_t kind = 0;
    RasterGrid grid;
    grass_read_cellhd(path, &h, &kind, nullptr);
    if (grass_read_grid(path, h, kind, nullptr, -1, 1.0f, &grid) != 1)
      return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(grid.cells.get());
  }
  counters(state);
}

void BM_ArcAsciiWriteReplacing(benchmark::State& state) {
  const RasterHeader h = header();
  const std::string path = folder() + "/grid.asc";
  arc_write_raster(path, layer().data(), h, -1, RASTER_INT16);
  for (auto _ : state) {
    AtomicGroup files;
    if (arc_write_raster(path, layer().data(), h, -1, RASTER_INT16) != 1 || !files.publish())
      return state.SkipWithError("write failed");
  }
  counters(state);
}

void BM_GrassWriteReplacing(benchmark::State& state) {
  RasterHeader h = grass_header(state);
  const std::string path = folder() + "/PERM/cell/m";
  grass_write_raster(path, layer().data(), h, GRASS_WRITE_BINARY, 0, RASTER_INT16);
  for (auto _ : state) {
    AtomicGroup files;
    if (grass_write_raster(path, layer().data(), h, GRASS_WRITE_BINARY, 0, RASTER_INT16) != 1 ||
        !files.publish())
      return state.SkipWithError("write failed");
  }
  counters(state);
}

}  // namespace

BENCHMARK(BM_ArcAsciiWriteReplacing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrassWriteReplacing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArcAsciiWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArcAsciiRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrassWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrassWriteFloat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrassRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
