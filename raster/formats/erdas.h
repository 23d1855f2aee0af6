// ERDAS 7.4 ".gis" rasters: a 128-byte header, then band-interleaved rows of 4-, 8- or 16-bit
// values. Written little-endian; read in either byte order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "raster/formats/raster_grid.h"
#include "raster/formats/raster_header.h"

struct ErdasHeader {
  char magic[6];    // "HEAD74" (7.4) or "HEADER" (earlier)
  int16_t packing;  // 0 8-bit, 1 4-bit, 2 16-bit values
  int16_t bands;
  int32_t cols;
  int32_t rows;
  int32_t x_start;
  int32_t y_start;
  int16_t map_type;  // projection code
  int16_t classes;
  int16_t area_unit;
  float area_per_pixel;
  float map_x;  // west edge
  float map_y;  // north edge
  float pixel_width;
  float pixel_height;
  // Not stored in the file:
  int32_t version;       // 3 "HEADER", 4 "HEAD74" (or no "HEAD" magic), 5 other "HEAD" magic
  int32_t native_order;  // 1: the numbers were little-endian; 0: the header was byte-swapped
};

enum ErdasWriteCode : int32_t { ERDAS_WRITE_8BIT = 4, ERDAS_WRITE_16BIT = 5 };

int erdas_init_header(ErdasHeader* header);
FILE* erdas_open_read(const std::string& path);
int erdas_header_valid(const ErdasHeader& header);
int erdas_swap_bytes(void* address, int size);
void erdas_swap_header(ErdasHeader* header);
int erdas_check_byte_order(ErdasHeader* header);
// -1 when fewer than 128 bytes could be read, else whether the header is valid (1 or 0).
int erdas_read_header(FILE* stream, ErdasHeader* header);
int erdas_write_header(FILE* stream, const ErdasHeader& header);
int erdas_read_header_file(const std::string& path, ErdasHeader* header);
int erdas_get_georef(const std::string& path, RasterHeader* header);
// The georeference of a header already read, as erdas_get_georef gives it.
void erdas_header_georef(const ErdasHeader& header, RasterHeader* georef);
int erdas_read_min_max(const std::string& path, int32_t band, int32_t* min, int32_t* max,
                       float scale);
// Unpacks one row of 4-bit values (line numbered from 1) into cols bytes of row; the row
// buffer must hold cols + (cols + 1) / 2 + 1 bytes. Returns the bytes read.
int erdas_unpack_4bit(uint8_t* row, int32_t cols, int32_t line, FILE* stream, int32_t* kept);
int erdas_read_band(const std::string& path, int32_t band, ErdasHeader* header, void* cells,
                    float scale, int32_t cell_type);
// Reads one band once into the grid (north line first), each value scaled and truncated to
// 32 bits. 1 or -1.
int erdas_read_grid(const std::string& path, int32_t band, float scale, RasterGrid* grid);
// The cell type the values of an 8- or 16-bit file fill as they are stored: RASTER_INT8 for
// the bytes of an 8-bit file, RASTER_INT16 for the values of a 16-bit one (both unsigned in
// the file); -1 for 4-bit files, whose values are unpacked.
int32_t erdas_stored_type(const ErdasHeader& header);
// 1 when the file holds every line of every band of its header; otherwise -1 after the band
// reader's messages for the line that is short.
int erdas_check_length(const std::string& path, int32_t band, const ErdasHeader& header);
// Reads band `band` of an 8- or 16-bit file once, straight into rows x cols cells of
// erdas_stored_type laid out as a layer keeps them (the south line first), in the machine's
// byte order; lo and hi get the extremes of the values, unsigned. header is the file's
// (erdas_read_header); the caller sizes cells from it, after erdas_check_length. 1 or -1 with
// the band reader's messages.
int erdas_read_stored(const std::string& path, int32_t band, const ErdasHeader& header, void* cells,
                      uint32_t* lo, uint32_t* hi);
int erdas_write_from_raster(const std::string& path, const RasterHeader& header, const void* cells,
                            int32_t code, int32_t cell_type);
int erdas_write_raster(const std::string& path, ErdasHeader* header, const void* cells,
                       int32_t largest, int32_t cell_type);
