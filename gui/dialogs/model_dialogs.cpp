/*
 * Puts three modal settings dialogs over their forms, which keep the logic while the dialogs hold
 * widgets. The setup dialog is a view: its form writes through Show and reads through Read, and
 * each choice in a combo or check box is passed on as it is made. The other two ask their form for
 * starting values once, in the constructor, and hand the result back from accept. Text edits are
 * tied to struct members by field bindings, so showing and reading use the same list of pairs.
 */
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
  // The form already holds this dialog as its view but has no widgets to write to yet, so nothing
  // may call Show or Read until the constructor has built them.
  setWindowTitle("Setup Marbo Models");
  auto* top = new QVBoxLayout(this);

  using T = MarboSetupTyped;
  auto* size = new QGridLayout;
  typed_.grid(size, this, {{"Width", 0, 0}, {"Height", 0, 2}}, {&T::width, &T::height}, 80);
  size->addWidget(new QLabel("Output Frequency", this), 1, 0);
  size->addWidget(typed_.text(number_edit(this, "Output Frequency minor"), &T::freqMinor), 1, 1);
  size->addWidget(typed_.text(number_edit(this, "Output Frequency major"), &T::freqMajor), 1, 2);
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
  // The form is called before the list drops down, so this combo is a DropdownCombo where the
  // others are plain ones.
  variables->beforePopup = [this] { form_.OnDropdownVariables(); };
  vars->addRow("Variables", variables_ = variables);
  vars->addRow("Initial State Viewnames", initialViews_ = combo(this, "Initial State Viewnames"));
  vars->addRow("Output Viewnames", outputViews_ = combo(this, "Output Viewnames"));
  top->addLayout(vars);

  const ModelFileRow file = model_file_row(this, true, 1000);
  typed_.text(file.file, &T::modelFile);
  top->addLayout(file.layout);

  const ButtonRow buttons = button_row(this, {kStretch, "Setup", "Cancel"});
  QPushButton *setup = buttons[0], *cancel = buttons[1];
  setup->setDefault(true);
  top->addLayout(buttons.layout);

  // When OnSetup returns false the dialog stays open with what was typed. After a setup the
  // dialog's result is Rejected, just as after a cancel, so exec's return value does not tell the
  // two apart.
  connect(setup, &QPushButton::clicked, this, [this] {
    if (form_.OnSetup()) QDialog::reject();  // ends without the dialog's own cancel
  });
  connect(cancel, &QPushButton::clicked, this, &MarboSetupDialog::reject);
  connect(file.load, &QPushButton::clicked, this, [this] { form_.OnLoadFromFile(); });
  connect(file.save, &QPushButton::clicked, this, [this] { form_.OnSaveToFile(); });
  // Either box sends the state of both, since the form takes them as a pair.
  auto onUse = [this] {
    if (!filling_) form_.OnUseDebugEvent(useEvent_->isChecked(), debugEvent_->isChecked());
  };
  connect(useEvent_, &QCheckBox::clicked, this, onUse);
  connect(debugEvent_, &QCheckBox::clicked, this, onUse);
  // The signal activated comes from a user's pick, even of the entry already current, and not from
  // filling the combo in code. The index goes first because OnSelchangeEventFile takes none; the
  // two view combos follow the same order.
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
  // Comes after all widgets and bindings exist, as Show and Read use them without a check.
  form_.OnInitDialog();
}

// The flag filling_ covers the whole update, so that onUse passes nothing back to the form while
// the boxes are half written.
void MarboSetupDialog::Show(const MarboSetupFields& f) {
  filling_ = true;
  typed_.Show(f.typed);
  units_->setText(qtext(f.unitsLabel));
  useEvent_->setChecked(f.useEvent);
  debugEvent_->setChecked(f.debugEvent);
  fill_combo(events_, f.events);
  fill_combo(variables_, f.variables);
  fill_combo(initialViews_, f.initialViews);
  fill_combo(outputViews_, f.outputViews);
  filling_ = false;
}

