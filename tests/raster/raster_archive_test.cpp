// Archive form of a layer: byte layout of both forms, bit-exact round trips of every cell type,
// clamping, colours, and hostile or short streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "raster/archive.h"
#include "raster/raster.h"
#include "tests/raster/formats/format_test_util.h"

namespace {

using fmt_test::Scratch;

// A valid layer with the given shape and range; element i holds values[i % values.size()].
void make_layer(CSRaster& r, unsigned rows, unsigned cols, unsigned layers, RasterCellType type,
                int min, int max, const std::vector<double>& values) {
  r.SetDimensions(rows, cols);
  r.SetLayers(layers);
  r.SetCellType(type);
  r.SetRange(min, max);
  ASSERT_EQ(r.Allocate(), 1);
  const size_t n = static_cast<size_t>(rows) * cols * layers;
  for (size_t i = 0; i < n; ++i) cell_store(r.GetData(), type, i, values[i % values.size()]);
  r.SetValid(1);
}

// A default-constructed archive makes Serialize write, and one built from bytes makes it read. The
// network argument picks the form and must be the same for store and load.
std::string store(CSRaster& r, int network) {
  CArchive ar;
  r.Serialize(ar, network);
  return ar.Bytes();
}

void load(CSRaster& r, const std::string& bytes, int network) {
  CArchive ar(bytes);
  r.Serialize(ar, network);
}

TEST(RasterArchive, EveryCellTypeRoundTripsBitForBitInBothForms) {
  Scratch s;
  struct Case {
    RasterCellType type;
    int min, max;
    std::vector<double> values;
  };
  // Values such as 258 (0x0102) and 16909060 (0x01020304) have a different number in each byte, so
  // a swapped order shows. The integer rows also include both ends of their type.
  const Case cases[] = {
      {RASTER_INT8, -128, 127, {-128, -1, 0, 1, 127}},
      {RASTER_INT16, -32768, 32767, {-32768, 258, -2, 32767}},
      {RASTER_INT32,
       std::numeric_limits<int>::min(),
       std::numeric_limits<int>::max(),
       {-2147483648.0, 16909060, -7, 2147483647.0}},
      {RASTER_FLOAT32, -1000, 1000, {-999.75, 0.1, -0.0, 1e-30, 1000}},
      {RASTER_FLOAT64, -1000, 1000, {0.1, -999.9999999999, 1e-300, 123.456789012345, -0.0}},
  };
  for (const Case& c : cases)
    for (int network : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " network " << network);
      CSRaster a;
      // The 3 x 2 cells with 2 layers make 12 elements, more than any list here, so each listed
      // value is stored at least twice.
      make_layer(a, 3, 2, 2, c.type, c.min, c.max, c.values);
      a.Set(4000.5, -12.25, 7.75, 9001.0, 3, 17, 5, 6);
      CSRaster b;
      load(b, store(a, network), network);
      ASSERT_EQ(b.IsValid(), 1);
      EXPECT_EQ(b.GetRows(), 3u);
      EXPECT_EQ(b.GetCols(), 2u);
      EXPECT_EQ(b.GetLayers(), 2u);
      EXPECT_EQ(b.GetCellType(), c.type);
      EXPECT_EQ(b.GetBytesPerCell(), cell_type_size(c.type));
      EXPECT_EQ(b.GetMin(), c.min);
      EXPECT_EQ(b.GetMax(), c.max);
      ASSERT_EQ(b.GetByteLength(), a.GetByteLength());
      // Comparing bytes, not numbers, also tells -0.0 from 0.0, which == would treat as equal.
      EXPECT_EQ(std::memcmp(a.GetData(), b.GetData(), a.GetByteLength()), 0);
      EXPECT_EQ(b.GetProjection(), 3);
      EXPECT_EQ(b.GetZone(), 17);
      // Bounds travel exactly in the host form and truncated to integers in the network form.
      EXPECT_EQ(b.GetNorth(), network ? 4000.0 : 4000.5);
      // Truncation goes towards zero: -12.25 arrives as -12, where rounding down would give -13.
      EXPECT_EQ(b.GetSouth(), network ? -12.0 : -12.25);
      EXPECT_EQ(b.GetWest(), network ? 7.0 : 7.75);
      EXPECT_EQ(b.GetEast(), 9001.0);
      // Sending the received layer again gives the same stream: the further georeference
      // integers and every field travel unchanged.
      EXPECT_EQ(store(b, network), store(a, network));
      EXPECT_EQ(s.errors(), "");
    }
}

