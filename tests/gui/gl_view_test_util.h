// The raster view's window alone in a frame of its own, for the view tests under Xvfb.
#pragma once

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>

#include "gui/raster_gl_view.h"
#include "tests/gui/picture_test_util.h"

namespace picture_test {

// The client area exactly w x h, shown and drawn once.
struct Shown {
  std::unique_ptr<QWidget> frame = std::make_unique<QWidget>();
  RasterGlView* gl;

  Shown(CVornView* view, int w, int h) {
    auto* box = new QVBoxLayout(frame.get());
    box->setContentsMargins(0, 0, 0, 0);
    gl = new RasterGlView(view, frame.get());
    gl->setFixedSize(w, h);
    box->addWidget(gl);
    frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    EXPECT_TRUE(wait_for([&] { return gl->paintCount() > 0; }));
  }
  // Draws again with a full redraw and saves the picture under the name.
  QImage redraw(const std::string& name) {
    gl->viewState().SetRedrawRequest(1);
    const int paints = gl->paintCount();
    gl->update();
    EXPECT_TRUE(wait_for([&] { return gl->paintCount() > paints; }));
    const QImage img = gl->grabFramebuffer();
    save(img, name);
    return img;
  }
};

}  // namespace picture_test
