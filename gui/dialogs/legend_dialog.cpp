/*
 * Draws a document's legend as two owner-painted lists. The form hands over rows through ShowLists
 * or ShowCursorLine, fill turns each into a list item carrying the row's data number, and the
 * delegate gives that number back to the form at paint time to get the colour and texts. The form
 * is both the source of the rows and the lookup behind every painted line.
 */
#include "gui/dialogs/legend_dialog.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/dialogs/dialog_widgets.h"

namespace {

constexpr int kItemData = Qt::UserRole;

}  // namespace

void LegendItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const LegendItem item = form_.Item(cursorList_, index.data(kItemData).toInt());
  // A row whose item is not to be drawn stays blank, without even a selection bar.
  if (!item.draw) return;
  painter->save();
  QRect r = option.rect;
  const int h = r.height();
  const QColor swatch(item.rgb[0], item.rgb[1], item.rgb[2]);
  painter->setPen(option.palette.color(QPalette::Text));
  painter->setBrush(swatch);
  // In a row 20 pixels high at 0,0 the swatch corners are 2,2 and 17,17, and the text area starts
  // at 25. The highlight fills only that area, so a selection never hides the swatch.
  painter->drawRect(QRect(QPoint(r.left() + 2, r.top() + 2), QPoint(r.left() + h - 3, r.bottom() - 2)));
  r.setLeft(r.left() + h + 5);
  const bool selected = option.state & QStyle::State_Selected;
  painter->fillRect(r, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
  painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  r.adjust(3, 1, 0, 0);
  const QFontMetrics fm(option.font);
  const QRect number(r.left(), r.top(), fm.horizontalAdvance(QStringLiteral("0000.00")), r.height());
  painter->setFont(option.font);
  painter->drawText(number, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, qtext(item.number));
  const QRect label(number.right() + 5, r.top(), r.right() - number.right() - 5, r.height());
  painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qtext(item.label));
  painter->restore();
}

QSize LegendItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), QFontMetrics(option.font).height() + 4);
}

LegendDialog::LegendDialog(CRasterImageDoc* doc, QWidget* parent)
    : QDialog(parent), form_(doc, *this) {
  setWindowTitle(QStringLiteral("Legend"));
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("Legend"));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 24, 12, 0);
  box->setSpacing(6);
  auto makeList = [this](const char* name, bool cursorList) {
    auto* list = new QListWidget(this);
    list->setObjectName(QString::fromUtf8(name));
    list->setUniformItemSizes(true);
    // A view does not own its delegate, so the list is made its parent and deletes it.
    list->setItemDelegate(new LegendItemDelegate(form_, cursorList, list));
    return list;
  };
  full_ = makeList("legend list", false);
  cursor_ = makeList("cursor line", true);
  cursor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // One row as sizeHint measures it, plus the frame on both sides and 4 pixels to spare: font
  // height 16 and frame 1 give 20 + 2 + 4 = 26.
  cursor_->setFixedHeight(fontMetrics().height() + 4 + 2 * cursor_->frameWidth() + 4);
  box->addWidget(full_, 1);
  box->addWidget(cursor_);
  resize(309, 336);
  // Opened last, because the view methods write to both lists.
  form_.Open();
}

LegendDialog::~LegendDialog() = default;

void LegendDialog::fill(QListWidget* list, const std::vector<LegendLine>& lines) {
  list->clear();
  for (const LegendLine& line : lines) {
    auto* item = new QListWidgetItem(qtext(line.text), list);
    item->setData(kItemData, line.data);
  }
}

void LegendDialog::ShowLists(const std::vector<LegendLine>& full,
                             const std::vector<LegendLine>& cursor) {
  fill(full_, full);
  fill(cursor_, cursor);
}

void LegendDialog::ShowCursorLine(const std::vector<LegendLine>& cursor) {
  fill(cursor_, cursor);
  cursor_->viewport()->update();
}

void LegendDialog::reject() {
  // QDialog's close handling calls reject while the dialog is visible. The base call hides it
  // first, so close does not come back here.
  QDialog::reject();
  close();
}
