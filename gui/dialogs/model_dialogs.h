// The modal dialogs of the simulation settings over their forms: "Setup Marbo Models",
// "Output Control" and "Simulation Engine Priority".
#pragma once

#include <QDialog>
#include <functional>

#include "forms/model_dialog_forms.h"
#include "gui/dialogs/dialog_widgets.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class MarboSetupDialog final : public QDialog, public MarboSetupView {
  Q_OBJECT
 public:
  MarboSetupDialog(CMarboApp& app, CMarboModel& model, QWidget* parent = nullptr);
  void Show(const MarboSetupFields& fields) override;
  MarboSetupTyped Read() const override;
  void reject() override;
  MarboSetupForm& form() { return form_; }

 private:
  FieldBinding<MarboSetupTyped> typed_;
  QLabel* units_;
  QComboBox *events_, *variables_, *initialViews_, *outputViews_;
  QCheckBox *useEvent_, *debugEvent_;
  MarboSetupForm form_;
  bool filling_ = false;
};

class OutputControlDialog final : public QDialog {
  Q_OBJECT
 public:
  OutputControlDialog(CRasterDoc& doc, const CMarboModel& model, QWidget* parent = nullptr);
  void accept() override;
  // The browse dialog; a test sets a chooser in its place.
  std::function<QString()> chooseFile;

 private:
  FieldBinding<OutputControlFields> fields_;
  QLineEdit* base_;
  QButtonGroup* formats_;
  OutputControlForm form_;
};

class SimPriorityDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit SimPriorityDialog(CSimControl& settings, QWidget* parent = nullptr);
  void accept() override;

 private:
  QButtonGroup* choices_;
  SimPriorityForm form_;
};
