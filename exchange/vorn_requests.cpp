// The requests of a document to another instance, and the handlers with which documents serve
// them and take the answers.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exchange/exchange_state.h"
#include "exchange/vorn_doc.h"
#include "exchange/vorn_model_data.h"
#include "raster/raster_doc.h"
#include "runtime/model_text.h"
#include "runtime/error_report.h"

namespace {

// Sets the type on the caller's own message and returns that same object, so a filled local can be
// typed and passed on in one expression. The reference is good only as long as that local lives.
CVornMsg& message(CVornMsg& msg, int32_t type) {
  msg.m_nType = type;
  return msg;
}

void send_close(CVornExchange& exchange, CVornSocket* socket) {
  CVornMsg close;
  exchange.SendMessage(socket, message(close, VORN_CLOSE));
}

}  // namespace

// Returns 1 once a request may be handed to the exchange, which can be before the connection
// stands, and 0 after the failure has been reported. Callers therefore add no report of their own.
int CVornDoc::ConnectForRequest(CVornExchange& exchange, const std::string& server, int port,
                                bool refuseSelf) {
  if (!exchange.Connect(server.c_str(), port)) {
    report_error("Connecting to server", nullptr);
    return 0;
  }
  CVornSocket* client = exchange.GetClient();
  // While the server's name is still being looked up there is no address to compare with the
  // listener. The refusal is left on the socket, and the caller may already queue its request.
  if (refuseSelf && client && client->Resolving()) {
    client->m_bRefuseSelf = true;  // the exchange ends it once the address is known
    return 1;
  }
  if (refuseSelf && exchange.ClientReachesListener(g_pListeningSocket)) {
    exchange.Disconnect();
    report_error("Cannot import on update from same application", nullptr);
    return 0;
  }
  return 1;
}

void CVornDoc::SendRequest(CVornExchange& exchange, int32_t type, int argument,
                           const std::string& name) {
  CVornMsg request;
  request.m_nArg = argument;
  // An empty name is passed as a null pointer. Otherwise the message borrows the characters of
  // name, which outlive this call.
  request.m_pszName = name.empty() ? nullptr : name.c_str();
  exchange.SendOnCurrentSocket(message(request, type));
}

int CVornDoc::ConnectAndSend(CVornExchange& exchange, const std::string& server, int port,
                             bool refuseSelf, int32_t type, int argument,
                             const std::string& name) {
  if (!ConnectForRequest(exchange, server, port, refuseSelf)) return 0;
  SendRequest(exchange, type, argument, name);
  return 1;
}

// Compares text, not addresses: only the exact host name together with the listener's port counts.
// An alias or a numeric address of this machine gives 0 and goes through a real connection, and
// without a listener the answer is 0 too.
int CVornDoc::NamesThisInstance(const std::string& server, int port) const {
  return g_pListeningSocket && g_pListeningSocket->GetPort() == port &&
         server == m_exchange.GetHostName();
}

void CVornDoc::StartListening(int port, const char* address) {
  // The old listener goes first, so that its port is free if the same one is asked for again. If
  // Open then fails, the instance is left without a listener, even if it had one before.
  delete g_pListeningSocket;
  g_pListeningSocket = new CListeningSocket(vorn_reactor(), &m_exchange);
  if (!g_pListeningSocket->Open(port, address)) {
    delete g_pListeningSocket;
    g_pListeningSocket = nullptr;
    report_error("Starting listening socket", nullptr);
  }
}

// --- ping

void CVornDoc::Ping(const std::string& server, int port) {
  m_replyStrings.clear();
  // The own instance is answered on the spot, without a connection.
  if (NamesThisInstance(server, port)) {
    show_message(
        (std::string("Ping reply received from server: ") + m_exchange.GetHostName()).c_str());
    return;
  }
  if (ConnectForRequest(m_exchange, server, port, false)) SendRequest(m_exchange, VORN_PING);
}

