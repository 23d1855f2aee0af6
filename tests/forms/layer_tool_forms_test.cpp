// The layer-tool dialogs' forms: defaults, checks and messages, and the layers they make.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "forms/cell_selection.h"
#include "forms/forms_state.h"
#include "forms/layer_tool_forms.h"
#include "models/value_model.h"
#include "raster/raster_doc.h"
#include "tests/runtime/log_capture.h"

namespace {

// Keeps only the last fields the form showed, so a check on shown sees the state after the latest
// call to Show.
struct FakeAlignView : AlignLayerView {
  void Show(const AlignLayerFields& f) override { shown = f; }
  AlignLayerFields shown;
};

// The view has no way to read entries back: a test copies shown, edits the copy and passes it to
// the form's OnOK, and shown itself stays as the form left it.
struct FakeNewLayerView : NewLayerView {
  void Show(const NewLayerFields& f) override { shown = f; }
  NewLayerFields shown;
};

class LayerToolFormsTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    app = std::make_unique<CMarboApp>();
    forms_reset_state();
  }
  // The application and its documents go first, while the log capture still stands; the base class
  // is torn down last, in the reverse of SetUp.
  void TearDown() override {
    app.reset();
    forms_reset_state();
    LogCaptureTest::TearDown();
  }
  // A layer of rows x cols over the extent, cells row * 10 + col.
  CMarboDoc* layer(const std::string& name, int rows, int cols, double north = 100,
                   double south = 0, double west = 0, double east = 100, int projection = 0) {
    // CreateLayerDocument takes the columns before the rows, the opposite of this helper's own
    // order.
    CMarboDoc* doc = app->CreateLayerDocument(cols, rows, name);
    EXPECT_NE(doc, nullptr);
    // The cell size follows from the extent and the counts: 4 rows from 100 to 60 and 5 columns
    // from 0 to 50 give cells of 10 x 10.
    doc->m_raster.Set(north, south, west, east, projection, 0);
    doc->m_raster.SetRange(0, 127);
    // The remainder keeps the values inside the range 0 to 127 set above. Row 3, column 4 holds
    // 34, but in a large layer values repeat: row 12, column 8 gives 128 and so holds 0.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) doc->m_raster.SetCell(r, c, (r * 10 + c) % 128);
    return doc;
  }
  std::unique_ptr<CMarboApp> app;
};

}  // namespace

// The higher end of a drag is exclusive, whichever end came first: 2 to 6 and 6 to 2 both give
// cells 2 to 5. Equal ends still give one cell, so 3 to 3 and 3 to 4 both mean cell 3 alone.
TEST_F(LayerToolFormsTest, SelectionAxisCoversTheDraggedCellsEitherWay) {
  struct Case {
    int s, e, lo, hi;
  } cases[] = {{2, 6, 2, 5}, {6, 2, 2, 5}, {3, 3, 3, 3}, {3, 4, 3, 3}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    const CellRange r = selection_axis(c.s, c.e);
    EXPECT_EQ(r.lo, c.lo) << c.s << "," << c.e;
    EXPECT_EQ(r.hi, c.hi) << c.s << "," << c.e;
  }
}

