/*
 * Holds one colour per integer value as three float planes, red, green and blue, cut from a single
 * malloc block. A non-zero m_nByteSize is what marks a table as present; without one the getters
 * compute a grey level and the setters store nothing. Changing the range does not touch the table,
 * so Rebuild or Allocate has to follow. Until then entries keep their position, not their value,
 * and the ramps and lookups stop at the smaller of the range and m_nCount.
 */
#include "raster/lut.h"

#include <cstdlib>

#include "runtime/cell_types.h"

namespace {

// Smallest power of two not below n (n >= 1).
int32_t power_of_two_at_least(int64_t n) {
  // Counts in 64 bits so the shift cannot overflow. Allocate passes at most 2000000, which gives
  // 2097152 (2^21), so the narrowing below loses nothing.
  int64_t c = 1;
  while (c < n) c <<= 1;
  return static_cast<int32_t>(c);
}

// (int) of a float, truncated toward zero, with no undefined conversion.
int to_int(float f) { return static_cast<int>(truncate_to_int64(f)); }

}  // namespace

CLut::CLut()
    : m_nMin(1),
      m_nMax(2),
      m_nCount(0),
      m_nCapacity(0),
      m_nByteSize(0),
      m_pChannel{nullptr, nullptr, nullptr},
      m_bColour(1),
      m_bFitToRange(0) {}

CLut::~CLut() { DropTable(); }

// Only the first pointer is freed because the other two point into the same block. Clearing the
// sizes as well makes the object read as having no table, and a second call is harmless.
void CLut::DropTable() {
  std::free(m_pChannel[0]);
  m_pChannel[0] = m_pChannel[1] = m_pChannel[2] = nullptr;
  m_nByteSize = 0;
  m_nCapacity = 0;
  m_nCount = 0;
}

int64_t CLut::GetRangeSize() const {
  if (m_nMax < m_nMin) return 0;
  return static_cast<int64_t>(m_nMax) - m_nMin + 1;
}

// Returns 1 even when Allocate dropped the table; HasTable tells whether there is one.
int CLut::Rebuild() {
  Allocate();
  return 1;
}

void CLut::Allocate() {
  const int64_t n = GetRangeSize();
  if (n < 1 || n > kLutMaxEntries) {
    DropTable();
    return;
  }
  // A range that merely moves, say from 0..9 to 5..14, keeps its colours by position: the old
  // colour of 0 now belongs to 5.
  if (n == m_nCount && m_nByteSize != 0) return;
  m_nCount = static_cast<int32_t>(n);
  const int32_t capacity = power_of_two_at_least(n);
  // Growing from 200 to 250 values stays within a capacity of 256, so the block is reused and only
  // the ramp is redrawn. A capacity of 256 takes 256 * 12 = 3072 bytes, four for each of three
  // floats.
  if (capacity != m_nCapacity || m_nByteSize == 0) {
    std::free(m_pChannel[0]);
    m_pChannel[0] = m_pChannel[1] = m_pChannel[2] = nullptr;
    m_nCapacity = capacity;
    m_nByteSize = capacity * 12;
    float* block = static_cast<float*>(std::malloc(static_cast<size_t>(m_nByteSize)));
    if (!block) {
      DropTable();
      return;
    }
    m_pChannel[0] = block;
    m_pChannel[1] = block + capacity;
    m_pChannel[2] = block + 2 * static_cast<size_t>(capacity);
  }
  SetColourRamp(0, -1);
}

