#include "raster/formats/grass.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>
#include <type_traits>

#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include "raster/formats/arc_ascii.h"
#include "raster/formats/format_io.h"
#include "raster/formats/grass_support.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "runtime/non_copyable.h"
#include "runtime/safe_file.h"

using rasterio::text;

namespace {

const char* kModule = "GRASSDIRECT";

struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

// ---------------------------------------------------------------- cell-header keys

enum HeaderKey {
  HK_NONE,
  HK_PROJ,
  HK_ZONE,
  HK_NORTH,
  HK_SOUTH,
  HK_EAST,
  HK_WEST,
  HK_COLS,
  HK_ROWS,
  HK_EWRES,
  HK_NSRES,
  HK_FORMAT,
  HK_COMPRESSED
};

HeaderKey header_key(const char* t) {
  static const struct {
    const char* word;
    HeaderKey key;
  } keys[] = {{"proj:", HK_PROJ},   {"zone:", HK_ZONE},     {"north:", HK_NORTH},
              {"south:", HK_SOUTH}, {"east:", HK_EAST},     {"west:", HK_WEST},
              {"cols:", HK_COLS},   {"rows:", HK_ROWS},     {"e-w", HK_EWRES},
              {"n-s", HK_NSRES},    {"format:", HK_FORMAT}, {"compressed:", HK_COMPRESSED}};
  for (const auto& k : keys)
    if (std::strcmp(t, k.word) == 0) return k.key;
  return HK_NONE;
}

bool read_int_token(FILE* f, int32_t* out) {
  char tok[100];
  return rasterio::read_token(f, tok, sizeof tok) && rasterio::parse_int(tok, out);
}

bool read_number_token(FILE* f, double* out) { return grass_read_number(f, out) == 1; }

// Reads the value of a key into the header; false when the value cannot be read.
bool read_header_value(FILE* f, HeaderKey key, RasterHeader* h) {
  char skip[21];
  switch (key) {
    case HK_PROJ: return read_int_token(f, &h->projection);
    case HK_ZONE: return read_int_token(f, &h->zone);
    case HK_COLS: return read_int_token(f, &h->cols);
    case HK_ROWS: return read_int_token(f, &h->rows);
    case HK_FORMAT: return read_int_token(f, &h->format);
    case HK_COMPRESSED: return read_int_token(f, &h->compressed);
    case HK_NORTH: return read_number_token(f, &h->north);
    case HK_SOUTH: return read_number_token(f, &h->south);
    case HK_EAST: return read_number_token(f, &h->east);
    case HK_WEST: return read_number_token(f, &h->west);
    case HK_EWRES:
    case HK_NSRES:
      return rasterio::read_token(f, skip, sizeof skip) &&
             read_number_token(f, key == HK_EWRES ? &h->ew_resolution : &h->ns_resolution);
    case HK_NONE: break;
  }
  return false;
}

std::string replace_file_part(const std::string& path, const char* name) {
  size_t sep = rasterio::last_separator(path);
  return (sep == std::string::npos ? std::string() : path.substr(0, sep + 1)) + name;
}

// Reads the rest of a reclass header. False when the reclassed map's header cannot be read.
bool read_reclass(FILE* f, const std::string& map_path, RasterHeader* h, int32_t* kind,
                  GrassReclass* rc) {
  rc->active = true;
  rc->kind = 0;
  char tok[51];
  while (rasterio::read_token(f, tok, sizeof tok)) {
    if (std::strcmp(tok, "name:") == 0) {
      if (!rasterio::read_token(f, rc->name, sizeof rc->name)) break;
      // The reclassed map lies in the same folder: a name that leads elsewhere is refused.
      if (std::strpbrk(rc->name, "/\\") || std::strstr(rc->name, "..")) {
        rasterio::report(
            text("Reclass map %s names the map %s outside its own folder; it is not read.",
                 map_path.c_str(), rc->name),
            kModule);
        return false;
      }
      if (grass_read_cellhd(replace_file_part(map_path, rc->name), h, kind, nullptr) != 1)
        return false;
    } else if (std::strcmp(tok, "mapset:") == 0) {
      if (!rasterio::read_token(f, rc->mapset, sizeof rc->mapset)) break;
    } else if (tok[0] == '#') {
      int32_t first = 0;
      rasterio::parse_int(tok + 1, &first);
      rc->first = first;
      rc->table.clear();
      int32_t v;
      while (read_int_token(f, &v)) rc->table.push_back(v);
      // The table ends at the first token that is no integer; the header ends with it.
      break;
    } else {
      rasterio::skip_line(f);
    }
  }
  if (rc->table.size() > static_cast<size_t>(INT32_MAX)) rc->table.resize(INT32_MAX);
  rc->count = static_cast<int32_t>(rc->table.size());
  rc->last = static_cast<int32_t>(static_cast<int64_t>(rc->first) + rc->count - 1);
  return true;
}

// GRASS cell values: fewer than 4 bytes hold an unsigned value; 4 bytes hold a sign bit and a
// 31-bit magnitude, the form GRASS writes for every negative value.
inline int32_t cell_value(const uint8_t* p, int n) {
  if (n <= 0) return 0;
  uint32_t v = rasterio::be_uint(p, n);
  if (n == 4 && (v & 0x80000000u)) return -static_cast<int32_t>(v & 0x7fffffffu);
  return static_cast<int32_t>(v);
}

inline uint32_t cell_bits(int32_t v) {
  if (v >= 0) return static_cast<uint32_t>(v);
  return 0x80000000u | (static_cast<uint32_t>(-static_cast<int64_t>(v)) & 0x7fffffffu);
}

inline int32_t reclass_value(const GrassReclass* rc, int32_t v) {
  if (!rc) return v;
  int64_t k = static_cast<int64_t>(v) - rc->first;
  if (k < 0 || k >= rc->count) return 0;
  return rc->table[static_cast<size_t>(k)];
}

// ---------------------------------------------------------------- binary cell files

const GrassReclass* effective_reclass(const GrassReclass* rc, int32_t kind) {
  return (rc && rc->active && kind == RASTER_KIND_GRASS_BINARY) ? rc : nullptr;
}

FILE* open_data_file(const std::string& path, const GrassReclass* rc) {
  if (rc) {
    std::string data = replace_file_part(path, rc->name);
    FILE* f = rasterio::open_file(data, "rb");
    if (!f) {
      rasterio::report(text("Could not open raster file %s (reclassed from %s) for reading.",
                            path.c_str(), rc->name),
                       kModule);
      rasterio::log(
          text("Raster map %s (reclassed from %s) does not exist or you do not have read access.\n",
               path.c_str(), rc->name));
    }
    return f;
  }
  FILE* f = rasterio::open_file(path, "rb");
  if (!f) {
    rasterio::report(text("Could not open raster file %s for reading.", path.c_str()), kModule);
    rasterio::log(
        text("Raster map %s does not exist or you do not have read access.\n", path.c_str()));
  }
  return f;
}

int eof_error() {
  report_error("Data Error: Unexpected EOF", kModule);
  return -1;
}

int bad_format() {
  report_error("Data Error: Compressed GRASS file has bad format", kModule);
  return -1;
}

bool header_usable(const RasterHeader& h, int32_t kind) {
  if (!raster_size_valid(h.rows, h.cols)) return false;
  if (kind == RASTER_KIND_GRASS_BINARY && (h.format < 0 || h.format > 3)) return false;
  return true;
}

// The file that holds the values of a map (the reclassed map's for a reclass).
std::string data_path(const std::string& path, const GrassReclass* rc) {
  return rc ? replace_file_part(path, rc->name) : path;
}

// Opens the file that holds a map's values, after checking what the reader was given.
FILE* open_values(const std::string& path, const RasterHeader& h, int32_t kind,
                  const GrassReclass* reclass, bool buffer_ok, const GrassReclass** rc) {
  if (!header_usable(h, kind) || !buffer_ok) {
    report_error("Cannot read Raster file", nullptr);
    return nullptr;
  }
  *rc = effective_reclass(reclass, kind);
  FILE* f = open_data_file(path, *rc);
  if (f) std::setvbuf(f, nullptr, _IOFBF, size_t{1} << 20);  // many rows per read
  return f;
}

// ---------------------------------------------------------------- compressed rows

// The compression methods of GRASS's "compressed:" key.
enum GrassMethod : int32_t {
  GM_NONE = 0,
  GM_RLE = 1,
  GM_ZLIB = 2,
  GM_LZ4 = 3,
  GM_BZIP2 = 4,
  GM_ZSTD = 5,
};

bool method_readable(int32_t m) {
  return m == GM_NONE || m == GM_RLE || m == GM_ZLIB || m == GM_LZ4 || m == GM_ZSTD;
}

// The most bytes that one stored byte of a method expands to: deflate's limit, a long LZ4
// match, and a 4-byte ZSTD block of one repeated byte that holds 128 KiB. RLE covers 255
// cells with a count byte and a value.
uint64_t max_expansion(int32_t m) {
  switch (m) {
    case GM_ZLIB: return 1032;
    case GM_LZ4: return 256;
    case GM_ZSTD: return 32768;
    default: return 255;
  }
}

// The fewest bytes a cell file of the header can take: every row its address, its value
// width byte and stored values that expand to cols values of one byte at least. A header
// that declares more cells is not believed, and nothing is sized from it.
uint64_t least_file_bytes(const RasterHeader& h) {
  const uint64_t rows = static_cast<uint64_t>(h.rows), cols = static_cast<uint64_t>(h.cols);
  if (!h.compressed) return rows * cols * static_cast<uint64_t>(h.format + 1);
  const uint64_t k = max_expansion(h.compressed);
  const uint64_t stored = h.compressed == GM_RLE ? 2 * ((cols + 254) / 255) : (cols + k - 1) / k;
  return 1 + (rows + 1) + rows * (1 + std::min(cols, stored));
}

// Expands an LZ4 block (the form GRASS keeps its null rows in, and cell rows of method 3): n
// bytes of src into exactly want bytes of out. False when src is no block of that length.
bool lz4_expand(const uint8_t* src, size_t n, uint8_t* out, size_t want) {
  if (n > static_cast<size_t>(LZ4_MAX_INPUT_SIZE) || want > static_cast<size_t>(INT32_MAX))
    return false;
  const int got =
      LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(out),
                          static_cast<int>(n), static_cast<int>(want));
  return got >= 0 && static_cast<size_t>(got) == want;
}

