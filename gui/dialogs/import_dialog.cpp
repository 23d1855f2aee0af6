/*
 * Provides the control panel for importing data from a server and the small dialog that changes
 * this program's own server port. In the panel each button or selection is passed to the form,
 * which reads the controls with Read() and writes them back with Show(). The filling_ flag keeps
 * the changes made by Show() from being taken for user selections. Cancelling the panel is a
 * request to the form, and Close() is what really closes it. The port dialog checks its input with
 * its form before it closes and hands over the values afterwards.
 */
#include "gui/dialogs/import_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "forms/forms_state.h"
#include "gui/dialogs/dialog_widgets.h"

namespace {

// Returns the widget with its own type, so creating, naming and assigning fit in one expression;
// id 15 gives the name "ctl_15".
template <class W>
W* named(W* widget, int id) {
  widget->setObjectName(QStringLiteral("ctl_%1").arg(id));
  return widget;
}

// Limits typing to at most five digits and also accepts an empty text. It is no range check: 99999
// passes.
QRegularExpressionValidator* digits(QObject* parent) {
  return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), parent);
}

}  // namespace

ImportDataDialog::ImportDataDialog(CVornDoc* doc, QWidget* parent)
    : QDialog(parent), form_(doc, *this) {
  setWindowTitle("Import Data");
  // Closing deletes the panel, so it has to be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* top = new QVBoxLayout(this);

  auto* serverRow = new QGridLayout;
  serverRow->addWidget(named(new QLabel("Server Machine:", this), 14), 0, 0);
  server_ = named(new QLineEdit(this), 15);
  server_->setMinimumWidth(200);
  serverRow->addWidget(server_, 0, 1);
  auto* import = named(new QPushButton("Import", this), 1);
  import->setDefault(true);
  auto* test = named(new QPushButton("Test Server", this), 16);
  auto* cancel = named(new QPushButton("Cancel", this), 2);
  serverRow->addWidget(import, 0, 2);
  serverRow->addWidget(test, 1, 2);
  serverRow->addWidget(cancel, 2, 2);
  top->addLayout(serverRow);

  auto* portBox = new QGroupBox(this);
  auto* portGrid = new QGridLayout(portBox);
  specified_ = named(new QRadioButton("Specified Port", portBox), 17);
  selectedPort_ = named(new QRadioButton("Selected Port", portBox), 18);
  // Each pair of radio buttons gets a group of its own, so the port choice and the document choice
  // do not affect each other.
  button_group(this, {specified_, selectedPort_});
  port_ = named(new QLineEdit(portBox), 19);
  port_->setValidator(digits(port_));
  port_->setMaximumWidth(80);
  ports_ = named(new QComboBox(portBox), 20);
  ports_->setMinimumWidth(180);
  auto* scan = named(new QPushButton("Ports on Server", portBox), 21);
  portGrid->addWidget(specified_, 0, 0);
  portGrid->addWidget(new QLabel("Port:", portBox), 0, 1);
  portGrid->addWidget(port_, 0, 2);
  portGrid->addWidget(selectedPort_, 1, 0);
  portGrid->addWidget(ports_, 1, 1, 1, 2);
  portGrid->addWidget(scan, 1, 3);
  top->addWidget(portBox);

  auto* docBox = new QGroupBox(this);
  auto* docGrid = new QGridLayout(docBox);
  active_ = named(new QRadioButton("Currently Active", docBox), 100);
  selectedDoc_ = named(new QRadioButton("Selected", docBox), 101);
  button_group(this, {active_, selectedDoc_});
  documents_ = named(new QComboBox(docBox), 102);
  documents_->setMinimumWidth(180);
  auto* list = named(new QPushButton("Documents at Port", docBox), 103);
  docGrid->addWidget(active_, 0, 0);
  docGrid->addWidget(selectedDoc_, 1, 0);
  docGrid->addWidget(new QLabel("Document:", docBox), 1, 1);
  docGrid->addWidget(documents_, 1, 2);
  docGrid->addWidget(list, 1, 3);
  top->addWidget(docBox);

  auto* kindBox = new QGroupBox(this);
  auto* kindRow = new QGridLayout(kindBox);
  kinds_ = new QButtonGroup(this);
  const char* kinds[] = {"Import Single Raster", "Import Raster On Update", "Import MARBO Data"};
  for (int i = 0; i < 3; ++i) {
    // The object name and the group id count separately: "Import MARBO Data" is ctl_1003 but has
    // id 2, and the id is what the kind field holds.
    auto* radio = named(new QRadioButton(kinds[i], kindBox), 1001 + i);
    kinds_->addButton(radio, i);
    kindRow->addWidget(radio, i, 0);
  }
  synchronous_ = named(new QCheckBox("Synchronous Update", kindBox), 1004);
  kindRow->addWidget(synchronous_, 1, 1);
  top->addWidget(kindBox);

  // Show() enables or disables these four together. Cancel is left out so that the panel can be
  // closed at any time.
  commands_ = {import, test, scan, list};
  connect(import, &QPushButton::clicked, this, [this] { form_.OnImport(); });
  connect(test, &QPushButton::clicked, this, [this] { form_.OnTestServer(); });
  connect(cancel, &QPushButton::clicked, this, &ImportDataDialog::reject);
  connect(scan, &QPushButton::clicked, this, [this] { form_.OnPortsOnServer(); });
  connect(list, &QPushButton::clicked, this, [this] { form_.OnDocumentsAtPort(); });
  // clicked is not emitted by setChecked(), so the radio buttons need no filling_ test when Show()
  // sets them.
  connect(specified_, &QRadioButton::clicked, this, [this] { form_.OnSpecifiedPort(); });
  connect(selectedPort_, &QRadioButton::clicked, this, [this] { form_.OnSelectedPort(); });
  // currentIndexChanged is emitted for changes made by code too. Without the test, filling the
  // list in Show() would report a selection to the form that the user never made.
  connect(ports_, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) form_.OnSelchangePort();
  });
  connect(documents_, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) form_.OnSelchangeDocument();
  });
  // Runs last because the form may call Show(), which uses every widget pointer set above.
  form_.OnInitDialog();
}

