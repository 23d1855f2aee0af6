// The widget tests' main: one QApplication for the whole run (created after the surface
// format, as the program does), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>

#include "gui/desktop_app.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  gui::setDefaultSurfaceFormat();
  QApplication app(argc, argv);
  // The user profile (recent files) of the tests lies in their working folder.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QDir::currentPath() + QStringLiteral("/profile"));
  return RUN_ALL_TESTS();
}