// One map's decompressors, made once and reset for each row.
class RowExpander : NonCopyable {
 public:
  explicit RowExpander(int32_t method) : method_(method) {}
  ~RowExpander() {
    if (zlib_ready_) inflateEnd(&zs_);
    if (zstd_) ZSTD_freeDCtx(zstd_);
  }

  // n bytes of src into exactly want bytes of out.
  bool expand(const uint8_t* src, size_t n, uint8_t* out, size_t want) {
    switch (method_) {
      case GM_ZLIB: return inflate_row(src, n, out, want);
      case GM_LZ4: return lz4_expand(src, n, out, want);
      case GM_ZSTD: {
        if (!zstd_ && !(zstd_ = ZSTD_createDCtx())) return false;
        const size_t got = ZSTD_decompressDCtx(zstd_, out, want, src, n);
        return !ZSTD_isError(got) && got == want;
      }
      default: return false;
    }
  }

 private:
  bool inflate_row(const uint8_t* src, size_t n, uint8_t* out, size_t want) {
    if (n > UINT32_MAX || want > UINT32_MAX) return false;
    if (!zlib_ready_) {
      zs_ = z_stream{};
      if (inflateInit(&zs_) != Z_OK) return false;
      zlib_ready_ = true;
    } else if (inflateReset(&zs_) != Z_OK) {
      return false;
    }
    zs_.next_in = const_cast<Bytef*>(src);
    zs_.avail_in = static_cast<uInt>(n);
    zs_.next_out = out;
    zs_.avail_out = static_cast<uInt>(want);
    return inflate(&zs_, Z_FINISH) == Z_STREAM_END && zs_.total_out == want;
  }

  int32_t method_;
  z_stream zs_{};
  bool zlib_ready_ = false;
  ZSTD_DCtx* zstd_ = nullptr;
};

// The bytes a row of a compressed file may take, its value-width byte included.
struct RowLimits {
  uint64_t least, most;
};

// A cell file's rows: stored bytes that can expand to cols values, and never more than the
// row's values as they are (a row that does not compress is stored plain).
RowLimits cell_row_limits(const RasterHeader& h) {
  const uint64_t cols = static_cast<uint64_t>(h.cols), k = max_expansion(h.compressed);
  return {1 + std::min(cols, (cols + k - 1) / k), 1 + cols * static_cast<uint64_t>(h.format + 1)};
}

