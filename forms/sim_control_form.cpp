/*
 * Carries values between the texts of the window and the settings of a CSimControlDlg. User
 * actions arrive as text or row numbers, are parsed here and stored in the control or passed to
 * its button methods, while the control's own display calls go through Post and reach the view
 * later. Refresh fills the window from the settings, ReadFields goes the opposite way, and Paint
 * updates only the time and the rows that changed. Open has to succeed first: while control_ is
 * null, the methods that need the control return without effect.
 */
#include "forms/sim_control_form.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <utility>

#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"
#include "simcontrol/engine_gate.h"

namespace {

const GlobalVarMap kNoGlobals{};

// The slots are plain doubles in the document that another thread may use, so each access goes
// through atomic_ref. Relaxed order makes a single read or write whole but says nothing about the
// order in which two slots are seen.
double load_shared(double& slot) {
  return std::atomic_ref<double>(slot).load(std::memory_order_relaxed);
}
void store_shared(double& slot, double v) {
  std::atomic_ref<double>(slot).store(v, std::memory_order_relaxed);
}

// Limits instead of truncating: 3000000000 becomes 2147483647, where a bare cast would give a
// negative number.
int32_t to_int32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

std::string number(int64_t v) { return std::to_string(v); }

}  // namespace

// Takes the whole text or nothing: " 42 " gives 42, while "12a", "-5" and "1 2" leave characters
// unread and give 0.
int64_t sim_read_unsigned(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const size_t first = i;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  const size_t last = i;
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (first == last || i != n) return 0;
  uint64_t v = 0;
  const auto r = std::from_chars(text.data() + first, text.data() + last, v);
  // Too many digits are still a number, so they saturate at INT64_MAX rather than falling back to
  // 0.
  if (r.ec != std::errc() || v > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(v);
}

SimControlForm::SimControlForm(SimControlView& view, UiPoster post)
    : view_(view), post_(std::move(post)), self_(std::make_shared<SimControlForm*>(this)) {}

SimControlForm::~SimControlForm() {
  // The window goes while the control still shows in it (the program is closing): stop the
  // run first. Afterwards the simulation thread calls this form no more.
  closing_ = true;
  CSimControlDlg& control = CSimControlDlg::Instance();
  if (control.Viewed(this)) {
    // closing_ is set before this, so a Closed() call made during the stop does not ask the view
    // to close while it is being destroyed.
    if (control.IsOpen()) control.StopAndClose();
    control.DetachView(this);
  }
  // Calls still waiting in the poster's queue find their weak pointer expired from here on and do
  // nothing.
  self_.reset();
}

// On failure control_ stays or becomes null, which the other methods test. Refresh comes last
// because it needs both control_ and model_, and the model is taken from the control so that both
// work on the same one.
bool SimControlForm::Open(CRasterDoc* refresh_doc, const SimModelInfo* model) {
  if (g_interactive.load() == 0) return false;
  control_ = CSimControlDlg::Open(refresh_doc, model, this);
  if (control_ == nullptr) return false;
  model_ = &control_->Model();
  Refresh();
  return true;
}

// A form can outlive its control's session, or the control may have moved on to another view. Both
// cases give false, so the buttons of a stale form do not act on someone else's run.
bool SimControlForm::IsOpen() const {
  return control_ != nullptr && control_->IsOpen() && g_pSimControlDlg.load() == control_ &&
         control_->Viewed(this);
}

// The empty map stands in for a missing model or a model without globals, so callers can use the
// reference without a null test.
const GlobalVarMap& SimControlForm::Globals() const {
  return model_ != nullptr && model_->globals != nullptr ? *model_->globals : kNoGlobals;
}

// The lock keeps only the stored pointer alive, not the form. That is enough because the form is
// destroyed on the same thread that runs the posted calls, so it cannot vanish between the test
// and the call.
void SimControlForm::Post(std::function<void(SimControlForm&)> fn) {
  std::weak_ptr<SimControlForm*> alive = self_;
  post_([alive = std::move(alive), fn = std::move(fn)] {
    if (const std::shared_ptr<SimControlForm*> form = alive.lock()) fn(**form);
  });
}

// --- The buttons ------------------------------------------------------------------------------

void SimControlForm::OnSimulate() {
  if (IsOpen()) control_->OnSimulate();
}

void SimControlForm::OnPause() {
  if (IsOpen()) control_->OnPause();
}

void SimControlForm::OnStep() {
  if (!IsOpen()) return;
  const SimControlTexts t = view_.ReadTexts();
  // The major part goes first here, while the display calls take the minor part first.
  control_->OnStep(sim_read_decimal(t.step_major), sim_read_decimal(t.step_minor));
}

bool SimControlForm::OnCancel() {
  if (!IsOpen()) {
    view_.Close();
    return true;
  }
  return control_->StopAndClose() == 1;  // Closed() closes the window
}

// --- The controller's calls -------------------------------------------------------------------

void SimControlForm::SetSimulateText(const char* text) {
  // The text is copied because the lambda runs later, when the caller's pointer may no longer be
  // valid.
  Post([s = std::string(text)](SimControlForm& f) { f.view_.ShowSimulateText(s); });
}

void SimControlForm::SetPauseText(const char* text) {
  Post([s = std::string(text)](SimControlForm& f) { f.view_.ShowPauseText(s); });
}

void SimControlForm::ShowRun(int run) {
  Post([run](SimControlForm& f) { f.view_.ShowCurrentRun(number(run)); });
}

void SimControlForm::ShowTime(int64_t minor, int64_t major) {
  Post([minor, major](SimControlForm& f) { f.view_.ShowCurrentTime(number(minor), number(major)); });
}

void SimControlForm::RequestPaint() {
  Post([](SimControlForm& f) { f.Paint(); });
}

// Returns 0 only when the values of the globals could not all be filled in; having no control
// counts as success.
int SimControlForm::Refresh() {
  if (control_ == nullptr) return 1;
  CSimControlDlg& c = *control_;
  const double ratio = c.m_fMinorPerMajor;
  SimControlTexts t;
  t.runs = number(c.m_pSettings->m_nRuns.load());
  const SimDuration length = sim_split_duration(c.m_pSettings->m_fLength.load(), ratio);
  t.length_minor = number(length.minor);
  t.length_major = number(length.major);
  const SimDuration step = sim_split_duration(c.m_pSettings->m_fStep.load(), ratio);
  t.step_minor = number(step.minor);
  t.step_major = number(step.major);
  const int32_t slowdown = c.m_nSlowdown.load();
  t.slowdown = number(slowdown);
  SimDuration refresh{0, 0};
  const bool has_refresh = c.m_pRefreshDoc != nullptr;
  if (has_refresh) {
    refresh = sim_split_duration(load_shared(c.m_pRefreshDoc->m_dRefreshFrequency), ratio);
    t.refresh_minor = number(refresh.minor);
    t.refresh_major = number(refresh.major);
  }
  // The current run and time go the way the simulation thread's do, so they keep their order.
  ShowRun(0);
  ShowTime(0, 0);
  view_.ShowUnits(c.Model().minor_unit + "          " + c.Model().major_unit);
  view_.ShowTexts(t, has_refresh);
  // Writes back the pair just shown, so the document works with the same frequency the edits
  // display.
  if (has_refresh) StoreRefreshFrequency(refresh.minor, refresh.major);
  c.SetSlowdownEdit(slowdown);

  const GlobalVarMap& globals = Globals();
  rows_.AddNames(globals);
  // The selection survives a refresh unless the list has become too short for it; then it falls
  // back to the first row.
  if (selected_ >= rows_.Count()) selected_ = 0;
  top_ = 0;
  const bool filled = rows_.FillValues(globals);
  std::vector<std::string> names, values;
  for (int i = 0; i < rows_.Count(); ++i) {
    names.push_back(rows_.Name(i));
    // After a failed fill, rows without a value are left out, so the values list can be shorter
    // than the names list.
    if (filled || !rows_.Value(i).empty()) values.push_back(rows_.Value(i));
  }
  view_.ShowRows(names, values, rows_.ScrollMax());
  view_.ShowScroll(0, -1);
  if (rows_.Count() == 0) {
    view_.ShowName("");
    view_.ShowValue("");
  } else {
    view_.ShowName(rows_.Name(selected_));
    view_.ShowValue(rows_.Value(selected_));
  }
  return filled ? 1 : 0;
}

// An edit that is blank or malformed counts as 0. The refresh pair is dropped by
// StoreRefreshFrequency when there is no refresh document.
void SimControlForm::ReadFields() {
  if (control_ == nullptr) return;
  CSimControlDlg& c = *control_;
  const SimControlTexts t = view_.ReadTexts();
  c.m_pSettings->m_nRuns.store(to_int32(sim_read_unsigned(t.runs)));
  c.m_pSettings->SetLength(sim_join_duration(static_cast<double>(sim_read_unsigned(t.length_minor)),
                                             static_cast<double>(sim_read_unsigned(t.length_major)),
                                             c.m_fMinorPerMajor));
  StoreRefreshFrequency(sim_read_unsigned(t.refresh_minor), sim_read_unsigned(t.refresh_major));
  const int32_t slowdown = to_int32(sim_read_unsigned(t.slowdown));
  c.m_nSlowdown.store(slowdown);
  c.SetSlowdownEdit(slowdown);
}

void SimControlForm::ResetDisplay() {
  if (control_ == nullptr) return;
  const int32_t slowdown = control_->m_nSlowdown.load();
  view_.ShowSlowdown(number(slowdown));
  control_->SetSlowdownEdit(slowdown);
}

void SimControlForm::ClearGlobalLists() {
  // Selection and top row are reset together with the rows, since old indexes would point past the
  // end of the empty list.
  rows_.Clear();
  selected_ = 0;
  top_ = 0;
  view_.ShowRows({}, {}, 0);
  view_.ShowName("");
  view_.ShowValue("");
}

void SimControlForm::RefreshDocumentChanged() {
  if (control_ == nullptr || control_->m_pRefreshDoc == nullptr) return;
  const SimDuration shown = sim_split_duration(
      load_shared(control_->m_pRefreshDoc->m_dRefreshFrequency), control_->m_fMinorPerMajor);
  view_.ShowRefreshFrequency(number(shown.minor), number(shown.major));
  StoreRefreshFrequency(shown.minor, shown.major);
}

void SimControlForm::Closed() {
  if (!closing_) view_.Close();
}

// --- The edits --------------------------------------------------------------------------------

void SimControlForm::OnChangeRuns(const std::string& text) {
  if (control_ == nullptr) return;
  const int64_t runs = sim_read_unsigned(text);
  const int32_t current = sim_get_run();
  // The total may not fall below the run in progress: during run 5, typing 3 stores 5 and puts 5
  // back in the edit, while typing 8 stores 8.
  if (current > runs) {
    control_->m_pSettings->m_nRuns.store(current);
    view_.ShowRuns(number(current));
  } else {
    control_->m_pSettings->m_nRuns.store(to_int32(runs));
  }
}

void SimControlForm::OnChangeRefreshFrequency() {
  const SimControlTexts t = view_.ReadTexts();
  StoreRefreshFrequency(sim_read_unsigned(t.refresh_minor), sim_read_unsigned(t.refresh_major));
}

// Frequency and interval get the same value but in two separate stores, so another thread may
// briefly see the new one beside the old one.
void SimControlForm::StoreRefreshFrequency(int64_t minor, int64_t major) {
  if (control_ == nullptr || control_->m_pRefreshDoc == nullptr) return;
  const double v = sim_join_duration(static_cast<double>(minor), static_cast<double>(major),
                                     control_->m_fMinorPerMajor);
  store_shared(control_->m_pRefreshDoc->m_dRefreshFrequency, v);
  store_shared(control_->m_pRefreshDoc->m_dRefreshInterval, v);
}

void SimControlForm::OnChangeSlowdown(const std::string& text) {
  if (control_ != nullptr) control_->SetSlowdownEdit(to_int32(sim_read_unsigned(text)));
}

// --- The lists --------------------------------------------------------------------------------

void SimControlForm::ShowRowChoice(int row) {
  // The value is looked up in the globals by name rather than taken from rows_, which may be
  // older. If the lookup fails, the value edit keeps its text.
  view_.ShowScroll(top_, row);
  std::string value;
  if (ExternalVarRows::ValueText(Globals(), rows_.Name(row), &value)) view_.ShowValue(value);
}

void SimControlForm::OnSelectRow(int row, int list_top) {
  if (row < 0 || row >= rows_.Count()) return;
  selected_ = row;
  // The other list and the scroll bar follow the list the row was chosen in.
  if (list_top >= 0) top_ = std::min(list_top, rows_.ScrollMax());
  // The name is shown here and not in ShowRowChoice, because OnChangeName shares that method and
  // must not overwrite what the user is typing.
  view_.ShowName(rows_.Name(row));
  ShowRowChoice(row);
}

// Without a match the selection stays. A match below the page becomes its last row: if a page held
// 10 rows and top_ were 0, row 12 would give top_ 3.
void SimControlForm::OnChangeName(const std::string& typed) {
  const int row = rows_.FindPrefix(typed);
  if (row < 0) return;
  selected_ = row;
  // Choosing a row brings it into view, as a list does.
  if (row < top_) top_ = row;
  else if (row > top_ + kSimVisibleRows - 1) top_ = row - (kSimVisibleRows - 1);
  ShowRowChoice(row);
}

void SimControlForm::OnScroll(int code, int position) {
  // A list cannot show a top row beyond its last page.
  top_ = std::min(rows_.ScrollTop(code, top_, position), rows_.ScrollMax());
  // Scrolling the selected row out of view only hides the selection; selected_ is kept and shown
  // again once the row is back on the page.
  const bool shown = rows_.Count() > 0 && ExternalVarRows::SelectionVisible(selected_, top_);
  view_.ShowScroll(top_, shown ? selected_ : -1);
}

void SimControlForm::OnValueFocus(bool focused) { editing_value_ = focused; }

int SimControlForm::SetValue(int initial) {
  const SimControlTexts t = view_.ReadTexts();
  // The edits are read before the gate is taken, so the engine is held only for the assignment
  // itself.
  EngineGate::Hold hold(g_engineGate);
  return ExternalVarRows::SetValue(Globals(), t.name, t.value, initial);
}

void SimControlForm::OnSetValue() { SetValue(0); }

void SimControlForm::OnSetInitialState() { SetValue(1); }

// --- The display ------------------------------------------------------------------------------

void SimControlForm::Paint() {
  if (control_ != nullptr) {
    CSimControlDlg& c = *control_;
    const double t = sim_get_time();
    // The time is redrawn only after advancing by at least 1.0: with 10.0 last shown, 10.5 is
    // skipped and 11.0 is shown.
    if (t - 1.0 >= c.m_fLastShownTime.load()) {
      const SimDuration shown = sim_split_duration(t, c.m_fMinorPerMajor);
      view_.ShowCurrentTime(number(shown.minor), number(shown.major));
      c.m_fLastShownTime.store(t);
    }
    std::vector<int> changed;
    rows_.RefreshValues(Globals(), &changed);
    for (int row : changed) {
      view_.ShowValueRow(row, rows_.Value(row));
      // The value edit follows the selected row only while it lacks the focus, so a paint does not
      // wipe out half-typed input.
      if (row == selected_ && !editing_value_) view_.ShowValue(rows_.Value(row));
    }
  }
  // Set last, and even without a control, so that code waiting for the paint is released in either
  // case.
  g_simPaintDone.store(1);
}