// The value and histogram tools take the same region as Resize Layer; without a usable
// selection they keep theirs, or widen it to the whole grid.
TEST_F(LayerToolFormsTest, ValueModelRegionFromTheSelection) {
  // Points are column, then row, and the expected values run left, bottom, right, top. The drag
  // from (6, 8) to (2, 3) thus covers columns 2 to 5 and rows 3 to 7. A start outside the grid
  // counts as no selection, while an end outside is only cut back.
  struct Case {
    CellPoint start, end;
    bool whole;
    int left, bottom, right, top;
  } cases[] = {
      {{0, 0}, {0, 0}, false, 3, 4, 5, 6},      // nothing selected: kept
      {{0, 0}, {0, 0}, true, 0, 0, 19, 9},      // nothing selected: the whole grid
      {{6, 8}, {2, 3}, false, 2, 3, 5, 7},      // dragged down and left
      {{15, 5}, {40, 30}, true, 15, 5, 19, 9},  // cut to the grid
      {{25, 2}, {30, 4}, false, 3, 4, 5, 6},    // starts outside: kept
      {{2, 12}, {4, 14}, true, 0, 0, 19, 9},    // starts above: the whole grid
  };
  for (const Case& c : cases) {
    g_selectionStart = c.start;
    g_selectionEnd = c.end;
    CValueModel vm;
    vm.m_nCols = 20;
    vm.m_nRows = 10;
    // This earlier region, 3, 4, 5, 6, is what the cases marked as kept expect to find again.
    vm.m_nLeft = 3;
    vm.m_nBottom = 4;
    vm.m_nRight = 5;
    vm.m_nTop = 6;
    value_region_from_selection(vm, c.whole);
    const int got[] = {vm.m_nLeft, vm.m_nBottom, vm.m_nRight, vm.m_nTop};
    const int want[] = {c.left, c.bottom, c.right, c.top};
    // The last number in a failure message is k: 0 for left, 1 for bottom, 2 for right and 3 for
    // top.
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(got[k], want[k]) << c.start.x << "," << c.start.y << " " << c.whole << " " << k;
  }
}


