// The marbo program with a test driver inside: after start-up it reads the commands of the
// file named by MARBO_DRIVER_SCRIPT, one a line, and performs them as a user would, through
// the real menu commands and dialogs (controls found by their object names, clicked with
// QTest), printing one line per step to the standard output. Message boxes are answered OK
// and printed ("BOX text"). A failing step prints "FAIL ..." and ends the program with 3.
// Every wait is bounded (20 s).
//
// Commands: listen PORT ADDRESS | open FILE | file-open FILE | docs | import-dialog | type ID TEXT | click ID |
// select ID TEXT | wait-entry ID TEXT | wait-flag subscribed|model-data | simulate RUNS YEARS |
// wait-stopped | save NAME PATH | save-active PATH | wait-equal PATH | updates |
// wait-box TEXT | picture PATH (the import dialog) | picture-main PATH | touch PATH |
// wait-file PATH | quit
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/desktop_port.h"
#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "gui/desktop_app.h"
#include "gui/dialogs/import_dialog.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "program/marbo_main.h"
#include "raster/raster.h"
#include "raster/raster_doc.h"
#include "simcontrol/sim_control.h"

namespace {

// Runs the real program and plays a script against it, one command a line, reporting each step on
// standard output. main reads the script and installs two hooks before it starts the program: one
// records and answers message boxes, the other queues a Driver for when events are handled.
// Driver::run hands the lines in order to step, which returns false to end the program. Waiting
// steps poll a condition while events go on being handled, so the program keeps working meanwhile.
// The recorded boxes are shared between the recorder and wait-box under a mutex.
constexpr int kWaitMs = 20000;

std::mutex g_boxMutex;
// Texts are only ever added, so wait-box also finds a box that came up before the step began.
std::vector<std::string> g_boxes;

// Flushed line by line, so that whoever reads the output through a pipe sees a step as it happens.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& done, int ms = kWaitMs) {
  return QTest::qWaitFor(done, ms);
}

// The object name is "ctl_" plus the id, so id 12 looks for "ctl_12". A null dialog gives null,
// which lets callers pass one that is not open.
template <class W>
W* control(QWidget* dialog, const std::string& id) {
  return dialog ? dialog->findChild<W*>(QString::fromStdString("ctl_" + id)) : nullptr;
}

QWidget* topLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(name) && w->isVisible()) return w;
  return nullptr;
}

// Sizes are compared before cells, so the loops never read outside b. A raster that is not valid
// equals nothing, not even another such raster.
bool sameCells(const CSRaster& a, const CSRaster& b) {
  if (!a.IsValid() || !b.IsValid() || a.GetRows() != b.GetRows() || a.GetCols() != b.GetCols())
    return false;
  for (unsigned r = 0; r < a.GetRows(); ++r)
    for (unsigned c = 0; c < a.GetCols(); ++c)
      if (a.GetCell(static_cast<int>(r), static_cast<int>(c)) !=
          b.GetCell(static_cast<int>(r), static_cast<int>(c)))
        return false;
  return true;
}

class Driver {
 public:
  Driver(MainWindow& window, std::vector<std::string> lines)
      : window_(window), lines_(std::move(lines)) {}

  void run() {
    for (const std::string& line : lines_) {
      if (line.empty() || line[0] == '#') continue;
      say("STEP " + line);
      if (!step(line)) {
        say("FAIL " + line);
        std::fflush(nullptr);
        // Leaves at once with status 3, running no destructors while windows or a simulation
        // thread are still alive. That skips the normal flushing too, hence the flush just before.
        std::_Exit(3);
      }
    }
  }

 private:
  CMarboApp& app() { return window_.app(); }
  ImportDataDialog* importDialog() {
    return window_.desktop().toolWindows().window<ImportDataDialog>(ToolWindow::ImportData);
  }

