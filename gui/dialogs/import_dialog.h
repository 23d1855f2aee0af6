// The exchange dialogs over their forms: the modeless "Import Data" control panel (one at a
// time, kept by the desktop in gui/tool_windows.h, without a parent window, deleting itself
// when closed) and the modal "Change Server Port". Controls carry the object names "ctl_<id>"
// of their dialog resource, for the tests.
#pragma once

#include <QDialog>

#include "forms/import_form.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class ImportDataDialog final : public QDialog, public ImportDataView {
  Q_OBJECT
 public:
  explicit ImportDataDialog(CVornDoc* doc, QWidget* parent = nullptr);
  ~ImportDataDialog() override;
  ImportDataForm& form() { return form_; }

  void Show(const ImportFields& fields) override;
  ImportFields Read() const override;
  void SetWaitCursor(bool wait) override;
  void Close() override;

 protected:
  void reject() override;

 private:
  QLineEdit *server_, *port_;
  QComboBox *ports_, *documents_;
  QRadioButton *specified_, *selectedPort_, *active_, *selectedDoc_;
  QButtonGroup* kinds_;
  QCheckBox* synchronous_;
  std::vector<QWidget*> commands_;  // disabled while there is no document
  bool filling_ = false;
  bool closing_ = false;
  ImportDataForm form_;
};

class ServerPortDialog final : public QDialog {
  Q_OBJECT
 public:
  ServerPortDialog(CVornDoc& doc, QWidget* parent = nullptr);
  void accept() override;

 private:
  QLineEdit *port_, *address_;
  ServerPortForm form_;
};
