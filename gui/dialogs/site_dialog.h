// The modal "Generate Site Specific Models" and "Dynamic Site Specific Model Generation"
// dialogs over SiteModelForm.
#pragma once

#include <QDialog>

#include "forms/site_form.h"
#include "gui/dialogs/dialog_widgets.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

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
  QLineEdit *width_, *height_, *features_, *minFeature_, *startPoints_, *cellExprFile_;
  FeatureSliders abundances_;
  QCheckBox *colourDisplay_, *useContagion_, *oldModel_;
  QLineEdit* contagion_;
  QSlider* contagionSlider_;
  QComboBox *variables_, *views_;
  QLineEdit* modelFile_;
  QLineEdit *freqMinor_ = nullptr, *freqMajor_ = nullptr;
  QLabel* units_ = nullptr;
  SiteModelForm form_;
  bool filling_ = false;
};
