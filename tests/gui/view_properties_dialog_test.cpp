// The "Raster View Properties" window on the desktop: opened from the View menu on the active
// document, edited through its widgets and applied to the view that draws the layer; it
// follows the active document and closes with the last one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/marbo_doc.h"
#include "gui/dialogs/dialog_widgets.h"
#include "gui/dialogs/view_properties_dialog.h"
#include "gui/raster_gl_view.h"
#include "gui/raster_window.h"
#include "raster/raster.h"
#include "raster/raster_doc.h"
#include "tests/gui/gui_test_util.h"

namespace {

using gui_test::pumpUntil;

// A desktop with three layer documents and "dem" active. The helpers look the window and its
// widgets up afresh on each call, so they work on whichever properties window is open at that
// moment.
class ViewPropertiesDialogTest : public gui_test::DesktopFixture {
 protected:
  // The base fixture comes first because make() and activate() use its app, desktop and main
  // window.
  void SetUp() override {
    DesktopFixture::SetUp();
    // "dem": 12 x 16 cells of a green ramp 0..15 by column; "flag": the same grid, 1 in the
    // western half, 0 elsewhere, drawn red where it masks; "small": another size.
    dem = make("dem", 12, 16, 15);
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 16; ++c) dem->m_raster.SetCell(r, c, c);
    // Value 15 gets the full green, 15 / 15 = 1.0, which the mask test reads back as 255 in column
    // 15.
    for (int v = 0; v < 16; ++v) dem->m_raster.SetRGB(v, 0.0f, v / 15.0f, 0.0f);
    flag = make("flag", 12, 16, 1);
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 16; ++c) flag->m_raster.SetCell(r, c, c < 8 ? 1 : 0);
    flag->m_raster.SetRGB(1, 1.0f, 0.0f, 0.0f);
    make("small", 3, 3, 1);
    // Frames appear only as the event loop runs, and activate() needs the frame of its document,
    // so all three are awaited first.
    ASSERT_TRUE(pumpUntil([&] { return frameCount() == 3; }));
    // "small" was made last, so "dem" is activated explicitly: the menu command works on the
    // active document.
    activate(dem);
  }
  // Makes a layer with values 0..max. The parameters are rows then columns, while
  // CreateLayerDocument takes columns first. Callers that need particular cells or colours set
  // them afterwards.
  CMarboDoc* make(const std::string& name, int rows, int cols, int max) {
    CMarboDoc* d = app->CreateLayerDocument(cols, rows, name);
    EXPECT_NE(d, nullptr);
    d->m_raster.SetRange(0, max);
    d->m_raster.SetColourDisplay(1);
    d->m_raster.Rebuild();
    d->m_raster.SetValid(1);
    return d;
  }
  // Activates the document through its first view's frame, then runs the pending events so that
  // whatever follows the activation has a chance to happen before the test goes on.
  void activate(CMarboDoc* d) {
    RasterWindow* frame = desktop.frameOf(d->FirstView());
    ASSERT_NE(frame, nullptr);
    window->mdiArea()->setActiveSubWindow(frame);
    QApplication::processEvents();
  }
  // The drawing widget of the document's first view, or null when that view has no frame or the
  // frame holds another kind of widget.
  RasterGlView* glOf(CMarboDoc* d) {
    RasterWindow* frame = desktop.frameOf(d->FirstView());
    return frame ? qobject_cast<RasterGlView*>(frame->viewWidget()) : nullptr;
  }
  // Null when no window is open, which the tests use to see that it has closed.
  ViewPropertiesDialog* imageDisplay() {
    return tool<ViewPropertiesDialog>(ToolWindow::ViewProperties);
  }
  // Finds a widget by type and object name. The window must be open, since its pointer is used
  // unchecked; a missing widget is reported but null is still returned.
  template <class W>
  W* child(const QString& name) {
    W* w = imageDisplay()->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  // Finds a push button, check box or radio button by its exact text, as all three share this base
  // class. The first match wins; none records a failure and gives null.
  QAbstractButton* button(const QString& text) {
    for (QAbstractButton* b : imageDisplay()->findChildren<QAbstractButton*>())
      if (b->text() == text) return b;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
  }
  void choose(QComboBox* box, const QString& entry) {
    const int index = box->findText(entry, Qt::MatchExactly);
    ASSERT_GE(index, 0) << entry.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);  // as a choice in the open list
  }
  // Selecting the old text first makes the typed keys replace it instead of adding to it.
  void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  // Neither pointer owns its document: documents are closed through the app, and a test must not
  // use the pointer after that.
  CMarboDoc* dem = nullptr;
  CMarboDoc* flag = nullptr;
};

}  // namespace

