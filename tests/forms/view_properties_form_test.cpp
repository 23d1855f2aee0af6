// The "Raster View Properties" form: the fill from the layer and the view, the mask, hue and
// height checks, what Apply and OK write to the view and the layer (range, colours, sharing),
// refused entries, and the dialog following and forgetting documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/desktop_port.h"
#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "forms/view_properties_form.h"
#include "raster/raster_doc.h"
#include "tests/runtime/log_capture.h"

namespace {

// Keeps the last fields the form showed, so a test copies them, edits the copy and hands it back
// as the user's entries. The count of Show calls lets a test prove that a call changed nothing on
// screen.
struct FakeView : ViewPropertiesView {
  void Show(const ViewPropertiesFields& f) override {
    shown = f;
    ++shows;
  }
  void RepaintView(CVornView* view) override { repainted = view; }
  void Close() override { closed = true; }

  ViewPropertiesFields shown;
  int shows = 0;
  CVornView* repainted = nullptr;
  bool closed = false;
};

// Records what the documents ask of the desktop about the dialog.
struct FakeDesktop : DesktopPort {
  // Answers false for any other tool window as well as when showResult is off, which is how a test
  // makes the opening of the dialog fail.
  bool ToolShow(ToolWindow kind, CRasterImageDoc*) override {
    return kind == ToolWindow::ViewProperties && showResult;
  }
  void ToolClosed(ToolWindow kind) override { clears += kind == ToolWindow::ViewProperties; }
  bool showResult = true;
  int clears = 0;
};

class ViewPropertiesFormTest : public LogCaptureTest {
 protected:
  // The desktop port is installed before the app exists, so it is there for the first document.
  // The base layer has 4 rows and 5 columns in the range 0 to 100, and its cells run from 0 to 34.
  void SetUp() override {
    LogCaptureTest::SetUp();
    app_install_desktop_port(&desktop);
    app = std::make_unique<CMarboApp>();
    doc = layer("base", 4, 5, 0, 100);
  }
  // The app goes first, while the fake desktop is still installed, so that whatever closing
  // documents ask of it reaches a live object. The port is cleared afterwards because the fake
  // dies with the fixture.
  void TearDown() override {
    app.reset();
    app_install_desktop_port(nullptr);
    LogCaptureTest::TearDown();
  }
  // rows x cols, values per cell, range lo..hi, cells (r * 10 + c) % (hi + 1).
  CMarboDoc* layer(const std::string& name, int rows, int cols, int lo, int hi,
                   unsigned values = 1) {
    // CreateLayerDocument takes the columns before the rows, the reverse of this helper's own
    // order.
    CMarboDoc* d = app->CreateLayerDocument(cols, rows, name);
    EXPECT_NE(d, nullptr);
    CSRaster& l = d->m_raster;
    // The number of values per cell is set before Allocate makes the storage for it, and both come
    // before the cells are filled below.
    if (values > 1) {
      l.SetLayers(values);
      l.Allocate();
    }
    l.SetRange(lo, hi);
    l.Rebuild();
    // Each cell is lo plus r * 10 + c wrapped to the width of the range, so it stays within
    // lo..hi. With -20..300 the cell (3, 4) gets -20 + 34 = 14; with 4..4 each cell gets 4.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) l.SetCell(r, c, lo + (r * 10 + c) % (hi - lo + 1));
    l.SetValid(1);
    return d;
  }
  // Looks at doc on each call, so a test that points doc at another layer reads that layer's first
  // view from then on. The reference lets a test set the state directly.
  RasterViewState& state() { return doc->FirstView()->m_state; }
  // The form opened on the base layer, with the fields as shown.
  std::unique_ptr<ViewPropertiesForm> open() {
    // The form is bound to the layer doc names at this moment. Forms opened in one test share the
    // one view, so view.shown holds what the latest of them to show anything wrote.
    auto form = std::make_unique<ViewPropertiesForm>(view, doc);
    form->OnInitDialog();
    return form;
  }
  // An unknown name fails the test, but the assertion returns from this helper only and the caller
  // goes on.
  static void choose(ComboModel& list, const std::string& name) {
    list.selected = list.FindExact(name);
    ASSERT_GE(list.selected, 0) << name;
  }

  FakeDesktop desktop;
  FakeView view;
  std::unique_ptr<CMarboApp> app;
  CMarboDoc* doc = nullptr;
};

}  // namespace

