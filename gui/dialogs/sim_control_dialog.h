// The modeless "Simulation Control" window: the widgets of the simulation control's form
// (forms/sim_control_form.h), copied to and from it, and the user's actions passed on. The
// desktop keeps the one window there is (gui/tool_windows.h); it deletes itself when it closes.
#pragma once

#include <QDialog>

#include "forms/sim_control_form.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

class SimControlDialog final : public QDialog, public SimControlView {
  Q_OBJECT

 public:
  // The form's calls from other threads go through post (by default ui_thread::post).
  explicit SimControlDialog(QWidget* parent = nullptr, UiPoster post = {});
  ~SimControlDialog() override;

  // Opens the control on the document and the model, fills and shows the window; false when
  // the control cannot be opened (the window is then not shown).
  bool Open(CRasterDoc* refresh_doc, const SimModelInfo* model);
  SimControlForm& Form() { return form_; }

  // SimControlView.
  void ShowSimulateText(const std::string& text) override;
  void ShowPauseText(const std::string& text) override;
  void ShowCurrentRun(const std::string& run) override;
  void ShowCurrentTime(const std::string& minor, const std::string& major) override;
  void ShowUnits(const std::string& units) override;
  void ShowTexts(const SimControlTexts& texts, bool has_refresh) override;
  void ShowRefreshFrequency(const std::string& minor, const std::string& major) override;
  void ShowRuns(const std::string& runs) override;
  void ShowSlowdown(const std::string& slowdown) override;
  void ShowRows(const std::vector<std::string>& names, const std::vector<std::string>& values,
                int scroll_max) override;
  void ShowValueRow(int row, const std::string& value) override;
  void ShowName(const std::string& name) override;
  void ShowValue(const std::string& value) override;
  void ShowScroll(int top, int selected) override;
  SimControlTexts ReadTexts() override;
  void Close() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape: as the close box
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildWidgets();
  void connectWidgets();
  void rowChosen(QListWidget* list, int row);
  void scrollAction(int action);

  QPushButton* simulate_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* step_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* lengthUnits_ = nullptr;
  QLabel* refreshUnits_ = nullptr;
  QLineEdit* lengthMinor_ = nullptr;
  QLineEdit* lengthMajor_ = nullptr;
  QLineEdit* timeMinor_ = nullptr;
  QLineEdit* timeMajor_ = nullptr;
  QLineEdit* runs_ = nullptr;
  QLineEdit* currentRun_ = nullptr;
  QLineEdit* refreshMinor_ = nullptr;
  QLineEdit* refreshMajor_ = nullptr;
  QLineEdit* stepMinor_ = nullptr;
  QLineEdit* stepMajor_ = nullptr;
  QLineEdit* slowdown_ = nullptr;
  QListWidget* names_ = nullptr;
  QListWidget* values_ = nullptr;
  QScrollBar* scrollBar_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* value_ = nullptr;
  QPushButton* set_ = nullptr;
  QPushButton* setInitial_ = nullptr;

  bool showing_ = false;  // the form is writing the widgets: their signals are not actions
  bool closed_ = false;
  SimControlForm form_;
};
