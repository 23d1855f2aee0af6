// The one QApplication of a widget test process: the test main's, or one made on first use
// and kept to the end.
#pragma once

#include <QApplication>
#include <QImage>
#include <QString>
#include <QWidget>
#include <clocale>
#include <string>

inline QApplication& qt_app() {
  if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
  static QApplication* app = [] {
    static int argc = 1;
    static char name[] = "marbo-test";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // Qt takes the environment's locale; Marbo reads C
    return made;
  }();
  return *app;
}

// Saves what the widget shows under the artifacts folder as NAME.png.
inline bool save_picture(QWidget& widget, const std::string& name) {
  return widget.grab().save(QString(MARBO_ARTIFACTS_DIR "/") + QString::fromStdString(name) +
                            ".png");
}