// Only the bound text edits are read. The combos and check boxes are absent because the form has
// heard of their changes through the signals.
MarboSetupTyped MarboSetupDialog::Read() const {
  MarboSetupTyped typed;
  typed_.Read(typed);
  return typed;
}

// Cancel, Escape and the close box end here, and the form is told before the dialog hides. A
// successful setup goes round this override, so OnCancel does not run after it.
void MarboSetupDialog::reject() {
  form_.OnCancel();
  QDialog::reject();
}

// ---- Output Control ----

OutputControlDialog::OutputControlDialog(CRasterDoc& doc, const CMarboModel& model,
                                         QWidget* parent)
    : QDialog(parent), form_(doc, model) {
  setWindowTitle("Output Control");
  // Fetched before the layout is built, because the units label takes its text from it; the same
  // values fill the edits at the end.
  const OutputControlFields f = form_.OnInitDialog();
  auto* top = new QVBoxLayout(this);
  auto* freq = new QHBoxLayout;
  freq->addWidget(new QLabel("Output frequency", this));
  using F = OutputControlFields;
  freq->addWidget(fields_.text(number_edit(this, "Output frequency minor"), &F::freqMinor));
  freq->addWidget(fields_.text(number_edit(this, "Output frequency major"), &F::freqMajor));
  freq->addWidget(new QLabel(qtext(f.unitsLabel), this));
  top->addLayout(freq);
  top->addWidget(new QLabel("Filename Base or Directory", this));
  auto* baseRow = new QHBoxLayout;
  base_ = fields_.text(number_edit(this, "Filename Base or Directory", 2000), &F::base);
  baseRow->addWidget(base_, 1);
  auto* browse = new QPushButton("Browse for Directory", this);
  baseRow->addWidget(browse);
  top->addLayout(baseRow);
  auto* types = new QGroupBox("Output type", this);
  auto* grid = new QGridLayout(types);
  formats_ = new QButtonGroup(this);
  radio_grid(formats_, types, grid, kOutputFormatChoices);
  top->addWidget(types);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok);
  auto* stop = buttons->addButton("Stop Output", QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  top->addWidget(buttons);
  // The slot is named through QDialog, but accept is virtual, so the override below runs.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The action role emits neither accepted nor rejected, so stopping the output leaves the dialog
  // open.
  connect(stop, &QPushButton::clicked, this, [this] { form_.OnStopOutput(); });
  chooseFile = [this] {
    return QFileDialog::getSaveFileName(this, "Browse for Directory", "untitled");
  };
  // chooseFile is looked up at each click, so a chooser set after construction takes effect. An
  // empty answer means the user cancelled and the edit keeps its text; otherwise it gets what
  // OnBrowse returns, not the chosen path itself.
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString chosen = chooseFile();
    if (!chosen.isEmpty()) base_->setText(qtext(form_.OnBrowse(chosen.toStdString())));
  });
  fields_.Show(f);
  // The format must be the id of one of the radio buttons, since button returns null for an
  // unknown id. Checking one here also means that accept finds a checked id.
  formats_->button(f.format)->setChecked(true);
}

// The fields are collected first, then the dialog closes, and only then does the form act, so its
// work runs with the dialog already hidden.
void OutputControlDialog::accept() {
  OutputControlFields typed;
  fields_.Read(typed);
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
  // Each radio button carries its choice's id, so checkedId gives the form a priority id and not a
  // position in the list.
  for (const PriorityChoice& c : kPriorityChoices)
    top->addWidget(group_radio(choices_, this, c.text, c.id));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  top->addWidget(buttons);
  choices_->button(form_.OnInitDialog())->setChecked(true);
}

// The only way to OnOK: Escape and the close box go to QDialog's reject, which leaves the form
// uncalled.
void SimPriorityDialog::accept() {
  QDialog::accept();
  form_.OnOK(choices_->checkedId());
}
