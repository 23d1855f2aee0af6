// Exchange messages: exact bytes in both byte orders, archive strings, validity, and the
// measuring of untrusted bytes.
#include "exchange/vorn_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "raster/archive.h"
#include "raster/raster.h"
#include "tests/runtime/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Serializes a message into a new archive and returns a copy of its bytes. An invalid message
// leaves the archive empty, so the result is empty too.
Bytes store(CVornMsg& m, int network) {
  CArchive ar;
  m.Serialize(ar, network);
  return ar.Buffer();
}

// Takes the first buffer by value, so the caller's copy stays as it was and calls can be nested to
// build a message piece by piece.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The log capture base supplies take_log(), which the tests use to check both what is reported and
// that nothing is.
class VornMsgTest : public LogCaptureTest {};

TEST_F(VornMsgTest, ExactBytesOfEachKindInBothOrdersAndTheirDecoding) {
  struct Case {
    const char* what;
    int32_t type;
    int arg;
    const char* name;
    std::list<std::string> strings;
    const char* text;
    // Nonzero puts the 32-bit type in big-endian order. The name length, list count and string
    // prefixes come out the same either way.
    int network;
    Bytes bytes;
  };
  // The header is nine bytes: a four-byte type, one argument byte and a four-byte name length.
  // That length counts a terminator that is not sent, so "roads" is stored as 6 followed by five
  // characters, and 0 means no name. Strings, text or a list count then follow, according to the
  // type. The last case uses 255, the largest value the argument byte can hold.
  const Case cases[] = {
      {"ping", 2, 0, nullptr, {}, nullptr, 0, {2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"import roads",
       3,
       1,
       "roads",
       {},
       nullptr,
       0,
       {3, 0, 0, 0, 1, 6, 0, 0, 0, 'r', 'o', 'a', 'd', 's'}},
      {"import roads, peer flag 1",
       3,
       1,
       "roads",
       {},
       nullptr,
       1,
       {0, 0, 0, 3, 1, 6, 0, 0, 0, 'r', 'o', 'a', 'd', 's'}},
      {"empty name travels as none", 4, 0, "", {}, nullptr, 0, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no documents", 19, 0, nullptr, {}, nullptr, 0, {0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no documents, flag 1: count stays little-endian",
       19,
       0,
       nullptr,
       {},
       nullptr,
       1,
       {0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"two documents",
       19,
       0,
       nullptr,
       {"a", "bc"},
       nullptr,
       0,
       {0x13, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 'a', 2, 'b', 'c'}},
      {"text ack", 20, 0, nullptr, {}, nullptr, 0, {0x14, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"ping reply",
       9,
       0,
       nullptr,
       {"marbo"},
       nullptr,
       0,
       {9, 0, 0, 0, 0, 0, 0, 0, 0, 5, 'm', 'a', 'r', 'b', 'o'}},
      {"port reply, flag 1",
       18,
       0,
       nullptr,
       {"marbo"},
       nullptr,
       1,
       {0, 0, 0, 0x12, 0, 0, 0, 0, 0, 5, 'm', 'a', 'r', 'b', 'o'}},
      {"text", 14, 0, nullptr, {}, "hi\n", 0, {0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 3, 'h', 'i', '\n'}},
      {"argument byte", 5, 255, "x", {}, nullptr, 1, {0, 0, 0, 5, 255, 2, 0, 0, 0, 'x'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases are const but the message takes a pointer to a mutable list, so it works on a copy
    // that outlives both uses.
    std::list<std::string> strings = c.strings;
    CVornMsg out;
    out.m_nType = c.type;
    out.m_nArg = c.arg;
    out.m_pszName = c.name;
    out.m_pStrings = &strings;
    out.m_pszText = c.text;
    EXPECT_EQ(store(out, c.network), c.bytes);

    std::list<std::string> got;
    CVornMsg in;
    // The decoder puts strings into the list the receiver provides, so this has to be set before
    // Serialize.
    in.m_pStrings = &got;
    CArchive ar(c.bytes.data(), c.bytes.size());
    in.Serialize(ar, c.network);
    EXPECT_FALSE(ar.Failed());
    // Nothing may be left over: an unread byte would be taken as the start of the next message in
    // a stream.
    EXPECT_EQ(ar.Remaining(), 0u);
    EXPECT_EQ(in.m_nType, c.type);
    EXPECT_EQ(in.m_nArg, c.arg);
    // A null name and an empty one share the same bytes, so the test treats them as equal on
    // arrival. The text is compared the same way.
    EXPECT_STREQ(in.m_pszName ? in.m_pszName : "", c.name ? c.name : "");
    EXPECT_STREQ(in.m_pszText ? in.m_pszText : "", c.text ? c.text : "");
    EXPECT_EQ(got, c.strings);
  }
  EXPECT_EQ(take_log(), "");
}

// Both replies carry a single string and differ in where the decoder inserts it. Starting from
// "old", type 9 gives front, old and type 18 then gives front, old, back. Entries already in the
// list are kept.
TEST_F(VornMsgTest, PingReplyJoinsTheFrontAndPortReplyTheBack) {
  std::list<std::string> list = {"old"};
  for (int32_t type : {9, 18}) {
    std::list<std::string> one = {type == 9 ? "front" : "back"};
    CVornMsg out;
    out.m_nType = type;
    out.m_pStrings = &one;
    const Bytes b = store(out, 0);
    CVornMsg in;
    in.m_pStrings = &list;
    CArchive ar(b.data(), b.size());
    in.Serialize(ar, 0);
  }
  EXPECT_EQ(list, (std::list<std::string>{"front", "old", "back"}));
}

// Lengths up to 254 take one byte. From 255 a 0xFF byte comes first, then a 16-bit little-endian
// length: 300 is 0x012C, stored as FF 2C 01. From 65534 the 16-bit field holds FFFF and a 32-bit
// length follows: 70000 is 0x11170, stored as 70 11 01 00 after three FF bytes.
TEST_F(VornMsgTest, ArchiveStringPrefixesAtEachBoundary) {
  struct Case {
    size_t length;
    Bytes prefix;
  };
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {300, {0xFF, 0x2C, 0x01}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string s(c.length, 'q');
    // A distinct last character makes a string that lost its end or was shifted by one byte
    // compare unequal. The guard is needed because back() on an empty string is undefined.
    if (c.length) s.back() = 'z';
    CArchive ar;
    vorn_write_string(ar, s);
    const Bytes& b = ar.Buffer();
    ASSERT_EQ(b.size(), c.prefix.size() + c.length);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(c.prefix.size())), c.prefix);
    CArchive back(b.data(), b.size());
    std::string got;
    // The explicit limit of 1048576 is above the longest case, so here each prefix form is decoded
    // without the peer limit getting in the way.
    EXPECT_EQ(vorn_read_string(back, got, 1 << 20), 1);
    EXPECT_EQ(got, s);
    // Above the limit of what a peer may send, the string is refused.
    CArchive limited(b.data(), b.size());
    // Without a third argument the limit is kVornMaxString. The bytes are the same complete ones
    // that were just read back, so a refusal here comes from the length and not from missing data.
    EXPECT_EQ(vorn_read_string(limited, got), c.length <= kVornMaxString ? 1 : 0);
  }
}

TEST_F(VornMsgTest, InvalidMessagesAreReportedAndNeitherWrittenNorRead) {
  CSRaster layer;
  struct Case {
    int32_t type;
    bool image;
    const char* report;
  };
  const Case cases[] = {
      {21, false, "Eror: Invalid image exchange type"},
      {0, false, "Eror: Invalid image exchange type"},
      {10, false, "Eror: Attempt to transfer image without an image!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CVornMsg m;
    m.m_nType = c.type;
    EXPECT_EQ(m.IsValid(), 0);
    // Not even the header is written, so a receiver never sees the start of a message that has no
    // usable body.
    EXPECT_TRUE(store(m, 0).empty());
    // A substring search, because IsValid and the attempt to store have both run by now and the
    // captured log may hold more than one line.
    EXPECT_NE(take_log().find(c.report), std::string::npos);
  }
  // Reading: the header is taken, the payload is left where it is.
  const Bytes bytes = {10, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
  // The receiving message has no layer set, which is what makes type 10 invalid here. Twelve bytes
  // less the nine of the header leave three unread.
  CVornMsg in;
  CArchive ar(bytes.data(), bytes.size());
  in.Serialize(ar, 0);
  EXPECT_EQ(in.m_nType, 10);
  EXPECT_EQ(ar.Remaining(), 3u);
  // Its reader reports it, once per peer: the decoder says why and reports nothing.
  EXPECT_STREQ(in.InvalidReason(), "Eror: Attempt to transfer image without an image!");
  EXPECT_EQ(take_log(), "");
}

// A 2 x 3 int16 layer with georeference and a colour table of 10 entries.
void make_layer(CSRaster& r) {
  r.SetDimensions(2, 3);
  r.SetLayers(1);
  r.SetCellType(RASTER_INT16);
  r.SetRange(0, 9);
  // A fatal assertion needs a function returning void, hence the layer passed by reference. If it
  // fails, it ends only this helper and the calling test carries on.
  ASSERT_EQ(r.Allocate(), 1);
  r.Rebuild();
  // The fractions in 512.75 and -20.5 show which stored form keeps them.
  r.Set(512.75, -20.5, 3.0, 9.0, 1, 2, 3, 4);
  for (int i = 0; i < 6; ++i) static_cast<int16_t*>(r.GetData())[i] = static_cast<int16_t>(i);
  // 258 has two different bytes, so swapping them is visible, and it lies above the maximum of 9,
  // so clamping is visible as well.
  static_cast<int16_t*>(r.GetData())[0] = 0x0102;  // above the range: arrives clamped
  r.SetValid(1);
}

// One layer is stored in both orders. Host order keeps the bounds as 64-bit values; network order
// stores them as 32-bit integers, so the two forms differ in length as well as in byte order.
TEST_F(VornMsgTest, ImageTravelsInTheFormOfThePeersOrder) {
  CSRaster src;
  make_layer(src);
  for (int network : {0, 1}) {
    SCOPED_TRACE(network);
    CVornMsg out;
    out.m_nType = VORN_IMAGE;
    out.m_pImage = &src;
    const Bytes b = store(out, network);
    // Network order stores 14 four-byte items, the four bounds and ten integers, where host order
    // has four eight-byte bounds and the same ten integers. Both then carry 12 bytes of cells, 9
    // more bytes and a colour table of 3 channels by 10 entries by 4 bytes. That makes 198 bytes
    // against 214, or 207 against 223 with the message header.
    const size_t layer_bytes = network ? 1 + 14 * 4 + 6 * 2 + 4 + 4 + 1 + 3 * 10 * 4
                                       : 1 + 4 * 8 + 10 * 4 + 6 * 2 + 9 + 120;
    ASSERT_EQ(b.size(), 9 + layer_bytes);
    EXPECT_EQ(b[0], network ? 0 : 10);
    EXPECT_EQ(b[3], network ? 10 : 0);
    // The first cell, 0x0102, right after the header.
    const size_t cell0 = 9 + 1 + (network ? 4 * 4 : 4 * 8) + 10 * 4;
    // The stored cell is still 0x0102. Clamping therefore happens when the image is decoded, not
    // when it is written.
    EXPECT_EQ(b[cell0], network ? 0x01 : 0x02);
    EXPECT_EQ(b[cell0 + 1], network ? 0x02 : 0x01);

    const VornFrame f = vorn_msg_measure(b.data(), b.size(), network, 1);
    EXPECT_EQ(f.status, VORN_FRAME_COMPLETE);
    EXPECT_EQ(f.length, b.size());

    CSRaster dst;
    CVornMsg in;
    in.m_pImage = &dst;
    CArchive ar(b.data(), b.size());
    in.Serialize(ar, network);
    ASSERT_EQ(dst.IsValid(), 1);
    EXPECT_EQ(dst.GetRows(), 2u);
    EXPECT_EQ(dst.GetCols(), 3u);
    // The network form drops the fraction towards zero: 512.75 arrives as 512 and -20.5 as -20,
    // not -21.
    EXPECT_EQ(dst.GetNorth(), network ? 512.0 : 512.75);
    EXPECT_EQ(dst.GetSouth(), network ? -20.0 : -20.5);
    EXPECT_EQ(static_cast<int16_t*>(dst.GetData())[0], 9);
    EXPECT_EQ(static_cast<int16_t*>(dst.GetData())[5], 5);
  }
}

// Every message the decoder takes: each cut short measures partial, the whole measures complete
// with its exact length even when the next message follows.
TEST_F(VornMsgTest, MeasuringFindsTheEndOfEachMessageAndWaitsForMissingBytes) {
  CSRaster layer;
  make_layer(layer);
  // Never allocated or marked valid. A message may carry such a layer, and its image then has no
  // cells.
  CSRaster invalid;
  // The 300-character name has a three-byte prefix, so some cuts fall inside a length, and the
  // empty last name makes the final byte of the message a lone zero prefix.
  std::list<std::string> docs = {"one", std::string(300, 'd'), ""};
  std::vector<std::pair<Bytes, int>> messages;
  for (int network : {0, 1}) {
    CVornMsg m;
    m.m_nType = VORN_IMAGE;
    m.m_pImage = &layer;
    messages.push_back({store(m, network), network});
    m.m_pImage = &invalid;
    messages.push_back({store(m, network), network});
    CVornMsg list;
    list.m_nType = VORN_DOCUMENT_LIST;
    list.m_pStrings = &docs;
    list.m_pszName = "named";
    messages.push_back({store(list, network), network});
    CVornMsg text;
    text.m_nType = VORN_TEXT;
    // 4096 characters is the longest string that measuring accepts. The message holds only a
    // pointer, so this string must live until store has run.
    const std::string long_text(4096, 't');
    text.m_pszText = long_text.c_str();
    messages.push_back({store(text, network), network});
  }
  const Bytes next = {2, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const auto& [bytes, network] : messages) {
    SCOPED_TRACE(testing::Message()
                 << "type " << int(bytes[network ? 3 : 0]) << " size " << bytes.size());
    // Each cut up to 80 is tried, which covers the headers and length prefixes byte by byte. After
    // that steps of 97 keep the long text quick to test. A cut of 0 must also be partial.
    for (size_t cut = 0; cut < bytes.size(); cut += cut < 80 ? 1 : 97)
      ASSERT_EQ(vorn_msg_measure(bytes.data(), cut, network, 1).status, VORN_FRAME_PARTIAL) << cut;
    const Bytes two = cat(bytes, next);
    const VornFrame f = vorn_msg_measure(two.data(), two.size(), network, 1);
    ASSERT_EQ(f.status, VORN_FRAME_COMPLETE);
    EXPECT_EQ(f.length, bytes.size());
  }
  // Without a layer to receive it, an image is only its header, as an invalid type is.
  const VornFrame bare = vorn_msg_measure(messages[0].first.data(), messages[0].first.size(), 0, 0);
  EXPECT_EQ(bare.status, VORN_FRAME_COMPLETE);
  EXPECT_EQ(bare.length, 9u);
  EXPECT_FALSE(bare.cells);
  // Of the four kinds in each order, only the image whose layer is valid carries cells.
  for (size_t i = 0; i < messages.size(); ++i) {
    const auto& [bytes, network] = messages[i];
    // Messages were added in groups of four per order with the valid image first, so indices 0 and
    // 4 are the ones with cells. Changing the order of the pushes changes this test.
    EXPECT_EQ(vorn_msg_measure(bytes.data(), bytes.size(), network, 1).cells, i % 4 == 0) << i;
  }
  const Bytes bad_type = {21, 0, 0, 0, 0, 2, 0, 0, 0, 'x', 0xFF, 0xFF};
  // An unknown type still has a readable header: nine bytes and one character of name, since the
  // stored length of 2 counts the terminator. The two bytes after it are not part of the message.
  EXPECT_EQ(vorn_msg_measure(bad_type.data(), bad_type.size(), 0, 1).length, 10u);
}

// Lowest byte first whatever the machine's own order, so 1001, which is 0x3E9, becomes E9 03 00
// 00.
Bytes le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A host-form image header: valid, bounds, four integers, shape and range.
Bytes image_header(uint32_t rows, uint32_t cols, uint32_t layers, uint32_t type) {
  Bytes b = {10, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // The added bytes are zero: 32 for four 64-bit bounds and 16 for four integers. With the 24
  // bytes appended next the result is 82 bytes long, ending exactly where the first cell would
  // start.
  b.resize(b.size() + 32 + 16);
  for (uint32_t v : {rows, cols, layers, type, 0u, 0u}) b = cat(b, le32(v));
  return b;
}

// A limit is checked as soon as the length or count is known, before the bytes it announces
// arrive. Otherwise a peer could make the receiver wait for, and hold, a message of enormous size.
TEST_F(VornMsgTest, MeasuringRefusesWhatAPeerMayNotSend) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;  // empty: taken
  };
  // Nine-byte headers with no name, so whatever is appended is read as the list count or the
  // text's prefix.
  const Bytes list_head = {19, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes text_head = {14, 0, 0, 0, 0, 0, 0, 0, 0};
  // Cases sit on both sides of each limit. The name length loses one for its terminator, so 4098
  // is reported as 4097 bytes and 4097 is accepted. The cell count must be computed without
  // wrapping: 65536 x 65536 is 0 in 32 bits, and the product of three 32-bit maxima does not fit
  // in 64. 46341 squared is 2147488281, just over the limit of 2147483647, while 46340 squared is
  // 2147395600 and passes.
  const Case cases[] = {
      {"name length 2^31", cat({3, 0, 0, 0, 0}, le32(0x80000000u)),
       "a document name of 2147483647 bytes (at most 4096)"},
      {"name of 4097 bytes", cat({3, 0, 0, 0, 0}, le32(4098)),
       "a document name of 4097 bytes (at most 4096)"},
      {"name of 4096 bytes", cat({3, 0, 0, 0, 0}, le32(4097)), ""},
      {"string of 4097 bytes, two-byte length", cat(text_head, {0xFF, 0x01, 0x10}),
       "a string of 4097 bytes (at most 4096)"},
      {"string of 2^32-1 bytes", cat(text_head, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       "a string of 4294967295 bytes (at most 4096)"},
      {"1001 documents", cat(list_head, le32(1001)), "a list of 1001 documents (at most 1000)"},
      {"1000 documents", cat(list_head, le32(1000)), ""},
      {"a listed name too long", cat(cat(list_head, le32(2)), {0, 0xFF, 0x01, 0x10}),
       "a string of 4097 bytes (at most 4096)"},
      {"no rows", image_header(0, 5, 1, 1),
       "a layer of 0 by 5 cells, 1 values per cell, cell type 1"},
      {"cell type 6", image_header(5, 5, 1, 6),
       "a layer of 5 by 5 cells, 1 values per cell, cell type 6"},
      {"2^32 cells", image_header(65536, 65536, 1, 1),
       "a layer of 65536 by 65536 cells and 1 values per cell (at most 2147483647 values)"},
      {"2^31 + 2^15 values", image_header(65536, 32769, 1, 1),
       "a layer of 65536 by 32769 cells and 1 values per cell (at most 2147483647 values)"},
      {"overflowing product", image_header(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 5),
       "a layer of 4294967295 by 4294967295 cells and 4294967295 values per cell (at most "
       "2147483647 values)"},
      {"2^31 values", image_header(65536, 16384, 2, 1),
       "a layer of 65536 by 16384 cells and 2 values per cell (at most 2147483647 values)"},
      {"46341 x 46341 cells", image_header(46341, 46341, 1, 5),
       "a layer of 46341 by 46341 cells and 1 values per cell (at most 2147483647 values)"},
      {"2^31 - 1 values", image_header(2147483647u, 1, 1, 5), ""},
      {"46340 x 46340 cells", image_header(46340, 46340, 1, 5), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VornFrame f = vorn_msg_measure(c.bytes.data(), c.bytes.size(), 0, 1);
    if (*c.reason) {
      EXPECT_EQ(f.status, VORN_FRAME_REFUSED);
      EXPECT_EQ(f.reason, c.reason);
    } else {
      // An accepted case contains only the announcement and not the data, so the expected answer
      // is to wait for more.
      EXPECT_EQ(f.status, VORN_FRAME_PARTIAL);
    }
  }
}

// The decoder on its own, fed bytes that claim more than they hold, stops at the end.
TEST_F(VornMsgTest, DecodingShortOrLyingBytesStopsAtTheirEnd) {
  CSRaster layer;
  std::list<std::string> strings;
  const Bytes cases[] = {
      cat({3, 0, 0, 0, 0}, le32(0x80000000u)),
      cat({14, 0, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
      cat({19, 0, 0, 0, 0, 0, 0, 0, 0}, le32(0xFFFFFFFFu)),
      image_header(65536, 65536, 1, 1),
      {9, 0, 0, 0, 0, 0, 0, 0, 0, 7, 'a'},
  };
  for (const Bytes& b : cases) {
    // The layer and the list are shared by all the cases, so anything that one faulty message
    // leaves behind still shows in the checks after the loop.
    CVornMsg in;
    in.m_pImage = &layer;
    in.m_pStrings = &strings;
    CArchive ar(b.data(), b.size());
    in.Serialize(ar, 0);
  }
  // The ping reply promised seven characters and held one. A string that is cut short is dropped,
  // not added in part.
  EXPECT_TRUE(strings.empty());
  // The image header had its valid flag set, but without its cells the layer must not become
  // valid.
  EXPECT_EQ(layer.IsValid(), 0);
}

// The sender sizes its buffer from a measuring pass and reuses it for the next message: the
// measured length is the stored one, and a buffer that held a larger message stores the next
// one byte for byte as a fresh archive does. A view decodes the bytes where they lie.
// The bytes stored for a layer stay its image until anything the image carries changes: a
// cell, a bound, the georeference's further integers, the range, the colour table, the
// no-data mark or the valid flag. Network order is stored anew each time.
TEST_F(VornMsgTest, AStoredImageIsCurrentUntilTheLayerChanges) {
  struct Case {
    const char* what;
    std::function<void(CSRaster&)> change;  // null: none
  };
  // Each change departs from what make_layer set up. The two calls to Set repeat its other
  // arguments, so only the 9.5 or the final 5 differs from the stored image.
  const Case cases[] = {
      {"unchanged", nullptr},
      {"a cell", [](CSRaster& r) { static_cast<int16_t*>(r.GetData())[5] = 4; }},
      {"a bound", [](CSRaster& r) { r.Set(512.75, -20.5, 3.0, 9.5, 1, 2, 3, 4); }},
      {"an integer of the georeference", [](CSRaster& r) { r.Set(512.75, -20.5, 3.0, 9.0, 1, 2, 3, 5); }},
      {"the range", [](CSRaster& r) { r.SetRange(0, 10); }},
      {"the colour table", [](CSRaster& r) { r.SetChannel(3, 1, 0.25f); }},
      {"the no-data mark", [](CSRaster& r) { r.SetNoDataCells(1); }},
      {"the valid flag", [](CSRaster& r) { r.SetValid(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSRaster layer;
    make_layer(layer);
    CVornMsg out;
    out.m_nType = VORN_IMAGE;
    out.m_pImage = &layer;
    CArchive stored;
    out.Serialize(stored, 0);
    EXPECT_TRUE(vorn_image_is_current(stored, layer, 0));
    CArchive network;
    out.Serialize(network, 1);
    // False even straight after storing. The network form could not serve for this comparison
    // anyway, since it drops fractions of the bounds.
    EXPECT_FALSE(vorn_image_is_current(network, layer, 1));
    // Calling an empty std::function throws, so the unchanged case ends here.
    if (!c.change) continue;
    c.change(layer);
    EXPECT_FALSE(vorn_image_is_current(stored, layer, 0));
    CArchive again;  // and the image stored anew is current
    out.Serialize(again, 0);
    // This holds for the layer whose valid flag was cleared too: being current means that bytes
    // and layer agree, not that the layer is usable.
    EXPECT_TRUE(vorn_image_is_current(again, layer, 0));
  }
}

TEST_F(VornMsgTest, MeasuredLengthAndReusedBuffersStoreTheSameBytes) {
  CSRaster layer;
  make_layer(layer);
  CSRaster wide;  // float64 cells, whose network form is two swapped 32-bit items
  wide.SetDimensions(1, 2);
  wide.SetLayers(1);
  wide.SetCellType(RASTER_FLOAT64);
  // Both cells lie inside this range, so they arrive unclamped and can be compared exactly.
  wide.SetRange(-5, 5);
  ASSERT_EQ(wide.Allocate(), 1);
  // One third has no exact float32 form, so a conversion through float on the way would change the
  // value.
  static_cast<double*>(wide.GetData())[0] = 1.0 / 3;
  static_cast<double*>(wide.GetData())[1] = -4.25;
  wide.SetValid(1);
  std::list<std::string> strings = {"alpha", std::string(300, 'b'), ""};
  struct Case {
    const char* what;
    int32_t type;
    const char* name;
    CSRaster* image;
    const char* text;
  } cases[] = {
      {"close", VORN_CLOSE, nullptr, nullptr, nullptr},
      {"import", VORN_IMPORT, "roads", nullptr, nullptr},
      {"ping reply", VORN_PING_REPLY, nullptr, nullptr, nullptr},
      {"document list", VORN_DOCUMENT_LIST, "doc", nullptr, nullptr},
      {"text", VORN_TEXT, nullptr, nullptr, "some model text"},
      {"int16 image", VORN_IMAGE, "map", &layer, nullptr},
      {"float64 image", VORN_IMAGE, nullptr, &wide, nullptr},
  };
  CArchive reused;
  {
    CVornMsg big;  // leaves the reused buffer larger than any case, with other bytes in it
    big.m_nType = VORN_TEXT;
    const std::string text(5000, 'x');
    big.m_pszText = text.c_str();
    big.Serialize(reused, 0);
  }
  for (const Case& c : cases)
    for (int network : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (network ? ", network order" : ""));
      CVornMsg m;
      m.m_nType = c.type;
      m.m_pszName = c.name;
      m.m_pImage = c.image;
      m.m_pStrings = &strings;
      m.m_pszText = c.text;
      const Bytes fresh = store(m, network);
      if (c.image == &wide && network) {
        // Each 64-bit cell as two 32-bit items in network order, the low one first.
        const Bytes cells = {0x55, 0x55, 0x55, 0x55, 0x3F, 0xD5, 0x55, 0x55,
                             0x00, 0x00, 0x00, 0x00, 0xC0, 0x11, 0x00, 0x00};
        // The offset is 66: message header, valid flag, four 32-bit bounds and ten integers. It
        // relies on this case having no name, since a name's characters would push the cells back.
        const size_t at = 9 + 1 + 4 * 4 + 10 * 4;
        // Stops the test before the iterators below could run past the end of a buffer that is too
        // short.
        ASSERT_GE(fresh.size(), at + cells.size());
        EXPECT_EQ(Bytes(fresh.begin() + at, fresh.begin() + at + 16), cells);
      }
      // A measuring archive goes through the same Serialize as a storing one, so the size cannot
      // drift from the format. It must be given the same network flag, as image sizes differ
      // between the orders.
      CArchive measured(CArchive::measure);
      m.Serialize(measured, network);
      EXPECT_EQ(measured.Size(), fresh.size());
      // Clear comes first so that the message starts at the beginning of the buffer; the
      // comparison below fails if any length or byte of the previous message survives.
      reused.Clear();
      reused.Reserve(measured.Size());
      m.Serialize(reused, network);
      EXPECT_EQ(reused.Buffer(), fresh);

      CSRaster back;
      std::list<std::string> got;
      CVornMsg in;
      in.m_pImage = &back;
      in.m_pStrings = &got;
      // The view reads the bytes of fresh in place, so that buffer must stay alive and unchanged
      // while the view is in use.
      CArchive view(CArchive::view, fresh.data(), fresh.size());
      in.Serialize(view, network);
      EXPECT_FALSE(view.Failed());
      EXPECT_EQ(view.Remaining(), 0u);
      EXPECT_EQ(in.m_nType, c.type);
      if (c.image) {
        ASSERT_EQ(back.IsValid(), 1);
        // The cell type is settled before GetData is cast to a typed pointer below, and a mismatch
        // ends the test instead of reading cells as the wrong type.
        ASSERT_EQ(back.GetCellType(), c.image->GetCellType());
        if (c.image == &wide) {
          EXPECT_EQ(static_cast<double*>(back.GetData())[0], 1.0 / 3);
          EXPECT_EQ(static_cast<double*>(back.GetData())[1], -4.25);
        } else {
          EXPECT_EQ(static_cast<int16_t*>(back.GetData())[0], 9);  // clamped to the maximum
          EXPECT_EQ(static_cast<int16_t*>(back.GetData())[5], 5);
        }
      }
    }
}

}  // namespace