// Reads a row-address table (a byte A, then rows + 1 addresses of A bytes, most significant
// first) into addr, each address checked as it is read, so that a table in a file's hole ends
// at once: TABLE_SHORT when the file cannot hold the table or an address lies beyond the
// file's length, TABLE_BAD when A is out of 1..8 or an address does not follow the one
// before, TABLE_LONG when row *bad (from addr[*bad] to addr[*bad + 1]) is shorter or longer
// than the limits.
enum TableRead { TABLE_OK, TABLE_SHORT, TABLE_BAD, TABLE_LONG };
TableRead read_row_table(FILE* f, int64_t len, size_t rows, RowLimits limits,
                         std::vector<uint64_t>* addr, size_t* bad) {
  addr->clear();
  const int a = std::getc(f);
  if (a == EOF) return TABLE_SHORT;
  if (a < 1 || a > 8) return TABLE_BAD;
  const uint64_t table_bytes = static_cast<uint64_t>(a) * (static_cast<uint64_t>(rows) + 1);
  if (len < 0 || static_cast<uint64_t>(len) < 1 + table_bytes) return TABLE_SHORT;
  addr->reserve(std::min<size_t>(rows + 1, size_t{1} << 16));
  uint8_t buf[8];
  for (size_t g = 0; g <= rows; ++g) {
    if (std::fread(buf, 1, a, f) != static_cast<size_t>(a)) return TABLE_SHORT;
    uint64_t v = 0;
    for (int i = 0; i < a; ++i) v = (v << 8) | buf[i];
    if (g > 0) {
      const uint64_t before = addr->back();
      if (v > static_cast<uint64_t>(len)) return TABLE_SHORT;
      if (v <= before) return TABLE_BAD;
      if (v - before < limits.least || v - before > limits.most) {
        *bad = g - 1;
        addr->push_back(v);
        return TABLE_LONG;
      }
    }
    addr->push_back(v);
  }
  return TABLE_OK;
}

// Reports a row of a cell file that its addresses make too short or too long; -1.
int bad_row_length(const std::string& file, const RasterHeader& h,
                   const std::vector<uint64_t>& addr, size_t g) {
  const RowLimits l = cell_row_limits(h);
  rasterio::report(text("Data Error: Compressed GRASS file has bad format: row %zu of %s takes "
                        "%llu bytes; a row of %d cells, %d bytes each, takes %llu to %llu",
                        g, file.c_str(), static_cast<unsigned long long>(addr[g + 1] - addr[g]),
                        h.cols, h.format + 1, static_cast<unsigned long long>(l.least),
                        static_cast<unsigned long long>(l.most)),
                   kModule);
  return -1;
}

// Reads the row-address table of a compressed cell file: 1, or -1 after reporting.
int read_cell_rows(FILE* f, const std::string& file, int64_t len, const RasterHeader& h,
                   std::vector<uint64_t>* addr) {
  size_t bad = 0;
  switch (read_row_table(f, len, static_cast<size_t>(h.rows), cell_row_limits(h), addr, &bad)) {
    case TABLE_OK: return 1;
    case TABLE_SHORT: return eof_error();
    case TABLE_BAD: return bad_format();
    case TABLE_LONG: return bad_row_length(file, h, *addr, bad);
  }
  return -1;
}

// Whether the row-address table of a compressed cell file is whole and its rows can expand to
// the header's cells; 1, or -1 after reporting as the reader does. The position is kept.
int check_row_table(FILE* f, const std::string& file, int64_t len, const RasterHeader& h) {
  const off_t here = ftello(f);
  std::vector<uint64_t> addr;
  const int r = read_cell_rows(f, file, len, h, &addr);
  if (here < 0 || fseeko(f, here, SEEK_SET) != 0) return eof_error();
  return r;
}

// The null bitmap of a map: one bit per cell, a row of (cols + 7) / 8 bytes per file row,
// north row first, the high bit first; a set bit is NULL. GRASS keeps it plain in
// cell_misc/<map>/null, or (by default since 7.2) in cell_misc/<map>/nullcmpr: a row-address
// table as the cell files have, then each row LZ4-compressed, or plain where that saves
// nothing (a row as long as its bits).
class NullRows : NonCopyable {
 public:
  // Opens the bitmap of the map whose values lie in data_path; without one no cell is NULL.
  NullRows(const std::string& data_path, const RasterHeader& h)
      : map_(data_path),
        rows_(static_cast<size_t>(h.rows)),
        row_bytes_((static_cast<size_t>(h.cols) + 7) / 8) {
    std::string folder;
    grass_element_path(data_path, &folder, "cell_misc", 1);
    file_ = folder + "/null";
    f_ = rasterio::open_file(file_, "rb");
    if (f_) {
      const int64_t len = rasterio::file_length(f_);
      if (len < 0 || static_cast<uint64_t>(len) < row_bytes_ * static_cast<uint64_t>(rows_)) {
        fail("Data Error: Unexpected EOF in the null file %s of %s");
        return;
      }
      row_.resize(row_bytes_);
      return;
    }
    file_ = folder + "/nullcmpr";
    f_ = rasterio::open_file(file_, "rb");
    if (!f_) return;
    compressed_ = true;
    // Each row takes an address and one byte at least.
    const int64_t len = rasterio::file_length(f_);
    if (len < 0 || static_cast<uint64_t>(len) < 2 * static_cast<uint64_t>(rows_) + 2) {
      fail("Data Error: Unexpected EOF in the null file %s of %s");
      return;
    }
    // A row of bits that LZ4 does not shorten is stored plain: no row is longer than LZ4 can
    // make its bits.
    const uint64_t most = static_cast<uint64_t>(row_bytes_) + row_bytes_ / 255 + 16;
    size_t bad = 0;
    const TableRead t = read_row_table(f_, len, rows_, {1, most}, &addr_, &bad);
    if (t == TABLE_SHORT) {
      fail("Data Error: Unexpected EOF in the null file %s of %s");
      return;
    }
    if (t == TABLE_BAD) {
      fail("Data Error: The null file %s of %s has bad format");
      return;
    }
    if (t == TABLE_LONG) {
      rasterio::report(
          text("Data Error: The null file %s of %s has bad format: row %zu takes %llu bytes; a "
               "row of %d cells takes at most %llu",
               file_.c_str(), map_.c_str(), bad,
               static_cast<unsigned long long>(addr_[bad + 1] - addr_[bad]), h.cols,
               static_cast<unsigned long long>(most)),
          kModule);
      fail(nullptr);
      return;
    }
    row_.resize(row_bytes_);
    packed_.resize(most);
  }
  ~NullRows() {
    if (f_) std::fclose(f_);
  }

  // False after reporting when the null file is there but cannot be read.
  bool ok() const { return ok_; }

