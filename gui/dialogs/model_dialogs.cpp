#include "gui/dialogs/model_dialogs.h"

#include "gui/dialogs/dialog_widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <functional>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {


QComboBox* combo(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setMinimumWidth(200);
  return c;
}

}  // namespace

// ---- Setup Marbo Models ----

MarboSetupDialog::MarboSetupDialog(CMarboApp& app, CMarboModel& model, QWidget* parent)
    : QDialog(parent), form_(app, model, *this) {
  setWindowTitle("Setup Marbo Models");
  auto* top = new QVBoxLayout(this);

  auto* size = new QGridLayout;
  size->addWidget(new QLabel("Width", this), 0, 0);
  size->addWidget(width_ = number_edit(this, "Width"), 0, 1);
  size->addWidget(new QLabel("Height", this), 0, 2);
  size->addWidget(height_ = number_edit(this, "Height"), 0, 3);
  size->addWidget(new QLabel("Output Frequency", this), 1, 0);
  size->addWidget(freqMinor_ = number_edit(this, "Output Frequency minor"), 1, 1);
  size->addWidget(freqMajor_ = number_edit(this, "Output Frequency major"), 1, 2);
  size->addWidget(units_ = new QLabel("Days          Years", this), 1, 3);
  top->addLayout(size);

  auto* events = new QGroupBox("Landscape Event Filenames:", this);
  auto* eventRow = new QHBoxLayout(events);
  eventRow->addWidget(events_ = combo(events, "Landscape Event Filenames:"), 1);
  eventRow->addWidget(useEvent_ = new QCheckBox("Use Event", events));
  eventRow->addWidget(debugEvent_ = new QCheckBox("Debug Event", events));
  top->addWidget(events);

  auto* vars = new QFormLayout;
  auto* variables = new DropdownCombo(this);
  variables->setObjectName("Variables");
  variables->setMinimumWidth(200);
  variables->beforePopup = [this] { form_.OnDropdownVariables(); };
  vars->addRow("Variables", variables_ = variables);
  vars->addRow("Initial State Viewnames", initialViews_ = combo(this, "Initial State Viewnames"));
  vars->addRow("Output Viewnames", outputViews_ = combo(this, "Output Viewnames"));
  top->addLayout(vars);

  auto* file = new QHBoxLayout;
  auto* load = new QPushButton("Load from File", this);
  auto* save = new QPushButton("Save to File", this);
  file->addWidget(load);
  file->addWidget(save);
  file->addWidget(modelFile_ = number_edit(this, "Model File", 1000), 1);
  top->addLayout(file);

  auto* buttons = new QHBoxLayout;
  auto* setup = new QPushButton("Setup", this);
  setup->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addStretch(1);
  buttons->addWidget(setup);
  buttons->addWidget(cancel);
  top->addLayout(buttons);

  connect(setup, &QPushButton::clicked, this, [this] {
    if (form_.OnSetup()) QDialog::reject();  // ends without the dialog's own cancel
  });
  connect(cancel, &QPushButton::clicked, this, &MarboSetupDialog::reject);
  connect(load, &QPushButton::clicked, this, [this] { form_.OnLoadFromFile(); });
  connect(save, &QPushButton::clicked, this, [this] { form_.OnSaveToFile(); });
  auto onUse = [this] {
    if (!filling_) form_.OnUseDebugEvent(useEvent_->isChecked(), debugEvent_->isChecked());
  };
  connect(useEvent_, &QCheckBox::clicked, this, onUse);
  connect(debugEvent_, &QCheckBox::clicked, this, onUse);
  connect(events_, &QComboBox::activated, this, [this](int i) {
    form_.SelectEvent(i);
    form_.OnSelchangeEventFile();
  });
  connect(variables_, &QComboBox::activated, this,
          [this](int i) { form_.OnVariableChosen(i); });
  connect(initialViews_, &QComboBox::activated, this, [this](int i) {
    form_.SelectView(i);
    form_.OnSelchangeView();
  });
  connect(outputViews_, &QComboBox::activated, this, [this](int i) {
    form_.SelectOutputView(i);
    form_.OnSelchangeOutputView();
  });
  form_.OnInitDialog();
}

