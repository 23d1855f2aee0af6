// The modal "Variable Retention Pattern Generator" over VrForm.
#pragma once

#include <QDialog>

#include "forms/vr_form.h"
#include "gui/dialogs/dialog_widgets.h"

class QButtonGroup;
class QLineEdit;

class VrDialog final : public QDialog, public VrView {
  Q_OBJECT
 public:
  VrDialog(CMarboModel& simulation, QWidget* parent = nullptr);

  void Show(const VrFields& fields) override;
  VrFields Read() const override;

  VrForm& form() { return form_; }

 private:
  // The size edits and the edit and slider pairs; the statistics are shown only.
  FieldBinding<VrFields> fields_;
  QButtonGroup* matrix_;
  QLineEdit* number_[kVrStatCount] = {};
  QLineEdit* proportion_[kVrStatCount] = {};
  QLineEdit *influenceHarvested_, *influenceRetained_;
  VrForm form_;
};
