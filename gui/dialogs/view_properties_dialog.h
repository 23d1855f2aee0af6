// The modeless "Raster View Properties" window over ViewPropertiesForm. The desktop keeps the
// one window there is (gui/tool_windows.h) and points it at the active document.
#pragma once

#include <QDialog>

#include "forms/view_properties_form.h"

class DropdownCombo;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;

class ViewPropertiesDialog final : public QDialog, public ViewPropertiesView {
  Q_OBJECT
 public:
  // A window without a parent, filled from the document.
  explicit ViewPropertiesDialog(CRasterImageDoc* doc);
  ViewPropertiesForm& form() { return form_; }

  void Show(const ViewPropertiesFields& fields) override;
  void RepaintView(CVornView* view) override;
  void Close() override;

 protected:
  // Escape and the window's close box: as "Close".
  void reject() override;

 private:
  ViewPropertiesFields read() const;

  QCheckBox *colour_, *fit_;
  DropdownCombo* rasterNumber_;
  QLineEdit *min_, *max_, *rows_, *cols_;
  QCheckBox* use_[kOverlayKinds];
  DropdownCombo* lists_[kOverlayKinds];
  QLineEdit *bandMin_[kOverlayKinds], *bandMax_[kOverlayKinds];
  QButtonGroup *depth_, *sharing_;
  QLineEdit* externalName_;
  ViewPropertiesForm form_;
  bool closing_ = false;
};