void CVornDoc::OnPing(CVornSocket* socket) { ReplyWithAppName(socket, VORN_PING_REPLY); }

void CVornDoc::ReplyWithAppName(CVornSocket* socket, int32_t type) {
  // Answers sent and answers received share this one list, so what an earlier exchange left is
  // removed before the name goes in. The message carries only a pointer to the list.
  m_replyStrings.clear();
  m_replyStrings.push_back(g_strAppName);
  CVornMsg reply;
  reply.m_pStrings = &m_replyStrings;
  m_exchange.SendMessage(socket, message(reply, type));
}

void CVornDoc::OnPingReply(CVornSocket*) {
  const std::string name = m_replyStrings.empty() ? std::string() : m_replyStrings.front();
  show_message(("Ping reply received from server: " + name).c_str());
  SendRequest(m_exchange, VORN_CLOSE);
}

// --- port scan

void CVornDoc::ScanPorts(const std::string& server, int firstPort) {
  m_replyStrings.clear();
  // A connection left from an earlier scan drops out of the tally here: OnConnectDone no longer
  // finds it and ignores its outcome.
  m_scanConnecting.clear();
  m_scanUnreached.clear();
  m_strScanServer = server;
  // Ten consecutive ports are tried, so 5000 covers 5000 to 5009. Nothing waits for an answer
  // here; each one arrives later in OnPortReply.
  for (int port = firstPort; port < firstPort + 10; ++port) {
    if (NamesThisInstance(server, port)) {
      if (g_pImportDlg) {
        g_pImportDlg->AddPortEntry(g_strAppName);
        g_pImportDlg->Refresh();
      }
      continue;
    }
    if (!m_exchange.Connect(server.c_str(), port)) continue;  // passed over silently
    // The query goes out on the current socket, so it must be handed over before ReleaseClient
    // gives that socket up.
    SendRequest(m_exchange, VORN_PORT_QUERY);
    CVornSocket* s = m_exchange.ReleaseClient();  // lives until the server closes it
    // Only a connection still in progress has an outcome to come. Listing a finished one would
    // hold back the report that OnConnectDone makes when the list runs empty.
    if (s && s->Connecting()) m_scanConnecting.push_back(s);
  }
}

void CVornDoc::OnConnectDone(CVornSocket* socket, int error) {
  const auto at = std::find(m_scanConnecting.begin(), m_scanConnecting.end(), socket);
  if (at == m_scanConnecting.end()) return;
  m_scanConnecting.erase(at);
  // A refused port is passed over silently; one that took no connection in time is named.
  if (error == ETIMEDOUT) m_scanUnreached.push_back(socket->m_nPort);
  // The report waits for the last open connection, so one scan gives one message however many
  // ports timed out.
  if (!m_scanConnecting.empty() || m_scanUnreached.empty()) return;
  std::string ports;
  for (int port : m_scanUnreached) ports += (ports.empty() ? "" : ", ") + std::to_string(port);
  m_scanUnreached.clear();
  // A comma occurs only between two ports and so decides the plural: "on port 5003", but "on ports
  // 5003, 5007".
  report_error(("Exchange server " + m_strScanServer + " did not accept the connection within " +
                exchange_seconds(exchange_state.limits.connect_ms) + " on port" +
                (ports.find(',') == std::string::npos ? " " : "s ") + ports)
                   .c_str(),
               nullptr);
}

void CVornDoc::OnPortQuery(CVornSocket* socket) { ReplyWithAppName(socket, VORN_PORT_REPLY); }

void CVornDoc::OnPortReply(CVornSocket* socket) {
  std::string name;
  if (!m_replyStrings.empty()) {
    // The name is taken off the list because the answers of all scanned ports go through it.
    name = m_replyStrings.back();
    m_replyStrings.pop_back();
  }
  char port[16];
  // The longest int has 11 characters; with the space, the parentheses and the terminator that
  // makes 15, which fits.
  std::snprintf(port, sizeof port, " (%d)", socket->m_nPort);
  // ScanPorts has released this socket, so the close is addressed to it directly; SendRequest
  // would use the current client instead.
  send_close(m_exchange, socket);
  if (g_pImportDlg) {
    g_pImportDlg->AddPortEntry(name + port);
    g_pImportDlg->Refresh();
  }
}

