/*
 * Ties each raster document to its exchange: it sends the image to subscribed sockets, imports
 * images or model data from a server and gives up its connections when destroyed. Documents join
 * docs.live on construction and leave it in the destructor. They share one model-data end point,
 * whose router passes replies to the current requester. Acks owed upstream wait until
 * g_nPendingImageSends is back to zero. Image sends asked for on another thread are posted to the
 * exchange's thread.
 */
#include "exchange/vorn_doc.h"

#include <algorithm>

#include "exchange/exchange_state.h"
#include "exchange/vorn_model_data.h"
#include "raster/archive.h"
#include "runtime/error_report.h"

std::atomic<int> g_nModelDataImporters{0};
int g_nVornDocs = 0;
std::string g_strAppName;
std::atomic<int> g_nPendingImageSends{0};
ImportDialogPort* g_pImportDlg = nullptr;

int ExchangeModelDataRouter::IsReceivingModelData() {
  return requester ? requester->m_bReceivingModelData : 0;
}
void ExchangeModelDataRouter::OnTextReceived(const std::string& text) {
  if (requester) requester->OnTextReceived(text);
}
void ExchangeModelDataRouter::OnModelDataStarted() {
  if (requester) requester->OnModelDataStarted();
}
void ExchangeModelDataRouter::OnModelDataStopped() {
  if (requester) requester->OnModelDataStopped();
}

namespace {

constexpr ExchangeState::Docs& docs = exchange_state.docs;

bool is_live(CVornDoc* doc) {
  return std::find(docs.live.begin(), docs.live.end(), doc) != docs.live.end();
}

}  // namespace

Reactor& vorn_reactor() { return *docs.reactor; }

void vorn_set_reactor(Reactor* reactor) {
  // The end point was constructed on the current reactor, so it must go before that reactor is
  // replaced. Null then selects the own reactor.
  docs.model_data.reset();
  docs.reactor = reactor ? reactor : &docs.own_reactor;
  vorn_bind_exchange_thread(docs.reactor);
}

CVornExchange& vorn_model_data_exchange() {
  if (!docs.model_data)
    docs.model_data = std::make_unique<CVornExchange>(vorn_reactor(), &docs.router);
  return *docs.model_data;
}

CVornExchange* vorn_model_data_exchange_if_made() { return docs.model_data.get(); }

void vorn_settle_owed_acks() {
  // The count covers the sockets of all documents, so one unanswered image holds back every owed
  // ack. Once it is 0, a document owing 3 sends 3 acks; if it no longer imports, they are dropped.
  if (g_nPendingImageSends.load() > 0) return;
  for (CVornDoc* doc : docs.live) {
    if (doc->m_nOwedAcks <= 0) continue;
    CVornSocket* upstream = doc->m_bImportingOnUpdate ? doc->m_exchange.GetClient() : nullptr;
    for (int i = 0; upstream && i < doc->m_nOwedAcks; ++i) {
      CVornMsg ack;
      ack.m_nType = VORN_IMAGE_ACK;
      doc->m_exchange.SendMessage(upstream, ack);
    }
    doc->m_nOwedAcks = 0;
  }
}

void vorn_await_image_ack(CVornSocket* socket) {
  // A socket counts once however many images it is sent before its wait ends: two sends add 1, and
  // one vorn_end_image_wait takes it off.
  if (socket->m_bImageUnacked) return;
  socket->SetImageUnacked(1);
  ++g_nPendingImageSends;
}

int vorn_end_image_wait(CVornSocket* socket) {
  if (!socket->m_bImageUnacked) return 0;
  socket->SetImageUnacked(0);
  --g_nPendingImageSends;
  return 1;
}

// --- exchange document

CVornDoc::CVornDoc() : m_exchange(vorn_reactor()) {
  m_exchange.SetOwner(this);
  ++g_nVornDocs;
  g_strAppName = "marbo";
  vorn_bind_exchange_thread(&vorn_reactor());
  docs.live.push_back(this);
}

