/*
 * Keeps the newest values in a ring and turns them into drawing items. AddValue maintains the ring
 * and its extremes, and value_graph_drawing only reads them. The items start with the background,
 * followed by the value scale, the step marks and the curve.
 */
#include "forms/value_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

void ValueGraph::Reset() {
  m_count = m_start = m_firstStep = 0;
  m_max = m_min = 0.0f;
  std::fill(m_values, m_values + kCapacity, 0.0f);
}

// Until the ring is full, m_start stays 0. After that, start + count wraps onto the oldest slot,
// which is overwritten before m_start moves on, and m_firstStep counts the values dropped.
void ValueGraph::AddValue(double value) {
  const float v = static_cast<float>(value);
  m_values[(m_start + m_count) % kCapacity] = v;
  // The first value replaces the zeros from Reset. The extremes also cover values that have left
  // the ring, so the scale never narrows before the next Reset.
  if (m_count == 0) {
    m_max = m_min = v;
  } else {
    m_max = std::max(m_max, v);
    m_min = std::min(m_min, v);
  }
  if (m_count < kCapacity) {
    ++m_count;
  } else {
    ++m_firstStep;
    m_start = (m_start + 1) % kCapacity;
  }
}

std::vector<ChartItem> value_graph_drawing(const ValueGraph& g, int width, int height,
                                           const ChartFont& font) {
  std::vector<ChartItem> items;
  const int W = width - 4, Hb = height - 4;
  const int L = 100, M = 25;
  items.push_back({ChartItem::FILL, 0, 0, W, Hb, 0xffffff, "", false});
  const int count = g.m_count;
  // At least one pixel per step, and no division by zero without values. A width of 504 and 100
  // values give 375 / 100 = 3 pixels.
  const int dx = std::max((W - L - M) / std::max(count, 1), 1);
  const int H = Hb - 2 * M;
  const double min = g.m_min;
  double R = static_cast<double>(g.m_max) - g.m_min;
  // A flat series would divide by zero in y_of; with 1 it lies on the bottom line.
  if (!(R > 0.0)) R = 1.0;
  items.push_back({ChartItem::LINE, L, M, L, Hb - M, 0, "", false});

  const int labelWidth = font.width("123456.1234");
  for (float f = 1.0f; f >= 0.0f; f -= 0.2f) {
    const int y = M + static_cast<int>(H * f);
    items.push_back({ChartItem::LINE, L, y, W - M, y, 0, "", false});
    char text[64];
    std::snprintf(text, sizeof text, "%f", (1.0 - f) * R + min);
    const int bottom = y + font.height / 2;
    items.push_back({ChartItem::TEXT, L / 7, bottom - font.height, L / 7 + labelWidth, bottom, 0,
                     text, false});
  }

  const std::string first = std::to_string(g.m_firstStep);
  const int h = std::max(font.height, font.width(first));
  const int w0 = std::max(font.width(first), font.width(std::to_string(g.m_firstStep + count)));
  // Only every k-th step is labelled so that the texts keep apart: dx = 3 and w0 = 20 give 42 / 3
  // - 1 = 13.
  const int k = std::max((dx / 2 + 2 * w0 + 1) / dx - 1, 1);
  for (int i = 0; i < count; ++i) {
    const int x = L + i * dx;
    if (i % k == 0) {
      const std::string label = std::to_string(g.m_firstStep + i);
      const int left = x - w0 / 2;
      const int w = std::max(w0, font.width(label));
      items.push_back({ChartItem::TEXT, left, Hb - 2 - h, left + w, Hb - 2, 0, label, true});
      items.push_back({ChartItem::LINE, x, Hb - M, x, Hb - M + 7, 0, "", false});
    } else {
      items.push_back({ChartItem::LINE, x, Hb - M, x, Hb - M + 3, 0, "", false});
    }
  }
  // The values joined in blue (0xFF3333 as the system stores colours: blue 0xFF).
  auto y_of = [&](float v) { return Hb - M - static_cast<int>(H * (v - min) / R); };
  for (int i = 1; i < count; ++i)
    items.push_back({ChartItem::LINE, L + (i - 1) * dx, y_of(g.Value(i - 1)), L + i * dx,
                     y_of(g.Value(i)), 0x3333ff, "", false});
  return items;
}
