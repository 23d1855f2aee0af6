/*
 * Turns a layer into a picture by building the complete file in a byte vector and writing it in
 * one go. Both writers walk the rows from the last to the first, read cells through CellSource and
 * take colours from colour_of. The PPM writer stores a colour per cell, while the GIF writer
 * stores a palette and passes palette indices to GifLzw. That encoder appends to the same vector,
 * so it must be created after the image header and finished before the trailer byte.
 */
#include "raster/pictures.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "raster/formats/format_io.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

namespace {

// The colour of value, clamped into the layer's range; black for an empty range.
void colour_of(const CSRaster& r, int64_t value, uint8_t rgb[3]) {
  // Black is set first so that it remains when the lookup fails, for instance for a value whose
  // entry lies past the table.
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (r.GetMax() < r.GetMin()) return;
  if (value < r.GetMin()) value = r.GetMin();
  if (value > r.GetMax()) value = r.GetMax();
  float c[3];
  if (!r.GetRGB(static_cast<int>(value), &c[0], &c[1], &c[2])) return;
  // Levels outside 0..1 (a grey ramp over a wide range) are clamped to the picture's range.
  for (int i = 0; i < 3; ++i) {
    // Written so that a NaN fails the first comparison and becomes 0 instead of reaching the
    // integer cast.
    const float level = c[i] >= 0.0f ? (c[i] <= 1.0f ? c[i] : 1.0f) : 0.0f;
    rgb[i] = static_cast<uint8_t>(static_cast<int>(255.0f * level));
  }
}

// Element index of (row, col) when the cells hold it, else -1.
struct CellSource {
  // Takes a snapshot of pointer, type and count, so it must not be used after the layer's cells
  // are reallocated.
  explicit CellSource(const CSRaster& r)
      : cells(r.GetData()), type(r.GetCellType()), count(r.GetElementCount()) {}
  bool has(size_t i) const { return cells && i < count; }
  int value(size_t i) const { return cell_read_int(cells, type, i); }
  const void* cells;
  RasterCellType type;
  size_t count;
};

bool write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = rasterio::open_file(path, "wb");
  if (!f) {
    rasterio::report(rasterio::text("Error opening file: %s", path.c_str()), nullptr);
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first in the condition so the file is closed even after a short write. Its own
  // failure counts too, since buffered bytes may reach the disk only then.
  if (std::fclose(f) != 0 || !ok) {
    rasterio::report(rasterio::text("Error writing file: %s", path.c_str()), nullptr);
    return false;
  }
  return true;
}

// GIF variable-length-code LZW over indices below 2^min_code_size, packed least significant
// bit first into data sub-blocks of at most 255 bytes.
class GifLzw {
 public:
  GifLzw(std::vector<uint8_t>& out, int min_code_size)
      : m_out(out),
        m_min(min_code_size),
        m_clear(1 << min_code_size),
        m_next_table(4096 * 256, -1) {
    m_out.push_back(static_cast<uint8_t>(m_min));
    // Reset has to come before the first Emit because it sets the code width.
    Reset();
    Emit(m_clear);
  }

  // Extends the pending string while the table knows it. Otherwise the known part is emitted, the
  // longer string gets the next code, and index starts a new string.
  void Add(uint8_t index) {
    if (m_prefix < 0) {
      m_prefix = index;
      return;
    }
    int16_t& slot = m_next_table[static_cast<size_t>(m_prefix) * 256 + index];
    if (slot >= 0) {
      m_prefix = slot;
      return;
    }
    Emit(m_prefix);
    if (m_next < 4096) {
      slot = static_cast<int16_t>(m_next++);
      m_used.push_back(static_cast<uint32_t>(&slot - m_next_table.data()));
      // With 8-bit indices codes start at 258 and 9 bits wide. Handing out 511 leaves m_next at
      // 512 and the width alone; handing out 512, the first code that needs ten bits, raises it.
      if (m_next > (1 << m_width) && m_width < 12) ++m_width;
    }
    if (m_next == 4096) {
      // The clear code must go out at the old width, so it precedes Reset. The table is therefore
      // never full when Add is entered.
      Emit(m_clear);
      Reset();
    }
    m_prefix = index;
  }

  void Finish() {
    if (m_prefix >= 0) Emit(m_prefix);
    Emit(m_clear + 1);
    if (m_nbits > 0) PutByte(static_cast<uint8_t>(m_bits));
    FlushBlock();
    m_out.push_back(0);  // block terminator
  }

