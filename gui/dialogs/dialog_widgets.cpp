#include "gui/dialogs/dialog_widgets.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

QLineEdit* number_edit(QWidget* parent, const char* name, int width) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaximumWidth(width);
  return e;
}

void fill_combo(QComboBox* box, const ComboModel* model) {
  box->clear();
  if (!model) return;
  for (const std::string& entry : model->entries) box->addItem(qtext(entry));
  box->setCurrentIndex(model->selected);
}

ChartFont chart_font(const QWidget& widget) {
  const QFontMetrics metrics(widget.font());
  return {[metrics](const std::string& t) { return metrics.horizontalAdvance(qtext(t)); },
          metrics.height()};
}

void paint_chart(QPainter& painter, const std::vector<ChartItem>& items, Qt::Alignment vertical) {
  for (const ChartItem& item : items) {
    switch (item.kind) {
      case ChartItem::FILL:
        painter.fillRect(QRect(QPoint(item.x0, item.y0), QPoint(item.x1 - 1, item.y1 - 1)),
                         QColor::fromRgb(item.rgb));
        break;
      case ChartItem::LINE:
        painter.setPen(QColor::fromRgb(item.rgb));
        painter.drawLine(item.x0, item.y0, item.x1, item.y1);
        break;
      case ChartItem::TEXT: {
        const QRect box(QPoint(item.x0, item.y0), QPoint(item.x1, item.y1));
        if (item.whiteBackground) painter.fillRect(box, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignRight | vertical | Qt::TextDontClip, qtext(item.text));
        break;
      }
    }
  }
}