  // Reads the bits of the next file row. False after reporting when it cannot be read.
  bool next_row() {
    if (!f_) return true;
    if (!compressed_) {
      if (std::fread(row_.data(), 1, row_bytes_, f_) == row_bytes_) return true;
      return fail("Data Error: Unexpected EOF in the null file %s of %s");
    }
    const uint64_t at = addr_[g_], w = addr_[g_ + 1] - at;  // at most packed_.size()
    ++g_;
    if (fseeko(f_, static_cast<off_t>(at), SEEK_SET) != 0 ||
        std::fread(packed_.data(), 1, w, f_) != w)
      return fail("Data Error: Unexpected EOF in the null file %s of %s");
    if (w == row_bytes_) {
      std::memcpy(row_.data(), packed_.data(), w);
      return true;
    }
    if (lz4_expand(packed_.data(), w, row_.data(), row_bytes_)) return true;
    return fail("Data Error: The null file %s of %s has bad format");
  }
  bool is_null(size_t c) const { return f_ && (row_[c >> 3] & (0x80 >> (c & 7))); }

 private:
  // Reports the format (naming the null file and the map; none: already reported) and closes.
  bool fail(const char* format) {
    if (format) rasterio::report(text(format, file_.c_str(), map_.c_str()), kModule);
    if (f_) std::fclose(f_);
    f_ = nullptr;
    ok_ = false;
    return false;
  }

  std::string map_, file_;
  size_t rows_, row_bytes_;
  FILE* f_ = nullptr;
  bool compressed_ = false, ok_ = true;
  size_t g_ = 0;
  std::vector<uint64_t> addr_;
  std::vector<uint8_t> row_, packed_;
};

// Calls put(file_row, col, value, null) for every value of a binary cell file, north row
// first; null is set for the cells of the map's null bitmap. The memory of its buffers is
// checked before they are sized (that of the cells, by whoever sized them).
template <class Put>
int scan_binary(FILE* f, const std::string& data_path, const RasterHeader& h,
                const GrassReclass* rc, Put put) {
  const int64_t len = rasterio::file_length(f);
  if (len < 0 || static_cast<uint64_t>(len) < least_file_bytes(h)) return eof_error();
  if (!raster_memory_check(data_path, h.rows, h.cols, grass_read_buffer_bytes(h))) return -1;
  const size_t cols = static_cast<size_t>(h.cols);
  const int nb = h.format + 1;
  NullRows nulls(data_path, h);
  if (!nulls.ok()) return -1;
  std::vector<uint8_t> row;
  if (!h.compressed) {
    const uint64_t row_bytes = cols * nb;
    row.resize(row_bytes);
    // One loop per value width, so that the width is not tested for every value.
    auto values = [&]<int N>(int32_t g) {
      const uint8_t* p = row.data();
      for (size_t c = 0; c < cols; ++c, p += N)
        put(g, c, reclass_value(rc, cell_value(p, N)), nulls.is_null(c));
    };
    for (int32_t g = 0; g < h.rows; ++g) {
      if (std::fread(row.data(), 1, row_bytes, f) != row_bytes) return eof_error();
      if (!nulls.next_row()) return -1;
      switch (nb) {
        case 1: values.template operator()<1>(g); break;
        case 2: values.template operator()<2>(g); break;
        case 3: values.template operator()<3>(g); break;
        default: values.template operator()<4>(g); break;
      }
    }
    return 1;
  }
  const bool rle = h.compressed == GM_RLE;
  std::vector<uint64_t> addr;
  if (read_cell_rows(f, data_path, len, h, &addr) != 1) return -1;
  // Run-length rows are read into it as stored; the others expand into it.
  row.resize(rle ? std::min<uint64_t>(cols * 4, static_cast<uint64_t>(len)) : cols * nb);
  RowExpander expander(h.compressed);
  std::vector<uint8_t> packed;
  for (int32_t g = 0; g < h.rows; ++g) {
    int vb = std::getc(f);
    if (vb == EOF) return eof_error();
    // A row's values are 1 byte wide at least and never wider than the map's format.
    if (vb < 1 || vb > nb) return bad_format();
    if (!nulls.next_row()) return -1;
    const uint64_t w = addr[g + 1] - addr[g] - 1;
    const uint64_t raw = cols * static_cast<uint64_t>(vb);
    const uint8_t* p = row.data();
    if (w < raw && rle) {
      if (w % (vb + 1) != 0) return bad_format();
      // Each run holds at most 255 cells: the runs must be able to cover the row.
      if (w / (vb + 1) * 255 < cols) return bad_format();
      if (w > row.size()) return eof_error();
      if (std::fread(row.data(), 1, w, f) != w) return eof_error();
      size_t c = 0;
      for (; p < row.data() + w; p += vb + 1) {
        size_t n = p[0] ? p[0] : 1;
        if (n > cols - c) return bad_format();
        int32_t v = reclass_value(rc, cell_value(p + 1, vb));
        for (size_t k = 0; k < n; ++k, ++c) put(g, c, v, nulls.is_null(c));
      }
      if (c != cols) return bad_format();
      continue;
    }
    if (w < raw) {
      // The stored bytes must be able to expand to the row, before it is sized from them.
      if (w > static_cast<uint64_t>(len)) return eof_error();
      if (raw > max_expansion(h.compressed) * w || raw > row.size()) return bad_format();
      if (w > packed.size()) packed.resize(w);  // w < raw: no longer than the row
      if (std::fread(packed.data(), 1, w, f) != w) return eof_error();
      if (!expander.expand(packed.data(), w, row.data(), raw)) return bad_format();
    } else {
      // A row that did not compress is stored as it is.
      if (!rle && w != raw) return bad_format();
      if (raw > row.size()) return eof_error();
      if (std::fread(row.data(), 1, raw, f) != raw) return eof_error();
    }
    for (size_t c = 0; c < cols; ++c, p += vb)
      put(g, c, reclass_value(rc, cell_value(p, vb)), nulls.is_null(c));
  }
  return 1;
}

// ---------------------------------------------------------------- ASCII values

// Reads the next grid value; false at end of file. A token that is no number is given as
// not a number (*number false) and counts as no-data. Values are read to double, so every
// 32-bit integer and every float value is exact.
bool read_ascii_value(FILE* f, double* v, bool* number) {
  char tok[100];
  if (!rasterio::read_token(f, tok, sizeof tok)) return false;
  *number = rasterio::parse_double(tok, v);
  if (!*number) *v = 0.0;
  return true;
}

int skip_ascii_header(FILE* f, int32_t kind) {
  return kind == RASTER_KIND_ARC_ASCII ? arc_ascii_skip_header(f) : grass_ascii_skip_header(f);
}

void partial_grid() {
  report_error("Data Error: Unexpected EOF: Grid may only be partial.", nullptr);
}

// ---------------------------------------------------------------- writing

inline int32_t write_value(const void* cells, int32_t type, size_t i) {
  if (type == RASTER_FLOAT32 || type == RASTER_FLOAT64)
    return saturate_to_int32(std::floor(cell_read(cells, type, i) + 0.5));
  return cell_read_int(cells, type, i);
}