CVornDoc::~CVornDoc() {
  if (m_nSubscribers > 0) {
    CVornMsg msg;
    msg.m_nType = VORN_UPDATE_STOPPED;
    m_exchange.Broadcast(msg);
  }
  StopImportOnUpdate();
  m_replyStrings.clear();
  // Connections accepted from now on must not reach this document.
  if (g_pListeningSocket && g_pListeningSocket->GetOwner() == &m_exchange)
    g_pListeningSocket->SetOwner(nullptr);
  if (g_pImportDlg) g_pImportDlg->SetDocument(nullptr);
  // The listener is shared, so only the last document closes it.
  if (--g_nVornDocs == 0 && g_pListeningSocket) {
    delete g_pListeningSocket;
    g_pListeningSocket = nullptr;
    if (g_nModelDataImporters > 0) {
      CVornMsg msg;
      msg.m_nType = VORN_MODEL_DATA_STOPPED;
      vorn_model_data_exchange().Broadcast(msg);
    }
    StopImportModelData();
  }
  // Nothing may refer to this document or its connections afterwards: the connections it
  // accepted leave every list and count, and the sockets subscribed to it forget it.
  for (CVornSocket* s : m_exchange.OwnedSockets()) OnSocketClosed(s);
  for (CVornSocket* s : m_exchange.m_sockets) {
    if (s->m_pSubscribedTo == this) s->m_pSubscribedTo = nullptr;
  }
  m_nSubscribers = 0;
  if (docs.router.requester == this) {
    StopImportModelData();  // its texts would have nobody to go to
    docs.router.requester = nullptr;
  }
  std::erase(docs.live, this);
  // This document has left the list, so only the others are settled, in case the sockets closed
  // above held the last pending sends.
  vorn_settle_owed_acks();
  m_exchange.SetOwner(nullptr);
}

int CVornDoc::OnNewDocument() {
  InitNewImage(GetTitle().c_str());
  UpdateAllViews();
  return 1;
}

int CVornDoc::OnSaveDocument(const std::string& path) {
  return SaveRaster(path.c_str(), m_nOutputFormat, m_nOutputOption);
}

int CVornDoc::OpenFile(const std::string& path, int mode) {
  const int result = LoadRaster(path.c_str(), mode, ModelScale());
  if (mode < 2) {
    UpdateAllViews();
  } else if (m_bPainted) {
    // Cleared before the redraw, so further loads in these modes skip it until the flag is set
    // again.
    m_bPainted = 0;
    RedrawView(1);
  }
  return result;
}

void CVornDoc::OnActivate(int activate, CVornView*) {
  if (activate && g_pListeningSocket) g_pListeningSocket->SetOwner(&m_exchange);
  if (g_pImportDlg) g_pImportDlg->SetDocument(this);
}

CVornDoc* CVornDoc::FindDocument(const std::string& name) {
  return dynamic_cast<CVornDoc*>(CRasterDoc::FindByName(name));
}

ExchangeOwner* CVornDoc::FindDocument(const char* name) {
  return FindDocument(std::string(name ? name : ""));
}

int CVornDoc::Rename(const std::string& newName) {
  if (!CRasterDoc::Rename(GetTitle(), newName)) return 0;
  SetTitle(newName);
  const std::string& old = GetPathName();
  // Only the last part of the path changes: maps/old.rst renamed to new.rst becomes maps/new.rst.
  const size_t sep = old.find_last_of("/\\");
  // A renamed document is no file the user opened: its name stays out of the recent files.
  SetPathName(sep == std::string::npos ? newName : old.substr(0, sep + 1) + newName, false);
  SetTitle(newName);
  return 1;
}

void CVornDoc::StopImportOnUpdate() {
  if (!m_bImportingOnUpdate) return;
  // Cleared before the disconnect so that a nested call returns at once; the owed acks go too, as
  // their connection is closing.
  m_bImportingOnUpdate = 0;
  m_pImportSocket = nullptr;
  m_nOwedAcks = 0;
  SendRequest(m_exchange, VORN_CLOSE);
  m_exchange.Disconnect();
}

