// The modal "Generate Fractal Models" dialog over FractalModelForm.
#pragma once

#include <QDialog>

#include "forms/fractal_form.h"
#include "gui/dialogs/dialog_widgets.h"

// Acts as the view of the form it owns, so the reference from form() is valid only while the
// dialog lives.
class FractalDialog final : public QDialog, public FractalModelView {
  Q_OBJECT
 public:
  FractalDialog(CMarboDoc& doc, CFractalModel& model, QWidget* parent = nullptr);

  void Show(const FractalFields& fields) override;
  FractalFields Read() const override;

  FractalModelForm& form() { return form_; }

 private:
  void buildWidgets();

  // Declared before form_, so the bindings are constructed first and destroyed last.
  FieldBinding<FractalFields> fields_;
  FractalModelForm form_;
};