// --- document list

namespace {

std::list<std::string> table_names() {
  std::list<std::string> names;
  for (int i = 0; i < get_document_count(); ++i) names.push_back(get_document_name(i));
  return names;
}

}  // namespace

void CVornDoc::ListDocuments(const std::string& server, int port) {
  m_replyStrings.clear();
  if (NamesThisInstance(server, port)) {
    if (g_pImportDlg) {
      g_pImportDlg->SetDocumentList(table_names());
      g_pImportDlg->Refresh();
    }
    return;
  }
  if (ConnectForRequest(m_exchange, server, port, false))
    SendRequest(m_exchange, VORN_LIST_DOCUMENTS);
}

void CVornDoc::OnDocumentListRequest(CVornSocket* socket) {
  m_replyStrings.clear();
  // Adding at the front turns the order round: documents A, B, C are sent as C, B, A.
  for (const std::string& name : table_names()) m_replyStrings.push_front(name);
  CVornMsg reply;
  reply.m_pStrings = &m_replyStrings;
  m_exchange.SendMessage(socket, message(reply, VORN_DOCUMENT_LIST));
}

void CVornDoc::OnDocumentList(CVornSocket*) {
  SendRequest(m_exchange, VORN_CLOSE);
  if (g_pImportDlg) {
    g_pImportDlg->SetDocumentList(m_replyStrings);
    g_pImportDlg->Refresh();
  }
}

// --- single import

void CVornDoc::ImportSingle(const std::string& server, int port, const std::string& name) {
  if (NamesThisInstance(server, port)) {
    CVornDoc* source = name.empty() ? nullptr : FindDocument(name);
    // An unknown name, an empty one or this document itself leaves the layer as it is, without a
    // report.
    if (source && source != this) {
      m_raster.CopyFrom(source->m_raster);
      if (m_bUpdateViews) UpdateAllViews();
      // A cleared flag holds back the redraw for one import only; it is set again here for the
      // next.
      m_bUpdateViews = 1;
    }
    return;
  }
  if (!ConnectAndSend(m_exchange, server, port, false, VORN_IMPORT, m_bSynchronous ? 1 : 0, name))
    return;
  // GetImageTarget accepts an image only from the socket remembered here.
  m_pImportSocket = m_exchange.GetClient();
  m_bUpdateViews = 1;
}

void CVornDoc::OnImportRequest(CVornSocket* socket, int argument) {
  if (!socket->m_pExchange) return;
  // Requests for one version of the layer share its stored bytes (compared with the layer as
  // they leave); else the image leaves from the layer's cells, and what the connection does
  // not take now waits in bytes stored for the requests that follow (stored while more leaves
  // from the cells). Each goes on from the bytes that left before it.
  const int network = socket->m_bPeerNetworkOrder;
  const VornImageLayout image(m_raster, network);
  size_t sent = 0;
  // Each attempt gives 1 when the image is sent or queued, 0 when the connection failed, and -1
  // when the next attempt must go on from sent. If the stored bytes equal the layer for 524288
  // bytes and differ in the next piece, up to 524288 bytes have left, and SendDirect continues
  // behind those.
  int done = -1;
  // There is one slot for each byte order. A slot does not keep its bytes alive, so they can be
  // reused only while something else, such as a connection's queue, still holds them.
  if (std::shared_ptr<const CArchive> held = m_storedImage[network ? 1 : 0].lock())
    done = socket->SendIfCurrent(held, image, &sent);
  if (done < 0) done = socket->SendDirect(image, sent, &sent);
  if (done < 0 && image.Size() != 0) {
    std::shared_ptr<const CArchive> stored;
    done = socket->SendStoringWhole(image, sent, &stored);
    m_storedImage[network ? 1 : 0] = stored;
  }
  // Reached with -1 only when the layout gives no size for this layer; the image is then stored
  // whole by NewStoredImage.
  if (done < 0) done = socket->SendStored(NewStoredImage(network), sent);
  if (done == 0) return;
  // A synchronous peer's socket awaits its acknowledgement.
  if (argument != 0) vorn_await_image_ack(socket);
}

