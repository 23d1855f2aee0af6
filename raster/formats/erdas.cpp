/*
 * Reads and writes ERDAS raster files: a 128-byte header, then for each line the rows of the bands
 * one after another, with values of 4, 8 or 16 bits. The header is decoded first, because its
 * packing, band count and byte order decide how the bytes behind it are read. scan_band then walks
 * the lines in order and hands the values of one band to a callback, which stores them, scales
 * them or keeps their extremes. erdas_read_stored goes round that loop and reads 8-bit and 16-bit
 * rows straight into the layer. File lines run north to south and are numbered from 1, while
 * layers hold the south row first, so code that fills or writes a layer reverses the rows.
 */
#include "raster/formats/erdas.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "raster/formats/format_io.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"

using rasterio::text;

namespace {

const char* kModule = "ERDAS";

// Goes through memcpy, so p may point at an offset that is not aligned for T.
template <class T>
T get_le(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the machine is little-endian, as the files are written
  return v;
}

template <class T>
void put_le(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Bytes of a row of one band, and the values a number of those bytes yields.
uint64_t row_bytes(const ErdasHeader& h, int32_t line) {
  // Widened before the arithmetic, so twice the largest 32-bit column count still fits. In 4-bit
  // files two lines share their bytes when the width is odd: 5 columns take 3 bytes on an odd line
  // and 2 on an even one, 10 half-bytes in all.
  const uint64_t c = static_cast<uint64_t>(h.cols);
  if (h.packing == 2) return 2 * c;
  if (h.packing == 1) return (line % 2 == 1) ? (c + 1) / 2 : c / 2;
  return c;
}

int64_t values_from(const ErdasHeader& h, int32_t line, uint64_t got) {
  const int64_t c = h.cols;
  int64_t v;
  if (h.packing == 2) v = static_cast<int64_t>(got / 2);
  else if (h.packing == 1)
    v = static_cast<int64_t>(2 * got) + ((c % 2 == 1 && line % 2 == 0) ? 1 : 0);
  else v = static_cast<int64_t>(got);
  return v < c ? v : c;
}

// Calls f(i, value) for the n integer values of cells from element begin on, the cell type
// chosen once rather than per value.
template <class F>
void for_each_int(const void* cells, int32_t type, size_t begin, size_t n, F f) {
  switch (type) {
    case RASTER_INT8:
      for (size_t i = 0; i < n; ++i)
        f(i, static_cast<int32_t>(static_cast<const int8_t*>(cells)[begin + i]));
      break;
    case RASTER_INT16:
      for (size_t i = 0; i < n; ++i)
        f(i, static_cast<int32_t>(static_cast<const int16_t*>(cells)[begin + i]));
      break;
    // Other cell types take the slower general reader, which looks at the type again for every
    // value.
    default:
      for (size_t i = 0; i < n; ++i)
        f(i, static_cast<int32_t>(cell_read_int(cells, type, begin + i)));
      break;
  }
}

// Closes the stream on every way out of the scope that owns it, so the early error returns need no
// fclose of their own. A null stream is left alone.
struct Closer {
  FILE* f;
  ~Closer() {
    if (f) std::fclose(f);
  }
};

// Reads band `band` of every line; calls put(line, col, value) for its values.
// band_reader selects the messages of the band reader (module word and log lines).
template <class Put>
int scan_band(const std::string& path, int32_t band, ErdasHeader* h, bool band_reader, Put put) {
  FILE* f = erdas_open_read(path);
  if (!f) return -1;
  // The buffer has to be set before the first read from the stream, hence its place ahead of the
  // header.
  std::setvbuf(f, nullptr, _IOFBF, size_t{1} << 20);  // whole rows per read, not one call a row
  Closer closer{f};
  const char* module = band_reader ? kModule : nullptr;
  if (erdas_read_header(f, h) != 1) {
    std::string m =
        text("Raster file %s does not contain a valid ERDAS header record.", path.c_str());
    rasterio::report(m, module);
    if (band_reader) rasterio::log(m);
    return -1;
  }
  // Bands count from 1. The test has to wait for the header, which is where the number of bands
  // comes from.
  if (band < 1 || band > h->bands) {
    std::string m = text("Cannot read band %d from ERDAS file %s, with %d bands.", band,
                         path.c_str(), h->bands);
    rasterio::report(m, module);
    if (band_reader) rasterio::log(m);
    return -1;
  }
  const int64_t len = rasterio::file_length(f);
  // The bytes behind the 128-byte header; a file that ends within or right after it has none.
  const uint64_t avail = len > 128 ? static_cast<uint64_t>(len - 128) : 0;
  // Takes values, not bytes, so callers convert with values_from first. It returns -1 so that a
  // caller can report and leave in one statement.
  auto short_row = [&](int64_t got, int32_t line) {
    rasterio::report(text("Read Error: %d of %d pixels read from row %d from file %s",
                          static_cast<int>(got), h->cols, line, path.c_str()),
                     module);
    rasterio::log(text("Error reading file %s.", path.c_str()));
    return -1;
  };
  // A file too short for its first line is refused before any buffer is sized from it.
  if (row_bytes(*h, 1) > avail) return short_row(values_from(*h, 1, avail), 1);
  std::vector<uint8_t> row;
  try {
    // Wide enough for both layouts: 16-bit rows use 2 x cols bytes, and erdas_unpack_4bit uses
    // cols + 1 bytes for values plus up to (cols + 1) / 2 for the packed bytes behind them. With 5
    // columns these are 10 and 9 of the 24 bytes.
    row.resize(4 * static_cast<size_t>(h->cols) + 4);
  } catch (const std::bad_alloc&) {
    rasterio::report(text("Memory Error: Could not allocate %d bytes for row buffer", h->cols + 1),
                     kModule);
    rasterio::log(
        "Memory allocation error - try closing applications or increasing virtual memory.");
    return -1;
  }
  const bool swapped = h->native_order == 0;
  // Outlives the loop passes because erdas_unpack_4bit leaves a half-byte here on one line and
  // picks it up on a later one.
  int32_t kept = 0;
  for (int32_t line = 1; line <= h->rows; ++line) {
    // Rows of the other bands are read as well, since that is what moves the stream on to the
    // wanted one.
    for (int32_t b = 1; b <= h->bands; ++b) {
      const uint64_t want = row_bytes(*h, line);
      uint64_t got;
      if (h->packing == 1)
        got = static_cast<uint64_t>(erdas_unpack_4bit(row.data(), h->cols, line, f, &kept));
      else got = std::fread(row.data(), 1, want, f);
      // Tested before the band is compared, so a row cut short in another band also ends the scan.
      // The callback has by then seen the earlier lines, and whatever it filled is only partly
      // filled.
      if (got < want) return short_row(values_from(*h, line, got), line);
      if (b != band) continue;
      const uint8_t* p = row.data();
      const int32_t cols = h->cols;
      // One loop per value form, so the form is not tested for every value.
      if (h->packing != 2) {
        for (int32_t c = 0; c < cols; ++c) put(line, c, uint32_t{p[c]});
      } else if (swapped) {
        // Values follow the byte order found for the header. Here the first byte is the high one:
        // 01 2C gives 1 x 256 + 44 = 300.
        for (int32_t c = 0; c < cols; ++c)
          put(line, c, static_cast<uint32_t>(p[2 * c] << 8 | p[2 * c + 1]));
      } else {
        for (int32_t c = 0; c < cols; ++c)
          put(line, c, static_cast<uint32_t>(p[2 * c + 1] << 8 | p[2 * c]));
      }
    }
  }
  return 1;
}

// The band reader's messages for a file it cannot read; -1.
int band_failure(const std::string& path, int32_t band) {
  // Runs the whole scan again with a callback that does nothing, just for its messages. The scan's
  // own result is dropped, so the answer is -1 even if this pass finds no fault.
  ErdasHeader h;
  scan_band(path, band, &h, true, [](int32_t, int32_t, uint32_t) {});
  return -1;
}

// Reads the bytes of the n buffers from offset at on, resuming after a short read; false at
// the end of the file or on an error.
bool read_scattered(int fd, off_t at, iovec* iov, int n) {
  // Moves through the caller's array and alters its entries, so the array must be filled anew
  // before another call. With two buffers of 100 bytes and 150 bytes read, the first is dropped
  // and the second goes on at byte 50 with 50 left.
  while (n > 0) {
    const ssize_t got = ::preadv(fd, iov, n, at);
    // A signal that arrives before any byte was read is no failure; the same read is made again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size_t left = static_cast<size_t>(got);
    // n is tested first, so iov is not looked at once the last buffer is full.
    for (; n > 0 && left >= iov->iov_len; ++iov, --n) left -= iov->iov_len;
    if (n > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

// The extremes of n stored values, widened into lo and hi; swapped values are put in the
// machine's order first. One loop per value form.
template <class T>
void stored_extremes(T* v, size_t n, bool swap, uint32_t* lo, uint32_t* hi) {
  // T is unsigned, so these starting values give way to the first value seen.
  T a = std::numeric_limits<T>::max(), b = 0;
  if (sizeof(T) == 2 && swap) {
    // The swapped value is written back, so the buffer ends in the machine's order and a second
    // pass over it would undo that. 0x1234 becomes 0x3400 | 0x12 = 0x3412.
    for (size_t i = 0; i < n; ++i) {
      const T x = static_cast<T>((v[i] & 0xFF) << 8 | v[i] >> 8);
      v[i] = x;
      a = x < a ? x : a;
      b = x > b ? x : b;
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      a = v[i] < a ? v[i] : a;
      b = v[i] > b ? v[i] : b;
    }
  }
  *lo = std::min<uint32_t>(*lo, a);
  *hi = std::max<uint32_t>(*hi, b);
}

}  // namespace

// The zeroed fields mean 8-bit packing but no bands, rows or columns, so the header is not valid
// until those are filled in. Version 4 and the native order stand unless reading the file changes
// them.
int erdas_init_header(ErdasHeader* h) {
  std::memset(h, 0, sizeof *h);
  h->magic[0] = ' ';
  h->magic[5] = ' ';
  h->version = 4;
  h->native_order = 1;
  return 1;
}

// Reports and logs a failure itself, so callers just return on null. The caller closes the stream.
FILE* erdas_open_read(const std::string& path) {
  FILE* f = rasterio::open_file(path, "rb");
  if (!f) {
    rasterio::report(text("Could not open ERDAS raster file %s for reading.", path.c_str()),
                     kModule);
    rasterio::log(
        text("Raster file %s does not exist or you do not have read access.", path.c_str()));
  }
  return f;
}

// Returns 1 or 0. erdas_check_byte_order uses it to recognise the byte order too, so a change to
// these limits also changes which files are taken as swapped.
int erdas_header_valid(const ErdasHeader& h) {
  if (h.packing < 0 || h.packing > 2) return 0;
  if (h.bands < 1 || h.cols < 1 || h.rows < 1) return 0;
  if (h.map_type < 0 || h.classes < 0 || h.area_unit < 0) return 0;
  // Written as negated comparisons so that NaN, which fails every comparison, is refused along
  // with negative numbers. Zero passes.
  if (!(h.area_per_pixel >= 0.0f) || !(h.pixel_width >= 0.0f) || !(h.pixel_height >= 0.0f))
    return 0;
  // The cells of a band must be countable in 32 bits.
  if (!raster_size_valid(h.rows, h.cols)) return 0;
  return 1;
}

// Reverses the bytes in place by swapping from both ends: for 4 bytes, 0 with 3 and 1 with 2.
// Other sizes than 2 and 4 are left untouched and give -1.
int erdas_swap_bytes(void* address, int size) {
  if (size != 2 && size != 4) {
    report_error("Invalid number of bytes to swap in convert buffer", kModule);
    return -1;
  }
  uint8_t* p = static_cast<uint8_t*>(address);
  for (int i = 0; i < size / 2; ++i) std::swap(p[i], p[size - 1 - i]);
  return 1;
}

// Each size must match the width of its field. The magic is text and has no byte order, while
// version and native_order are not stored as numbers in the file, so these stay as they are. A
// second call restores the header.
void erdas_swap_header(ErdasHeader* h) {
  erdas_swap_bytes(&h->packing, 2);
  erdas_swap_bytes(&h->bands, 2);
  erdas_swap_bytes(&h->cols, 4);
  erdas_swap_bytes(&h->rows, 4);
  erdas_swap_bytes(&h->x_start, 4);
  erdas_swap_bytes(&h->y_start, 4);
  erdas_swap_bytes(&h->map_type, 2);
  erdas_swap_bytes(&h->classes, 2);
  erdas_swap_bytes(&h->area_unit, 2);
  erdas_swap_bytes(&h->area_per_pixel, 4);
  erdas_swap_bytes(&h->map_x, 4);
  erdas_swap_bytes(&h->map_y, 4);
  erdas_swap_bytes(&h->pixel_width, 4);
  erdas_swap_bytes(&h->pixel_height, 4);
}

// A header that makes no sense as read is taken to be in the other order: a packing of 2 stored as
// 00 02 reads as 512, outside 0 to 2. Returns 1 when nothing was changed and 0 after a swap, which
// does not say that the swapped header is valid; the caller has to test it again.
int erdas_check_byte_order(ErdasHeader* h) {
  if (erdas_header_valid(*h)) return 1;
  erdas_swap_header(h);
  h->native_order = 0;
  return 0;
}

// Expects the stream at the start of the file and leaves it at byte 128, where the first line
// begins. Gives -1 for a short read, 0 when the header is valid in neither byte order and 1
// otherwise, so callers compare with 1.
int erdas_read_header(FILE* f, ErdasHeader* h) {
  erdas_init_header(h);
  uint8_t b[128];
  if (!f || std::fread(b, 1, sizeof b, f) != sizeof b) return -1;
  std::memcpy(h->magic, b, 6);
  // Fields are picked out by offset instead of copying the block onto the struct, whose padding
  // need not match the file.
  h->packing = get_le<int16_t>(b + 6);
  h->bands = get_le<int16_t>(b + 8);
  h->cols = get_le<int32_t>(b + 16);
  h->rows = get_le<int32_t>(b + 20);
  h->x_start = get_le<int32_t>(b + 24);
  h->y_start = get_le<int32_t>(b + 28);
  h->map_type = get_le<int16_t>(b + 88);
  h->classes = get_le<int16_t>(b + 90);
  h->area_unit = get_le<int16_t>(b + 106);
  h->area_per_pixel = get_le<float>(b + 108);
  h->map_x = get_le<float>(b + 112);
  h->map_y = get_le<float>(b + 116);
  h->pixel_width = get_le<float>(b + 120);
  h->pixel_height = get_le<float>(b + 124);
  // A magic that does not begin with HEAD keeps version 4 from erdas_init_header.
  if (std::memcmp(h->magic, "HEAD", 4) == 0) {
    if (std::memcmp(h->magic, "HEADER", 6) == 0) h->version = 3;
    else if (std::memcmp(h->magic, "HEAD74", 6) == 0) h->version = 4;
    else h->version = 5;
  }
  erdas_check_byte_order(h);
  return erdas_header_valid(*h);
}

// Writes the low byte first whatever native_order says. Bytes that belong to no field stay zero.
int erdas_write_header(FILE* f, const ErdasHeader& h) {
  uint8_t b[128] = {};
  std::memcpy(b, h.magic, 6);
  put_le(b + 6, h.packing);
  put_le(b + 8, h.bands);
  put_le(b + 16, h.cols);
  put_le(b + 20, h.rows);
  put_le(b + 24, h.x_start);
  put_le(b + 28, h.y_start);
  put_le(b + 88, h.map_type);
  put_le(b + 90, h.classes);
  put_le(b + 106, h.area_unit);
  put_le(b + 108, h.area_per_pixel);
  put_le(b + 112, h.map_x);
  put_le(b + 116, h.map_y);
  put_le(b + 120, h.pixel_width);
  put_le(b + 124, h.pixel_height);
  return std::fwrite(b, 1, sizeof b, f) == sizeof b ? 1 : -1;
}

// Folds the 0 of an invalid header into -1, so callers see just two results.
int erdas_read_header_file(const std::string& path, ErdasHeader* h) {
  FILE* f = erdas_open_read(path);
  if (!f) return -1;
  int r = erdas_read_header(f, h);
  std::fclose(f);
  return r == 1 ? 1 : -1;
}

int erdas_get_georef(const std::string& path, RasterHeader* rh) {
  ErdasHeader h;
  if (erdas_read_header_file(path, &h) != 1) return -1;
  erdas_header_georef(h, rh);
  return 1;
}

void erdas_header_georef(const ErdasHeader& h, RasterHeader* rh) {
  init_raster_header(rh);
  rh->projection = h.map_type;
  rh->zone = 0;
  // The map coordinates are those of the centre of the upper-left pixel.
  const double pw = h.pixel_width, ph = h.pixel_height;
  // Half a pixel leads from the centre to the outer edge. With map_x 100, map_y 200, 10 x 10
  // pixels, 4 rows and 5 columns: north 205, south 165, west 95, east 145. A pixel size of 0 is
  // valid in the header and gives an extent of 0.
  rh->north = h.map_y + ph / 2;
  rh->south = rh->north - h.rows * ph;
  rh->west = h.map_x - pw / 2;
  rh->east = rh->west + h.cols * pw;
  rh->ew_resolution = h.pixel_width;
  rh->ns_resolution = h.pixel_height;
  rh->rows = h.rows;
  rh->cols = h.cols;
  rh->format = 0;
  rh->compressed = 0;
  rh->float_flag = 0;
}

int erdas_unpack_4bit(uint8_t* row, int32_t cols, int32_t line, FILE* f, int32_t* kept) {
  const bool odd_width = cols % 2 == 1;
  const bool odd_line = line % 2 == 1;
  const size_t nb = odd_line ? (static_cast<size_t>(cols) + 1) / 2 : static_cast<size_t>(cols) / 2;
  // The packed bytes sit in the same buffer behind the values, so row needs cols + 1 + (cols + 1)
  // / 2 bytes. At most cols values are written, which never reaches them.
  uint8_t* packed = row + cols + 1;
  const size_t got = std::fread(packed, 1, nb, f);
  size_t out = 0;
  if (odd_width && !odd_line) row[out++] = static_cast<uint8_t>(*kept & 0x0F);
  for (size_t i = 0; i < got; ++i) {
    const uint8_t byte = packed[i];
    row[out++] = byte & 0x0F;
    if (out < static_cast<size_t>(cols)) row[out++] = byte >> 4;
    else *kept = byte >> 4;
  }
  return static_cast<int>(got);
}

int erdas_read_min_max(const std::string& path, int32_t band, int32_t* min, int32_t* max,
                       float scale) {
  ErdasHeader h;
  rasterio::ValueRange range;
  // Each value is scaled in double and brought into 32 bits before it is compared, so the extremes
  // are those of the scaled values. min and max are set only when the whole band was read.
  int r = scan_band(path, band, &h, false, [&](int32_t, int32_t, uint32_t v) {
    range.add(saturate_to_int32(v * static_cast<double>(scale)));
  });
  if (r != 1) return -1;
  *min = range.lo;
  *max = range.hi;
  return 1;
}

int erdas_read_band(const std::string& path, int32_t band, ErdasHeader* h, void* cells, float scale,
                    int32_t type) {
  if (!cells || !cell_type_valid(type)) return -1;
  ErdasHeader local;
  // The callback needs rows and columns for its index, so a header is kept even when the caller
  // wants none. scan_band fills it before the first value arrives.
  if (!h) h = &local;
  return scan_band(path, band, h, true, [&](int32_t line, int32_t c, uint32_t v) {
    const size_t index =
        static_cast<size_t>(h->rows - line) * static_cast<size_t>(h->cols) + static_cast<size_t>(c);
    cell_store(cells, type, index, saturate_to_int32(v * static_cast<double>(scale)));
  });
}

int erdas_check_length(const std::string& path, int32_t band, const ErdasHeader& header) {
  const ErdasHeader& h = header;
  FILE* f = rasterio::open_file(path, "rb");
  const int64_t len = rasterio::file_length(f);
  if (f) std::fclose(f);
  // Odd and even lines can differ in length, so they are counted in pairs. 3 rows of 5 columns at
  // 4 bits take (3 + 2) + 3 = 8 bytes a band, 136 with the header for one band. A longer file is
  // accepted.
  const uint64_t pairs = static_cast<uint64_t>(h.rows) / 2, odd = static_cast<uint64_t>(h.rows) % 2;
  const uint64_t need =
      128 + static_cast<uint64_t>(h.bands) *
                (pairs * (row_bytes(h, 1) + row_bytes(h, 2)) + odd * row_bytes(h, 1));
  if (len >= 0 && static_cast<uint64_t>(len) >= need) return 1;
  return band_failure(path, band);
}

int erdas_read_grid(const std::string& path, int32_t band, float scale, RasterGrid* grid) {
  ErdasHeader h;
  if (erdas_read_header_file(path, &h) != 1) return band_failure(path, band);
  // The grid is sized from the header only when the file holds every line of every band.
  if (erdas_check_length(path, band, h) != 1) return -1;
  const size_t cols = static_cast<size_t>(h.cols);
  const double k = scale;
  // The extremes of the stored values, kept while reading: the raw values' extremes scaled,
  // as scaling and truncation keep (or, for a negative scale, reverse) their order.
  uint32_t lo = UINT32_MAX, hi = 0;
  int r;
  if (k == 1.0) {
    // The values (at most 16 bits) as they are: the integer form.
    if (!raster_grid_allocate_ints(grid, path, h.rows, h.cols)) return -1;
    int32_t* out = grid->ints.get();
    r = scan_band(path, band, &h, true, [&](int32_t line, int32_t c, uint32_t v) {
      out[static_cast<size_t>(line - 1) * cols + static_cast<size_t>(c)] = static_cast<int32_t>(v);
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    });
  } else {
    if (!raster_grid_allocate(grid, path, h.rows, h.cols)) return -1;
    double* out = grid->cells.get();
    r = scan_band(path, band, &h, true, [&](int32_t line, int32_t c, uint32_t v) {
      out[static_cast<size_t>(line - 1) * cols + static_cast<size_t>(c)] =
          saturate_to_int32(v * k);
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    });
  }
  if (r != 1) return r;
  // The swap serves a negative scale: stored extremes 2 and 10 with scale -1 become -2 and -10,
  // which then change places. The statistics are set only after a complete read.
  double a = k == 1.0 ? lo : saturate_to_int32(lo * k),
         b = k == 1.0 ? hi : saturate_to_int32(hi * k);
  if (a > b) std::swap(a, b);
  grid->stats = {a, b, false};
  grid->known = true;
  return 1;
}

// 4-bit values have no cell type of their own, so they give -1 and erdas_read_stored refuses them.
int32_t erdas_stored_type(const ErdasHeader& h) {
  if (h.packing == 2) return RASTER_INT16;
  return h.packing == 0 ? RASTER_INT8 : -1;
}

int erdas_read_stored(const std::string& path, int32_t band, const ErdasHeader& h, void* cells,
                      uint32_t* lo, uint32_t* hi) {
  const int32_t type = erdas_stored_type(h);
  if (!cells || type < 0 || band < 1 || band > h.bands) return band_failure(path, band);
  FILE* f = erdas_open_read(path);
  if (!f) return -1;
  Closer closer{f};
  // The stream only opens and closes the file; the data is read through the descriptor at explicit
  // offsets, so the stream's position and buffer play no part.
  const int fd = fileno(f);
  const size_t width = type == RASTER_INT16 ? 2 : 1;
  const size_t rows = static_cast<size_t>(h.rows), line = static_cast<size_t>(h.cols) * width;
  const size_t stride = line * static_cast<size_t>(h.bands);  // from a line of the band to the next
  // The lines of a one-band file follow each other: as many per read as fill about a level-2
  // cache, whose values are then scanned while they are in it. A line of a band among others
  // is read alone.
  constexpr size_t kBatchBytes = size_t{256} << 10;
  // Lines of 1000 bytes give 262144 / 1000 = 262 per read. A line longer than the batch size still
  // gets one, and preadv takes no more than IOV_MAX buffers.
  const size_t batch = h.bands == 1 ? std::clamp<size_t>(kBatchBytes / line, 1, IOV_MAX) : 1;
  std::vector<iovec> iov(batch);
  uint8_t* out = static_cast<uint8_t*>(cells);
  const bool swap = width == 2 && h.native_order == 0;
  uint32_t a = UINT32_MAX, b = 0;
  for (size_t first = 0; first < rows; first += batch) {
    // The last batch may be smaller. The buffers are set up anew each time because read_scattered
    // changes them.
    const size_t n = std::min(batch, rows - first);
    // File line first + i is layer row rows - 1 - (first + i).
    for (size_t i = 0; i < n; ++i) iov[i] = {out + (rows - 1 - first - i) * line, line};
    // Header, then whole lines of all bands, then the bands ahead of this one. For 100 columns of
    // 8 bits, 3 bands, band 2 and first = 4: 128 + 4 x 300 + 100 = 1428.
    const off_t at =
        static_cast<off_t>(128 + first * stride + static_cast<size_t>(band - 1) * line);
    if (!read_scattered(fd, at, iov.data(), static_cast<int>(n))) return band_failure(path, band);
    // The batch lies in memory as one block because its buffers are neighbouring rows, filled from
    // the top row down. With 10 rows, the first 4 lines fill rows 9 to 6, so the block starts at
    // row 6.
    uint8_t* low = out + (rows - first - n) * line;  // the n rows just read, in memory order
    if (width == 2) stored_extremes(reinterpret_cast<uint16_t*>(low), n * line / 2, swap, &a, &b);
    else stored_extremes(low, n * line, false, &a, &b);
  }
  *lo = a;
  *hi = b;
  return 1;
}

int erdas_write_from_raster(const std::string& path, const RasterHeader& rh, const void* cells,
                            int32_t code, int32_t type) {
  if (!cells || !raster_size_valid(rh.rows, rh.cols)) return -1;
  ErdasHeader h;
  erdas_init_header(&h);
  h.packing = code == ERDAS_WRITE_16BIT ? 2 : 0;
  h.bands = 1;
  h.cols = rh.cols;
  h.rows = rh.rows;
  h.map_type = static_cast<int16_t>(rh.projection);
  // The reverse of erdas_header_georef: the header holds the centre of the upper-left pixel, so a
  // west edge of 95 with 10-wide pixels is stored as 100.
  h.map_x = static_cast<float>(rh.west + rh.ew_resolution / 2);
  h.map_y = static_cast<float>(rh.north - rh.ns_resolution / 2);
  h.pixel_width = static_cast<float>(rh.ew_resolution);
  h.pixel_height = static_cast<float>(rh.ns_resolution);
  int32_t largest = cell_read_int(cells, type, 0), smallest = largest;
  for_each_int(cells, type, 0, static_cast<size_t>(rh.rows) * rh.cols, [&](size_t, int32_t v) {
    largest = std::max(largest, v);
    smallest = std::min(smallest, v);
  });
  // ERDAS values are unsigned: a negative value would come back as another number.
  if (smallest < 0) {
    rasterio::report(text("Cannot write raster with negative values (min = %d) as ERDAS file %s.",
                          smallest, path.c_str()),
                     nullptr);
    return -1;
  }
  return erdas_write_raster(path, &h, cells, largest, type);
}

// Changes the caller's header: magic, bands, classes and, where the cell type calls for it,
// packing. The type settles the stored width: 16-bit cells force two bytes, 8-bit cells take two
// only if the header already asks for 16 bits, and other types are refused.
int erdas_write_raster(const std::string& path, ErdasHeader* h, const void* cells, int32_t largest,
                       int32_t type) {
  std::memcpy(h->magic, "HEAD74", 6);
  h->bands = 1;
  int size;
  if (type == RASTER_INT16) {
    size = 2;
    if (h->packing != 2)
      rasterio::log(text("ERDAS raster file %s is written as a 16-bit raster to accomodate data.",
                         path.c_str()));
    h->packing = 2;
  } else if (type == RASTER_INT8) {
    if (h->packing == 1) {
      rasterio::log(text("ERDAS raster file %s is written as an 8-bit raster.", path.c_str()));
      h->packing = 0;
    }
    size = h->packing == 2 ? 2 : 1;
  } else {
    rasterio::report(text("Attempt to write raster with max value = %d as 16-bit ERDAS file %s.",
                          largest, path.c_str()),
                     nullptr);
    rasterio::log(
        text("Could not create ERDAS raster file %s with data values larger than 16-bits.",
             path.c_str()));
    return -1;
  }
  // Set ahead of the validity test, which looks at classes too.
  h->classes = static_cast<int16_t>(largest);
  if (!cells || !erdas_header_valid(*h) || largest < 0) {
    std::string m = text("Attempt to write raster file %s with invalid ERDAS header record failed.",
                         path.c_str());
    rasterio::report(m, kModule);
    rasterio::log(m);
    return -1;
  }
  // Opening for writing empties an existing file, so it waits until the type and header checks
  // have passed.
  FILE* f = rasterio::open_file(path, "wb");
  if (!f) return rasterio::report_unwritable_map("file", path, path, false, kModule);
  Closer closer{f};
  std::setvbuf(f, nullptr, _IOFBF, size_t{1} << 20);
  if (erdas_write_header(f, *h) != 1) {
    rasterio::report(text("Outputting header to file: %s.", path.c_str()), nullptr);
    return -1;
  }
  const size_t cols = static_cast<size_t>(h->cols);
  std::vector<uint8_t> row(cols * size);
  // Runs from rows - 1 down to 0, as the file begins with the north row, which the layer holds
  // last. The test comes before the decrement takes effect, so the unsigned counter ends the loop
  // at 0 instead of wrapping into another pass.
  for (size_t r = static_cast<size_t>(h->rows); r-- > 0;) {
    uint8_t* p = row.data();
    if (size == 2) {
      for_each_int(cells, type, r * cols, cols, [p](size_t c, int32_t v) {
        // Low byte first, matching the header's order: 300 is stored as 44 and 1.
        p[2 * c] = static_cast<uint8_t>(v);
        p[2 * c + 1] = static_cast<uint8_t>(v / 256);
      });
    } else {
      for_each_int(cells, type, r * cols, cols,
                   [p](size_t c, int32_t v) { p[c] = static_cast<uint8_t>(v); });
    }
    if (std::fwrite(row.data(), 1, row.size(), f) != row.size())
      return rasterio::report_unwritable("file", path, kModule);
  }
  return 1;
}
