// Stand-ins for the file and archive operations of the layer, whose real definitions live in
// the raster formats library (marbo_raster_formats, which depends on this one). A program that
// links that library gets those; one that links only this library still links, and each
// operation reports and fails.
#include "raster/raster.h"
#include "runtime/error_report.h"

__attribute__((weak)) void CLut::Serialize(CArchive&, int) {
  report_error("The archive form of a colour table is not available", nullptr);
}

__attribute__((weak)) void CSRaster::Serialize(CArchive&, int) {
  report_error("The archive form of a layer is not available", nullptr);
}

__attribute__((weak)) int CSRaster::ReadFile(const char*, float) {
  report_error("Reading raster files is not available", nullptr);
  return 0;
}

__attribute__((weak)) int CSRaster::WriteFile(const char*, int, int) {
  report_error("Writing raster files is not available", nullptr);
  return 0;
}

void CSRaster::WritePPM(const char*) { report_error("Writing pictures is not available", nullptr); }

void CSRaster::WriteGIF(const char*) { report_error("Writing pictures is not available", nullptr); }