TEST_F(LayerToolFormsTest, AlignChecksAndPlacement) {
  CMarboDoc* b = layer("b", 4, 5, 100, 60, 0, 50);  // cells of 10 x 10
  layer("same", 4, 5, 100, 60, 0, 50);
  layer("bigger", 10, 10, 100, 0, 0, 100);
  layer("coarse", 4, 5, 100, 20, 0, 100, 0);  // cells of 20 x 20
  layer("utm", 4, 5, 100, 60, 0, 50, 1);
  CMarboDoc* empty = layer("empty", 1, 1);
  // The layer is made with one cell and emptied afterwards, so the form still finds it by name but
  // must refuse it for its size.
  empty->m_raster.SetDimensions(0, 0);
  struct Case {
    const char* with;
    const char* message;  // in the log, or "" for none
    // A warning does not undo the choice: layers with another cell size or projection stay chosen,
    // and only the empty and the unknown one are refused. Both warnings name the chosen layer's
    // value first, then b's, as in 20 vs 10.
    bool chosen;
  } cases[] = {
      {"same", "The two layers are already aligned", true},
      {"bigger", "", true},
      {"coarse", "Warning: Layers to align should have the same cell size (resolution): 20.000000 vs 10.000000", true},
      {"utm", "WARNING: Layers to align may not have the same projection: 1 vs 0", true},
      {"empty", "Layer to align with is invalid: 0 rows (0) or columns (0)", false},
      {"nosuch", "Layer not found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with);
    FakeAlignView view;
    AlignLayerForm form(*b, view);
    form.OnInitDialog();
    EXPECT_EQ(view.shown.layers.front(), "b");
    // Drops whatever opening the dialog logged, so that the text taken below comes from the
    // selection alone.
    take_log();
    form.OnSelchangeLayer(c.with);
    const std::string log = take_log();
    if (*c.message) EXPECT_NE(log.find(c.message), std::string::npos) << log;
    else EXPECT_EQ(log, "");
    EXPECT_EQ(view.shown.chosen, c.chosen ? c.with : "");
  }
  // On the 10 x 10 grid, b's 4 x 5 cells sit at the top left: rows 6..9, columns 0..4.
  FakeAlignView view;
  AlignLayerForm form(*b, view);
  form.OnInitDialog();
  form.OnSelchangeLayer("bigger");
  // Rows count from the south edge. With cells of 10, b's south edge at 60 falls on row 6 and its
  // north edge at 100 ends row 9.
  EXPECT_EQ(view.shown.top, 9);
  EXPECT_EQ(view.shown.bottom, 6);
  EXPECT_EQ(view.shown.left, 0);
  EXPECT_EQ(view.shown.right, 4);
  ASSERT_EQ(form.OnOK(), 1);
  CRasterDoc* aligned = find_document_by_name("alignedb");
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(aligned->m_raster.GetRows(), 10u);
  // Row 3 of b moves up by the bottom offset of 6 to row 9, and the column stays because both
  // layers start at west 0. Both cells hold 34.
  EXPECT_EQ(aligned->m_raster.GetCell(9, 4), b->m_raster.GetCell(3, 4));

  // The chosen layer closing before OK: nothing is aligned.
  FakeAlignView later;
  AlignLayerForm stale(*b, later);
  stale.OnSelchangeLayer("same");
  // The layer is closed after it was chosen, so OnOK has to notice that it is gone. The log is
  // emptied next, which ties the message to OnOK and not to the selection.
  app->m_pDocuments->CloseDocument(static_cast<CMarboDoc*>(find_document_by_name("same")), false);
  take_log();
  EXPECT_EQ(stale.OnOK(), 0);
  EXPECT_NE(take_log().find("Layer not found"), std::string::npos);
}

TEST_F(LayerToolFormsTest, ResizeDefaultsFromTheSelectionAndRefusesBadEntries) {
  CMarboDoc* doc = layer("r", 10, 20);
  ASSERT_NE(doc->FirstView(), nullptr);
  {
    ResizeLayerForm whole(*doc);  // nothing selected: the whole layer
    EXPECT_EQ(whole.m_nTopRow, 9);
    EXPECT_EQ(whole.m_nRightCol, 19);
  }
  // The form reads the selection when it is constructed, so each case sets both points first. The
  // expected values run top, left, bottom, right here, unlike in the value model test.
  struct Case {
    CellPoint start, end;
    int top, left, bottom, right;
  } cases[] = {
      {{2, 3}, {6, 8}, 7, 2, 3, 5},     // dragged up and right
      {{6, 8}, {2, 3}, 7, 2, 3, 5},     // the other way
      {{15, 5}, {40, 30}, 9, 15, 5, 19},  // clamped to the layer
      {{25, 2}, {30, 4}, 9, 0, 0, 19},  // starts outside: the whole layer
  };
  for (const Case& c : cases) {
    g_selectionStart = c.start;
    g_selectionEnd = c.end;
    ResizeLayerForm form(*doc);
    EXPECT_EQ(form.m_nTopRow, c.top);
    EXPECT_EQ(form.m_nLeftCol, c.left);
    EXPECT_EQ(form.m_nBottomRow, c.bottom);
    EXPECT_EQ(form.m_nRightCol, c.right);
  }
  // Clears the last case's selection, so the form below proposes the whole layer; the check for
  // "No resizing requested" depends on that.
  g_selectionStart = g_selectionEnd = {};
  ResizeLayerForm form(*doc);
  take_log();
  for (const char* bad : {"", "x", "1.5", "99999999999"}) {
    // Each pass starts from the form's own valid entries and spoils only left, so the refusal can
    // come from no other field. The last text is a whole number but too large for a 32-bit int.
    ResizeLayerFields typed = form.OnInitDialog();
    typed.left = bad;
    EXPECT_FALSE(form.Check(typed)) << bad;
    EXPECT_EQ(form.OnOK(typed), 0);
    EXPECT_NE(take_log().find("Left must be a whole number"), std::string::npos);
  }
  const int before = get_document_count();
  EXPECT_EQ(form.OnOK(form.OnInitDialog()), 0);  // the whole layer
  EXPECT_NE(take_log().find("No resizing requested"), std::string::npos);
  EXPECT_EQ(get_document_count(), before);
  // The entries are top, left, bottom, right, with both ends included: rows 2 to 3 and columns 1
  // to 4 make 2 x 4 cells. The new cell (0, 0) is therefore the old (2, 1), which holds 21.
  ASSERT_EQ(form.OnOK({"3", "1", "2", "4"}), 1);
  CRasterDoc* resized = find_document_by_name("resizedr");
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(resized->m_raster.GetRows(), 2u);
  EXPECT_EQ(resized->m_raster.GetCols(), 4u);
  EXPECT_EQ(resized->m_raster.GetCell(0, 0), doc->m_raster.GetCell(2, 1));
}

TEST_F(LayerToolFormsTest, RescaleDefaultsChecksAndResult) {
  CMarboDoc* doc = layer("s", 30, 30);
  doc->m_raster.SetRange(5, 6);
  {
    RescaleLayerForm form(*doc);
    EXPECT_EQ(form.m_nThreshold, 6);  // min + 1 is not below max: max
    EXPECT_DOUBLE_EQ(form.m_scaleFactor, 1.0);
    EXPECT_EQ(form.OnInitDialog().factor, "1.000000");
  }
  doc->m_raster.SetRange(0, 127);
  // Columns 4 to 6 and row 4 are selected, since the far ends 7 and 5 are exclusive.
  g_selectionStart = {4, 4};
  g_selectionEnd = {7, 5};
  RescaleLayerForm form(*doc);
  EXPECT_EQ(form.m_nThreshold, 1);
  EXPECT_DOUBLE_EQ(form.m_scaleFactor, 2.0);  // 3 x 1 cells: the larger side minus one
  RescaleLayerFields typed = form.OnInitDialog();
  take_log();
  // The text nan needs its own case because it compares false with every number, so a test for
  // zero or less would not catch it.
  for (const char* bad : {"0", "-2", "abc", "", "nan"}) {
    typed.factor = bad;
    EXPECT_EQ(form.OnOK(typed), 0);
    EXPECT_NE(take_log().find("Warning: Scale factor must be greater than zero! Cannot resize."),
              std::string::npos)
        << bad;
  }
  // The factor is made valid again before the threshold is spoiled, so that Check fails for the
  // threshold alone.
  typed.factor = "3";
  typed.threshold = "low";
  EXPECT_FALSE(form.Check(typed));
  typed.threshold = "1";
  typed.method = 2;
  ASSERT_EQ(form.OnOK(typed), 1) << take_log();
  CRasterDoc* rescaled = find_document_by_name("rescaleds");
  ASSERT_NE(rescaled, nullptr);
  // 30 rows divided by the factor 3 leave 10. The new cell (2, 3) takes the value at (2 x 3, 3 x
  // 3), row 6 and column 9, which is 69.
  EXPECT_EQ(rescaled->m_raster.GetRows(), 10u);
  EXPECT_EQ(rescaled->m_raster.GetCell(2, 3), doc->m_raster.GetCell(6, 9));
}

TEST_F(LayerToolFormsTest, NewLayerCellTypeRangeAndBase) {
  // With floatKind 0 the range picks the smallest integer type that holds it, with the steps
  // between 127 and 128 and between 32767 and 32768. Cells start at the minimum, as -5 shows. A
  // minimum above the maximum still makes a layer: 32-bit, filled with 0, its range 0 to -1. A
  // floatKind of 1 or 2 decides the type whatever the range.
  struct Case {
    const char* min;
    const char* max;
    int floatKind;
    RasterCellType type;
    int fill, lo, hi;
  } cases[] = {
      {"-5", "100", 0, RASTER_INT8, -5, -5, 100},  {"0", "127", 0, RASTER_INT8, 0, 0, 127},
      {"0", "128", 0, RASTER_INT16, 0, 0, 128},    {"0", "32767", 0, RASTER_INT16, 0, 0, 32767},
      {"0", "32768", 0, RASTER_INT32, 0, 0, 32768}, {"20", "10", 0, RASTER_INT32, 0, 0, -1},
      {"0", "10", 1, RASTER_FLOAT32, 0, 0, 10},    {"0", "10", 2, RASTER_FLOAT64, 0, 0, 10},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.min) + ".." + c.max);
    FakeNewLayerView view;
    NewLayerForm form(*app, nullptr, view);
    form.OnInitDialog();
    EXPECT_EQ(view.shown.rows, "100");
    EXPECT_EQ(view.shown.max, "100");
    NewLayerFields typed = view.shown;
    typed.rows = "3";
    typed.cols = "4";
    typed.min = c.min;
    typed.max = c.max;
    typed.floatKind = c.floatKind;
    // Each case needs a name of its own, because the layers of earlier cases stay open and the
    // title is compared exactly.
    typed.name = "new" + std::to_string(++n);
    CMarboDoc* made = form.OnOK(typed);
    ASSERT_NE(made, nullptr) << take_log();
    EXPECT_EQ(made->GetTitle(), typed.name);
    EXPECT_EQ(made->m_raster.GetCellType(), c.type);
    EXPECT_EQ(made->m_raster.GetMin(), c.lo);
    EXPECT_EQ(made->m_raster.GetMax(), c.hi);
    EXPECT_EQ(made->m_raster.GetCell(2, 3), c.fill);
    EXPECT_TRUE(made->m_raster.IsValid());
  }
  // The base gives the size, the cell kind and the georeference.
  CMarboDoc* base = layer("base", 7, 9, 500, 430, 10, 100, 3);
  base->m_raster.SetCellType(RASTER_FLOAT64);
  FakeNewLayerView view;
  NewLayerForm form(*app, nullptr, view);
  form.OnInitDialog();
  take_log();
  form.OnSelchangeBaseLayer("nosuch");
  EXPECT_NE(take_log().find("Layer not found"), std::string::npos);
  form.OnSelchangeBaseLayer("base");
  EXPECT_EQ(view.shown.rows, "7");
  EXPECT_EQ(view.shown.cols, "9");
  NewLayerFields typed = view.shown;
  // An empty name does not stop OnOK from making the layer, unlike in NameForm, which refuses it.
  typed.name = "";
  CMarboDoc* made = form.OnOK(typed);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_raster.GetNorth(), 500);
  EXPECT_EQ(made->m_raster.GetProjection(), 3);
  EXPECT_EQ(made->m_raster.GetRows(), 7u);
  // Bad entries change nothing.
  const int before = get_document_count();
  typed.rows = "0";
  EXPECT_EQ(form.OnOK(typed), nullptr);
  EXPECT_NE(take_log().find("Invalid dimensions"), std::string::npos);
  // The rows are put right again, so the minimum is the only bad entry left.
  typed.rows = "7";
  typed.min = "zero";
  EXPECT_FALSE(form.Check(typed));
  EXPECT_EQ(form.OnOK(typed), nullptr);
  EXPECT_EQ(get_document_count(), before);
  // The base loses its rows after it was accepted once; choosing it again must check its size
  // anew.
  base->m_raster.SetDimensions(0, 5);
  form.OnSelchangeBaseLayer("base");
  EXPECT_NE(take_log().find("Layer to use as base is invalid: 0 rows or columns"), std::string::npos);
}

TEST_F(LayerToolFormsTest, NameFormRenamesOrKeepsTheName) {
  CMarboDoc* a = layer("first", 2, 2);
  layer("second", 2, 2);
  NameForm form(*a);
  EXPECT_EQ(form.OnInitDialog(), "first");
  EXPECT_EQ(form.OnOK("renamed"), 1);
  EXPECT_EQ(a->GetTitle(), "renamed");
  EXPECT_EQ(find_document_by_name("renamed"), a);
  take_log();
  // A name that another layer holds and an empty one are both refused, and the title from the
  // earlier rename stays.
  EXPECT_EQ(form.OnOK("second"), 0);
  EXPECT_EQ(form.OnOK(""), 0);
  EXPECT_EQ(a->GetTitle(), "renamed");
}
