// The archive form of a layer as it arrives from a peer; the first byte chooses host or
// network order.
#include <cstddef>
#include <cstdint>

#include "raster/archive.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_interactive = 0;
  CArchive ar(data + 1, size - 1);
  CSRaster layer;
  layer.Serialize(ar, data[0] & 1);
  return 0;
}
