// Table files of global variables: tab-separated text and little-endian binary tables read
// directly, and the writer of both.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/marbo_model.h"
#include "lang/model_parse_state.h"
#include "lang/model_statements.h"
#include "raster/global_var.h"
#include "runtime/safe_file.h"

namespace {

// A sparse table (non-sequenced) may claim more elements than its file holds values, up to
// this many; a larger claim must be backed by the file's size.
constexpr int64_t kSparseElements = int64_t{1} << 20;

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not reached when an open
// failed.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Backslashes are read as folder separators. Read modes go through open_regular_file; other modes
// use fopen, which creates the file or empties an existing one.
File open_regular(const char* path, const char* mode) {
  std::string name = path;
  for (char& c : name)
    if (c == '\\') c = '/';
  return File(mode[0] == 'r' ? open_regular_file(name, mode) : std::fopen(name.c_str(), mode));
}

// A failed fstat gives 0, which check_shape then treats as a file that holds no values.
int64_t file_size(FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Builds the value from single bytes, so the result does not depend on the byte order of the
// machine: 01 02 00 00 gives 513. The bytes are widened to unsigned first because shifting into
// the sign bit of an int is best avoided.
int32_t get_le32(const unsigned char* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 |
                              static_cast<uint32_t>(b[3]) << 24);
}

void put_le32(unsigned char* b, uint32_t v) {
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

bool read_le32(FILE* f, int32_t* out) {
  unsigned char b[4];
  // A short read returns false and leaves the output untouched, so the caller must not use it
  // then.
  if (std::fread(b, 1, 4, f) != 4) return false;
  *out = get_le32(b);
  return true;
}

// The four bytes are the bit pattern of a 32-bit float. memcpy moves the bits across without a
// pointer cast, which would break the aliasing rules.
bool read_float(FILE* f, double* out) {
  int32_t bits;
  if (!read_le32(f, &bits)) return false;
  float v;
  std::memcpy(&v, &bits, sizeof v);
  *out = v;
  return true;
}

void write_float(FILE* f, double value) {
  // Binary tables hold floats, so a double loses precision here: 0.1 reads back as about
  // 0.100000001.
  const float v = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  unsigned char b[4];
  put_le32(b, bits);
  std::fwrite(b, 1, 4, f);
}

// The numbers of one text line, read in the C locale.
bool line_numbers(const std::string& line, std::vector<double>& out) {
  out.clear();
  const char* p = line.data();
  const char* end = p + line.size();
  // Runs of blanks and tabs count as one separator, so an empty cell between two tabs yields no
  // number and the row comes out short. On false, out may hold the numbers read before the bad
  // text.
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (p >= end) break;
    // from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (*p == '+') ++p;
    double v;
    auto [next, ec] = std::from_chars(p, end, v);
    // A number must end at a separator or at the end of the line; 12abc is refused, not read as
    // 12.
    if (ec != std::errc() || (next < end && *next != ' ' && *next != '\t' && *next != '\r'))
      return false;
    out.push_back(v);
    p = next;
  }
  return true;
}

std::vector<std::string> text_lines(FILE* f) {
  std::vector<std::string> lines;
  std::string line;
  // An int, not a char, so that EOF stays distinct from the byte 0xFF.
  int c;
  while ((c = std::getc(f)) != EOF) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  // Keeps a last line that has no newline; a file that ends in a newline gets no extra empty line.
  // A carriage return stays in the text, and line_numbers and blank pass over it.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

std::string number_text(double v) {
  // Whole values are written without exponent or decimal point. The bound comes before the cast,
  // since converting a double outside the int range is undefined.
  if (v == std::trunc(v) && std::fabs(v) < 2147483647.0) return std::to_string(static_cast<int>(v));
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  // Nine digits are tried first and kept if they read back to the same double. 0.1 stays 0.1,
  // while a value that needs more digits is written with 17, enough for any double.
  if (std::strtod(text, nullptr) != v) std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

struct TableShape {
  int rows = 0;
  int cols = 0;
};

// Rows and columns bounded before any allocation: -1 after the message.
int check_shape(ModelParser* mp, const char* path, int64_t rows, int64_t cols, int64_t size,
                bool sequenced, bool binary) {
  if (rows < 1 || cols < 1)
    return model_errorf(mp, "Input file has no rows or no cols: %s (%d, %d)", path,
                        static_cast<int>(rows), static_cast<int>(cols));
  const int64_t elements = rows * cols;  // both below 2^31: no overflow
  // The most values the file could hold. A binary table has an 8-byte header and 4 bytes a value,
  // so 48 bytes hold (48 - 8) / 4 = 10; a text value takes at least a digit and a separator.
  const int64_t held = binary ? (size - 8) / 4 : size / 2;
  // A sequenced table stores every row, so its claim must fit the file. An indexed one may leave
  // rows out and gets the larger allowance.
  const int64_t limit = sequenced ? held : std::max(held, kSparseElements);
  if (elements > INT32_MAX || elements > limit)
    return model_errorf(mp, "Input file claims more values than it holds: %s (%d, %d)", path,
                        static_cast<int>(rows), static_cast<int>(cols));
  return 1;
}

// Sets the current and the initial value alike. With column -1 each value goes to its own cell.
// Otherwise just the chosen column is kept, in the first cell of the row: with 3 columns, row 2
// and column 1, the value lands at index 6.
void store(CGlobalVar* g, int row, int cols, int c, int column, double v) {
  if (column >= 0) {
    if (c == column) {
      g->SetValue(row * cols, v);
      g->SetInitialValue(row * cols, v);
    }
  } else {
    g->SetValue(row * cols + c, v);
    g->SetInitialValue(row * cols + c, v);
  }
}

int read_binary(ModelParser* mp, FILE* f, const char* path, bool sequenced, int column,
                std::unique_ptr<CGlobalVar>& out) {
  int32_t rows, cols;
  if (!read_le32(f, &rows))
    return model_errorf(mp, "Binary input file has invalid number of rows on first line: %s", path);
  if (!read_le32(f, &cols))
    return model_errorf(mp, "Binary input file has invalid number of cols on first line: %s", path);
  // Must come before the allocation: it refuses sides below 1 and keeps rows * cols within an int
  // for the constructor call.
  if (check_shape(mp, path, rows, cols, file_size(f), sequenced, true) < 0) return -1;
  out.reset(new (std::nothrow) CGlobalVar(rows * cols, GLOBAL_VAR_GLOBAL, 0, cols, 0));
  if (!out || !out->GetValueArray())
    return model_errorf(mp, "Memory allocation failed for Global Variable. You need more memory.");
  for (int r = 0; r < rows; ++r) {
    int row = r;
    // An indexed table puts a row number before the values of each record, so the rows may come in
    // any order. A repeated number overwrites the earlier row.
    if (!sequenced) {
      if (!read_le32(f, &row)) continue;  // fewer records than rows: the rest stay 0
      // The number comes from the file and becomes an array index in store, so it is bounded by
      // the row count of the header.
      if (row < 0 || row >= rows)
        return model_errorf(mp, "Invalid Class in input file row: %d with num rows: %d", row, rows);
    }
    for (int c = 0; c < cols; ++c) {
      double v;
      // A record cut off among its values is an error, unlike a record that is absent altogether.
      if (!read_float(f, &v))
        return model_errorf(mp, "Error reading element from input file: %s (%d, %d)", path, row, c);
      store(out.get(), row, cols, c, column, v);
    }
  }
  return 1;
}

int read_text(ModelParser* mp, FILE* f, const char* path, bool sequenced, int column,
              std::unique_ptr<CGlobalVar>& out) {
  const int64_t size = file_size(f);
  const std::vector<std::string> lines = text_lines(f);
  int64_t cols = 0;
  // Counts tabs in the header line. RowIndex, Col0, Col1 has two tabs and two value columns,
  // because the first field is the index. A sequenced header has no index field, hence the one
  // added below.
  if (!lines.empty())
    for (char c : lines[0]) cols += c == '\t';
  if (sequenced) ++cols;
  std::vector<double> numbers;
  int64_t rows = 0;
  // First pass, to size the table. Sequenced rows are counted; indexed rows reach to the highest
  // index, so indexes 0 and 4 make 5 rows. An indexed line that does not parse is passed over here
  // and reported in the second pass.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    if (sequenced) {
      ++rows;
    } else if (line_numbers(lines[i], numbers) && !numbers.empty()) {
      const double index = std::trunc(numbers[0]);
      if (!(index >= 0 && index < INT32_MAX))  // NaN too
        return model_errorf(mp, "Invalid Class in input file row: %.0f with num rows: %d", index,
                            static_cast<int>(rows));
      rows = std::max<int64_t>(rows, static_cast<int64_t>(index) + 1);
    }
  }
  if (check_shape(mp, path, rows, cols, size, sequenced, false) < 0) return -1;
  const int r_count = static_cast<int>(rows);
  const int c_count = static_cast<int>(cols);
  out.reset(new (std::nothrow) CGlobalVar(r_count * c_count, GLOBAL_VAR_GLOBAL, 0, c_count, 0));
  if (!out || !out->GetValueArray())
    return model_errorf(mp, "Memory allocation failed for Global Variable. You need more memory.");
  int r = 0;
  // Second pass, to fill the table. It skips the same blank lines as the first, so the running
  // count stays within the rows allocated.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    const int r_here = r++;
    const bool ok = line_numbers(lines[i], numbers);
    const size_t lead = sequenced ? 0 : 1;
    if (!sequenced && (!ok || numbers.empty())) {
      if (!ok)
        return model_errorf(mp, "Error reading element from input file: %s (%d, %d)", path, r_here,
                            0);
      continue;  // a line without a row index
    }
    // The first pass parsed the same text and bounded this index, so the cast is in range and the
    // row lies inside the table.
    const int row = sequenced ? r_here : static_cast<int>(numbers[0]);
    // A sequenced line that does not parse counts as having no values. That never matches the
    // column count, which is at least 1, so the line is reported below.
    const size_t have = ok ? numbers.size() - lead : 0;
    if (have != static_cast<size_t>(c_count)) {
      // A ragged row: fewer or more values than the header's columns.
      const int at = ok ? static_cast<int>(std::min(have, static_cast<size_t>(c_count))) : 0;
      return model_errorf(mp, "Error reading element from input file: %s (%d, %d)", path, row, at);
    }
    for (int c = 0; c < c_count; ++c) store(out.get(), row, c_count, c, column, numbers[lead + c]);
  }
  return 1;
}

}  // namespace