// The values of a binary map: cells at the no-data value are NULL and stored as 0.
struct BinaryValues {
  const void* cells;
  int32_t type;
  int32_t nodata;
  bool null(size_t i) const { return write_value(cells, type, i) == nodata; }
  int32_t operator()(size_t i) const {
    const int32_t v = write_value(cells, type, i);
    return v == nodata ? 0 : v;
  }
};

struct RowRuns {
  int v;
  size_t runs;
};

RowRuns row_runs(const BinaryValues& value, size_t base, size_t cols) {
  int32_t lo = value(base), hi = lo;
  size_t runs = 0;
  size_t c = 0;
  while (c < cols) {
    int32_t v = value(base + c);
    size_t n = 1;
    while (c + n < cols && n < 255 && value(base + c + n) == v) ++n;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    ++runs;
    c += n;
  }
  return {lo < 0 ? 4 : grass_value_bytes(hi, lo), runs};
}

// Writes the plain null bitmap of a map beside its cell file, so that GRASS reads 0 as 0 and
// the no-data cells as NULL; a compressed or floating-point leftover of an earlier map of the
// same name would take precedence and is removed.
int write_null_file(const std::string& path, const BinaryValues& value, size_t rows, size_t cols) {
  std::string folder;
  grass_element_path(path, &folder, "cell_misc", 1);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(rasterio::native_path(folder)), ec);
  for (const char* stale : {"/nullcmpr", "/f_format", "/f_quant", "/f_range"})
    remove_when_published(rasterio::native_path(folder + stale));
  const std::string null_path = folder + "/null";
  FILE* f = rasterio::open_file(null_path, "wb");
  if (!f) return rasterio::report_unwritable("null file", null_path, kModule);
  FileCloser closer{f};
  std::vector<uint8_t> bits((cols + 7) / 8);
  for (size_t r = rows; r-- > 0;) {
    std::fill(bits.begin(), bits.end(), 0);
    for (size_t c = 0; c < cols; ++c)
      if (value.null(r * cols + c)) bits[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
    std::fwrite(bits.data(), 1, bits.size(), f);
  }
  if (std::ferror(f)) return rasterio::report_unwritable("null file", null_path, kModule);
  return 1;
}

int open_write_failure(const std::string& path) {
  return rasterio::report_unwritable_map("raster file", path, path, false, kModule);
}

// Whether a path's folder is named "cell", as a mapset's folder of cell files is.
bool in_cell_folder(const std::string& path) {
  const size_t sep = rasterio::last_separator(path);
  if (sep == std::string::npos || sep < 4 || path.compare(sep - 4, 4, "cell") != 0) return false;
  return sep == 4 || path[sep - 5] == '/' || path[sep - 5] == '\\';
}

// The least and greatest values a binary map stores, and how many of its cells hold a
// fraction that the whole-number map rounds away (no-data cells aside).
struct StoredValues {
  int32_t lo, hi;
  int64_t rounded;
};

// Out of line, one loop per cell type: inlined, it changes how the writer's own loops are
// compiled, and slows them.
template <typename T>
__attribute__((noinline)) StoredValues scan_cells(const T* cells, size_t n, int32_t nodata) {
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  int64_t rounded = 0;
  for (size_t i = 0; i < n; ++i) {
    int32_t w;
    if constexpr (std::is_floating_point_v<T>) {
      const double d = cells[i];
      const double whole = std::floor(d + 0.5);
      w = saturate_to_int32(whole);
      rounded += whole != d;
    } else {
      w = cells[i];
    }
    const int32_t v = w == nodata ? 0 : w;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi, rounded};
}

// The values of a binary map as BinaryValues gives them, scanned once.
StoredValues scan_stored(const void* cells, int32_t type, size_t n, int32_t nodata) {
  switch (type) {
    case RASTER_INT8: return scan_cells(static_cast<const int8_t*>(cells), n, nodata);
    case RASTER_INT16: return scan_cells(static_cast<const int16_t*>(cells), n, nodata);
    case RASTER_INT32: return scan_cells(static_cast<const int32_t*>(cells), n, nodata);
    case RASTER_FLOAT32: return scan_cells(static_cast<const float*>(cells), n, nodata);
    default: return scan_cells(static_cast<const double*>(cells), n, nodata);
  }
}

}  // namespace

void grass_free_reclass(GrassReclass* rc) {
  rc->table.clear();
  rc->table.shrink_to_fit();
  rc->active = false;
  rc->count = 0;
}

int grass_read_number(FILE* f, double* value) { return rasterio::read_number(f, value); }

std::string grass_format_number(double x, int k) { return rasterio::format_number(x, k); }

int grass_print_number(FILE* stream, const char* format, double value, int max_digits) {
  return rasterio::print_number(stream, format, value, max_digits);
}

