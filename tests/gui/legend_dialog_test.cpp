// The "Legend" window: owner-drawn lines with their swatches, the cursor line following the
// mouse over a flat view, the window following the active document through the desktop's
// hooks, and closing. Pictures are saved under MARBO_ARTIFACTS_DIR.
#include "gui/dialogs/legend_dialog.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <memory>
#include <string>

#include "app/marbo_doc.h"
#include "gui/qt_desktop.h"
#include "gui/raster_gl_view.h"
#include "gui/tool_windows.h"
#include "raster/raster.h"
#include "runtime/error_report.h"
#include "tests/gui/gl_view_test_util.h"
#include "tests/gui/picture_test_util.h"

namespace {

using namespace picture_test;

// A 2 x 3 document over 0..4 labelled "water", "", "forest", "field", "town\n".
struct LegendDoc {
  CRasterImageDoc doc;
  explicit LegendDoc(const std::string& name, int lo = 0, int hi = 4) {
    g_interactive = 1;
    doc.SetTitle(name);
    doc.AddToDocumentTable(name);
    CSRaster& l = doc.m_raster;
    l.Init(2, 3, RASTER_INT32);
    l.SetRange(lo, hi);
    l.Allocate();
    const Rgb colours[] = {{0, 0, 255}, {255, 255, 0}, {0, 128, 0}, {255, 0, 0}, {128, 0, 128}};
    for (int v = lo; v <= hi; ++v) {
      const Rgb c = colours[(v - lo) % 5];
      l.SetRGB(v, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
    }
    for (int i = 0; i < 6; ++i) l.SetCell(i / 3, i % 3, lo + i % 5);
    const char* labels[] = {"water", nullptr, "forest", "field", "town\n"};
    for (int v = lo; v <= hi && v - lo < 5; ++v)
      if (labels[v - lo]) l.GetLegend()->SetLabel(v, labels[v - lo]);
    l.SetValid(1);
    doc.AddView();
    doc.UpdateAllViews();
  }
};

QStringList texts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// The colour at the middle of a line's swatch, in the dialog's picture.
Rgb swatch(LegendDialog& d, const QListWidget* list, int row, const QImage& picture) {
  const QRect r = list->visualItemRect(list->item(row));
  const QPoint p = list->viewport()->mapTo(&d, QPoint(r.left() + r.height() / 2, r.center().y()));
  return pixel(picture, p.x(), p.y());
}

TEST(LegendDialog, LinesWithSwatchesAndTheCursorLineFollowingTheMouse) {
  LegendDoc d("legend land");
  Shown shown(d.doc.FirstView(), 300, 200);  // 100 pixels a cell
  RasterGlView* gl = shown.gl;

  ToolWindows tools({});
  // As the desktop connects a frame's view.
  QObject::connect(gl, &RasterGlView::cursorMoved, [&] { tools.refresh(ToolWindow::Legend); });
  ASSERT_TRUE(tools.raiseOrCreate(ToolWindow::Legend, &d.doc));
  LegendDialog* dialog = tools.window<LegendDialog>(ToolWindow::Legend);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Legend");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(texts(dialog->fullList()),
            (QStringList{"0 water", "1 ", "2 forest", "3 field", "4 town\n"}));
  EXPECT_EQ(texts(dialog->cursorList()), QStringList{"0 water"});
  EXPECT_TRUE(tools.raiseOrCreate(ToolWindow::Legend, &d.doc));
  EXPECT_EQ(tools.window<LegendDialog>(ToolWindow::Legend), dialog);  // one window, raised again

  // Cell c is drawn over x = 100 c .. 100 c + 99; row 1 over y = 0 .. 99. Just inside each
  // edge of a cell the cursor line shows the value drawn there, not its neighbour's.
  dialog->move(shown.frame->frameGeometry().right() + 20, 0);
  const QImage view = gl->grabFramebuffer();
  struct Case {
    QPoint pos;
    int col, row;
    const char* line;
    Rgb drawn;
  } cases[] = {
      {{105, 5}, 1, 1, "4 town\n", {128, 0, 128}},
      {{194, 94}, 1, 1, "4 town\n", {128, 0, 128}},
      {{105, 105}, 1, 0, "1 1", {255, 255, 0}},
      {{295, 195}, 2, 0, "2 forest", {0, 128, 0}},
      {{4, 104}, 0, 0, "0 water", {0, 0, 255}},
  };
  for (const Case& c : cases) {
    hover(gl, c.pos);
    EXPECT_EQ(d.doc.FirstView()->m_state.m_ptCursorCell.x, c.col) << c.pos.x() << "," << c.pos.y();
    EXPECT_EQ(d.doc.FirstView()->m_state.m_ptCursorCell.y, c.row) << c.pos.x() << "," << c.pos.y();
    EXPECT_EQ(texts(dialog->cursorList()), QStringList{c.line}) << c.pos.x() << "," << c.pos.y();
    const double dpr = gl->devicePixelRatioF();
    EXPECT_EQ(pixel(view, static_cast<int>(c.pos.x() * dpr), static_cast<int>(c.pos.y() * dpr)),
              c.drawn)
        << c.pos.x() << "," << c.pos.y();
  }
  hover(gl, QPoint(150, 150));  // row 0, column 1: value 1 without a label
  EXPECT_EQ(texts(dialog->cursorList()), QStringList{"1 1"});

  const QImage picture = dialog->grab().toImage();
  save(picture, "legend_dialog");
  EXPECT_EQ(swatch(*dialog, dialog->fullList(), 0, picture), (Rgb{0, 0, 255}));
  EXPECT_EQ(swatch(*dialog, dialog->fullList(), 3, picture), (Rgb{255, 0, 0}));
  EXPECT_EQ(swatch(*dialog, dialog->cursorList(), 0, picture), (Rgb{255, 255, 0}));

  // Escape closes the window and the program forgets it.
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_EQ(tools.window(ToolWindow::Legend), nullptr);
  QTest::qWait(20);
}

TEST(LegendDialog, FollowsTheDesktopsDocumentHooks) {
  LegendDoc first("legend first");
  LegendDoc second("legend second", 10, 12);
  QtDesktop desktop;
  EXPECT_FALSE(desktop.ToolOpen(ToolWindow::Legend));
  ASSERT_TRUE(desktop.toolWindows().raiseOrCreate(ToolWindow::Legend, &first.doc));
  LegendDialog* dialog = desktop.toolWindows().window<LegendDialog>(ToolWindow::Legend);
  EXPECT_TRUE(desktop.ToolOpen(ToolWindow::Legend));
  desktop.ToolRetarget(ToolWindow::Legend, &second.doc);
  EXPECT_EQ(texts(dialog->fullList()), (QStringList{"10 water", "11 ", "12 forest"}));
  save(dialog->grab().toImage(), "legend_dialog_second");
  desktop.ToolForget(ToolWindow::Legend, &first.doc);  // not shown: nothing changes
  EXPECT_EQ(dialog->fullList()->count(), 3);
  desktop.ToolForget(ToolWindow::Legend, &second.doc);
  EXPECT_EQ(dialog->fullList()->count(), 0);
  EXPECT_EQ(dialog->cursorList()->count(), 0);
  EXPECT_TRUE(desktop.ToolOpen(ToolWindow::Legend));  // open and empty until another is active
  desktop.ToolClose(ToolWindow::Legend);
  EXPECT_FALSE(desktop.ToolOpen(ToolWindow::Legend));
  QTest::qWait(20);
}

}  // namespace
