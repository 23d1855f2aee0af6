// The modal "Generate Fractal Models" dialog over FractalModelForm.
#pragma once

#include <QDialog>

#include "forms/fractal_form.h"

class QCheckBox;
class QLineEdit;
class QSlider;

class FractalDialog final : public QDialog, public FractalModelView {
  Q_OBJECT
 public:
  FractalDialog(CMarboDoc& doc, CFractalModel& model, QWidget* parent = nullptr);

  void Show(const FractalFields& fields) override;
  FractalFields Read() const override;

  FractalModelForm& form() { return form_; }

 private:
  void buildWidgets();

  QLineEdit *width_, *height_, *features_, *minFeature_;
  QSlider *degree_, *ratio_, *threshold_, *slope_;
  QCheckBox *reseed_, *colourDisplay_, *randomTriangulation_;
  QLineEdit *pointRow_, *pointCol_, *pointValue_;
  QLineEdit* modelFile_;
  FractalModelForm form_;
};
