/*
 * Builds the window's widgets by hand and carries values between them and a VrFields record, while
 * the work behind the buttons belongs to form_. Inputs stand on the left and read-only statistics
 * on the right. The constructor connects the buttons and hands over to the form last, once there
 * are widgets to fill. From then on Show writes a whole record into the widgets and Read collects
 * the inputs back.
 */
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
// A row's position here is also its index in number_, proportion_ and VrFields::stats, so rows
// cannot be reordered on their own. For example "36-100%" is entry 7: it opens group 2 and shows
// stats[7].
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

// The UTF-8 copy of the name lives only until the number_edit call returns. Read-only stops
// typing, but setText from Show still works.
QLineEdit* shown_edit(QWidget* parent, const QString& name) {
  auto* e = number_edit(parent, name.toUtf8().constData(), 90);
  e->setReadOnly(true);
  return e;
}

}  // namespace

// form_ receives this object as its view while matrix_ and the influence edits are still unset, so
// Show and Read may be called only after the widgets below exist.
VrDialog::VrDialog(CMarboModel& simulation, QWidget* parent)
    : QDialog(parent), form_(simulation, *this) {
  setWindowTitle("Variable Retention Pattern Generator");
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  top->addLayout(left);

  using F = VrFields;
  auto* size = new QGridLayout;
  // Labels and members pair up by position: the third label, "Tree Height (in cells)", belongs to
  // treeHeight.
  fields_.grid(size, this,
               {{"Width", 0, 0}, {"Height", 0, 2}, {"Tree Height (in cells)", 1, 0},
                {"Centring Row", 2, 0}, {"Col", 2, 2}},
               {&F::width, &F::height, &F::treeHeight, &F::centringRow, &F::centringCol});
  left->addLayout(size);

  auto* sliders = new QGridLayout;
  // Each row ties one slider and one edit to two separate members of VrFields, the text and the
  // position.
  const struct {
    const char* label;
    const char* slider;
    int minimum;
    std::string F::*text;
    int F::*position;
  } pairRows[] = {
      {"Percent Retention", "RetentionSlider", 0, &F::retention, &F::retentionSlider},
      {"Centre Bias", "CentringSlider", -100, &F::centring, &F::centringSlider},
      {"North Bias", "NorthingSlider", -100, &F::northing, &F::northingSlider},
      {"Distribution", "DistributionSlider", -100, &F::distribution, &F::distributionSlider},
      {"Contagion", "ContagionSlider", -100, &F::contagion, &F::contagionSlider}};
  int row = 0;
  for (const auto& pair : pairRows) {
    sliders->addWidget(new QLabel(pair.label, this), row, 0);
    QSlider* s = fields_.slider(new QSlider(Qt::Horizontal, this), pair.position);
    s->setObjectName(pair.slider);
    // QSlider clamps to this range: a retention position of -20 would show as 0, while a bias of
    // -20 stays as it is.
    s->setRange(pair.minimum, 100);
    s->setMinimumWidth(160);
    sliders->addWidget(s, row, 1);
    // row moves on only here, after the label and the slider have used it.
    sliders->addWidget(fields_.text(number_edit(this, pair.label, 90), pair.text), row++, 2);
  }
  left->addLayout(sliders);

  auto* matrixBox = new QGroupBox("Matrix", this);
  auto* matrixRow = new QHBoxLayout(matrixBox);
  matrix_ = new QButtonGroup(this);
  const char* const kMatrix[] = {"Ignore", "Forested", "Harvested"};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(kMatrix[i], matrixBox);
    // The button's id is the matrixType value: 0 Ignore, 1 Forested, 2 Harvested. Show and Read
    // both rely on it.
    matrix_->addButton(radio, i);
    matrixRow->addWidget(radio);
  }
  left->addWidget(matrixBox);

  // kStretch takes no index among the buttons, so "Cancel" is buttons[2].
  const ButtonRow buttons = button_row(this, {"GENERATE", "ComputeStats", kStretch, "Cancel"});
  left->addLayout(buttons.layout);
  left->addStretch(1);

  auto* output = new QGroupBox("Output Statistics", this);
  auto* out = new QVBoxLayout(output);
  QGridLayout* grids[3];
  const char* const kGroups[] = {nullptr, "Uncut Neighbour Distance Influence",
                                 "Uncut Neighbour Density Influence"};
  // Group 0 lies directly in the output box and has no title, hence the null in kGroups; the other
  // two get a titled box each.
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
    // The headings occupy row 0, so the first statistic of a grid lands in row 1 and each one
    // added pushes the next a row down.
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
  // Position 1 puts the indexes between the untitled counts and the first titled box, which moves
  // down.
  out->insertLayout(1, indexes);
  top->addWidget(output);

  connect(buttons[0], &QPushButton::clicked, this, [this] { form_.OnGenerate(); });
  connect(buttons[1], &QPushButton::clicked, this, [this] { form_.OnComputeStats(); });
  connect(buttons[2], &QPushButton::clicked, this, &QDialog::reject);
  // This has to stay last, since the form may now fill the widgets through Show.
  form_.OnInitDialog();
}

void VrDialog::Show(const VrFields& f) {
  fields_.Show(f);
  // No radio checked for a matrix type outside the three.
  matrix_->setExclusive(false);
  // An exclusive group refuses to uncheck its checked button, so exclusivity is off during this
  // loop. With matrixType 5 no id matches and all three radios end up unchecked.
  for (QAbstractButton* b : matrix_->buttons()) b->setChecked(matrix_->id(b) == f.matrixType);
  matrix_->setExclusive(true);
  for (int i = 0; i < kVrStatCount; ++i) {
    number_[i]->setText(qtext(f.stats[i].number));
    proportion_[i]->setText(qtext(f.stats[i].proportion));
  }
  influenceHarvested_->setText(qtext(f.influenceHarvested));
  influenceRetained_->setText(qtext(f.influenceRetained));
}

// The statistics and influence indexes are not read back and keep what a new VrFields holds. With
// no radio checked, matrixType becomes -1.
VrFields VrDialog::Read() const {
  VrFields f;
  fields_.Read(f);
  f.matrixType = matrix_->checkedId();
  return f;
}
