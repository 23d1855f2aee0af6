// The widget tests' main: one QApplication for the whole run (created after the surface
// format, as the program does), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/desktop_app.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  gui::setDefaultSurfaceFormat();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
