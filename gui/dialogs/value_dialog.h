// The modeless "Summarize Values" and "Dynamic Value Summary" windows over ValueModelForm,
// and the value graph they paint.
#pragma once

#include <QDialog>
#include <QWidget>

#include "forms/value_form.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class ValueGraphWidget final : public QWidget {
  Q_OBJECT
 public:
  ValueGraphWidget(const ValueGraph& graph, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const ValueGraph& graph_;
};

class ValueDialog final : public QDialog, public ValueModelView {
  Q_OBJECT
 public:
  ValueDialog(CMarboApp& app, CMarboDoc& doc, CMarboModel& simulation, bool dynamic,
              QWidget* parent = nullptr);
  void Show(const ValueFields& fields) override;
  ValueFields Read() const override;
  void Repaint() override;
  ValueModelForm& form() { return form_; }

 protected:
  void reject() override;

 private:
  bool dynamic_;
  QLineEdit *result_, *left_, *right_, *bottom_, *top_, *cellExprFile_;
  QButtonGroup* operations_;
  QPlainTextEdit *expression_, *decision_;
  QComboBox *variables_, *views_;
  QLineEdit *freqMinor_ = nullptr, *freqMajor_ = nullptr;
  QLabel* units_ = nullptr;
  QCheckBox* schedule_ = nullptr;
  ValueGraphWidget* graph_ = nullptr;
  ValueModelForm form_;
};
