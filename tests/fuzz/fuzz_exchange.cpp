// Exchange messages as a peer sends them. The first byte chooses the byte order and whether the
// reader has a layer; the rest is read as the connection reads it: measured, then each whole
// message decoded, until the bytes end or a message is refused. The decoder is also fed the
// bytes as they are, without measuring.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "exchange/vorn_msg.h"
#include "raster/archive.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_interactive = 0;
  const int network = data[0] & 1;
  const int have_image = (data[0] >> 1) & 1;
  CSRaster layer;
  std::list<std::string> strings;
  size_t pos = 1;
  while (pos < size) {
    const VornFrame f = vorn_msg_measure(data + pos, size - pos, network, have_image);
    if (f.status != VORN_FRAME_COMPLETE) break;
    CVornMsg msg;
    msg.m_pImage = have_image ? &layer : nullptr;
    msg.m_pStrings = &strings;
    CArchive ar(data + pos, f.length);
    msg.Serialize(ar, network);
    if (ar.Failed() || ar.Remaining() != 0) __builtin_trap();  // measuring and decoding disagree
    pos += f.length;
  }
  CVornMsg raw;
  raw.m_pImage = have_image ? &layer : nullptr;
  raw.m_pStrings = &strings;
  CArchive ar(data + 1, size - 1);
  raw.Serialize(ar, network);
  return 0;
}
