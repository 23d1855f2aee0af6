/*
 * Builds the site-specific model dialog in a plain or a dynamic variant and hands its clicks and
 * list choices to form_. Data moves in whole SiteFields records: Show writes one into the widgets
 * and Read collects one from them, with fields_ handling the shared part. The dynamic variant adds
 * the output frequency row, which the other methods test for through dynamic_. The form's
 * initialisation runs last, when the widgets it may need exist.
 */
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
  top->addLayout(fields_.Size(this));
  auto* ceRow = new QHBoxLayout;
  ceRow->addWidget(new QLabel("Cell Expression Filename (.ce)", this));
  cellExprFile_ = new QLineEdit(this);
  cellExprFile_->setObjectName("Cell Expression Filename (.ce)");
  ceRow->addWidget(cellExprFile_, 1);
  top->addLayout(ceRow);

  top->addWidget(fields_.Features(this, dynamic ? "Features 7+" : "Feature 7"));
  top->addLayout(fields_.Switches(this, {&PatternFields::colourDisplay,
                                         &PatternFields::useContagion, &PatternFields::oldModel}));
  QGroupBox* contagionBox = fields_.Contagion(this);
  // The scale goes into the grid of the contagion box, so fields_.Contagion has to run first.
  if (!dynamic)
    fields_.contagionGrid->addWidget(
        new QLabel("-1                      0                      1", contagionBox), 1, 0);
  top->addWidget(contagionBox);

  auto* lists = new QGridLayout;
  auto* variables = new DropdownCombo(this);
  // Runs just before the list opens, giving the form a chance to refresh the variables.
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
  // The three pointers set here stay null in the plain variant.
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
  const ModelFileRow file = fields_.FileRow(this);
  top->addLayout(file.layout);
  // kStretch takes up space but yields no button, so index 0 is Setup or GENERATE and index 1 is
  // Cancel.
  const ButtonRow buttons = button_row(this, {kStretch, dynamic ? "Setup" : "GENERATE", "Cancel"});
  QPushButton *go = buttons[0], *cancel = buttons[1];
  top->addLayout(buttons.layout);

  if (dynamic) {
    connect(go, &QPushButton::clicked, this, [this] {
      form_.OnSetup();
      // The dialog's result is Rejected after Setup as well, so a caller cannot tell Setup from
      // Cancel by it. GENERATE, below, does not close the dialog from here.
      QDialog::reject();  // closes without the dialog's own cancel
    });
  } else {
    connect(go, &QPushButton::clicked, this, [this] { form_.OnGenerate(); });
  }
  connect(cancel, &QPushButton::clicked, this, &SiteDialog::reject);
  connect(file.load, &QPushButton::clicked, this, [this] { form_.OnLoadFromFile(); });
  connect(file.save, &QPushButton::clicked, this, [this] { form_.OnSaveToFile(); });
  // activated reports the user's choices, so refilling the combos in Show does not call back into
  // the form.
  connect(variables_, &QComboBox::activated, this, [this](int i) { form_.SelectVariable(i); });
  connect(views_, &QComboBox::activated, this, [this](int i) { form_.SelectView(i); });
  // Has to stay last: the form may call Show or Read, which use the widgets and, in the dynamic
  // variant, the frequency row.
  form_.OnInitDialog();
}

void SiteDialog::Show(const SiteFields& f) {
  filling_ = true;
  fields_.Show(f);
  cellExprFile_->setText(qtext(f.cellExprFile));
  fill_combo(variables_, f.variables);
  fill_combo(views_, f.views);
  if (dynamic_) {
    freqMinor_->setText(qtext(f.freqMinor));
    freqMajor_->setText(qtext(f.freqMajor));
    units_->setText(qtext(f.unitsLabel));
  }
  filling_ = false;
}

// The combo boxes are not read: the form learns of choices through SelectVariable and SelectView.
// In the plain variant the frequency and unit fields keep their defaults.
SiteFields SiteDialog::Read() const {
  SiteFields f;
  fields_.Read(f);
  f.cellExprFile = edit_text(cellExprFile_);
  if (dynamic_) {
    f.freqMinor = edit_text(freqMinor_);
    f.freqMajor = edit_text(freqMajor_);
    f.unitsLabel = units_->text().toStdString();
  }
  return f;
}

// Cancel, Escape and the close box all end here, so the form hears of each of them before the
// dialog hides.
void SiteDialog::reject() {
  form_.OnCancel();
  QDialog::reject();
}