  // Returns true to go on and false to fail the script; an unknown command falls through to false.
  bool step(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string rest;
    std::getline(in, rest);
    // Only the one separating space is dropped, so paths and texts keep their inner blanks.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    std::istringstream args(rest);
    // Looked up once for the steps that act at once. Steps that wait ask again on each poll, since
    // the dialog may open or close meanwhile.
    ImportDataDialog* import = importDialog();

    if (cmd == "listen") {
      std::string port, address;
      args >> port >> address;
      bool filled = false;
      // Queued before the action is triggered, because the modal dialog holds that call until it
      // closes. The timer fills in the fields and clicks from within the dialog's event loop, and
      // filled tells afterwards whether it got that far.
      QTimer::singleShot(100, [&] {
        QWidget* d = QApplication::activeModalWidget();
        auto* edit = control<QLineEdit>(d, "12");
        if (!edit) return;
        edit->setText(QString::fromStdString(port));
        d->findChild<QLineEdit*>("address")->setText(QString::fromStdString(address));
        filled = true;
        QTest::mouseClick(control<QPushButton>(d, "1"), Qt::LeftButton);
      });
      window_.action(32775)->trigger();
      // The port is compared as text, so a script's "05000" would not match 5000.
      return filled && g_pListeningSocket &&
             std::to_string(g_pListeningSocket->GetPort()) == port;
    }
    if (cmd == "open") return app().OpenDocumentFile(rest) != 0;
    // As File > Open does: a file that does not open shows its box, and the program runs on.
    if (cmd == "file-open") {
      app().OpenChosenFiles({rest});
      return true;
    }
    if (cmd == "docs") {
      std::string names;
      for (int i = 0; i < get_document_count(); ++i) names += " " + get_document_name(i);
      say("DOCS" + names);
      return true;
    }
    if (cmd == "import-dialog") {
      window_.action(32776)->trigger();
      return waitFor([this] { return importDialog() != nullptr; });
    }
    if (cmd == "type") {
      std::string id, text;
      args >> id;
      std::getline(args, text);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      auto* edit = control<QLineEdit>(import, id);
      if (!edit) return false;
      // Replaces the whole content in one go; a step without text empties the field.
      edit->setText(QString::fromStdString(text));
      return true;
    }
    if (cmd == "click") {
      QWidget* d = import;
      auto* b = control<QAbstractButton>(d, rest);
      // A click on a disabled button would do nothing and go unnoticed, so it counts as a failure.
      if (!b || !b->isEnabled()) return false;
      QTest::mouseClick(b, Qt::LeftButton);
      return true;
    }
    if (cmd == "select" || cmd == "wait-entry") {
      std::string id, text;
      args >> id;
      std::getline(args, text);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      const QString entry = QString::fromStdString(text);
      auto found = [&] {
        auto* box = control<QComboBox>(importDialog(), id);
        return box && box->findText(entry) >= 0;
      };
      // Both commands wait for the entry to appear in the list; only select then chooses it.
      if (!waitFor(found)) return false;
      if (cmd == "select") {
        auto* box = control<QComboBox>(importDialog(), id);
        box->setCurrentIndex(box->findText(entry));
      }
      return true;
    }
    if (cmd == "wait-flag") {
      return waitFor([&] {
        CMarboDoc* doc = window_.activeDocument();
        if (!doc) return false;
        // Any word other than "subscribed" waits for model data.
        return rest == "subscribed" ? doc->m_bImportingOnUpdate != 0
                                    : doc->m_bReceivingModelData != 0;
      });
    }
    if (cmd == "simulate") {
      // A number left out keeps its default of 1, so "simulate 3" makes 3 runs of 1 year.
      int runs = 1, years = 1;
      args >> runs >> years;
      window_.simulate();
      QWidget* sim = nullptr;
      if (!waitFor([&] { return (sim = topLevel("simulationControl")) != nullptr; })) return false;
      sim->findChild<QLineEdit*>("runs")->setText(QString::number(runs));
      sim->findChild<QLineEdit*>("lengthMinor")->setText(QString::number(years));
      sim->findChild<QLineEdit*>("lengthMajor")->setText("0");
      QTest::mouseClick(sim->findChild<QPushButton*>("simulate"), Qt::LeftButton);
      // Succeeds once the button reads "Stop", meaning the run has begun; wait-stopped waits for
      // its end.
      return waitFor([&] { return sim->findChild<QPushButton*>("simulate")->text() == "Stop"; });
    }
    if (cmd == "wait-stopped") {
      return waitFor([] {
        CSimControlDlg* control = g_pSimControlDlg.load();
        return control && !control->SimThreadRunning();
      });
    }
    if (cmd == "save" || cmd == "save-active") {
      std::string name, path;
      if (cmd == "save") args >> name;
      // Read up to the next blank, so unlike the paths of open or picture this one cannot contain
      // spaces.
      args >> path;
      CRasterDoc* doc =
          cmd == "save" ? CRasterDoc::FindByName(name) : static_cast<CRasterDoc*>(window_.activeDocument());
      return doc && doc->m_raster.WriteFile(path.c_str(), 2, 0) == 1;
    }
    if (cmd == "wait-equal") {
      CSRaster expected;
      // The file is read once, before the waiting starts, so it must be complete by then; only the
      // document is looked at again.
      if (expected.ReadFile(rest.c_str(), 1.0f) != 1) return false;
      return waitFor([&] {
        CMarboDoc* doc = window_.activeDocument();
        return doc && sameCells(doc->m_raster, expected);
      });
    }
    if (cmd == "updates") {
      CMarboDoc* doc = window_.activeDocument();
      if (!doc || !doc->FirstView()) return false;
      say("UPDATES " + std::to_string(doc->FirstView()->m_nUpdates));
      return true;
    }
    if (cmd == "wait-box") {
      return waitFor([&] {
        // The lock is taken anew for each poll and released between polls, so the recorder can add
        // boxes meanwhile.
        std::lock_guard<std::mutex> lock(g_boxMutex);
        for (const std::string& b : g_boxes)
          if (b.find(rest) != std::string::npos) return true;
        return false;
      });
    }
    if (cmd == "picture" || cmd == "picture-main") {
      QWidget* w = cmd == "picture" ? static_cast<QWidget*>(import) : &window_;
      QApplication::processEvents();
      return w && w->grab().save(QString::fromStdString(rest));
    }
    if (cmd == "touch") {
      std::ofstream(rest) << "1\n";
      return true;
    }
    if (cmd == "wait-file") {
      struct stat st {};
      // Gets 60 s instead of the usual limit.
      return waitFor([&] { return ::stat(rest.c_str(), &st) == 0; }, 60000);
    }
    if (cmd == "quit") {
      MainWindow* window = &window_;  // the driver is gone when this runs
      // Closing is put off until this step has returned, so run() is not cut short in the middle
      // of a line.
      QTimer::singleShot(0, window, [window] { window->close(); });
      return true;
    }
    return false;
  }

  MainWindow& window_;
  std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* script = std::getenv("MARBO_DRIVER_SCRIPT");
  std::vector<std::string> lines;
  // Without a script the list stays empty and the program runs as usual, with no steps.
  if (script) {
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  gui::setDesktopHook([](QtDesktop& desktop) {
    desktop.setBoxRecorder([](const std::string& text, int) {
      // Printed before it is stored, so the BOX line is already out when wait-box succeeds.
      say("BOX " + text);
      std::lock_guard<std::mutex> lock(g_boxMutex);
      g_boxes.push_back(text);
      return 1;
    });
  });
  // The lines are copied into both lambdas, because the inner one runs after the hook has
  // returned.
  gui::setStartupHook([lines](MainWindow& window, QtDesktop&) {
    QTimer::singleShot(0, &window, [&window, lines] {
      Driver driver(window, lines);
      driver.run();
    });
  });
  return marbo_main(argc, argv);
}