 private:
  void Reset() {
    // Clears only the slots in use, at most a few thousand, instead of the whole table of 1048576.
    for (uint32_t at : m_used) m_next_table[at] = -1;
    m_used.clear();
    m_next = m_clear + 2;
    m_width = m_min + 1;
  }
  void Emit(int code) {
    // At most 7 bits are left over from earlier calls and a code has at most 12, so 32 bits are
    // ample.
    m_bits |= static_cast<uint32_t>(code) << m_nbits;
    m_nbits += m_width;
    while (m_nbits >= 8) {
      PutByte(static_cast<uint8_t>(m_bits));
      m_bits >>= 8;
      m_nbits -= 8;
    }
  }
  void PutByte(uint8_t b) {
    m_block[m_blockLen++] = b;
    if (m_blockLen == 255) FlushBlock();
  }
  void FlushBlock() {
    // An empty block must not be written: its length byte 0 would read as the terminator.
    if (!m_blockLen) return;
    m_out.push_back(static_cast<uint8_t>(m_blockLen));
    m_out.insert(m_out.end(), m_block, m_block + m_blockLen);
    m_blockLen = 0;
  }

  std::vector<uint8_t>& m_out;
  int m_min;
  int m_clear;
  int m_next = 0;
  int m_width = 0;
  int m_prefix = -1;
  uint32_t m_bits = 0;
  int m_nbits = 0;
  uint8_t m_block[255];
  int m_blockLen = 0;
  std::vector<int16_t> m_next_table;  // code of (prefix code, index), or -1
  std::vector<uint32_t> m_used;       // slots of m_next_table holding a code
};

void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

int raster_write_ppm(const CSRaster& r, const char* path) {
  const unsigned rows = r.GetRows(), cols = r.GetCols();
  const std::string header = rasterio::text("P6 %u %u 255\n", cols, rows);
  std::vector<uint8_t> out(header.begin(), header.end());
  out.reserve(out.size() + static_cast<size_t>(rows) * cols * 3);
  const CellSource src(r);
  for (unsigned row = rows; row-- > 0;)
    for (unsigned col = 0; col < cols; ++col) {
      const size_t i = static_cast<size_t>(row) * cols + col;
      uint8_t rgb[3];
      colour_of(r, src.has(i) ? src.value(i) : r.GetMin(), rgb);
      out.insert(out.end(), rgb, rgb + 3);
    }
  return write_all(path, out) ? 1 : 0;
}

int raster_write_gif(const CSRaster& r, const char* path) {
  const unsigned rows = r.GetRows(), cols = r.GetCols();
  // The format stores width and height in 16 bits.
  if (rows > 65535 || cols > 65535) {
    report_error(rasterio::text("Raster too large for a GIF picture: %s", path).c_str(), nullptr);
    return 0;
  }
  // Table size from the colour table's capacity.
  const uint32_t c1 = static_cast<uint32_t>(r.GetCapacity()) - 1;
  int b = 1;
  // Capacity 256 gives b = 8, e = 7 and divisor 1. Capacity 1024 gives b = 10, so the divisor is 4
  // and four neighbouring values share a palette entry. The test keeps out capacity 1, as
  // __builtin_clz(0) is undefined, and capacity 0, where c1 wraps around.
  if (r.GetCapacity() > 1) b = 32 - __builtin_clz(c1);
  int e = b - 1;
  int64_t divisor = 1;
  if (e > 7) {
    divisor = int64_t{1} << (e - 7);
    e = 7;
  }
  const int table_size = 1 << (e + 1);

  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  put16(out, cols);
  put16(out, rows);
  out.push_back(static_cast<uint8_t>(0xF0 | e));
  out.push_back(0);
  out.push_back(0);

  // Entry k: the colour of min + k * divisor, black past the range.
  const int64_t range = r.GetRangeSize();
  for (int k = 0; k < table_size; ++k) {
    uint8_t rgb[3] = {0, 0, 0};
    if (k * divisor < range) colour_of(r, r.GetMin() + k * divisor, rgb);
    out.insert(out.end(), rgb, rgb + 3);
  }

  static const uint8_t kControl[8] = {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0};
  out.insert(out.end(), kControl, kControl + 8);
  out.push_back(0x2C);
  put16(out, 0);
  put16(out, 0);
  put16(out, cols);
  put16(out, rows);
  out.push_back(0);

  // The smallest code size GIF allows is 2, even for a palette of two entries. The constructor
  // already writes to out, hence its place after the image descriptor.
  GifLzw lzw(out, e + 1 < 2 ? 2 : e + 1);
  const CellSource src(r);
  const int64_t min = r.GetMin();
  // The last entry that stands for a real value: 1000 values with divisor 4 give 999 / 4 = 249.
  // Larger cell values are held there, off the black padding.
  int64_t max_index = range > 0 ? (range - 1) / divisor : 0;
  if (max_index >= table_size) max_index = table_size - 1;
  for (unsigned row = rows; row-- > 0;)
    for (unsigned col = 0; col < cols; ++col) {
      const size_t i = static_cast<size_t>(row) * cols + col;
      // min is 64-bit, so the subtraction cannot overflow for extreme cells. Cells that are not
      // held get index 0.
      int64_t index = src.has(i) ? (src.value(i) - min) / divisor : 0;
      if (index < 0) index = 0;
      if (index > max_index) index = max_index;
      lzw.Add(static_cast<uint8_t>(index));
    }
  lzw.Finish();
  out.push_back(0x3B);
  return write_all(path, out) ? 1 : 0;
}