ImportDataDialog::~ImportDataDialog() = default;

void ImportDataDialog::Show(const ImportFields& f) {
  filling_ = true;
  server_->setText(qtext(f.server));
  port_->setText(qtext(f.port));
  // A kind without a radio button gives null here and leaves the current choice alone.
  if (QAbstractButton* kind = kinds_->button(f.kind)) kind->setChecked(true);
  synchronous_->setChecked(f.synchronous != 0);
  fill_combo(ports_, f.ports, f.portSel);
  fill_combo(documents_, f.documents, f.docSel);
  (f.currentlyActive ? active_ : selectedDoc_)->setChecked(true);
  (f.specifiedPort ? specified_ : selectedPort_)->setChecked(true);
  for (QWidget* w : commands_) w->setEnabled(f.enabled);
  filling_ = false;
}

// Returns only what the user can set. The port and document lists and the enabled flag keep their
// defaults, and an index of -1 means that nothing is selected in that list.
ImportFields ImportDataDialog::Read() const {
  ImportFields f;
  f.server = edit_text(server_);
  f.port = edit_text(port_);
  // checkedId() is -1 when no kind is checked, which is read as a single raster import.
  f.kind = kinds_->checkedId() < 0 ? kImportSingle : kinds_->checkedId();
  f.synchronous = synchronous_->isChecked() ? 1 : 0;
  f.specifiedPort = specified_->isChecked() ? 1 : 0;
  f.currentlyActive = active_->isChecked() ? 1 : 0;
  f.portSel = ports_->currentIndex();
  f.docSel = documents_->currentIndex();
  return f;
}

// Qt keeps override cursors on a stack, so each call with true needs one with false after it, or
// the wait cursor stays on for the whole application.
void ImportDataDialog::SetWaitCursor(bool wait) {
  if (wait) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

// Cancel, Escape and the window's close button only ask the form here; the panel stays open unless
// Close() is called. Once closing_ is set, the form is not asked again.
void ImportDataDialog::reject() {
  if (!closing_) form_.OnCancel();
}

// closing_ must be set first, since closing can lead back into reject(). The qualified call
// bypasses the override above and hides the panel, and close() then finishes it.
void ImportDataDialog::Close() {
  closing_ = true;
  QDialog::reject();
  close();
}

// ---- Change Server Port ----

ServerPortDialog::ServerPortDialog(CVornDoc& doc, QWidget* parent) : QDialog(parent), form_(doc) {
  setWindowTitle("Change Server Port");
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(named(new QLabel("Current Port:", this), 13), 0, 0);
  port_ = named(new QLineEdit(this), 12);
  port_->setValidator(digits(port_));
  port_->setMaximumWidth(80);
  grid->addWidget(port_, 0, 1);
  grid->addWidget(new QLabel("Listen on address:", this), 1, 0);
  // The address is filled from the shared forms state, while the port comes from the form at the
  // end of the constructor.
  address_ = new QLineEdit(qtext(forms_state.import.server_address), this);
  address_->setObjectName("address");
  address_->setPlaceholderText("every interface");
  address_->setToolTip("Empty: peers on any network may connect. 127.0.0.1: this machine only.");
  grid->addWidget(address_, 1, 1);
  top->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  auto* ok = named(new QPushButton("OK", this), 1);
  ok->setDefault(true);
  auto* reset = named(new QPushButton("Reset", this), 11);
  auto* cancel = named(new QPushButton("Cancel", this), 2);
  buttons->addWidget(ok);
  buttons->addWidget(reset);
  buttons->addWidget(cancel);
  top->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &ServerPortDialog::accept);
  // Replaces only the port text with what the form returns; the address stays as typed, and
  // nothing is applied until OK.
  connect(reset, &QPushButton::clicked, this, [this] { port_->setText(qtext(form_.OnReset())); });
  connect(cancel, &QPushButton::clicked, this, &ServerPortDialog::reject);
  port_->setText(qtext(form_.OnInitDialog()));
}

// When Check() refuses the input, the dialog stays open with the typed text. Otherwise it is
// closed first, so OnOK() runs with the dialog already hidden. The address is trimmed, so one made
// only of spaces counts as empty.
void ServerPortDialog::accept() {
  const std::string port = edit_text(port_);
  const std::string address = address_->text().trimmed().toStdString();
  if (!form_.Check(port, address)) return;
  QDialog::accept();
  form_.OnOK(port, address);
}
