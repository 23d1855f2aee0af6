/*
 * Writes a rectangle of a raster layer as an RGB JPEG. WriteJpeg settles the rectangle, the
 * sampling and the picture size, allocates one row buffer and hands everything to compress, which
 * colours and writes row by row. A libjpeg error jumps back into compress, so the buffer and the
 * output file belong to WriteJpeg and are dealt with there on either result. The jpeg_source
 * functions fill the JpegSource that WriteJpeg reads.
 */
#include "app/jpeg_snapshot.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libjpeg's header needs size_t and FILE first.
#include <jpeglib.h>

#include "app/flat_colours.h"
#include "exchange/vorn_doc.h"
#include "raster/raster_doc.h"
#include "raster/view_state.h"
#include "runtime/error_report.h"
#include "runtime/safe_file.h"

namespace {

// libjpeg allows no side longer than this.
constexpr int64_t kMaxJpegSide = 65500;

// Reports libjpeg's message and returns to WriteJpeg instead of ending the process.
struct ReturningError {
  // Must stay the first member: libjpeg hands back a pointer to mgr, which return_on_error casts
  // to the whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf back;
};

// libjpeg requires that error_exit does not return, so this jumps to the setjmp in compress, whose
// frame is still active then.
[[noreturn]] void return_on_error(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  report_errorf(nullptr, "Error writing JPEG file: %s", text);
  std::longjmp(reinterpret_cast<ReturningError*>(cinfo->err)->back, 1);
}

// Writes the prepared rows; every object touched after setjmp is plain data.
int compress(std::FILE* file, int width, int height, int quality, uint8_t* row, const JpegSource& s,
             const JpegRect& r, int step, int repeat, bool mask, bool hue) {
  jpeg_compress_struct cinfo;
  ReturningError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = return_on_error;
  // Set before jpeg_create_compress, so that an error in any libjpeg call below comes back here.
  if (setjmp(err.back)) {
    jpeg_destroy_compress(&cinfo);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  const CSRaster& layer = *s.layer;
  const int layer_index = std::clamp(s.layerIndex, 0, static_cast<int>(layer.GetLayers()) - 1);
  // JPEG rows run from the top down while row 0 is the southern edge, so y counts down. The passes
  // number (top - bottom + step) / step, matching the height WriteJpeg computed; libjpeg needs
  // exactly image_height rows before it can finish.
  for (int y = r.top; y >= r.bottom; y -= step) {
    uint8_t* px = row;
    for (int x = r.left; x <= r.right; x += step) {
      uint8_t rgb[3];
      flat_jpeg_colour(layer, layer.GetCell(y, x, layer_index), rgb);
      // A mask value within maskMin..maskMax replaces the layer's colour by the mask's own;
      // elsewhere the layer shows through.
      if (mask) {
        const int m = s.mask->GetCell(y, x, 0);
        if (m >= s.maskMin && m <= s.maskMax) flat_jpeg_colour(*s.mask, m, rgb);
      }
      // Applied after the mask, so masked cells are darkened too: brightness 0.5 turns a byte of
      // 200 into 100.
      if (hue) {
        const double b = flat_hue_brightness(s.hue->GetCell(y, x, 0), s.hueMin, s.hueMax);
        for (uint8_t& byte : rgb) byte = static_cast<uint8_t>(byte * b);
      }
      for (int k = 0; k < repeat; ++k, px += 3) std::copy(rgb, rgb + 3, px);
    }
    // Writing the same row repeat times makes each cell a square of repeat x repeat pixels.
    for (int k = 0; k < repeat; ++k) {
      JSAMPROW line = row;
      jpeg_write_scanlines(&cinfo, &line, 1);
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 1;
}

}  // namespace

int WriteJpeg(const JpegSource& s, JpegRect r, const char* path, int quality, double scale) {
  if (!s.layer || !s.layer->IsValid() || s.layer->GetRows() == 0 || s.layer->GetCols() == 0)
    return 0;
  const CSRaster& layer = *s.layer;
  const int rows = static_cast<int>(layer.GetRows());
  const int cols = static_cast<int>(layer.GetCols());
  // The negated test treats NaN like a missing scale.
  if (!(scale > 0)) scale = s.pixelsPerCell;
  if (!(scale > 0)) scale = 1.0;  // a view never drawn has no scale yet

  // With 100 columns, zoom 2 and no pan, left is floor(100 * 0.5 * 0.5 + 0.5) = 25. A client width
  // of 500 pixels at 0.1 cells per pixel then gives right = 49 + 25 = 74, the middle half of the
  // layer.
  if (r.top == r.bottom || r.left == r.right) {
    const double z = s.zoom;
    r.left = static_cast<int>(std::floor(cols * 0.5 * (1 - 1 / z) + 0.5 - s.panX));
    r.bottom = static_cast<int>(std::floor(rows * 0.5 * (1 - 1 / z) + 0.5 - s.panY));
    r.top = static_cast<int>(std::floor(s.clientHeight * s.cellsPerPixel - 0.5)) + r.bottom;
    r.right = static_cast<int>(std::floor(s.clientWidth * s.cellsPerPixel - 0.5)) + r.left;
  }
  // Keeps every cell read in compress inside the layer. An axis with nothing left falls back to
  // its full extent: with 100 columns, 120..150 becomes 120..99 and then 0..99.
  if (r.top >= rows) r.top = rows - 1;
  if (r.bottom < 0) r.bottom = 0;
  if (r.top < r.bottom) r.bottom = 0, r.top = rows - 1;
  if (r.right >= cols) r.right = cols - 1;
  if (r.left < 0) r.left = 0;
  if (r.right < r.left) r.left = 0, r.right = cols - 1;

  // Either cells are repeated or cells are skipped, so at most one of the two differs from 1.
  // Scale 2.5 gives repeat 3; scale 0.4 gives step 2, and columns 0..9 then make (9 + 2) / 2 = 5
  // pixels. The cap of 1e9 keeps the conversions in range for extreme scales.
  int step = 1;
  int64_t repeat = 1;
  if (scale >= 1) repeat = static_cast<int64_t>(std::min(std::ceil(scale), 1e9));
  else step = static_cast<int>(std::min(std::floor(1 / scale), 1e9));
  const int64_t width = (int64_t{r.right} - r.left + step) / step * repeat;
  const int64_t height = (int64_t{r.top} - r.bottom + step) / step * repeat;
  if (width > kMaxJpegSide || height > kMaxJpegSide) {
    report_errorf(nullptr, "Error: JPEG picture of %lld x %lld pixels is too large (at most %lld)",
                  static_cast<long long>(width), static_cast<long long>(height),
                  static_cast<long long>(kMaxJpegSide));
    return 0;
  }
  auto* row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 3));
  if (!row) {
    report_error("Error allocating memory to write JPEG", nullptr);
    return 0;
  }
  // A mask or hue layer that does not fit is ignored; the picture is still written.
  const bool mask = s.useMask && flat_mask_applies(layer, s.mask);
  const bool hue = s.useHue && flat_hue_applies(layer, s.hue);
  AtomicFile out;  // the old picture stays until the new one is whole
  std::FILE* file = out.open(path, "wb");
  if (!file) {
    report_errorf(nullptr, "Error: can't open %s for writing JPEG file", path);
    report_error(out.error().c_str(), nullptr);
    std::free(row);
    return 0;
  }
  int ok = compress(file, static_cast<int>(width), static_cast<int>(height), quality, row, s, r,
                    step, static_cast<int>(repeat), mask, hue);
  // compress returns normally even after a libjpeg error, so this one call frees the buffer on
  // both paths.
  std::free(row);
  if (ok && !out.commit()) {
    report_error(out.error().c_str(), nullptr);
    ok = 0;
  }
  return ok;
}

JpegSource jpeg_source_of_state(const RasterViewState& st, const CSRaster* layer,
                                const CSRaster* mask, const CSRaster* hue) {
  JpegSource s;
  s.layer = layer;
  s.layerIndex = st.m_nLayer;
  s.pixelsPerCell = st.m_fPixelsPerCell;
  s.cellsPerPixel = st.m_fCellsPerPixel;
  s.zoom = st.m_fZoom;
  s.panX = st.m_fPanX;
  s.panY = st.m_fPanY;
  s.clientWidth = st.m_nClientWidth;
  s.clientHeight = st.m_nClientHeight;
  s.useMask = st.m_bUseMask && mask;
  s.mask = mask;
  s.maskMin = st.m_nMaskMin;
  s.maskMax = st.m_nMaskMax;
  s.useHue = st.m_bUseHue && hue;
  s.hue = hue;
  s.hueMin = st.m_nHueMin;
  s.hueMax = st.m_nHueMax;
  return s;
}

// The view's own raster takes precedence over its document's layer.
JpegSource jpeg_source_of_view(const CVornView& view) {
  const CSRaster* layer =
      view.m_pRaster ? view.m_pRaster : (view.m_pDocument ? &view.m_pDocument->m_raster : nullptr);
  const RasterViewState& st = view.m_state;
  JpegSource s = jpeg_source_of_state(st, layer, find_layer_by_name(st.m_strMaskName),
                                      find_layer_by_name(st.m_strHueName));
  if (!(s.zoom > 0)) s.zoom = 1.0;
  s.pixelsPerCell = st.m_fPixelsPerCell > 0 ? st.m_fPixelsPerCell : 1.0;
  // The client area below is sized to match this scale. With 100 columns at 2 pixels per cell it
  // is 200 wide, and WriteJpeg's right edge at zoom 1 without pan is floor(200 * 0.5 - 0.5) = 99,
  // the last column.
  s.cellsPerPixel = 1.0 / s.pixelsPerCell;
  if (layer) {
    s.clientWidth = static_cast<int>(std::ceil(layer->GetCols() * s.pixelsPerCell));
    s.clientHeight = static_cast<int>(std::ceil(layer->GetRows() * s.pixelsPerCell));
  }
  return s;
}
