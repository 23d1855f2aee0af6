#include "gui/dialogs/fractal_dialog.h"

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

FractalDialog::FractalDialog(CMarboDoc& doc, CFractalModel& model, QWidget* parent)
    : QDialog(parent), form_(doc, model, *this) {
  setWindowTitle("Generate Fractal Models");
  setModal(true);
  buildWidgets();
  form_.Refresh();
}

void FractalDialog::buildWidgets() {
  auto* size = new QGridLayout;
  auto edit = [&](QGridLayout* grid, const char* label, int row, int col) {
    auto* e = new QLineEdit(this);
    e->setObjectName(label);
    e->setMaximumWidth(90);
    grid->addWidget(new QLabel(label, this), row, col);
    grid->addWidget(e, row, col + 1);
    return e;
  };
  width_ = edit(size, "Width", 0, 0);
  height_ = edit(size, "Height", 0, 2);
  features_ = edit(size, "Number of Features", 1, 0);
  minFeature_ = edit(size, "Minimum Feature", 1, 2);

  auto* sliders = new QGridLayout;
  auto slider = [&](const char* label, int row) {
    auto* sl = new QSlider(Qt::Horizontal, this);
    sl->setObjectName(label);
    sl->setRange(0, 100);
    sl->setMinimumWidth(200);
    sliders->addWidget(new QLabel(label, this), row, 0);
    sliders->addWidget(sl, row, 1);
    return sl;
  };
  degree_ = slider("Fractal Degree", 0);
  ratio_ = slider("Fractal Ratio", 1);
  threshold_ = slider("Concavity Threshold", 2);
  slope_ = slider("Concavity Slope", 3);

  reseed_ = new QCheckBox("Reseed", this);
  colourDisplay_ = new QCheckBox("Colour Display", this);
  randomTriangulation_ = new QCheckBox("Random Triangulation", this);
  auto* checks = new QHBoxLayout;
  for (QCheckBox* c : {reseed_, colourDisplay_, randomTriangulation_}) checks->addWidget(c);

  auto* pointsBox = new QGroupBox(this);
  auto* points = new QGridLayout(pointsBox);
  pointRow_ = edit(points, "Row", 0, 0);
  pointCol_ = edit(points, "Col", 0, 2);
  pointValue_ = edit(points, "Value", 0, 4);
  auto* add = new QPushButton("Add Control Point", this);
  auto* clear = new QPushButton("Clear Control Points", this);
  points->addWidget(add, 1, 0, 1, 3);
  points->addWidget(clear, 1, 3, 1, 3);

  auto* fileRow = new QHBoxLayout;
  auto* load = new QPushButton("Load from File", this);
  modelFile_ = new QLineEdit(this);
  modelFile_->setObjectName("Model File");
  fileRow->addWidget(load);
  fileRow->addWidget(modelFile_, 1);

  auto* buttons = new QHBoxLayout;
  auto* generate = new QPushButton("GENERATE", this);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addStretch(1);
  buttons->addWidget(generate);
  buttons->addWidget(cancel);

  auto* top = new QVBoxLayout(this);
  top->addLayout(size);
  top->addLayout(sliders);
  top->addLayout(checks);
  top->addWidget(pointsBox);
  top->addLayout(fileRow);
  top->addLayout(buttons);

  connect(generate, &QPushButton::clicked, this, [this] { form_.OnGenerate(); });
  connect(add, &QPushButton::clicked, this, [this] { form_.OnAddControlPoint(); });
  connect(clear, &QPushButton::clicked, this, [this] { form_.OnClearControlPoints(); });
  connect(load, &QPushButton::clicked, this, [this] { form_.OnLoadFromFile(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void FractalDialog::Show(const FractalFields& f) {
  width_->setText(qtext(f.width));
  height_->setText(qtext(f.height));
  features_->setText(qtext(f.features));
  minFeature_->setText(qtext(f.minFeature));
  degree_->setValue(f.degreeSlider);
  ratio_->setValue(f.ratioSlider);
  threshold_->setValue(f.thresholdSlider);
  slope_->setValue(f.slopeSlider);
  reseed_->setChecked(f.reseed);
  colourDisplay_->setChecked(f.colourDisplay);
  randomTriangulation_->setChecked(f.randomTriangulation);
  pointRow_->setText(qtext(f.pointRow));
  pointCol_->setText(qtext(f.pointCol));
  pointValue_->setText(qtext(f.pointValue));
  modelFile_->setText(qtext(f.modelFile));
}

FractalFields FractalDialog::Read() const {
  FractalFields f;
  f.width = edit_text(width_);
  f.height = edit_text(height_);
  f.features = edit_text(features_);
  f.minFeature = edit_text(minFeature_);
  f.degreeSlider = degree_->value();
  f.ratioSlider = ratio_->value();
  f.thresholdSlider = threshold_->value();
  f.slopeSlider = slope_->value();
  f.reseed = reseed_->isChecked();
  f.colourDisplay = colourDisplay_->isChecked();
  f.randomTriangulation = randomTriangulation_->isChecked();
  f.pointRow = edit_text(pointRow_);
  f.pointCol = edit_text(pointCol_);
  f.pointValue = edit_text(pointValue_);
  f.modelFile = edit_text(modelFile_);
  return f;
}