TEST(RasterArchive, NetworkFormLayoutIsBigEndian) {
  Scratch s;
  CSRaster a;
  make_layer(a, 2, 3, 1, RASTER_INT16, 0, 300, {0x0102});
  a.Set(512.75, -20.5, 1, 2, 0, 0, 0, 0);
  a.SetRGB(0x0102, 0.25f, 0.5f, 1.0f);
  const std::string net = store(a, 1);
  // The range 0 to 300 includes both ends, so there are 301 colour entries.
  const size_t count = 301;
  // The parts are the valid byte, 14 four-byte header integers, six two-byte cells, min, max, one
  // more byte, and three floats per colour entry: 1 + 56 + 12 + 9 + 3612 = 3690.
  EXPECT_EQ(net.size(), 1 + 14 * 4 + 6 * 2 + 4 + 4 + 1 + 3 * count * 4);
  EXPECT_EQ(net[0], 1);
  // Truncated to an integer, -20.5 becomes -20, which in two's complement is 0xFFFFFFEC.
  EXPECT_EQ(net.substr(1, 8), fmt_test::bytes({0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xEC}));  // 512, -20
  EXPECT_EQ(net.substr(1 + 14 * 4, 2), fmt_test::bytes({0x01, 0x02}));
  // The red channel of entry 0x0102 - min is the IEEE pattern of 0.25, most significant first.
  const size_t colours = 1 + 14 * 4 + 6 * 2 + 4 + 4 + 1;
  // The red values of all entries stand together, four bytes each, so entry 258 lies 1032 bytes
  // after the start of the colours.
  EXPECT_EQ(net.substr(colours + 0x0102 * 4, 4), fmt_test::bytes({0x3E, 0x80, 0, 0}));

  const std::string host = store(a, 0);
  // The host form keeps the four bounds as 8-byte doubles and ten fields as 4-byte integers, so
  // its header is 16 bytes longer than the network one.
  EXPECT_EQ(host.size(), 1 + 4 * 8 + 10 * 4 + 6 * 2 + 4 + 4 + 1 + 3 * count * 4);
  // Here the cell 0x0102 is sent in the machine's own order, low byte first.
  EXPECT_EQ(host.substr(1 + 4 * 8 + 10 * 4, 2), fmt_test::bytes({0x02, 0x01}));

  for (int network : {0, 1}) {
    CSRaster b;
    load(b, network ? net : host, network);
    float r, g, bl;
    ASSERT_EQ(b.GetRGB(0x0102, &r, &g, &bl), 1);
    EXPECT_EQ(r, 0.25f);
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(bl, 1.0f);
  }
}

TEST(RasterArchive, NetworkFloat64IsLowWordThenHighWord) {
  CSRaster a;
  make_layer(a, 1, 1, 1, RASTER_FLOAT64, 0, 0, {0.0});
  const uint64_t bits = 0x3FF0000000000001ull;  // the double just above 1.0
  // The bits are copied in directly so that the two halves of the double are known: low word
  // 0x00000001, high word 0x3FF00000.
  std::memcpy(a.GetData(), &bits, 8);
  a.SetRange(0, 2);
  const std::string net = store(a, 1);
  // Each word is sent most significant byte first, but the low word leads. A plain big-endian
  // double would begin with 0x3F, 0xF0 instead.
  EXPECT_EQ(net.substr(1 + 14 * 4, 8), fmt_test::bytes({0, 0, 0, 1, 0x3F, 0xF0, 0, 0}));
}

TEST(RasterArchive, LoadClampsValuesIntoTheReceivedRange) {
  Scratch s;
  struct Case {
    RasterCellType type;
    std::vector<double> sent;
    std::vector<double> received;
  };
  // NaN compares false with both limits, so it needs a case of its own: it must arrive as the
  // upper bound, 100.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The values sent lie outside 0 to 100 but still fit their cell type, so the sender holds them
  // unchanged; 120, for instance, fits a signed byte.
  const Case cases[] = {
      {RASTER_INT8, {120, -5, 50}, {100, 0, 50}},
      {RASTER_INT16, {3000, -300, 7}, {100, 0, 7}},
      {RASTER_INT32, {1e6, -1e6, 99}, {100, 0, 99}},
      {RASTER_FLOAT32, {100.5, -0.5, nan}, {100, 0, 100}},
      {RASTER_FLOAT64, {1e9, -1e-9, nan}, {100, 0, 100}},
  };
  for (const Case& c : cases)
    for (int network : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " network " << network);
      CSRaster a;
      make_layer(a, 1, 3, 1, c.type, 0, 100, c.sent);
      CSRaster b;
      load(b, store(a, network), network);
      ASSERT_EQ(b.IsValid(), 1);
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(cell_read(b.GetData(), c.type, i), c.received[i]);
    }
}

