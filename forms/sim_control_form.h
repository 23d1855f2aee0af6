// The form of the simulation control: the fields of the "Simulation Control" window, the
// external global variables in a names list and a values list scrolled together, and the edits
// that change the settings while a simulation runs. It owns no widget: the window is a
// SimControlView that shows what the form gives it and passes the user's actions on.
//
// The controller (CSimControlDlg, simcontrol/sim_control.h) keeps the thread, the buttons'
// work and the settings; it reaches the form as an ISimControlView. Its calls from the
// simulation thread are posted onto the user-interface thread through the form's poster and
// reach the view there, in the order they were made; the paint it asks for refreshes the
// display and sets g_simPaintDone there. Everything else runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/external_var_rows.h"
#include "forms/ui_poster.h"
#include "simcontrol/sim_control.h"

class CRasterDoc;

// The edits of the window as text.
struct SimControlTexts {
  std::string runs;                          // "Runs: Total"
  std::string length_minor, length_major;    // "Simulation Length"
  std::string refresh_minor, refresh_major;  // "Refresh Frequency of Active View"
  std::string step_minor, step_major;        // "Step Size"
  std::string slowdown;                      // "Slowdown (milliseconds):"
  std::string name, value;                   // the chosen entry and the value to set
};

// The window; every call comes on the user-interface thread.
class SimControlView {
 public:
  virtual ~SimControlView() = default;
  virtual void ShowSimulateText(const std::string& text) = 0;
  virtual void ShowPauseText(const std::string& text) = 0;
  // "Current" run and "CurrentTime" (minor, major).
  virtual void ShowCurrentRun(const std::string& run) = 0;
  virtual void ShowCurrentTime(const std::string& minor, const std::string& major) = 0;
  // The two unit headers ("Days          Years").
  virtual void ShowUnits(const std::string& units) = 0;
  // Every edit; the refresh pair stays as it is when has_refresh is false.
  virtual void ShowTexts(const SimControlTexts& texts, bool has_refresh) = 0;
  virtual void ShowRefreshFrequency(const std::string& minor, const std::string& major) = 0;
  virtual void ShowRuns(const std::string& runs) = 0;
  virtual void ShowSlowdown(const std::string& slowdown) = 0;
  // Both lists, row by row in this order (never sorted by the window), and the scroll bar's
  // range 0 .. scroll_max.
  virtual void ShowRows(const std::vector<std::string>& names,
                        const std::vector<std::string>& values, int scroll_max) = 0;
  virtual void ShowValueRow(int row, const std::string& value) = 0;
  // The name and value edits.
  virtual void ShowName(const std::string& name) = 0;
  virtual void ShowValue(const std::string& value) = 0;
  // Both lists' top row and the scroll bar's position; selected is the row both lists select,
  // -1 for none.
  virtual void ShowScroll(int top, int selected) = 0;
  virtual SimControlTexts ReadTexts() = 0;
  // The control has closed: the window goes away (the form may be destroyed from here on).
  virtual void Close() = 0;
};

class SimControlForm final : public ISimControlView {
 public:
  SimControlForm(SimControlView& view, UiPoster post);
  ~SimControlForm() override;
  SimControlForm(const SimControlForm&) = delete;
  SimControlForm& operator=(const SimControlForm&) = delete;

  // Opens the control on the refresh document (may be null) and the model (outlives the form),
  // then fills the window. False when the program has no windows (batch mode).
  bool Open(CRasterDoc* refresh_doc, const SimModelInfo* model);
  // Whether this form is the open control's.
  bool IsOpen() const;

  // The buttons.
  void OnSimulate();
  void OnPause();
  void OnStep();  // the step pair read as decimal numbers
  // "Cancel" and the close box: stops and closes; the window stays when the thread does not
  // end in time (false).
  bool OnCancel();

  // The lists and their edits.
  // A row chosen in either list, whose top row is then list_top (-1: as it was).
  void OnSelectRow(int row, int list_top = -1);
  void OnChangeName(const std::string& typed);
  void OnScroll(int code, int position);
  void OnValueFocus(bool focused);
  void OnSetValue();          // "Set"
  void OnSetInitialState();   // "Set Initial    State"

  // The edits the settings follow at once.
  void OnChangeRuns(const std::string& text);
  void OnChangeRefreshFrequency();
  void OnChangeSlowdown(const std::string& text);

  // The paint the poll asks for (and any repaint of the window): current time and values.
  void Paint();

  // ISimControlView.
  void SetSimulateText(const char* text) override;
  void SetPauseText(const char* text) override;
  void ShowRun(int run) override;
  void ShowTime(int64_t minor, int64_t major) override;
  void RequestPaint() override;
  int Refresh() override;
  void ReadFields() override;
  void ResetDisplay() override;
  void ClearGlobalLists() override;
  void RefreshDocumentChanged() override;
  void Closed() override;

  // What a test looks at.
  const ExternalVarRows& Rows() const { return rows_; }
  int SelectedRow() const { return selected_; }
  int TopRow() const { return top_; }
  bool EditingValue() const { return editing_value_; }

 private:
  const GlobalVarMap& Globals() const;
  // Runs fn on the user-interface thread, unless the form is gone by then.
  void Post(std::function<void(SimControlForm&)> fn);
  void ShowRowChoice(int row);
  void StoreRefreshFrequency(int64_t minor, int64_t major);
  int SetValue(int initial);

  SimControlView& view_;
  UiPoster post_;
  // Lives as long as the form; posted calls hold it weakly.
  std::shared_ptr<SimControlForm*> self_;
  CSimControlDlg* control_ = nullptr;
  const SimModelInfo* model_ = nullptr;
  ExternalVarRows rows_;
  int selected_ = 0;
  int top_ = 0;
  bool editing_value_ = false;
  bool closing_ = false;  // in the destructor: the window is going already
};

// An edit read as an unsigned whole number: digits between optional blanks; 0 otherwise.
int64_t sim_read_unsigned(const std::string& text);
