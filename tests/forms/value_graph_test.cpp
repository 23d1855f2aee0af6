// The value graph: the ring of the last 100 values and its drawing.
#include <gtest/gtest.h>

#include "forms/value_graph.h"

namespace {
ChartFont font() {
  return {[](const std::string& s) { return static_cast<int>(s.size()) * 6; }, 10};
}
std::vector<ChartItem> of_kind(const std::vector<ChartItem>& items, ChartItem::Kind kind,
                               uint32_t rgb) {
  std::vector<ChartItem> out;
  for (const ChartItem& i : items)
    if (i.kind == kind && i.rgb == rgb) out.push_back(i);
  return out;
}
}  // namespace

TEST(ValueGraph, RingKeepsTheLastHundredAndTheBoundsOfAll) {
  ValueGraph g;
  for (int v = 1; v <= 150; ++v) g.AddValue(v);
  EXPECT_EQ(g.Count(), 100);
  EXPECT_EQ(g.FirstStep(), 50);
  EXPECT_EQ(g.Value(0), 51.0f);
  EXPECT_EQ(g.Value(99), 150.0f);
  EXPECT_EQ(g.m_min, 1.0f);  // the bounds keep the values that left
  EXPECT_EQ(g.m_max, 150.0f);
  const auto items = value_graph_drawing(g, 4 + 125 + 200, 4 + 50 + 100, font());
  bool firstLabel = false;
  for (const ChartItem& i : items)
    if (i.kind == ChartItem::TEXT && i.whiteBackground) {
      firstLabel = i.text == "50";
      break;
    }
  EXPECT_TRUE(firstLabel);
  EXPECT_EQ(of_kind(items, ChartItem::LINE, 0x3333ff).size(), 99u);
  g.Reset();
  EXPECT_EQ(g.Count(), 0);
  EXPECT_EQ(g.FirstStep(), 0);
}

TEST(ValueGraph, ScaleLabelsAndFlatSeries) {
  ValueGraph g;
  // No value: the axis, the grid and labels 0 to 1, no line.
  auto labels = [&] {
    std::vector<std::string> out;
    for (const ChartItem& i : value_graph_drawing(g, 300, 200, font()))
      if (i.kind == ChartItem::TEXT && !i.whiteBackground) out.push_back(i.text);
    return out;
  };
  const auto empty = labels();
  ASSERT_EQ(empty.size(), 6u);
  EXPECT_EQ(empty.front(), "0.000000");
  EXPECT_EQ(empty.back().substr(0, 4), "1.00");
  // A constant series lies on the bottom line, labelled min to min + 1.
  g.AddValue(5);
  g.AddValue(5);
  const auto items = value_graph_drawing(g, 300, 200, font());
  const auto lines = of_kind(items, ChartItem::LINE, 0x3333ff);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].y0, 200 - 4 - 25);
  EXPECT_EQ(labels().front(), "5.000000");
  // A single value draws no segment.
  ValueGraph one;
  one.AddValue(3);
  EXPECT_TRUE(of_kind(value_graph_drawing(one, 300, 200, font()), ChartItem::LINE, 0x3333ff).empty());
}
