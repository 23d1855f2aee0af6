/*
 * Shows a value summary over form_ in a plain or a dynamic variant, the latter with a schedule row
 * and a painted graph. Edits and check boxes are bound to members of ValueFields as they are
 * created, and fields_ copies them both ways; Show and Read handle the operation and the units
 * label themselves. The form's initialisation comes after all widgets and connections. Repaint
 * brings new results to the window's thread, where the result text and the graph are refreshed.
 */
#include "gui/dialogs/value_dialog.h"

#include "gui/dialogs/dialog_widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ValueGraphWidget::ValueGraphWidget(const ValueGraph& graph, QWidget* parent)
    : QWidget(parent), graph_(graph) {
  setObjectName("graph");
  setMinimumSize(420, 220);
}

void ValueGraphWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  // The drawing is worked out anew at each paint from the current size, so resizing needs no extra
  // code.
  paint_chart(painter, value_graph_drawing(graph_, width(), height(), chart_font(*this)),
              Qt::AlignBottom);
}

ValueDialog::ValueDialog(CMarboApp& app, CMarboDoc& doc, CMarboModel& simulation, bool dynamic,
                         QWidget* parent)
    : QDialog(parent), form_(app, doc, simulation, dynamic, *this) {
  setWindowTitle(dynamic ? "Dynamic Value Summary" : "Summarize Values");
  // Closing deletes the object, so the dialog must be created with new and not used after it
  // closes.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* top = new QHBoxLayout(this);
  auto* controls = new QVBoxLayout;
  top->addLayout(controls);
  using F = ValueFields;
  auto* resultRow = new QHBoxLayout;
  resultRow->addWidget(new QLabel("Result:", this));
  // fields_.text ties the edit to ValueFields::result and hands the edit back for the layout. A
  // field bound this way needs no line of its own in Show or Read.
  resultRow->addWidget(fields_.text(result_ = new QLineEdit(this), &F::result), 1);
  result_->setObjectName("Result:");
  result_->setReadOnly(true);
  controls->addLayout(resultRow);
  auto* ops = new QGroupBox("Operation", this);
  operations_ = new QButtonGroup(this);
  // Gives the buttons the ids that Show looks up and Read returns as the operation.
  radio_grid(operations_, ops, new QGridLayout(ops), kValueOperations);
  controls->addWidget(ops);
  auto* region = new QGroupBox("Region", this);
  auto* grid = new QGridLayout(region);
  region_edits(fields_, grid, region, 0);
  auto* selection = new QPushButton("[]", region);
  grid->addWidget(selection, 2, 0);
  auto* decision = fields_.plain(new QPlainTextEdit(region), &F::decision);
  decision->setObjectName("decision");
  decision->setMaximumHeight(50);
  grid->addWidget(decision, 3, 0, 1, 4);
  controls->addWidget(region);
  auto* expression = fields_.plain(new QPlainTextEdit(this), &F::expression);
  expression->setObjectName("expression");
  expression->setMaximumHeight(80);
  controls->addWidget(expression);
  auto* lists = new QGridLayout;
  auto* variables = new DropdownCombo(this);
  variables->setObjectName("Variables");
  variables->beforePopup = [this] { form_.OnDropdownVariables(); };
  lists->addWidget(new QLabel("Variables", this), 0, 0);
  lists->addWidget(variables_ = variables, 0, 1);
  auto* viewsLabel = new QLabel("Viewnames", this);
  lists->addWidget(viewsLabel, 1, 0);
  lists->addWidget(views_ = new QComboBox(this), 1, 1);
  views_->setObjectName("Viewnames");
  views_->setEnabled(false);
  auto* fileLabel =
      new QLabel(dynamic ? "File (.ce)" : "Cell Expression Filename (.ce)", this);
  lists->addWidget(fileLabel, 2, 0);
  // Created and bound in both variants, though the plain one hides it, so that Show and Read work
  // on it without a test.
  lists->addWidget(cellExprFile_ = fields_.text(new QLineEdit(this), &F::cellExprFile), 2, 1);
  cellExprFile_->setObjectName("cellExprFile");
  cellExprFile_->setEnabled(false);
  // "Summarize Values" keeps the view list and the file name out of sight.
  for (QWidget* w : {static_cast<QWidget*>(viewsLabel), static_cast<QWidget*>(views_),
                     static_cast<QWidget*>(fileLabel), static_cast<QWidget*>(cellExprFile_)})
    w->setVisible(dynamic);
  controls->addLayout(lists);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // units_ and graph_ are set in this branch alone; elsewhere they are tested for null.
  if (dynamic) {
    auto* freq = new QHBoxLayout;
    freq->addWidget(fields_.check(new QCheckBox("Schedule", this), &F::schedule));
    freq->addWidget(fields_.text(number_edit(this, "Frequency minor"), &F::freqMinor));
    freq->addWidget(fields_.text(number_edit(this, "Frequency major"), &F::freqMajor));
    freq->addWidget(units_ = new QLabel("Days          Years", this));
    controls->addLayout(freq);
    auto* ok = new QPushButton("OK", this);
    buttons->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] { form_.OnOkButton(); });
    // The graph widget keeps a reference to the form's graph, so later changes show at the next
    // paint without being handed over.
    graph_ = new ValueGraphWidget(form_.Graph(), this);
    top->addWidget(graph_, 1);
  } else {
    auto* run = new QPushButton("Run Edits", this);
    auto* cancel = new QPushButton("Cancel", this);
    buttons->addWidget(run);
    buttons->addWidget(cancel);
    connect(run, &QPushButton::clicked, this, [this] { form_.OnRunEdits(); });
    connect(cancel, &QPushButton::clicked, this, &ValueDialog::reject);
  }
  controls->addLayout(buttons);
  connect(selection, &QPushButton::clicked, this, [this] { form_.OnSelectionRegion(); });
  connect(variables_, &QComboBox::activated, this, [this](int i) { form_.OnVariableChosen(i); });
  connect(views_, &QComboBox::activated, this, [this](int i) { form_.OnViewChosen(i); });
  // Comes last because the form may call Show, which needs the combos and the operation buttons.
  form_.OnInitDialog();
}

void ValueDialog::Show(const ValueFields& f) {
  fields_.Show(f);
  // An operation without a button yields null, and the current choice is then left as it is.
  if (QAbstractButton* b = operations_->button(f.operation)) b->setChecked(true);
  fill_combo(variables_, f.variables);
  fill_combo(views_, f.views);
  if (units_) units_->setText(qtext(f.unitsLabel));
}

ValueFields ValueDialog::Read() const {
  ValueFields f;
  fields_.Read(f);
  // Gives -1 when no operation is checked.
  f.operation = operations_->checkedId();
  if (units_) f.unitsLabel = units_->text().toStdString();
  return f;
}

void ValueDialog::Repaint() {
  // Any thread: queued to the window's thread, dropped once the window is gone.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The text is fetched when the queued call runs, not when it was posted, so several
        // waiting repaints all show the latest result.
        result_->setText(qtext(form_.ResultText()));
        // update() merges with other pending paint requests, so a burst of calls need not cost a
        // paint each.
        if (graph_) graph_->update();
      },
      Qt::QueuedConnection);
}

// The form is told first, while the window is still up. Qt defers the deletion on close, so
// close() still has a live object, and since the dialog is hidden by then, it does not lead back
// into reject().
void ValueDialog::reject() {
  form_.OnCancel();
  QDialog::reject();
  close();
}
