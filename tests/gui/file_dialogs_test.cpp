// File Open's dialog driven through its widgets: a typed name is taken as typed under either
// filter (only a name that does not exist falls back to its ".scn" file), and the Open button
// opens a file chosen in the listing, also one without an extension, clicked or selected alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/file_dialogs.h"
#include "tests/gui/gui_test_util.h"

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

QFileDialog* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

QPushButton* openButton(QFileDialog& d) {
  auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

class FileOpenDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = MARBO_SCRATCH_DIR "/marbo_open_dialog_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    for (const char* name : {"site", "elev", "run.scn", "a.asc"}) std::ofstream(folder / name) << "x\n";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Runs the dialog in the folder with the filter; act drives it and presses Open. A dialog
  // that refuses (a "not found" box) is given up, so the result is empty then.
  Texts run(int filter, const std::function<void(QFileDialog&)>& act) {
    QTimer::singleShot(0, [&] {
      QFileDialog* d = nullptr;
      ASSERT_TRUE(gui_test::pumpUntil([&] { return (d = openDialog()) != nullptr; }));
      shown = d->objectName().toStdString();
      act(*d);
      if (!gui_test::pumpUntil([&] { return !d->isVisible(); }, 2000)) {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            refusal = box->text().toStdString();
            box->accept();
          }
        d->reject();
      }
    });
    return chooseFilesToOpen(nullptr, folder.string(), filter);
  }
  static void type(QFileDialog& d, const char* name) {
    auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(name));
  }

  fs::path folder;
  std::string shown, refusal;
};

TEST_F(FileOpenDialog, TypedNamesAreOpenedAsTyped) {
  const struct {
    int filter;
    const char* typed;
    const char* opened;
  } cases[] = {
      {2, "site", "site"},     // All Files: no suffix appended
      {1, "site", "site"},     // nor under the scenario filter, when the file exists
      {1, "run", "run.scn"},   // a name that does not exist finds its script
      {2, "a.asc", "a.asc"},
  };
  for (const auto& c : cases) {
    refusal.clear();
    const Texts chosen = run(c.filter, [&](QFileDialog& d) {
      type(d, c.typed);
      QTest::keyClick(d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    });
    EXPECT_EQ(chosen, Texts{(folder / c.opened).string()}) << c.typed << " " << refusal;
  }
  EXPECT_EQ(shown, "fileOpenDialog");
}

TEST_F(FileOpenDialog, TheOpenButtonOpensAFileChosenInTheListing) {
  const struct {
    const char* name;
    bool click;  // a click, or the item alone selected (as a screen reader selects it)
  } cases[] = {{"elev", true}, {"a.asc", true}, {"elev", false}, {"a.asc", false}};
  for (const auto& c : cases) {
    const char* name = c.name;
    bool enabled = false;
    const Texts chosen = run(2, [&](QFileDialog& d) {
      auto* list = d.findChild<QListView*>(QStringLiteral("listView"));
      ASSERT_NE(list, nullptr);
      QModelIndex item;
      ASSERT_TRUE(gui_test::pumpUntil([&] {
        QAbstractItemModel* m = list->model();
        for (int r = 0; m && r < m->rowCount(list->rootIndex()); ++r) {
          const QModelIndex i = m->index(r, 0, list->rootIndex());
          if (i.data().toString() == QString::fromUtf8(name)) item = i;
        }
        return item.isValid();
      }));
      if (c.click)
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
      else
        list->selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
      QPushButton* open = openButton(d);
      ASSERT_NE(open, nullptr);
      gui_test::pumpUntil([&] { return open->isEnabled(); }, 2000);
      enabled = open->isEnabled();
      if (c.click) gui_test::savePicture(&d, std::string("file_open_dialog_") + name);
      QTest::mouseClick(open, Qt::LeftButton);
    });
    EXPECT_TRUE(enabled) << name << " " << c.click;
    EXPECT_EQ(chosen, Texts{(folder / name).string()}) << name << " " << c.click << " " << refusal;
  }
}

}  // namespace
