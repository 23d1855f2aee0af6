// The spatial model base: type range, per-type arrays, binding to a layer.

#include "models/spatial_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <new>

#include "raster/current_raster.h"
#include "raster/formats/grass_colr.h"
#include "raster/grass_cats.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

namespace {

// Keeps a categorical model and its bound layer in step: map size, type range, colour display and
// the two per-type arrays. Reset copies from the layer into the model, while ApplyToRaster and
// LoadFromFile push the model's values to the layer. The number of types and the contagion mode
// together decide how long the arrays must be, and ArraysFit tests that. CheckTypeRange and
// LayerFitsModel are the tests to pass before cells are generated; MarkGenerated takes the
// generator's result afterwards.
const char* const kProbMessage = "Ran out of memory allocating probability array";
const char* const kContagionMessage = "Ran out of memory allocating contagion array";

// Resizes to n entries (new ones 1.0); 0 after the message when n is out of reach.
int resize_array(std::vector<double>& v, int64_t n, int64_t limit, const char* message) {
  // A negative count has to stop here, because the cast to size_t below would turn it into a huge
  // size.
  if (n < 0 || n > limit) {
    report_error(message, nullptr);
    return 0;
  }
  try {
    // Only added entries get 1.0; values already in the array survive both growth and the part
    // that remains after shrinking.
    v.resize(static_cast<size_t>(n), 1.0);
  } catch (const std::bad_alloc&) {
    report_error(message, nullptr);
    return 0;
  }
  return 1;
}

// Widened before multiplying: 2^20 types squared is 2^40, which a 32-bit int cannot hold. Modes 0
// and 1 both need n values.
int64_t contagion_size(int mode, int n) { return mode == 2 ? static_cast<int64_t>(n) * n : n; }

int64_t contagion_limit(int mode) {
  return mode == 2 ? static_cast<int64_t>(kMaxContagionTableTypes) * kMaxContagionTableTypes
                   : kMaxSpatialTypes;
}

}  // namespace

CSpatialModel::CSpatialModel() {
  resize_array(m_relativeProb, 1, kMaxSpatialTypes, kProbMessage);
  resize_array(m_contagion, 1, kMaxSpatialTypes, kContagionMessage);
}

CSpatialModel::~CSpatialModel() { FreeArrays(); }

// Swapping with an empty temporary gives the memory back, which clear() need not do. The type
// count stays, so ArraysFit returns 0 until the arrays are sized again.
void CSpatialModel::FreeArrays() {
  std::vector<double>().swap(m_relativeProb);
  std::vector<double>().swap(m_contagion);
}

int CSpatialModel::ResizeArrays(int n, int first) {
  if (!resize_array(m_relativeProb, n, kMaxSpatialTypes, kProbMessage)) return 0;
  const int64_t size = contagion_size(m_nContagionMode, n);
  if (!resize_array(m_contagion, size, contagion_limit(m_nContagionMode), kContagionMessage))
    return 0;
  // With n = 5 and first = 3, entries 3 and 4 become 1.0 and entries 0 to 2 keep their values.
  for (int i = std::max(first, 0); i < n; ++i) m_relativeProb[i] = m_contagion[i] = 1.0;
  return 1;
}

int CSpatialModel::Reset() {
  CLandscapeModel::Reset();
  if (m_pLayer) {
    m_nCols = static_cast<int>(m_pLayer->GetCols());
    m_nRows = static_cast<int>(m_pLayer->GetRows());
    m_nMinType = m_pLayer->GetMin();
    m_nMaxType = m_pLayer->GetMax();
    m_bColourDisplay = m_pLayer->GetColourDisplay();
  }
  // An inverted range collapses to one type: minimum 3 with maximum 1 becomes 3 to 3.
  if (m_nMaxType < m_nMinType) m_nMaxType = m_nMinType;
  // Computed in 64 bits, since the full int range gives 4294967296 types; resize_array then
  // refuses that count.
  const int64_t n = static_cast<int64_t>(m_nMaxType) - m_nMinType + 1;
  // Equal counts keep the arrays and the contagion mode even if the range moved, as from 1..5 to
  // 11..15.
  if (n == m_nNumTypes) return 1;
  if (!resize_array(m_relativeProb, n, kMaxSpatialTypes, kProbMessage)) return 0;
  for (int64_t i = std::max(m_nNumTypes, 0); i < n; ++i) m_relativeProb[i] = 1.0;
  // A table laid out for the old number of types cannot be indexed with the new one, so contagion
  // restarts with one value per type.
  m_nContagionMode = 1;
  if (!resize_array(m_contagion, n, kMaxSpatialTypes, kContagionMessage)) return 0;
  std::fill(m_contagion.begin(), m_contagion.end(), 1.0);
  // Stored last: after a failed resize the old count remains, so a repeated call does not take the
  // early return above.
  m_nNumTypes = static_cast<int>(n);
  return 1;
}

