// The open documents of the application and the rules of the framework around them: File New
// with the untitled names "Marbo1", "Marbo2" ... (the counter only grows), opening a path that
// is already open activates its document, opened paths enter the recent-file list, and the
// active document hears of each activation (the old one first).
//
// Every document has one view when it is made. Everything runs on the user-interface thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/marbo_doc.h"
#include "runtime/non_copyable.h"

class CMarboApp;

class DocumentManager : NonCopyable {
 public:
  explicit DocumentManager(CMarboApp& app);
  // Closes every document, the last made first.
  ~DocumentManager();

  // A new document with one view and a 100 x 100 layer; null when it could not enter the
  // document table (then nothing of it remains).
  CMarboDoc* FileNew();
  // The open document of that path, activated; else a new document with the file read into
  // it, its path entered in the recent-file list. Null when reading failed (nothing remains).
  CMarboDoc* OpenDocumentFile(const std::string& path);
  // Closes the document's frame: with check, CMarboDoc::CanCloseFrame may refuse (0).
  int CloseDocument(CMarboDoc* doc, bool check = true);
  // Closes every document, without asking; the active one last.
  void CloseAll();
  void Activate(CMarboDoc* doc);
  CMarboDoc* Active() const { return m_pActive; }
  const std::vector<std::unique_ptr<CMarboDoc>>& Documents() const { return m_docs; }
  CMarboDoc* Find(const std::string& path) const;

 private:
  CMarboApp& m_app;
  int m_nUntitled = 0;
  CMarboDoc* m_pActive = nullptr;
  std::vector<std::unique_ptr<CMarboDoc>> m_docs;
};
