#include "gui/dialogs/vr_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "gui/dialogs/dialog_widgets.h"

namespace {

// The statistics rows in the order of VrStat: group, label and the object names' stem.
struct StatRow {
  int group;  // 0 the counts of the pattern, 1 distance influence, 2 density influence
  const char* label;
};
constexpr StatRow kStatRows[kVrStatCount] = {{0, "Harvested"},
                                             {0, "Retained"},
                                             {1, "0.0-0.25 Tree Height"},
                                             {1, "0.25-0.5 Tree Height"},
                                             {1, "0.5-0.75 Tree Height"},
                                             {1, "0.75-1.0 Tree Height"},
                                             {1, "Uninfluenced"},
                                             {2, "36-100%"},
                                             {2, "16-35%"},
                                             {2, "6-15%"},
                                             {2, "1-5%"},
                                             {2, "0%"}};

QLineEdit* shown_edit(QWidget* parent, const QString& name) {
  auto* e = number_edit(parent, name.toUtf8().constData(), 90);
  e->setReadOnly(true);
  return e;
}

}  // namespace

VrDialog::VrDialog(CMarboModel& simulation, QWidget* parent)
    : QDialog(parent), form_(simulation, *this) {
  setWindowTitle("Variable Retention Pattern Generator");
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  top->addLayout(left);

  auto* size = new QGridLayout;
  auto edit = [&](const char* label, int row, int col) {
    size->addWidget(new QLabel(label, this), row, col);
    QLineEdit* e = number_edit(this, label, 90);
    size->addWidget(e, row, col + 1);
    return e;
  };
  width_ = edit("Width", 0, 0);
  height_ = edit("Height", 0, 2);
  treeHeight_ = edit("Tree Height (in cells)", 1, 0);
  centringRow_ = edit("Centring Row", 2, 0);
  centringCol_ = edit("Col", 2, 2);
  left->addLayout(size);

  auto* sliders = new QGridLayout;
  const struct {
    const char* label;
    const char* slider;
    int minimum;
  } pairRows[kPairs] = {{"Percent Retention", "RetentionSlider", 0},
                        {"Centre Bias", "CentringSlider", -100},
                        {"North Bias", "NorthingSlider", -100},
                        {"Distribution", "DistributionSlider", -100},
                        {"Contagion", "ContagionSlider", -100}};
  for (int i = 0; i < kPairs; ++i) {
    sliders->addWidget(new QLabel(pairRows[i].label, this), i, 0);
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(pairRows[i].slider);
    s->setRange(pairRows[i].minimum, 100);
    s->setMinimumWidth(160);
    sliders->addWidget(s, i, 1);
    QLineEdit* e = number_edit(this, pairRows[i].label, 90);
    sliders->addWidget(e, i, 2);
    pairs_[i] = {e, s};
  }
  left->addLayout(sliders);

  auto* matrixBox = new QGroupBox("Matrix", this);
  auto* matrixRow = new QHBoxLayout(matrixBox);
  matrix_ = new QButtonGroup(this);
  const char* const kMatrix[] = {"Ignore", "Forested", "Harvested"};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(kMatrix[i], matrixBox);
    matrix_->addButton(radio, i);
    matrixRow->addWidget(radio);
  }
  left->addWidget(matrixBox);

  auto* buttons = new QHBoxLayout;
  auto* generate = new QPushButton("GENERATE", this);
  auto* compute = new QPushButton("ComputeStats", this);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addWidget(generate);
  buttons->addWidget(compute);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  left->addLayout(buttons);
  left->addStretch(1);

  auto* output = new QGroupBox("Output Statistics", this);
  auto* out = new QVBoxLayout(output);
  QGridLayout* grids[3];
  const char* const kGroups[] = {nullptr, "Uncut Neighbour Distance Influence",
                                 "Uncut Neighbour Density Influence"};
  for (int g = 0; g < 3; ++g) {
    grids[g] = new QGridLayout;
    if (g == 0) {
      out->addLayout(grids[g]);
    } else {
      auto* box = new QGroupBox(kGroups[g], output);
      box->setLayout(grids[g]);
      out->addWidget(box);
    }
    grids[g]->addWidget(new QLabel("Number", output), 0, 1);
    grids[g]->addWidget(new QLabel("Proportion", output), 0, 2);
  }
  for (int i = 0; i < kVrStatCount; ++i) {
    QGridLayout* grid = grids[kStatRows[i].group];
    const int row = grid->rowCount();
    const QString label = kStatRows[i].label;
    grid->addWidget(new QLabel(label, output), row, 0);
    grid->addWidget(number_[i] = shown_edit(output, label + " Number"), row, 1);
    grid->addWidget(proportion_[i] = shown_edit(output, label + " Proportion"), row, 2);
  }
  auto* indexes = new QGridLayout;
  indexes->addWidget(new QLabel("Influence Index: on Harvested", output), 0, 0);
  indexes->addWidget(influenceHarvested_ = shown_edit(output, "Influence Index: on Harvested"), 0,
                     1);
  indexes->addWidget(new QLabel("on Retained", output), 1, 0);
  indexes->addWidget(influenceRetained_ = shown_edit(output, "on Retained"), 1, 1);
  out->insertLayout(1, indexes);
  top->addWidget(output);

  connect(generate, &QPushButton::clicked, this, [this] { form_.OnGenerate(); });
  connect(compute, &QPushButton::clicked, this, [this] { form_.OnComputeStats(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  form_.OnInitDialog();
}

void VrDialog::Show(const VrFields& f) {
  width_->setText(qtext(f.width));
  height_->setText(qtext(f.height));
  treeHeight_->setText(qtext(f.treeHeight));
  centringRow_->setText(qtext(f.centringRow));
  centringCol_->setText(qtext(f.centringCol));
  const std::string* edits[kPairs] = {&f.retention, &f.centring, &f.northing, &f.distribution,
                                      &f.contagion};
  const int positions[kPairs] = {f.retentionSlider, f.centringSlider, f.northingSlider,
                                 f.distributionSlider, f.contagionSlider};
  for (int i = 0; i < kPairs; ++i) {
    pairs_[i].edit->setText(qtext(*edits[i]));
    pairs_[i].slider->setValue(positions[i]);
  }
  // No radio checked for a matrix type outside the three.
  matrix_->setExclusive(false);
  for (QAbstractButton* b : matrix_->buttons()) b->setChecked(matrix_->id(b) == f.matrixType);
  matrix_->setExclusive(true);
  for (int i = 0; i < kVrStatCount; ++i) {
    number_[i]->setText(qtext(f.stats[i].number));
    proportion_[i]->setText(qtext(f.stats[i].proportion));
  }
  influenceHarvested_->setText(qtext(f.influenceHarvested));
  influenceRetained_->setText(qtext(f.influenceRetained));
}

VrFields VrDialog::Read() const {
  VrFields f;
  f.width = edit_text(width_);
  f.height = edit_text(height_);
  f.treeHeight = edit_text(treeHeight_);
  f.centringRow = edit_text(centringRow_);
  f.centringCol = edit_text(centringCol_);
  std::string* edits[kPairs] = {&f.retention, &f.centring, &f.northing, &f.distribution,
                                &f.contagion};
  int* positions[kPairs] = {&f.retentionSlider, &f.centringSlider, &f.northingSlider,
                            &f.distributionSlider, &f.contagionSlider};
  for (int i = 0; i < kPairs; ++i) {
    *edits[i] = edit_text(pairs_[i].edit);
    *positions[i] = pairs_[i].slider->value();
  }
  f.matrixType = matrix_->checkedId();
  return f;
}
