/*
 * Passes the user's actions in a modeless window on to the CSimProbe singleton and writes what the
 * probe sends back into the widgets. The constructor builds the widgets, then connects them; Open
 * attaches the window to the probe and starts the idle timer. Action handlers first ask
 * Viewed(this), so a window the probe does not view stays silent. showing_ is raised around writes
 * whose signals could be taken for user actions. Closing runs through OnCancel and Close, with
 * closed_ making repeated calls harmless.
 */
#include "gui/dialogs/sim_probe_dialog.h"

#include <QAbstractSlider>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/dialogs/dialog_widgets.h"
#include "gui/ui_thread.h"

namespace {

// How often the idle refresh looks whether one is due.
constexpr int kIdleMs = 15;

// Joins the two parts into an object name: "event" and "Names" give "eventNames".
QString named(const char* prefix, const char* part) {
  return QString::fromUtf8(prefix) + QString::fromUtf8(part);
}

// A width of 0 sets no fixed width, so the layout may stretch the edit. It has no parent yet; the
// layout it is added to supplies one.
QLineEdit* edit(const QString& name, int width, bool read_only = false) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setReadOnly(read_only);
  if (width > 0) e->setFixedWidth(width);
  return e;
}

}  // namespace

SimProbeDialog::SimProbeDialog(QWidget* parent, UiPoster post)
    : QDialog(parent), post_(std::move(post)) {
  // An empty poster is replaced here, before Open hands post_ to the probe, so the probe gets a
  // callable one.
  if (!post_) post_ = [](std::function<void()> fn) { ui_thread::post(std::move(fn)); };
  setWindowTitle(QStringLiteral("Simulation Probe"));
  setObjectName(QStringLiteral("simulationProbe"));
  setModal(false);
  // Keeps this window out of Qt's count of open windows, so closing it does not end the program
  // and leaving it open does not keep the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
  // Must come before connectWidgets, which uses the widget pointers set here.
  buildWidgets();
  connectWidgets();
  // Created stopped; Open starts it once the probe has accepted this window.
  idle_ = new QTimer(this);
  idle_->setInterval(kIdleMs);
  connect(idle_, &QTimer::timeout, this, [this] {
    CSimProbe& probe = CSimProbe::Instance();
    if (probe.Viewed(this)) probe.OnIdle();
  });
}

SimProbeDialog::~SimProbeDialog() {
  CSimProbe& probe = CSimProbe::Instance();
  if (probe.Viewed(this)) {
    // Set before OnCancel, so that a call back into Close returns at once instead of hiding and
    // scheduling deletion of an object already being destroyed.
    closed_ = true;
    probe.OnCancel();
  }
}

// Fills pairs_[pair] and returns the group box around it. The widgets are made without parents and
// get them through the box's layout; the caller adds the box to a layout of its own.
QWidget* SimProbeDialog::buildPair(int pair, const char* title, const char* prefix) {
  PairWidgets& w = pairs_[pair];
  auto* box = new QGroupBox(QString::fromUtf8(title));
  box->setObjectName(named(prefix, "Group"));
  w.names = new QListWidget;
  w.names->setObjectName(named(prefix, "Names"));
  w.values = new QListWidget;
  w.values->setObjectName(named(prefix, "Values"));
  for (QListWidget* list : {w.names, w.values}) {
    setup_paired_list(list, kProbePageRows, this);
    list->setMinimumWidth(120);
  }
  w.scroll = new QScrollBar(Qt::Vertical);
  w.scroll->setObjectName(named(prefix, "Scroll"));
  // A placeholder range; ShowRows sets the real maximum.
  w.scroll->setRange(0, 1);
  w.scroll->setSingleStep(1);
  w.scroll->setPageStep(kProbePageRows);
  // Reads the list's height, so it has to follow setup_paired_list for the bar to match the list
  // beside it.
  w.scroll->setFixedHeight(w.names->height());
  w.name = edit(named(prefix, "Name"), 0);
  w.value = edit(named(prefix, "Value"), 0);
  // QLineEdit has no signal for gaining focus, so eventFilter watches for it and tells the probe.
  w.value->installEventFilter(this);
  w.set = new QPushButton(QStringLiteral("Set"));
  w.set->setObjectName(named(prefix, "Set"));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in one of the
  // edits would then press a Set button.
  w.set->setAutoDefault(false);

  auto* grid = new QGridLayout(box);
  grid->setHorizontalSpacing(2);
  grid->addWidget(w.names, 0, 0);
  grid->addWidget(w.values, 0, 1);
  grid->addWidget(w.scroll, 0, 2);
  grid->addWidget(w.name, 1, 0);
  // Spans two columns, to sit under both the value list and the scroll bar.
  grid->addWidget(w.value, 1, 1, 1, 2);
  auto* set = new QHBoxLayout;
  set->addStretch();
  set->addWidget(w.set);
  grid->addLayout(set, 2, 0, 1, 3);
  return box;
}

