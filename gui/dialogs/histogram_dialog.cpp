#include "gui/dialogs/histogram_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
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

HistogramChart::HistogramChart(CHistogram& histogram, QWidget* parent)
    : QWidget(parent), histogram_(histogram) {
  setObjectName("chart");
  setMinimumSize(420, 240);
  setAutoFillBackground(false);
}

void HistogramChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const ChartFont chartFont{[&metrics](const std::string& t) {
                              return metrics.horizontalAdvance(q(t));
                            },
                            metrics.height()};
  painter.fillRect(rect(), Qt::white);
  for (const ChartItem& item : histogram_chart(histogram_, width(), height(), chartFont)) {
    switch (item.kind) {
      case ChartItem::FILL:
        painter.fillRect(QRect(QPoint(item.x0, item.y0), QPoint(item.x1 - 1, item.y1 - 1)),
                         QColor::fromRgb(item.rgb));
        break;
      case ChartItem::LINE:
        painter.setPen(Qt::black);
        painter.drawLine(item.x0, item.y0, item.x1, item.y1);
        break;
      case ChartItem::TEXT: {
        const QRect box(QPoint(item.x0, item.y0), QPoint(item.x1, item.y1));
        if (item.whiteBackground) painter.fillRect(box, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, q(item.text));
        break;
      }
    }
  }
}

HistogramDialog::HistogramDialog(CMarboApp& app, CMarboModel& model, int rows, int cols,
                                 bool expression, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Histogram");
  setAttribute(Qt::WA_DeleteOnClose);
  if (expression) {
    auto form = std::make_unique<HistogramExpressionForm>(app, model, rows, cols, *this);
    expressionForm_ = form.get();
    form_ = std::move(form);
  } else {
    auto form = std::make_unique<HistogramLayerForm>(app, model, rows, cols, *this);
    layerForm_ = form.get();
    form_ = std::move(form);
  }
  auto* top = new QHBoxLayout(this);
  auto* controls = new QVBoxLayout;
  top->addLayout(controls);
  auto* grid = new QGridLayout;
  controls->addLayout(grid);
  int row = 0;
  if (layerForm_) {
    grid->addWidget(new QLabel("Layer", this), row, 0);
    grid->addWidget(layers_ = new QComboBox(this), row++, 1, 1, 2);
    layers_->setObjectName("Layer");
    grid->addWidget(new QLabel("Mask", this), row, 0);
    grid->addWidget(masks_ = new QComboBox(this), row++, 1, 1, 2);
    masks_->setObjectName("Mask");
    grid->addWidget(new QLabel("Mask: Min    Max", this), row, 0);
    grid->addWidget(maskMin_ = edit(this, "Mask Min"), row, 1);
    grid->addWidget(maskMax_ = edit(this, "Mask Max"), row++, 2);
  }
  grid->addWidget(new QLabel("Min          Max", this), row, 0);
  grid->addWidget(shownMin_ = edit(this, "Min"), row, 1);
  grid->addWidget(shownMax_ = edit(this, "Max"), row++, 2);
  grid->addWidget(new QLabel("Class Size", this), row, 0);
  grid->addWidget(classSize_ = edit(this, "Class Size"), row++, 1);
  if (layerForm_) {
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("class size slider");
    grid->addWidget(slider_, row++, 0, 1, 3);
  }
  grid->addWidget(schedule_ = new QCheckBox("Schedule", this), row, 0);
  grid->addWidget(intervalMinor_ = edit(this, "Interval minor"), row, 1);
  grid->addWidget(intervalMajor_ = edit(this, "Interval major"), row++, 2);
  grid->addWidget(units_ = new QLabel("Days        Years", this), row++, 1, 1, 2);
  modes_ = new QButtonGroup(this);
  int id = 0;
  for (const char* text : {"Standard", "Cumulative", "Inverse Cumulative"}) {
    auto* radio = new QRadioButton(text, this);
    modes_->addButton(radio, id++);
    grid->addWidget(radio, row++, 0, 1, 3);
  }
  grid->addWidget(new QLabel("MaxScale", this), row, 0);
  grid->addWidget(maxScale_ = edit(this, "MaxScale"), row++, 1);
  if (expressionForm_) {
    grid->addWidget(new QLabel("Left", this), row, 0);
    grid->addWidget(left_ = edit(this, "Left"), row, 1);
    grid->addWidget(new QLabel("Right", this), row, 2);
    grid->addWidget(right_ = edit(this, "Right"), row++, 3);
    grid->addWidget(new QLabel("Bottom", this), row, 0);
    grid->addWidget(bottom_ = edit(this, "Bottom"), row, 1);
    grid->addWidget(new QLabel("Top", this), row, 2);
    grid->addWidget(top_ = edit(this, "Top"), row++, 3);
    auto* region = new QPushButton("[]", this);
    grid->addWidget(region, row++, 0);
    connect(region, &QPushButton::clicked, this, [this] { expressionForm_->OnRegionButton(); });
    decision_ = new QPlainTextEdit(this);
    decision_->setObjectName("decision");
    decision_->setMaximumHeight(60);
    controls->addWidget(decision_);
    controls->addWidget(new QLabel("Base Function:", this));
    expression_ = new QPlainTextEdit(this);
    expression_->setObjectName("Base Function:");
    expression_->setMaximumHeight(80);
    controls->addWidget(expression_);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, this);
  controls->addWidget(buttons);
  controls->addStretch(1);
  connect(buttons, &QDialogButtonBox::accepted, this, &HistogramDialog::apply);
  connect(buttons, &QDialogButtonBox::rejected, this, &HistogramDialog::reject);
  chart_ = new HistogramChart(*form_, this);
  top->addWidget(chart_, 1);

  if (layerForm_) {
    connect(layers_, &QComboBox::activated, this, [this](int i) { layerForm_->OnSelchangeLayer(i); });
    connect(masks_, &QComboBox::activated, this, [this](int i) { layerForm_->OnSelchangeMask(i); });
    layerForm_->OnInitDialog();
  } else {
    expressionForm_->OnInitDialog();
  }
}

