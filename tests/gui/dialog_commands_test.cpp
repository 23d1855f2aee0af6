// The menu commands open the dialogs on the active document; the neutral dialog once per view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "app/marbo_doc.h"
#include "gui/dialogs/histogram_dialog.h"
#include "gui/dialogs/layer_tool_dialogs.h"
#include "gui/dialogs/neutral_dialog.h"
#include "tests/gui/gui_test_util.h"

namespace {

template <typename W>
int open_windows() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<W*>(w) && w->isVisible()) ++n;
  return n;
}

class DialogCommandsTest : public gui_test::DesktopFixture {};

}  // namespace

TEST_F(DialogCommandsTest, NeutralOncePerViewHistogramsAnyNumberModalToolsClose) {
  window->fileNew();
  ASSERT_TRUE(gui_test::pumpUntil([&] { return frameCount() == 1; }));
  window->neutralModel();
  EXPECT_EQ(open_windows<NeutralDialog>(), 1);
  window->neutralModel();
  EXPECT_EQ(open_windows<NeutralDialog>(), 1);
  EXPECT_EQ(takeBoxes(),
            (std::vector<std::string>{"Cannot create more than one neutral model per raster view"}));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<NeutralDialog*>(w)) d->close();
  QApplication::processEvents();
  window->neutralModel();  // closed: a new one may open
  EXPECT_EQ(open_windows<NeutralDialog>(), 1);
  EXPECT_TRUE(takeBoxes().empty());

  window->openDialog(DesktopDialog::Histogram);
  window->openDialog(DesktopDialog::Histogram2);
  EXPECT_EQ(open_windows<HistogramDialog>(), 2);

  // A modal tool runs its own loop until it is closed.
  bool seen = false;
  QTimer::singleShot(50, [&] {
    if (auto* d = qobject_cast<ResizeLayerDialog*>(QApplication::activeModalWidget())) {
      seen = true;
      d->reject();
    }
  });
  window->openDialog(DesktopDialog::ResizeLayer);
  EXPECT_TRUE(seen);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w) && w->isVisible()) w->close();
  QApplication::processEvents();
}

TEST_F(DialogCommandsTest, ClosingTheDocumentClosesItsNeutralDialog) {
  window->fileNew();
  ASSERT_TRUE(gui_test::pumpUntil([&] { return frameCount() == 1; }));
  window->neutralModel();
  ASSERT_EQ(open_windows<NeutralDialog>(), 1);
  window->fileCloseAll();  // the model goes with its document, and its dialog with it
  EXPECT_TRUE(gui_test::pumpUntil([&] { return open_windows<NeutralDialog>() == 0; }));
  EXPECT_EQ(frameCount(), 0);
}
