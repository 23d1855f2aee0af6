// The program's JPEG writer: the layer of a raster view as a picture of one or more pixels per
// cell, in the colours of the flat display, with the view's mask and hue layers, compressed
// with libjpeg. Used by SAVE JPEG of scenario scripts and by Save As with the JPEG type.
//
// Runs on the thread that owns the layers (the user-interface thread, or the main thread in
// batch mode); libjpeg's errors are reported and answered with 0, never by ending the process.
#pragma once

class CSRaster;
class CVornView;
struct RasterViewState;

// A cell region: columns left..right, rows bottom..top (row 0 the southern edge). Empty
// (top == bottom or left == right) asks for the part of the layer visible in the view.
struct JpegRect {
  int left = 0;
  int right = 0;
  int bottom = 0;
  int top = 0;
};

// What WriteJpeg reads of a view.
struct JpegSource {
  const CSRaster* layer = nullptr;
  int layerIndex = 0;          // the value of each cell shown (clamped to the values per cell)
  double pixelsPerCell = 0.0;  // the view's current scale
  double cellsPerPixel = 1.0;  // and its inverse at the current zoom
  double zoom = 1.0;
  double panX = 0.0;
  double panY = 0.0;
  int clientWidth = 0;  // the client area in pixels
  int clientHeight = 0;
  bool useMask = false;
  const CSRaster* mask = nullptr;
  int maskMin = 0;
  int maskMax = 0;
  bool useHue = false;
  const CSRaster* hue = nullptr;
  int hueMin = 0;
  int hueMax = 0;
};

// Writes the rectangle at scale pixels per cell (0 or less: the view's scale, or 1 when the
// view was never drawn) with the JPEG quality (0 to 100) to path. 1 on success; 0 without a
// valid layer (no file), after "Error allocating memory to write JPEG", after "Error: can't
// open %s for writing JPEG file", or after a report of libjpeg's error (no file is left).
int WriteJpeg(const JpegSource& source, JpegRect rect, const char* path, int quality, double scale);

// What the JPEG writer reads of a view's record: its value, scale, cells per pixel, zoom, pan
// and client area, and the mask and hue layers given (found from the record's names; null for
// none), each used when the record asks for it.
JpegSource jpeg_source_of_state(const RasterViewState& state, const CSRaster* layer,
                                const CSRaster* mask, const CSRaster* hue);
// The source a view without a window gives: its record, with its document's layer and the
// mask and hue layers it names, and a client area showing the whole layer at the view's
// scale (1 pixel per cell before the view was drawn).
JpegSource jpeg_source_of_view(const CVornView& view);
