// ArcGrid binary grids: the input holds the bounds file (32 bytes), the header file (308
// bytes), a 2-byte big-endian index length, the tile index and then the tile data.
#include <vector>

#include "fuzz_files.h"
#include "raster/formats/arcgrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_files::make_dir("grid");
    return true;
  }();
  (void)ready;
  if (size < 342) return 0;
  fuzz_files::write("grid/dblbnd.adf", data, 32);
  fuzz_files::write("grid/hdr.adf", data + 32, 308);
  size_t at = 340;
  size_t index = std::min<size_t>(static_cast<size_t>(data[at]) << 8 | data[at + 1], size - at - 2);
  at += 2;
  fuzz_files::write("grid/w001001x.adf", data + at, index);
  fuzz_files::write("grid/w001001.adf", data + at + index, size - at - index);
  const std::string dir = fuzz_files::path("grid");
  RasterHeader h;
  if (arcgrid_read_header(dir, &h) != 1) return 0;
  if (static_cast<int64_t>(h.rows) * h.cols > fuzz_files::kMaxCells) return 0;
  std::vector<int32_t> cells(static_cast<size_t>(h.rows) * h.cols);
  arcgrid_read_data(dir + "/hdr.adf", cells.data(), h, -1);
  RasterGrid grid;
  arcgrid_read_grid(dir, h, 0.5f, &grid);
  return 0;
}
