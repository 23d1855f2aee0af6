// The colours of a layer's flat display, shared by the raster view and the JPEG writer: the
// colour-table lookup, the grey levels of a layer without a table, the mask and hue rules.
//
// The two readers differ only where their pictures do: the view gives channels 0..1 (grey
// levels may exceed 1 and are clamped, as the display clamps them), the JPEG writer gives
// bytes (grey levels keep the low 8 bits). Values outside a colour table take the colour of
// its nearest end; nothing outside the table is ever read.
//
// Pure functions of their arguments; any thread, as long as the layers do not change size.
#pragma once

#include <cstdint>

class CSRaster;

// The table entry of v: its place in the table, or the nearest end for a value outside the
// range. -1 when the layer has no usable table (none, or an empty range).
int64_t flat_lut_entry(const CSRaster& layer, int v);

// The mask layer applies: it is set, with the layer's rows and columns and one value per cell.
bool flat_mask_applies(const CSRaster& layer, const CSRaster* mask);
// The hue layer applies: the layer has one value per cell and a colour table, and the hue
// layer has its rows and columns, one value per cell and a colour table.
bool flat_hue_applies(const CSRaster& layer, const CSRaster* hue);

// The brightness of hue value h: h below hueMin counts as hueMin, a hueMax of 0 as 1;
// 1 - h / (2 hueMax) when that is above 0.5, else 0.5.
double flat_hue_brightness(int h, int hueMin, int hueMax);

// The divisor of the grey levels of a layer without a usable table: the number of values of
// its range, or the maximum read as unsigned when the range is empty.
uint32_t flat_grey_divisor(const CSRaster& layer);
// The empty-range divisor of the view's plain display at zoom 1 for layers whose cells are not
// 8-bit.
inline constexpr uint32_t kFlatPlainGreyDivisor = 2415919104u;

// The view's colour of v in channels 0..1: the table's channels, or the grey level v / n with
// v read as unsigned (negative values come out above 1 and show white), clamped to 0..1. A
// divisor n of 0 gives black.
void flat_view_colour(const CSRaster& layer, int v, uint32_t grey_divisor, float rgb[3]);
// A channel 0..1 as the display stores it in 8 bits (clamped, rounded to nearest).
uint8_t flat_channel_byte(float c);

// The JPEG writer's bytes of v: the table's channels times 255, truncated; else the low 8 bits
// of v * 255 / n in unsigned 32-bit arithmetic (a divisor of 0 gives black).
void flat_jpeg_colour(const CSRaster& layer, int v, uint8_t rgb[3]);
