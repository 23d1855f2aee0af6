// Byte-level and text-level helpers shared by the raster file readers and writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/non_copyable.h"

struct RasterGrid;

namespace rasterio {

// printf-style formatting into a string (messages carry paths of any length).
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports an error through the error reporter; module may be null.
void report(const std::string& message, const char* module);
void log(const std::string& message);

// Reports that a writer could not open or write `file`, a `what` ("header file", "null
// file", ...): "Could not open <what> <file> for writing."; -1. A file that the open group of
// files refused for its link (AtomicGroup::take_link_refusal) is reported by that reason
// alone.
int report_unwritable(const char* what, const std::string& file, const char* module);
// The same for a file that makes the map at `map`, and the log line that the map's header
// (header) or its cells could not be created.
int report_unwritable_map(const char* what, const std::string& file, const std::string& map,
                          bool header, const char* module);

// The least and the greatest of the values added; any is false until the first.
struct ValueRange {
  int32_t lo = 0, hi = 0;
  bool any = false;
  void add(int32_t v) {
    if (!any) {
      lo = hi = v;
      any = true;
    } else if (v < lo) {
      lo = v;
    } else if (v > hi) {
      hi = v;
    }
  }
};

// Position of the last folder separator ('\' or '/'), or npos.
size_t last_separator(const std::string& path);

// The path with every backslash turned into a slash.
std::string native_path(const std::string& path);

// Opens a path with either separator; backslashes are folder separators.
FILE* open_file(const std::string& path, const char* mode);

// Length of an open file in bytes, or -1; the position is kept.
int64_t file_length(FILE* f);

// Whole-file stat: 1 folder, 0 other file, -1 missing.
int path_kind(const std::string& path);

// Big-endian values.
inline uint32_t be_uint(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
inline int32_t be_int(const uint8_t* p, int n) {
  uint32_t v = be_uint(p, n);
  if (n > 0 && n < 4 && (p[0] & 0x80)) v |= ~uint32_t{0} << (8 * n);
  return static_cast<int32_t>(v);
}
inline void put_be(uint8_t* p, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}
double be_double(const uint8_t* p);
float be_float(const uint8_t* p);

// Reads one whitespace-delimited token from a stream; at most cap - 1 characters are kept
// (the rest of a longer token is consumed and dropped); a NUL byte ends a token and is
// consumed (a token of a NUL alone is empty). Returns false at end of file before a token.
bool read_token(FILE* f, char* buf, size_t cap);

// Skips the rest of the current line.
void skip_line(FILE* f);

// Moves an open text stream past its leading header keys: value_tokens(token) gives how many
// value tokens follow a key (0: no key, which ends the header and is read again next).
// 1, or -1 after reporting when the stream cannot move back.
int skip_header_keys(FILE* f, int (*value_tokens)(const char* token));

// Whitespace-delimited tokens of a stream from its current position, read in large blocks:
// the fast path of the grid readers. A token longer than the block is cut at the block size.
class TokenReader : NonCopyable {
 public:
  explicit TokenReader(FILE* f);
  // The next token (valid until the next call); false at end of file.
  bool next(const char** begin, const char** end);

 private:
  bool refill();
  FILE* f_;
  std::string buf_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// A number token [begin, end) in the C locale: a plain integer exactly, any other form as
// parse_double. False when the token does not begin with a number.
bool parse_number(const char* begin, const char* end, double* out);

// Reads one whitespace-delimited number of a text header (a token that is no number reads as
// 0); 0 at end of file (a number must be followed by white space) or for a null stream,
// else 1.
int read_number(FILE* stream, double* value);

// Leading-number conversions in the C locale. parse_double gives false when the text does
// not begin with a number; parse_int when it does not begin with an integer (the value is
// clamped to 32 bits).
bool parse_double(const char* s, double* out);
bool parse_int(const char* s, int32_t* out);

// The value with the fewest fraction digits (at most max_digits) that hold it, truncated: the
// numbers of the text headers.
std::string format_number(double value, int max_digits);
// Writes format_number(value) through a format holding one "%s".
int print_number(FILE* stream, const char* format, double value, int max_digits);
// Grid values of the text grids, each after one space: an integer, or the shortest text that
// reads back as the same float.
void append_int(std::string& out, int32_t v);
void append_float(std::string& out, float v);

// The values of a text grid from the stream's position, read once into the grid (rows x cols
// of it sized here), north row first, scaled; no-data values and tokens that are no number are
// NaN, and the grid keeps its stats and whether a value has a fraction. A grid that ends early
// reports "Data Error: Unexpected EOF: Grid may only be partial."; the cell being read is NaN,
// grid->read counts the cells up to it and the rest are not written. 1, or -1 when the memory
// cannot be had or when the rest of the file (of path) has fewer bytes than cells, its holes
// not counted: "Data Error: ..." naming the sizes, before any memory is taken.
int read_grid_values(FILE* f, const std::string& path, int32_t rows, int32_t cols, int32_t nodata,
                     float scale, RasterGrid* grid);

}  // namespace rasterio