// --- import on update

void CVornDoc::ImportOnUpdate(const std::string& server, int port, const std::string& name) {
  StopImportOnUpdate();
  if (NamesThisInstance(server, port)) {
    report_error("Cannot import on update from same application", nullptr);
    return;
  }
  // Another name of this machine on the own port would subscribe this instance to itself.
  if (!ConnectAndSend(m_exchange, server, port, true, VORN_IMPORT_ON_UPDATE,
                      m_bSynchronous ? 1 : 0, name))
    return;
  m_pImportSocket = m_exchange.GetClient();
  // This flag records what is wanted. m_bImportingOnUpdate follows only when the server's answer
  // reaches OnUpdateStarted.
  m_bImportOnUpdate = 1;
}

void CVornDoc::OnUpdateRequest(CVornSocket* socket, int argument) {
  if (!socket->m_pExchange) return;
  CVornMsg started;
  socket->m_pExchange->SendMessage(socket, message(started, VORN_UPDATE_STARTED));
  socket->m_bPeerAcks = argument != 0;
  // A connection subscribes to one document at a time, and is counted once.
  auto* before = dynamic_cast<CVornDoc*>(socket->m_pSubscribedTo);
  // The count drops only if the socket really was in the other document's list, which keeps
  // m_nSubscribers in step with that list. A repeated request for the same document changes
  // neither.
  if (before && before != this && before->m_exchange.RemoveFromList(socket))
    --before->m_nSubscribers;
  if (!m_exchange.HasSocket(socket)) {
    m_exchange.AddSubscriber(socket);
    ++m_nSubscribers;
  }
  socket->m_pSubscribedTo = this;
}

void CVornDoc::OnUpdateStarted() {
  m_bImportingOnUpdate = 1;
  m_bUpdateViews = 1;
  // Stopped (the import kind set back) before the server's answer came: it ends now.
  if (!m_bImportOnUpdate) StopImportOnUpdate();
}

void CVornDoc::OnUpdateStopped() { m_bImportingOnUpdate = 0; }

// --- images and acknowledgements

CSRaster* CVornDoc::GetImageTarget(CVornSocket* socket) {
  // Only the connection of the import under way may deliver, and only while it is still the
  // current client. Any other socket gets no target.
  if (!socket || socket != m_pImportSocket || socket != m_exchange.GetClient()) return nullptr;
  // While the layer is locked the image is received into m_incoming, and CommitImage decides
  // whether its cells are taken over. Otherwise it is read straight into the layer.
  m_bIncoming = m_nLockCount > 0;
  return m_bIncoming ? &m_incoming : &m_raster;
}

int CVornDoc::CommitImage(CVornSocket* socket) {
  if (!m_bIncoming) return 1;
  m_bIncoming = false;
  const CSRaster& in = m_incoming;
  // A locked layer must keep its shape and cell type, so only an exact match is copied: 100 by 200
  // cells do not go into 100 by 201.
  if (in.IsValid() && in.GetRows() == m_raster.GetRows() && in.GetCols() == m_raster.GetCols() &&
      in.GetLayers() == m_raster.GetLayers() && in.GetCellType() == m_raster.GetCellType() &&
      m_raster.CopyCells(in)) {
    // The no-data marking is carried over only if both minimums agree; otherwise it is switched
    // off, even if the image had it.
    m_raster.SetNoDataCells(in.HasNoDataCells() && m_raster.GetMin() == in.GetMin());
    return 1;
  }
  report_error(("Image from " + socket->PeerName() + " not taken: the layer " + GetTitle() +
                " is in use by a running simulation and the image has another shape")
                   .c_str(),
               nullptr);
  return 0;
}

