// Histograms: the cells of the landscape counted by the value of a cell expression in classes
// of equal width, and the bar chart that shows them, as a list of drawing items that a widget
// paints.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLut;
class CMarboModel;
class CValueModel;

enum HistogramMode : int { HISTOGRAM_STANDARD = 0, HISTOGRAM_CUMULATIVE = 1, HISTOGRAM_INVERSE = 2 };

class CHistogram {
 public:
  // The value model gets the grid and, when a document is open, the dynamic model's globals
  // and the views' selection as its region. tempFile is the application's temporary
  // cell-expression file, which Compute reads.
  CHistogram(CMarboModel* model, int rows, int cols, std::string tempFile);
  ~CHistogram();
  CHistogram(const CHistogram&) = delete;
  CHistogram& operator=(const CHistogram&) = delete;

  // Evaluates the temporary file over the grid and counts the values. With suspend set (the
  // user-interface thread) a running simulation is held at a safe point meanwhile; the
  // simulation thread's own updates pass 0.
  void Compute(int suspend);
  // A count array of n classes, all 0; false when it cannot be had.
  bool AllocateCounts(int n);
  // The class of a value.
  int ClassOf(double x) const;

  CMarboModel* m_pModel;
  const CLut* m_pLut = nullptr;
  double m_classSize = 10.0;
  double m_min = 0.0, m_max = 100.0;
  int m_nClasses = 10;
  double m_shownMin = 0.0, m_shownMax = 100.0;
  int m_nShownClasses = 10;
  int m_nFirstClass = 0;
  int m_nCount = 0;
  std::vector<int> m_counts;  // empty: no count array
  int m_nMaxCount = 0;
  double m_maxScale = 1.0;
  double m_interval = 100.0;
  int m_bScheduled = 0;
  std::atomic<int> m_nBusy{0};
  HistogramMode m_nMode = HISTOGRAM_STANDARD;
  std::unique_ptr<CValueModel> m_pValueModel;
  std::string m_strTempFile;
};

// One item of the chart, in the chart's pixels (origin at the top left).
struct ChartItem {
  enum Kind { FILL, LINE, TEXT } kind;
  int x0, y0, x1, y1;  // FILL: the rectangle; LINE: the end points; TEXT: its box
  uint32_t rgb;        // FILL: the colour (0xRRGGBB)
  std::string text;    // TEXT: right-aligned and vertically centred in its box
  bool whiteBackground = false;
};

struct ChartFont {
  std::function<int(const std::string&)> width;  // pixels of a text
  int height;                                    // pixels of a line
};

// The chart of the histogram in a window of width x height pixels. Nothing without a count
// array. When the bars would be narrower than a pixel, m_nShownClasses is cut to the width.
std::vector<ChartItem> histogram_chart(CHistogram& h, int width, int height, const ChartFont& font);