TEST(RasterArchive, ColoursTravelOnlyForRangesThatHaveATable) {
  Scratch s;
  struct Case {
    int max;
    size_t colours;
  };
  // A range of 2000000 values still has a table, which makes 6000000 floats; one value more has
  // none, and neither does the empty range with max below min.
  for (const Case c : {Case{1999999, 6000000}, Case{2000000, 0}, Case{-1, 0}})
    for (int network : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "max " << c.max << " network " << network);
      CSRaster a;
      make_layer(a, 1, 1, 1, RASTER_INT32, 0, 1, {0});
      // The range is replaced after the layer is filled, and Rebuild then brings the colour table
      // in line with it before storing.
      a.SetRange(0, c.max);
      a.Rebuild();
      const std::string bytes = store(a, network);
      // This counts all bytes except the colours: the valid byte, the header, one INT32 cell, and
      // nine bytes for min, max and the byte after them. That is 70 for the network form and 86
      // for the host form.
      const size_t fixed = network ? 1 + 14 * 4 + 4 + 9 : 1 + 4 * 8 + 10 * 4 + 4 + 9;
      EXPECT_EQ(bytes.size(), fixed + c.colours * 4);
      CSRaster b;
      load(b, bytes, network);
      EXPECT_EQ(b.IsValid(), 1);
      EXPECT_EQ(b.GetMax(), c.max);
      EXPECT_EQ(b.HasTable(), c.colours ? 1 : 0);
    }
}

TEST(RasterArchive, InvalidLayerIsOneZeroByteAndLoadingItKeepsTheRest) {
  CSRaster a;
  EXPECT_EQ(store(a, 1), std::string(1, '\0'));
  EXPECT_EQ(store(a, 0), std::string(1, '\0'));
  CSRaster b;
  make_layer(b, 2, 2, 1, RASTER_INT16, 0, 9, {4});
  // The zero byte is built by count because a string literal would end at it. The eight characters
  // of "trailing" must remain unread, which shows that an invalid layer takes exactly one byte.
  CArchive ar(std::string(1, '\0') + "trailing");
  b.Serialize(ar, 1);
  EXPECT_EQ(b.IsValid(), 0);
  EXPECT_EQ(ar.Remaining(), 8u);
  EXPECT_EQ(b.GetRows(), 2u);
  // Only the valid flag is lost; the shape and the cells from before the load are still there.
  EXPECT_EQ(b.GetCell(1, 1), 4);
}