int model_table_direct(ModelParser* mp, const char* name, const char* path, int column,
                       bool sequenced, bool binary, bool accumulate, int external) {
  // Reported without returning, so the table is still read and checked; the permission test at the
  // end keeps it out of the map.
  if (!mp->allow.simulation)
    model_yyerror(mp, &mp->scan, "Marbo Model elements found in non-Marbo model file");
  if (!*name)
    return model_errorf(mp, "Invalid specification for global variable/constant: %s", name);
  GlobalVarMap* map = mp->facets.globals;
  // Tested before the file is opened, so a repeated name costs no reading and the first definition
  // stays.
  if (map && map->count(name))
    return model_errorf(mp, "Multiple specifications for global variable/constant: %s", name);
  if (column < -1) {
    model_yyerror(mp, &mp->scan, "Columns must be indexed starting at 0");
    // -1 means all columns; the reading goes on with that after the message.
    column = -1;
  }
  char resolved[MODEL_PATH_MAX + 1];
  if (model_resolve_file_name(mp, path, resolved, sizeof resolved) < 0) return -1;
  File f = open_regular(resolved, "rb");
  if (!f) return model_errorf(mp, "Could not open input file: %s", resolved);
  std::unique_ptr<CGlobalVar> g;
  const int read = binary ? read_binary(mp, f.get(), resolved, sequenced, column, g)
                          : read_text(mp, f.get(), resolved, sequenced, column, g);
  if (read < 0) return -1;
  if (mp->sim.constants_mode) {
    // An accumulator among constants is reported but still kept, as a plain constant.
    if (accumulate)
      model_yyerror(mp, &mp->scan, "Can only specify accumulators for global variables");
    g->SetKind(GLOBAL_VAR_CONSTANT);
  } else {
    g->SetKind(accumulate ? GLOBAL_VAR_ACCUMULATOR : GLOBAL_VAR_GLOBAL);
    g->SetExternal(static_cast<int16_t>(external));
  }
  // release hands the object over to the map. When it is not stored, the unique_ptr frees it on
  // return.
  if (mp->allow.simulation && map) (*map)[name] = g.release();
  return 1;
}

