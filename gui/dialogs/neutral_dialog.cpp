#include "gui/dialogs/neutral_dialog.h"

#include "gui/dialogs/dialog_widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {


QSlider* percent_slider(QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(0, 100);
  slider->setMinimumWidth(160);
  return slider;
}

}  // namespace

NeutralDialog::NeutralDialog(CMarboDoc& doc, CNeutralModel& model, QWidget* parent)
    : QDialog(parent), form_(doc, model, *this) {
  setWindowTitle("Generate Neutral Models");
  setModal(false);
  buildWidgets();
  form_.Refresh();
}

void NeutralDialog::buildWidgets() {
  auto* size = new QGridLayout;
  auto edit = [&](const char* label, int row, int col) {
    auto* e = new QLineEdit(this);
    e->setObjectName(label);
    e->setMaximumWidth(90);
    size->addWidget(new QLabel(label, this), row, col);
    size->addWidget(e, row, col + 1);
    return e;
  };
  width_ = edit("Width", 0, 0);
  height_ = edit("Height", 0, 2);
  features_ = edit("Number of Features", 1, 0);
  minFeature_ = edit("Minimum Feature", 1, 2);
  startPoints_ = edit("Number of Start Points", 2, 0);

  QGroupBox* abundanceBox = abundances_.Build(this, "Feature 7");

  colourDisplay_ = new QCheckBox("Colour Display", this);
  oldModel_ = new QCheckBox("Use Old Model", this);
  useContagion_ = new QCheckBox("Use Contagion", this);
  exactProportions_ = new QCheckBox("Exact Proportions", this);
  auto* checks = new QHBoxLayout;
  for (QCheckBox* c : {colourDisplay_, oldModel_, useContagion_, exactProportions_})
    checks->addWidget(c);

  auto* contagionBox = new QGroupBox("Contagion", this);
  auto* cgrid = new QGridLayout(contagionBox);
  contagionSlider_ = percent_slider(contagionBox);
  contagionSlider_->setObjectName("Contagion slider");
  contagion_ = new QLineEdit(contagionBox);
  contagion_->setObjectName("Contagion");
  contagion_->setMaximumWidth(90);
  cgrid->addWidget(contagionSlider_, 0, 0);
  cgrid->addWidget(contagion_, 0, 1);
  auto* scale = new SliderScale("-1                        0                       1",
                                contagionSlider_, contagionBox);
  scale->setObjectName("Contagion scale");
  cgrid->addWidget(scale, 1, 0);

  auto* fileRow = new QHBoxLayout;
  auto* load = new QPushButton("Load from File", this);
  auto* save = new QPushButton("Save to File", this);
  modelFile_ = new QLineEdit(this);
  modelFile_->setObjectName("Model File");
  fileRow->addWidget(load);
  fileRow->addWidget(save);
  fileRow->addWidget(modelFile_, 1);

  auto* buttons = new QHBoxLayout;
  auto* generate = new QPushButton("GENERATE", this);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addStretch(1);
  buttons->addWidget(generate);
  buttons->addWidget(cancel);

  auto* top = new QVBoxLayout(this);
  top->addLayout(size);
  top->addWidget(abundanceBox);
  top->addLayout(checks);
  top->addWidget(contagionBox);
  top->addLayout(fileRow);
  top->addLayout(buttons);

  connect(generate, &QPushButton::clicked, this, [this] { form_.OnGenerate(); });
  connect(load, &QPushButton::clicked, this, [this] { form_.OnLoadFromFile(); });
  connect(save, &QPushButton::clicked, this, [this] { form_.OnSaveToFile(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void NeutralDialog::Show(const NeutralFields& f) {
  width_->setText(qtext(f.width));
  height_->setText(qtext(f.height));
  features_->setText(qtext(f.features));
  minFeature_->setText(qtext(f.minFeature));
  startPoints_->setText(qtext(f.startPoints));
  abundances_.Show(f.abundance, f.abundanceSlider);
  colourDisplay_->setChecked(f.colourDisplay);
  oldModel_->setChecked(f.oldModel);
  useContagion_->setChecked(f.useContagion);
  exactProportions_->setChecked(f.exactProportions);
  contagion_->setText(qtext(f.contagion));
  contagionSlider_->setValue(f.contagionSlider);
  modelFile_->setText(qtext(f.modelFile));
}

NeutralFields NeutralDialog::Read() const {
  NeutralFields f;
  f.width = edit_text(width_);
  f.height = edit_text(height_);
  f.features = edit_text(features_);
  f.minFeature = edit_text(minFeature_);
  f.startPoints = edit_text(startPoints_);
  abundances_.Read(f.abundance, f.abundanceSlider);
  f.colourDisplay = colourDisplay_->isChecked();
  f.oldModel = oldModel_->isChecked();
  f.useContagion = useContagion_->isChecked();
  f.exactProportions = exactProportions_->isChecked();
  f.contagion = edit_text(contagion_);
  f.contagionSlider = contagionSlider_->value();
  f.modelFile = edit_text(modelFile_);
  return f;
}

void NeutralDialog::Close() {
  if (closing_) return;
  closing_ = true;
  hide();
  deleteLater();
}

void NeutralDialog::reject() { form_.OnCancel(); }
