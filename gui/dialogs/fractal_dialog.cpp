/*
 * Builds the fractal model dialog and carries values between its widgets and a FractalFields
 * struct. buildWidgets() binds the edits, sliders, check boxes and file name to struct members
 * once; after that Show() and Read() pass whole structs through those bindings. Button clicks go
 * to the form, which was given this dialog as its view. The widgets therefore have to be built
 * before the constructor asks the form to refresh.
 */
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
  using F = FractalFields;
  auto* size = new QGridLayout;
  fields_.grid(size, this,
               {{"Width", 0, 0}, {"Height", 0, 2}, {"Number of Features", 1, 0},
                {"Minimum Feature", 1, 2}},
               {&F::width, &F::height, &F::features, &F::minFeature});

  auto* sliders = new QGridLayout;
  const struct {
    const char* label;
    int F::*field;
  } kSliders[] = {{"Fractal Degree", &F::degreeSlider},
                  {"Fractal Ratio", &F::ratioSlider},
                  {"Concavity Threshold", &F::thresholdSlider},
                  {"Concavity Slope", &F::slopeSlider}};
  // The bound 4 has to match the number of kSliders entries; the index also serves as the grid
  // row.
  for (int row = 0; row < 4; ++row) {
    QSlider* slider = fields_.slider(new QSlider(Qt::Horizontal, this), kSliders[row].field);
    slider->setObjectName(kSliders[row].label);
    // QSlider clamps values to its range and its default maximum is 99, so without this line a
    // value of 100 would be stored as 99.
    slider->setRange(0, 100);
    slider->setMinimumWidth(200);
    sliders->addWidget(new QLabel(kSliders[row].label, this), row, 0);
    sliders->addWidget(slider, row, 1);
  }

  auto* checks = new QHBoxLayout;
  checks->addWidget(fields_.check(new QCheckBox("Reseed", this), &F::reseed));
  checks->addWidget(fields_.check(new QCheckBox("Colour Display", this), &F::colourDisplay));
  checks->addWidget(
      fields_.check(new QCheckBox("Random Triangulation", this), &F::randomTriangulation));

  auto* pointsBox = new QGroupBox(this);
  auto* points = new QGridLayout(pointsBox);
  fields_.grid(points, this, {{"Row", 0, 0}, {"Col", 0, 2}, {"Value", 0, 4}},
               {&F::pointRow, &F::pointCol, &F::pointValue});
  auto* add = new QPushButton("Add Control Point", this);
  auto* clear = new QPushButton("Clear Control Points", this);
  // Add takes columns 0 to 2 and Clear columns 3 to 5. Both buttons were created with the dialog
  // as parent and move to pointsBox when its layout takes them.
  points->addWidget(add, 1, 0, 1, 3);
  points->addWidget(clear, 1, 3, 1, 3);

  const ModelFileRow file = model_file_row(this, false);
  fields_.text(file.file, &F::modelFile);
  // kStretch does not count as a button: in the connections below buttons[0] is GENERATE and
  // buttons[1] is Cancel.
  const ButtonRow buttons = button_row(this, {kStretch, "GENERATE", "Cancel"});

  auto* top = new QVBoxLayout(this);
  top->addLayout(size);
  top->addLayout(sliders);
  top->addLayout(checks);
  top->addWidget(pointsBox);
  top->addLayout(file.layout);
  top->addLayout(buttons.layout);

  // This connection does not call accept(); of the five, only Cancel ends the dialog directly.
  connect(buttons[0], &QPushButton::clicked, this, [this] { form_.OnGenerate(); });
  connect(add, &QPushButton::clicked, this, [this] { form_.OnAddControlPoint(); });
  connect(clear, &QPushButton::clicked, this, [this] { form_.OnClearControlPoints(); });
  connect(file.load, &QPushButton::clicked, this, [this] { form_.OnLoadFromFile(); });
  connect(buttons[1], &QPushButton::clicked, this, &QDialog::reject);
}

void FractalDialog::Show(const FractalFields& f) { fields_.Show(f); }

FractalFields FractalDialog::Read() const {
  // Starts from a default struct, so a member without a binding comes back with its default value.
  FractalFields f;
  fields_.Read(f);
  return f;
}
