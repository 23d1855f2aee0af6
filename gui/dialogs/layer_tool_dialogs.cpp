#include "gui/dialogs/layer_tool_dialogs.h"

#include "gui/dialogs/dialog_widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {


QDialogButtonBox* ok_cancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Four edits as the layer tools lay out a window: Top row and Left column, then Bottom and Right.
QGridLayout* window_grid(QWidget* parent, QLineEdit** top, QLineEdit** left, QLineEdit** bottom,
                         QLineEdit** right) {
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Row", parent), 0, 1);
  grid->addWidget(new QLabel("Col", parent), 0, 2);
  grid->addWidget(new QLabel("Top", parent), 1, 0);
  grid->addWidget(*top = number_edit(parent, "Top"), 1, 1);
  grid->addWidget(*left = number_edit(parent, "Left"), 1, 2);
  grid->addWidget(new QLabel("Left", parent), 1, 3);
  grid->addWidget(new QLabel("Bottom", parent), 2, 0);
  grid->addWidget(*bottom = number_edit(parent, "Bottom"), 2, 1);
  grid->addWidget(*right = number_edit(parent, "Right"), 2, 2);
  grid->addWidget(new QLabel("Right", parent), 2, 3);
  return grid;
}

}  // namespace

// ---- Align Layer ----

AlignLayerDialog::AlignLayerDialog(CMarboDoc& doc, QWidget* parent)
    : QDialog(parent), form_(doc, *this) {
  setWindowTitle("Align Layer");
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Align with Layer:", this));
  layers_ = new QComboBox(this);
  layers_->setObjectName("Align with Layer:");
  layers_->setMinimumWidth(180);
  row->addWidget(layers_, 1);
  top->addLayout(row);
  auto* bounds = new QGroupBox("Aligned bounds:", this);
  bounds->setLayout(window_grid(bounds, &top_, &left_, &bottom_, &right_));
  for (QLineEdit* e : {top_, left_, bottom_, right_}) e->setReadOnly(true);
  top->addWidget(bounds);
  top->addWidget(ok_cancel(this));
  connect(layers_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_ && index >= 0) form_.OnSelchangeLayer(layers_->itemText(index).toStdString());
  });
  form_.OnInitDialog();
}

void AlignLayerDialog::Show(const AlignLayerFields& f) {
  filling_ = true;
  layers_->clear();
  for (const std::string& name : f.layers) layers_->addItem(qtext(name));
  layers_->setCurrentIndex(f.chosen.empty() ? -1 : layers_->findText(qtext(f.chosen)));
  filling_ = false;
  top_->setText(QString::number(f.top));
  left_->setText(QString::number(f.left));
  bottom_->setText(QString::number(f.bottom));
  right_->setText(QString::number(f.right));
}

void AlignLayerDialog::accept() {
  QDialog::accept();
  form_.OnOK();
}

// ---- Resize Layer ----

ResizeLayerDialog::ResizeLayerDialog(CMarboDoc& doc, QWidget* parent)
    : QDialog(parent), form_(doc) {
  setWindowTitle("Resize Layer");
  auto* top = new QVBoxLayout(this);
  top->addLayout(window_grid(this, &top_, &left_, &bottom_, &right_));
  top->addWidget(ok_cancel(this));
  const ResizeLayerFields f = form_.OnInitDialog();
  top_->setText(qtext(f.top));
  left_->setText(qtext(f.left));
  bottom_->setText(qtext(f.bottom));
  right_->setText(qtext(f.right));
}

void ResizeLayerDialog::accept() {
  const ResizeLayerFields typed{edit_text(top_), edit_text(left_), edit_text(bottom_), edit_text(right_)};
  if (!form_.Check(typed)) return;
  QDialog::accept();
  form_.OnOK(typed);
}

// ---- Rescale Layer ----

RescaleLayerDialog::RescaleLayerDialog(CMarboDoc& doc, QWidget* parent)
    : QDialog(parent), form_(doc) {
  setWindowTitle("Rescale Layer");
  auto* top = new QVBoxLayout(this);
  auto* box = new QGroupBox(this);
  auto* radios = new QVBoxLayout(box);
  methods_ = new QButtonGroup(this);
  const char* labels[] = {"Mode (dominant)", "Mean", "Lower left corner",
                          "Random", "Minimum", "Maximum"};
  for (int i = 0; i < 6; ++i) {
    auto* radio = new QRadioButton(labels[i], box);
    methods_->addButton(radio, i);
    radios->addWidget(radio);
  }
  top->addWidget(box);
  auto* form = new QFormLayout;
  form->addRow("Scale Factor 1:", factor_ = number_edit(this, "Scale Factor 1:"));
  form->addRow("Min Value for Mean", threshold_ = number_edit(this, "Min Value for Mean"));
  top->addLayout(form);
  top->addWidget(ok_cancel(this));
  const RescaleLayerFields f = form_.OnInitDialog();
  methods_->button(f.method)->setChecked(true);
  factor_->setText(qtext(f.factor));
  threshold_->setText(qtext(f.threshold));
}