void CVornDoc::OnImageReceived(CVornSocket* socket) {
  if (m_bUpdateViews) UpdateAllViews();
  m_bUpdateViews = 1;
  m_pImageSocket = socket;
  if (!m_bImportingOnUpdate) {
    // A single import: acknowledged and ended; no further image is taken.
    CVornMsg ack;
    m_exchange.SendMessage(socket, message(ack, VORN_IMAGE_ACK));
    SendRequest(m_exchange, VORN_CLOSE);
    // From here GetImageTarget turns away anything more this connection sends.
    m_pImportSocket = nullptr;
  } else {
    ++m_nOwedAcks;  // the socket is the client connection that subscribed
    vorn_settle_owed_acks();
  }
  m_pImageSocket = nullptr;
}

void CVornDoc::OnUpdateAck(CVornSocket* socket) {
  // An acknowledgement nobody waited for settles nothing.
  if (vorn_end_image_wait(socket)) vorn_settle_owed_acks();
}

void CVornDoc::OnSocketClosed(CVornSocket* socket) {
  std::erase(m_scanConnecting, socket);
  vorn_end_image_wait(socket);
  socket->m_bPeerAcks = 0;
  // The handler may run on another document than the one the socket subscribed to, so the list and
  // count of the subscribed document are the ones corrected.
  auto* subscribed = dynamic_cast<CVornDoc*>(socket->m_pSubscribedTo);
  CVornDoc* list = subscribed ? subscribed : this;
  if (list->m_exchange.RemoveFromList(socket)) --list->m_nSubscribers;
  socket->m_pSubscribedTo = nullptr;
  // Asks for the exchange only if it exists, so that a closing socket does not create it.
  CVornExchange* md = vorn_model_data_exchange_if_made();
  if (md && md->RemoveFromList(socket)) --g_nModelDataImporters;
  vorn_model_data_remove(socket);
  if (socket == m_pImportSocket) m_pImportSocket = nullptr;
  // Comes after the socket's own wait has been ended, so that acknowledgements are not held up by
  // a peer that has gone.
  vorn_settle_owed_acks();
}

// --- model data

void CVornDoc::OnModelDataRequest(CVornSocket* socket, int) {
  CVornExchange* exchange = socket->m_pExchange;
  if (!exchange) return;
  CVornMsg started;
  exchange->SendMessage(socket, message(started, VORN_MODEL_DATA_STARTED));
  CVornExchange& md = vorn_model_data_exchange();
  // A repeated request is answered again but not counted twice.
  if (!md.HasSocket(socket)) {
    md.AddSubscriber(socket);
    ++g_nModelDataImporters;
  }
  CVornMsg greeting;
  greeting.m_pszText = "\nMarboData\n";
  exchange->SendMessage(socket, message(greeting, VORN_TEXT));
  vorn_model_data_remove(socket);  // a repeated request starts the count again
  vorn_model_data_add(socket);
  set_model_text_peer_hook(vorn_forward_model_text);
}

void CVornDoc::OnTextAck(CVornSocket* socket) { vorn_model_data_ack(socket); }

void CVornDoc::OnModelDataStarted() { m_bReceivingModelData = 1; }

void CVornDoc::OnModelDataStopped() { m_bReceivingModelData = 0; }

void CVornDoc::OnTextReceived(const std::string& text) {
  CVornExchange& md = vorn_model_data_exchange();
  if (CVornSocket* server = md.GetClient()) {
    // The first 100 texts are only counted; the 101st sends one acknowledgement for them all and
    // starts again from 0. Without a client connection the text is just logged.
    if (++server->m_nUnackedTexts > 100) {
      server->m_nUnackedTexts = 0;
      CVornMsg ack;
      md.SendMessage(server, message(ack, VORN_TEXT_ACK));
    }
  }
  log_text(text.c_str());
}
