/*
 * Owns the open documents in m_docs, in the order they were added, and tracks the active one in
 * m_pActive. A new or opened document is built outside the list and joins it, then becomes active,
 * only once loading has succeeded. Closing goes the other way: deactivate, take out of the list,
 * destroy, activate a remaining one. While it lives, the manager also passes paths from a static
 * hook of CDocument to the application's recent files.
 */
#include "app/document_manager.h"

#include <filesystem>

#include "app/marbo_app.h"

namespace {

std::string same_path_key(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  // The path is normalised as text, so "/w/a/../b.txt" and "/w/b.txt" give the same key, while a
  // symbolic link and its target stay different.
  return ec ? path : p.lexically_normal().string();
}

}  // namespace

DocumentManager::DocumentManager(CMarboApp& app) : m_app(app) {
  // The hook captures this, so the destructor has to clear it, which it does after the last
  // document is gone.
  CDocument::s_addToRecentFiles = [this](const std::string& path) {
    m_app.m_recentFiles.add(path);
  };
}

// Closes without the check, because a refused close would leave the list unchanged and the loop
// would not end.
DocumentManager::~DocumentManager() {
  while (!m_docs.empty()) CloseDocument(m_docs.back().get(), false);
  CDocument::s_addToRecentFiles = nullptr;
}

CMarboDoc* DocumentManager::FileNew() {
  auto doc = std::make_unique<CMarboDoc>(&m_app);
  // The number is used up even when creation fails below: after a failed "Marbo3" the next
  // document is "Marbo4".
  doc->SetTitle("Marbo" + std::to_string(++m_nUntitled));
  doc->AddView();
  // Success is also judged by the document count: if it has not changed after OnNewDocument, the
  // document got no place and is destroyed on return.
  const int places = get_document_count();
  if (!doc->OnNewDocument() || get_document_count() == places) return nullptr;
  m_docs.push_back(std::move(doc));
  Activate(m_docs.back().get());
  return m_docs.back().get();
}

CMarboDoc* DocumentManager::Find(const std::string& path) const {
  const std::string key = same_path_key(path);
  for (const auto& doc : m_docs)
    if (!doc->GetPathName().empty() && same_path_key(doc->GetPathName()) == key) return doc.get();
  return nullptr;
}

CMarboDoc* DocumentManager::OpenDocumentFile(const std::string& path) {
  if (CMarboDoc* open = Find(path)) {
    Activate(open);
    return open;
  }
  auto doc = std::make_unique<CMarboDoc>(&m_app);
  doc->AddView();
  const int places = get_document_count();
  // A document that read nothing, or that is not in the table, is dropped whole.
  if (!doc->OnOpenDocument(path) || get_document_count() == places) return nullptr;
  doc->SetPathName(path);
  // The view's first update: the caption is the document's file name (a pattern model's own
  // name, which scripts use), else the title the path gave.
  if (!doc->m_strFileName.empty()) doc->SetTitle(doc->m_strFileName);
  m_docs.push_back(std::move(doc));
  Activate(m_docs.back().get());
  return m_docs.back().get();
}

int DocumentManager::CloseDocument(CMarboDoc* doc, bool check) {
  auto it = std::find_if(m_docs.begin(), m_docs.end(),
                         [doc](const std::unique_ptr<CMarboDoc>& d) { return d.get() == doc; });
  if (it == m_docs.end()) return 0;
  if (check && !doc->CanCloseFrame(doc->Views().size())) return 0;
  if (m_pActive == doc) {
    if (CVornView* view = doc->FirstView()) view->OnActivateView(0);
    // Cleared before the document is destroyed, so that no pointer to it remains and the last step
    // can tell that a new active document is needed.
    m_pActive = nullptr;
  }
  // Taken out of the list first, so that code run by its destruction no longer finds it there.
  std::unique_ptr<CMarboDoc> closing = std::move(*it);
  m_docs.erase(it);
  closing.reset();
  if (!m_pActive && !m_docs.empty()) Activate(m_docs.back().get());
  return 1;
}

void DocumentManager::CloseAll() {
  CMarboDoc* active = m_pActive;
  // The active document is kept for last, so that closing the others does not activate each
  // remaining one in turn. The size is tested again in case one close removed several documents.
  for (size_t i = m_docs.size(); i-- > 0;)
    if (i < m_docs.size() && m_docs[i].get() != active) CloseDocument(m_docs[i].get(), false);
  if (active) CloseDocument(active, false);
}

void DocumentManager::Activate(CMarboDoc* doc) {
  if (doc == m_pActive) return;
  // The view last active in the old document is told first, or its first view when none is
  // recorded; the new document is entered through its first view.
  if (m_pActive)
    if (CVornView* view =
            m_pActive->m_pLastActiveView ? m_pActive->m_pLastActiveView : m_pActive->FirstView())
      view->OnActivateView(0);
  m_pActive = doc;
  if (doc)
    if (CVornView* view = doc->FirstView()) view->OnActivateView(1);
}
