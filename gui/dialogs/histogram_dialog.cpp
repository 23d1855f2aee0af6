/*
 * Runs a histogram window in two variants, one for a layer and one for an expression, with the
 * controls on the left and the chart on the right. The constructor picks the form, adds the
 * controls that variant needs and then lets the form initialise. The form pushes values in through
 * Show() and asks for repaints through RedrawChart(), while OK sends the typed values back to it
 * through apply(). The chart holds a reference to that same form and draws from it at each paint.
 * Closing deletes the window, so it has to be created with new.
 */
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
  // Shrinks in half-point steps, such as 9.0, 8.5, 8.0, until the label fits in 30 of the 35
  // pixels or the size is down to 6 points. A font sized in pixels reports a point size of -1 and
  // is left as it is.
  while (QFontMetrics(f).horizontalAdvance(QStringLiteral("0.000")) > 30 && f.pointSizeF() > 6.0)
    f.setPointSizeF(f.pointSizeF() - 0.5);
  setFont(f);
}

// The drawing items are made afresh from the histogram for the current width and height, so a
// resized chart is laid out again instead of being stretched.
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
  // form_ owns the form, and exactly one of the two typed pointers is set to the same object. The
  // rest of the class tests layerForm_ to tell the variants apart.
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
  using F = HistogramFields;
  auto* grid = new QGridLayout;
  controls->addLayout(grid);
  // row is the next free grid row. For a layer, Layer, Mask and the mask limits take rows 0 to 2,
  // so Min and Max land on row 3; for an expression they land on row 0.
  int row = 0;
  // A label and one or two edits on the grid's next row.
  auto edits = [&](const char* label, const char* first, std::string F::*firstField,
                   const char* second = nullptr, std::string F::*secondField = nullptr) {
    grid->addWidget(new QLabel(label, this), row, 0);
    grid->addWidget(fields_.text(number_edit(this, first), firstField), row, 1);
    if (second) grid->addWidget(fields_.text(number_edit(this, second), secondField), row, 2);
    ++row;
  };
  if (layerForm_) {
    grid->addWidget(new QLabel("Layer", this), row, 0);
    grid->addWidget(layers_ = new QComboBox(this), row++, 1, 1, 2);
    layers_->setObjectName("Layer");
    grid->addWidget(new QLabel("Mask", this), row, 0);
    grid->addWidget(masks_ = new QComboBox(this), row++, 1, 1, 2);
    masks_->setObjectName("Mask");
    edits("Mask: Min    Max", "Mask Min", &F::maskMin, "Mask Max", &F::maskMax);
  }
  edits("Min          Max", "Min", &F::shownMin, "Max", &F::shownMax);
  edits("Class Size", "Class Size", &F::classSize);
  if (layerForm_) {
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("class size slider");
    grid->addWidget(slider_, row++, 0, 1, 3);
  }
  grid->addWidget(fields_.check(new QCheckBox("Schedule", this), &F::schedule), row, 0);
  grid->addWidget(fields_.text(number_edit(this, "Interval minor"), &F::intervalMinor), row, 1);
  // The check box and both interval edits share one row, so only the last of the three advances
  // it.
  grid->addWidget(fields_.text(number_edit(this, "Interval major"), &F::intervalMajor), row++, 2);
  grid->addWidget(units_ = new QLabel("Days        Years", this), row++, 1, 1, 2);
  modes_ = new QButtonGroup(this);
  // The ids 0, 1 and 2 follow the order of the labels and are the values used for the mode field
  // in Show() and read().
  int id = 0;
  for (const char* text : {"Standard", "Cumulative", "Inverse Cumulative"})
    grid->addWidget(group_radio(modes_, this, text, id++), row++, 0, 1, 3);
  edits("MaxScale", "MaxScale", &F::maxScale);
  if (expressionForm_) {
    region_edits(fields_, grid, this, row);
    // Sets two rows aside for the region edits, so the region button comes below them.
    row += 2;
    auto* region = new QPushButton("[]", this);
    grid->addWidget(region, row++, 0);
    connect(region, &QPushButton::clicked, this, [this] { expressionForm_->OnRegionButton(); });
    auto* decision = fields_.plain(new QPlainTextEdit(this), &F::decision);
    decision->setObjectName("decision");
    decision->setMaximumHeight(60);
    controls->addWidget(decision);
    controls->addWidget(new QLabel("Base Function:", this));
    auto* expression = fields_.plain(new QPlainTextEdit(this), &F::expression);
    expression->setObjectName("Base Function:");
    expression->setMaximumHeight(80);
    controls->addWidget(expression);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, this);
  controls->addWidget(buttons);
  controls->addStretch(1);
  // OK is tied to apply() and not to accept(), so the window stays open and the histogram can be
  // computed again with other values.
  connect(buttons, &QDialogButtonBox::accepted, this, &HistogramDialog::apply);
  connect(buttons, &QDialogButtonBox::rejected, this, &HistogramDialog::reject);
  // The chart has to exist before OnInitDialog() below, because RedrawChart() uses chart_, which
  // has no value until this line.
  chart_ = new HistogramChart(*form_, this);
  top->addWidget(chart_, 1);

  if (layerForm_) {
    // activated is emitted only when the user picks an entry, so refilling the combos in Show()
    // does not call back into the form.
    connect(layers_, &QComboBox::activated, this, [this](int i) { layerForm_->OnSelchangeLayer(i); });
    connect(masks_, &QComboBox::activated, this, [this](int i) { layerForm_->OnSelchangeMask(i); });
    layerForm_->OnInitDialog();
  } else {
    expressionForm_->OnInitDialog();
  }
}

// Tells the form to cancel also when the window is destroyed without reject(). After a normal
// close the form gets OnCancel() a second time here.
HistogramDialog::~HistogramDialog() { form_->OnCancel(); }

void HistogramDialog::Show(const HistogramFields& f) {
  filling_ = true;
  fields_.Show(f);
  units_->setText(qtext(f.unitsLabel));
  // button() returns null for a mode without a radio button, and the current choice then stays.
  if (QAbstractButton* b = modes_->button(f.mode)) b->setChecked(true);
  if (layerForm_) {
    fill_combo(layers_, f.layers);
    fill_combo(masks_, f.masks);
    // The range goes first because setValue() clamps to the range in force: with the old range 0
    // to 99, a position of 150 would end up as 99.
    slider_->setRange(f.sliderMin, f.sliderMax);
    slider_->setValue(f.sliderPos);
  }
  filling_ = false;
}

HistogramFields HistogramDialog::read() const {
  HistogramFields f;
  fields_.Read(f);
  // checkedId() is -1 when no radio button is checked; the mode then counts as 2, Inverse
  // Cumulative.
  f.mode = modes_->checkedId() < 0 ? 2 : modes_->checkedId();
  f.unitsLabel = units_->text().toStdString();
  if (layerForm_) {
    // These point at the form's own lists and are not copies, so the result must not outlive the
    // form. For an expression the list and slider members keep their defaults.
    f.layers = &layerForm_->m_layerCombo;
    f.masks = &layerForm_->m_maskCombo;
    f.sliderMin = slider_->minimum();
    f.sliderMax = slider_->maximum();
    f.sliderPos = slider_->value();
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

// Escape and the window's close button also lead here. QDialog::reject() hides the window first,
// so the close event sent by close() finds it hidden and does not call reject() again.
void HistogramDialog::reject() {
  form_->OnCancel();
  QDialog::reject();
  close();
}
