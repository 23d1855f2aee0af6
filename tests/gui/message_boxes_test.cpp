// The program's message box as a user sees it: a long text is wrapped inside the box, not cut
// off at its edge, and reads, copies and is read aloud as the message it was given.
#include "gui/message_boxes.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <string>

#include "tests/gui/qt_app.h"

namespace {

TEST(MessageBox, ALongTextIsWrappedInsideTheBoxAndReadsAsGiven) {
  qt_app();
  const std::string name = "/tmp/" + [] {
    std::string s;
    for (int i = 0; i < 18; ++i) s += "verylongname";
    return s;
  }() + ".tif";
  const std::string far =
      "/data/long_" + std::string(50, 'x') + "/location_of_a_long_name/PERMANENT";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a file name longer than a line",
       "cannot open " + name + ": not a raster in a format Marbo reads"},
      {"a long path of short folders", "cannot open " + far + "/cell/f: GRASS map " + far +
                                           "/cell/f is a floating-point map, which is not read."},
      {"a short text", "Connecting to server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = QString::fromStdString(c.text);
    bool seen = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || seen) return;
      seen = true;
      auto* shown = box->findChild<QTextEdit*>(QStringLiteral("marboMessageText"));
      ASSERT_NE(shown, nullptr);
      ASSERT_TRUE(shown->isVisible());
      // Every line of the text, wrapped as the box wraps it, fits in the box.
      const QSizeF laid = shown->document()->size();
      EXPECT_LE(laid.width(), shown->viewport()->width());
      EXPECT_LE(laid.height(), shown->viewport()->height() + 1);
      EXPECT_LE(shown->geometry().right(), box->width());
      EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
      // The text is the one given, as the box holds it, as a screen reader reads it and as it
      // is copied from the box.
      EXPECT_EQ(box->text(), text);
      EXPECT_EQ(shown->toPlainText(), text);
      QAccessibleInterface* read = QAccessible::queryAccessibleInterface(shown);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->text(QAccessible::Value), text);
      ASSERT_NE(read->textInterface(), nullptr);
      EXPECT_EQ(read->textInterface()->text(0, read->textInterface()->characterCount()), text);
      save_picture(*box, "message_box_" + std::to_string(&c - cases));
      shown->selectAll();
      shown->copy();
      EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
      box->button(QMessageBox::Ok)->click();
    });
    look.start(20);
    EXPECT_EQ(gui::showMessageBox(c.text.c_str(), 0), 1);
    EXPECT_TRUE(seen);
  }
}

}  // namespace