int model_table_write(ModelParser* mp, const char* path, const char* name, bool sequenced,
                      bool binary) {
  if (!model_sim_allowed(mp)) return 1;
  if (!*name)
    return model_errorf(mp, "Invalid specification for global variable/constant: %s", name);
  if (!*path) return model_errorf(mp, "Invalid specification for output file name: %s", path);
  char resolved[MODEL_PATH_MAX + 1];
  if (model_resolve_file_name(mp, path, resolved, sizeof resolved) < 0) return -1;
  GlobalVarMap* map = mp->facets.globals;
  auto it = map ? map->find(name) : GlobalVarMap::iterator{};
  if (!map || it == map->end() || !it->second)
    return model_errorf(mp, "Global variable does not exist: %s", name);
  const CGlobalVar& g = *it->second;
  if (g.GetKind() == GLOBAL_VAR_OUTPUT)
    return model_errorf(mp, "Cannot output global output variable: %s", name);
  // Opened after the checks on the name and variable, because opening for writing empties an
  // existing file.
  File f = open_regular(resolved, binary ? "wb" : "w");
  if (!f) return model_errorf(mp, "Could not open input file: %s", resolved);
  // A variable without a row length is written as a single column.
  const int cols = g.GetRowLength() > 0 ? g.GetRowLength() : 1;
  const int rows = g.GetDepth() / cols;
  auto row_used = [&](int r) {
    for (int c = 0; c < cols; ++c)
      if (g.GetValue(r * cols + c) != 0.0) return true;
    return false;
  };
  if (binary) {
    unsigned char b[4];
    put_le32(b, static_cast<uint32_t>(rows));
    std::fwrite(b, 1, 4, f.get());
    put_le32(b, static_cast<uint32_t>(cols));
    std::fwrite(b, 1, 4, f.get());
    for (int r = 0; r < rows; ++r) {
      if (!sequenced) {
        // Rows of zeros are left out of an indexed table. The binary header still gives the full
        // row count, and read_binary leaves absent rows at 0.
        if (!row_used(r)) continue;
        put_le32(b, static_cast<uint32_t>(r));
        std::fwrite(b, 1, 4, f.get());
      }
      for (int c = 0; c < cols; ++c) write_float(f.get(), g.GetValue(r * cols + c));
    }
  } else {
    if (!sequenced) std::fputs("RowIndex\t", f.get());
    // Writes the header that read_text counts: with the index field, two columns give two tabs;
    // without it, one tab and one more column.
    for (int c = 0; c < cols; ++c) std::fprintf(f.get(), c + 1 < cols ? "Col%d\t" : "Col%d\n", c);
    for (int r = 0; r < rows; ++r) {
      if (!sequenced) {
        if (!row_used(r)) continue;
        std::fprintf(f.get(), "%d\t", r);
      }
      for (int c = 0; c < cols; ++c)
        std::fprintf(f.get(), c + 1 < cols ? "%s\t" : "%s\n",
                     number_text(g.GetValue(r * cols + c)).c_str());
    }
  }
  // Buffered data may not reach the disk until fclose, so its result counts as well. release
  // prevents a second close; after a stream error it is not reached, and the File closes the
  // stream on return.
  if (std::ferror(f.get()) || std::fclose(f.release()) != 0)
    return model_errorf(mp, "Could not write output file: %s", resolved);
  return 1;
}
