#include "forms/histogram.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <thread>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "engine/marbo_model.h"
#include "expr/cell_expression.h"
#include "forms/cell_selection.h"
#include "models/value_model.h"
#include "raster/lut.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "simcontrol/engine_gate.h"
#include "exchange/vorn_doc.h"

namespace {

// Waits while another computation runs, then counts this one in.
void enter_busy(std::atomic<int>& busy) {
  for (;;) {
    int expected = 0;
    if (busy.compare_exchange_weak(expected, 1)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

struct Counting {
  CHistogram* h;
};

// Counts each finite value into its class when that is one of the first end classes from
// first on; the count of values counted. unit: the class size is 1 (x / 1 is x).
template <bool unit>
int count_into(const CHistogram& h, const double* values, int n, long long first, long long end,
               int* counts) {
  const double size = h.m_classSize;
  int counted = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  if (first > INT_MIN && first + end < INT_MAX) {
    // The classes lie inside the int range: a quotient's truncation to 64 bits is its class
    // wherever that is one of them, and lies outside them for every other quotient (NaN and
    // quotients beyond 2^63 give INT64_MIN, those beyond the int range their truncation,
    // where ClassOf gives INT_MIN or INT_MAX).
    for (int k = 0; k < n; ++k) {
      const double q = unit ? values[k] : values[k] / size;
      const long long cls = _mm_cvttsd_si64(_mm_set_sd(q));
      const unsigned long long bin =
          static_cast<unsigned long long>(cls) - static_cast<unsigned long long>(first);
      if (bin >= static_cast<unsigned long long>(end)) continue;
      ++counted;
      ++counts[bin];
    }
    return counted;
  }
#endif
  for (int k = 0; k < n; ++k) {
    const double x = values[k];
    const double q = unit ? x : x / size;
    long long cls;
    if ((q > -2147483648.0) & (q < 2147483647.0)) {
      cls = static_cast<int>(q);  // as ClassOf: the conversion truncates as trunc does
    } else {
      if (!std::isfinite(x)) continue;
      cls = h.ClassOf(x);
    }
    const unsigned long long bin = static_cast<unsigned long long>(cls - first);
    if (bin >= static_cast<unsigned long long>(end)) continue;
    ++counted;
    ++counts[bin];
  }
  return counted;
}

// Counts the values into the shown classes that the count array holds.
void count_values(void* data, const double* values, int n) {
  CHistogram& h = *static_cast<Counting*>(data)->h;
  const long long end = std::min({static_cast<long long>(h.m_nShownClasses),
                                  static_cast<long long>(h.m_nClasses),
                                  static_cast<long long>(h.m_counts.size())});
  if (end <= 0) return;
  const long long first = h.m_nFirstClass;
  h.m_nCount += h.m_classSize == 1.0
                    ? count_into<true>(h, values, n, first, end, h.m_counts.data())
                    : count_into<false>(h, values, n, first, end, h.m_counts.data());
}

bool has_view(CRasterDoc* doc) {
  auto* document = dynamic_cast<CVornDoc*>(doc);
  return document && document->FirstView() != nullptr;
}

std::string int_text(long long v) { return std::to_string(v); }

}  // namespace

CHistogram::CHistogram(CMarboModel* model, int rows, int cols, std::string tempFile)
    : m_pModel(model), m_pValueModel(std::make_unique<CValueModel>()),
      m_strTempFile(std::move(tempFile)) {
  m_shownMin = m_min;
  m_shownMax = m_max;
  m_nFirstClass = static_cast<int>(m_min);
  m_pValueModel->m_nRows = rows;
  m_pValueModel->m_nCols = cols;
  m_pValueModel->m_nRight = m_pValueModel->m_nTop = -1;  // the whole grid
  m_pValueModel->Reset();
  CRasterDoc* last = find_document_by_name("");
  if (!last) {
    report_error("Error: can only generate histograms if at least one raster is open", nullptr);
    return;
  }
  if (model) m_pValueModel->m_pGlobals = &model->m_globals;
  if (has_view(last)) value_region_from_selection(*m_pValueModel, false);
}

CHistogram::~CHistogram() = default;

int CHistogram::ClassOf(double x) const {
  const double q = x / m_classSize;
  // Well inside the int range the conversion truncates toward zero as trunc does.
  if (q > -2147483648.0 && q < 2147483647.0) return static_cast<int>(q);
  const double c = std::trunc(q);
  if (!(c > INT_MIN)) return INT_MIN;
  if (!(c < INT_MAX)) return INT_MAX;
  return static_cast<int>(c);
}

bool CHistogram::AllocateCounts(int n) {
  if (n < 1) return false;
  try {
    m_counts.assign(static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    m_counts.clear();
    return false;
  }
  m_nClasses = n;
  return true;
}

void CHistogram::Compute(int suspend) {
  enter_busy(m_nBusy);
  if (!find_document_by_name("")) {
    --m_nBusy;
    return;
  }
  {
    // A running simulation waits at a safe point while the user interface evaluates.
    std::unique_ptr<EngineGate::Hold> hold;
    if (suspend) hold = std::make_unique<EngineGate::Hold>(g_engineGate);
    CValueModel& vm = *m_pValueModel;
    vm.m_strCellExprFile = m_strTempFile;
    m_nCount = 0;
    std::fill(m_counts.begin(), m_counts.end(), 0);
    if (vm.Prepare() && !m_counts.empty()) {
      Counting counting{this};
      evaluate_each_cell(&vm.m_cellExpr, count_values, &counting);
    }
    ce_free(&vm.m_cellExpr);
    m_nMaxCount = m_counts.empty() ? 0 : *std::max_element(m_counts.begin(), m_counts.end());
  }
  --m_nBusy;
}

std::vector<ChartItem> histogram_chart(CHistogram& h, int width, int height, const ChartFont& font) {
  std::vector<ChartItem> items;
  if (h.m_counts.empty()) return items;
  const int W = width - 4, H = height - 4;
  const int side = 35, edge = 25;
  items.push_back({ChartItem::FILL, 0, 0, W, H, 0xffffff, "", false});
  if (h.m_nShownClasses < 1) return items;
  int b = (W - 2 * side) / h.m_nShownClasses;
  if (b <= 0) {
    b = 1;
    h.m_nShownClasses = std::max(W - 2 * side, 0);
  }
  const int P = H - 2 * edge;
  items.push_back({ChartItem::LINE, side, edge, side, H - edge, 0, "", false});

  // The scale labels, right-aligned on one edge: side / 7 plus the width of "0.00", moved
  // right as far as the widest label needs to keep its leading digit inside the chart.
  char labels[6][64];
  int right = side / 7 + font.width("0.00");
  for (int step = 5; step >= 0; --step) {
    const double label = (1.0 - 0.2f * static_cast<float>(step)) * h.m_maxScale;
    std::snprintf(labels[step], sizeof labels[step], label > 0.99 ? "%1.2f" : "%0.3f", label);
    right = std::max(right, font.width(labels[step]) + 1);
  }
  for (int step = 5; step >= 0; --step) {
    const float f = 0.2f * static_cast<float>(step);
    const int y = edge + static_cast<int>(P * f);
    items.push_back({ChartItem::LINE, side, y, W - side, y, 0, "", false});
    const int x0 = std::min(side / 7, right - font.width(labels[step]));
    items.push_back({ChartItem::TEXT, x0, y - font.height / 2, right,
                     y - font.height / 2 + font.height, 0, labels[step], false});
  }

  const int w = std::max(font.width(int_text(static_cast<long long>(std::trunc(h.m_max)))),
                         font.width(int_text(static_cast<long long>(std::trunc(h.m_min)))));
  const int k = std::max((b / 2 + 2 * w + 1) / b, 1);
  const double total = h.m_nCount > 0 ? h.m_nCount : 1;
  double c = 0.0;
  int rgb = 0;
  for (int i = 0; i < h.m_nShownClasses; ++i) {
    const long long v =
        static_cast<long long>(std::trunc((static_cast<double>(i) + h.m_nFirstClass) * h.m_classSize));
    const int count = i < static_cast<int>(h.m_counts.size()) ? h.m_counts[i] : 0;
    const double q = count / (h.m_maxScale * total);
    if (h.m_pLut) {
      int packed = 0;
      if (v >= INT_MIN && v <= INT_MAX && h.m_pLut->GetColorRef(static_cast<int>(v), &packed))
        rgb = (packed & 0xff) << 16 | (packed & 0xff00) | (packed >> 16 & 0xff);
    } else {
      rgb = (32 * i) % 256 << 16 | (64 * i) % 256 << 8 | (64 * i) % 256;
    }
    double top;
    if (h.m_nMode == HISTOGRAM_CUMULATIVE) {
      c += q;
      top = H - edge - std::trunc(P * c);
    } else if (h.m_nMode == HISTOGRAM_INVERSE) {
      top = H - edge - std::trunc(P * (1.0 - c));
      c += q;
    } else {
      top = H - edge - std::trunc(P * q);
    }
    const int y = static_cast<int>(std::max(top, 0.0));
    const int x = side + i * b;
    items.push_back({ChartItem::FILL, x, y, x + b, H - edge, static_cast<uint32_t>(rgb), "", false});
    if (i % k == 0) {
      const int bottom = H - edge / 10;
      items.push_back({ChartItem::TEXT, x - w / 2, bottom - font.height, x - w / 2 + w, bottom, 0,
                       int_text(v), true});
      items.push_back({ChartItem::LINE, x, H - edge, x, H - edge + 7, 0, "", false});
    } else {
      items.push_back({ChartItem::LINE, x, H - edge, x, H - edge + 3, 0, "", false});
    }
  }
  return items;
}
