/*
 * Turns the commands of the main window into calls on the application and its documents, and
 * brings the window back in step afterwards. Most command slots end in afterCommand, which makes
 * frames for new views, refreshes menus and recent files, and carries out a requested exit.
 * Activating a frame makes its document the active one, and that is the document the slots work
 * on. Documents with changes pass askToSave when closed through their last frame or File Close.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "app/doc_commands.h"
#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "gui/file_dialogs.h"
#include "gui/qt_desktop.h"
#include "gui/qt_text.h"
#include "gui/raster_window.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"

MainWindow::MainWindow(CMarboApp& app, QtDesktop& desktop, QWidget* parent)
    : QMainWindow(parent), app_(app), desktop_(desktop), mdi_(new QMdiArea(this)) {
  setObjectName(QStringLiteral("marboMainWindow"));
  setWindowTitle(QStringLiteral("marbo"));
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  // Must come before updateMenus and updateRecentFiles, which use the actions and menus without a
  // null check.
  build_desktop_commands(*this);
  // The status bar: the message pane, then CAP, NUM and SCRL; "Ready" when idle.
  QStatusBar* bar = statusBar();
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* label = new QLabel(QString::fromLatin1(indicator), bar);
    label->setObjectName(QStringLiteral("indicator") + QString::fromLatin1(indicator));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addPermanentWidget(label);
  }
  // Qt sends an empty text when a message is cleared. Showing "Ready" raises the signal once more,
  // but with text, so it does not repeat.
  connect(bar, &QStatusBar::messageChanged, this, [bar](const QString& text) {
    if (text.isEmpty()) bar->showMessage(QStringLiteral("Ready"));
  });
  bar->showMessage(QStringLiteral("Ready"));
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    // sub is null when no frame is active any more; the cast then gives null too and only the
    // menus are updated.
    if (auto* frame = qobject_cast<RasterWindow*>(sub))
      if (CMarboDoc* doc = frame->document()) {
        app_.m_pDocuments->Activate(doc);
        // The document remembers the view and retargets its tool windows.
        if (CVornView* view = frame->view()) view->OnActivateView(1);
      }
    updateMenus();
  });
  resize(1000, 750);
  updateMenus();
  updateRecentFiles();
}

MainWindow::~MainWindow() {
  // The area's frames go with it; it must not report activations to a half-destroyed window.
  disconnect(mdi_, nullptr, this, nullptr);
  // The desktop holds a pointer to this window and must drop it before the window is gone.
  desktop_.setMainWindow(nullptr);
}

// updateMenus dereferences the result directly, so every command in the table with a document flag
// needs an action registered under its id.
QAction* MainWindow::action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QAction* MainWindow::addCommand(int id, const QString& text, const QString& prompt) {
  auto* a = new QAction(text, this);
  a->setObjectName(QStringLiteral("command%1").arg(id));
  a->setData(id);
  // The prompt's first line goes to the status bar, the part after the line feed is the tip.
  const int nl = prompt.indexOf(QLatin1Char('\n'));
  // "Open a file\nOpen" gives the status tip "Open a file" and the tool tip "Open". Without a line
  // feed the whole prompt is the status tip and Qt derives the tool tip from the action's text.
  a->setStatusTip(nl < 0 ? prompt : prompt.left(nl));
  if (nl >= 0) a->setToolTip(prompt.mid(nl + 1));
  actions_[id] = a;
  return a;
}

CMarboDoc* MainWindow::activeDocument() const { return app_.m_pDocuments->Active(); }

void MainWindow::updateMenus() {
  CMarboDoc* active = activeDocument();
  const bool document = active != nullptr;
  // The caption names the active document after the program's title.
  setWindowTitle(document ? QStringLiteral("marbo - ") + qtext(active->GetTitle())
                          : QStringLiteral("marbo"));
  for (const DesktopCommand& c : desktop_commands()) {
    // The two flags are independent: a command may be hidden without a document, greyed out, or
    // both.
    if (c.flags & kShownWithDocument) action(c.id)->setVisible(document);
    if (c.flags & kEnabledWithDocument) action(c.id)->setEnabled(document);
  }
  for (int m = 0; m < kDesktopMenuCount; ++m)
    if (desktop_menu_needs_document(static_cast<DesktopMenu>(m)))
      menus_[m]->menuAction()->setVisible(document);
  for (QMdiSubWindow* sub : mdi_->subWindowList())
    if (auto* frame = qobject_cast<RasterWindow*>(sub)) frame->updateTitle();
}

void MainWindow::updateRecentFiles() {
  QAction* placeholder = action(57616);
  QMenu* fileMenu = menu(DesktopMenu::File);
  // actions() returns a copy of the list, so removing entries inside the loop does not disturb it.
  for (QAction* a : fileMenu->actions())
    if (a->property("recentFile").isValid()) {
      fileMenu->removeAction(a);
      // Deletion has to wait for the event loop: this may run inside the triggered signal of the
      // very action being removed, by way of fileOpenRecent and afterCommand, and the path in use
      // there belongs to that action's lambda.
      a->deleteLater();
    }
  const auto& entries = app_.m_recentFiles.entries();
  placeholder->setVisible(entries.empty());
  int n = 0;
  for (const std::string& path : entries) {
    auto* a = new QAction(QStringLiteral("&%1 %2").arg(++n).arg(qtext(path)), fileMenu);
    a->setProperty("recentFile", qtext(path));
    a->setStatusTip(QStringLiteral("Open this document"));
    // path is captured by value because the list it comes from can change before the entry is
    // clicked.
    connect(a, &QAction::triggered, this, [this, path] { fileOpenRecent(path); });
    // Each entry goes in front of the same separator, so the menu keeps the order of the list: &1,
    // then &2 below it.
    fileMenu->insertAction(action(-57616), a);  // above the separator after the placeholder
  }
  desktop_.SaveRecentFiles(entries);
}

RasterWindow* MainWindow::addFrame(RasterWindow* frame) {
  // The MDI area becomes the frame's parent and owns it from here on.
  mdi_->addSubWindow(frame);
  frame->updateTitle();
  frame->show();
  return frame;
}

void MainWindow::closeFrame(RasterWindow* frame) {
  CVornView* view = frame->view();
  CMarboDoc* doc = frame->document();
  if (!view || !doc) return;
  // With three views only this view goes and nothing is asked about saving. With one view the
  // document itself closes, so the user may be asked first and can cancel.
  const size_t views = doc->Views().size();
  if (views > 1) {
    if (doc->CanCloseFrame(views)) {
      // The view activated last must not outlive its frame: activation and the tool
      // dialogs reach it.
      if (doc->m_pLastActiveView == view) doc->m_pLastActiveView = nullptr;
      doc->RemoveView(view);
    }
  } else if (doc->CanCloseFrame(views) && askToSave(doc)) {
    app_.m_pDocuments->CloseDocument(doc, false);
  }
  afterCommand();
}

void MainWindow::tileFor(CMarboDoc* doc) {
  // Without a document the layer counts as 0 by 0, and the overrides are passed on as they are.
  const int layerCols = doc ? doc->m_raster.GetCols() : 0;
  const int layerRows = doc ? doc->m_raster.GetRows() : 0;
  const double model =
      tile_model_aspect(app_.m_nColsOverride, app_.m_nRowsOverride, layerCols, layerRows);
  const QSize client = mdi_->viewport()->size();
  const TileOrientation orientation =
      tile_orientation(model, tile_window_aspect(client.width(), client.height()));
  std::vector<QMdiSubWindow*> shown;
  // Creation order keeps each frame's place the same whichever frame was activated last. Hidden
  // and minimized frames get no tile.
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder))
    if (sub->isVisible() && !sub->isMinimized()) shown.push_back(sub);
  const auto rects =
      tile_rects(orientation, static_cast<int>(shown.size()), client.width(), client.height());
  // rects[i] belongs to shown[i], so tile_rects must return a rectangle for every frame counted.
  for (size_t i = 0; i < shown.size(); ++i) {
    // A maximized frame has to return to its normal state before it can take a tile's geometry.
    if (shown[i]->isMaximized()) shown[i]->showNormal();
    shown[i]->setGeometry(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
  }
}

void MainWindow::tileWhenShown(CMarboDoc* doc) {
  tilePending_ = true;
  tileDocument_ = doc;
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!tilePending_) return;
  // After the frames and the client area have their first geometry.
  QTimer::singleShot(0, this, [this] {
    // Two show events before the event loop runs queue two timers; the first clears the flag and
    // the second stops here.
    if (!tilePending_) return;
    tilePending_ = false;
    CMarboDoc* doc = tileDocument_;
    tileDocument_ = nullptr;
    bool open = false;
    // The stored document may have been closed meanwhile, so its pointer is only compared, not
    // dereferenced, until it is found among the open ones. Otherwise the active document decides
    // the tiling.
    for (const auto& d : app_.m_pDocuments->Documents()) open = open || d.get() == doc;
    tileFor(open ? doc : activeDocument());
  });
}

// --- commands

void MainWindow::afterCommand() {
  // Frames come first so that updateMenus also sets the titles of new ones.
  desktop_.makePendingFrames();
  updateMenus();
  updateRecentFiles();
  // close() leads to closeEvent, so an exit requested by a command also closes the documents and
  // tool windows. It comes last because nothing should refresh after that.
  if (app_.m_bExitRequested) close();
}

void MainWindow::fileNew() {
  app_.m_pDocuments->FileNew();
  afterCommand();
}

void MainWindow::fileOpen() {
  const CMarboApp::FileOpenSetup setup = app_.PrepareFileOpen();
  // Cancelling the dialog yields an empty list, which is passed on all the same.
  app_.OpenChosenFiles(chooseFilesToOpen(this, setup.startFolder, setup.filterIndex));
  afterCommand();
}

void MainWindow::fileDryRun() {
  // DryRun receives the file dialog as a callback and supplies the start folder and filter itself.
  app_.DryRun([this](const CMarboApp::FileOpenSetup& setup) {
    return chooseFilesToOpen(this, setup.startFolder, setup.filterIndex);
  });
  afterCommand();
}

void MainWindow::fileOpenRecent(const std::string& path) {
  app_.OpenFileAtDesktop(path);
  afterCommand();
}

void MainWindow::fileClose() {
  if (CMarboDoc* doc = activeDocument())
    if (doc->CanCloseFrame(1) && askToSave(doc)) app_.m_pDocuments->CloseDocument(doc, false);
  afterCommand();
}

void MainWindow::fileCloseAll() {
  app_.m_pDocuments->CloseAll();
  afterCommand();
}

void MainWindow::fileSave() {
  CMarboDoc* doc = activeDocument();
  if (!doc) return;
  switch (doc->NextSaveStep()) {
    case CMarboDoc::SAVE_WRITE:
      // The modified flag is cleared only after a successful write, so a failed save leaves the
      // document marked as changed.
      if (doc->OnSaveDocument(doc->GetPathName())) doc->SetModifiedFlag(0);
      break;
    case CMarboDoc::SAVE_ASK_NAME:
    case CMarboDoc::SAVE_AS: saveAs(doc); break;
  }
  afterCommand();
}

void MainWindow::fileSaveAs() {
  if (CMarboDoc* doc = activeDocument()) saveAs(doc);
  afterCommand();
}

bool MainWindow::saveAs(CMarboDoc* doc) {
  // The format last used is preselected. A cancelled dialog returns an empty path, and the
  // document keeps its modified flag.
  const SaveChoice choice = chooseSaveAs(this, doc->GetTitle(), g_nLastSaveAsType);
  if (choice.path.empty()) return false;
  if (!doc->SaveAs(choice.path, choice.type)) return false;
  doc->SetModifiedFlag(0);
  return true;
}

bool MainWindow::askToSave(CMarboDoc* doc) {
  if (!doc->IsModified()) return true;
  const int answer = desktop_.askYesNoCancel("Save changes to " + doc->GetTitle() + "?");
  // A negative answer is Cancel, 0 is No and a positive one is Yes. No lets the close go on
  // without writing.
  if (answer < 0) return false;
  if (answer == 0) return true;
  // The result of the write decides whether the document may close: a failed save returns false
  // and keeps it open.
  if (doc->NextSaveStep() == CMarboDoc::SAVE_WRITE) return doc->OnSaveDocument(doc->GetPathName());
  return saveAs(doc);
}

QPrinter& MainWindow::printer() {
  // One printer is kept for the window's life, so what Print Setup chooses still holds at the next
  // Print.
  if (!printer_) printer_ = std::make_unique<QPrinter>();
  return *printer_;
}

void MainWindow::filePrint() {
  // The views paint themselves only on screen: a printed document is blank pages.
  QPrintDialog dialog(&printer(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Constructing the painter starts the print job and its destructor ends it.
  QPainter painter(&printer());
}

void MainWindow::filePrintSetup() {
  QPageSetupDialog dialog(&printer(), this);
  dialog.exec();
}

void MainWindow::windowNew() {
  if (CMarboDoc* doc = activeDocument()) {
    // This adds the view only; its frame is made by makePendingFrames in afterCommand.
    CVornView* view = doc->AddView();
    doc->UpdateAllViews();
    (void)view;
  }
  afterCommand();
}

void MainWindow::windowTile() {
  tileFor(activeDocument());
}

void MainWindow::windowMinimizeAll() { doc_minimize_all(*app_.m_pDocuments); }

void MainWindow::windowMinimizeInitialState() {
  doc_minimize_initial_state(model_file_port().Model());
}

void MainWindow::windowMinimizeStatic() { doc_minimize_static(model_file_port().Model()); }

void MainWindow::reloadModel() {
  // The reload is told whether a simulation is running at this moment.
  doc_reload_model(sim_is_running() != 0);
  afterCommand();
}

void MainWindow::simulate() {
  if (CMarboDoc* doc = activeDocument()) doc->OnSimulate();
  afterCommand();
}

void MainWindow::modelReport() { doc_model_report(); }

void MainWindow::about() {
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("aboutBox"));
  box.setWindowTitle(QStringLiteral("About marbo"));
  box.setIconPixmap(windowIcon().pixmap(32, 32));
  box.setText(QString::fromLatin1(MARBO_VERSION_TEXT));
  box.setInformativeText(
      QStringLiteral("Spatially explicit landscape models and landscape events"));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A run still going writes into the documents: it ends (and its window closes) first.
  if (desktop_.ToolOpen(ToolWindow::SimulationControl))
    desktop_.ToolClose(ToolWindow::SimulationControl);
  // Closing the main window closes every document.
  app_.m_pDocuments->CloseAll();
  // The tool windows have no parent: left open they would keep the program running.
  desktop_.closeToolWindows();
  // The list is stored once the documents are closed, so it is the final state that is kept.
  desktop_.SaveRecentFiles(app_.m_recentFiles.entries());
  event->accept();
}
