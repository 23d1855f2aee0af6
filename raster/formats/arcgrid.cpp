#include "raster/formats/arcgrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "raster/formats/format_io.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"

using rasterio::text;

namespace {

const char* kModule = "ArcGrid";
const int32_t kGridNoData = -2147483647;

struct Closer {
  FILE* f;
  ~Closer() {
    if (f) std::fclose(f);
  }
};

// The folder that holds the grid's files, with its trailing separator; false when the path
// does not exist.
bool grid_folder(const std::string& path, std::string* folder) {
  int kind = rasterio::path_kind(path);
  if (kind < 0) {
    report_error("Raster file not found", nullptr);
    return false;
  }
  if (kind == 1) {
    *folder = path;
    if (rasterio::last_separator(path) != path.size() - 1) *folder += '/';
    return true;
  }
  size_t sep = rasterio::last_separator(path);
  *folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
  return true;
}

// A cell count of the extent: the nearest whole number, which absorbs the rounding of bounds
// that are whole multiples of the cell size.
bool extent_cells(double extent, double size, int32_t* out) {
  if (!(size > 0.0) || !std::isfinite(size)) return false;
  double n = std::floor(extent / size + 0.5);
  if (!(n >= 1.0 && n <= 2147483647.0)) return false;
  *out = static_cast<int32_t>(n);
  return true;
}

bool layout_valid(const RasterHeader& h) {
  return raster_size_valid(h.rows, h.cols) && h.tiles_per_row >= 1 && h.tile_width >= 1 &&
         h.tile_height >= 1;
}

// A short tile data or index file; the message names the file.
int tile_eof(const std::string& file) {
  rasterio::report(text("Data Error: Unexpected EOF in tile data file %s", file.c_str()), nullptr);
  return -1;
}

int index_eof(const std::string& file) {
  rasterio::report(text("Data Error: Unexpected EOF in tile index file %s", file.c_str()), nullptr);
  return -1;
}

// Places the cells of one tile into the grid.
class TileWriter {
 public:
  TileWriter(void* cells, const RasterHeader& h, int64_t row0, int64_t col0)
      : cells_(cells), rows_(h.rows), cols_(h.cols), tw_(h.tile_width), row0_(row0), col0_(col0) {}

  // Cell k of the tile (row-major within the tile).
  inline void put_int(uint64_t k, int32_t v) {
    int64_t r = row0_ + static_cast<int64_t>(k / tw_), c = col0_ + static_cast<int64_t>(k % tw_);
    if (r < rows_ && c < cols_) static_cast<int32_t*>(cells_)[index(r, c)] = v;
  }
  inline void put_float(uint64_t k, float v) {
    int64_t r = row0_ + static_cast<int64_t>(k / tw_), c = col0_ + static_cast<int64_t>(k % tw_);
    if (r < rows_ && c < cols_) static_cast<float*>(cells_)[index(r, c)] = v;
  }
  // Every cell of the tile that lies in the grid.
  void fill_int(uint64_t th, int32_t v) {
    for (int64_t r = row0_; r < rows_ && r < row0_ + static_cast<int64_t>(th); ++r)
      for (int64_t c = col0_; c < cols_ && c < col0_ + static_cast<int64_t>(tw_); ++c)
        static_cast<int32_t*>(cells_)[index(r, c)] = v;
  }

