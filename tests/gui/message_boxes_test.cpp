// The program's message box as a user sees it: a long text is wrapped inside the box, not cut
// off at its edge, and reads as the message it was given.
#include "gui/message_boxes.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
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
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      ASSERT_NE(label, nullptr);
      // Every line of the text, wrapped as the label wraps it, fits in the label's width.
      const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1 << 20),
                                                             Qt::TextWordWrap, label->text());
      EXPECT_LE(needed.width(), label->width());
      EXPECT_LE(needed.height(), label->height());
      EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
      // Only invisible break opportunities are added, and only where a line could not break.
      QString shown = box->text();
      shown.remove(QChar(0x200B));
      EXPECT_EQ(shown, text);
      if (c.text.find("verylongname") == std::string::npos) {
        EXPECT_EQ(box->text(), text);
      }
      save_picture(*box, "message_box_" + std::to_string(&c - cases));
      box->button(QMessageBox::Ok)->click();
    });
    look.start(20);
    EXPECT_EQ(gui::showMessageBox(c.text.c_str(), 0), 1);
    EXPECT_TRUE(seen);
  }
}

}  // namespace
