/*
 * Runs the simulation's control window as a thin view over its form. Buttons and typed text go to
 * the form, which answers through the Show methods and collects the edits with ReadTexts. Names
 * and values sit in two lists that act as one table with a shared scroll bar, and showing_ keeps
 * the form's own updates of them from returning as user actions. Closing is a request that the
 * form may refuse, while Close ends the window for good.
 */
#include "gui/dialogs/sim_control_dialog.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "gui/dialogs/dialog_widgets.h"
#include "gui/ui_thread.h"

namespace {

// Used when the constructor gets an empty poster; the call is moved along, not copied.
UiPoster default_poster() {
  return [](std::function<void()> fn) { ui_thread::post(std::move(fn)); };
}

// Made without a parent, as are the buttons and labels: the dialog becomes their parent when the
// layouts are installed in it.
QLineEdit* edit(const char* name, bool read_only = false) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setReadOnly(read_only);
  e->setFixedWidth(72);
  return e;
}

QPushButton* button(const char* text, const char* name) {
  auto* b = new QPushButton(QString::fromUtf8(text));
  b->setObjectName(name);
  // In a dialog a focused push button would otherwise take the Enter key. With this off, Enter
  // goes to the default button, Simulate.
  b->setAutoDefault(false);
  return b;
}

QLabel* section(const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text));
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

SimControlDialog::SimControlDialog(QWidget* parent, UiPoster post)
    : QDialog(parent), form_(*this, post ? std::move(post) : default_poster()) {
  setWindowTitle(QStringLiteral("Simulation Control"));
  setObjectName(QStringLiteral("simulationControl"));
  setModal(false);
  // The window alone does not keep the program going, and the program's end stops the run
  // before the window and the libraries go.
  setAttribute(Qt::WA_QuitOnClose, false);
  // There may be no application object, in which case there is no quit signal to follow. The
  // answer of OnCancel is ignored here, as a program that is ending cannot be held back.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { form_.OnCancel(); });
  buildWidgets();
  // Must follow buildWidgets, since the widget pointers are null until then.
  connectWidgets();
}

SimControlDialog::~SimControlDialog() = default;