 private:
  size_t index(int64_t r, int64_t c) const {
    return static_cast<size_t>((rows_ - 1 - r) * cols_ + c);
  }
  void* cells_;
  int64_t rows_, cols_;
  uint64_t tw_;
  int64_t row0_, col0_;
};

struct TileSource {
  FILE* f;
  int64_t file_len;
  std::string path;
};

// Bytes needed for cells of the given bits each, saturated.
uint64_t raw_bytes(uint64_t cells, int bits) {
  if (cells > UINT64_MAX / 16) return UINT64_MAX;
  return (cells * bits + 7) / 8;
}

int decode_tile(const TileSource& src, int64_t offset, int64_t size, const RasterHeader& h,
                int32_t nodata, TileWriter& out) {
  const uint64_t tw = static_cast<uint64_t>(h.tile_width),
                 th = static_cast<uint64_t>(h.tile_height);
  const uint64_t total = tw * th;
  if (offset < 0 || offset + 2 > src.file_len ||
      std::fseek(src.f, static_cast<long>(offset), SEEK_SET) != 0)
    return tile_eof(src.path);
  uint8_t sz[2];
  if (std::fread(sz, 1, 2, src.f) != 2) return tile_eof(src.path);
  const uint64_t remaining = static_cast<uint64_t>(src.file_len - offset - 2);
  std::vector<uint8_t> buf;
  auto read_raw = [&](uint64_t n) {
    if (n > remaining) return false;
    buf.resize(n);
    return std::fread(buf.data(), 1, n, src.f) == n;
  };
  if (h.float_flag) {
    if (!read_raw(raw_bytes(total, 32))) return tile_eof(src.path);
    for (uint64_t k = 0; k < total; ++k) {
      float v = rasterio::be_float(&buf[4 * k]);
      if (saturate_to_int32(std::trunc(v)) < nodata) v = 0.0f;
      out.put_float(k, v);
    }
    return 1;
  }
  uint8_t head[2];
  if (std::fread(head, 1, 2, src.f) != 2) return tile_eof(src.path);
  const int type = head[0], n = head[1];
  if (n != 0 && n != 1 && n != 2 && n != 4) {
    report_error("Invalid tile (invalid RMinSize)", nullptr);
    return -1;
  }
  uint8_t mb[4] = {};
  if (n && std::fread(mb, 1, n, src.f) != static_cast<size_t>(n)) return tile_eof(src.path);
  int32_t minimum = n == 0 ? 0 : n == 1 ? mb[0] : rasterio::be_int(mb, n);
  // Minimum and value add in 32-bit arithmetic: grids store values below a no-data minimum
  // as sums that wrap around.
  auto value = [&](int64_t v) -> int32_t {
    int32_t r = static_cast<int32_t>(static_cast<uint32_t>(minimum) + static_cast<uint32_t>(v));
    return r < nodata ? 0 : r;
  };
  const uint64_t left = remaining >= 2u + n ? remaining - 2 - n : 0;
  switch (type) {
    case 0x00: out.fill_int(th, minimum == kGridNoData ? 0 : minimum); return 1;
    case 0xFF: out.fill_int(th, value(0)); return 1;
    case 0x01:
    case 0x04:
    case 0x08:
    case 0x10: {
      const int bits = type == 0x01 ? 1 : type == 0x04 ? 4 : type == 0x08 ? 8 : 16;
      if (!read_raw(raw_bytes(total, bits))) return tile_eof(src.path);
      for (uint64_t k = 0; k < total; ++k) {
        int64_t v;
        if (bits == 1) v = (buf[k / 8] >> (7 - k % 8)) & 1;
        else if (bits == 4) v = (k % 2 == 0) ? buf[k / 2] >> 4 : buf[k / 2] & 0x0F;
        else if (bits == 8) v = buf[k];
        else v = rasterio::be_int(&buf[2 * k], 2);
        out.put_int(k, value(v));
      }
      return 1;
    }
    case 0xCF:
    case 0xD7:
    case 0xDF:
    case 0xE0:
    case 0xF0:
    case 0xF8:
    case 0xFC: break;
    default: rasterio::report(text("Data Error: Invalid tile type: %d", type), nullptr); return -1;
  }
  // Run-length tiles: the run bytes are those the index gives the tile, as far as the file
  // holds them; a tile whose runs end before its last cell is incomplete.
  const uint64_t budget_all = size > 2 + n ? static_cast<uint64_t>(size - 2 - n) : 0;
  const uint64_t budget = std::min(budget_all, left);
  buf.resize(budget);
  if (budget && std::fread(buf.data(), 1, budget, src.f) != budget) return tile_eof(src.path);
  const uint8_t* p = buf.data();
  const uint8_t* end = p + budget;
  uint64_t k = 0;
  auto cells_left = [&](uint64_t want) { return std::min<uint64_t>(want, total - k); };
  while (k < total) {
    if (p >= end) return tile_eof(src.path);
    const int m = *p++;
    if (type == 0xCF || type == 0xD7 || type == 0xDF) {
      if (m >= 128) {
        for (uint64_t i = cells_left(256 - m); i > 0; --i) out.put_int(k++, 0);
      } else if (type == 0xDF) {
        const int32_t v = minimum == kGridNoData ? 0 : minimum;
        for (uint64_t i = cells_left(m); i > 0; --i) out.put_int(k++, v);
      } else {
        const int vb = type == 0xCF ? 2 : 1;
        if (static_cast<uint64_t>(end - p) < static_cast<uint64_t>(m) * vb)
          return tile_eof(src.path);
        for (int i = 0; i < m; ++i, p += vb) {
          int64_t v = vb == 2 ? rasterio::be_int(p, 2) : *p;
          if (k < total) out.put_int(k++, value(v));
        }
      }
    } else {
      const int vb = type == 0xE0 ? 4 : type == 0xF0 ? 2 : 1;
      if (end - p < vb) return tile_eof(src.path);
      int64_t v = vb == 4 ? rasterio::be_int(p, 4) : vb == 2 ? rasterio::be_int(p, 2) : *p;
      p += vb;
      const int32_t cell = value(v);
      for (uint64_t i = cells_left(m); i > 0; --i) out.put_int(k++, cell);
    }
  }
  return 1;
}

// Whether the tile index lists tiles enough to hold the grid's cells (an entry cut short
// counts): a header that declares a grid larger than its tiles is not believed, and nothing
// is allocated for it. An index that does not open or ends inside its header is left to the
// reading, which reports it.
bool tiles_hold_grid(const std::string& folder, const RasterHeader& h) {
  const std::string index_path = folder + "w001001x.adf";
  FILE* index = rasterio::open_file(index_path, "rb");
  if (!index) return true;
  Closer closer{index};
  uint8_t ih[100];
  if (std::fread(ih, 1, sizeof ih, index) != sizeof ih) return true;
  const int64_t declared = 2 * static_cast<int64_t>(rasterio::be_int(ih + 24, 4));
  const int64_t end = std::min(declared, rasterio::file_length(index));
  const uint64_t entries = end > 100 ? static_cast<uint64_t>(end - 100 + 7) / 8 : 0;
  using Wide = unsigned __int128;
  const Wide room =
      Wide{entries} * static_cast<uint64_t>(h.tile_width) * static_cast<uint64_t>(h.tile_height);
  if (room >= Wide{static_cast<uint64_t>(h.rows)} * static_cast<uint64_t>(h.cols)) return true;
  rasterio::report(text("Data Error: ArcGrid %s declares %d x %d cells; its %llu tiles of %d x %d "
                        "cells cannot hold them",
                        folder.substr(0, folder.size() - 1).c_str(), h.rows, h.cols,
                        static_cast<unsigned long long>(entries), h.tile_width, h.tile_height),
                   nullptr);
  return false;
}

}  // namespace

