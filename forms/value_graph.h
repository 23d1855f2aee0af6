// The line graph of a dynamic value summary: the last 100 values with a value scale on the
// left and step numbers along the bottom, as drawing items that a widget paints.
#pragma once

#include <vector>

#include "forms/histogram.h"

class ValueGraph {
 public:
  static constexpr int kCapacity = 100;
  ValueGraph() { Reset(); }
  // Appends a value; the oldest one leaves a full ring. A caller on another thread than the
  // painter's holds the engine gate, as the painter does while it reads.
  void AddValue(double value);
  void Reset();
  int Count() const { return m_count; }
  int FirstStep() const { return m_firstStep; }
  float Value(int i) const { return m_values[(m_start + i) % kCapacity]; }

  int m_count, m_start, m_firstStep;
  float m_values[kCapacity];
  float m_max, m_min;
};

// The graph in a box of width x height pixels.
std::vector<ChartItem> value_graph_drawing(const ValueGraph& graph, int width, int height,
                                           const ChartFont& font);
