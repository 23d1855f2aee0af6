// The modeless "Simulation Probe" window: the widgets of the probe (forms/sim_probe.h), copied
// to and from it, and the user's actions passed on. A timer stands for the program's idle
// processing: while the probe is in Continuous mode and a document is open it asks for a
// refresh whenever none is pending. The desktop keeps the one window there is
// (gui/tool_windows.h); it deletes itself when it closes.
#pragma once

#include <QDialog>

#include "forms/sim_probe.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;

class SimProbeDialog final : public QDialog, public SimProbeView {
  Q_OBJECT

 public:
  // The probe's refreshes go through post (by default ui_thread::post).
  explicit SimProbeDialog(QWidget* parent = nullptr, UiPoster post = {});
  ~SimProbeDialog() override;

  // Opens the probe on the document and the model and shows the window.
  bool Open(CMarboDoc* doc, CMarboModel* model);

  // SimProbeView.
  void ShowEvents(const std::vector<std::string>& entries, int selected) override;
  void ShowProperties(const std::vector<std::string>& entries, int selected) override;
  void ShowRadios(const SimProbeRadios& radios) override;
  void ShowRows(int pair, const std::vector<std::string>& names,
                const std::vector<std::string>& values, int scroll_max) override;
  void ShowValueRow(int pair, int row, const std::string& value) override;
  void ShowName(int pair, const std::string& name) override;
  void ShowValue(int pair, const std::string& value) override;
  void ShowScroll(int pair, int top, int selected) override;
  void ShowLocation(const std::string& row, const std::string& col,
                    const std::string& index) override;
  std::string ReadName(int pair) override;
  std::string ReadValue(int pair) override;
  void Close() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape: as the close box
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct PairWidgets {
    QListWidget* names = nullptr;
    QListWidget* values = nullptr;
    QScrollBar* scroll = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* value = nullptr;
    QPushButton* set = nullptr;
  };
  void buildWidgets();
  void connectWidgets();
  QWidget* buildPair(int pair, const char* title, const char* prefix);
  SimProbeRadios radios() const;
  void rowChosen(int pair, QListWidget* list, int row);
  void scrollAction(int pair, int action);

  QComboBox* event_ = nullptr;
  QComboBox* property_ = nullptr;
  QRadioButton* continuous_ = nullptr;
  QRadioButton* userDefined_ = nullptr;
  QRadioButton* selectedProperty_ = nullptr;
  QRadioButton* preliminary_ = nullptr;
  QRadioButton* consequent_ = nullptr;
  QLineEdit* slowdown_ = nullptr;
  QLineEdit* row_ = nullptr;
  QLineEdit* col_ = nullptr;
  QLineEdit* index_ = nullptr;
  PairWidgets pairs_[kProbePairCount];
  QTimer* idle_ = nullptr;

  UiPoster post_;
  bool showing_ = false;  // the probe is writing the widgets: their signals are not actions
  bool closed_ = false;
};
