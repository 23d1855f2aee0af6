// The modal "Generate Site Specific Models" and "Dynamic Site Specific Model Generation"
// dialogs over SiteModelForm.
#pragma once

#include <QDialog>

#include "forms/site_form.h"
#include "gui/dialogs/dialog_widgets.h"

class QComboBox;
class QLabel;
class QLineEdit;

class SiteDialog final : public QDialog, public SiteModelView {
  Q_OBJECT
 public:
  SiteDialog(CMarboApp& app, CMarboDoc& doc, CDynamicSiteModel& model, CMarboModel& simulation,
             bool dynamic, QWidget* parent = nullptr);
  void Show(const SiteFields& fields) override;
  SiteFields Read() const override;
  void reject() override;
  SiteModelForm& form() { return form_; }

 private:
  bool dynamic_;
  PatternFieldGroup fields_;
  QLineEdit* cellExprFile_;
  QComboBox *variables_, *views_;
  // Null in the plain variant, so Show and Read check dynamic_ before using them.
  QLineEdit *freqMinor_ = nullptr, *freqMajor_ = nullptr;
  QLabel* units_ = nullptr;
  // Built after fields_ and destroyed before it. Its constructor receives *this while the edit and
  // the combos are still unset, so it must not call Show or Read.
  SiteModelForm form_;
  bool filling_ = false;
};
