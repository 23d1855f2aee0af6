/*
 * Checks the raster layer CSRaster through its public calls: cell storage by type, allocation,
 * sharing through named memory blocks, and the global current_raster that a layer publishes when
 * it is built or allocated. Most layers are prepared by shape(), which sets size and type before
 * Allocate() and marks the layer valid after it. The sharing tests open the same block with a
 * CSharedImage, so that reference counts and cell values are seen from the other side too.
 * Messages from failed calls are read with take_log() and compared as text.
 */
#include "raster/raster.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "raster/current_raster.h"
#include "runtime/error_report.h"
#include "tests/runtime/log_capture.h"

namespace {

// The process id keeps test processes that run at the same time from opening each other's blocks.
// The counter keeps names apart within one process, so two calls in a row give names ending in,
// say, -1 and -2.
std::string unique_name() {
  static int serial = 0;
  return "raster test " + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

class RasterTest : public LogCaptureTest {
 protected:
  // Sizes a layer, allocates it and fills it with 0.
  static void shape(CSRaster& r, unsigned rows, unsigned cols, RasterCellType type,
                    unsigned layers = 1) {
    r.SetDimensions(rows, cols);
    r.SetLayers(layers);
    r.SetCellType(type);
    // A failed assertion returns from this helper only; the calling test carries on with the layer
    // as it is.
    ASSERT_EQ(r.Allocate(), 1);
    r.Fill(0.0);
    // Has to follow Allocate(), which clears the valid flag.
    r.SetValid(1);
  }
};

TEST_F(RasterTest, NewLayerDefaults) {
  CSRaster r;
  EXPECT_EQ(r.GetRows(), 10u);
  EXPECT_EQ(r.GetCols(), 10u);
  EXPECT_EQ(r.GetLayers(), 1u);
  EXPECT_EQ(r.GetCellType(), RASTER_INT8);
  EXPECT_EQ(r.GetByteLength(), 100u);
  EXPECT_NE(r.GetData(), nullptr);
  EXPECT_EQ(r.GetMin(), 0);
  EXPECT_EQ(r.GetMax(), 1);
  // The count is max - min + 1, here 1 - 0 + 1.
  EXPECT_EQ(r.GetCount(), 2);
  float c[3];
  r.GetRGB(0, &c[0], &c[1], &c[2]);
  EXPECT_EQ(c[0] + c[1] + c[2], 0.0f);
  r.GetRGB(1, &c[0], &c[1], &c[2]);
  EXPECT_EQ(c[0] + c[1] + c[2], 3.0f);
  EXPECT_EQ(r.GetLegend()->GetCount(), 2);
  // The layer is its own colour table: the legend points back at the CLut part of the same object.
  EXPECT_EQ(r.GetLegend()->GetLut(), static_cast<CLut*>(&r));
  EXPECT_EQ(r.GetNoData(), -1);
  EXPECT_EQ(r.GetShareMode(), SHARE_PRIVATE);
  EXPECT_EQ(r.IsValid(), 0);
  EXPECT_EQ(r.IsModified(), 0);
  EXPECT_EQ(r.IsBusy(), 0);
  EXPECT_EQ(r.GetInitialValue(), 0.0);
  EXPECT_EQ(r.GetProjection(), 1);
  EXPECT_EQ(r.GetZone(), 11);
  // Constructing a layer is enough to make it the current raster.
  EXPECT_EQ(current_raster.cells, r.GetData());
}

TEST_F(RasterTest, SetCellStoresByCellTypeAndGetCellReadsAsInt) {
  struct Case {
    RasterCellType type;
    int stored, read;
  };
  // Integer cells keep the low bits: 300 - 256 = 44 in int8 and 70000 - 65536 = 4464 in int16. A
  // float has 24 bits of precision, so 16777217, which is 2^24 + 1, lands on 16777216.
  const Case cases[] = {
      {RASTER_INT8, 300, 44},
      {RASTER_INT8, -5, -5},
      {RASTER_INT16, 300, 300},
      {RASTER_INT16, 70000, 4464},
      {RASTER_INT32, -70000, -70000},
      {RASTER_FLOAT32, 16777217, 16777216},
      {RASTER_FLOAT64, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    CSRaster r;
    shape(r, 3, 4, c.type, 2);
    r.SetCell(2, 3, 1, c.stored);
    EXPECT_EQ(r.GetCell(2, 3, 1), c.read) << c.type;
    EXPECT_EQ(r.GetCell(2, 3, 0), 0);
    // Without a layer argument layer 0 is read, so the value stored in layer 1 does not show.
    EXPECT_EQ(r.GetCell(2, 3), 0);
    // Layers are interleaved cell by cell: the index is (row * cols + col) * layers + layer, here
    // 23, the last of 24 elements.
    EXPECT_EQ(cell_read_int(r.GetData(), c.type, (2 * 4 + 3) * 2 + 1), c.read);
  }
}

// Truncation goes toward zero, so -2.7 reads as -2 and not as the floor, -3.
TEST_F(RasterTest, GetCellOfRealCellsTruncates) {
  CSRaster r;
  shape(r, 1, 2, RASTER_FLOAT32);
  static_cast<float*>(r.GetData())[0] = -2.7f;
  static_cast<float*>(r.GetData())[1] = 2.7f;
  EXPECT_EQ(r.GetCell(0, 0), -2);
  EXPECT_EQ(r.GetCell(0, 1), 2);
}

TEST_F(RasterTest, OutsideCellsReadZeroAndStoreNothing) {
  CSRaster r;
  shape(r, 3, 4, RASTER_INT16, 2);
  r.Fill(7);
  // Each entry has one index just below or just past its range. Every index needs its own check:
  // column 4 of row 0 would otherwise become element (0 * 4 + 4) * 2 = 8, which is inside the
  // block but belongs to cell (1, 0).
  const int outside[][3] = {{-1, 0, 0}, {0, -1, 0}, {3, 0, 0}, {0, 4, 0}, {0, 0, 2}, {0, 0, -1}};
  for (const auto& o : outside) {
    EXPECT_EQ(r.GetCell(o[0], o[1], o[2]), 0);
    r.SetCell(o[0], o[1], o[2], 1);
  }
  for (int i = 0; i < 24; ++i) ASSERT_EQ(static_cast<int16_t*>(r.GetData())[i], 7) << i;
  // Dimensions raised without a new allocation never reach past the block.
  r.SetDimensions(30, 40);
  // By the raised size this cell is element (29 * 40 + 39) * 2 + 1 = 2399 of a block that holds
  // 24. The limit therefore has to come from the allocated element count, not from rows and
  // columns alone.
  EXPECT_EQ(r.GetCell(29, 39, 1), 0);
  r.SetCell(29, 39, 1, 5);
  r.Fill(3);
  EXPECT_EQ(r.GetElementCount(), 24u);
}

TEST_F(RasterTest, FillConvertsOnce) {
  struct Case {
    RasterCellType type;
    double value;
    double expected;
  };
  // Integer fills drop the fraction first and then keep the low bits: 257.9 becomes 257 and then 1
  // in int8, and 1e10 - 2 * 2^32 = 1410065408 in int32.
  const Case cases[] = {
      {RASTER_INT16, -1.5, -1},    {RASTER_INT8, 257.9, 1},    {RASTER_INT32, 1e10, 1410065408},
      {RASTER_FLOAT32, 0.1, 0.1f}, {RASTER_FLOAT64, 0.1, 0.1},
  };
  for (const Case& c : cases) {
    CSRaster r;
    shape(r, 2, 3, c.type, 2);
    EXPECT_EQ(r.Fill(c.value), 1);
    for (size_t i = 0; i < 12; ++i)
      ASSERT_EQ(cell_read(r.GetData(), c.type, i), c.expected) << c.type;
  }
  CSRaster f;
  shape(f, 2, 2, RASTER_FLOAT64);
  // Leaves nonzero bytes behind, so the next Fill() has to rewrite the cells. The check looks at
  // bytes because -0.0 == 0.0 is true for doubles.
  f.Fill(-0.5);
  f.Fill(0.0);
  const unsigned char* bytes = static_cast<const unsigned char*>(f.GetData());
  for (size_t i = 0; i < f.GetByteLength(); ++i) ASSERT_EQ(bytes[i], 0) << i;  // no -0.0
}

TEST_F(RasterTest, GetMinMaxTruncatesRealsAndLeavesTheRange) {
  CSRaster r;
  shape(r, 1, 2, RASTER_FLOAT32);
  static_cast<float*>(r.GetData())[0] = 0.9f;
  static_cast<float*>(r.GetData())[1] = -0.9f;
  // Both outputs start at a value the scan cannot give, so a result left unwritten would show.
  int lo = 5, hi = 5;
  r.GetMinMax(&lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  CSRaster i;
  shape(i, 2, 2, RASTER_INT16, 2);
  i.SetCell(0, 0, 1, -300);
  i.SetCell(1, 1, 0, 900);
  i.GetMinMax(&lo, &hi);
  EXPECT_EQ(lo, -300);
  EXPECT_EQ(hi, 900);
  // The scan found -300 and 900, yet the layer's stored range keeps its default of 0 to 1.
  EXPECT_EQ(i.GetMin(), 0);
  EXPECT_EQ(i.GetMax(), 1);
}

TEST_F(RasterTest, AllocateRules) {
  CSRaster r;
  r.SetRange(0, 9);
  r.SetDimensions(4, 5);
  r.SetCellType(RASTER_FLOAT64);
  ASSERT_EQ(r.Allocate(), 1);
  // 4 rows * 5 columns * 8 bytes per cell.
  EXPECT_EQ(r.GetByteLength(), 160u);
  EXPECT_EQ(r.GetBytesPerCell(), 8u);
  EXPECT_EQ(r.GetCount(), 10);  // table and legend follow the range
  EXPECT_EQ(r.GetLegend()->GetCount(), 10);
  EXPECT_EQ(current_raster.cells, r.GetData());
  EXPECT_EQ(current_raster.cellType, RASTER_FLOAT64);
  EXPECT_EQ(current_raster.cols, 5);

  // Same byte size: the block is kept; the flags are cleared.
  void* cells = r.GetData();
  r.SetValid(1);
  r.SetModified(1);
  r.SetDimensions(5, 4);
  ASSERT_EQ(r.Allocate(), 1);
  EXPECT_EQ(r.GetData(), cells);
  EXPECT_EQ(r.IsValid(), 0);
  EXPECT_EQ(r.IsModified(), 0);

  // A zero size fails silently and leaves the layer invalid.
  r.SetValid(1);
  r.SetLayers(0);
  EXPECT_EQ(r.Allocate(), 0);
  EXPECT_EQ(r.IsValid(), 0);
  EXPECT_EQ(take_log(), "");

  // A size beyond the address space is refused with the allocation message.
  r.SetLayers(0xffffffffu);
  // Three factors of nearly 2^32 overflow a 64-bit size, so a plain product would wrap to a wrong
  // byte count instead of failing.
  r.SetDimensions(0xffffffffu, 0xffffffffu);
  EXPECT_EQ(r.Allocate(), 0);
  EXPECT_EQ(r.GetData(), nullptr);
  EXPECT_EQ(
      take_log().rfind("Marbo Error : Unable to allocate memory to initialize raster of size: ", 0),
      0u);
  // A layer without cells stays usable: reads give 0, stores do nothing and Fill() still returns
  // 1.
  EXPECT_EQ(r.GetCell(0, 0), 0);
  r.SetCell(0, 0, 1);
  EXPECT_EQ(r.Fill(1), 1);
  int lo = 1, hi = 1;
  r.GetMinMax(&lo, &hi);
  EXPECT_EQ(lo, 0);
}

TEST_F(RasterTest, ExtentsAndResolutions) {
  CSRaster r;
  // The first two values bound north to south and the next two west to east: 100 - 20 = 80 over 8
  // rows and 45 - 5 = 40 over 4 columns both give a resolution of 10.
  r.Set(100, 20, 5, 45, 1, 11);
  r.SetDimensions(8, 4);
  EXPECT_EQ(r.GetNSExtent(), 80.0);
  EXPECT_EQ(r.GetEWExtent(), 40.0);
  EXPECT_EQ(r.GetNSResolution(), 10.0);
  EXPECT_EQ(r.GetEWResolution(), 10.0);
}

TEST_F(RasterTest, ShareMemoryOffersInt32CopyAndTakesItBack) {
  const std::string name = unique_name();
  CSRaster r;
  shape(r, 2, 3, RASTER_INT8);
  r.SetRange(-5, 20);
  r.SetCell(0, 0, -5);
  r.SetCell(1, 2, 20);
  ASSERT_EQ(r.ShareMemory(1, name), 1);
  EXPECT_EQ(r.GetShareMode(), SHARE_OFFERED);
  // A shared block holds int32 cells, so offering converts the int8 layer and its 6 bytes grow to
  // 6 * 4 = 24.
  EXPECT_EQ(r.GetCellType(), RASTER_INT32);
  EXPECT_EQ(r.GetByteLength(), 24u);
  EXPECT_EQ(r.GetCell(0, 0), -5);
  EXPECT_EQ(r.GetCell(1, 2), 20);
  EXPECT_EQ(r.IsValid(), 1);
  EXPECT_EQ(r.IsModified(), 1);
  void* block = r.GetData();
  EXPECT_EQ(r.ShareMemory(1, name), 1);  // already offered
  EXPECT_EQ(r.GetData(), block);

  // Another holder sees the cells and the range in the block.
  CSharedImage peer;
  ASSERT_EQ(peer.Attach(name), 1);
  EXPECT_EQ(peer.GetMin(), -5);
  EXPECT_EQ(peer.GetMax(), 20);
  EXPECT_EQ(peer.GetCell(1, 2, 0), 20);
  // This store goes through the peer's mapping. The layer has to see it while sharing and keep it
  // after taking the cells back.
  peer.SetCell(0, 1, 0, 11);
  EXPECT_EQ(r.GetCell(0, 1), 11);

  ASSERT_EQ(r.ShareMemory(0, name), 1);
  EXPECT_EQ(r.GetShareMode(), SHARE_PRIVATE);
  EXPECT_EQ(r.GetCellType(), RASTER_INT32);
  EXPECT_EQ(r.GetCell(0, 1), 11);
  EXPECT_NE(r.GetData(), block);
  // The layer has let go of the block, and the peer is its one remaining holder.
  EXPECT_EQ(peer.GetRefCount(), 1);
  EXPECT_EQ(take_log(), "");
}

// Both calls return 1 although there is nothing to undo. The cells stay int16, so the int32
// conversion belongs to sharing alone.
TEST_F(RasterTest, UnsharingAPrivateLayerChangesNothing) {
  CSRaster r;
  shape(r, 2, 2, RASTER_INT16);
  void* cells = r.GetData();
  EXPECT_EQ(r.ShareMemory(0, "x"), 1);
  EXPECT_EQ(r.MapSharedMemory(0, "x"), 1);
  EXPECT_EQ(r.GetData(), cells);
  EXPECT_EQ(r.GetCellType(), RASTER_INT16);
  EXPECT_EQ(r.GetShareMode(), SHARE_PRIVATE);
}

TEST_F(RasterTest, SharingANullImageIsRefused) {
  CSRaster r;
  r.SetDimensions(0xffffffffu, 0xffffffffu);
  r.SetLayers(0xffffffffu);
  r.Allocate();  // fails: the layer has no cells
  ASSERT_EQ(r.GetData(), nullptr);
  EXPECT_EQ(r.ShareMemory(1, unique_name()), 0);
  const std::string log = take_log();
  // The first log line is the failed allocation, so the comparison starts after the first line
  // break.
  EXPECT_EQ(log.substr(log.find('\n') + 1), "Marbo Error : Cannot share a null image!\n");
  EXPECT_EQ(r.GetShareMode(), SHARE_PRIVATE);
}

TEST_F(RasterTest, MapSharedMemoryTakesShapeAndRangeFromTheBlock) {
  const std::string name = unique_name(), other = unique_name();
  CSharedImage a, b;
  ASSERT_EQ(a.Create(3, 4, 2, name), 1);
  a.SetMin(-1);
  a.SetMax(30);
  a.SetCell(2, 3, 1, 30);
  // The second block has another shape, so that switching blocks shows in the row count.
  ASSERT_EQ(b.Create(1, 1, 1, other), 1);

  CSRaster r;
  shape(r, 5, 5, RASTER_FLOAT32);
  ASSERT_EQ(r.MapSharedMemory(1, name), 1);
  EXPECT_EQ(r.GetShareMode(), SHARE_EXTERNAL);
  EXPECT_EQ(r.GetRows(), 3u);
  EXPECT_EQ(r.GetCols(), 4u);
  EXPECT_EQ(r.GetLayers(), 2u);
  EXPECT_EQ(r.GetCellType(), RASTER_INT32);
  EXPECT_EQ(r.GetMin(), -1);
  EXPECT_EQ(r.GetMax(), 30);
  // 30 - (-1) + 1 entries, so the table follows the range read from the block.
  EXPECT_EQ(r.GetCount(), 32);
  EXPECT_EQ(r.GetCell(2, 3, 1), 30);
  EXPECT_EQ(r.IsValid(), 1);
  // The creator is the first holder and the layer the second.
  EXPECT_EQ(a.GetRefCount(), 2);
  void* cells = r.GetData();

  EXPECT_EQ(r.MapSharedMemory(1, name), 1);  // same name: nothing done
  EXPECT_EQ(r.GetData(), cells);
  EXPECT_EQ(a.GetRefCount(), 2);

  ASSERT_EQ(r.MapSharedMemory(1, other), 1);  // another name: the old block is let go
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(b.GetRefCount(), 2);
  EXPECT_EQ(r.GetRows(), 1u);

  ASSERT_EQ(r.MapSharedMemory(1, name), 1);
  ASSERT_EQ(r.MapSharedMemory(0, name), 1);  // a private int32 copy
  EXPECT_EQ(r.GetShareMode(), SHARE_PRIVATE);
  EXPECT_EQ(r.GetCell(2, 3, 1), 30);
  // Changes the block only; the private copy has to keep its 30.
  a.SetCell(2, 3, 1, 0);
  EXPECT_EQ(r.GetCell(2, 3, 1), 30);
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(take_log(), "");
}

TEST_F(RasterTest, ExternalLayerOfferedUnderItsOwnBlock) {
  const std::string name = unique_name(), mine = unique_name();
  CSharedImage a;
  ASSERT_EQ(a.Create(2, 2, 1, name), 1);
  a.SetCell(1, 1, 0, 8);
  CSRaster r;
  ASSERT_EQ(r.MapSharedMemory(1, name), 1);
  // Offering an external layer copies its cells into a new block and lets go of the old one, which
  // takes the count of a back to 1.
  ASSERT_EQ(r.ShareMemory(1, mine), 1);
  EXPECT_EQ(r.GetShareMode(), SHARE_OFFERED);
  EXPECT_EQ(r.GetCell(1, 1), 8);
  EXPECT_EQ(a.GetRefCount(), 1);
  CSharedImage check;
  ASSERT_EQ(check.Attach(mine), 1);
  EXPECT_EQ(check.GetCell(1, 1, 0), 8);
}

// A failed attach leaves the layer as it was: cells, type and sharing.
TEST_F(RasterTest, FailedAttachKeepsTheLayer) {
  CSRaster r;
  shape(r, 2, 2, RASTER_INT16);
  r.SetCell(1, 0, 1234);
  // No block was created under this fresh name, so the attach has to fail.
  EXPECT_EQ(r.MapSharedMemory(1, unique_name()), 0);
  EXPECT_EQ(r.GetShareMode(), SHARE_PRIVATE);
  EXPECT_EQ(r.GetCellType(), RASTER_INT16);
  EXPECT_EQ(r.GetCell(1, 0), 1234);
  EXPECT_EQ(r.IsValid(), 1);
}

TEST_F(RasterTest, SharedLayerCannotChangeSize) {
  const std::string name = unique_name();
  CSRaster r;
  shape(r, 4, 5, RASTER_INT32);
  r.SetCell(3, 4, 99);
  ASSERT_EQ(r.ShareMemory(1, name), 1);
  void* block = r.GetData();
  r.SetDimensions(6, 5);
  // The refused call also puts the pending rows, columns and type back to those of the block, so
  // that later index arithmetic still fits the mapped cells.
  EXPECT_EQ(r.Allocate(), 0);
  EXPECT_EQ(take_log(),
            "Marbo Error : Cannot change the size of a shared view. Dimensions unchanged.\n");
  EXPECT_EQ(r.GetRows(), 4u);  // really unchanged
  EXPECT_EQ(r.GetCols(), 5u);
  EXPECT_EQ(r.GetData(), block);
  EXPECT_EQ(r.GetCell(3, 4), 99);
  // Doubles would need 4 * 5 * 8 = 160 bytes instead of 80, so a change of type alone is refused
  // as well.
  r.SetCellType(RASTER_FLOAT64);
  EXPECT_EQ(r.Allocate(), 0);
  EXPECT_EQ(r.GetCellType(), RASTER_INT32);
  EXPECT_EQ(r.GetByteLength(), 80u);
}

// Taking an offered layer back after its dimensions changed gives private cells of the new
// size; the mapped cells go with the block and are never freed as private memory.
TEST_F(RasterTest, OfferedLayerTakenBackAfterResize) {
  const std::string name = unique_name();
  CSRaster r;
  shape(r, 2, 2, RASTER_INT32);
  r.SetCell(1, 1, 5);
  ASSERT_EQ(r.ShareMemory(1, name), 1);
  CSharedImage peer;
  ASSERT_EQ(peer.Attach(name), 1);
  r.SetDimensions(3, 3);
  ASSERT_EQ(r.MapSharedMemory(0, name), 1);  // not external: nothing changes
  EXPECT_EQ(r.GetShareMode(), SHARE_OFFERED);
  // An offer is ended by ShareMemory(0), an external mapping by MapSharedMemory(0). The private
  // cells take the pending size, 3 * 3 * 4 = 36 bytes.
  ASSERT_EQ(r.ShareMemory(0, name), 1);
  EXPECT_EQ(r.GetShareMode(), SHARE_PRIVATE);
  EXPECT_EQ(r.GetByteLength(), 36u);
  EXPECT_EQ(peer.GetRefCount(), 1);
  // The copy goes by position, not by row and column: the 5 stored at (1, 1) of two columns was
  // element 3, which in three columns is cell (1, 0).
  EXPECT_EQ(static_cast<int32_t*>(r.GetData())[3], 5);  // the old bytes, copied
}

TEST_F(RasterTest, DestroyedLayerLeavesNoCurrentRaster) {
  // Built on the heap so that the destructor can run in the middle of the test.
  auto* r = new CSRaster;
  ASSERT_EQ(current_raster.cells, r->GetData());
  delete r;
  EXPECT_EQ(current_raster.cells, nullptr);
  // The nonzero start shows that a failed read still writes 0 to its output.
  int v = 5;
  EXPECT_EQ(get_current_cell(0, 0, &v), 0);
  EXPECT_EQ(v, 0);
}

TEST_F(RasterTest, CurrentRasterCellsAreReadAndWrittenInTheirType) {
  CSRaster r;
  shape(r, 3, 4, RASTER_FLOAT32);
  EXPECT_EQ(set_current_cell(2, 1, -7), 1);
  EXPECT_EQ(static_cast<float*>(r.GetData())[2 * 4 + 1], -7.0f);
  static_cast<float*>(r.GetData())[5] = 3.9f;
  int v = 0;
  EXPECT_EQ(get_current_cell(1, 1, &v), 1);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(get_current_cell(-1, 0, &v), 0);
  int type = 0;
  EXPECT_EQ(get_current_raster(&type), r.GetData());
  EXPECT_EQ(type, RASTER_FLOAT32);
  // Only the cells and their type are replaced, so column 3 of row 0 is looked up with the old
  // count of 4 columns and finds 300.
  int16_t other[4] = {0, 0, 0, 300};
  set_current_raster(other, RASTER_INT16);
  EXPECT_EQ(current_raster.cols, 4);  // the column count stays
  EXPECT_EQ(get_current_cell(0, 3, &v), 1);
  EXPECT_EQ(v, 300);
  // The array is local to this test, so the global must stop pointing at it before the test
  // returns.
  set_current_raster(nullptr, RASTER_INT8);
}

// Painting holds the layer against reallocation: a reallocation waits until the painter is done.
TEST_F(RasterTest, BusyLayerHoldsOffReallocation) {
  CSRaster r;
  shape(r, 10, 10, RASTER_INT8);
  r.SetBusy(1);
  EXPECT_EQ(r.IsBusy(), 1);
  std::atomic<int> done{0};
  std::thread sim([&] {
    r.SetDimensions(20, 20);
    r.Allocate();
    done = 1;
  });
  // Gives the thread time to reach its wait. If it starts late, done is still 0, so a slow machine
  // cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(r.GetCell(9, 9), 0);  // reads need no lock and the old cells are still there
  // Must come before join(), because the thread waits inside Allocate() for this release.
  r.SetBusy(0);
  sim.join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(r.GetByteLength(), 400u);
  // A same-size allocation does not wait at all.
  r.SetBusy(1);
  // This thread holds the layer itself, so a wait here would leave nobody to release it.
  EXPECT_EQ(r.Allocate(), 1);
  r.SetBusy(0);
}

}  // namespace
