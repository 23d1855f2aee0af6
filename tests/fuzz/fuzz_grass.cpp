// GRASS binary maps: the input is a cell header, a zero byte, then the cell file; what follows
// "NULLCMPR" in it is the map's compressed null file.
#include <cstring>
#include <vector>

#include "fuzz_files.h"
#include "raster/formats/grass.h"
#include "runtime/cell_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    // mkdir makes one level at a time, so cell_misc has to come before cell_misc/m. The static
    // initialiser runs this on the first input only.
    fuzz_files::make_dir("cell");
    fuzz_files::make_dir("cellhd");
    fuzz_files::make_dir("cell_misc");
    fuzz_files::make_dir("cell_misc/m");
    return true;
  }();
  (void)ready;
  // Without a zero byte the whole input is the header and the cell file is empty. With 10 bytes
  // and a zero at index 4, the header gets 4 bytes and the rest 5.
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t head = split ? static_cast<size_t>(split - data) : size;
  fuzz_files::write("cellhd/m", data, head);
  const uint8_t* cell = data + head + (split ? 1 : 0);
  const size_t cell_size = size - head - (split ? 1 : 0);
  static const char kNulls[] = "NULLCMPR";
  const uint8_t* nulls = static_cast<const uint8_t*>(memmem(cell, cell_size, kNulls, 8));
  const size_t cell_part = nulls ? static_cast<size_t>(nulls - cell) : cell_size;
  fuzz_files::write("cell/m", cell, cell_part);
  // The marker's 8 bytes go to neither file: with 12 bytes and the marker at 3, the cell file gets
  // 3 and the null file 1. The folder outlives each input, so without a marker the previous
  // input's null file is removed.
  if (nulls) fuzz_files::write("cell_misc/m/nullcmpr", nulls + 8, cell_size - cell_part - 8);
  else fuzz_files::remove("cell_misc/m/nullcmpr");
  const std::string map = fuzz_files::path("cell/m");
  RasterHeader h;
  int32_t kind = -1;
  GrassReclass rc;
  if (grass_read_cellhd(map, &h, &kind, &rc) != 1) return 0;
  int32_t lo = 0, hi = 0;
  if (grass_read_min_max(map, &lo, &hi, &h, kind, &rc, -1, 1.0f) != 1) return 0;
  if (static_cast<int64_t>(h.rows) * h.cols > fuzz_files::kMaxCells) return 0;
  RasterGrid grid;
  grass_read_grid(map, h, kind, &rc, -1, 1.0f, &grid);
  // The buffer is made anew for each type because the byte size of a cell changes with it.
  for (int32_t type : {RASTER_INT8, RASTER_INT32, RASTER_FLOAT64}) {
    std::vector<uint8_t> cells(static_cast<size_t>(h.rows) * h.cols * cell_type_size(type));
    grass_read_raster(map, cells.data(), h, kind, &rc, -1, type == RASTER_INT8 ? 1.0f : 0.5f, type,
                      lo);
  }
  return 0;
}
