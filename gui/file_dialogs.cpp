#include "gui/file_dialogs.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QStringList>

#include "app/marbo_doc.h"
#include "forms/file_filters.h"
#include "gui/qt_text.h"

namespace {

// File Open's dialog. A name is taken as typed (a file listed without an extension, such as a
// GRASS layer, is opened and the Open button takes it); only a typed name that does not exist
// gets the default extension "scn", when that file exists. A file chosen in the listing by its
// name alone (as a screen reader selects it) counts as chosen, as a click chooses it.
class OpenFilesDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
      QItemSelectionModel* selection = view->selectionModel();
      if (!selection || selection->property("marboWholeRows").isValid()) continue;
      selection->setProperty("marboWholeRows", true);
      connect(selection, &QItemSelectionModel::selectionChanged, this, [selection] {
        for (const QModelIndex& index : selection->selectedIndexes())
          if (!selection->isRowSelected(index.row(), index.parent()))
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      });
    }
  }

 public:

  void accept() override {
    const QStringList typed = selectedFiles();
    if (typed.size() == 1) {
      const QFileInfo file(typed.front());
      const QString withScn = typed.front() + QStringLiteral(".scn");
      if (!file.exists() && file.suffix().isEmpty() && QFileInfo::exists(withScn))
        selectFile(withScn);
    }
    QFileDialog::accept();
  }
};

QStringList qtFilters(const std::vector<FileFilter>& filters) {
  QStringList list;
  for (const FileFilter& f : filters) list << qtext(f.text);
  return list;
}

}  // namespace

std::vector<std::string> chooseFilesToOpen(QWidget* parent, const std::string& startFolder,
                                           int filterIndex) {
  const std::vector<FileFilter> filters = parse_file_filters(kFileOpenFilter);
  const QStringList names = qtFilters(filters);
  OpenFilesDialog dialog(parent, QStringLiteral("Open"), qtext(startFolder));
  dialog.setObjectName(QStringLiteral("fileOpenDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters(names);
  if (filterIndex >= 1 && filterIndex <= names.size()) dialog.selectNameFilter(names[filterIndex - 1]);
  std::vector<std::string> chosen;
  if (dialog.exec() != QDialog::Accepted) return chosen;
  for (const QString& file : dialog.selectedFiles()) chosen.push_back(file.toStdString());
  return chosen;
}

SaveChoice chooseSaveAs(QWidget* parent, const std::string& title, int lastType) {
  const std::vector<FileFilter> filters = parse_file_filters(save_as_filter());
  const QStringList names = qtFilters(filters);
  QFileDialog dialog(parent, QStringLiteral("Save As"));
  dialog.setObjectName(QStringLiteral("saveAsDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilters(names);
  if (lastType >= 1 && lastType <= names.size()) dialog.selectNameFilter(names[lastType - 1]);
  dialog.selectFile(qtext(title));
  SaveChoice choice;
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return choice;
  choice.path = dialog.selectedFiles().front().toStdString();
  const int index = file_filter_index(filters, dialog.selectedNameFilter().toStdString());
  choice.type = index > 0 ? index : 1;
  return choice;
}
