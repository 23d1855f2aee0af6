// Cell types of layers, registry entries and file readers, and the one conversion rule
// between doubles and stored cells.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

enum RasterCellType : int32_t {
  RASTER_INT8 = 1,
  RASTER_INT16 = 2,
  RASTER_INT32 = 3,
  RASTER_FLOAT32 = 4,
  RASTER_FLOAT64 = 5,
};

// Bytes per value of a cell type; 0 for a code outside 1..5.
inline constexpr size_t cell_type_size(int32_t type) {
  switch (type) {
    case RASTER_INT8: return 1;
    case RASTER_INT16: return 2;
    case RASTER_INT32:
    case RASTER_FLOAT32: return 4;
    case RASTER_FLOAT64: return 8;
    default: return 0;
  }
}

inline constexpr bool cell_type_valid(int32_t type) { return type >= 1 && type <= 5; }

// Truncates toward zero to 64 bits; NaN and values beyond the 64-bit range give 0.
// Callers keep the low bits they need, so no conversion is undefined behaviour.
inline int64_t truncate_to_int64(double v) {
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return 0;
  return static_cast<int64_t>(v);
}

// Truncates toward zero to 32 bits, saturating at the range's ends; NaN gives 0. The rule for
// counts, indices, sizes and bounds that must keep their sign and never wrap.
inline int32_t saturate_to_int32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Stores v at element index of a typed cell array: integers take the value truncated toward
// zero and then its low 8, 16 or 32 bits, float32 is rounded to single precision, float64 is
// kept; an unknown type stores nothing.
inline void cell_store(void* cells, int32_t type, size_t index, double v) {
  switch (type) {
    case RASTER_INT8:
      static_cast<int8_t*>(cells)[index] =
          static_cast<int8_t>(static_cast<uint8_t>(truncate_to_int64(v)));
      break;
    case RASTER_INT16:
      static_cast<int16_t*>(cells)[index] =
          static_cast<int16_t>(static_cast<uint16_t>(truncate_to_int64(v)));
      break;
    case RASTER_INT32:
      static_cast<int32_t*>(cells)[index] =
          static_cast<int32_t>(static_cast<uint32_t>(truncate_to_int64(v)));
      break;
    case RASTER_FLOAT32: static_cast<float*>(cells)[index] = static_cast<float>(v); break;
    case RASTER_FLOAT64: static_cast<double*>(cells)[index] = v; break;
    default: break;
  }
}

// Reads the element at index exactly as a double; 0 for an unknown type.
inline double cell_read(const void* cells, int32_t type, size_t index) {
  switch (type) {
    case RASTER_INT8: return static_cast<const int8_t*>(cells)[index];
    case RASTER_INT16: return static_cast<const int16_t*>(cells)[index];
    case RASTER_INT32: return static_cast<const int32_t*>(cells)[index];
    case RASTER_FLOAT32: return static_cast<const float*>(cells)[index];
    case RASTER_FLOAT64: return static_cast<const double*>(cells)[index];
    default: return 0.0;
  }
}

// Reads the element at index as an integer; float cells are truncated toward zero.
inline int32_t cell_read_int(const void* cells, int32_t type, size_t index) {
  switch (type) {
    case RASTER_INT8: return static_cast<const int8_t*>(cells)[index];
    case RASTER_INT16: return static_cast<const int16_t*>(cells)[index];
    case RASTER_INT32: return static_cast<const int32_t*>(cells)[index];
    case RASTER_FLOAT32:
      return static_cast<int32_t>(
          static_cast<uint32_t>(truncate_to_int64(static_cast<const float*>(cells)[index])));
    case RASTER_FLOAT64:
      return static_cast<int32_t>(
          static_cast<uint32_t>(truncate_to_int64(static_cast<const double*>(cells)[index])));
    default: return 0;
  }
}
