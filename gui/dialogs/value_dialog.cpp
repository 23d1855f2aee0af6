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
  paint_chart(painter, value_graph_drawing(graph_, width(), height(), chart_font(*this)),
              Qt::AlignBottom);
}

ValueDialog::ValueDialog(CMarboApp& app, CMarboDoc& doc, CMarboModel& simulation, bool dynamic,
                         QWidget* parent)
    : QDialog(parent), dynamic_(dynamic), form_(app, doc, simulation, dynamic, *this) {
  setWindowTitle(dynamic ? "Dynamic Value Summary" : "Summarize Values");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* top = new QHBoxLayout(this);
  auto* controls = new QVBoxLayout;
  top->addLayout(controls);
  auto* resultRow = new QHBoxLayout;
  resultRow->addWidget(new QLabel("Result:", this));
  resultRow->addWidget(result_ = new QLineEdit(this), 1);
  result_->setObjectName("Result:");
  result_->setReadOnly(true);
  controls->addLayout(resultRow);
  auto* ops = new QGroupBox("Operation", this);
  auto* opsGrid = new QGridLayout(ops);
  operations_ = new QButtonGroup(this);
  int i = 0;
  for (const ValueOperationChoice& c : kValueOperations) {
    auto* radio = new QRadioButton(c.text, ops);
    operations_->addButton(radio, c.id);
    opsGrid->addWidget(radio, i / 2, i % 2);
    ++i;
  }
  controls->addWidget(ops);
  auto* region = new QGroupBox("Region", this);
  auto* grid = new QGridLayout(region);
  grid->addWidget(new QLabel("Left", region), 0, 0);
  grid->addWidget(left_ = number_edit(region, "Left"), 0, 1);
  grid->addWidget(new QLabel("Right", region), 0, 2);
  grid->addWidget(right_ = number_edit(region, "Right"), 0, 3);
  grid->addWidget(new QLabel("Bottom", region), 1, 0);
  grid->addWidget(bottom_ = number_edit(region, "Bottom"), 1, 1);
  grid->addWidget(new QLabel("Top", region), 1, 2);
  grid->addWidget(top_ = number_edit(region, "Top"), 1, 3);
  auto* selection = new QPushButton("[]", region);
  grid->addWidget(selection, 2, 0);
  decision_ = new QPlainTextEdit(region);
  decision_->setObjectName("decision");
  decision_->setMaximumHeight(50);
  grid->addWidget(decision_, 3, 0, 1, 4);
  controls->addWidget(region);
  expression_ = new QPlainTextEdit(this);
  expression_->setObjectName("expression");
  expression_->setMaximumHeight(80);
  controls->addWidget(expression_);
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
  lists->addWidget(cellExprFile_ = new QLineEdit(this), 2, 1);
  cellExprFile_->setObjectName("cellExprFile");
  cellExprFile_->setEnabled(false);
  // "Summarize Values" keeps the view list and the file name out of sight.
  for (QWidget* w : {static_cast<QWidget*>(viewsLabel), static_cast<QWidget*>(views_),
                     static_cast<QWidget*>(fileLabel), static_cast<QWidget*>(cellExprFile_)})
    w->setVisible(dynamic);
  controls->addLayout(lists);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (dynamic) {
    auto* freq = new QHBoxLayout;
    freq->addWidget(schedule_ = new QCheckBox("Schedule", this));
    freq->addWidget(freqMinor_ = number_edit(this, "Frequency minor"));
    freq->addWidget(freqMajor_ = number_edit(this, "Frequency major"));
    freq->addWidget(units_ = new QLabel("Days          Years", this));
    controls->addLayout(freq);
    auto* ok = new QPushButton("OK", this);
    buttons->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] { form_.OnOkButton(); });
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
  form_.OnInitDialog();
}

void ValueDialog::Show(const ValueFields& f) {
  result_->setText(qtext(f.result));
  left_->setText(qtext(f.left));
  right_->setText(qtext(f.right));
  bottom_->setText(qtext(f.bottom));
  top_->setText(qtext(f.top));
  if (QAbstractButton* b = operations_->button(f.operation)) b->setChecked(true);
  cellExprFile_->setText(qtext(f.cellExprFile));
  expression_->setPlainText(qtext(f.expression));
  decision_->setPlainText(qtext(f.decision));
  fill_combo(variables_, f.variables);
  fill_combo(views_, f.views);
  if (dynamic_) {
    freqMinor_->setText(qtext(f.freqMinor));
    freqMajor_->setText(qtext(f.freqMajor));
    units_->setText(qtext(f.unitsLabel));
    schedule_->setChecked(f.schedule);
  }
}

ValueFields ValueDialog::Read() const {
  ValueFields f;
  f.result = edit_text(result_);
  f.left = edit_text(left_);
  f.right = edit_text(right_);
  f.bottom = edit_text(bottom_);
  f.top = edit_text(top_);
  f.operation = operations_->checkedId();
  f.cellExprFile = edit_text(cellExprFile_);
  f.expression = expression_->toPlainText().toStdString();
  f.decision = decision_->toPlainText().toStdString();
  if (dynamic_) {
    f.freqMinor = edit_text(freqMinor_);
    f.freqMajor = edit_text(freqMajor_);
    f.unitsLabel = units_->text().toStdString();
    f.schedule = schedule_->isChecked();
  }
  return f;
}

void ValueDialog::Repaint() {
  // Any thread: queued to the window's thread, dropped once the window is gone.
  QMetaObject::invokeMethod(
      this,
      [this] {
        result_->setText(qtext(form_.ResultText()));
        if (graph_) graph_->update();
      },
      Qt::QueuedConnection);
}

void ValueDialog::reject() {
  form_.OnCancel();
  QDialog::reject();
  close();
}