void SimProbeDialog::buildWidgets() {
  event_ = new QComboBox;
  event_->setObjectName(QStringLiteral("event"));
  event_->setMinimumWidth(200);
  property_ = new QComboBox;
  property_->setObjectName(QStringLiteral("property"));
  property_->setMinimumWidth(150);
  const auto radio = [](const char* text, const char* name) {
    auto* r = new QRadioButton(QString::fromUtf8(text));
    r->setObjectName(QString::fromUtf8(name));
    return r;
  };
  continuous_ = radio("Continuous", "continuous");
  userDefined_ = radio("User Defined Only", "userDefined");
  selectedProperty_ = radio("Selected Property:", "selectedProperty");
  preliminary_ = radio("Preliminary", "preliminary");
  consequent_ = radio("Consequent", "consequent");
  // Two exclusive groups, as the window's two sets of choices.
  auto* output = new QButtonGroup(this);
  // The five radio buttons end up with the same parent, where Qt would treat them as one exclusive
  // set: choosing Consequent would clear Continuous. The explicit groups keep the two choices
  // apart.
  for (QRadioButton* r : {continuous_, userDefined_, selectedProperty_}) output->addButton(r);
  auto* placement = new QButtonGroup(this);
  for (QRadioButton* r : {preliminary_, consequent_}) placement->addButton(r);
  continuous_->setChecked(true);
  preliminary_->setChecked(true);
  slowdown_ = edit(QStringLiteral("slowdown"), 72);
  // Written before connectWidgets runs, so this first text is not reported as a change.
  slowdown_->setText(QStringLiteral("0"));
  row_ = edit(QStringLiteral("row"), 60, true);
  col_ = edit(QStringLiteral("col"), 60, true);
  index_ = edit(QStringLiteral("index"), 60, true);

  auto* eventRow = new QHBoxLayout;
  eventRow->addWidget(new QLabel(QStringLiteral("Landscape Event/Agent:")));
  eventRow->addWidget(event_);
  eventRow->addStretch();

  auto* probeOutput = new QGroupBox(QStringLiteral("Probe Output"));
  probeOutput->setObjectName(QStringLiteral("probeOutput"));
  auto* outputGrid = new QGridLayout(probeOutput);
  outputGrid->addWidget(continuous_, 0, 0);
  outputGrid->addWidget(userDefined_, 0, 1);
  outputGrid->addWidget(selectedProperty_, 1, 0);
  outputGrid->addWidget(property_, 1, 1);
  auto* placementRow = new QHBoxLayout;
  placementRow->addWidget(preliminary_);
  placementRow->addWidget(consequent_);
  placementRow->addStretch();
  outputGrid->addLayout(placementRow, 2, 1);

  auto* where = new QGridLayout;
  where->addWidget(new QLabel(QStringLiteral("Slowdown (milliseconds):")), 0, 0);
  where->addWidget(slowdown_, 0, 1);
  where->addWidget(new QLabel(QStringLiteral("Location: Row")), 1, 0);
  where->addWidget(row_, 1, 1);
  where->addWidget(new QLabel(QStringLiteral("Col")), 1, 2);
  where->addWidget(col_, 1, 3);
  where->addWidget(new QLabel(QStringLiteral("Index:")), 2, 0);
  where->addWidget(index_, 2, 1);
  where->setColumnStretch(4, 1);

  auto* lists = new QGridLayout;
  lists->addWidget(buildPair(PROBE_PAIR_EVENT, "Event/Population Variables", "event"), 0, 0);
  lists->addWidget(buildPair(PROBE_PAIR_CLUSTER, "Cluster/Group Variables", "cluster"), 0, 1);
  lists->addWidget(buildPair(PROBE_PAIR_CELL, "Cell/Agent Variables", "cell"), 1, 0);
  lists->addWidget(buildPair(PROBE_PAIR_LAYER, "Layer Values", "layer"), 1, 1);

  auto* top = new QVBoxLayout(this);
  top->addLayout(eventRow);
  top->addWidget(probeOutput);
  top->addLayout(where);
  top->addLayout(lists);
  // Ties the window to the layout's size hint; the user cannot resize it.
  top->setSizeConstraint(QLayout::SetFixedSize);
}

