// The modeless "Generate Neutral Models" window over NeutralModelForm.
#pragma once

#include <QDialog>

#include "forms/neutral_form.h"
#include "gui/dialogs/dialog_widgets.h"

class QCheckBox;

class NeutralDialog final : public QDialog, public NeutralModelView {
  Q_OBJECT
 public:
  NeutralDialog(CMarboDoc& doc, CNeutralModel& model, QWidget* parent = nullptr);

  void Show(const NeutralFields& fields) override;
  NeutralFields Read() const override;
  void Close() override;

  NeutralModelForm& form() { return form_; }

 protected:
  // Reached by the Cancel button, Escape and the close box alike.
  void reject() override;

 private:
  void buildWidgets();

  PatternFieldGroup fields_;
  QCheckBox* exactProportions_;
  // Declared after the widgets' fields, so it is destroyed before them.
  NeutralModelForm form_;
  // Set by the first Close and never cleared, since the window is then waiting to be deleted.
  bool closing_ = false;
};
