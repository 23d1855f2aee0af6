// The application object without its desktop part: the settings that other parts read, the
// search for files on the search path, and the entry for opening a file.
//
// One instance lives for the whole program; everything here runs on the user-interface
// thread (in batch mode, the main thread). The desktop interface, once it exists, wraps this
// object and adds the frames, documents and views.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/recent_files.h"
#include "app/scenario_port.h"
#include "runtime/non_copyable.h"

// The program's version, as the About box and --version show it.
inline constexpr const char* MARBO_VERSION_TEXT = "Marbo Version 3.4";

class CMarboDoc;
class DocumentManager;

class CMarboApp : NonCopyable {
 public:
  CMarboApp();
  ~CMarboApp();

  // Columns and rows set by a scenario script; -1 means none.
  int32_t m_nColsOverride = -1;
  int32_t m_nRowsOverride = -1;
  // Scale handed to raster reading; set by scenario scripts.
  float m_fModelScale = 1.0f;
  // Folders separated by ';', from the environment variable MARBOPath.
  std::string m_strSearchPath;
  // The temporary cell-expression file of the value-summary and histogram dialogs.
  std::string m_strTempCellExprFile;
  // The scenario string variables, shared with every scenario command list.
  StringVariables m_stringVariables;
  // The current scenario command list; null when it could not be created.
  std::unique_ptr<ScenarioCommandList> m_pScenario;
  // File Open preselects scenario scripts (1) or all files (0).
  uint8_t m_bScenarioFilter = 1;
  // 1 only while the DryRun command's File Open runs.
  int32_t m_bDryRun = 0;
  // 1 interactive, 0 batch.
  uint8_t m_bInteractive = 1;
  // Set when a script has ended the program.
  uint8_t m_bExitRequested = 0;

  // The executable's folder, ending in '/'.
  std::string m_strExeFolder;
  // The recent-file list of the user profile.
  RecentFiles m_recentFiles;
  // The log handed to the error reporter; null when it could not be opened. Owned.
  std::FILE* m_pLogFile = nullptr;
  // Its path; empty without a log.
  std::string m_strLogFile;

  // The open documents.
  std::unique_ptr<DocumentManager> m_pDocuments;

  // File Open: the dialog's start (an empty folder leaves it to the dialog, as the first
  // File Open of a run does) and the filter to preselect (1 scenario scripts, 2 all files).
  struct FileOpenSetup {
    std::string startFolder;
    int filterIndex;
  };
  FileOpenSetup PrepareFileOpen();
  // Opens the files chosen, in order; the next filter follows the last one's "scn" ending.
  void OpenChosenFiles(const std::vector<std::string>& paths);
  // DryRun: File Open with the dry-run flag set while it runs; chooser stands for the dialog.
  void DryRun(const std::function<std::vector<std::string>(const FileOpenSetup&)>& chooser);
  // Set at start; the first File Open clears it.
  uint8_t m_bFirstOpen = 1;

  // Tries name, name + ".ce", then for each folder of the search path the folder joined with
  // the name, without and with ".ce". The first candidate that opens for reading as a file
  // (not a folder) is written to path and the result is 1; otherwise path is the name and
  // the result 0. An empty name finds nothing.
  int FindFileOnSearchPath(const std::string& name, std::string& path) const;

  // Opens a file by its first two words: a scenario script (either word begins with
  // "Scenario") runs to its end; a model file (the first begins with "Marbo") loads the
  // dynamic model, makes its output documents and sets it up; anything else opens as a
  // document. Returns 1 on success, 0 on failure; a file that cannot be opened or read
  // writes "\nERROR opening file PATH: REASON" to the log, leaves no document, sets
  // m_strOpenFailure and writes it on the batch echo stream. On success *opened (when given)
  // is the document opened, the one a model file is shown in, or after a script the last
  // document (null when none is open). Never blocks on a FIFO.
  int OpenDocumentFile(const std::string& path, CMarboDoc** opened = nullptr);
  // OpenDocumentFile from the desktop (command line, File Open, recent files): a file that
  // cannot be opened shows one box, m_strOpenFailure, whose reason holds the errors the
  // raster readers reported (batch mode writes it on the standard error stream, and so does
  // OpenDocumentFile in batch mode, as its one line).
  int OpenFileAtDesktop(const std::string& path);
  // "cannot open PATH: REASON" of the last failed opening; empty after one that succeeded.
  std::string m_strOpenFailure;
  int OpenFile(const std::string& path, CMarboDoc** opened, bool box);
  // The model-file path of OpenDocumentFile; the document the model is shown in, or null.
  CMarboDoc* OpenModelFile(const std::string& path);
  // A new document with an empty cols x rows layer under the name (the document's title
  // when empty); null when File New made none or the cells cannot be allocated (that document
  // is closed again).
  CMarboDoc* CreateLayerDocument(int cols, int rows, const std::string& name);
  // Gives the document a new empty layer under the name. 1, or 0 for a size below 1 x 1, above
  // 2^31 cells ("Invalid dimensions") or cells that cannot be allocated.
  int InitLayerDocument(CMarboDoc* doc, int cols, int rows, const std::string& name);
  // Runs a scenario script; 1 when it ran to its end (or ended the program), 0 on failure.
  int OpenScenarioFile(const std::string& path);
  // Notes that a script ended the program.
  void ExitApplication();
  // Final clean-up: frees the buffers of the classified distributions and closes the log.
  // Returns the exit code.
  int ExitInstance(int code);
};

// The candidates FindFileOnSearchPath tries, in order: for "A;B/;;C" and x they are x, x.ce,
// A/x, A/x.ce, B/x, B/x.ce, /x, /x.ce, C/x, C/x.ce. A folder ending in '/' or '\\' is joined
// without another separator.
std::vector<std::string> app_search_candidates(const std::string& search_path,
                                               const std::string& name);