SimProbeRadios SimProbeDialog::radios() const {
  SimProbeRadios r;
  // The third choice is the fallback: SELECTED_PROPERTY results whenever neither of the first two
  // buttons is checked.
  r.output = continuous_->isChecked()    ? SimProbeRadios::CONTINUOUS
             : userDefined_->isChecked() ? SimProbeRadios::USER_DEFINED
                                         : SimProbeRadios::SELECTED_PROPERTY;
  r.consequent = consequent_->isChecked();
  return r;
}

void SimProbeDialog::connectWidgets() {
  CSimProbe& probe = CSimProbe::Instance();
  // Copied into the handlers below as their common guard: the change must not come from a Show
  // method, and the probe must be viewing this window.
  const auto ours = [this, &probe] { return !showing_ && probe.Viewed(this); };
  connect(event_, &QComboBox::activated, this, [this, &probe, ours](int i) {
    if (ours()) probe.OnSelchangeEvent(i);
  });
  connect(property_, &QComboBox::activated, this, [this, &probe, ours](int i) {
    if (ours()) probe.OnSelchangeProperty(i, radios());
  });
  // clicked is not emitted by setChecked, and one choice gives one call; toggled would fire for
  // both the button switched off and the one switched on.
  for (QRadioButton* r : {continuous_, userDefined_, selectedProperty_, preliminary_, consequent_})
    connect(r, &QRadioButton::clicked, this, [this, &probe, ours] {
      if (ours()) probe.OnProbeMode(radios());
    });
  // textChanged also reports text set by code, unlike the textEdited signal used for the name
  // edits.
  connect(slowdown_, &QLineEdit::textChanged, this, [&probe, ours](const QString& t) {
    if (ours()) probe.OnChangeSlowdown(t.toStdString());
  });
  for (int pair = 0; pair < kProbePairCount; ++pair) {
    PairWidgets& w = pairs_[pair];
    // currentRowChanged fires for changes made by code too, and with row -1 when a list is
    // cleared; rowChosen filters out both.
    connect(w.names, &QListWidget::currentRowChanged, this,
            [this, pair](int row) { rowChosen(pair, pairs_[pair].names, row); });
    connect(w.values, &QListWidget::currentRowChanged, this,
            [this, pair](int row) { rowChosen(pair, pairs_[pair].values, row); });
    connect(w.name, &QLineEdit::textEdited, this, [&probe, ours, pair](const QString& t) {
      if (ours()) probe.OnChangeName(pair, t.toStdString());
    });
    connect(w.set, &QPushButton::clicked, this, [&probe, ours, pair] {
      if (ours()) probe.OnSetValue(pair);
    });
    connect(w.scroll, &QAbstractSlider::actionTriggered, this,
            [this, pair](int action) { scrollAction(pair, action); });
  }
}

bool SimProbeDialog::Open(CMarboDoc* doc, CMarboModel* model) {
  // On failure the timer stays stopped and the window is not shown.
  if (!CSimProbe::Open(doc, model, this, post_)) return false;
  idle_->start();
  show();
  return true;
}

void SimProbeDialog::rowChosen(int pair, QListWidget* list, int row) {
  CSimProbe& probe = CSimProbe::Instance();
  if (showing_ || row < 0 || !probe.Viewed(this)) return;
  // Finds the topmost visible row from the viewport's corner: with the fourth item at the top,
  // list_top is 3. It is -1 if no item lies there.
  const QModelIndex top = list->indexAt(QPoint(0, 0));
  const int list_top = top.isValid() ? top.row() : -1;
  if (list == pairs_[pair].names) probe.OnSelchangeNames(pair, row, list_top);
  else probe.OnSelchangeValues(pair, row, list_top);
}

void SimProbeDialog::scrollAction(int pair, int action) {
  CSimProbe& probe = CSimProbe::Instance();
  if (showing_ || !probe.Viewed(this)) return;
  const int code = scroll_code(action);
  // actionTriggered arrives before the bar's value changes, so the new place is in
  // sliderPosition(): at value 10, a step down gives 11 here while value() still says 10. A
  // position set by ShowScroll during this call is the one the bar then adopts.
  probe.OnVScroll(pair, code, pairs_[pair].scroll->sliderPosition());
}