void CLut::SetColourRamp(int lo, int hi) {
  if (m_nByteSize == 0) return;
  if (hi < lo) {
    lo = m_nMin;
    hi = m_nMax;
  } else {
    if (lo < m_nMin) lo = m_nMin;
    if (lo > m_nMax) lo = m_nMax;
    if (hi < m_nMin) hi = m_nMin;
    if (hi > m_nMax) hi = m_nMax;
  }
  if (!m_bColour) {
    SetIntensityRamp(0.0f, lo, hi);
    return;
  }
  // Never write past the table, even when the range moved without a rebuild.
  const int64_t n = GetRangeSize() < m_nCount ? GetRangeSize() : m_nCount;
  const int64_t m = static_cast<int64_t>(hi) - lo + 1;
  const int64_t k = static_cast<int64_t>(lo) - m_nMin;
  float* r = m_pChannel[0];
  float* g = m_pChannel[1];
  float* b = m_pChannel[2];
  // k is the entry of lo. It and the entries before it are black, so the hues start one entry
  // later.
  for (int64_t j = 0; j <= k && j < n; ++j) r[j] = g[j] = b[j] = 0.0f;
  if (n <= 1) return;
  if (n == 2) {
    r[1] = g[1] = b[1] = 1.0f;
    return;
  }
  // The hue travels 228.6 steps of the 255 scale over the m - 1 coloured entries. When lo equals
  // hi the divisor is 0, but then last equals k and the loop below makes no pass, so the step goes
  // unused.
  const float step =
      static_cast<float>(254.0 * static_cast<double>(0.9f) / static_cast<double>(m - 1));
  float hue = 70.0f;
  const int64_t last = k + m - 1;
  for (int64_t j = k + 1; j <= last && j < n; ++j) {
    const double sum = static_cast<double>(hue) + static_cast<double>(step);
    int h = static_cast<int>(sum);
    hue = static_cast<float>(sum);
    // Wraps the hue: with m = 256 the last sum is about 298.6, and (298 + 255) % 255 = 43. A
    // result of 0 becomes 1 because hsv_to_rgb turns hue 0 into grey.
    h = (h + 255) % 255;
    if (h == 0) h = 1;
    int ir, ig, ib;
    hsv_to_rgb(h, 240, 255, &ir, &ig, &ib);
    r[j] = static_cast<float>(ir) / 255.0f;
    g[j] = static_cast<float>(ig) / 255.0f;
    b[j] = static_cast<float>(ib) / 255.0f;
  }
  // When the range moved without a rebuild, last may lie past the table, and there is no final
  // colour to repeat.
  if (last < 0 || last >= n) return;
  for (int64_t j = last + 1; j < n; ++j) {
    r[j] = r[last];
    g[j] = g[last];
    b[j] = b[last];
  }
}

// Only the difference of lo and hi counts, since the ramp starts at entry 0. The offset lifts the
// start by a share of the length: grey with m = 4 and offset 0.5 gives c = 2, d = 6 and levels
// 2/5, 3/5, 4/5, 5/5. Green divides by d instead, so with offset 0 it ends just below 1.
void CLut::SetIntensityRamp(float offset, int lo, int hi) {
  if (hi < lo) {
    lo = m_nMin;
    hi = m_nMax;
  }
  if (m_nByteSize == 0) return;
  const int64_t n = GetRangeSize() < m_nCount ? GetRangeSize() : m_nCount;
  const int64_t m = static_cast<int64_t>(hi) - lo + 1;
  const int64_t c = truncate_to_int64(static_cast<double>(m) * offset);
  const int64_t d = c + m;
  float* r = m_pChannel[0];
  float* g = m_pChannel[1];
  float* b = m_pChannel[2];
  const int64_t end = m < n ? m : n;  // the ramp never runs past the table
  for (int64_t j = 0; j < end; ++j) {
    if (m_bColour) {
      r[j] = 0.0f;
      g[j] = static_cast<float>(j + c) / static_cast<float>(d);
      b[j] = 0.0f;
    } else {
      const float v = (d - 1 == 0) ? 0.0f : static_cast<float>(j + c) / static_cast<float>(d - 1);
      r[j] = g[j] = b[j] = v;
    }
  }
  if (end < 1) return;
  for (int64_t j = end; j < n; ++j) {
    r[j] = r[end - 1];
    g[j] = g[end - 1];
    b[j] = b[end - 1];
  }
}

void CLut::SetReverseGreyRamp() {
  if (m_nByteSize == 0) return;
  const int64_t n = GetRangeSize() < m_nCount ? GetRangeSize() : m_nCount;
  for (int64_t i = 0; i < n; ++i) {
    // Four entries give 1, 0.75, 0.5 and 0.25; the last one is not black.
    const float v = static_cast<float>(n - i) / static_cast<float>(n);
    m_pChannel[0][i] = m_pChannel[1][i] = m_pChannel[2][i] = v;
  }
}

// Tests the range only. Callers must still compare the index with m_nCount before reading a plane,
// because the range can outgrow the table.
int64_t CLut::EntryOf(int value) const {
  const int64_t i = static_cast<int64_t>(value) - m_nMin;
  if (i < 0 || i > static_cast<int64_t>(m_nMax) - m_nMin) return -1;
  return i;
}