TEST_F(ViewPropertiesDialogTest, MaskChosenAppliedAndDrawn) {
  window->action(32771)->trigger();  // View > Raster View Properties
  ViewPropertiesDialog* dialog = imageDisplay();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(dialog->windowTitle(), "Raster View Properties");
  EXPECT_EQ(child<QLineEdit>("Rows")->text(), "12");
  EXPECT_EQ(child<QLineEdit>("Cols")->text(), "16");
  EXPECT_TRUE(child<QLineEdit>("Max")->isReadOnly());  // one value per cell
  QComboBox* masks = child<QComboBox>("Mask layer");
  EXPECT_EQ(masks->count(), 3);

  // A layer of another size is refused, with the box naming why.
  choose(masks, "small");
  EXPECT_EQ(takeBoxes(),
            std::vector<std::string>{
                "Cannot use selected image as mask: layers must have the same dimensions"});
  choose(masks, "flag");
  // The check above emptied the record of boxes, so an empty one here means that choosing "flag"
  // raised none.
  EXPECT_TRUE(takeBoxes().empty());
  // The band offered is 1..1 although the layer's range is 0..1, so only the cells holding 1,
  // columns 0..7, will be masked.
  EXPECT_EQ(child<QLineEdit>("Mask Min")->text(), "1");
  EXPECT_EQ(child<QLineEdit>("Mask Max")->text(), "1");
  QTest::mouseClick(button("Use Raster as Mask:"), Qt::LeftButton);
  gui_test::savePicture(dialog, "view_properties_dialog");

  RasterGlView* gl = glOf(dem);
  ASSERT_NE(gl, nullptr);
  // Counted before OK is clicked, so that a repaint done during the click is not missed.
  const int paints = gl->paintCount();
  QTest::mouseClick(button("OK"), Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());  // OK keeps the window
  EXPECT_TRUE(takeBoxes().empty());
  ASSERT_TRUE(pumpUntil([&] { return gl->paintCount() > paints; }));
  // A reference to the view's own state, so the later check after the refused OK sees the current
  // value and not a copy.
  const RasterViewState& st = gl->viewState();
  EXPECT_EQ(st.m_bUseMask, 1);
  EXPECT_EQ(st.m_strMaskName, "flag");
  EXPECT_EQ(gl->plan().display, RenderDisplay::Mask);
  // The plan has a grid of its own, so a layer cell is first mapped to its grid row and column.
  // Cell (5, 2) has flag 1, inside the band.
  int gr = 0, gc = 0;
  ASSERT_TRUE(gl->plan().GridCellOf(5, 2, &gr, &gc));  // masked: the mask's red
  const uint8_t* masked = gl->plan().ColourAt(gr, gc);
  EXPECT_EQ((std::vector<int>{masked[0], masked[1], masked[2]}), (std::vector<int>{255, 0, 0}));
  // Column 15 has flag 0, outside the band, and "dem" holds 15 there, the brightest green.
  ASSERT_TRUE(gl->plan().GridCellOf(5, 15, &gr, &gc));  // outside: the layer's own green
  const uint8_t* plain = gl->plan().ColourAt(gr, gc);
  EXPECT_EQ((std::vector<int>{plain[0], plain[1], plain[2]}), (std::vector<int>{0, 255, 0}));
  gui_test::savePicture(window.get(), "view_properties_masked_view");

  // A band that is not a whole number is named and nothing changes.
  type(child<QLineEdit>("Mask Max"), "x");
  // This second click turns the mask off in the form. As the bad band is refused as a whole, the
  // view must still have its mask on afterwards: the valid change is not applied on its own.
  QTest::mouseClick(button("Use Raster as Mask:"), Qt::LeftButton);
  QTest::mouseClick(button("OK"), Qt::LeftButton);
  EXPECT_EQ(takeBoxes(), std::vector<std::string>{"Mask Max must be a whole number: \"x\""});
  EXPECT_EQ(st.m_bUseMask, 1);
  // Reset loads the form from the view again, which brings back both the band's 1 and the ticked
  // box.
  QTest::mouseClick(button("Reset"), Qt::LeftButton);
  EXPECT_EQ(child<QLineEdit>("Mask Max")->text(), "1");
  EXPECT_TRUE(qobject_cast<QCheckBox*>(button("Use Raster as Mask:"))->isChecked());
}

