/*
 * Ties a document, its views and the installed sink together. UpdateAllViews lets a view bind its
 * layer before its first repaint request, and OnPaint later hands a changed layer back to the
 * document. The sink pointer is loaded once per use, so the null test and the call see the same
 * sink.
 */
#include "raster/vorn_view.h"

#include <string>

std::atomic<ViewSink*> g_pViewSink{nullptr};
std::function<void(const std::string&)> CDocument::s_addToRecentFiles;

namespace {

// A path that ends in a separator gives an empty name.
std::string file_part(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

// --- views

void CVornView::OnInitialUpdate() {
  if (m_pOwner) m_pRaster = m_pOwner->ViewLayer();
}

void CVornView::OnActivateView(int activate) {
  if (m_pOwner) m_pOwner->ViewActivated(activate, this);
}

void CVornView::OnPaint() {
  if (m_pRaster && m_pRaster->IsValid() && m_pRaster->IsModified()) {
    // Cleared before the document is told, so a change made during that call is kept for the next
    // paint.
    m_pRaster->SetModified(0);
    if (m_pOwner) m_pOwner->ViewLayerChanged();
  }
}

void CVornView::RequestRepaint() {
  // Relaxed is enough for a plain counter that orders no other data.
  m_nRepaintRequests.fetch_add(1, std::memory_order_relaxed);
  if (ViewSink* sink = g_pViewSink.load()) sink->RequestRepaint(this);
}

// --- framework document

void CDocument::SetPathName(const std::string& path, bool addToRecent) {
  m_strPathName = path;
  m_strTitle = file_part(path);
  if (addToRecent && s_addToRecentFiles) s_addToRecentFiles(path);
}

CDocument::~CDocument() {
  // The views still exist here, since m_views is destroyed after this body.
  if (ViewSink* sink = g_pViewSink.load())
    for (const auto& view : m_views) sink->ViewDestroyed(view.get());
}

CVornView* CDocument::AddView() {
  m_views.push_back(std::make_unique<CVornView>(ViewDocument()));
  CVornView* view = m_views.back().get();
  view->m_pOwner = this;
  if (ViewSink* sink = g_pViewSink.load()) sink->ViewCreated(view);
  return view;
}

void CDocument::RemoveView(CVornView* view) {
  const auto n = std::erase_if(
      m_views, [view](const std::unique_ptr<CVornView>& v) { return v.get() == view; });
  if (n > 0)
    if (ViewSink* sink = g_pViewSink.load()) sink->ViewDestroyed(view);
}

void CDocument::UpdateAllViews() {
  for (const auto& view : m_views) {
    // True only for the view's first update, when the old count is 0.
    if (view->m_nUpdates++ == 0) view->OnInitialUpdate();
    view->RequestRepaint();  // a window shows the document again (queued)
  }
}
