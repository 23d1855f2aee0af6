// The menu commands open the dialogs on the active document; the neutral dialog once per view;
// a window that cannot be made reports its command's failure text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "app/marbo_doc.h"
#include "gui/dialogs/histogram_dialog.h"
#include "gui/dialogs/layer_tool_dialogs.h"
#include "gui/dialogs/neutral_dialog.h"
#include "gui/desktop_commands.h"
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
  window->action(32777)->trigger();  // Neutral Model
  EXPECT_EQ(open_windows<NeutralDialog>(), 1);
  window->action(32777)->trigger();  // Neutral Model
  EXPECT_EQ(open_windows<NeutralDialog>(), 1);
  EXPECT_EQ(takeBoxes(),
            (std::vector<std::string>{"Cannot create more than one neutral model per raster view"}));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<NeutralDialog*>(w)) d->close();
  QApplication::processEvents();
  window->action(32777)->trigger();  // closed: a new one may open
  EXPECT_EQ(open_windows<NeutralDialog>(), 1);
  EXPECT_TRUE(takeBoxes().empty());

  window->action(32799)->trigger();  // Histogram
  window->action(32808)->trigger();  // Histogram2
  EXPECT_EQ(open_windows<HistogramDialog>(), 2);

  // A modal tool runs its own loop until it is closed.
  bool seen = false;
  QTimer::singleShot(50, [&] {
    if (auto* d = qobject_cast<ResizeLayerDialog*>(QApplication::activeModalWidget())) {
      seen = true;
      d->reject();
    }
  });
  window->action(32803)->trigger();  // Resize Layer
  EXPECT_TRUE(seen);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w) && w->isVisible()) w->close();
  QApplication::processEvents();
}

TEST_F(DialogCommandsTest, ClosingTheDocumentClosesItsNeutralDialog) {
  window->fileNew();
  ASSERT_TRUE(gui_test::pumpUntil([&] { return frameCount() == 1; }));
  window->action(32777)->trigger();  // Neutral Model
  ASSERT_EQ(open_windows<NeutralDialog>(), 1);
  window->fileCloseAll();  // the model goes with its document, and its dialog with it
  EXPECT_TRUE(gui_test::pumpUntil([&] { return open_windows<NeutralDialog>() == 0; }));
  EXPECT_EQ(frameCount(), 0);
}

TEST_F(DialogCommandsTest, AWindowThatCannotBeMadeReportsItsCommandsFailureText) {
  // The modeless windows say so; the modal dialogs report nothing of their own.
  const struct {
    int id;
    const char* box;
  } cases[] = {
      {32777, "Error creating neutral model dialog"},
      {32808, "Error creating histogram dialog"},
      {32780, "Error creating value model dialog"},
      {32783, "Error creating dynamic value model dialog"},
      {32797, "Error creating simulation probe"},
      {32772, "Error creating legend display dialog"},
      {32776, "Creating data import control dialog"},
      {32781, nullptr},  // Align Layer
      {32805, nullptr},  // Simulation Priority
  };
  for (const auto& c : cases) {
    const DesktopCommand* row = find_desktop_command(c.id);
    ASSERT_NE(row, nullptr) << c.id;
    DesktopCommand failing = *row;
    failing.run = [](MainWindow&) { return false; };
    run_desktop_command(*window, failing);
    EXPECT_EQ(takeBoxes(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{})
        << c.id;
  }
}