void CSpatialModel::ApplyToRaster() {
  if (!m_pLayer) return;
  // Must be read before SetRange, as it tells which types the layer already had; ResizeArrays
  // gives 1.0 to the entries after them.
  const int64_t noted = m_pLayer->GetRangeSize();
  m_pLayer->SetDimensions(static_cast<unsigned>(std::max(m_nRows, 0)),
                          static_cast<unsigned>(std::max(m_nCols, 0)));
  m_pLayer->SetColourDisplay(m_bColourDisplay);
  m_pLayer->SetRange(m_nMinType, m_nMaxType);
  // Floating-point layers keep their cell type; only integer layers are refitted to the range.
  const RasterCellType type = m_pLayer->GetCellType();
  if (type != RASTER_FLOAT32 && type != RASTER_FLOAT64) {
    // The width holds the whole range: a small maximum with a very negative minimum does not
    // get cells that would wrap its low types.
    RasterCellType chosen = RASTER_INT32;
    if (m_nMaxType >= m_nMinType) {
      // Both ends must fit: -5..200 fails the 8-bit test at 200 and gets 16 bits, while -40000..10
      // needs 32.
      if (m_nMinType >= -128 && m_nMaxType < 128) chosen = RASTER_INT8;
      else if (m_nMinType >= -32768 && m_nMaxType < 32768) chosen = RASTER_INT16;
    }
    m_pLayer->SetCellType(chosen);
  }
  if (m_nNumTypes == 0) m_nNumTypes = 1;
  if (m_nNumTypes < 0) return;  // Generate refuses the model; no array of that size
  // A range of 3 growing to 5 types resets entries 3 and 4 only. The result is not passed on;
  // CheckTypeRange finds arrays that are too short.
  ResizeArrays(m_nNumTypes, static_cast<int>(std::min<int64_t>(noted, m_nNumTypes)));
}

int CSpatialModel::AllocateContagionTable() {
  const int n = m_nNumTypes;
  if (n < 1 || n > kMaxContagionTableTypes) {
    report_error(kContagionMessage, nullptr);
    return 0;
  }
  const int64_t old = static_cast<int64_t>(m_contagion.size());
  if (!resize_array(m_contagion, static_cast<int64_t>(n) * n, contagion_limit(2),
                    kContagionMessage))
    return 0;
  // With 3 types the table has 9 entries: the per-type values stay in 0 to 2, and 3 to 8 are 1.0.
  for (int64_t i = old; i < static_cast<int64_t>(m_contagion.size()); ++i) m_contagion[i] = 1.0;
  // Switched only once the table exists, so a failure leaves the old mode with the array that
  // suits it.
  m_nContagionMode = 2;
  return 1;
}

// Longer arrays pass as well. In mode 2, 4 types need 16 contagion values.
int CSpatialModel::ArraysFit() const {
  if (m_nNumTypes < 1) return 0;
  if (static_cast<int64_t>(m_relativeProb.size()) < m_nNumTypes) return 0;
  return static_cast<int64_t>(m_contagion.size()) >= contagion_size(m_nContagionMode, m_nNumTypes)
             ? 1
             : 0;
}

int CSpatialModel::LayerFitsModel() const {
  // The null and positive-size tests come first, so the later calls have a layer and the unsigned
  // casts cannot wrap a negative size.
  const bool fits = m_pLayer && m_pLayer->GetData() && m_nRows > 0 && m_nCols > 0 &&
                    m_pLayer->GetRows() == static_cast<unsigned>(m_nRows) &&
                    m_pLayer->GetCols() == static_cast<unsigned>(m_nCols) &&
                    m_pLayer->GetElementCount() >= static_cast<size_t>(m_nRows) * m_nCols &&
                    current_raster.cells == m_pLayer->GetData() && current_raster.cols == m_nCols;
  if (!fits) report_error("The layer's cells do not match the model's rows and columns", nullptr);
  return fits ? 1 : 0;
}

// A result of 1 requires a bound layer, since the pointer is used untested; other results pass
// through without touching it.
int CSpatialModel::MarkGenerated(int result) {
  if (result == 1) {
    m_pLayer->SetValid(1);
    m_pLayer->SetModified(1);
  }
  return result;
}

int CSpatialModel::LoadFromFile(int reportErrors, int readerOption) {
  const int result = ReadModel(reportErrors, nullptr, readerOption, nullptr);
  // Only negative results stop the load. A 0 still sizes and fills the layer and is returned at
  // the end.
  if (result < 0) return result;
  if (!m_pLayer) {
    report_error("The model has no layer to load into", nullptr);
    return 0;
  }
  m_pLayer->SetDimensions(static_cast<unsigned>(std::max(m_nRows, 0)),
                          static_cast<unsigned>(std::max(m_nCols, 0)));
  m_pLayer->SetColourDisplay(m_bColourDisplay);
  m_pLayer->SetRange(m_nMinType, m_nMaxType);
  if (!m_pLayer->Allocate()) return 0;
  grass_read_colr(m_strName, m_pLayer->GetColourArrays(), m_nMinType, m_nMaxType);
  // The legend is laid out before the category labels are read into it. Neither the colour nor the
  // label reader's result is examined.
  m_pLayer->GetLegend()->Layout(m_pLayer);
  grass_read_cats(m_strName, 1, m_pLayer->GetLegend());
  return result;
}

int CSpatialModel::CheckTypeRange() {
  if (m_nNumTypes < 1) {
    report_error("There must be at least one feature specified", nullptr);
    return -1;
  }
  if (static_cast<int64_t>(m_nNumTypes) != static_cast<int64_t>(m_nMaxType) - m_nMinType + 1) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Inconsistent model numFeatures(%d) is not equal to max - min + 1. Modifying "
                  "max value.",
                  m_nNumTypes);
    report_error(text, nullptr);
    // Four types from minimum 1 with maximum 9 give a new maximum of 4. Only the model's member
    // changes here, not the layer's range.
    m_nMaxType = m_nMinType + m_nNumTypes - 1;
  }
  // Has to precede the loop, which indexes the probabilities up to the number of types.
  if (!ArraysFit()) {
    report_error("The model's probability or contagion values do not cover its types", nullptr);
    return -1;
  }
  for (int i = 0; i < m_nNumTypes; ++i) {
    // The negated comparison also catches NaN, for which every ordered comparison is false;
    // infinity would pass it and needs its own test.
    if (!(m_relativeProb[i] >= 0.0) || std::isinf(m_relativeProb[i])) {
      report_error("Relative probabilities must be finite and not negative", nullptr);
      return -1;
    }
  }
  return 1;
}
