// ERDAS 7.4 files; the first input byte chooses the band.
#include <vector>

#include "fuzz_files.h"
#include "raster/formats/erdas.h"
#include "runtime/cell_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The remainder keeps the band within 0 to 3, so a first byte of 6 gives band 2. That byte is
  // not part of the file written next.
  const int32_t band = data[0] % 4;
  fuzz_files::write("e.gis", data + 1, size - 1);
  const std::string path = fuzz_files::path("e.gis");
  RasterHeader h;
  if (erdas_get_georef(path, &h) != 1) return 0;
  int32_t lo = 0, hi = 0;
  if (erdas_read_min_max(path, band, &lo, &hi, 1.0f) != 1) return 0;
  if (static_cast<int64_t>(h.rows) * h.cols > fuzz_files::kMaxCells) return 0;
  // The int16_t elements match the RASTER_INT16 passed to the band read below.
  std::vector<int16_t> cells(static_cast<size_t>(h.rows) * h.cols);
  ErdasHeader eh;
  erdas_read_band(path, band, &eh, cells.data(), 1.0f, RASTER_INT16);
  RasterGrid grid;
  erdas_read_grid(path, band, 2.0f, &grid);
  // The values read straight into cells of their stored width.
  ErdasHeader sh;
  // The order matters: the header must be read into sh before its stored type and the file length
  // can be checked against it.
  if (erdas_read_header_file(path, &sh) == 1 && erdas_stored_type(sh) >= 0 &&
      erdas_check_length(path, band, sh) == 1) {
    std::vector<uint16_t> stored(cells.size());
    uint32_t slo = 0, shi = 0;
    erdas_read_stored(path, band, sh, stored.data(), &slo, &shi);
  }
  return 0;
}