bool SimProbeDialog::eventFilter(QObject* watched, QEvent* event) {
  CSimProbe& probe = CSimProbe::Instance();
  for (int pair = 0; pair < kProbePairCount; ++pair) {
    PairWidgets& w = pairs_[pair];
    if (watched == w.value && probe.Viewed(this)) {
      // Focus events are reported but not consumed, so the edit still handles them itself.
      if (event->type() == QEvent::FocusIn) probe.OnValueFocus(pair, true);
      if (event->type() == QEvent::FocusOut) probe.OnValueFocus(pair, false);
    }
    // The wheel over either list turns the pair's scroll bar.
    if (event->type() == QEvent::Wheel &&
        (watched == w.names->viewport() || watched == w.values->viewport())) {
      // Sent to the bar instead of the list, so that names and values cannot scroll apart. The bar
      // then emits actionTriggered and the move takes the usual way through scrollAction.
      QCoreApplication::sendEvent(w.scroll, event);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void SimProbeDialog::closeEvent(QCloseEvent* event) {
  CSimProbe& probe = CSimProbe::Instance();
  // With closed_ already set the probe is not cancelled a second time. Because deletion is
  // deferred, the object is still alive for accept() even if OnCancel has called Close.
  if (!closed_ && probe.Viewed(this)) probe.OnCancel();  // Close() hides and deletes later
  event->accept();
}

// Going through close() brings Escape to closeEvent, where the probe is cancelled. closeEvent
// leaves out the base version, which would call reject() again.
void SimProbeDialog::reject() { close(); }

// --- SimProbeView ------------------------------------------------------------------------------

void SimProbeDialog::ShowEvents(const std::vector<std::string>& entries, int selected) {
  showing_ = true;
  fill_combo(event_, entries, selected);
  showing_ = false;
}

void SimProbeDialog::ShowProperties(const std::vector<std::string>& entries, int selected) {
  showing_ = true;
  fill_combo(property_, entries, selected);
  showing_ = false;
}

void SimProbeDialog::ShowRadios(const SimProbeRadios& r) {
  showing_ = true;
  // Unchecking the checked button of an exclusive group has no effect. Going from CONTINUOUS to
  // USER_DEFINED, the first call is ignored and the second one moves the mark.
  continuous_->setChecked(r.output == SimProbeRadios::CONTINUOUS);
  userDefined_->setChecked(r.output == SimProbeRadios::USER_DEFINED);
  selectedProperty_->setChecked(r.output == SimProbeRadios::SELECTED_PROPERTY);
  (r.consequent ? consequent_ : preliminary_)->setChecked(true);
  showing_ = false;
}

void SimProbeDialog::ShowRows(int pair, const std::vector<std::string>& names,
                              const std::vector<std::string>& values, int scroll_max) {
  PairWidgets& w = pairs_[pair];
  // Clearing a list drops its current row and signals -1, hence the flag. The selection is not
  // restored here; ShowScroll sets it.
  showing_ = true;
  w.names->clear();
  w.values->clear();
  for (const std::string& n : names) w.names->addItem(qtext(n));
  for (const std::string& v : values) w.values->addItem(qtext(v));
  w.scroll->setRange(0, scroll_max);
  showing_ = false;
}

// Pads the list with blank items until the row exists: with 2 items and row 4, three are added.
// The row must not be negative, since item() would return null.
void SimProbeDialog::ShowValueRow(int pair, int row, const std::string& value) {
  QListWidget* values = pairs_[pair].values;
  while (values->count() <= row) values->addItem(QString());
  values->item(row)->setText(qtext(value));
}

// Needs no showing_ flag, as setting text by code does not emit textEdited.
void SimProbeDialog::ShowName(int pair, const std::string& name) {
  set_text(pairs_[pair].name, name);
}

void SimProbeDialog::ShowValue(int pair, const std::string& value) {
  set_text(pairs_[pair].value, value);
}

void SimProbeDialog::ShowScroll(int pair, int top, int selected) {
  PairWidgets& w = pairs_[pair];
  showing_ = true;
  for (QListWidget* list : {w.names, w.values}) {
    // Selecting a row may scroll the list to reveal it, so the scroll to top comes afterwards and
    // wins. Indexes outside the list, such as -1 for no selection, are skipped.
    if (selected >= 0 && selected < list->count()) list->setCurrentRow(selected);
    if (top >= 0 && top < list->count())
      list->scrollToItem(list->item(top), QAbstractItemView::PositionAtTop);
  }
  // Qt clamps the position to the range from ShowRows, so the range has to be set first. This call
  // emits no actionTriggered.
  w.scroll->setSliderPosition(top);
  showing_ = false;
}

void SimProbeDialog::ShowLocation(const std::string& row, const std::string& col,
                                  const std::string& index) {
  set_text(row_, row);
  set_text(col_, col);
  set_text(index_, index);
}

std::string SimProbeDialog::ReadName(int pair) { return pairs_[pair].name->text().toStdString(); }

std::string SimProbeDialog::ReadValue(int pair) { return pairs_[pair].value->text().toStdString(); }

void SimProbeDialog::Close() {
  if (closed_) return;
  // Set first, so that a repeated Close or a later closeEvent does nothing more to the probe.
  closed_ = true;
  idle_->stop();
  hide();
  // Deferred because the call may come from inside one of this window's own handlers, such as
  // closeEvent.
  deleteLater();
}
