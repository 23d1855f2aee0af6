#include "gui/message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "forms/sim_prompts.h"
#include "gui/ui_thread.h"
#include "runtime/error_report.h"

namespace gui {

namespace {

// A run of more characters than this with no place to break a line (a long file name) is given
// an invisible break opportunity: the box wraps it instead of cutting it off at its edge.
constexpr int kLongestUnbroken = 64;

QString breakable(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / kLongestUnbroken);
  int run = 0;
  for (const QChar c : text) {
    if (c.isSpace() || c == u'/') {
      run = 0;
    } else if (++run > kLongestUnbroken && !c.isLowSurrogate() && !c.isMark()) {
      out += QChar(0x200B);  // zero-width space
      run = 1;
    }
    out += c;
  }
  return out;
}

// On the user-interface thread: the box, closed as OK as soon as stop holds.
// No parent: a window closed while the box is up takes nothing of it along.
int execBox(const QString& text, int okCancel, const std::function<bool()>& stop) {
  if (stop()) return kSimPromptGivenUp;
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Marbo"), breakable(text),
                  okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
  box.setObjectName(QStringLiteral("marboMessageBox"));
  box.setDefaultButton(QMessageBox::Ok);
  QTimer watch;
  watch.setInterval(ui_thread::kWaitSlice);
  QObject::connect(&watch, &QTimer::timeout, &box, [&] {
    if (stop()) box.done(QMessageBox::Ok);
  });
  watch.start();
  return box.exec() == QMessageBox::Cancel ? 0 : 1;
}

}  // namespace

int showMessageBox(const char* text, int okCancel) {
  const QString t = QString::fromUtf8(text != nullptr ? text : "");
  return sim_prompt([&](const std::function<bool()>& stop) -> std::optional<int> {
    return ui_thread::callAndWait([t, okCancel, stop] { return execBox(t, okCancel, stop); },
                                  stop);
  });
}

void installMessageBoxes() {
  set_message_box_sink([](const char* text, int okCancel) { return showMessageBox(text, okCancel); });
}

}  // namespace gui