int arcgrid_read_header(const std::string& path, RasterHeader* h) {
  std::string folder;
  if (!grid_folder(path, &folder)) return -1;
  init_raster_header(h);
  h->rows = -1;
  h->cols = -1;
  uint8_t b[308];
  FILE* f = rasterio::open_file(folder + "dblbnd.adf", "rb");
  if (!f) return -1;
  size_t got = std::fread(b, 1, 32, f);
  std::fclose(f);
  if (got < 32) {
    report_error("Data Error: Unexpected EOF in bounds file", nullptr);
    return -1;
  }
  h->west = rasterio::be_double(b);
  h->south = rasterio::be_double(b + 8);
  h->east = rasterio::be_double(b + 16);
  h->north = rasterio::be_double(b + 24);
  f = rasterio::open_file(folder + "hdr.adf", "rb");
  if (!f) return -1;
  got = std::fread(b, 1, 308, f);
  std::fclose(f);
  if (got < 308) {
    report_error("Data Error: Unexpected EOF in header file", nullptr);
    return -1;
  }
  h->float_flag = rasterio::be_int(b + 16, 4) == 1 ? 0 : 1;
  const double cw = rasterio::be_double(b + 256), ch = rasterio::be_double(b + 264);
  h->ew_resolution = cw;
  h->ns_resolution = ch;
  h->tiles_per_row = rasterio::be_int(b + 288, 4);
  h->tiles_per_col = rasterio::be_int(b + 292, 4);
  h->tile_width = rasterio::be_int(b + 296, 4);
  h->tile_height = rasterio::be_int(b + 304, 4);
  // Sizes and layout from the file must describe a grid that can be read.
  if (!extent_cells(h->east - h->west, cw, &h->cols) ||
      !extent_cells(h->north - h->south, ch, &h->rows) || !layout_valid(*h))
    return -1;
  return 1;
}

