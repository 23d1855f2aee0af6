// Files, pictures and the archive form of a layer. Not available yet: each operation reports
// and fails.
#include "raster/raster.h"
#include "runtime/error_report.h"

void CLut::Serialize(CArchive&, int) {
  report_error("The archive form of a colour table is not available", nullptr);
}

void CSRaster::Serialize(CArchive&, int) {
  report_error("The archive form of a layer is not available", nullptr);
}

int CSRaster::ReadFile(const char*, float) {
  report_error("Reading raster files is not available", nullptr);
  return 0;
}

int CSRaster::WriteFile(const char*, int, int) {
  report_error("Writing raster files is not available", nullptr);
  return 0;
}
