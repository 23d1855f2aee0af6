// The modal dialogs of the layer tools over their forms: "Align Layer", "Resize Layer",
// "Rescale Layer", "New Layer" and "Set Document Name".
#pragma once

#include <QDialog>

#include "forms/layer_tool_forms.h"
#include "gui/dialogs/dialog_widgets.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;

// Shows the bounds for the chosen layer before anything is applied; the choice itself is kept by
// the form, as accept() passes no values.
class AlignLayerDialog final : public QDialog, public AlignLayerView {
  Q_OBJECT
 public:
  AlignLayerDialog(CMarboDoc& doc, QWidget* parent = nullptr);
  void Show(const AlignLayerFields& fields) override;
  void accept() override;

 private:
  QComboBox* layers_;
  QLineEdit *top_, *left_, *bottom_, *right_;
  AlignLayerForm form_;
  // True only while Show() refills layers_, to mute the selection callback.
  bool filling_ = false;
};

// Needs no view interface, because its form only returns starting values, checks typed ones and
// applies them.
class ResizeLayerDialog final : public QDialog {
  Q_OBJECT
 public:
  ResizeLayerDialog(CMarboDoc& doc, QWidget* parent = nullptr);
  void accept() override;

 private:
  FieldBinding<ResizeLayerFields> fields_;
  ResizeLayerForm form_;
};

class RescaleLayerDialog final : public QDialog {
  Q_OBJECT
 public:
  RescaleLayerDialog(CMarboDoc& doc, QWidget* parent = nullptr);
  void accept() override;

 private:
  // Holds the method choice, which fields_ does not cover, so the constructor and accept() carry
  // it separately.
  QButtonGroup* methods_;
  FieldBinding<RescaleLayerFields> fields_;
  RescaleLayerForm form_;
};

// Choosing a base layer lets the form refill the sizes through Show().
class NewLayerDialog final : public QDialog, public NewLayerView {
  Q_OBJECT
 public:
  NewLayerDialog(CMarboApp& app, CRasterDoc* base, QWidget* parent = nullptr);
  void Show(const NewLayerFields& fields) override;
  void accept() override;
  // Meant to be read after the dialog has ended; null unless OK went through.
  CMarboDoc* created() const { return created_; }

 private:
  FieldBinding<NewLayerFields> fields_;  // all but the name, which Show leaves as typed
  QLineEdit* name_;
  QRadioButton *float32_, *float64_;
  QButtonGroup* floats_;
  QComboBox* base_;
  NewLayerForm form_;
  CMarboDoc* created_ = nullptr;
  bool filling_ = false;
};

// Edits one text, so it uses no field binding.
class NameDialog final : public QDialog {
  Q_OBJECT
 public:
  NameDialog(CVornDoc& doc, QWidget* parent = nullptr);
  void accept() override;

 private:
  QLineEdit* name_;
  NameForm form_;
};
