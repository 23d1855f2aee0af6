/*
 * Turns cell values into colours and decides when a mask or hue layer may be used. Both colour
 * functions first ask flat_lut_entry for a table index; -1 sends them to the grey path, which
 * divides the value as unsigned.
 */
#include "app/flat_colours.h"

#include <algorithm>
#include <cmath>

#include "raster/raster.h"

int64_t flat_lut_entry(const CSRaster& layer, int v) {
  const int count = layer.GetCount();
  if (!layer.HasTable() || count <= 0 || layer.GetRangeSize() <= 0) return -1;
  // Subtracts in 64 bits, since v minus the minimum can exceed an int. With minimum 5 and 10
  // entries, v = 3 gives 0, 7 gives 2 and 40 gives 9.
  return std::clamp<int64_t>(int64_t{v} - layer.GetMin(), 0, count - 1);
}

bool flat_mask_applies(const CSRaster& layer, const CSRaster* mask) {
  return mask && mask->GetRows() == layer.GetRows() && mask->GetCols() == layer.GetCols() &&
         mask->GetLayers() == 1;
}

bool flat_hue_applies(const CSRaster& layer, const CSRaster* hue) {
  return hue && layer.GetLayers() == 1 && layer.HasTable() && hue->GetRows() == layer.GetRows() &&
         hue->GetCols() == layer.GetCols() && hue->GetLayers() == 1 && hue->HasTable();
}

double flat_hue_brightness(int h, int hueMin, int hueMax) {
  if (hueMax == 0) hueMax = 1;
  h = std::max(h, hueMin);
  // With hueMax 100, h = 40 gives 1 - 40/200 = 0.8, while h = 150 gives 0.25 and is raised to 0.5.
  const double b = 1.0 - h / (2.0 * hueMax);
  return b > 0.5 ? b : 0.5;
}

uint32_t flat_grey_divisor(const CSRaster& layer) {
  const int64_t size = layer.GetRangeSize();
  return static_cast<uint32_t>(size > 0 ? size : layer.GetMax());
}

void flat_view_colour(const CSRaster& layer, int v, uint32_t grey_divisor, float rgb[3]) {
  const int64_t entry = flat_lut_entry(layer, v);
  if (entry >= 0) {
    for (int ch = 0; ch < 3; ++ch)
      rgb[ch] = std::clamp(layer.GetChannelArray(ch)[entry], 0.0f, 1.0f);
    return;
  }
  float g = 0.0f;
  if (grey_divisor)
    g = std::min(1.0f, static_cast<float>(static_cast<uint32_t>(v)) /
                           static_cast<float>(grey_divisor));
  rgb[0] = rgb[1] = rgb[2] = g;
}

uint8_t flat_channel_byte(float c) {
  // The negated test also catches NaN, which must not reach lround.
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(c * 255.0f));
}

void flat_jpeg_colour(const CSRaster& layer, int v, uint8_t rgb[3]) {
  const int64_t entry = flat_lut_entry(layer, v);
  if (entry >= 0) {
    for (int ch = 0; ch < 3; ++ch)
      rgb[ch] = static_cast<uint8_t>(layer.GetChannelArray(ch)[entry] * 255.0f);
    return;
  }
  const uint32_t n = flat_grey_divisor(layer);
  // With v = 300 and n = 100 the quotient is 765, stored as 253.
  const uint8_t grey = n ? static_cast<uint8_t>(static_cast<uint32_t>(v) * 255u / n) : 0;
  rgb[0] = rgb[1] = rgb[2] = grey;
}
