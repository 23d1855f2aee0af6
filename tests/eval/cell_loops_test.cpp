// The whole-layer loops from integer cells to integer cells against a plain loop of the same
// arithmetic: every pair of cell types, targets small and large enough to be streamed (with
// their first cell off the streaming alignment), a target that is an operand, in the AVX2 and
// the baseline variant.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "eval/cell_loops.h"
#include "eval/vector_math.h"
#include "runtime/cell_types.h"

namespace {

// Cells of one type, as int32 values.
struct Cells {
  int32_t type;
  std::vector<uint8_t> bytes;
  Cells(int32_t t, int64_t n) : type(t), bytes(static_cast<size_t>(n) * cell_type_size(t) + 64) {}
  int32_t at(int64_t k, int64_t offset) const {
    const uint8_t* p = bytes.data() + (k + offset) * static_cast<int64_t>(cell_type_size(type));
    switch (type) {
      case RASTER_INT8: return *reinterpret_cast<const int8_t*>(p);
      case RASTER_INT16: return *reinterpret_cast<const int16_t*>(p);
      default: return *reinterpret_cast<const int32_t*>(p);
    }
  }
  void* data(int64_t offset) {
    return bytes.data() + offset * static_cast<int64_t>(cell_type_size(type));
  }
  // The low bits of v kept, as a store into these cells keeps them.
  static int32_t kept(int32_t type, int64_t v) {
    switch (type) {
      case RASTER_INT8: return static_cast<int8_t>(v);
      case RASTER_INT16: return static_cast<int16_t>(v);
      default: return static_cast<int32_t>(v);
    }
  }
};

void fill(Cells& c, uint32_t seed) {
  std::mt19937 rng(seed);
  for (uint8_t& b : c.bytes) b = static_cast<uint8_t>(rng());
}

TEST(CellLoops, StoreThePlainLoopsCellsInEitherVariant) {
  const int64_t small = 1000, large = (int64_t{8} << 20) / 2 + 777;  // int16 targets past 8 MB
  struct Case {
    int32_t t, x, y;
    int64_t n, offset;  // cells, and the first cell's offset in its buffer
    bool in_place;      // the target is x
  } cases[] = {
      {RASTER_INT16, RASTER_INT8, RASTER_INT16, small, 0, false},
      {RASTER_INT16, RASTER_INT8, RASTER_INT16, large, 0, false},
      {RASTER_INT16, RASTER_INT8, RASTER_INT16, large, 3, false},
      {RASTER_INT8, RASTER_INT16, RASTER_INT16, large, 5, false},
      {RASTER_INT32, RASTER_INT16, RASTER_INT8, large, 1, false},
      {RASTER_INT16, RASTER_INT16, RASTER_INT8, large, 7, true},
      {RASTER_INT8, RASTER_INT8, RASTER_INT8, small, 1, true},
  };
  for (const Case& c : cases) {
    Cells x(c.x, c.n), y(c.y, c.n), t(c.t, c.n);
    fill(x, 1);
    fill(y, 2);
    for (int op = 0; op < 3; ++op) {  // add, multiply, linear
      for (bool avx2 : {true, false}) {
        Cells& target = c.in_place ? x : t;
        const std::vector<uint8_t> before = x.bytes;
        fill(t, 3);
        const std::vector<uint8_t> around = target.bytes;
        const VmLevel was = vm_use_level(avx2 ? vm_best_level() : VM_SSE2);
        const int32_t c0 = -32768, c1 = 1073741823;
        if (op < 2)
          cell_pair_into(target.data(c.offset), c.t, x.data(c.offset), c.x, y.data(c.offset), c.y,
                         c.n, op == 0);
        else
          cell_linear_into(target.data(c.offset), c.t, x.data(c.offset), c.x, c0, c1, c.n);
        vm_use_level(was);
        Cells source(c.x, c.n);
        source.bytes = before;
        for (int64_t k = 0; k < c.n; ++k) {
          const int64_t a = source.at(k, c.offset), b = y.at(k, c.offset);
          const int64_t v = op == 0 ? a + b : op == 1 ? a * b : c0 * a + c1;
          ASSERT_EQ(target.at(k, c.offset), Cells::kept(c.t, v))
              << "operation " << op << ", " << c.n << " cells, cell " << k
              << (avx2 ? ", AVX2" : "");
        }
        // The bytes around the target's cells are left as they were.
        const size_t first = static_cast<size_t>(c.offset) * cell_type_size(c.t);
        const size_t end = first + static_cast<size_t>(c.n) * cell_type_size(c.t);
        ASSERT_EQ(0, std::memcmp(target.bytes.data(), around.data(), first));
        ASSERT_EQ(0, std::memcmp(target.bytes.data() + end, around.data() + end,
                                 around.size() - end));
        if (c.in_place) x.bytes = before;
      }
    }
  }
}

}  // namespace
