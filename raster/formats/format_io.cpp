#include "raster/formats/format_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "raster/formats/raster_grid.h"
#include "runtime/error_report.h"
#include "runtime/safe_file.h"

namespace rasterio {

std::string text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

void report(const std::string& message, const char* module) {
  report_error(message.c_str(), module);
}

void log(const std::string& message) { log_text(message.c_str()); }

namespace {

// Why the open group of files refused the file just asked for its link, once; "" when it
// did not.
std::string refusal_of_group() {
  AtomicGroup* group = AtomicGroup::current();
  return group ? group->take_link_refusal() : std::string();
}

}  // namespace

int report_unwritable(const char* what, const std::string& file, const char* module) {
  const std::string refusal = refusal_of_group();
  if (!refusal.empty()) report(refusal, nullptr);
  else report(text("Could not open %s %s for writing.", what, file.c_str()), module);
  return -1;
}

int report_unwritable_map(const char* what, const std::string& file, const std::string& map,
                          bool header, const char* module) {
  const std::string refusal = refusal_of_group();
  if (!refusal.empty()) {
    report(refusal, nullptr);
    return -1;
  }
  report_unwritable(what, file, module);
  if (header)
    log(text("Header file for map %s could not be created, you may not have write access.\n",
             map.c_str()));
  else
    log(text("Raster map %s could not be created, you may not have write access.", map.c_str()));
  return -1;
}

size_t last_separator(const std::string& path) { return path.find_last_of("\\/"); }

std::string native_path(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

FILE* open_file(const std::string& path, const char* mode) {
  if (path.empty()) return nullptr;
  if (mode[0] == 'r') return open_regular_file(native_path(path), mode);
  return open_for_writing(native_path(path), mode);
}

int64_t file_length(FILE* f) {
  if (!f) return -1;
  off_t here = ftello(f);
  if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(f);
  if (fseeko(f, here, SEEK_SET) != 0) return -1;
  return end;
}

int path_kind(const std::string& path) {
  if (path.empty()) return -1;
  struct stat st;
  if (::stat(native_path(path).c_str(), &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

double be_double(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

float be_float(const uint8_t* p) {
  uint32_t v = be_uint(p, 4);
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

static inline bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool read_token(FILE* f, char* buf, size_t cap) {
  int c;
  do {
    c = getc_unlocked(f);
  } while (c != EOF && is_blank(c));
  if (c == EOF) {
    buf[0] = '\0';
    return false;
  }
  // A NUL byte, which no text token holds, ends the token and is taken: a run of them (the
  // hole of a sparse file) is not read through as one token.
  size_t n = 0;
  while (c != EOF && c != '\0' && !is_blank(c)) {
    if (n + 1 < cap) buf[n++] = static_cast<char>(c);
    c = getc_unlocked(f);
  }
  buf[n] = '\0';
  if (c != EOF && c != '\0') ungetc(c, f);
  return true;
}

void skip_line(FILE* f) {
  int c;
  do {
    c = getc_unlocked(f);
  } while (c != EOF && c != '\n');
}

int skip_header_keys(FILE* f, int (*value_tokens)(const char* token)) {
  char tok[21];
  for (;;) {
    off_t at = ftello(f);
    if (!read_token(f, tok, sizeof tok)) return 1;
    int n = value_tokens(tok);
    if (n == 0) {
      if (at < 0 || fseeko(f, at, SEEK_SET) != 0) {
        report("Error: problem seeking in grass ascii file", "GRASSDIRECT");
        return -1;
      }
      return 1;
    }
    char value[100];
    for (int i = 0; i < n; ++i)
      if (!read_token(f, value, sizeof value)) return 1;
  }
}

TokenReader::TokenReader(FILE* f) : f_(f), buf_(size_t{1} << 20, '\0') {}

bool TokenReader::refill() {
  if (eof_) return false;
  // Keep the unread tail at the front of the block.
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  if (len_ == buf_.size()) return false;
  const size_t n = std::fread(buf_.data() + len_, 1, buf_.size() - len_, f_);
  if (n == 0) eof_ = true;
  len_ += n;
  return n > 0;
}

bool TokenReader::next(const char** begin, const char** end) {
  for (;;) {
    while (pos_ < len_ && is_blank(static_cast<unsigned char>(buf_[pos_]))) ++pos_;
    if (pos_ < len_) break;
    pos_ = len_ = 0;
    if (!refill()) return false;
  }
  size_t e = pos_;
  for (;;) {
    while (e < len_ && !is_blank(static_cast<unsigned char>(buf_[e]))) ++e;
    if (e < len_ || eof_) break;
    // The token may go on in the next block.
    const size_t off = e - pos_;
    if (!refill()) break;
    e = pos_ + off;
  }
  *begin = buf_.data() + pos_;
  *end = buf_.data() + e;
  pos_ = e;
  return true;
}

// A token [b, e) that is a plain integer of up to 18 digits with an optional sign: read
// exactly, without the general conversion. False for any other token.
[[gnu::always_inline]] static inline bool scan_plain_integer(const char* b, const char* e,
                                                        double* out) {
  const char* p = b;
  bool neg = false;
  if (p < e && (*p == '-' || *p == '+')) neg = *p++ == '-';
  if (p >= e || e - p > 18) return false;
  int64_t v = 0;
  while (p < e && static_cast<unsigned>(*p - '0') < 10) v = v * 10 + (*p++ - '0');
  if (p != e) return false;
  *out = static_cast<double>(neg ? -v : v);
  return true;
}

bool parse_number(const char* b, const char* e, double* out) {
  if (scan_plain_integer(b, e, out)) return true;
  char tok[100];
  const size_t n = std::min<size_t>(static_cast<size_t>(e - b), sizeof tok - 1);
  std::memcpy(tok, b, n);
  tok[n] = '\0';
  return parse_double(tok, out);
}

int read_number(FILE* f, double* value) {
  if (!f) return 0;
  int c;
  do {
    c = getc_unlocked(f);
    if (c == EOF || c == 0xFF) return 0;
  } while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  char tok[100];
  size_t n = 0;
  while (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
    if (c == EOF || c == 0xFF) return 0;
    if (n + 1 < sizeof tok) tok[n++] = static_cast<char>(c);
    c = getc_unlocked(f);
  }
  tok[n] = '\0';
  double d = 0.0;
  if (!rasterio::parse_double(tok, &d)) d = 0.0;
  *value = d;
  return 1;
}

// A number token [b, e) without copying it: 0 when it does not begin with a number, 1 for a
// plain integer of up to 18 digits (exact), 2 for any other number (as parse_double reads the
// token's first 99 characters).
static inline int scan_number(const char* b, const char* e, double* out) {
  if (scan_plain_integer(b, e, out)) return 1;
  if (e - b > 99) e = b + 99;
  const char* p = b;
  if (p < e && *p == '+') ++p;
  double v = 0.0;
  auto r = std::from_chars(p, e, v);
  if (r.ec == std::errc::invalid_argument) return 0;
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: a negative exponent gives zero, anything else infinity.
    bool tiny = false;
    for (const char* x = p; x < r.ptr; ++x)
      if ((*x == 'e' || *x == 'E') && x + 1 < r.ptr && x[1] == '-') tiny = true;
    const bool minus = *p == '-';
    v = tiny ? (minus ? -0.0 : 0.0) : (minus ? -HUGE_VAL : HUGE_VAL);
  }
  *out = v;
  return 2;
}

// The bytes of [from, end) of f that hold data: the holes of a sparse file hold no values.
// The descriptor's offset is kept. end - from when the file system does not tell.
static int64_t data_bytes(FILE* f, int64_t from, int64_t end) {
  const int fd = fileno(f);
  const off_t keep = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_CUR);
  if (keep < 0) return end - from;
  int64_t bytes = 0;
  for (off_t at = from; at < end;) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) bytes = end - from;  // ENXIO: no data after at
      break;
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) {
      bytes += end - data;
      break;
    }
    bytes += std::min<int64_t>(hole, end) - data;
    at = hole;
  }
  (void)::lseek(fd, keep, SEEK_SET);
  return bytes;
}

int read_grid_values(FILE* f, const std::string& path, int32_t rows, int32_t cols, int32_t nodata,
                     float scale, RasterGrid* grid) {
  const size_t total = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  // Every cell takes a byte of the file at least: a header that declares more cells than the
  // rest of the file has bytes (its holes not counted) is not believed. A grid that merely
  // ends early reads as a partial grid.
  const int64_t at = std::ftell(f), end = file_length(f);
  const int64_t length = end < 0 || at < 0 || end < at ? end : at + data_bytes(f, at, end);
  if (length < 0 || at < 0 || length < at || static_cast<uint64_t>(length - at) < total) {
    report(text("Data Error: %s declares %d x %d cells; its %lld bytes of values cannot hold them",
                path.c_str(), rows, cols, static_cast<long long>(length < at ? 0 : length - at)),
           nullptr);
    return -1;
  }
  if (!raster_grid_allocate(grid, path, rows, cols)) return -1;
  const double dnodata = nodata, k = scale, nan = std::numeric_limits<double>::quiet_NaN();
  TokenReader tokens(f);
  const char *b, *e;
  bool fraction = false, nulls = false;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  double* out = grid->cells.get();
  for (size_t i = 0; i < total; ++i) {
    if (!tokens.next(&b, &e)) {
      // The cell being read takes the fill value; the cells after it are not read.
      report_error("Data Error: Unexpected EOF: Grid may only be partial.", nullptr);
      out[i] = nan;
      grid->read = i + 1;
      nulls = true;
      break;
    }
    double v;
    const int kind = scan_number(b, e, &v);
    if (kind == 0 || v == dnodata || v != v) {
      out[i] = nan;
      nulls = true;
      continue;
    }
    if (k != 1.0) v *= k;
    if (kind != 1 || k != 1.0) {
      fraction |= std::floor(v) != v;
      nulls |= v != v;
    }
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    out[i] = v;
  }
  grid->fraction = fraction;
  grid->stats = {lo, hi, nulls};
  grid->known = true;
  return 1;
}

std::string format_number(double x, int k) {
  if (!(x > -2147483648.0 && x < 2147483648.0)) {
    // Beyond the 32-bit integer part: the shortest fixed form that reads back exactly.
    char b[400];
    auto r = std::to_chars(b, b + sizeof b, x, std::chars_format::fixed);
    return std::string(b, r.ptr);
  }
  int32_t i = static_cast<int32_t>(x);
  double f = x - i;
  int n = 0;
  while (std::floor(f) != std::ceil(f) && n < k) {
    f *= 10.0;
    ++n;
  }
  int64_t d = static_cast<int64_t>(f);
  if (d == 0) return std::to_string(i);
  std::string out = x < 0 ? "-" : "";
  out += std::to_string(std::llabs(static_cast<long long>(i)));
  out += '.';
  std::string digits = std::to_string(std::llabs(static_cast<long long>(d)));
  if (static_cast<int>(digits.size()) < n) out.append(n - digits.size(), '0');
  out += digits;
  return out;
}

int print_number(FILE* stream, const char* format, double value, int max_digits) {
  std::fprintf(stream, format, format_number(value, max_digits).c_str());
  return 1;
}

void append_int(std::string& out, int32_t v) {
  char b[16];
  b[0] = ' ';
  auto r = std::to_chars(b + 1, b + sizeof b, v);
  out.append(b, r.ptr);
}

void append_float(std::string& out, float v) {
  char b[64];
  b[0] = ' ';
  auto r = std::to_chars(b + 1, b + sizeof b, v);
  out.append(b, r.ptr);
}

bool parse_double(const char* s, double* out) {
  const char* p = s;
  if (*p == '+') ++p;
  const char* end = p + std::strlen(p);
  double v = 0.0;
  auto r = std::from_chars(p, end, v);
  if (r.ec == std::errc::invalid_argument) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: a negative exponent gives zero, anything else infinity.
    bool neg = (*p == '-');
    bool tiny = false;
    for (const char* e = p; e < r.ptr; ++e)
      if ((*e == 'e' || *e == 'E') && e + 1 < r.ptr && e[1] == '-') tiny = true;
    v = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
  }
  *out = v;
  return true;
}

bool parse_int(const char* s, int32_t* out) {
  const char* p = s;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = (*p++ == '-');
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < 10000000000LL) v = v * 10 + (*p - '0');
    ++p;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace rasterio