std::string grass_path_file_part(const std::string& path) {
  size_t sep = rasterio::last_separator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string grass_map_file(const std::string& map_path) {
  const std::string native = rasterio::native_path(map_path);
  std::string file;
  if (linked_file(native, &file) != 0 || file == native) return map_path;
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? file : map_path;
}

int grass_element_path(const std::string& map_path, std::string* out, const char* element, int up) {
  const std::string map = grass_map_file(map_path);
  size_t sep = rasterio::last_separator(map);
  char s = sep == std::string::npos ? '/' : map[sep];
  std::string folder = sep == std::string::npos ? std::string() : map.substr(0, sep + 1);
  *out = folder + (up ? ".." : ".") + s + element + s + grass_path_file_part(map);
  return 1;
}

int grass_value_bytes(int64_t max, int64_t min) {
  int64_t m = min + 1;
  if (m < 0) m = -m;
  int64_t v = std::max(max, m);
  v *= 2;
  int n = 0;
  while (v > 0 && n < 4) {
    v /= 256;
    ++n;
  }
  return n < 1 ? 1 : n;
}

int grass_read_cellhd(const std::string& map_path, RasterHeader* h, int32_t* kind,
                      GrassReclass* rc) {
  bool armed = false;
  if (rc) {
    grass_free_reclass(rc);
    armed = true;
  }
  std::string hd;
  grass_element_path(map_path, &hd, "cellhd", 1);
  FILE* f = rasterio::open_file(hd, "rb");
  int32_t k = RASTER_KIND_GRASS_BINARY;
  if (f) {
    h->float_flag = 0;
  } else {
    f = rasterio::open_file(map_path, "rb");
    if (!f) return -1;
    k = RASTER_KIND_GRASS_ASCII;
    h->float_flag = 1;
    armed = false;
  }
  FileCloser closer{f};
  init_raster_header(h);
  h->rows = -1;
  h->cols = -1;
  char tok[21];
  while (rasterio::read_token(f, tok, sizeof tok)) {
    HeaderKey key = header_key(tok);
    if (key != HK_NONE) {
      armed = false;
      if (!read_header_value(f, key, h)) break;
    } else if (armed && std::strcmp(tok, "reclass") == 0) {
      if (!read_reclass(f, map_path, h, &k, rc)) return -1;
      break;
    } else if (k == RASTER_KIND_GRASS_BINARY) {
      rasterio::skip_line(f);
    } else {
      break;
    }
  }
  if (h->rows == -1 || h->cols == -1 || h->format == -1 || h->compressed == -1) return -1;
  if (!raster_size_valid(h->rows, h->cols)) return -1;
  // Only whole-number maps in 1 to 4 bytes, plain or compressed in a way read here, are
  // binary maps here.
  if (k == RASTER_KIND_GRASS_BINARY &&
      (h->format < 0 || h->format > 3 || !method_readable(h->compressed)))
    return -1;
  if (h->ns_resolution == 0.0)
    h->ns_resolution = h->rows < 1 ? 1.0 : (h->north - h->south) / h->rows;
  if (h->ew_resolution == 0.0) h->ew_resolution = h->cols < 1 ? 1.0 : (h->east - h->west) / h->cols;
  if (kind) *kind = k;
  return 1;
}

namespace {

// The length of path's folder when it is a mapset's "cellhd" folder, else 0.
size_t cellhd_folder_length(const std::string& path) {
  const size_t sep = rasterio::last_separator(path);
  if (sep == std::string::npos || sep < 6) return 0;
  const bool cellhd = path.compare(sep - 6, 6, "cellhd") == 0 &&
                      (sep == 6 || path[sep - 7] == '/' || path[sep - 7] == '\\');
  return cellhd ? sep : 0;
}

}  // namespace

bool grass_is_cell_header(const std::string& path) { return cellhd_folder_length(path) != 0; }

std::string grass_refusal_reason(const std::string& map_path) {
  if (const size_t n = cellhd_folder_length(map_path)) {
    // The header named in place of the map (the path GDAL's driver takes).
    const std::string cell = map_path.substr(0, n - 6) + "cell" + map_path.substr(n);
    return text("%s is the cell header of a GRASS map, not its cells; open %s.", map_path.c_str(),
                cell.c_str());
  }
  std::string hd;
  grass_element_path(map_path, &hd, "cellhd", 1);
  FILE* f = rasterio::open_file(hd, "rb");
  if (!f) return "";
  FileCloser closer{f};
  int32_t format = 0, compressed = 0, rows = -1, cols = -1;
  bool reclass = false;
  char tok[21];
  while (rasterio::read_token(f, tok, sizeof tok)) {
    int32_t* key = std::strcmp(tok, "format:") == 0       ? &format
                   : std::strcmp(tok, "compressed:") == 0 ? &compressed
                   : std::strcmp(tok, "rows:") == 0       ? &rows
                   : std::strcmp(tok, "cols:") == 0       ? &cols
                                                          : nullptr;
    if (key) {
      if (!read_int_token(f, key)) break;
    } else {
      if (std::strcmp(tok, "reclass") == 0) reclass = true;
      rasterio::skip_line(f);
    }
  }
  const char* map = map_path.c_str();
  std::string misc;
  grass_element_path(map_path, &misc, "cell_misc", 1);
  if (format < 0 || rasterio::path_kind(misc + "/f_format") == 0)
    return text("GRASS map %s is a floating-point map, which is not read.", map);
  static const char* const kCompressors[] = {"NONE", "RLE", "ZLIB", "LZ4", "BZIP2", "ZSTD"};
  if (!method_readable(compressed))
    return text("GRASS map %s is compressed with %s, which is not read.", map,
                compressed >= 0 && compressed < 6 ? kCompressors[compressed] : "an unknown method");
  if (format > 3)
    return text("GRASS map %s stores values of %d bytes, which is not read.", map, format + 1);
  if (reclass) return text("GRASS map %s reclasses a map that cannot be read.", map);
  if (rows == -1 || cols == -1)
    return text("The cell header of GRASS map %s gives no rows or no cols.", map);
  if (!raster_size_valid(rows, cols))
    return text("GRASS map %s declares %d x %d cells, which cannot be read.", map, rows, cols);
  return text("The cell header of GRASS map %s cannot be read.", map);
}

int grass_write_cellhd(const std::string& map_path, const RasterHeader& h) {
  std::string hd;
  grass_element_path(map_path, &hd, "cellhd", 1);
  FILE* f = rasterio::open_file(hd, "wb");
  if (!f) return rasterio::report_unwritable_map("header file", hd, map_path, true, kModule);
  std::fprintf(f, "proj:       %d\n", h.projection);
  std::fprintf(f, "zone:       %d\n", h.zone);
  rasterio::print_number(f, "north:      %s\n", h.north, 8);
  rasterio::print_number(f, "south:      %s\n", h.south, 8);
  rasterio::print_number(f, "east:       %s\n", h.east, 8);
  rasterio::print_number(f, "west:       %s\n", h.west, 8);
  std::fprintf(f, "cols:       %d\n", h.cols);
  std::fprintf(f, "rows:       %d\n", h.rows);
  rasterio::print_number(f, "e-w resol:  %s\n", h.ew_resolution, 8);
  rasterio::print_number(f, "n-s resol:  %s\n", h.ns_resolution, 8);
  std::fprintf(f, "format:     %d\n", h.format);
  std::fprintf(f, "compressed: %d\n", h.compressed ? 1 : 0);
  bool ok = !std::ferror(f);
  if (std::fclose(f) != 0 || !ok) return rasterio::report_unwritable("header file", hd, kModule);
  return 1;
}

int grass_ascii_skip_header(FILE* f) {
  return rasterio::skip_header_keys(f, [](const char* t) {
    HeaderKey key = header_key(t);
    return key == HK_NONE ? 0 : (key == HK_EWRES || key == HK_NSRES) ? 2 : 1;
  });
}

namespace {

// Runs a reader: a failed allocation becomes one line naming the file, and -1.
template <class Read>
int guarded_read(const std::string& path, Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    rasterio::report(text("Memory Error: Could not allocate the memory to read %s", path.c_str()),
                     kModule);
    return -1;
  }
}

// A value as a cell of type T, as cell_store stores it: integer types take it truncated toward
// zero and then its low bits.
template <class T>
inline T cell_of(double v) {
  if constexpr (std::is_floating_point_v<T>) return static_cast<T>(v);
  else return static_cast<T>(static_cast<std::make_unsigned_t<T>>(truncate_to_int64(v)));
}
template <class T>
inline T cell_of(int32_t v) {
  if constexpr (std::is_floating_point_v<T>) return static_cast<T>(v);
  else return static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
}

// The values of a binary map into rows x cols cells of type T, a row at a time (buffer row
// rows - 1 - g for file row g), scaled by k; NULL cells take fill.
template <class T>
int read_binary_cells(FILE* f, const std::string& data, const RasterHeader& h,
                      const GrassReclass* rc, double k, int32_t fill, T* cells) {
  const size_t rows = static_cast<size_t>(h.rows), cols = static_cast<size_t>(h.cols);
  const T null_cell = cell_of<T>(static_cast<double>(fill));
  auto at = [&](int32_t g, size_t c) -> T& {
    return cells[(rows - 1 - static_cast<size_t>(g)) * cols + c];
  };
  if (k == 1.0)
    return scan_binary(f, data, h, rc, [&](int32_t g, size_t c, int32_t v, bool null) {
      at(g, c) = null ? null_cell : cell_of<T>(v);
    });
  return scan_binary(f, data, h, rc, [&](int32_t g, size_t c, int32_t v, bool null) {
    at(g, c) = null ? null_cell : cell_of<T>(v * k);
  });
}

int read_min_max(const std::string& path, int32_t* min, int32_t* max, RasterHeader* h, int32_t kind,
                 const GrassReclass* reclass, int32_t nodata, float scale) {
  const GrassReclass* rc = nullptr;
  FILE* f = open_values(path, *h, kind, reclass, true, &rc);
  if (!f) return -1;
  FileCloser closer{f};
  if (kind == RASTER_KIND_GRASS_BINARY) {
    rasterio::ValueRange range;
    bool any_null = false;
    int r = scan_binary(f, data_path(path, rc), *h, rc, [&](int32_t, size_t, int32_t v, bool null) {
      if (null) any_null = true;
      else range.add(v);
    });
    if (r != 1) return -1;
    int32_t lo = range.lo, hi = range.hi;
    const bool any = range.any;
    if (scale != 1.0f) {
      lo = saturate_to_int32(lo * static_cast<double>(scale));
      hi = saturate_to_int32(hi * static_cast<double>(scale));
      if (lo > hi) std::swap(lo, hi);
    }
    // NULL cells take the place below every value, as the no-data cells of the ASCII grids.
    h->null_cells = any_null ? 1 : 0;
    if (any_null) {
      lo = saturate_to_int32(std::min<double>(any ? lo : 0, 0.0) - 1.0);
      if (!any) hi = lo;
    }
    *min = lo;
    *max = hi;
    return 1;
  }
  if (skip_ascii_header(f, kind) != 1) return -1;
  const double dnodata = nodata;
  const int64_t total = static_cast<int64_t>(h->rows) * h->cols;
  bool any = false, fraction = false;
  double smallest = 0.0;
  int32_t hi = 0;
  for (int64_t i = 0; i < total; ++i) {
    double v;
    bool number;
    if (!read_ascii_value(f, &v, &number)) {
      partial_grid();
      h->null_cells = 1;
      break;
    }
    if (!number || v == dnodata) {
      h->null_cells = 1;
      continue;
    }
    const double s = scale == 1.0f ? v : v * scale;
    int32_t c = saturate_to_int32(std::ceil(s));
    if (!any || c > hi) hi = c;
    if (!any || s < smallest) smallest = s;
    any = true;
    if (std::floor(s) != std::ceil(s)) fraction = true;
  }
  h->float_flag = fraction ? 1 : 0;
  if (any) *max = hi;
  double low = std::floor(std::min(0.0, smallest)) - 1.0;
  *min = saturate_to_int32(low);
  return 1;
}

int read_raster(const std::string& path, void* cells, const RasterHeader& h, int32_t kind,
                const GrassReclass* reclass, int32_t nodata, float scale, int32_t type,
                int32_t fill) {
  const GrassReclass* rc = nullptr;
  FILE* f = open_values(path, h, kind, reclass, cells && cell_type_valid(type), &rc);
  if (!f) return -1;
  FileCloser closer{f};
  const size_t rows = static_cast<size_t>(h.rows), cols = static_cast<size_t>(h.cols);
  if (kind == RASTER_KIND_GRASS_BINARY) {
    const std::string data = data_path(path, rc);
    const double k = scale;
    switch (type) {
      case RASTER_INT8:
        return read_binary_cells(f, data, h, rc, k, fill, static_cast<int8_t*>(cells));
      case RASTER_INT16:
        return read_binary_cells(f, data, h, rc, k, fill, static_cast<int16_t*>(cells));
      case RASTER_INT32:
        return read_binary_cells(f, data, h, rc, k, fill, static_cast<int32_t*>(cells));
      case RASTER_FLOAT32:
        return read_binary_cells(f, data, h, rc, k, fill, static_cast<float*>(cells));
      default: return read_binary_cells(f, data, h, rc, k, fill, static_cast<double*>(cells));
    }
  }
  if (skip_ascii_header(f, kind) != 1) return -1;
  const double dnodata = nodata;
  for (size_t g = 0; g < rows; ++g) {
    const size_t base = (rows - 1 - g) * cols;
    for (size_t c = 0; c < cols; ++c) {
      double v;
      bool number;
      if (!read_ascii_value(f, &v, &number)) {
        partial_grid();
        cell_store(cells, type, base + c, fill);
        return 1;
      }
      if (!number || v == dnodata) cell_store(cells, type, base + c, fill);
      else cell_store(cells, type, base + c, scale == 1.0f ? v : v * scale);
    }
  }
  return 1;
}

}  // namespace

