// Helpers of the widget tests: pixels of grabbed pictures, saved artifacts, waiting on the
// event loop, and JPEG files decoded for comparison.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/jpeg_picture.h"

namespace picture_test {

using jpeg_picture::Rgb;

inline Rgb pixel(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p)};
}

inline void save(const QImage& image, const std::string& name) {
  const std::string path = std::string(MARBO_ARTIFACTS_DIR) + "/" + name + ".png";
  EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
}

// Processes events until done() holds, at most half a minute.
template <class F>
bool wait_for(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 30000) QTest::qWait(10);
  return done();
}

// A mouse move without a button, delivered to the widget at once (QTest moves the pointer of
// the display instead, whose event arrives some time later).
inline void hover(QWidget* widget, QPoint pos) {
  QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &move);
}

using jpeg_picture::decode;
using jpeg_picture::near;
using jpeg_picture::Picture;

}  // namespace picture_test
