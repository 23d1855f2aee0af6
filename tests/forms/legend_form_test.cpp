// The Legend dialog without a window: the lines of the full list and of the cursor line,
// what each line paints, and the dialog following documents as they activate and close.
#include "forms/legend_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/marbo_doc.h"
#include "raster/legend.h"
#include "raster/raster.h"

namespace {

// A 2 x 2 int32 document over the range lo..hi with a view; value v has colour
// ((v - lo) / 8, 1 / 2, 1 / 4), exact in binary.
struct LegendDoc {
  CRasterImageDoc doc;
  LegendDoc(int lo, int hi, std::vector<int> cells) {
    CSRaster& l = doc.m_raster;
    l.Init(2, 2, RASTER_INT32);
    l.SetRange(lo, hi);
    l.Allocate();
    for (int v = lo; v <= hi; ++v) l.SetRGB(v, (v - lo) / 8.0f, 0.5f, 0.25f);
    for (int i = 0; i < 4; ++i) l.SetCell(i / 2, i % 2, cells[i]);
    l.SetValid(1);
    doc.AddView();
  }
  CLegend* legend() { return doc.m_raster.GetLegend(); }
  void cursor(int col, int row) {
    doc.FirstView()->m_state.m_ptCursorCell.x = col;
    doc.FirstView()->m_state.m_ptCursorCell.y = row;
  }
};

TEST(LegendLines, OneLinePerEntryWithItsValueAndLabel) {
  LegendDoc d(0, 2, {0, 1, 2, 0});
  d.legend()->SetLabel(0, "a");
  d.legend()->SetLabel(2, "c");
  const std::vector<LegendLine> want = {{"0 a", 0}, {"1 ", 1}, {"2 c", 2}};
  EXPECT_EQ(legend_full_lines(d.legend()), want);
  EXPECT_TRUE(legend_full_lines(nullptr).empty());
}

TEST(LegendLines, TheCursorLineShowsTheValueOfTheCellUnderTheMouse) {
  // Cells (row 0) 7 6, (row 1) 3 12 over the range 5..9; 6 is "six", 5 is "five".
  LegendDoc d(5, 9, {7, 6, 3, 12});
  d.legend()->SetLabel(6, "six");
  d.legend()->SetLabel(5, "five");
  struct Case {
    int col, row;
    LegendLine line;
  } cases[] = {
      {0, 0, {"7 7", 2}},       // no label: the value twice
      {1, 0, {"6 six", 1}},
      {0, 1, {"3 five", 0}},    // below the minimum: offset 0, the minimum's label
      {1, 1, {"12 12", 7}},     // above the range: no entry
      {-4, 9, {"3 five", 0}},   // outside the layer: the nearest cell
  };
  for (const Case& c : cases) {
    d.cursor(c.col, c.row);
    EXPECT_EQ(legend_cursor_lines(d.legend(), &d.doc), std::vector<LegendLine>{c.line})
        << c.col << "," << c.row;
  }
  EXPECT_TRUE(legend_cursor_lines(nullptr, &d.doc).empty());
  EXPECT_TRUE(legend_cursor_lines(d.legend(), nullptr).empty());
  CRasterImageDoc viewless;
  EXPECT_TRUE(legend_cursor_lines(d.legend(), &viewless).empty());
}

TEST(LegendItems, ASwatchNumberAndLabelPerLine) {
  LegendDoc d(5, 9, {5, 5, 5, 5});
  d.legend()->SetLabel(6, "six");
  d.legend()->SetLabel(8, "eight\n");
  struct Case {
    bool cursor;
    int data;
    bool draw;
    int value;
    const char* label;
    int colour;  // the value whose colour the swatch has
  } cases[] = {
      {false, 1, true, 6, "six", 6},
      {false, 3, true, 8, "eight ", 8},  // a trailing line feed shows as a space
      {true, 0, true, 5, "", 5},         // the cursor list: the minimum plus the offset
      {true, 3, true, 8, "eight ", 8},
      {true, 7, true, 12, "", 9},        // beyond the table: the colour of its last value
      {false, -1, false, 0, "", 0},
      {true, -1, false, 0, "", 0},
  };
  for (const Case& c : cases) {
    const LegendItem item = legend_item(d.legend(), c.cursor, c.data);
    EXPECT_EQ(item.draw, c.draw) << c.cursor << " " << c.data;
    if (!c.draw) continue;
    EXPECT_EQ(item.value, c.value);
    EXPECT_EQ(item.number, std::to_string(c.value));
    EXPECT_EQ(item.label, c.label);
    EXPECT_EQ(item.rgb[0], static_cast<int>((c.colour - 5) * 31.875));  // 255 / 8 a step
    EXPECT_EQ(item.rgb[1], 127);
    EXPECT_EQ(item.rgb[2], 63);
  }
  EXPECT_FALSE(legend_item(nullptr, false, 0).draw);
  CLegend detached;
  EXPECT_FALSE(legend_item(&detached, false, 0).draw);  // bound to no colour table
}

// Records what the dialog would show.
struct FakeLegendView : LegendView {
  std::vector<LegendLine> full, cursor;
  int fills = 0, cursor_updates = 0;
  void ShowLists(const std::vector<LegendLine>& f, const std::vector<LegendLine>& c) override {
    full = f;
    cursor = c;
    ++fills;
  }
  void ShowCursorLine(const std::vector<LegendLine>& c) override {
    cursor = c;
    ++cursor_updates;
  }
};

TEST(LegendForm, FollowsTheActiveDocumentAndEmptiesWhenItsDocumentCloses) {
  LegendDoc first(0, 1, {0, 1, 1, 0});
  LegendDoc second(3, 5, {4, 4, 4, 4});
  FakeLegendView view;
  LegendForm form(&first.doc, view);
  form.Open();
  EXPECT_EQ(view.full.size(), 2u);
  EXPECT_EQ(view.cursor, (std::vector<LegendLine>{{"0 0", 0}}));
  // The mouse moves over the first document's view.
  first.cursor(1, 0);
  form.UpdateCursorValue();
  EXPECT_EQ(view.cursor, (std::vector<LegendLine>{{"1 1", 1}}));
  EXPECT_EQ(view.cursor_updates, 1);
  // Another document becomes active.
  form.SetDocument(&second.doc);
  EXPECT_EQ(form.Document(), &second.doc);
  EXPECT_EQ(view.full.size(), 3u);
  EXPECT_EQ(view.full[0].text, "3 ");
  EXPECT_EQ(view.cursor, (std::vector<LegendLine>{{"4 4", 1}}));
  // A document that is not shown closes: nothing changes.
  const int fills = view.fills;
  form.ForgetDocument(&first.doc);
  EXPECT_EQ(view.fills, fills);
  EXPECT_EQ(form.Document(), &second.doc);
  // The shown one closes: both lists empty, and the cursor line stays empty.
  form.ForgetDocument(&second.doc);
  EXPECT_EQ(form.Document(), nullptr);
  EXPECT_EQ(form.Legend(), nullptr);
  EXPECT_TRUE(view.full.empty());
  EXPECT_TRUE(view.cursor.empty());
  form.UpdateCursorValue();
  EXPECT_TRUE(view.cursor.empty());
  // Activating a document fills it again.
  form.SetDocument(&first.doc);
  EXPECT_EQ(view.full.size(), 2u);
}

}  // namespace