HistogramDialog::~HistogramDialog() { form_->OnCancel(); }

void HistogramDialog::Show(const HistogramFields& f) {
  filling_ = true;
  classSize_->setText(q(f.classSize));
  shownMin_->setText(q(f.shownMin));
  shownMax_->setText(q(f.shownMax));
  schedule_->setChecked(f.schedule);
  intervalMinor_->setText(q(f.intervalMinor));
  intervalMajor_->setText(q(f.intervalMajor));
  units_->setText(q(f.unitsLabel));
  if (QAbstractButton* b = modes_->button(f.mode)) b->setChecked(true);
  maxScale_->setText(q(f.maxScale));
  if (layerForm_) {
    fill(layers_, f.layers);
    fill(masks_, f.masks);
    maskMin_->setText(q(f.maskMin));
    maskMax_->setText(q(f.maskMax));
    slider_->setRange(f.sliderMin, f.sliderMax);
    slider_->setValue(f.sliderPos);
  } else {
    left_->setText(q(f.left));
    right_->setText(q(f.right));
    bottom_->setText(q(f.bottom));
    top_->setText(q(f.top));
    decision_->setPlainText(q(f.decision));
    expression_->setPlainText(q(f.expression));
  }
  filling_ = false;
}

HistogramFields HistogramDialog::read() const {
  HistogramFields f;
  f.classSize = s(classSize_);
  f.shownMin = s(shownMin_);
  f.shownMax = s(shownMax_);
  f.schedule = schedule_->isChecked();
  f.intervalMinor = s(intervalMinor_);
  f.intervalMajor = s(intervalMajor_);
  f.mode = modes_->checkedId() < 0 ? 2 : modes_->checkedId();
  f.maxScale = s(maxScale_);
  f.unitsLabel = units_->text().toStdString();
  if (layerForm_) {
    f.layers = &layerForm_->m_layerCombo;
    f.masks = &layerForm_->m_maskCombo;
    f.maskMin = s(maskMin_);
    f.maskMax = s(maskMax_);
    f.sliderMin = slider_->minimum();
    f.sliderMax = slider_->maximum();
    f.sliderPos = slider_->value();
  } else {
    f.left = s(left_);
    f.right = s(right_);
    f.bottom = s(bottom_);
    f.top = s(top_);
    f.decision = decision_->toPlainText().toStdString();
    f.expression = expression_->toPlainText().toStdString();
  }
  return f;
}

void HistogramDialog::apply() {
  if (layerForm_) layerForm_->OnOK(read());
  else expressionForm_->OnOK(read());
}

void HistogramDialog::RedrawChart() {
  // Any thread: the repaint is queued to the chart's thread, and dropped once it is gone.
  QMetaObject::invokeMethod(chart_, [chart = chart_] { chart->update(); }, Qt::QueuedConnection);
}

void HistogramDialog::reject() {
  form_->OnCancel();
  QDialog::reject();
  close();
}
