// Colour table over an integer value range: one entry (red, green, blue floats 0..1) per value
// from the range's minimum to its maximum. The polymorphic base of the raster layer, which keeps
// its value range here.
#pragma once

#include <cstdint>

#include "runtime/non_copyable.h"

class CArchive;  // the framework's archive stream

// Largest range that gets a table; a wider one is shown in grey levels.
inline constexpr int64_t kLutMaxEntries = 2000000;

class CLut : NonCopyable {
 public:
  CLut();
  virtual ~CLut();

  // Archive form of the range, the display flag and the colours.
  virtual void Serialize(CArchive& ar, int network);

  int Rebuild();
  // Builds the table for the current range (a fresh colour ramp), keeps it unchanged when the
  // entry count is the same, or drops it for an empty range or one above kLutMaxEntries values.
  void Allocate();

  // Colour ramp (or grey ramp in grey display) from lo to hi; hi < lo means the whole range.
  void SetColourRamp(int lo, int hi);
  // Green ramp (colour display) or grey ramp (grey display) of hi - lo + 1 entries from entry 0.
  void SetIntensityRamp(float offset, int lo, int hi);
  // Grey from white down.
  void SetReverseGreyRamp();

  // Lookups by value; 0 and nothing touched outside the range (or the channel outside 0..2).
  // Without a table the getters give the grey level (value - min) / max and the setters store
  // nothing but return 1.
  int GetChannel(int value, int channel, float* out) const;
  int GetRGB(int value, float* r, float* g, float* b) const;
  // Packed as red | green << 8 | blue << 16.
  int GetColorRef(int value, int* rgb) const;
  int SetChannel(int value, int channel, float v);
  int SetRGB(int value, float r, float g, float b);

  void SetRange(int min, int max) {
    m_nMin = min;
    m_nMax = max;
  }
  void SetMin(int min) { m_nMin = min; }
  void SetMax(int max) { m_nMax = max; }
  int GetMin() const { return m_nMin; }
  int GetMax() const { return m_nMax; }
  // max - min + 1, or 0 when max < min (64-bit: an int32 range may hold 2^32 values).
  int64_t GetRangeSize() const;
  // Entries of the table (0 without one).
  int GetCount() const { return m_nByteSize ? m_nCount : 0; }
  int GetCapacity() const { return m_nCapacity; }
  int HasTable() const { return m_nByteSize != 0 ? 1 : 0; }

  // Channel 0, 1 or 2 (red, green, blue); null for another channel or without a table.
  float* GetChannelArray(int channel) const;
  // The three channel pointers, filled directly by the GRASS colour-file reader.
  float** GetColourArrays() { return m_pChannel; }

  int GetColourDisplay() const { return m_bColour; }
  void SetColourDisplay(int colour) { m_bColour = colour; }
  int GetFitToRange() const { return m_bFitToRange; }
  void SetFitToRange(int fit) { m_bFitToRange = fit; }

 protected:
  void DropTable();
  // Entry index of a value, or -1 when the value lies outside the range or the table.
  int64_t EntryOf(int value) const;
  float GreyLevel(int64_t index) const;

  int32_t m_nMin;
  int32_t m_nMax;
  int32_t m_nCount;
  int32_t m_nCapacity;
  int32_t m_nByteSize;
  float* m_pChannel[3];
  int32_t m_bColour;
  int32_t m_bFitToRange;
};

// HSV to RGB, all six on a 0..255 scale; hue 0 gives grey whatever the saturation.
void hsv_to_rgb(int h, int s, int v, int* r, int* g, int* b);