TEST_F(ViewPropertiesDialogTest, FollowsTheActiveDocumentAndClosesWithTheLast) {
  window->action(32771)->trigger();
  ViewPropertiesDialog* dialog = imageDisplay();
  ASSERT_NE(dialog, nullptr);
  window->action(32771)->trigger();  // open already: the same window
  EXPECT_EQ(imageDisplay(), dialog);

  // Fit the colours of "dem" to its cells, as a grey ramp.
  QTest::mouseClick(button("Colour Display"), Qt::LeftButton);
  QTest::mouseClick(button("Fit Colours to Max/Min"), Qt::LeftButton);
  QTest::mouseClick(button("OK"), Qt::LeftButton);
  EXPECT_EQ(dem->m_raster.GetFitToRange(), 1);
  float r = 0, g = 0, b = 0;
  // Value 15 was pure green in SetUp, so equal channels show that the fit replaced the layer's own
  // colours.
  dem->m_raster.GetRGB(15, &r, &g, &b);
  EXPECT_EQ(r, g);  // grey
  EXPECT_EQ(g, b);

  activate(flag);
  ASSERT_TRUE(pumpUntil([&] { return dialog->form().Document() == flag; }));
  // The fit was set on "dem" only; an unticked box shows that the form loaded the settings of
  // "flag" and did not keep the old ones.
  EXPECT_FALSE(qobject_cast<QCheckBox*>(button("Fit Colours to Max/Min"))->isChecked());

  // Documents close while others stay: the window stays, on the document activated next.
  app->m_pDocuments->CloseDocument(dem, false);
  app->m_pDocuments->CloseDocument(flag, false);
  QApplication::processEvents();
  ASSERT_EQ(imageDisplay(), dialog);
  // SetUp kept no pointer to "small", so it is found by name.
  CRasterDoc* small = find_document_by_name("small");
  ASSERT_TRUE(pumpUntil([&] { return dialog->form().Document() == small; }));
  EXPECT_EQ(child<QLineEdit>("Rows")->text(), "3");
  EXPECT_TRUE(takeBoxes().empty());

  app->m_pDocuments->CloseAll();
  // Checked before the event loop runs: the window must be forgotten at once, even if its deletion
  // comes later.
  EXPECT_EQ(imageDisplay(), nullptr);
  QApplication::processEvents();

  // "Close" forgets the window too; the next command makes a new one.
  window->fileNew();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 1; }));
  window->action(32771)->trigger();
  ViewPropertiesDialog* again = imageDisplay();
  ASSERT_NE(again, nullptr);
  QTest::mouseClick(button("Close"), Qt::LeftButton);
  EXPECT_EQ(imageDisplay(), nullptr);
}

// With two values in each cell the maximum becomes editable and the number list picks which value
// the view draws. Contrast the mask test, where a layer of one value per cell has a read-only
// maximum.
TEST_F(ViewPropertiesDialogTest, SeveralValuesPerCellOfferTheirRangeAndTheValueDrawn) {
  dem->m_raster.SetLayers(2);
  // The cells are filled only after this allocation, which makes room for the second value.
  ASSERT_EQ(dem->m_raster.Allocate(), 1);
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 16; ++c) {
      // The third argument is the index of the value within the cell and the fourth the value
      // itself: index 0 holds 0 everywhere, index 1 the column.
      dem->m_raster.SetCell(r, c, 0, 0);
      dem->m_raster.SetCell(r, c, 1, c);
    }
  dem->m_raster.SetValid(1);
  window->action(32771)->trigger();
  ASSERT_NE(imageDisplay(), nullptr);
  QLineEdit* max = child<QLineEdit>("Max");
  EXPECT_FALSE(max->isReadOnly());
  auto* values = child<DropdownCombo>("Raster Number");
  values->showPopup();  // applies, then lists the values
  values->hidePopup();
  ASSERT_EQ(values->count(), 2);
  // Chosen only after the popup, because opening the list is what fills it. The new maximum is
  // also typed after it, since opening applies the form.
  values->setCurrentIndex(1);
  type(max, "31");
  QTest::mouseClick(button("OK"), Qt::LeftButton);
  EXPECT_TRUE(takeBoxes().empty());
  EXPECT_EQ(dem->m_raster.GetMax(), 31);
  // The range 0..31 has 32 values, both ends included.
  EXPECT_EQ(dem->m_raster.GetCount(), 32);
  RasterGlView* gl = glOf(dem);
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(gl->viewState().m_nLayer, 1);
}

