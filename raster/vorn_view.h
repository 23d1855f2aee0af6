// The document and view core below the exchange: a document with a title, a path name, a
// modified flag and its views. The exchange document (CVornDoc, exchange/vorn_doc.h) adds the
// raster half and an exchange end point, and answers what its views ask of it.
//
// Views here are headless: each keeps the record of what it shows (RasterViewState: display
// properties, zoom, pan, projection, mouse), which commands read, so that batch mode, which
// has no window, behaves as an interactive session would. The desktop interface draws them
// from that record, writes into it and answers repaint requests through a ViewSink.
//
// Threads: everything runs on the user-interface thread, except RequestRepaint, which the
// simulation thread may call.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "raster/view_state.h"

class CDocument;
class CVornDoc;
class CVornView;

// Where views report: their making and their end (the desktop gives each view a frame), and
// repaint requests. The desktop interface queues a repaint of the view's widget on the
// user-interface thread; RequestRepaint may be called from any thread and touches nothing
// else. The others come from the user-interface thread; ViewDestroyed comes while the
// document is being destroyed, so it must not reach into the view's document.
class ViewSink {
 public:
  virtual ~ViewSink() = default;
  virtual void RequestRepaint(CVornView* view) = 0;
  virtual void ViewCreated(CVornView* /*view*/) {}
  virtual void ViewDestroyed(CVornView* /*view*/) {}
};
// The sink of every view; null in batch mode (requests are only counted).
extern std::atomic<ViewSink*> g_pViewSink;

// A view of a document, made by CDocument::AddView.
class CVornView {
 public:
  explicit CVornView(CVornDoc* doc) : m_pDocument(doc) {}
  CVornView(const CVornView&) = delete;
  CVornView& operator=(const CVornView&) = delete;

  // Binds the document's layer.
  void OnInitialUpdate();
  // The document hears of the activation.
  void OnActivateView(int activate);
  // A changed layer goes to the document's subscribers once per change; nothing is drawn here.
  void OnPaint();
  // Asks for a repaint; safe from any thread.
  void RequestRepaint();

  CVornDoc* m_pDocument;
  CSRaster* m_pRaster = nullptr;
  RasterViewState m_state;                 // what the view shows; its window draws from it
  int m_nUpdates = 0;                      // UpdateAllViews calls seen
  std::atomic<int> m_nRepaintRequests{0};  // RequestRepaint calls

 private:
  friend class CDocument;
  CDocument* m_pOwner = nullptr;  // the document that made the view, which answers it
};

// The framework half of a document.
class CDocument {
 public:
  CDocument() = default;
  // Each view's end goes to the sink.
  virtual ~CDocument();
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  const std::string& GetTitle() const { return m_strTitle; }
  void SetTitle(const std::string& title) { m_strTitle = title; }
  const std::string& GetPathName() const { return m_strPathName; }
  // Sets the path; the title becomes its file part (after the last '/' or '\\'); with
  // addToRecent the path enters the recent-file list.
  void SetPathName(const std::string& path, bool addToRecent = true);
  virtual int IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(int modified = 1) { m_bModified = modified; }

  // Views are owned by the document; the first one made is the first view.
  CVornView* AddView();
  void RemoveView(CVornView* view);
  const std::vector<std::unique_ptr<CVornView>>& Views() const { return m_views; }
  CVornView* FirstView() const { return m_views.empty() ? nullptr : m_views.front().get(); }
  // Every view sees the document again (the first update binds its layer) and asks for a
  // repaint.
  void UpdateAllViews();

  // Where SetPathName enters paths; set by the document manager.
  static std::function<void(const std::string&)> s_addToRecentFiles;

 protected:
  // What the views ask of their document; the exchange document answers: itself (the views'
  // m_pDocument), the layer a view binds, a view's activation, and a changed layer to hand on.
  // A bare document answers nothing: no document, no layer.
  virtual CVornDoc* ViewDocument() { return nullptr; }
  virtual CSRaster* ViewLayer() { return nullptr; }
  virtual void ViewActivated(int /*activate*/, CVornView* /*view*/) {}
  virtual void ViewLayerChanged() {}

 private:
  friend class CVornView;
  std::string m_strTitle;
  std::string m_strPathName;
  int m_bModified = 0;
  std::vector<std::unique_ptr<CVornView>> m_views;
};
