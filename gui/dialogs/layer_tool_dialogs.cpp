/*
 * Implements five small dialogs that align, resize, rescale or create a layer or name a document.
 * Each fills its widgets from its form when it is constructed and does its work in an override of
 * accept(), which the shared OK button reaches. Where the form has a Check(), the typed values
 * must pass it before the dialog closes, and only then does OnOK() get them. The align and new
 * layer dialogs are also views: choosing a layer in their combo calls the form, which can answer
 * through Show().
 */
#include "gui/dialogs/layer_tool_dialogs.h"

#include "gui/dialogs/dialog_widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {


// accept and reject are virtual, so connecting the QDialog versions still runs the accept()
// override of the dialog passed in.
QDialogButtonBox* ok_cancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Four edits as the layer tools lay out a window: Top row and Left column, then Bottom and Right.
QGridLayout* window_grid(QWidget* parent, QLineEdit** top, QLineEdit** left, QLineEdit** bottom,
                         QLineEdit** right) {
  // The grid is returned without a parent, so the caller has to install it in a widget or layout.
  // Top and Bottom stand in the Row column, Left and Right in the Col column.
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Row", parent), 0, 1);
  grid->addWidget(new QLabel("Col", parent), 0, 2);
  grid->addWidget(new QLabel("Top", parent), 1, 0);
  // The edit is stored through the caller's pointer in the same expression that places it, so all
  // four pointers are set on return.
  grid->addWidget(*top = number_edit(parent, "Top"), 1, 1);
  grid->addWidget(*left = number_edit(parent, "Left"), 1, 2);
  grid->addWidget(new QLabel("Left", parent), 1, 3);
  grid->addWidget(new QLabel("Bottom", parent), 2, 0);
  grid->addWidget(*bottom = number_edit(parent, "Bottom"), 2, 1);
  grid->addWidget(*right = number_edit(parent, "Right"), 2, 2);
  grid->addWidget(new QLabel("Right", parent), 2, 3);
  return grid;
}

}  // namespace

// ---- Align Layer ----

AlignLayerDialog::AlignLayerDialog(CMarboDoc& doc, QWidget* parent)
    : QDialog(parent), form_(doc, *this) {
  setWindowTitle("Align Layer");
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Align with Layer:", this));
  layers_ = new QComboBox(this);
  layers_->setObjectName("Align with Layer:");
  layers_->setMinimumWidth(180);
  row->addWidget(layers_, 1);
  top->addLayout(row);
  auto* bounds = new QGroupBox("Aligned bounds:", this);
  bounds->setLayout(window_grid(bounds, &top_, &left_, &bottom_, &right_));
  // The bounds are output only: Show() writes the numbers the form supplies, and nothing reads
  // them back.
  for (QLineEdit* e : {top_, left_, bottom_, right_}) e->setReadOnly(true);
  top->addWidget(bounds);
  top->addWidget(ok_cancel(this));
  // filling_ is handed over along with the combo, and Show() sets it while it refills the list, so
  // that this does not count as a choice by the user.
  on_entry_chosen(layers_, filling_,
                  [this](const std::string& name) { form_.OnSelchangeLayer(name); });
  form_.OnInitDialog();
}

void AlignLayerDialog::Show(const AlignLayerFields& f) {
  filling_ = true;
  // With no layer chosen the index is -1, which leaves the combo without a selection.
  fill_combo(layers_, f.layers, f.chosen.empty() ? -1 : index_of(f.layers, f.chosen));
  filling_ = false;
  top_->setText(QString::number(f.top));
  left_->setText(QString::number(f.left));
  bottom_->setText(QString::number(f.bottom));
  right_->setText(QString::number(f.right));
}

// There is nothing typed to check, so the dialog closes at once and the form then applies the
// layer chosen earlier.
void AlignLayerDialog::accept() {
  QDialog::accept();
  form_.OnOK();
}

// ---- Resize Layer ----

ResizeLayerDialog::ResizeLayerDialog(CMarboDoc& doc, QWidget* parent)
    : QDialog(parent), form_(doc) {
  setWindowTitle("Resize Layer");
  auto* top = new QVBoxLayout(this);
  QLineEdit *topEdit, *leftEdit, *bottomEdit, *rightEdit;
  top->addLayout(window_grid(this, &topEdit, &leftEdit, &bottomEdit, &rightEdit));
  // The pointers are needed only until the edits are bound; from then on fields_ reaches them, and
  // the layout's widgets keep them alive.
  fields_.text(topEdit, &ResizeLayerFields::top);
  fields_.text(leftEdit, &ResizeLayerFields::left);
  fields_.text(bottomEdit, &ResizeLayerFields::bottom);
  fields_.text(rightEdit, &ResizeLayerFields::right);
  top->addWidget(ok_cancel(this));
  fields_.Show(form_.OnInitDialog());
}

// A refused Check() leaves the dialog open with the text as typed. After a good one the dialog is
// closed before OnOK() does the work.
void ResizeLayerDialog::accept() {
  ResizeLayerFields typed;
  fields_.Read(typed);
  if (!form_.Check(typed)) return;
  QDialog::accept();
  form_.OnOK(typed);
}

// ---- Rescale Layer ----

