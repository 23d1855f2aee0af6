// The modal "Variable Retention Pattern Generator" over VrForm.
#pragma once

#include <QDialog>

#include "forms/vr_form.h"

class QButtonGroup;
class QLineEdit;
class QSlider;

class VrDialog final : public QDialog, public VrView {
  Q_OBJECT
 public:
  VrDialog(CMarboModel& simulation, QWidget* parent = nullptr);

  void Show(const VrFields& fields) override;
  VrFields Read() const override;

  VrForm& form() { return form_; }

 private:
  // An edit and its slider, as the form reads them.
  struct Pair {
    QLineEdit* edit = nullptr;
    QSlider* slider = nullptr;
  };
  enum { kRetention, kCentring, kNorthing, kDistribution, kContagion, kPairs };

  QLineEdit *width_, *height_, *treeHeight_, *centringRow_, *centringCol_;
  Pair pairs_[kPairs];
  QButtonGroup* matrix_;
  QLineEdit* number_[kVrStatCount] = {};
  QLineEdit* proportion_[kVrStatCount] = {};
  QLineEdit *influenceHarvested_, *influenceRetained_;
  VrForm form_;
};
