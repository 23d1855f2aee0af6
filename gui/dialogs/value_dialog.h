// The modeless "Summarize Values" and "Dynamic Value Summary" windows over ValueModelForm,
// and the value graph they paint.
#pragma once

#include <QDialog>
#include <QWidget>

#include "forms/value_form.h"
#include "gui/dialogs/dialog_widgets.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;

class ValueGraphWidget final : public QWidget {
  Q_OBJECT
 public:
  ValueGraphWidget(const ValueGraph& graph, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // A reference, so each paint sees the graph's current content; the graph must exist for as long
  // as this widget paints.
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
  // Pairs the bound widgets with members of ValueFields, for copying in both directions.
  FieldBinding<ValueFields> fields_;
  QLineEdit *result_, *cellExprFile_;
  QButtonGroup* operations_;
  QComboBox *variables_, *views_;
  QLabel* units_ = nullptr;  // the dynamic dialog's
  // Null in the plain window; Repaint tests it.
  ValueGraphWidget* graph_ = nullptr;
  // Receives *this before the widgets exist, so calls to the view have to wait until OnInitDialog
  // at the end of the constructor.
  ValueModelForm form_;
};
