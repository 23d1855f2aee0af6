#include "gui/message_boxes.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include "forms/sim_prompts.h"
#include "gui/ui_thread.h"
#include "runtime/error_report.h"

namespace gui {

namespace {

// The box's text, shown as given: a line breaks between words, and a run too long for a line
// (a long file name) breaks anywhere instead of running past the box's edge. It can be
// selected and copied; what is copied, and what a screen reader reads, is the text given.
class BoxText final : public QTextEdit {
 public:
  BoxText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("marboMessageText"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setPlainText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    std::unique_ptr<QTextDocument> laid(document()->clone());
    laid->setTextWidth(width);
    return static_cast<int>(std::ceil(laid->size().height()));
  }
  // As wide as the text in one line, up to about sixty characters.
  QSize minimumSizeHint() const override {
    std::unique_ptr<QTextDocument> laid(document()->clone());
    laid->setTextWidth(-1);
    const int widest = fontMetrics().averageCharWidth() * 60;
    const int width = std::min(static_cast<int>(std::ceil(laid->idealWidth())), widest);
    return {width, heightForWidth(width)};
  }
  QSize sizeHint() const override { return minimumSizeHint(); }
};

// Puts the text widget where the box's own label was; the box keeps the text as its text().
void showTextAsGiven(QMessageBox& box, const QString& text) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label || !box.layout()) return;
  auto* shown = new BoxText(text, &box);
  delete box.layout()->replaceWidget(label, shown);
  label->hide();
}

// On the user-interface thread: the box, closed as OK as soon as stop holds.
// No parent: a window closed while the box is up takes nothing of it along.
int execBox(const QString& text, int okCancel, const std::function<bool()>& stop) {
  if (stop()) return kSimPromptGivenUp;
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Marbo"), text,
                  okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
  box.setObjectName(QStringLiteral("marboMessageBox"));
  box.setTextFormat(Qt::PlainText);
  showTextAsGiven(box, text);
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
