/*
 * Lets the user set up and generate neutral models in a window that stays open beside the others.
 * A PatternFieldGroup builds and copies most of the fields, and the dialog adds the exact
 * proportions box. Buttons go straight to the form, which reads and writes the widgets through
 * Read and Show and ends the window through Close.
 */
#include "gui/dialogs/neutral_dialog.h"

#include "gui/dialogs/dialog_widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

NeutralDialog::NeutralDialog(CMarboDoc& doc, CNeutralModel& model, QWidget* parent)
    : QDialog(parent), form_(doc, model, *this) {
  setWindowTitle("Generate Neutral Models");
  setModal(false);
  buildWidgets();
  // Needs the widgets, which Show and Read use without a check.
  form_.Refresh();
}

void NeutralDialog::buildWidgets() {
  QGridLayout* size = fields_.Size(this);
  QGroupBox* abundanceBox = fields_.Features(this, "Feature 7");
  QHBoxLayout* checks = fields_.Switches(
      this, {&PatternFields::colourDisplay, &PatternFields::oldModel, &PatternFields::useContagion});
  exactProportions_ = new QCheckBox("Exact Proportions", this);
  checks->addWidget(exactProportions_);

  QGroupBox* contagionBox = fields_.Contagion(this);
  // The slider and contagionGrid are used only after Contagion has been called, so these lines
  // must stay below it.
  fields_.contagionSlider->setObjectName("Contagion slider");
  fields_.contagionSlider->setMinimumWidth(160);
  auto* scale = new SliderScale("-1                        0                       1",
                                fields_.contagionSlider, contagionBox);
  scale->setObjectName("Contagion scale");
  fields_.contagionGrid->addWidget(scale, 1, 0);

  const ModelFileRow file = fields_.FileRow(this);
  const ButtonRow buttons = button_row(this, {kStretch, "GENERATE", "Cancel"});

  auto* top = new QVBoxLayout(this);
  top->addLayout(size);
  top->addWidget(abundanceBox);
  top->addLayout(checks);
  top->addWidget(contagionBox);
  top->addLayout(file.layout);
  top->addLayout(buttons.layout);

  connect(buttons[0], &QPushButton::clicked, this, [this] { form_.OnGenerate(); });
  connect(file.load, &QPushButton::clicked, this, [this] { form_.OnLoadFromFile(); });
  connect(file.save, &QPushButton::clicked, this, [this] { form_.OnSaveToFile(); });
  connect(buttons[1], &QPushButton::clicked, this, [this] { reject(); });
}

void NeutralDialog::Show(const NeutralFields& f) {
  fields_.Show(f);
  exactProportions_->setChecked(f.exactProportions);
}

NeutralFields NeutralDialog::Read() const {
  NeutralFields f;
  fields_.Read(f);
  f.exactProportions = exactProportions_->isChecked();
  return f;
}

// A second call does nothing. Deletion waits for the event loop, so a form method that calls Close
// still returns into a living form, which is a member of this window.
void NeutralDialog::Close() {
  if (closing_) return;
  closing_ = true;
  hide();
  deleteLater();
}

// The base reject is not called, so the window stays visible unless Close is called.
void NeutralDialog::reject() { form_.OnCancel(); }
