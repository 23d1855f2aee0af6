#include "gui/dialogs/site_dialog.h"

#include "gui/dialogs/dialog_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <functional>

SiteDialog::SiteDialog(CMarboApp& app, CMarboDoc& doc, CDynamicSiteModel& model,
                       CMarboModel& simulation, bool dynamic, QWidget* parent)
    : QDialog(parent), dynamic_(dynamic), form_(app, doc, model, simulation, dynamic, *this) {
  setWindowTitle(dynamic ? "Dynamic Site Specific Model Generation"
                         : "Generate Site Specific Models");
  auto* top = new QVBoxLayout(this);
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
  top->addLayout(size);
  auto* ceRow = new QHBoxLayout;
  ceRow->addWidget(new QLabel("Cell Expression Filename (.ce)", this));
  cellExprFile_ = new QLineEdit(this);
  cellExprFile_->setObjectName("Cell Expression Filename (.ce)");
  ceRow->addWidget(cellExprFile_, 1);
  top->addLayout(ceRow);

  top->addWidget(abundances_.Build(this, dynamic ? "Features 7+" : "Feature 7"));
  auto* checks = new QHBoxLayout;
  checks->addWidget(colourDisplay_ = new QCheckBox("Colour Display", this));
  checks->addWidget(useContagion_ = new QCheckBox("Use Contagion", this));
  checks->addWidget(oldModel_ = new QCheckBox("Use Old Model", this));
  top->addLayout(checks);
  auto* contagionBox = new QGroupBox("Contagion", this);
  auto* cgrid = new QGridLayout(contagionBox);
  contagionSlider_ = new QSlider(Qt::Horizontal, contagionBox);
  contagionSlider_->setRange(0, 100);
  contagion_ = new QLineEdit(contagionBox);
  contagion_->setObjectName("Contagion");
  contagion_->setMaximumWidth(90);
  cgrid->addWidget(contagionSlider_, 0, 0);
  cgrid->addWidget(contagion_, 0, 1);
  if (!dynamic)
    cgrid->addWidget(new QLabel("-1                      0                      1", contagionBox),
                     1, 0);
  top->addWidget(contagionBox);

  auto* lists = new QGridLayout;
  auto* variables = new DropdownCombo(this);
  variables->beforePopup = [this] { form_.OnDropdownVariables(); };
  variables_ = variables;
  variables_->setObjectName("Variables");
  views_ = new QComboBox(this);
  views_->setObjectName("Viewnames");
  lists->addWidget(new QLabel("Variables", this), 0, 0);
  lists->addWidget(variables_, 0, 1);
  lists->addWidget(new QLabel("Viewnames", this), 1, 0);
  lists->addWidget(views_, 1, 1);
  top->addLayout(lists);
  if (dynamic) {
    auto* freq = new QHBoxLayout;
    freq->addWidget(new QLabel("Output Frequency", this));
    freq->addWidget(freqMinor_ = new QLineEdit(this));
    freq->addWidget(freqMajor_ = new QLineEdit(this));
    freqMinor_->setObjectName("Output Frequency minor");
    freqMajor_->setObjectName("Output Frequency major");
    freq->addWidget(units_ = new QLabel("Days          Years", this));
    top->addLayout(freq);
  }
  auto* fileRow = new QHBoxLayout;
  auto* load = new QPushButton("Load from File", this);
  auto* save = new QPushButton("Save to File", this);
  modelFile_ = new QLineEdit(this);
  modelFile_->setObjectName("Model File");
  fileRow->addWidget(load);
  fileRow->addWidget(save);
  fileRow->addWidget(modelFile_, 1);
  top->addLayout(fileRow);
  auto* buttons = new QHBoxLayout;
  auto* go = new QPushButton(dynamic ? "Setup" : "GENERATE", this);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addStretch(1);
  buttons->addWidget(go);
  buttons->addWidget(cancel);
  top->addLayout(buttons);

  if (dynamic) {
    connect(go, &QPushButton::clicked, this, [this] {
      form_.OnSetup();
      QDialog::reject();  // closes without the dialog's own cancel
    });
  } else {
    connect(go, &QPushButton::clicked, this, [this] { form_.OnGenerate(); });
  }
  connect(cancel, &QPushButton::clicked, this, &SiteDialog::reject);
  connect(load, &QPushButton::clicked, this, [this] { form_.OnLoadFromFile(); });
  connect(save, &QPushButton::clicked, this, [this] { form_.OnSaveToFile(); });
  connect(variables_, &QComboBox::activated, this, [this](int i) { form_.SelectVariable(i); });
  connect(views_, &QComboBox::activated, this, [this](int i) { form_.SelectView(i); });
  form_.OnInitDialog();
}

void SiteDialog::Show(const SiteFields& f) {
  filling_ = true;
  width_->setText(qtext(f.width));
  height_->setText(qtext(f.height));
  features_->setText(qtext(f.features));
  minFeature_->setText(qtext(f.minFeature));
  startPoints_->setText(qtext(f.startPoints));
  cellExprFile_->setText(qtext(f.cellExprFile));
  abundances_.Show(f.abundance, f.abundanceSlider);
  colourDisplay_->setChecked(f.colourDisplay);
  useContagion_->setChecked(f.useContagion);
  oldModel_->setChecked(f.oldModel);
  contagion_->setText(qtext(f.contagion));
  contagionSlider_->setValue(f.contagionSlider);
  fill_combo(variables_, f.variables);
  fill_combo(views_, f.views);
  modelFile_->setText(qtext(f.modelFile));
  if (dynamic_) {
    freqMinor_->setText(qtext(f.freqMinor));
    freqMajor_->setText(qtext(f.freqMajor));
    units_->setText(qtext(f.unitsLabel));
  }
  filling_ = false;
}

SiteFields SiteDialog::Read() const {
  SiteFields f;
  f.width = edit_text(width_);
  f.height = edit_text(height_);
  f.features = edit_text(features_);
  f.minFeature = edit_text(minFeature_);
  f.startPoints = edit_text(startPoints_);
  f.cellExprFile = edit_text(cellExprFile_);
  abundances_.Read(f.abundance, f.abundanceSlider);
  f.colourDisplay = colourDisplay_->isChecked();
  f.useContagion = useContagion_->isChecked();
  f.oldModel = oldModel_->isChecked();
  f.contagion = edit_text(contagion_);
  f.contagionSlider = contagionSlider_->value();
  f.modelFile = edit_text(modelFile_);
  if (dynamic_) {
    f.freqMinor = edit_text(freqMinor_);
    f.freqMajor = edit_text(freqMajor_);
    f.unitsLabel = units_->text().toStdString();
  }
  return f;
}

void SiteDialog::reject() {
  form_.OnCancel();
  QDialog::reject();
}