TEST(RasterArchive, HostileOrShortStreamsLeaveTheLayerInvalidWithAMessage) {
  CSRaster good;
  make_layer(good, 4, 5, 1, RASTER_INT32, 0, 1000, {7, 1000});
  const std::string host = store(good, 0);
  const std::string net = store(good, 1);
  // The valid byte and eight 4-byte fields come before the rows field, so it starts at byte 33; in
  // the host form it starts at byte 49. From there, columns are at +4, the cell type at +12 and
  // the first cell at +24, the same in both forms.
  const size_t host_shape = 1 + 4 * 8 + 4 * 4;  // rows field of the host form
  const size_t net_shape = 1 + 8 * 4;

  // Overwrites one 32-bit field in the byte order of the given form. The string is taken by value,
  // so the good stream stays intact for the next case.
  auto patch32 = [](std::string s, size_t at, uint32_t v, int network) {
    for (int i = 0; i < 4; ++i)
      s[at + i] = static_cast<char>(network ? v >> (24 - 8 * i) : v >> (8 * i));
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int network;
    const char* message;
  };
  std::vector<Case> cases;
  for (int network : {0, 1}) {
    const std::string& full = network ? net : host;
    const size_t shape = network ? net_shape : host_shape;
    cases.push_back({"cell type 0", patch32(full, shape + 12, 0, network), network, "cell type"});
    cases.push_back({"cell type 9", patch32(full, shape + 12, 9, network), network, "cell type"});
    cases.push_back({"zero rows", patch32(full, shape, 0, network), network, "cell type"});
    // The product of these sides and the cell size exceeds 64 bits, so a size check that wrapped
    // around could let it through. It must be refused with the shape and type message.
    cases.push_back(
        {"huge sizes",
         patch32(patch32(full, shape, 0xFFFFFFFF, network), shape + 4, 0xFFFFFFFF, network),
         network, "cell type"});
    // The shape is valid in itself, but 100000 rows of 5 INT32 cells need 2000000 bytes, far more
    // than the stream holds.
    cases.push_back({"rows beyond the stream", patch32(full, shape, 100000, network), network,
                     "Error: Reading data from socket"});
    cases.push_back({"header cut", full.substr(0, shape + 2), network, "socket"});
    // Of the 80 cell bytes 30 remain, so the stream ends in the middle of the eighth cell.
    cases.push_back({"cells cut", full.substr(0, shape + 24 + 30), network, "socket"});
    cases.push_back({"colours cut", full.substr(0, full.size() - 5), network, "socket"});
    // The max field ends one byte before the colours, which take 1001 * 12 bytes. Raising it to
    // 500000 announces about 6 MB of colours that the stream doesn't contain.
    cases.push_back({"colour range widened",
                     patch32(full, full.size() - 1001 * 12 - 5, 500000, network), network,
                     "socket"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " network " << c.network);
    // A new Scratch for each case keeps the message of one case from satisfying the check of
    // another.
    Scratch s;
    CSRaster b;
    load(b, c.bytes, c.network);
    EXPECT_EQ(b.IsValid(), 0);
    EXPECT_NE(s.errors().find(c.message), std::string::npos) << s.errors();
  }
}

TEST(RasterArchive, ShortInt8CellsUseTheShortMessage) {
  Scratch s;
  CSRaster a;
  make_layer(a, 4, 4, 1, RASTER_INT8, 0, 9, {3});
  const std::string host = store(a, 0);
  CSRaster b;
  // The 73 header bytes are kept with 5 of the 16 cells.
  load(b, host.substr(0, 1 + 4 * 8 + 10 * 4 + 5), 0);
  EXPECT_EQ(b.IsValid(), 0);
  EXPECT_NE(s.errors().find("Error : Reading data from socket\n"), std::string::npos);
  // INT8 cells report with a space before the colon, the other checks with none, so the absence of
  // the second spelling shows which message was used.
  EXPECT_EQ(s.errors().find("Error: Reading"), std::string::npos);
}

TEST(RasterArchive, LoadingIntoAnOfferedLayerMakesItPrivate) {
  Scratch s;
  CSRaster a;
  make_layer(a, 2, 3, 1, RASTER_INT32, 0, 50, {11, 22, 33});
  for (int network : {0, 1}) {
    CSRaster b;
    // The target already has the shape and type of the stream, so it is the load itself, not a
    // change of size, that must end the sharing.
    make_layer(b, 2, 3, 1, RASTER_INT32, 0, 50, {1});
    // The process id keeps test processes running at the same time apart, and the form number
    // keeps the two rounds apart.
    const std::string name =
        "archive test " + std::to_string(getpid()) + "-" + std::to_string(network);
    ASSERT_EQ(b.ShareMemory(1, name), 1);
    ASSERT_EQ(b.GetShareMode(), SHARE_OFFERED);
    load(b, store(a, network), network);
    EXPECT_EQ(b.IsValid(), 1);
    EXPECT_EQ(b.GetShareMode(), SHARE_PRIVATE);
    EXPECT_EQ(b.GetShareName(), "");
    EXPECT_EQ(b.GetCell(1, 2), 33);
    // The block is gone with the layer's sharing: a new holder cannot attach to it.
    CSharedImage peer;
    EXPECT_EQ(peer.Attach(name), 0);
  }
}

}  // namespace

namespace {

// Streams cut short and with bytes overwritten at random (fixed seed): loading never reads
// past the stream; a layer that loads is consistent with what it holds.
TEST(RasterArchive, MutatedStreamsNeverOverrun) {
  Scratch s;
  CSRaster a;
  make_layer(a, 3, 4, 2, RASTER_INT16, -50, 50, {-50, 7, 50, 0});
  // This is a 32-bit xorshift generator; its state must not start at zero, because it would then
  // stay zero.
  uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int network : {0, 1}) {
    const std::string base = store(a, network);
    for (int round = 0; round < 3000; ++round) {
      // The remainder is taken by size + 1, so lengths run from an empty stream up to the uncut
      // one.
      std::string bytes = base.substr(0, next() % (base.size() + 1));
      // Up to three bytes are overwritten; with none, the stream is only cut. The emptiness check
      // prevents a remainder by zero.
      for (int k = next() % 4; k > 0 && !bytes.empty(); --k)
        bytes[next() % bytes.size()] = static_cast<char>(next());
      CSRaster b;
      CArchive ar(bytes);
      b.Serialize(ar, network);
      // Many of these streams leave the layer invalid, which is a correct outcome, so only the
      // layers that claim to be valid are checked.
      if (b.IsValid()) {
        ASSERT_TRUE(cell_type_valid(b.GetCellType()));
        // The cast widens the first factor, so the whole product is computed in size_t and can't
        // wrap at 32 bits.
        ASSERT_EQ(b.GetByteLength(), static_cast<size_t>(b.GetRows()) * b.GetCols() *
                                         b.GetLayers() * cell_type_size(b.GetCellType()));
      }
    }
  }
}

}  // namespace
