// ARC ASCII grids and GRASS ASCII files (a map path with no cell header beside it).
#include <vector>

#include "fuzz_files.h"
#include "raster/formats/arc_ascii.h"
#include "raster/formats/grass.h"
#include "runtime/cell_types.h"

namespace {

// The range scan runs first because its minimum is handed on to the raster read, and a failed scan
// ends the pass before anything is allocated.
void read_values(const std::string& path, RasterHeader& h, int32_t kind, int32_t nodata) {
  int32_t lo = 0, hi = 0;
  if (grass_read_min_max(path, &lo, &hi, &h, kind, nullptr, nodata, 1.0f) != 1) return;
  // The product is formed in 64 bits, so large row and column counts cannot overflow; 512 x 512 =
  // 262144 cells still passes.
  if (static_cast<int64_t>(h.rows) * h.cols > fuzz_files::kMaxCells) return;
  const int32_t type = h.float_flag ? RASTER_FLOAT32 : RASTER_INT16;
  std::vector<uint8_t> cells(static_cast<size_t>(h.rows) * h.cols * cell_type_size(type));
  grass_read_raster(path, cells.data(), h, kind, nullptr, nodata, 1.0f, type, lo);
  RasterGrid grid;
  grass_read_grid(path, h, kind, nullptr, nodata, 1.0f, &grid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_files::write("grid.asc", data, size);
  const std::string path = fuzz_files::path("grid.asc");
  RasterHeader h;
  int32_t nodata = -1;
  if (arc_read_header(path, &h, &nodata) == 1) read_values(path, h, RASTER_KIND_ARC_ASCII, nodata);
  int32_t kind = -1;
  GrassReclass rc;
  // The same file is tried again as GRASS, whatever the first attempt returned. The kind now comes
  // from the header reader and nodata is fixed at -1.
  if (grass_read_cellhd(path, &h, &kind, &rc) == 1) read_values(path, h, kind, -1);
  return 0;
}
