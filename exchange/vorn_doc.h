// The base of every raster document and view: a document with a title, a path name, a
// modified flag and its views, joined with the raster half (layer, place in the document
// table) and an exchange end point through which it serves its layer to other instances.
//
// Views here are headless: each keeps the display state that commands read (pixels per cell,
// zoom, pan, mask and hue layers), so that batch mode, which has no window, behaves as an
// interactive session would. The desktop interface draws them and answers repaint requests
// through a ViewSink.
//
// The requests a document makes of another instance (ping, port scan, document list, single
// import, import on update, model data) and the handlers with which it serves and takes the
// answers are the exchange handlers below; a peer never changes a document that did not ask
// for its image (an image on any other connection drops that connection).
//
// Threads: everything runs on the user-interface thread (the exchange's thread), except
// RequestRepaint, which the simulation thread may call, and SendImageToSubscribers, which any
// thread may call (it is handed to the exchange's thread).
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
  // The cell under the mouse in the flat display (not clamped); the Legend shows its value.
  int cursorCol = 0;
  int cursorRow = 0;
};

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
  // A port entry of the scan ("marbo (1103)", or the application name alone for this
  // instance), with an empty document list; an entry of the same text is replaced.
  virtual void AddPortEntry(const std::string& /*entry*/) {}
  // The current document list becomes these names, in order.
  virtual void SetDocumentList(const std::list<std::string>& /*names*/) {}
  virtual void Refresh() {}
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
// The end point of model-data imports, on the current reactor (made on first use).
CVornExchange& vorn_model_data_exchange();
CVornExchange* vorn_model_data_exchange_if_made();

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

  // Requests to another instance (server: a host name or IPv4 address). Failures are
  // reported ("Connecting to server", "Starting listening socket", "Cannot import on update
  // from same application"); answers arrive through the handlers.
  // Listens on the port (0: any free one) of the address (null: every interface).
  void StartListening(int port, const char* address = nullptr);
  void Ping(const std::string& server, int port);
  // Asks the ten ports from firstPort on, each on a connection of its own.
  void ScanPorts(const std::string& server, int firstPort = 1100);
  void ListDocuments(const std::string& server, int port);
  void ImportSingle(const std::string& server, int port, const std::string& name);
  void ImportOnUpdate(const std::string& server, int port, const std::string& name);
  void ImportModelData(const std::string& server, int port, const std::string& name);
  // End the running imports of this document; the peer is told with message 1.
  void StopImportOnUpdate();
  void StopImportModelData();
  // The request names this instance itself: it listens, on that port, and the server is this
  // machine's host name exactly.
  int NamesThisInstance(const std::string& server, int port) const;
  // Connects the exchange for a request; "Connecting to server" and 0 when it cannot. With
  // refuseSelf a connection that reached this instance's own listening socket (through any
  // name of this machine) is ended and refused as the same application.
  static int ConnectForRequest(CVornExchange& exchange, const std::string& server, int port,
                               bool refuseSelf);
  // A request, or the close that ends one, on the exchange's client connection; an empty name
  // travels as none.
  static void SendRequest(CVornExchange& exchange, int32_t type, int argument = 0,
                          const std::string& name = std::string());
  // The reply strings become the application's name alone, sent as a reply of that type.
  void ReplyWithAppName(CVornSocket* socket, int32_t type);

  // The exchange side.
  CSRaster* GetExchangeLayer() override { return &m_raster; }
  std::list<std::string>* GetReplyStrings() override { return &m_replyStrings; }
  // While a simulation holds the layer (m_nLockCount above 0) an image is read aside and
  // only its cells taken, when it has the layer's shape; another shape is refused.
  CSRaster* GetImageTarget(CVornSocket* socket) override;
  int CommitImage(CVornSocket* socket) override;
  ExchangeOwner* FindDocument(const char* name) override;
  int IsReceivingModelData() override { return m_bReceivingModelData; }

  void OnSocketClosed(CVornSocket* socket) override;
  void OnImportRequest(CVornSocket* socket, int argument) override;
  void OnUpdateRequest(CVornSocket* socket, int argument) override;
  void OnUpdateAck(CVornSocket* socket) override;
  void OnModelDataRequest(CVornSocket* socket, int argument) override;
  void OnTextAck(CVornSocket* socket) override;
  void OnPing(CVornSocket* socket) override;
  void OnPortQuery(CVornSocket* socket) override;
  void OnDocumentListRequest(CVornSocket* socket) override;
  void OnImageReceived(CVornSocket* socket) override;
  void OnUpdateStarted() override;
  void OnUpdateStopped() override;
  // The model-data end point hands these to the document that asked for model data.
  void OnTextReceived(const std::string& text) override;
  void OnModelDataStarted() override;
  void OnModelDataStopped() override;
  void OnPingReply(CVornSocket* socket) override;
  void OnPortReply(CVornSocket* socket) override;
  void OnDocumentList(CVornSocket* socket) override;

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
  // The client connection that asked for images (a single import or a subscription); images
  // are taken only there.
  CVornSocket* m_pImportSocket = nullptr;
  std::atomic<int> m_bSendPosted{0};  // a send from another thread waits for this thread
  CSRaster m_incoming;                // an image read aside while the layer is in use
  bool m_bIncoming = false;           // the image being read goes to m_incoming
};

// Acknowledgements that relaying documents owe upstream go out once no image of this
// instance awaits its own acknowledgement.
void vorn_settle_owed_acks();
// The image sent on the socket awaits its acknowledgement: marked once and counted in
// g_nPendingImageSends. The reverse is 0 when the socket awaited none.
void vorn_await_image_ack(CVornSocket* socket);
int vorn_end_image_wait(CVornSocket* socket);