RescaleLayerDialog::RescaleLayerDialog(CMarboDoc& doc, QWidget* parent)
    : QDialog(parent), form_(doc) {
  setWindowTitle("Rescale Layer");
  auto* top = new QVBoxLayout(this);
  auto* box = new QGroupBox(this);
  auto* radios = new QVBoxLayout(box);
  methods_ = new QButtonGroup(this);
  const char* labels[] = {"Mode (dominant)", "Mean", "Lower left corner",
                          "Random", "Minimum", "Maximum"};
  // The position of a label is its method number, so Mean is 1 and Maximum is 5. Reordering the
  // labels would change what the form is told.
  for (int i = 0; i < 6; ++i) radios->addWidget(group_radio(methods_, box, labels[i], i));
  top->addWidget(box);
  auto* form = new QFormLayout;
  fields_.text(form_edit(form, this, "Scale Factor 1:"), &RescaleLayerFields::factor);
  fields_.text(form_edit(form, this, "Min Value for Mean"), &RescaleLayerFields::threshold);
  top->addLayout(form);
  top->addWidget(ok_cancel(this));
  const RescaleLayerFields f = form_.OnInitDialog();
  // The form has to supply a method from 0 to 5, because button() returns null for any other id.
  methods_->button(f.method)->setChecked(true);
  fields_.Show(f);
}

void RescaleLayerDialog::accept() {
  RescaleLayerFields typed;
  fields_.Read(typed);
  // The method is not among the bound fields and is read from the group; with no button checked it
  // becomes 5, Maximum.
  typed.method = methods_->checkedId() < 0 ? 5 : methods_->checkedId();
  if (!form_.Check(typed)) return;
  QDialog::accept();
  form_.OnOK(typed);
}

// ---- New Layer ----

NewLayerDialog::NewLayerDialog(CMarboApp& app, CRasterDoc* base, QWidget* parent)
    : QDialog(parent), form_(app, base, *this) {
  setWindowTitle("New Layer");
  auto* top = new QVBoxLayout(this);
  auto* dims = new QGroupBox("Dimensions", this);
  auto* dimsForm = new QFormLayout(dims);
  fields_.text(form_edit(dimsForm, dims, "Rows"), &NewLayerFields::rows);
  fields_.text(form_edit(dimsForm, dims, "Cols"), &NewLayerFields::cols);
  auto* range = new QGroupBox("Value Range", this);
  auto* rangeForm = new QFormLayout(range);
  fields_.text(form_edit(rangeForm, range, "Min"), &NewLayerFields::min);
  fields_.text(form_edit(rangeForm, range, "Max"), &NewLayerFields::max);
  auto* sizes = new QHBoxLayout;
  sizes->addWidget(dims);
  sizes->addWidget(range);
  top->addLayout(sizes);
  auto* floats = new QGroupBox("Floating Point", this);
  auto* floatRow = new QHBoxLayout(floats);
  float32_ = new QRadioButton("32 bit", floats);
  float64_ = new QRadioButton("64 bit", floats);
  floats_ = new QButtonGroup(this);
  // A non-exclusive group also lets a checked button be clicked off again, which an exclusive one
  // would prevent.
  floats_->setExclusive(false);  // neither checked: integer cells
  floats_->addButton(float32_, 1);
  floats_->addButton(float64_, 2);
  // Keeps at most one of the two checked. Checking 64 bit sends id 2 with on true and unchecks 32
  // bit; that sends id 1 with on false, which does nothing, so the calls end there.
  connect(floats_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) (id == 1 ? float64_ : float32_)->setChecked(false);
  });
  floatRow->addWidget(float32_);
  floatRow->addWidget(float64_);
  top->addWidget(floats);
  auto* named = new QFormLayout;
  named->addRow("Name:", name_ = new QLineEdit(this));
  name_->setObjectName("Name:");
  base_ = new QComboBox(this);
  base_->setObjectName("Get Size form Layer:");
  named->addRow("Get Size form Layer:", base_);
  top->addLayout(named);
  top->addWidget(ok_cancel(this));
  on_entry_chosen(base_, filling_,
                  [this](const std::string& name) { form_.OnSelchangeBaseLayer(name); });
  form_.OnInitDialog();
}

void NewLayerDialog::Show(const NewLayerFields& f) {
  fields_.Show(f);
  // Both buttons are set each time, so a floatKind of 0 clears both.
  float32_->setChecked(f.floatKind == 1);
  float64_->setChecked(f.floatKind == 2);
  // The choice is remembered by name before the list is replaced, since the same layer may stand
  // at another index in the new list.
  const std::string chosen = base_->currentText().toStdString();
  filling_ = true;
  fill_combo(base_, f.layers, index_of(f.layers, chosen));
  filling_ = false;
}

void NewLayerDialog::accept() {
  NewLayerFields typed;
  fields_.Read(typed);
  typed.name = edit_text(name_);
  // Gives 1 for 32 bit, 2 for 64 bit and 0 for integer cells, the same coding that Show() expects.
  typed.floatKind = float32_->isChecked() ? 1 : float64_->isChecked() ? 2 : 0;
  if (!form_.Check(typed)) return;
  QDialog::accept();
  // Set only after a passed check, so created() stays null when the dialog is cancelled.
  created_ = form_.OnOK(typed);
}

// ---- Set Document Name ----

NameDialog::NameDialog(CVornDoc& doc, QWidget* parent) : QDialog(parent), form_(doc) {
  setWindowTitle("Set Document Name");
  auto* top = new QVBoxLayout(this);
  name_ = new QLineEdit(this);
  name_->setObjectName("name");
  name_->setMinimumWidth(220);
  top->addWidget(name_);
  top->addWidget(ok_cancel(this));
  name_->setText(qtext(form_.OnInitDialog()));
}

// Here the form gets the name before the dialog closes, and there is no check that could keep it
// open.
void NameDialog::accept() {
  form_.OnOK(edit_text(name_));
  QDialog::accept();
}