int arcgrid_read_data(const std::string& path, void* cells, const RasterHeader& h, int32_t nodata) {
  if (!cells || !layout_valid(h)) {
    report_error("Cannot read Raster file", nullptr);
    return -1;
  }
  const size_t n = static_cast<size_t>(h.rows) * static_cast<size_t>(h.cols);
  if (h.float_flag) {
    // Float cells in no tile hold the no-data value as a number.
    for (size_t i = 0; i < n; ++i) static_cast<float*>(cells)[i] = static_cast<float>(nodata);
  } else {
    for (size_t i = 0; i < n; ++i) static_cast<int32_t*>(cells)[i] = nodata;
  }
  std::string folder;
  if (!grid_folder(path, &folder)) return -1;
  const std::string data_path = folder + "w001001.adf", index_path = folder + "w001001x.adf";
  FILE* data = rasterio::open_file(data_path, "rb");
  FILE* index = rasterio::open_file(index_path, "rb");
  Closer c1{data}, c2{index};
  if (!data || !index) {
    rasterio::report(text("Could not open raster file %s for reading.", path.c_str()), kModule);
    rasterio::log(
        text("Raster map %s does not exist or you do not have read access.\n", path.c_str()));
    return -1;
  }
  uint8_t ih[100];
  if (std::fread(ih, 1, sizeof ih, index) != sizeof ih) return index_eof(index_path);
  const int64_t index_len = 2 * static_cast<int64_t>(rasterio::be_int(ih + 24, 4));
  const TileSource src{data, rasterio::file_length(data), data_path};
  int64_t done = 100, row0 = 0, col0 = 0, entry = 0;
  while (done < index_len && row0 < h.rows) {
    uint8_t e[8];
    if (std::fread(e, 1, 8, index) != 8) return index_eof(index_path);
    done += 8;
    const int64_t offset = 2 * static_cast<int64_t>(rasterio::be_int(e, 4));
    const int64_t size = 2 * static_cast<int64_t>(rasterio::be_int(e + 4, 4));
    // An entry of size 0 is a tile with no cells stored: its cells keep the no-data value.
    if (col0 < h.cols && size > 0) {
      TileWriter out(cells, h, row0, col0);
      if (decode_tile(src, offset, size, h, nodata, out) != 1) return -1;
    }
    col0 += h.tile_width;
    if (++entry % h.tiles_per_row == 0) {
      col0 = 0;
      row0 += h.tile_height;
    }
  }
  return 1;
}

int arcgrid_read_grid(const std::string& path, const RasterHeader& h, float scale,
                      RasterGrid* grid) {
  if (!layout_valid(h)) {
    report_error("Cannot read Raster file", nullptr);
    return -1;
  }
  std::string folder;
  if (!grid_folder(path, &folder) || !tiles_hold_grid(folder, h)) return -1;
  const size_t n = static_cast<size_t>(h.rows) * static_cast<size_t>(h.cols);
  // The tiles' 4-byte cells are held beside the grid of doubles and the layer to come.
  if (!raster_memory_check(path, h.rows, h.cols, static_cast<uint64_t>(n) * (4 + 8 + 4))) return -1;
  std::vector<int32_t> ints;
  std::vector<float> reals;
  try {
    (h.float_flag ? static_cast<void>(reals.resize(n)) : static_cast<void>(ints.resize(n)));
  } catch (const std::bad_alloc&) {
    rasterio::report(text("Memory Error: Could not allocate %d x %d cells", h.rows, h.cols),
                     nullptr);
    return -1;
  }
  void* cells = h.float_flag ? static_cast<void*>(reals.data()) : static_cast<void*>(ints.data());
  if (arcgrid_read_data(path, cells, h, -1) != 1) return -1;
  if (!raster_grid_allocate(grid, path, h.rows, h.cols)) return -1;
  // The cells come south row first in 32 bits; the grid takes them north row first, scaled
  // in the 32-bit form.
  const size_t rows = static_cast<size_t>(h.rows), cols = static_cast<size_t>(h.cols);
  double* out = grid->cells.get();
  for (size_t r = 0; r < rows; ++r) {
    const size_t from = (rows - 1 - r) * cols;
    const size_t to = r * cols;
    if (h.float_flag) {
      const float* in = reals.data() + from;
      for (size_t c = 0; c < cols; ++c) out[to + c] = scale == 1.0f ? in[c] : in[c] * scale;
    } else {
      const int32_t* in = ints.data() + from;
      for (size_t c = 0; c < cols; ++c)
        out[to + c] =
            scale == 1.0f ? in[c] : saturate_to_int32(static_cast<float>(in[c]) * scale);
    }
  }
  return 1;
}
