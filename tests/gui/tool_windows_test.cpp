// The desktop's one-per-program tool windows, every kind through the same calls: a second Show
// raises the one window, a window that has closed is forgotten at once and the next Show makes
// a new one, a closing document reaches every open window, the last document closes those that
// end with it, closing the main window closes them all, and the cursor over a frame's flat view
// reaches the Legend's cursor line.
#include "gui/tool_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <string>
#include <vector>

#include "app/marbo_doc.h"
#include "gui/dialogs/import_dialog.h"
#include "gui/dialogs/legend_dialog.h"
#include "gui/dialogs/view_properties_dialog.h"
#include "gui/raster_gl_view.h"
#include "raster/raster.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/picture_test_util.h"

namespace {

struct Kind {
  ToolWindow kind;
  const char* title;
  bool endsWithLastDocument;
  // The document the open window shows; null for a kind whose window keeps none of its own.
  CRasterDoc* (*shows)(QDialog* window);
};

const Kind kKinds[] = {
    {ToolWindow::SimulationControl, "Simulation Control", true, nullptr},
    {ToolWindow::SimulationProbe, "Simulation Probe", true, nullptr},
    {ToolWindow::ViewProperties, "Raster View Properties", true,
     [](QDialog* w) -> CRasterDoc* {
       return static_cast<ViewPropertiesDialog*>(w)->form().Document();
     }},
    {ToolWindow::Legend, "Legend", true,
     [](QDialog* w) -> CRasterDoc* { return static_cast<LegendDialog*>(w)->form().Document(); }},
    {ToolWindow::ImportData, "Import Data", false,
     [](QDialog* w) -> CRasterDoc* {
       return static_cast<ImportDataDialog*>(w)->form().Document();
     }},
};

// The top-level windows shown with the title.
int shownWindows(const char* title) {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    n += w->isVisible() && w->windowTitle() == QString::fromUtf8(title);
  return n;
}

class ToolWindowsTest : public gui_test::DesktopFixture {
 protected:
  void TearDown() override {
    desktop.closeToolWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DesktopFixture::TearDown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A 3 x 2 layer over 0..5, cell values 0..5 row by row, its frame made.
  CMarboDoc* layer(const char* name) {
    CMarboDoc* doc = app->CreateLayerDocument(3, 2, name);
    EXPECT_NE(doc, nullptr);
    CSRaster& l = doc->m_raster;
    l.SetRange(0, 5);
    l.Rebuild();
    for (int i = 0; i < 6; ++i) l.SetCell(i / 3, i % 3, i);
    l.SetValid(1);
    desktop.makePendingFrames();
    return doc;
  }
  QDialog* open(ToolWindow kind) { return desktop.toolWindows().window(kind); }
};

TEST_F(ToolWindowsTest, ASecondShowRaisesTheOneWindowAndAClosedOneIsForgotten) {
  CMarboDoc* doc = layer("tools");
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.title);
    EXPECT_FALSE(desktop.ToolOpen(k.kind));
    ASSERT_TRUE(desktop.ToolShow(k.kind, doc));
    QPointer<QDialog> first = open(k.kind);
    ASSERT_NE(first.data(), nullptr);
    EXPECT_EQ(first->windowTitle().toStdString(), k.title);
    EXPECT_TRUE(desktop.ToolOpen(k.kind));
    ASSERT_TRUE(desktop.ToolShow(k.kind, doc));
    EXPECT_EQ(open(k.kind), first.data());
    EXPECT_EQ(shownWindows(k.title), 1);

    first->close();  // the close box; the window deletes itself later
    EXPECT_EQ(open(k.kind), nullptr);
    EXPECT_FALSE(desktop.ToolOpen(k.kind));
    ASSERT_TRUE(desktop.ToolShow(k.kind, doc));
    QDialog* second = open(k.kind);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(open(k.kind), second);
    EXPECT_EQ(shownWindows(k.title), 1);
  }
  EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(ToolWindowsTest, AClosingDocumentReachesEveryOpenWindowAndTheLastClosesThem) {
  CMarboDoc* second = layer("second");
  CMarboDoc* first = layer("first");
  for (const Kind& k : kKinds) ASSERT_TRUE(desktop.ToolShow(k.kind, first)) << k.title;
  for (const Kind& k : kKinds) {
    if (k.shows) {
      EXPECT_EQ(k.shows(open(k.kind)), static_cast<CRasterDoc*>(first)) << k.title;
    }
  }

  app->m_pDocuments->CloseDocument(first, false);
  QApplication::processEvents();
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.title);
    ASSERT_TRUE(desktop.ToolOpen(k.kind));
    if (k.shows) {
      EXPECT_NE(k.shows(open(k.kind)), static_cast<CRasterDoc*>(first));
    }
  }

  app->m_pDocuments->CloseDocument(second, false);
  QApplication::processEvents();
  for (const Kind& k : kKinds) {
    EXPECT_EQ(desktop.ToolOpen(k.kind), !k.endsWithLastDocument) << k.title;
    EXPECT_EQ(open(k.kind) != nullptr, !k.endsWithLastDocument) << k.title;
  }
  EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(ToolWindowsTest, ClosingTheMainWindowClosesEveryToolWindow) {
  CMarboDoc* doc = layer("tools");
  std::vector<QPointer<QDialog>> windows;
  for (const Kind& k : kKinds) {
    ASSERT_TRUE(desktop.ToolShow(k.kind, doc)) << k.title;
    windows.emplace_back(open(k.kind));
  }
  EXPECT_TRUE(window->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (size_t i = 0; i < windows.size(); ++i) {
    EXPECT_FALSE(desktop.ToolOpen(kKinds[i].kind)) << kKinds[i].title;
    EXPECT_TRUE(windows[i].isNull()) << kKinds[i].title;
  }
  EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(ToolWindowsTest, TheCursorOverAFramesViewReachesTheLegend) {
  CMarboDoc* doc = layer("cursor");
  RasterWindow* frame = desktop.frameOf(doc->FirstView());
  ASSERT_NE(frame, nullptr);
  auto* gl = qobject_cast<RasterGlView*>(frame->viewWidget());
  ASSERT_NE(gl, nullptr);
  gl->setFixedSize(300, 200);  // 100 pixels a cell
  frame->adjustSize();
  const int paints = gl->paintCount();
  ASSERT_TRUE(gui_test::pumpUntil([&] { return gl->paintCount() > paints; }));
  ASSERT_TRUE(desktop.ToolShow(ToolWindow::Legend, doc));
  auto* legend = desktop.toolWindows().window<LegendDialog>(ToolWindow::Legend);
  ASSERT_NE(legend, nullptr);
  // Row 1 is drawn at the top: the cells of values 4 and 2.
  const struct {
    QPoint at;
    const char* line;
  } cases[] = {{{150, 50}, "4 4"}, {{250, 150}, "2 2"}};
  for (const auto& c : cases) {
    picture_test::hover(gl, c.at);
    ASSERT_EQ(legend->cursorList()->count(), 1);
    EXPECT_EQ(legend->cursorList()->item(0)->text().toStdString(), c.line);
  }
}

}  // namespace
