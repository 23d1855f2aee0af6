// The base of every raster document and view: a document with a title, a path name, a
// modified flag and its views, joined with the raster half (layer, place in the document
// table) and an exchange end point through which it serves its layer to other instances.
//
// Views here are headless: each keeps the display state that commands read (pixels per cell,
// zoom, pan, mask and hue layers), so that batch mode, which has no window, behaves as an
// interactive session would. The desktop interface draws them and answers repaint requests
// through a ViewSink.
//
// Threads: everything runs on the user-interface thread, except RequestRepaint, which the
// simulation thread may call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "exchange/vorn_exchange.h"
#include "raster/raster_doc.h"

class CVornDoc;

// What a view shows and how, without a window.
struct ViewState {
  double pixelsPerCell = 1.0;
  double zoom = 1.0;
  double panX = 0.0;
  double panY = 0.0;
  std::string maskLayer;  // names in the document table; empty for none
  std::string hueLayer;
};

class CVornView;

// Where repaint requests go. The desktop interface queues a repaint of the view's widget on
// the user-interface thread; RequestRepaint may be called from any thread and touches nothing
// else.
class ViewSink {
 public:
  virtual ~ViewSink() = default;
  virtual void RequestRepaint(CVornView* view) = 0;
};
// The sink of every view; null in batch mode (requests are only counted).
extern std::atomic<ViewSink*> g_pViewSink;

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
  ViewState m_state;
  int m_nUpdates = 0;                      // UpdateAllViews calls seen
  std::atomic<int> m_nRepaintRequests{0};  // RequestRepaint calls
};

// The framework half of a document.
class CDocument {
 public:
  CDocument() = default;
  virtual ~CDocument() = default;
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
  // Every view sees the document again (the first update binds its layer).
  void UpdateAllViews();

  // Where SetPathName enters paths; set by the document manager.
  static std::function<void(const std::string&)> s_addToRecentFiles;

 private:
  std::string m_strTitle;
  std::string m_strPathName;
  int m_bModified = 0;
  std::vector<std::unique_ptr<CVornView>> m_views;
};

// The import dialog as the documents reach it.
class ImportDialogPort {
 public:
  virtual ~ImportDialogPort() = default;
  virtual void SetDocument(CVornDoc* doc) = 0;
};

// Process-wide exchange state, shared by every document.
extern std::atomic<int> g_nModelDataImporters;
extern int g_nVornDocs;
extern std::string g_strAppName;
extern std::atomic<int> g_nPendingImageSends;
extern ImportDialogPort* g_pImportDlg;
// The reactor that the documents' exchanges run on: a poll reactor of its own unless another
// is set (null: the own one again) while no document lives. Setting one ends the model-data
// end point, which is made again on first use.
Reactor& vorn_reactor();
void vorn_set_reactor(Reactor* reactor);
// The end point of model-data imports, on the current reactor.
CVornExchange& vorn_model_data_exchange();

class CVornDoc : public CDocument, public CRasterDoc, public ExchangeOwner {
 public:
  CVornDoc();
  ~CVornDoc() override;

  // Enters the table under the title with a 100 x 100 int8 layer; 1.
  virtual int OnNewDocument();
  virtual int OnOpenDocument(const std::string& path) { return OpenFile(path, 0); }
  virtual int OnSaveDocument(const std::string& path);

  // Reads a raster file into the layer; mode 1 or more keeps the document out of the table.
  // The read's result (1 or 0).
  virtual int OpenFile(const std::string& path, int mode);
  // The scale handed to raster reading.
  virtual float ModelScale() const { return 1.0f; }
  virtual void OnActivate(int activate, CVornView* view);
  virtual void SendImageToSubscribers();

  // The document of exactly that name in the table (an empty name finds only an empty one).
  // Callers pass a std::string; the const char* form is the exchange's.
  static CVornDoc* FindDocument(const std::string& name);
  // Renames table place, title and path (the new name in the old path's folder). 1 or 0.
  int Rename(const std::string& newName);

  // Stop the running imports of this document (the requests that tell the peer come with the
  // import requests).
  void StopImportOnUpdate();
  void StopImportModelData();

  // The exchange side.
  CSRaster* GetExchangeLayer() override { return &m_raster; }
  std::list<std::string>* GetReplyStrings() override { return &m_replyStrings; }
  ExchangeOwner* FindDocument(const char* name) override;
  int IsReceivingModelData() override { return m_bReceivingModelData; }
  void OnImageReceived(CVornSocket* socket) override;

  CVornExchange m_exchange;
  std::list<std::string> m_replyStrings;
  int32_t m_nSubscribers = 0;
  CVornSocket* m_pImageSocket = nullptr;
  int32_t m_nOwedAcks = 0;
  int32_t m_bImportOnUpdate = 0;
  int32_t m_bImportModelData = 0;
  int32_t m_bSynchronous = 0;
  int32_t m_bImportingOnUpdate = 0;
  int32_t m_bReceivingModelData = 0;
  int32_t m_bUpdateViews = 1;
};