void SimControlDialog::buildWidgets() {
  simulate_ = button("Simulate", "simulate");
  simulate_->setDefault(true);
  pause_ = button("Pause", "pause");
  step_ = button("Step", "step");
  cancel_ = button("Cancel", "cancel");

  lengthUnits_ = new QLabel(QStringLiteral("Days           Years"));
  lengthUnits_->setObjectName(QStringLiteral("lengthUnits"));
  refreshUnits_ = new QLabel(QStringLiteral("Days            Years"));
  refreshUnits_->setObjectName(QStringLiteral("refreshUnits"));
  lengthMinor_ = edit("lengthMinor");
  lengthMajor_ = edit("lengthMajor");
  timeMinor_ = edit("timeMinor", true);
  timeMajor_ = edit("timeMajor", true);
  runs_ = edit("runs");
  currentRun_ = edit("currentRun", true);
  currentRun_->setFixedWidth(48);
  refreshMinor_ = edit("refreshMinor");
  refreshMajor_ = edit("refreshMajor");
  stepMinor_ = edit("stepMinor");
  stepMajor_ = edit("stepMajor");
  slowdown_ = edit("slowdown");

  names_ = new QListWidget;
  names_->setObjectName(QStringLiteral("names"));
  values_ = new QListWidget;
  values_->setObjectName(QStringLiteral("values"));
  // Eight rows show at once; the one scroll bar beside them moves both.
  for (QListWidget* list : {names_, values_}) setup_paired_list(list, kSimVisibleRows, this);
  values_->setMinimumWidth(110);
  scrollBar_ = new QScrollBar(Qt::Vertical);
  scrollBar_->setObjectName(QStringLiteral("scroll"));
  scrollBar_->setRange(0, 0);
  scrollBar_->setSingleStep(1);
  // One row less than a page keeps a row of context: with eight rows showing, a page step is 7, so
  // the last row of rows 0 to 7 becomes the first of rows 7 to 14.
  scrollBar_->setPageStep(kSimVisibleRows - 1);
  // The height is read once, so the lists must be set up before this line.
  scrollBar_->setFixedHeight(names_->height());
  name_ = edit("name");
  // edit fixes the width at 72 by setting both limits. Lifting both lets this field, and the value
  // field after it, fill their grid columns.
  name_->setMinimumWidth(0);
  name_->setMaximumWidth(QWIDGETSIZE_MAX);
  value_ = edit("value");
  value_->setMinimumWidth(0);
  value_->setMaximumWidth(QWIDGETSIZE_MAX);
  // Focus changes of this field reach the form through eventFilter.
  value_->installEventFilter(this);
  set_ = button("Set", "set");
  setInitial_ = button("Set Initial    State", "setInitial");

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {simulate_, pause_, step_, cancel_}) buttons->addWidget(b);

  // One grid for both sections, so that the minor and major columns line up.
  auto* grid = new QGridLayout;
  int row = 0;
  // Fills one grid row and moves on to the next. A null major leaves the third column empty, as
  // for the slowdown, which is a single number.
  const auto pair = [&](const char* label, QLineEdit* minor, QLineEdit* major) {
    grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
    grid->addWidget(minor, row, 1);
    if (major) grid->addWidget(major, row, 2);
    ++row;
  };
  // The settings a run starts with, and its progress.
  grid->addWidget(section("STATIC CONTROLS:"), row++, 0, 1, 3);
  grid->addWidget(lengthUnits_, row++, 1, 1, 2);
  pair("Simulation Length", lengthMinor_, lengthMajor_);
  pair("CurrentTime", timeMinor_, timeMajor_);
  auto* current = new QHBoxLayout;
  current->setContentsMargins(0, 0, 0, 0);
  current->addWidget(new QLabel(QStringLiteral("Current")));
  current->addWidget(currentRun_);
  // Label, total and current run share one row, so row moves on only with the last of the three.
  grid->addWidget(new QLabel(QStringLiteral("Runs: Total")), row, 0);
  grid->addWidget(runs_, row, 1);
  grid->addLayout(current, row++, 2);
  // What may change while a run goes on.
  grid->addWidget(section("DYNAMIC CONTROLS:"), row++, 0, 1, 3);
  grid->addWidget(refreshUnits_, row++, 1, 1, 2);
  pair("Refresh Frequency of Active View", refreshMinor_, refreshMajor_);
  pair("Step Size", stepMinor_, stepMajor_);
  pair("Slowdown (milliseconds):", slowdown_, nullptr);
  // The empty fourth column takes the spare width, so the edits stay next to their labels.
  grid->setColumnStretch(3, 1);

  auto* globals = new QGridLayout;
  globals->addWidget(section("External Global Variables"), 0, 0, 1, 3);
  globals->addWidget(new QLabel(QStringLiteral("Names")), 1, 0);
  globals->addWidget(new QLabel(QStringLiteral("Value")), 1, 1);
  globals->addWidget(names_, 2, 0);
  globals->addWidget(values_, 2, 1);
  globals->addWidget(scrollBar_, 2, 2);
  globals->addWidget(name_, 3, 0);
  globals->addWidget(value_, 3, 1, 1, 2);
  auto* sets = new QHBoxLayout;
  sets->addWidget(set_);
  sets->addWidget(setInitial_);
  sets->addStretch();
  globals->addLayout(sets, 4, 0, 1, 3);
  globals->setHorizontalSpacing(2);

  auto* top = new QVBoxLayout(this);
  top->addLayout(buttons);
  top->addLayout(grid);
  top->addSpacing(6);
  top->addLayout(globals);
  // The window keeps the size its layout asks for, and the user cannot resize it.
  top->setSizeConstraint(QLayout::SetFixedSize);
}