TEST_F(ViewPropertiesFormTest, FillShowsTheLayerTheViewAndTheDocuments) {
  layer("zeta", 4, 5, 0, 1);
  layer("Alpha", 4, 5, 0, 1);
  CSRaster& l = doc->m_raster;
  l.SetColourDisplay(1);
  l.SetFitToRange(1);
  state().m_bUseHue = 1;
  state().m_strHueName = "zeta";
  state().m_nHueMin = 3;
  state().m_strMaskName = "Alpha";  // named but not used: no selection
  state().m_bContinuousDepth = 0;
  auto form = open();
  const ViewPropertiesFields& f = view.shown;
  EXPECT_EQ(f.colour, 1);
  EXPECT_EQ(f.fit, 1);
  EXPECT_EQ(f.min, "0");
  EXPECT_EQ(f.max, "100");
  EXPECT_FALSE(f.rangeEditable);
  EXPECT_EQ(f.rows, "4");
  EXPECT_EQ(f.cols, "5");
  // The layers were made in the order base, zeta, Alpha, so the list is sorted and not in order of
  // creation. The form's own layer is listed too.
  EXPECT_EQ(f.overlay[1].list.entries, (std::vector<std::string>{"Alpha", "base", "zeta"}));
  EXPECT_EQ(f.overlay[1].list.SelectedText(), "zeta");
  EXPECT_EQ(f.overlay[1].use, 1);
  EXPECT_EQ(f.overlay[1].min, "3");
  EXPECT_EQ(f.overlay[0].list.selected, -1);
  EXPECT_EQ(f.continuous, 0);
  EXPECT_EQ(f.rasterNumber.entries, (std::vector<std::string>{"0"}));
  EXPECT_EQ(f.sharing, 0);

  // A layer of three values per cell: its range can be edited and its values chosen.
  doc = layer("multi", 4, 5, 0, 9, 3);
  auto multi = open();
  EXPECT_TRUE(view.shown.rangeEditable);
  EXPECT_EQ(view.shown.rasterNumber.entries, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(view.shown.rasterNumber.selected, -1);
}

TEST_F(ViewPropertiesFormTest, ChoosingAMaskHueOrHeightLayer) {
  layer("flag", 4, 5, 0, 1);
  layer("four", 4, 5, 4, 4);
  layer("wide", 4, 6, 0, 1);
  layer("tall", 5, 5, 0, 1);
  layer("multi", 4, 5, 0, 3, 2);
  layer("dem", 4, 5, -20, 300);
  // A mask proposes the range without its lowest value: -20..300 gives -19..300 and 0..1 gives
  // 1..1, while a range of one value such as 4..4 is kept. Hue and height propose the whole range.
  // A refused layer leaves the typed 7 and 8.
  struct Case {
    OverlayKind kind;
    const char* chosen;
    const char* message;  // "" for none
    const char* min;      // the band shown after the choice
    const char* max;
  } cases[] = {
      {OverlayKind::Mask, "flag", "", "1", "1"},
      {OverlayKind::Mask, "four", "", "4", "4"},
      {OverlayKind::Mask, "dem", "", "-19", "300"},
      {OverlayKind::Mask, "wide",
       "Cannot use selected image as mask: layers must have the same dimensions", "7", "8"},
      {OverlayKind::Mask, "multi",
       "Cannot use selected image as mask: mask layers must be single layer rasters", "7", "8"},
      {OverlayKind::Hue, "dem", "", "-20", "300"},
      {OverlayKind::Hue, "four", "", "4", "4"},
      {OverlayKind::Hue, "tall",
       "Cannot use selected image as hue: layers must have the same dimensions", "7", "8"},
      {OverlayKind::Hue, "multi",
       "Cannot use selected image as hue: hue layers must be single layer rasters", "7", "8"},
      {OverlayKind::Height, "dem", "", "-20", "300"},
      {OverlayKind::Height, "wide",
       "Cannot use selected image as depth: layers must have the same dimensions", "7", "8"},
      {OverlayKind::Height, "multi",
       "Cannot use selected image as depth: depth layers must be single layer rasters", "7", "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    const int k = static_cast<int>(c.kind);
    // Each case starts from a default view, so a name or band left by the case before cannot make
    // this one pass.
    state() = RasterViewState{};
    auto form = open();
    ViewPropertiesFields typed = view.shown;
    // 7 and 8 are not what any accepted layer proposes, so they tell an untouched band from a new
    // one.
    typed.overlay[k].min = "7";
    typed.overlay[k].max = "8";
    choose(typed.overlay[k].list, c.chosen);
    take_log();
    form->OnSelchange(c.kind, typed);
    const std::string log = take_log();
    if (*c.message) EXPECT_NE(log.find(c.message), std::string::npos) << log;
    else EXPECT_EQ(log, "");
    EXPECT_EQ(view.shown.overlay[k].min, c.min);
    EXPECT_EQ(view.shown.overlay[k].max, c.max);
    // The view names the layer at once, also when it will not draw it.
    const RasterViewState& st = state();
    const std::string& name = c.kind == OverlayKind::Mask  ? st.m_strMaskName
                              : c.kind == OverlayKind::Hue ? st.m_strHueName
                                                           : st.m_strHeightName;
    EXPECT_EQ(name, c.chosen);
  }
}

TEST_F(ViewPropertiesFormTest, TheSameLayerAgainKeepsATypedBandAndAMissingOneIsReported) {
  layer("flag", 4, 5, 0, 1);
  CMarboDoc* gone = layer("gone", 4, 5, 0, 1);
  auto form = open();
  ViewPropertiesFields typed = view.shown;
  choose(typed.overlay[0].list, "flag");
  form->OnSelchange(OverlayKind::Mask, typed);
  typed = view.shown;
  // Choosing "flag" the first time proposed 1 to 1. The second choice names the same layer, so it
  // must not propose that band again over the typed 0.
  typed.overlay[0].min = "0";
  form->OnSelchange(OverlayKind::Mask, typed);
  EXPECT_EQ(view.shown.overlay[0].min, "0");

  // A layer in the list that closed since the list was filled.
  typed = view.shown;
  typed.overlay[2].use = 1;
  choose(typed.overlay[2].list, "gone");
  // The typed fields still hold the name of the closed layer as text, so the form has to look it
  // up and finds no document.
  app->m_pDocuments->CloseDocument(gone, false);
  // Set by hand, so that the 0 expected below shows the form turning the height off and not just a
  // default.
  state().m_bUseHeight = 1;
  take_log();
  form->OnSelchange(OverlayKind::Height, typed);
  EXPECT_NE(take_log().find("ERROR: View not found"), std::string::npos);
  EXPECT_EQ(state().m_bUseHeight, 0);
  EXPECT_EQ(view.shown.overlay[2].use, 0);
}

TEST_F(ViewPropertiesFormTest, ApplyWritesTheViewAndTheRangeOfASeveralValueLayer) {
  layer("flag", 4, 5, 0, 1);
  auto form = open();
  ViewPropertiesFields typed = view.shown;
  typed.min = "5";  // read-only on a single-value layer: left alone
  typed.max = "6";
  typed.overlay[0].use = 1;
  // 5 to 6 lies outside the mask layer's range of 0 to 1 and differs from the band 1 to 1 that
  // choosing it proposes, so the checks can tell which of the two reached the view.
  typed.overlay[0].min = "5";
  typed.overlay[0].max = "6";
  choose(typed.overlay[0].list, "flag");
  // No hue layer is chosen here, yet its band goes to the view as typed.
  typed.overlay[1].min = "-4";
  typed.overlay[1].max = "12";
  typed.continuous = 0;
  typed.colour = 1;
  ASSERT_TRUE(form->ApplySettings(typed));
  EXPECT_EQ(doc->m_raster.GetMin(), 0);
  EXPECT_EQ(doc->m_raster.GetMax(), 100);
  EXPECT_EQ(doc->m_raster.GetColourDisplay(), 1);
  const RasterViewState& st = state();
  EXPECT_EQ(st.m_bUseMask, 1);
  EXPECT_EQ(st.m_strMaskName, "flag");
  EXPECT_EQ(st.m_nMaskMin, 5);
  EXPECT_EQ(st.m_nMaskMax, 6);
  EXPECT_EQ(st.m_nHueMin, -4);
  EXPECT_EQ(st.m_nHueMax, 12);
  EXPECT_EQ(st.m_bContinuousDepth, 0);
  // The band the choice proposes shows in the dialog; the view took the typed one.
  EXPECT_EQ(form->Fields().overlay[0].min, "1");
  EXPECT_EQ(form->Fields().overlay[0].max, "1");

  doc = layer("multi", 4, 5, 0, 9, 3);
  auto multi = open();
  typed = view.shown;
  typed.min = "-10";
  typed.max = "400";
  choose(typed.rasterNumber, "2");
  ASSERT_TRUE(multi->ApplySettings(typed));
  EXPECT_EQ(doc->m_raster.GetMin(), -10);
  EXPECT_EQ(doc->m_raster.GetMax(), 400);
  // One colour for each value of -10..400, both ends included: 400 + 10 + 1 = 411.
  EXPECT_EQ(doc->m_raster.GetCount(), 411);  // the colour table follows the range
  EXPECT_EQ(state().m_nLayer, 2);
}

TEST_F(ViewPropertiesFormTest, AnEntryThatIsNotAWholeNumberIsNamedAndChangesNothing) {
  doc = layer("multi", 4, 5, 0, 9, 3);
  // Empty text, a word, a fraction, a blank and a number too large for a 32-bit int are all
  // refused. The message quotes the entry as typed and names its field, so each case puts the bad
  // text in another field.
  struct Case {
    const char* field;
    const char* text;
    const char* message;
  } cases[] = {
      {"min", "", "Min must be a whole number: \"\""},
      {"max", "ten", "Max must be a whole number: \"ten\""},
      {"mask min", "1.5", "Mask Min must be a whole number: \"1.5\""},
      {"hue max", " ", "Hue Max must be a whole number: \" \""},
      {"height min", "99999999999", "Height Min must be a whole number: \"99999999999\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    state() = RasterViewState{};
    auto form = open();
    ViewPropertiesFields typed = view.shown;
    const int colour = doc->m_raster.GetColourDisplay();
    // Valid changes go along with the bad entry. A form that wrote fields one by one while reading
    // them would leave some of these behind, so every number has to be read before the first
    // write.
    typed.colour = !colour;
    typed.max = "50";
    typed.overlay[0].use = 1;
    const std::string field = c.field;
    if (field == "min") typed.min = c.text;
    if (field == "max") typed.max = c.text;
    if (field == "mask min") typed.overlay[0].min = c.text;
    if (field == "hue max") typed.overlay[1].max = c.text;
    if (field == "height min") typed.overlay[2].min = c.text;
    take_log();
    EXPECT_FALSE(form->OnOK(typed));
    EXPECT_NE(take_log().find(c.message), std::string::npos);
    EXPECT_EQ(doc->m_raster.GetMax(), 9);
    EXPECT_EQ(doc->m_raster.GetColourDisplay(), colour);
    EXPECT_EQ(state().m_bUseMask, 0);
    // No OK in this loop succeeds, so a refused one that still asked for a repaint would show
    // here.
    EXPECT_EQ(view.repainted, nullptr);
  }
}

TEST_F(ViewPropertiesFormTest, OkFitsTheColoursOnceMoreAfterFitIsTurnedOff) {
  CSRaster& l = doc->m_raster;  // cells 0..34 in the range 0..100
  l.SetColourDisplay(1);
  l.Rebuild();
  // The expected colours are built by hand: the table over the whole range first, then the ramp
  // over 0 to 34, where 34 is the highest cell, 3 * 10 + 4.
  CLut fitted;
  fitted.SetColourDisplay(1);
  fitted.SetRange(0, 100);
  fitted.Rebuild();
  fitted.SetColourRamp(0, 34);
  // Compares without a tolerance, which works because both tables are expected to come from the
  // same steps. The colours of l are read at each call, so the check follows the layer through the
  // test.
  auto same_colour = [&](const CLut& want, int value) {
    float r1, g1, b1, r2, g2, b2;
    l.GetRGB(value, &r1, &g1, &b1);
    want.GetRGB(value, &r2, &g2, &b2);
    return r1 == r2 && g1 == g2 && b1 == b2;
  };
  auto form = open();
  ViewPropertiesFields typed = view.shown;
  typed.fit = 1;
  ASSERT_TRUE(form->OnOK(typed));
  EXPECT_EQ(l.GetFitToRange(), 1);
  // 80 lies within the range but above the highest cell, so the colours beyond the end of the ramp
  // are compared too.
  for (int v : {0, 17, 34, 80}) EXPECT_TRUE(same_colour(fitted, v)) << v;
  EXPECT_EQ(view.repainted, doc->FirstView());
  EXPECT_EQ(state().IsRedrawRequested(), 1);

  // Fit turned off: this OK still fits, to the cells as they are now.
  for (int c = 0; c < 5; ++c) l.SetCell(3, c, 60);
  // Row 3 held the highest cells and is now 60 throughout, while cell (0, 0) is still 0. A ramp
  // kept from the first OK would end at 34 and differ from this one.
  fitted.SetColourRamp(0, 60);
  typed.fit = 0;
  ASSERT_TRUE(form->OnOK(typed));
  EXPECT_EQ(l.GetFitToRange(), 0);
  for (int v : {0, 30, 60}) EXPECT_TRUE(same_colour(fitted, v)) << v;

  // Then the ramp is left alone until "Colour Display" changes, and rebuilt over the range.
  l.SetRGB(50, 0.25f, 0.5f, 0.75f);
  ASSERT_TRUE(form->OnOK(typed));
  float r, g, b;
  l.GetRGB(50, &r, &g, &b);
  EXPECT_EQ(r, 0.25f);
  typed.colour = 0;
  ASSERT_TRUE(form->OnOK(typed));
  // No ramp over the cells is set here, since fit is off by now: the grey runs over the full range
  // of 0 to 100.
  CLut grey;
  grey.SetRange(0, 100);
  grey.SetColourDisplay(0);
  grey.Rebuild();
  for (int v : {0, 50, 100}) EXPECT_TRUE(same_colour(grey, v)) << v;
}

TEST_F(ViewPropertiesFormTest, SharingOffersAttachesAndTakesTheCellsBack) {
  // The process id makes the layer names unique, and the name offered for sharing is the layer's
  // title, so test processes running at the same time do not offer the same name.
  const std::string tag = std::to_string(getpid());
  CMarboDoc* offered = layer("offer" + tag, 3, 4, 0, 50);
  // Both layers have 12 cells, but 3 x 4 against 6 x 2, so the row and column checks below show
  // that the taker took over the shape of the block and not just its size.
  CMarboDoc* taker = layer("take" + tag, 6, 2, 0, 1);
  // The last cell of the offered layer carries a mark that is followed through each change of
  // sharing. The taker has no column 3 until it attaches.
  offered->m_raster.SetCell(2, 3, 42);

  doc = offered;
  auto form = open();
  ViewPropertiesFields typed = view.shown;
  typed.sharing = SHARE_OFFERED;
  ASSERT_TRUE(form->OnOK(typed));
  EXPECT_EQ(offered->m_raster.GetShareMode(), SHARE_OFFERED);
  EXPECT_EQ(offered->m_raster.GetShareName(), offered->GetTitle());
  EXPECT_EQ(offered->m_raster.GetCell(2, 3), 42);

  // The other layer attaches by the offered name and takes the block's size and cells.
  doc = taker;
  auto attach = open();
  typed = view.shown;
  typed.sharing = SHARE_EXTERNAL;
  typed.externalName = offered->GetTitle();
  ASSERT_TRUE(attach->OnOK(typed));
  EXPECT_EQ(taker->m_raster.GetShareMode(), SHARE_EXTERNAL);
  EXPECT_EQ(taker->m_raster.GetRows(), 3u);
  EXPECT_EQ(taker->m_raster.GetCols(), 4u);
  EXPECT_EQ(taker->m_raster.GetCell(2, 3), 42);
  EXPECT_EQ(view.shown.rows, "3");
  EXPECT_EQ(view.shown.sharing, SHARE_EXTERNAL);
  // Filled again without typed fields, the dialog must still show the name the layer is attached
  // to.
  attach->OnInitDialog();
  EXPECT_EQ(view.shown.externalName, offered->GetTitle());

  // "Local Raster" makes both private again, with their cells.
  typed = view.shown;
  typed.sharing = SHARE_PRIVATE;
  ASSERT_TRUE(attach->OnOK(typed));
  EXPECT_EQ(taker->m_raster.GetShareMode(), SHARE_PRIVATE);
  EXPECT_EQ(taker->m_raster.GetCell(2, 3), 42);
  doc = offered;
  // The fields typed for the taker are reused on the offered layer. Both have one value per cell,
  // so the range in them is not written. The taker was made private first, while the block was
  // still offered.
  ASSERT_TRUE(form->OnOK(typed));
  EXPECT_EQ(offered->m_raster.GetShareMode(), SHARE_PRIVATE);
  EXPECT_EQ(offered->m_raster.GetCell(2, 3), 42);

  // No name, or a name nobody offers: reported, and the layer stays private.
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"", "Cannot share an external raster without its name"},
      {"nobody-offers-this",
       "Cannot share external raster \"nobody-offers-this\": no raster of that name is offered"},
  };
  for (const Case& c : cases) {
    typed.sharing = SHARE_EXTERNAL;
    typed.externalName = c.name;
    take_log();
    form->OnOK(typed);
    EXPECT_NE(take_log().find(c.message), std::string::npos) << c.name;
    EXPECT_EQ(offered->m_raster.GetShareMode(), SHARE_PRIVATE);
    EXPECT_EQ(offered->m_raster.GetCell(2, 3), 42);
    // The dialog drops the typed choice and shows the mode the layer really has.
    EXPECT_EQ(view.shown.sharing, SHARE_PRIVATE);
  }

  // While a simulation holds the layer its cells stay where they are.
  offered->m_nLockCount = 1;
  typed.sharing = SHARE_OFFERED;
  take_log();
  // OK still succeeds: the refused change of sharing is reported, but it does not fail the other
  // settings.
  EXPECT_TRUE(form->OnOK(typed));
  EXPECT_NE(take_log().find("Cannot change the sharing of a layer during a simulation"),
            std::string::npos);
  EXPECT_EQ(offered->m_raster.GetShareMode(), SHARE_PRIVATE);
  // The lock was set by hand and is taken back, so the layer is not held when the app goes in
  // TearDown.
  offered->m_nLockCount = 0;
}

TEST_F(ViewPropertiesFormTest, TheDialogFollowsDocumentsAndForgetsAClosedOne) {
  CMarboDoc* other = layer("other", 7, 3, 0, 1);
  auto form = open();
  form->SetDocument(other);
  EXPECT_EQ(view.shown.rows, "7");
  form->ForgetDocument(doc);  // not the dialog's: kept
  EXPECT_EQ(form->Document(), other);
  form->ForgetDocument(other);
  EXPECT_EQ(form->Document(), nullptr);

  // Without a document nothing happens.
  const int shows = view.shows;
  ViewPropertiesFields typed = view.shown;
  // The typed fields are ones the form itself showed, so the refusal comes from the missing
  // document and not from a bad entry.
  EXPECT_FALSE(form->OnOK(typed));
  form->OnReset();
  form->OnDropdown(typed);
  form->OnSelchange(OverlayKind::Mask, typed);
  EXPECT_EQ(view.shows, shows);

  // Close: the desktop forgets the dialog, and the window goes.
  form->OnCancel();
  EXPECT_EQ(desktop.clears, 1);
  EXPECT_TRUE(view.closed);
}

TEST_F(ViewPropertiesFormTest, OpeningAListAppliesFirstThenRefills) {
  auto form = open();
  ViewPropertiesFields typed = view.shown;
  typed.overlay[1].use = 1;
  typed.overlay[1].min = "2";
  layer("later", 4, 5, 0, 1);  // made after the fill
  // The typed fields are applied before the lists are filled again; otherwise the refill would
  // replace the hue's use flag and minimum with what the view held before.
  form->OnDropdown(typed);
  EXPECT_EQ(state().m_bUseHue, 1);
  EXPECT_EQ(state().m_nHueMin, 2);
  // The sorted list is now "base", "later", hence index 1. The mask list is checked although the
  // edits were to the hue: it is refilled as well.
  EXPECT_EQ(view.shown.overlay[0].list.FindExact("later"), 1);
}

TEST_F(ViewPropertiesFormTest, TheDocumentOpensTheDialogThroughTheDesktop) {
  take_log();
  doc->ShowImageDisplay();
  EXPECT_EQ(take_log(), "");
  desktop.showResult = false;
  doc->ShowImageDisplay();
  EXPECT_NE(take_log().find("Error creating image display control dialog"), std::string::npos);
  // A static call that needs no document; the desktop hears of it just as it does when the dialog
  // is cancelled.
  CRasterImageDoc::ClearImageDisplay();
  EXPECT_EQ(desktop.clears, 1);

  // Without a desktop the command says that the dialog is not here.
  app_install_desktop_port(nullptr);
  doc->ShowImageDisplay();
  EXPECT_NE(take_log().find("The dialog \"Raster View Properties\" is not in this build"),
            std::string::npos);
}