// Every value of a map into a grid, for grass_read_grid (below).
static int read_grid(const std::string& path, const RasterHeader& h, int32_t kind,
                     const GrassReclass* reclass, int32_t nodata, float scale, RasterGrid* grid);

uint64_t grass_read_buffer_bytes(const RasterHeader& h) {
  const uint64_t rows = static_cast<uint64_t>(h.rows < 0 ? 0 : h.rows);
  const uint64_t cols = static_cast<uint64_t>(h.cols < 0 ? 0 : h.cols);
  // A row as stored and as expanded, a row of null bits as stored and as expanded, and the
  // row-address tables of the cell and null files (grown as they are read).
  return 2 * cols * 4 + 2 * ((cols + 7) / 8) + 2 * 16 * (rows + 1);
}

int grass_read_min_max(const std::string& path, int32_t* min, int32_t* max, RasterHeader* h,
                       int32_t kind, const GrassReclass* reclass, int32_t nodata, float scale) {
  return guarded_read(
      path, [&] { return read_min_max(path, min, max, h, kind, reclass, nodata, scale); });
}

int grass_read_raster(const std::string& path, void* cells, const RasterHeader& h, int32_t kind,
                      const GrassReclass* reclass, int32_t nodata, float scale, int32_t type,
                      int32_t fill) {
  return guarded_read(
      path, [&] { return read_raster(path, cells, h, kind, reclass, nodata, scale, type, fill); });
}