void CVornDoc::ImportModelData(const std::string& server, int port, const std::string& name) {
  CVornExchange& md = vorn_model_data_exchange();
  if (m_bReceivingModelData && md.GetClient() && md.m_strServer == server && md.m_nPort == port)
    return;  // that import runs already
  StopImportModelData();
  if (NamesThisInstance(server, port)) {
    report_error("Cannot import on update from same application", nullptr);
    return;
  }
  // The end point has one connection: a model-data import of another document ends here.
  if (docs.router.requester && docs.router.requester != this) {
    // With the flag cleared, the former requester's StopImportModelData does nothing and cannot
    // disconnect the import that replaces its own.
    docs.router.requester->m_bReceivingModelData = 0;
  }
  if (!ConnectForRequest(md, server, port, true)) return;
  // Set before the request is sent, so the router already has a document to pass the reply to.
  docs.router.requester = this;
  SendRequest(md, VORN_IMPORT_MODEL_DATA, m_bSynchronous ? 1 : 0, name);
}

std::shared_ptr<const CArchive> CVornDoc::StoredImage(int network) {
  // Held weakly, one per byte order: an image is reused only while something else still keeps it
  // alive and vorn_image_is_current accepts it for the raster.
  std::weak_ptr<const CArchive>& last = m_storedImage[network ? 1 : 0];
  if (std::shared_ptr<const CArchive> held = last.lock())
    if (vorn_image_is_current(*held, m_raster, network)) return held;
  return NewStoredImage(network);
}

std::shared_ptr<const CArchive> CVornDoc::NewStoredImage(int network) {
  CVornMsg image;
  image.m_nType = VORN_IMAGE;
  image.m_pImage = &m_raster;
  // The first pass only measures, so that the second can reserve the full size before it writes.
  CArchive measured(CArchive::measure);
  image.Serialize(measured, network);
  auto ar = std::make_shared<CArchive>();
  ar->Reserve(measured.Size());  // stored without moving the buffer
  image.Serialize(*ar, network);
  m_storedImage[network ? 1 : 0] = ar;
  return ar;
}

void CVornDoc::EndRequests() {
  StopImportOnUpdate();
  StopImportModelData();
  if (m_exchange.GetClient()) {
    SendRequest(m_exchange, VORN_CLOSE);
    m_exchange.Disconnect();
  }
  m_pImportSocket = nullptr;
  if (docs.router.requester == this) {
    // A model-data request not yet answered.
    CVornExchange& md = vorn_model_data_exchange();
    if (md.GetClient()) {
      SendRequest(md, VORN_CLOSE);
      md.Disconnect();
    }
    docs.router.requester = nullptr;
  }
}

void CVornDoc::StopImportModelData() {
  if (!m_bReceivingModelData) return;
  m_bReceivingModelData = 0;
  CVornExchange& md = vorn_model_data_exchange();
  SendRequest(md, VORN_CLOSE);
  md.Disconnect();
}

void CVornDoc::SendImageToSubscribers() {
  if (!vorn_on_exchange_thread()) {
    // Sends from another thread are handed over; several before it runs make one send.
    if (m_bSendPosted.exchange(1) == 0) {
      vorn_post([this] {
        // The document may be gone by the time this runs; is_live compares only the pointer,
        // without touching the object.
        if (!is_live(this)) return;
        // Cleared before the send, so that a request made during it posts a new one.
        m_bSendPosted.store(0);
        SendImageToSubscribers();
      });
    }
    return;
  }
  if (m_nSubscribers <= 0 || m_exchange.m_sockets.empty()) return;
  // Copied because a failed send removes its socket from the exchange's list inside the loop.
  const std::vector<CVornSocket*> sockets(m_exchange.m_sockets.begin(), m_exchange.m_sockets.end());
  // The layer is stored once for each byte order in use.
  std::shared_ptr<const CArchive> stored[2];
  for (CVornSocket* s : sockets) {
    if (!m_exchange.HasSocket(s)) continue;  // dropped meanwhile
    const int order = s->m_bPeerNetworkOrder ? 1 : 0;
    std::shared_ptr<const CArchive>& bytes = stored[order];
    if (!bytes) bytes = StoredImage(order);
    if (!s->SendLatest(bytes)) {
      // Taken before OnSocketClosed in case that clears it; s is not touched after RemoveSocket.
      CVornExchange* owner = s->m_pExchange;
      OnSocketClosed(s);
      if (owner) owner->RemoveSocket(s);
      continue;
    }
    // Peers that send no acks are not counted, since no ack would bring the count down and the
    // owed acks would be held back.
    if (s->m_bPeerAcks) vorn_await_image_ack(s);
  }
}
