#include "gui/dialogs/value_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QLineEdit* e) { return e->text().toStdString(); }

QLineEdit* edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaximumWidth(80);
  return e;
}

void fill(QComboBox* box, const ComboModel* model) {
  box->clear();
  if (!model) return;
  for (const std::string& entry : model->entries) box->addItem(q(entry));
  box->setCurrentIndex(model->selected);
}

}  // namespace

ValueGraphWidget::ValueGraphWidget(const ValueGraph& graph, QWidget* parent)
    : QWidget(parent), graph_(graph) {
  setObjectName("graph");
  setMinimumSize(420, 220);
}

void ValueGraphWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const ChartFont chartFont{[&metrics](const std::string& t) {
                              return metrics.horizontalAdvance(q(t));
                            },
                            metrics.height()};
  painter.fillRect(rect(), Qt::white);
  for (const ChartItem& item : value_graph_drawing(graph_, width(), height(), chartFont)) {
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
        painter.drawText(box, Qt::AlignRight | Qt::AlignBottom | Qt::TextDontClip, q(item.text));
        break;
      }
    }
  }
}

ValueDialog::ValueDialog(CMarboApp& app, CMarboDoc& doc, CMarboModel& simulation, bool dynamic,
                         QWidget* parent)
    : QDialog(parent), dynamic_(dynamic), form_(app, doc, simulation, dynamic, *this) {
  setWindowTitle(dynamic ? "Dynamic Value Summary" : "Summarize Values");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* top = new QHBoxLayout(this);
  auto* controls = new QVBoxLayout;
  top->addLayout(controls);
  auto* resultRow = new QHBoxLayout;
  resultRow->addWidget(new QLabel("Result:", this));
  resultRow->addWidget(result_ = new QLineEdit(this), 1);
  result_->setObjectName("Result:");
  result_->setReadOnly(true);
  controls->addLayout(resultRow);
  auto* ops = new QGroupBox("Operation", this);
  auto* opsGrid = new QGridLayout(ops);
  operations_ = new QButtonGroup(this);
  int i = 0;
  for (const ValueOperationChoice& c : kValueOperations) {
    auto* radio = new QRadioButton(c.text, ops);
    operations_->addButton(radio, c.id);
    opsGrid->addWidget(radio, i / 2, i % 2);
    ++i;
  }
  controls->addWidget(ops);
  auto* region = new QGroupBox("Region", this);
  auto* grid = new QGridLayout(region);
  grid->addWidget(new QLabel("Left", region), 0, 0);
  grid->addWidget(left_ = edit(region, "Left"), 0, 1);
  grid->addWidget(new QLabel("Right", region), 0, 2);
  grid->addWidget(right_ = edit(region, "Right"), 0, 3);
  grid->addWidget(new QLabel("Bottom", region), 1, 0);
  grid->addWidget(bottom_ = edit(region, "Bottom"), 1, 1);
  grid->addWidget(new QLabel("Top", region), 1, 2);
  grid->addWidget(top_ = edit(region, "Top"), 1, 3);
  auto* selection = new QPushButton("[]", region);
  grid->addWidget(selection, 2, 0);
  decision_ = new QPlainTextEdit(region);
  decision_->setObjectName("decision");
  decision_->setMaximumHeight(50);
  grid->addWidget(decision_, 3, 0, 1, 4);
  controls->addWidget(region);
  expression_ = new QPlainTextEdit(this);
  expression_->setObjectName("expression");
  expression_->setMaximumHeight(80);
  controls->addWidget(expression_);
  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel("Variables", this), 0, 0);
  lists->addWidget(variables_ = new QComboBox(this), 0, 1);
  lists->addWidget(new QLabel("Viewnames", this), 1, 0);
  lists->addWidget(views_ = new QComboBox(this), 1, 1);
  views_->setEnabled(false);
  lists->addWidget(new QLabel(dynamic ? "File (.ce)" : "Cell Expression Filename (.ce)", this), 2, 0);
  lists->addWidget(cellExprFile_ = new QLineEdit(this), 2, 1);
  cellExprFile_->setEnabled(false);
  controls->addLayout(lists);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (dynamic) {
    auto* freq = new QHBoxLayout;
    freq->addWidget(schedule_ = new QCheckBox("Schedule", this));
    freq->addWidget(freqMinor_ = edit(this, "Frequency minor"));
    freq->addWidget(freqMajor_ = edit(this, "Frequency major"));
    freq->addWidget(units_ = new QLabel("Days          Years", this));
    controls->addLayout(freq);
    auto* ok = new QPushButton("OK", this);
    buttons->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] { form_.OnOkButton(); });
    graph_ = new ValueGraphWidget(form_.Graph(), this);
    top->addWidget(graph_, 1);
  } else {
    auto* run = new QPushButton("Run Edits", this);
    auto* cancel = new QPushButton("Cancel", this);
    buttons->addWidget(run);
    buttons->addWidget(cancel);
    connect(run, &QPushButton::clicked, this, [this] { form_.OnRunEdits(); });
    connect(cancel, &QPushButton::clicked, this, &ValueDialog::reject);
  }
  controls->addLayout(buttons);
  connect(selection, &QPushButton::clicked, this, [this] { form_.OnSelectionRegion(); });
  form_.OnInitDialog();
}

void ValueDialog::Show(const ValueFields& f) {
  result_->setText(q(f.result));
  left_->setText(q(f.left));
  right_->setText(q(f.right));
  bottom_->setText(q(f.bottom));
  top_->setText(q(f.top));
  if (QAbstractButton* b = operations_->button(f.operation)) b->setChecked(true);
  cellExprFile_->setText(q(f.cellExprFile));
  expression_->setPlainText(q(f.expression));
  decision_->setPlainText(q(f.decision));
  fill(variables_, f.variables);
  fill(views_, f.views);
  if (dynamic_) {
    freqMinor_->setText(q(f.freqMinor));
    freqMajor_->setText(q(f.freqMajor));
    units_->setText(q(f.unitsLabel));
    schedule_->setChecked(f.schedule);
  }
}

ValueFields ValueDialog::Read() const {
  ValueFields f;
  f.result = s(result_);
  f.left = s(left_);
  f.right = s(right_);
  f.bottom = s(bottom_);
  f.top = s(top_);
  f.operation = operations_->checkedId();
  f.cellExprFile = s(cellExprFile_);
  f.expression = expression_->toPlainText().toStdString();
  f.decision = decision_->toPlainText().toStdString();
  if (dynamic_) {
    f.freqMinor = s(freqMinor_);
    f.freqMajor = s(freqMajor_);
    f.unitsLabel = units_->text().toStdString();
    f.schedule = schedule_->isChecked();
  }
  return f;
}

void ValueDialog::Repaint() {
  // Any thread: queued to the window's thread, dropped once the window is gone.
  QMetaObject::invokeMethod(
      this,
      [this] {
        result_->setText(q(form_.ResultText()));
        if (graph_) graph_->update();
      },
      Qt::QueuedConnection);
}

void ValueDialog::reject() {
  form_.OnCancel();
  QDialog::reject();
  close();
}