int grass_read_grid(const std::string& path, const RasterHeader& h, int32_t kind,
                    const GrassReclass* reclass, int32_t nodata, float scale, RasterGrid* grid) {
  return guarded_read(path, [&] { return read_grid(path, h, kind, reclass, nodata, scale, grid); });
}

static int read_grid(const std::string& path, const RasterHeader& h, int32_t kind,
                     const GrassReclass* reclass, int32_t nodata, float scale, RasterGrid* grid) {
  const GrassReclass* rc = nullptr;
  FILE* f = open_values(path, h, kind, reclass, grid != nullptr, &rc);
  if (!f) return -1;
  FileCloser closer{f};
  const size_t cols = static_cast<size_t>(h.cols);
  const double k = scale;
  if (kind == RASTER_KIND_GRASS_BINARY) {
    // The file must be able to hold the rows before the grid is sized from the header.
    const int64_t len = rasterio::file_length(f);
    if (len < 0 || static_cast<uint64_t>(len) < least_file_bytes(h)) return eof_error();
    if (h.compressed && check_row_table(f, data_path(path, rc), len, h) != 1) return -1;
    if (!raster_grid_allocate(grid, path, h.rows, h.cols)) return -1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double* out = grid->cells.get();
    return scan_binary(
        f, data_path(path, rc), h, rc, [&](int32_t g, size_t c, int32_t v, bool null) {
          out[static_cast<size_t>(g) * cols + c] = null ? nan : (k == 1.0 ? v : v * k);
        });
  }
  if (skip_ascii_header(f, kind) != 1) return -1;
  return rasterio::read_grid_values(f, path, h.rows, h.cols, nodata, scale, grid);
}

int grass_write_raster(const std::string& path, const void* cells, const RasterHeader& h,
                       int32_t code, int32_t nodata, int32_t type, int64_t* rounded) {
  if (rounded) *rounded = 0;
  // The text codes write an ARC ASCII grid (arc_ascii.h).
  if (code == GRASS_WRITE_GRASS_ASCII || code == GRASS_WRITE_ARC_ASCII)
    return arc_write_raster(path, cells, h, nodata, type);
  if (!raster_size_valid(h.rows, h.cols) || !cells || !cell_type_valid(type) || h.format < 0 ||
      h.format > 3) {
    report_error("Cannot write GRASS header file", nullptr);
    return -1;
  }
  // A cell file that links into another mapset takes the whole map there (grass_element_path);
  // a link out of a mapset to a file in no mapset's cell folder would scatter it.
  if (const std::string file = grass_map_file(path);
      file != path && in_cell_folder(path) && !in_cell_folder(file)) {
    report_error(text("Could not write %s: it links to %s, which is in no mapset's cell folder",
                      path.c_str(), file.c_str())
                     .c_str(),
                 nullptr);
    return -1;
  }
  RasterHeader hd = h;
  const BinaryValues value{cells, type, nodata};
  {
    // The stored width must hold every value: negative values take 4 bytes.
    const StoredValues stored =
        scan_stored(cells, type, static_cast<size_t>(h.rows) * h.cols, nodata);
    const int32_t lo = stored.lo, hi = stored.hi;
    if (rounded) *rounded = stored.rounded;
    hd.format = lo < 0 ? 3 : std::max(h.format, grass_value_bytes(hi, lo) - 1);
    if (grass_write_cellhd(path, hd) != 1) {
      report_error("Cannot write GRASS header file", nullptr);
      return -1;
    }
  }
  FILE* f = rasterio::open_file(path, "wb");
  if (!f) return open_write_failure(path);
  FileCloser closer{f};
  std::setvbuf(f, nullptr, _IOFBF, size_t{1} << 20);  // many rows per write
  const size_t rows = static_cast<size_t>(h.rows), cols = static_cast<size_t>(h.cols);
  std::vector<uint8_t> out;
  if (!h.compressed) {
    const int nb = hd.format + 1;
    out.resize(cols * nb);
    for (size_t r = rows; r-- > 0;) {
      uint8_t* p = out.data();
      for (size_t c = 0; c < cols; ++c, p += nb)
        rasterio::put_be(p, cell_bits(value(r * cols + c)), nb);
      std::fwrite(out.data(), 1, out.size(), f);
    }
  } else {
    const int64_t bound = static_cast<int64_t>(rows) * (4 * static_cast<int64_t>(cols) + 5) + 5;
    const int a = grass_value_bytes(bound, 0);
    std::vector<RowRuns> runs(rows);
    uint8_t buf[4];
    std::fputc(a, f);
    uint32_t address = static_cast<uint32_t>((rows + 1) * a + 1);
    rasterio::put_be(buf, address, a);
    std::fwrite(buf, 1, a, f);
    for (size_t g = 0; g < rows; ++g) {
      runs[g] = row_runs(value, (rows - 1 - g) * cols, cols);
      const uint64_t v = runs[g].v;
      address += static_cast<uint32_t>(1 + std::min<uint64_t>(v * cols, (v + 1) * runs[g].runs));
      rasterio::put_be(buf, address, a);
      std::fwrite(buf, 1, a, f);
    }
    out.reserve(cols * 5 + 1);
    for (size_t g = 0; g < rows; ++g) {
      const size_t base = (rows - 1 - g) * cols;
      const int v = runs[g].v;
      out.clear();
      out.push_back(static_cast<uint8_t>(v));
      uint8_t val[4];
      if (static_cast<uint64_t>(v + 1) * runs[g].runs < static_cast<uint64_t>(v) * cols) {
        size_t c = 0;
        while (c < cols) {
          int32_t x = value(base + c);
          size_t n = 1;
          while (c + n < cols && n < 255 && value(base + c + n) == x) ++n;
          out.push_back(static_cast<uint8_t>(n));
          rasterio::put_be(val, cell_bits(x), v);
          out.insert(out.end(), val, val + v);
          c += n;
        }
      } else {
        for (size_t c = 0; c < cols; ++c) {
          rasterio::put_be(val, cell_bits(value(base + c)), v);
          out.insert(out.end(), val, val + v);
        }
      }
      std::fwrite(out.data(), 1, out.size(), f);
    }
  }
  if (std::ferror(f)) return open_write_failure(path);
  if (write_null_file(path, value, rows, cols) != 1) return -1;
  GrassRange range;
  for (size_t i = 0, n = rows * cols; i < n; ++i)
    if (!value.null(i)) range.add(value(i));
  if (grass_write_support_files(path, range) != 1) return -1;
  return 1;
}