TEST_F(ViewPropertiesDialogTest, ClosingTheViewActivatedLastLeavesNoStaleView) {
  window->windowNew();  // a second view of "dem"
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 4; }));
  // The new view is the last in the document's list. Its frame may come later than the view, hence
  // the second wait.
  CVornView* second = dem->Views().back().get();
  ASSERT_TRUE(pumpUntil([&] { return desktop.frameOf(second) != nullptr; }));
  window->mdiArea()->setActiveSubWindow(desktop.frameOf(second));
  QApplication::processEvents();
  ASSERT_EQ(dem->m_pLastActiveView, second);
  window->action(32771)->trigger();
  ASSERT_NE(imageDisplay(), nullptr);

  desktop.frameOf(second)->close();
  ASSERT_TRUE(pumpUntil([&] { return frameCount() == 3; }));
  // From here on "second" serves only as an address to compare with; it must not be followed,
  // because its frame has closed.
  EXPECT_NE(dem->m_pLastActiveView, second);
  activate(flag);  // deactivates the view "dem" showed last
  activate(dem);
  QTest::mouseClick(button("Use Raster as Hue:"), Qt::LeftButton);
  QTest::mouseClick(button("OK"), Qt::LeftButton);
  // The setting is read from the first view, the one that remains, which shows that OK reached a
  // live view.
  RasterGlView* gl = glOf(dem);
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(gl->viewState().m_bUseHue, 1);
}

TEST_F(ViewPropertiesDialogTest, SharingRadiosOfferTheLayerAndTakeItBack) {
  // The process number keeps the shared name apart from that of another test process running at
  // the same time.
  const std::string name = "shared" + std::to_string(QCoreApplication::applicationPid());
  CMarboDoc* shared = make(name, 2, 3, 9);
  // A marker in the last cell: it must still read 7 after the layer is offered and again after it
  // is taken back.
  shared->m_raster.SetCell(1, 2, 7);
  ASSERT_TRUE(pumpUntil([&] { return desktop.frameOf(shared->FirstView()) != nullptr; }));
  activate(shared);
  window->action(32771)->trigger();
  ASSERT_NE(imageDisplay(), nullptr);
  QTest::mouseClick(button("Offer Raster to Share"), Qt::LeftButton);
  QTest::mouseClick(button("OK"), Qt::LeftButton);
  EXPECT_TRUE(takeBoxes().empty());
  EXPECT_EQ(shared->m_raster.GetShareMode(), SHARE_OFFERED);
  EXPECT_EQ(shared->m_raster.GetShareName(), name);
  EXPECT_EQ(shared->m_raster.GetCell(1, 2), 7);

  // An external raster needs its name.
  QTest::mouseClick(button("Share External Raster"), Qt::LeftButton);
  child<QLineEdit>("External Raster Name (must be offered)")->clear();
  QTest::mouseClick(button("OK"), Qt::LeftButton);
  EXPECT_EQ(takeBoxes(),
            std::vector<std::string>{"Cannot share an external raster without its name"});
  // The refused OK puts the radios back to the mode still in force, so the form and the layer
  // agree.
  EXPECT_TRUE(qobject_cast<QRadioButton*>(button("Offer Raster to Share"))->isChecked());
  EXPECT_EQ(shared->m_raster.GetShareMode(), SHARE_OFFERED);

  QTest::mouseClick(button("Local Raster"), Qt::LeftButton);
  QTest::mouseClick(button("OK"), Qt::LeftButton);
  EXPECT_TRUE(takeBoxes().empty());
  EXPECT_EQ(shared->m_raster.GetShareMode(), SHARE_PRIVATE);
  EXPECT_EQ(shared->m_raster.GetCell(1, 2), 7);
}