// Divides by the maximum, not by the range size: in 100..200 the value 200 gives 100 / 200 = 0.5,
// and in -100..50 the value 50 gives 150 / 50 = 3.
float CLut::GreyLevel(int64_t index) const {
  return m_nMax > 0 ? static_cast<float>(index) / static_cast<float>(m_nMax) : 0.0f;
}

int CLut::GetChannel(int value, int channel, float* out) const {
  const int64_t i = EntryOf(value);
  if (i < 0 || channel < 0 || channel > 2) return 0;
  if (m_nByteSize == 0) {
    *out = GreyLevel(i);
    return 1;
  }
  if (i >= m_nCount) return 0;
  *out = m_pChannel[channel][i];
  return 1;
}

int CLut::GetRGB(int value, float* r, float* g, float* b) const {
  const int64_t i = EntryOf(value);
  if (i < 0) return 0;
  if (m_nByteSize == 0) {
    *r = *g = *b = GreyLevel(i);
    return 1;
  }
  if (i >= m_nCount) return 0;
  *r = m_pChannel[0][i];
  *g = m_pChannel[1][i];
  *b = m_pChannel[2][i];
  return 1;
}

int CLut::GetColorRef(int value, int* rgb) const {
  float r, g, b;
  if (!GetRGB(value, &r, &g, &b)) return 0;
  // Truncates, so 0.5 becomes 127, and keeps the low eight bits so that one channel cannot spill
  // into the next.
  auto byte = [](float f) {
    return static_cast<uint32_t>(truncate_to_int64(static_cast<double>(f * 255.0f))) & 0xffu;
  };
  *rgb = static_cast<int>(byte(r) | byte(g) << 8 | byte(b) << 16);
  return 1;
}

int CLut::SetChannel(int value, int channel, float v) {
  const int64_t i = EntryOf(value);
  if (i < 0 || channel < 0 || channel > 2) return 0;
  if (m_nByteSize == 0) return 1;
  if (i >= m_nCount) return 0;
  m_pChannel[channel][i] = v;
  return 1;
}

int CLut::SetRGB(int value, float r, float g, float b) {
  const int64_t i = EntryOf(value);
  if (i < 0) return 0;
  if (m_nByteSize == 0) return 1;
  if (i >= m_nCount) return 0;
  m_pChannel[0][i] = r;
  m_pChannel[1][i] = g;
  m_pChannel[2][i] = b;
  return 1;
}

// The pointer is good only until the table is dropped or rebuilt with another capacity.
float* CLut::GetChannelArray(int channel) const {
  if (channel < 0 || channel > 2) return nullptr;
  return m_pChannel[channel];
}

void hsv_to_rgb(int h, int s, int v, int* r, int* g, int* b) {
  const float H = static_cast<float>(h) / 255.0f;
  const float S = static_cast<float>(s) / 255.0f;
  const float V = static_cast<float>(v) / 255.0f;
  if (H == 0.0f) {
    *r = *g = *b = to_int(V * 255.0f);
    return;
  }
  float hd = H * 360.0f;
  // Hue 255 is the full circle. Left at 360 it would give i = 6 and fall into the default case,
  // where q equals V: magenta instead of red.
  if (hd == 360.0f) hd = 0.0f;
  hd = hd / 60.0f;
  // The sector of the colour circle, 0 to 5, with f the position inside it. Hue 70 is about 98.8
  // degrees, so i = 1 and f = 0.647; with s = 240 and v = 255 this gives red 99, full green and
  // blue near 15.
  const int i = static_cast<int>(hd);
  const float f = hd - static_cast<float>(i);
  const float p = V * (1.0f - S);
  const float q = V * (1.0f - S * f);
  const float t = V * (1.0f - S * (1.0f - f));
  float R, G, B;
  switch (i) {
    case 0:
      R = V;
      G = t;
      B = p;
      break;
    case 1:
      R = q;
      G = V;
      B = p;
      break;
    case 2:
      R = p;
      G = V;
      B = t;
      break;
    case 3:
      R = p;
      G = q;
      B = V;
      break;
    case 4:
      R = t;
      G = p;
      B = V;
      break;
    default:
      R = V;
      G = p;
      B = q;
      break;
  }
  *r = to_int(R * 255.0f);
  *g = to_int(G * 255.0f);
  *b = to_int(B * 255.0f);
}
