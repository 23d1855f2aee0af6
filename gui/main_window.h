// The main frame: the MDI area with one child frame per document view, the menus (the short
// one while no document is open, the full one while a document is active), the toolbar, the
// accelerators and the status bar, built from the command table (gui/desktop_commands.h). The
// commands' decisions live in app/; the slots here only collect what the widgets give (chosen
// files, the client area) and call them.
#pragma once

#include <QMainWindow>
#include <map>
#include <memory>
#include <string>

#include "gui/desktop_commands.h"

class CMarboApp;
class CMarboDoc;
class QtDesktop;
class QMdiArea;
class QMenu;
class QAction;
class QToolBar;
class QLabel;
class QPrinter;
class RasterWindow;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(CMarboApp& app, QtDesktop& desktop, QWidget* parent = nullptr);
  ~MainWindow() override;

  CMarboApp& app() const { return app_; }
  QtDesktop& desktop() const { return desktop_; }
  QMdiArea* mdiArea() const { return mdi_; }
  QToolBar* toolBar() const { return toolBar_; }
  QMenu* menu(DesktopMenu m) const { return menus_[static_cast<int>(m)]; }
  // The action of a command id (57600 File New, 32774 Minimize All, ...); null when unknown.
  QAction* action(int id) const;
  // Registers a command's action under its id (the command table's builder calls it).
  QAction* addCommand(int id, const QString& text, const QString& prompt = QString());

  // The active document (the one the active frame shows), or null.
  CMarboDoc* activeDocument() const;
  // Menus follow the document table: the full menu while a document is open.
  void updateMenus();
  void updateRecentFiles();
  // A new frame for a view of a document (the desktop calls it).
  RasterWindow* addFrame(RasterWindow* frame);
  // A frame's close button: the view goes, and with the last view the document, after the
  // document's own check (a simulation holding the layer, a modified layer to save).
  void closeFrame(RasterWindow* frame);
  // Tile after the Tile rule for the document's layer.
  void tileFor(CMarboDoc* doc);
  // Tile as tileFor does once the window is shown (a file opened before the window is, as
  // from the command line, has no client area to tile in yet).
  void tileWhenShown(CMarboDoc* doc);

  // After a command: frames for new views, the menus, the recent files; the exit a command
  // asked for.
  void afterCommand();

  // The commands (the handlers of the command table call them).
  void fileNew();
  void fileOpen();
  void fileDryRun();
  void fileClose();
  void fileCloseAll();
  void fileSave();
  void fileSaveAs();
  void filePrint();
  void filePrintSetup();
  void fileOpenRecent(const std::string& path);
  void windowNew();
  void windowTile();
  void windowMinimizeAll();
  void windowMinimizeInitialState();
  void windowMinimizeStatic();
  void reloadModel();
  void simulate();
  void modelReport();
  void about();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Save As on the document: the dialog, then the document's Save As. True when written.
  bool saveAs(CMarboDoc* doc);
  // The framework's check before a document's last frame closes: a modified layer is saved
  // when the user wants it. False when the user cancels.
  bool askToSave(CMarboDoc* doc);
  // The printer of Print and Print Setup, made on first use.
  QPrinter& printer();

  CMarboApp& app_;
  QtDesktop& desktop_;
  QMdiArea* mdi_;
  QToolBar* toolBar_ = nullptr;
  std::map<int, QAction*> actions_;
  std::unique_ptr<QPrinter> printer_;
  bool tilePending_ = false;
  CMarboDoc* tileDocument_ = nullptr;  // checked against the open documents before use
  QMenu* menus_[kDesktopMenuCount] = {};

  friend void build_desktop_commands(MainWindow&);
};
