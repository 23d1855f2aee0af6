#include "gui/dialogs/histogram_dialog.h"

#include "gui/dialogs/dialog_widgets.h"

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

HistogramChart::HistogramChart(CHistogram& histogram, QWidget* parent)
    : QWidget(parent), histogram_(histogram) {
  setObjectName("chart");
  setMinimumSize(420, 240);
  setAutoFillBackground(false);
  // The scale labels stand in the chart's 35-pixel margin left of the axis: a font too wide
  // for "0.000" there is made smaller.
  QFont f = font();
  while (QFontMetrics(f).horizontalAdvance(QStringLiteral("0.000")) > 30 && f.pointSizeF() > 6.0)
    f.setPointSizeF(f.pointSizeF() - 0.5);
  setFont(f);
}

void HistogramChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  paint_chart(painter, histogram_chart(histogram_, width(), height(), chart_font(*this)),
              Qt::AlignVCenter);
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
    grid->addWidget(maskMin_ = number_edit(this, "Mask Min"), row, 1);
    grid->addWidget(maskMax_ = number_edit(this, "Mask Max"), row++, 2);
  }
  grid->addWidget(new QLabel("Min          Max", this), row, 0);
  grid->addWidget(shownMin_ = number_edit(this, "Min"), row, 1);
  grid->addWidget(shownMax_ = number_edit(this, "Max"), row++, 2);
  grid->addWidget(new QLabel("Class Size", this), row, 0);
  grid->addWidget(classSize_ = number_edit(this, "Class Size"), row++, 1);
  if (layerForm_) {
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("class size slider");
    grid->addWidget(slider_, row++, 0, 1, 3);
  }
  grid->addWidget(schedule_ = new QCheckBox("Schedule", this), row, 0);
  grid->addWidget(intervalMinor_ = number_edit(this, "Interval minor"), row, 1);
  grid->addWidget(intervalMajor_ = number_edit(this, "Interval major"), row++, 2);
  grid->addWidget(units_ = new QLabel("Days        Years", this), row++, 1, 1, 2);
  modes_ = new QButtonGroup(this);
  int id = 0;
  for (const char* text : {"Standard", "Cumulative", "Inverse Cumulative"}) {
    auto* radio = new QRadioButton(text, this);
    modes_->addButton(radio, id++);
    grid->addWidget(radio, row++, 0, 1, 3);
  }
  grid->addWidget(new QLabel("MaxScale", this), row, 0);
  grid->addWidget(maxScale_ = number_edit(this, "MaxScale"), row++, 1);
  if (expressionForm_) {
    grid->addWidget(new QLabel("Left", this), row, 0);
    grid->addWidget(left_ = number_edit(this, "Left"), row, 1);
    grid->addWidget(new QLabel("Right", this), row, 2);
    grid->addWidget(right_ = number_edit(this, "Right"), row++, 3);
    grid->addWidget(new QLabel("Bottom", this), row, 0);
    grid->addWidget(bottom_ = number_edit(this, "Bottom"), row, 1);
    grid->addWidget(new QLabel("Top", this), row, 2);
    grid->addWidget(top_ = number_edit(this, "Top"), row++, 3);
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
  classSize_->setText(qtext(f.classSize));
  shownMin_->setText(qtext(f.shownMin));
  shownMax_->setText(qtext(f.shownMax));
  schedule_->setChecked(f.schedule);
  intervalMinor_->setText(qtext(f.intervalMinor));
  intervalMajor_->setText(qtext(f.intervalMajor));
  units_->setText(qtext(f.unitsLabel));
  if (QAbstractButton* b = modes_->button(f.mode)) b->setChecked(true);
  maxScale_->setText(qtext(f.maxScale));
  if (layerForm_) {
    fill_combo(layers_, f.layers);
    fill_combo(masks_, f.masks);
    maskMin_->setText(qtext(f.maskMin));
    maskMax_->setText(qtext(f.maskMax));
    slider_->setRange(f.sliderMin, f.sliderMax);
    slider_->setValue(f.sliderPos);
  } else {
    left_->setText(qtext(f.left));
    right_->setText(qtext(f.right));
    bottom_->setText(qtext(f.bottom));
    top_->setText(qtext(f.top));
    decision_->setPlainText(qtext(f.decision));
    expression_->setPlainText(qtext(f.expression));
  }
  filling_ = false;
}

HistogramFields HistogramDialog::read() const {
  HistogramFields f;
  f.classSize = edit_text(classSize_);
  f.shownMin = edit_text(shownMin_);
  f.shownMax = edit_text(shownMax_);
  f.schedule = schedule_->isChecked();
  f.intervalMinor = edit_text(intervalMinor_);
  f.intervalMajor = edit_text(intervalMajor_);
  f.mode = modes_->checkedId() < 0 ? 2 : modes_->checkedId();
  f.maxScale = edit_text(maxScale_);
  f.unitsLabel = units_->text().toStdString();
  if (layerForm_) {
    f.layers = &layerForm_->m_layerCombo;
    f.masks = &layerForm_->m_maskCombo;
    f.maskMin = edit_text(maskMin_);
    f.maskMax = edit_text(maskMax_);
    f.sliderMin = slider_->minimum();
    f.sliderMax = slider_->maximum();
    f.sliderPos = slider_->value();
  } else {
    f.left = edit_text(left_);
    f.right = edit_text(right_);
    f.bottom = edit_text(bottom_);
    f.top = edit_text(top_);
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