void SimControlDialog::connectWidgets() {
  connect(simulate_, &QPushButton::clicked, this, [this] { form_.OnSimulate(); });
  connect(pause_, &QPushButton::clicked, this, [this] { form_.OnPause(); });
  connect(step_, &QPushButton::clicked, this, [this] { form_.OnStep(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { form_.OnCancel(); });
  connect(set_, &QPushButton::clicked, this, [this] { form_.OnSetValue(); });
  connect(setInitial_, &QPushButton::clicked, this, [this] { form_.OnSetInitialState(); });
  // textEdited comes from typing and not from text set in code, so the form can rewrite these
  // edits without a guard. The length and step edits have no connection and reach the form only
  // through ReadTexts.
  connect(runs_, &QLineEdit::textEdited, this,
          [this](const QString& t) { form_.OnChangeRuns(t.toStdString()); });
  connect(refreshMinor_, &QLineEdit::textEdited, this, [this] { form_.OnChangeRefreshFrequency(); });
  connect(refreshMajor_, &QLineEdit::textEdited, this, [this] { form_.OnChangeRefreshFrequency(); });
  connect(slowdown_, &QLineEdit::textEdited, this,
          [this](const QString& t) { form_.OnChangeSlowdown(t.toStdString()); });
  connect(name_, &QLineEdit::textEdited, this,
          [this](const QString& t) { form_.OnChangeName(t.toStdString()); });
  // Unlike textEdited, this signal also comes when code clears a list or moves its current row, so
  // rowChosen has to check showing_.
  connect(names_, &QListWidget::currentRowChanged, this,
          [this](int row) { rowChosen(names_, row); });
  connect(values_, &QListWidget::currentRowChanged, this,
          [this](int row) { rowChosen(values_, row); });
  connect(scrollBar_, &QAbstractSlider::actionTriggered, this,
          [this](int action) { scrollAction(action); });
}

// The form is opened first, so the window does not appear before its contents. On failure nothing
// is deleted here.
bool SimControlDialog::Open(CRasterDoc* refresh_doc, const SimModelInfo* model) {
  if (!form_.Open(refresh_doc, model)) return false;
  show();
  return true;
}

// A row of -1 means that the list has lost its current row, which is no choice by the user. The
// form also gets the list's first visible row: a click on row 7 with row 5 at the top passes 7 and
// 5, and -1 stands for no row at the top.
void SimControlDialog::rowChosen(QListWidget* list, int row) {
  if (showing_ || row < 0) return;
  const QModelIndex top = list->indexAt(QPoint(0, 0));
  form_.OnSelectRow(row, top.isValid() ? top.row() : -1);
}

// Qt sends the action after moving the slider position but before changing the value. A single
// step down from 3 therefore shows position 4 while value is still 3, which is why the position is
// read.
void SimControlDialog::scrollAction(int action) {
  if (showing_) return;
  const int code = scroll_code(action);
  form_.OnScroll(code, scrollBar_->sliderPosition());
}

bool SimControlDialog::eventFilter(QObject* watched, QEvent* event) {
  // Focus events are only noted and still go on to the edit, which needs them for its cursor and
  // selection.
  if (watched == value_ && event->type() == QEvent::FocusIn) form_.OnValueFocus(true);
  if (watched == value_ && event->type() == QEvent::FocusOut) form_.OnValueFocus(false);
  // The wheel over either list turns the shared scroll bar.
  if (event->type() == QEvent::Wheel &&
      (watched == names_->viewport() || watched == values_->viewport())) {
    // The bar turns the wheel into a slider action, which reaches the form through scrollAction.
    // Returning true keeps the list from scrolling by itself and drifting away from its partner.
    QCoreApplication::sendEvent(scrollBar_, event);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// After Close the window goes without asking again; before it, a false answer from OnCancel keeps
// the window open. The base handler is not called, because it would call reject, which leads back
// to close.
void SimControlDialog::closeEvent(QCloseEvent* event) {
  if (closed_ || form_.OnCancel()) event->accept();
  else event->ignore();
}

// The base reject would hide the window without asking the form; going through close makes Escape
// subject to the same answer.
void SimControlDialog::reject() { close(); }

// --- SimControlView ---------------------------------------------------------------------------

void SimControlDialog::ShowSimulateText(const std::string& text) { simulate_->setText(qtext(text)); }

void SimControlDialog::ShowPauseText(const std::string& text) { pause_->setText(qtext(text)); }

void SimControlDialog::ShowCurrentRun(const std::string& run) { set_text(currentRun_, run); }

void SimControlDialog::ShowCurrentTime(const std::string& minor, const std::string& major) {
  set_text(timeMinor_, minor);
  set_text(timeMajor_, major);
}

void SimControlDialog::ShowUnits(const std::string& units) {
  lengthUnits_->setText(qtext(units));
  refreshUnits_->setText(qtext(units));
}

// Without a refresh the two refresh edits keep their text. The name and value texts are not
// written here, although ReadTexts returns them in the same struct.
void SimControlDialog::ShowTexts(const SimControlTexts& t, bool has_refresh) {
  set_text(runs_, t.runs);
  set_text(lengthMinor_, t.length_minor);
  set_text(lengthMajor_, t.length_major);
  if (has_refresh) {
    set_text(refreshMinor_, t.refresh_minor);
    set_text(refreshMajor_, t.refresh_major);
  }
  set_text(stepMinor_, t.step_minor);
  set_text(stepMajor_, t.step_major);
  set_text(slowdown_, t.slowdown);
}

void SimControlDialog::ShowRefreshFrequency(const std::string& minor, const std::string& major) {
  set_text(refreshMinor_, minor);
  set_text(refreshMajor_, major);
}

void SimControlDialog::ShowRuns(const std::string& runs) { set_text(runs_, runs); }

void SimControlDialog::ShowSlowdown(const std::string& slowdown) { set_text(slowdown_, slowdown); }

void SimControlDialog::ShowRows(const std::vector<std::string>& names,
                                const std::vector<std::string>& values, int scroll_max) {
  // Clearing a list can change its current row, and rowChosen must not take that for a click.
  showing_ = true;
  names_->clear();
  values_->clear();
  for (const std::string& n : names) names_->addItem(qtext(n));
  for (const std::string& v : values) values_->addItem(qtext(v));
  scrollBar_->setRange(0, scroll_max);
  showing_ = false;
}

// Adds empty rows until the wanted one exists: row 2 in a list of one row adds two. The row must
// not be negative, as no item would be found for it.
void SimControlDialog::ShowValueRow(int row, const std::string& value) {
  while (values_->count() <= row) values_->addItem(QString());
  values_->item(row)->setText(qtext(value));
}

void SimControlDialog::ShowName(const std::string& name) { set_text(name_, name); }

void SimControlDialog::ShowValue(const std::string& value) { set_text(value_, value); }

// Brings both lists and the bar to the same place. A selected index outside a list clears its
// selection, and a top outside it leaves its scrolling alone. Each list is checked against its own
// count, as the two may differ in length.
void SimControlDialog::ShowScroll(int top, int selected) {
  showing_ = true;
  for (QListWidget* list : {names_, values_}) {
    if (selected >= 0 && selected < list->count()) {
      list->setCurrentRow(selected);
    } else {
      list->clearSelection();
      list->setCurrentRow(-1);
    }
    if (top >= 0 && top < list->count())
      list->scrollToItem(list->item(top), QAbstractItemView::PositionAtTop);
  }
  // Limited to the bar's range, so ShowRows has to set a new range first. With tracking on, this
  // call can itself raise a slider action, which scrollAction drops because showing_ is still set.
  scrollBar_->setSliderPosition(top);
  showing_ = false;
}

// Takes the edits as they stand, unchecked. The current time and run are left out, being read-only
// output of the form.
SimControlTexts SimControlDialog::ReadTexts() {
  SimControlTexts t;
  t.runs = edit_text(runs_);
  t.length_minor = edit_text(lengthMinor_);
  t.length_major = edit_text(lengthMajor_);
  t.refresh_minor = edit_text(refreshMinor_);
  t.refresh_major = edit_text(refreshMajor_);
  t.step_minor = edit_text(stepMinor_);
  t.step_major = edit_text(stepMajor_);
  t.slowdown = edit_text(slowdown_);
  t.name = edit_text(name_);
  t.value = edit_text(value_);
  return t;
}

// closed_ is set first, so a later close event is accepted without another OnCancel. Deletion is
// deferred because the form, a member of this window, may be the caller.
void SimControlDialog::Close() {
  if (closed_) return;
  closed_ = true;
  hide();
  deleteLater();
}