void RescaleLayerDialog::accept() {
  RescaleLayerFields typed;
  typed.method = methods_->checkedId() < 0 ? 5 : methods_->checkedId();
  typed.factor = edit_text(factor_);
  typed.threshold = edit_text(threshold_);
  if (!form_.Check(typed)) return;
  QDialog::accept();
  form_.OnOK(typed);
}

// ---- New Layer ----

NewLayerDialog::NewLayerDialog(CMarboApp& app, CRasterDoc* base, QWidget* parent)
    : QDialog(parent), form_(app, base, *this) {
  setWindowTitle("New Layer");
  auto* top = new QVBoxLayout(this);
  auto* dims = new QGroupBox("Dimensions", this);
  auto* dimsForm = new QFormLayout(dims);
  dimsForm->addRow("Rows", rows_ = number_edit(dims, "Rows"));
  dimsForm->addRow("Cols", cols_ = number_edit(dims, "Cols"));
  auto* range = new QGroupBox("Value Range", this);
  auto* rangeForm = new QFormLayout(range);
  rangeForm->addRow("Min", min_ = number_edit(range, "Min"));
  rangeForm->addRow("Max", max_ = number_edit(range, "Max"));
  auto* sizes = new QHBoxLayout;
  sizes->addWidget(dims);
  sizes->addWidget(range);
  top->addLayout(sizes);
  auto* floats = new QGroupBox("Floating Point", this);
  auto* floatRow = new QHBoxLayout(floats);
  float32_ = new QRadioButton("32 bit", floats);
  float64_ = new QRadioButton("64 bit", floats);
  floats_ = new QButtonGroup(this);
  floats_->setExclusive(false);  // neither checked: integer cells
  floats_->addButton(float32_, 1);
  floats_->addButton(float64_, 2);
  connect(floats_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) (id == 1 ? float64_ : float32_)->setChecked(false);
  });
  floatRow->addWidget(float32_);
  floatRow->addWidget(float64_);
  top->addWidget(floats);
  auto* named = new QFormLayout;
  named->addRow("Name:", name_ = new QLineEdit(this));
  name_->setObjectName("Name:");
  base_ = new QComboBox(this);
  base_->setObjectName("Get Size form Layer:");
  named->addRow("Get Size form Layer:", base_);
  top->addLayout(named);
  top->addWidget(ok_cancel(this));
  connect(base_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_ && index >= 0) form_.OnSelchangeBaseLayer(base_->itemText(index).toStdString());
  });
  form_.OnInitDialog();
}

void NewLayerDialog::Show(const NewLayerFields& f) {
  rows_->setText(qtext(f.rows));
  cols_->setText(qtext(f.cols));
  min_->setText(qtext(f.min));
  max_->setText(qtext(f.max));
  float32_->setChecked(f.floatKind == 1);
  float64_->setChecked(f.floatKind == 2);
  const QString chosen = base_->currentText();
  filling_ = true;
  base_->clear();
  for (const std::string& name : f.layers) base_->addItem(qtext(name));
  base_->setCurrentIndex(base_->findText(chosen));
  filling_ = false;
}

void NewLayerDialog::accept() {
  NewLayerFields typed;
  typed.rows = edit_text(rows_);
  typed.cols = edit_text(cols_);
  typed.min = edit_text(min_);
  typed.max = edit_text(max_);
  typed.name = edit_text(name_);
  typed.floatKind = float32_->isChecked() ? 1 : float64_->isChecked() ? 2 : 0;
  if (!form_.Check(typed)) return;
  QDialog::accept();
  created_ = form_.OnOK(typed);
}

// ---- Set Document Name ----

NameDialog::NameDialog(CVornDoc& doc, QWidget* parent) : QDialog(parent), form_(doc) {
  setWindowTitle("Set Document Name");
  auto* top = new QVBoxLayout(this);
  name_ = new QLineEdit(this);
  name_->setObjectName("name");
  name_->setMinimumWidth(220);
  top->addWidget(name_);
  top->addWidget(ok_cancel(this));
  name_->setText(qtext(form_.OnInitDialog()));
}

void NameDialog::accept() {
  form_.OnOK(edit_text(name_));
  QDialog::accept();
}
