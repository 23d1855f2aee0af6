// Pictures of a layer in its colour-table colours: binary PPM ("P6") and GIF89a. The northern
// (last) row comes first, each row from west to east. Cells outside the value range take the
// colour of the nearer range end; a layer without a colour table is drawn in grey levels.
#pragma once

class CSRaster;

// 1, or 0 after "Error opening file: %s".
int raster_write_ppm(const CSRaster& raster, const char* path);
// The global colour table describes the values min, min + d, min + 2d, ... where the pixel
// divisor d is 1 unless the colour table holds more than 256 entries; index 0 is transparent.
// 1, or 0 after a message (the file cannot be opened, or a side exceeds 65535 cells).
int raster_write_gif(const CSRaster& raster, const char* path);