void MarboSetupDialog::Show(const MarboSetupFields& f) {
  filling_ = true;
  width_->setText(qtext(f.typed.width));
  height_->setText(qtext(f.typed.height));
  freqMinor_->setText(qtext(f.typed.freqMinor));
  freqMajor_->setText(qtext(f.typed.freqMajor));
  modelFile_->setText(qtext(f.typed.modelFile));
  units_->setText(qtext(f.unitsLabel));
  useEvent_->setChecked(f.useEvent);
  debugEvent_->setChecked(f.debugEvent);
  fill_combo(events_, f.events);
  fill_combo(variables_, f.variables);
  fill_combo(initialViews_, f.initialViews);
  fill_combo(outputViews_, f.outputViews);
  filling_ = false;
}

MarboSetupTyped MarboSetupDialog::Read() const {
  return {edit_text(width_), edit_text(height_), edit_text(freqMinor_), edit_text(freqMajor_), edit_text(modelFile_)};
}

void MarboSetupDialog::reject() {
  form_.OnCancel();
  QDialog::reject();
}

// ---- Output Control ----

OutputControlDialog::OutputControlDialog(CRasterDoc& doc, const CMarboModel& model,
                                         QWidget* parent)
    : QDialog(parent), form_(doc, model) {
  setWindowTitle("Output Control");
  const OutputControlFields f = form_.OnInitDialog();
  auto* top = new QVBoxLayout(this);
  auto* freq = new QHBoxLayout;
  freq->addWidget(new QLabel("Output frequency", this));
  freq->addWidget(freqMinor_ = number_edit(this, "Output frequency minor"));
  freq->addWidget(freqMajor_ = number_edit(this, "Output frequency major"));
  freq->addWidget(new QLabel(qtext(f.unitsLabel), this));
  top->addLayout(freq);
  top->addWidget(new QLabel("Filename Base or Directory", this));
  auto* baseRow = new QHBoxLayout;
  baseRow->addWidget(base_ = number_edit(this, "Filename Base or Directory", 2000), 1);
  auto* browse = new QPushButton("Browse for Directory", this);
  baseRow->addWidget(browse);
  top->addLayout(baseRow);
  auto* types = new QGroupBox("Output type", this);
  auto* grid = new QGridLayout(types);
  formats_ = new QButtonGroup(this);
  int i = 0;
  for (const OutputFormatChoice& c : kOutputFormatChoices) {
    auto* radio = new QRadioButton(c.text, types);
    formats_->addButton(radio, c.id);
    grid->addWidget(radio, i / 2, i % 2);
    ++i;
  }
  top->addWidget(types);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok);
  auto* stop = buttons->addButton("Stop Output", QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(stop, &QPushButton::clicked, this, [this] { form_.OnStopOutput(); });
  chooseFile = [this] {
    return QFileDialog::getSaveFileName(this, "Browse for Directory", "untitled");
  };
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString chosen = chooseFile();
    if (!chosen.isEmpty()) base_->setText(qtext(form_.OnBrowse(chosen.toStdString())));
  });
  freqMinor_->setText(qtext(f.freqMinor));
  freqMajor_->setText(qtext(f.freqMajor));
  base_->setText(qtext(f.base));
  formats_->button(f.format)->setChecked(true);
}

void OutputControlDialog::accept() {
  OutputControlFields typed;
  typed.freqMinor = edit_text(freqMinor_);
  typed.freqMajor = edit_text(freqMajor_);
  typed.base = edit_text(base_);
  typed.format = formats_->checkedId();
  QDialog::accept();
  form_.OnOK(typed);
}

// ---- Simulation Engine Priority ----

SimPriorityDialog::SimPriorityDialog(CSimControl& settings, QWidget* parent)
    : QDialog(parent), form_(settings) {
  setWindowTitle("Simulation Engine Priority");
  auto* top = new QVBoxLayout(this);
  choices_ = new QButtonGroup(this);
  for (const PriorityChoice& c : kPriorityChoices) {
    auto* radio = new QRadioButton(c.text, this);
    choices_->addButton(radio, c.id);
    top->addWidget(radio);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  top->addWidget(buttons);
  choices_->button(form_.OnInitDialog())->setChecked(true);
}

void SimPriorityDialog::accept() {
  QDialog::accept();
  form_.OnOK(choices_->checkedId());
}
