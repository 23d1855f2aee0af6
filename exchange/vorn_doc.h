// The base of every raster document: the document and its views (raster/vorn_view.h) joined
// with the raster half (layer, place in the document table) and an exchange end point through
// which it serves its layer to other instances.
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
#include "raster/vorn_view.h"

class CVornDoc;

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
  // name of this machine) is ended and refused as the same application (for a name being
  // looked up, by the exchange once its address has come).
  static int ConnectForRequest(CVornExchange& exchange, const std::string& server, int port,
                               bool refuseSelf);
  // A request, or the close that ends one, on the exchange's client connection; an empty name
  // travels as none.
  static void SendRequest(CVornExchange& exchange, int32_t type, int argument = 0,
                          const std::string& name = std::string());
  // ConnectForRequest, then SendRequest on the connection made; 0 when none was made.
  static int ConnectAndSend(CVornExchange& exchange, const std::string& server, int port,
                            bool refuseSelf, int32_t type, int argument, const std::string& name);
  // The reply strings become the application's name alone, sent as a reply of that type.
  void ReplyWithAppName(CVornSocket* socket, int32_t type);
  // Ends every request of this document still on its way or running (a single import, a
  // ping, a list, a subscription or model-data import, answered or not), its server told
  // with message 1; what has arrived of an answer is let go at once.
  void EndRequests();
  // Message 10 with the layer as it is now, stored in the byte order: the bytes stored for an
  // earlier request or update when some peer still has them on their way and the layer has
  // not changed since, so that the peers asking for one version of the layer share one copy.
  std::shared_ptr<const CArchive> StoredImage(int network);
  // Message 10 with the layer as it is now, stored anew in the byte order (and kept as the
  // stored image of that order).
  std::shared_ptr<const CArchive> NewStoredImage(int network);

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
  // The scan's connections that are still being made; when the last has ended, the ports
  // that took none within the connect limit are reported in one line.
  void OnConnectDone(CVornSocket* socket, int error) override;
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
  // The last port scan: its server, the connections still being made, the ports that took
  // none in time.
  std::string m_strScanServer;
  std::vector<CVornSocket*> m_scanConnecting;
  std::vector<int> m_scanUnreached;
  // The image last stored in each byte order, while a peer's queue holds it.
  std::weak_ptr<const CArchive> m_storedImage[2];

 protected:
  // The views' questions: the layer is this document's, an activation goes to OnActivate, a
  // changed layer to the subscribers.
  CVornDoc* ViewDocument() override { return this; }
  CSRaster* ViewLayer() override { return &m_raster; }
  void ViewActivated(int activate, CVornView* view) override { OnActivate(activate, view); }
  void ViewLayerChanged() override { SendImageToSubscribers(); }
};

// Acknowledgements that relaying documents owe upstream go out once no image of this
// instance awaits its own acknowledgement.
void vorn_settle_owed_acks();
// The image sent on the socket awaits its acknowledgement: marked once and counted in
// g_nPendingImageSends. The reverse is 0 when the socket awaited none.
void vorn_await_image_ack(CVornSocket* socket);
int vorn_end_image_wait(CVornSocket* socket);
