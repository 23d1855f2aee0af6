// The exchange end point: connecting, sending, the served connections, reading and dispatch.
#include "exchange/exchange_state.h"
#include "exchange/vorn_exchange.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "raster/archive.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

const char* exchange_socket_error_text(int err) {
  switch (err) {
    case ENETDOWN:
      return "The Windows Sockets implementation has detected that the network subsystem has "
             "failed.";
    case EAFNOSUPPORT: return "The specified address family is not supported.";
    case EINPROGRESS: return "A blocking Windows Sockets operation is in progress.";
    case EMFILE:
    case ENFILE: return "No more file descriptors are available.";
    case ENOBUFS:
    case ENOMEM: return "No buffer space is available. The socket cannot be created.";
    case EPROTONOSUPPORT: return "The specified protocol is not supported.";
    case EPROTOTYPE: return "The specified protocol is the wrong type for this socket.";
    case ESOCKTNOSUPPORT:
      return "The specified socket type is not supported in this address family.";
    default: return "Don't know which error occurred";
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// 1 with the IPv4 address (network order) of a numeric server, 0 for a name to look up, -1 for
// a numeric address this transport does not reach (IPv6).
int numeric_address(const char* server, uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;  // parsed here, never asked of a name server
  addrinfo* found = nullptr;
  if (::getaddrinfo(server, nullptr, &hints, &found) != 0) return 0;
  int kind = -1;
  if (found->ai_family == AF_INET) {
    sockaddr_in a{};
    std::memcpy(&a, found->ai_addr, sizeof a);
    address = a.sin_addr.s_addr;
    kind = 1;
  }
  ::freeaddrinfo(found);
  return kind;
}

// Starts a non-blocking connection of fd to address and port (network order); 1 when made at
// once, 0 when it runs on, -1 when it cannot start (errno set).
int connect_to(int fd, uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = port;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 1;
  return errno == EINPROGRESS ? 0 : -1;
}

// Lookup threads running; updated by them up to their end, after exit has begun too.
std::atomic<int> lookups_running{0};

// The body of a lookup thread: the first IPv4 address of name, handed over through lookup.
void run_lookup(std::shared_ptr<ExchangeLookup> lookup, const std::string& name,
                ExchangeResolver resolve) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  bool ok = false;
  uint32_t address = 0;
  if (resolve(name.c_str(), nullptr, &hints, &found) == 0 && found) {
    for (const addrinfo* p = found; p && !ok; p = p->ai_next) {
      if (p->ai_family != AF_INET || p->ai_addrlen < sizeof(sockaddr_in)) continue;
      sockaddr_in a{};
      std::memcpy(&a, p->ai_addr, sizeof a);
      address = a.sin_addr.s_addr;
      ok = true;
    }
    ::freeaddrinfo(found);
  }
  {
    const std::lock_guard<std::mutex> hold(lookup->mutex);
    lookup->done = true;
    lookup->found = ok;
    lookup->address = address;
  }
  const uint64_t one = 1;
  while (::write(lookup->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {}
  lookup.reset();  // the last holder closes wake_fd
  lookups_running.fetch_sub(1);
}

std::string peer_report(const CVornSocket* s, const std::string& what) {
  return "Exchange peer " + s->PeerName() + " " + what + "; connection dropped";
}

}  // namespace

int exchange_lookups_running() { return lookups_running.load(); }

ExchangeLookup::~ExchangeLookup() { ::close(wake_fd); }

std::string exchange_seconds(int ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", ms / 1000.0);
  return buf;
}

CVornExchange::CVornExchange(Reactor& reactor, ExchangeOwner* owner)
    : m_pOwner(owner), m_reactor(reactor) {
  if (::gethostname(m_szHost, sizeof m_szHost - 1) != 0) m_szHost[0] = 0;
  m_szHost[sizeof m_szHost - 1] = 0;
  const ExchangeLimits& l = exchange_state.limits;
  const int shortest = std::min({l.connect_ms, l.partial_ms, l.ack_ms, l.write_ms, l.idle_ms,
                                 l.answer_ms, l.accept_pause_ms * 4, l.keep_input_ms});
  m_timer = m_reactor.AddTimer(std::clamp(shortest / 4, 10, 1000), [this] { CheckTimeouts(); });
}

CVornExchange::~CVornExchange() {
  m_reactor.RemoveTimer(m_timer);
  Disconnect();
  for (CListeningSocket* l : m_listeners) l->m_pOwner = nullptr;
  m_listeners.clear();
  // Served connections are shut down and drained briefly; no further message of theirs is
  // dispatched, and every connection of this exchange closes with it.
  for (CVornSocket* s : m_sockets) {
    if (!s->HasStore() || s->m_bClosed) continue;
    ::shutdown(s->m_fd, SHUT_RDWR);
    char sink[50];
    for (int i = 0; i < 64 && ::recv(s->m_fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {}
  }
  m_sockets.clear();
  for (auto& s : m_owned) {
    s->Close();
    s->m_pExchange = nullptr;
  }
  if (!m_owned.empty())
    m_reactor.Defer([owned = std::make_shared<decltype(m_owned)>(std::move(m_owned))] {});
}

int CVornExchange::Connect(const char* server, int port) {
  Disconnect();
  if (g_pListeningSocket && g_pListeningSocket->GetPort() == port && server &&
      std::strcmp(server, m_szHost) == 0)
    return 1;  // this instance itself

  if (!server || port < 1 || port > 65535) return 0;
  uint32_t address = 0;
  const int numeric = numeric_address(server, address);
  if (numeric < 0) return 0;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    report_error(exchange_socket_error_text(errno), nullptr);
    report_error("Failed to create an image exchange socket", nullptr);
    return 0;
  }
  const uint16_t dest_port = htons(static_cast<uint16_t>(port));
  const int started = numeric ? connect_to(fd, address, dest_port) : 0;
  if (started < 0) {
    ::close(fd);
    return 0;
  }
  m_pClient = Adopt(fd);
  m_pClient->m_nPort = port;
  m_pClient->m_strServer = server;
  m_pClient->m_bAwaitAnswer = true;
  m_pClient->m_answerSince = m_pClient->m_connectSince = Clock::now();
  m_pClient->m_destAddr = address;
  m_pClient->m_destPort = dest_port;
  if (started == 0) {
    m_pClient->m_bConnecting = true;
    m_reactor.SetEvents(fd, POLLOUT);
  }
  if (!numeric) {
    m_reactor.Unwatch(fd);  // a socket not yet connecting reads as hung up
    if (!StartLookup(m_pClient, server)) {
      RemoveSocket(m_pClient);
      return 0;
    }
  }
  m_nPort = port;
  m_strServer = server;
  return m_pClient->SendHandshake();
}

bool CVornExchange::StartLookup(CVornSocket* socket, const char* server) {
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) return false;
  auto lookup = std::make_shared<ExchangeLookup>(wake);
  ExchangeResolver resolve = exchange_state.limits.resolve;
  if (!resolve) resolve = ::getaddrinfo;
  lookups_running.fetch_add(1);
  try {
    std::thread([lookup, name = std::string(server), resolve]() mutable {
      run_lookup(std::move(lookup), name, resolve);
    }).detach();
  } catch (const std::system_error&) {
    lookups_running.fetch_sub(1);
    return false;
  }
  socket->m_lookup = std::move(lookup);
  m_reactor.Watch(wake, POLLIN, [this, socket](short) { LookupDone(socket); });
  return true;
}

void CVornExchange::LookupDone(CVornSocket* socket) {
  if (!socket->m_lookup) return;  // a readiness reported late, after the lookup was given up
  bool found = false;
  {
    ExchangeLookup& lookup = *socket->m_lookup;
    const std::lock_guard<std::mutex> hold(lookup.mutex);
    if (!lookup.done) return;
    found = lookup.found;
    socket->m_destAddr = lookup.address;
  }
  m_reactor.Unwatch(socket->m_lookup->wake_fd);
  socket->m_lookup.reset();
  if (!found) {
    ConnectDone(socket, EHOSTUNREACH);
    return;
  }
  if (connect_to(socket->m_fd, socket->m_destAddr, socket->m_destPort) < 0) {
    ConnectDone(socket, errno);
    return;
  }
  if (socket->m_bRefuseSelf && socket == m_pClient && ClientReachesListener(g_pListeningSocket)) {
    report_error("Cannot import on update from same application", nullptr);
    socket->m_bEnding = true;  // the closing says nothing more
    Drop(socket, nullptr);
    return;
  }
  socket->WatchFd(POLLOUT);  // writability ends the attempt, one made at once too
}

void CVornExchange::Disconnect() {
  if (CVornSocket* s = m_pClient) {
    if (s->HasStore()) {
      s->AbortStoreArchive();
      ::shutdown(s->m_fd, SHUT_RDWR);
    }
    RemoveSocket(s);
  }
  m_pClient = nullptr;
  m_nPort = 0;
  m_strServer.clear();
}

CVornSocket* CVornExchange::ReleaseClient() {
  CVornSocket* s = m_pClient;
  m_pClient = nullptr;
  m_nPort = 0;
  m_strServer.clear();
  return s;
}

int CVornExchange::SendMessage(CVornSocket* socket, CVornMsg& msg) {
  return socket ? socket->SendMsg(msg) : 0;
}

int CVornExchange::SendOnCurrentSocket(CVornMsg& msg) {
  return m_pClient ? SendMessage(m_pClient, msg) : 0;
}

void CVornExchange::Broadcast(CVornMsg& msg) {
  const std::vector<CVornSocket*> sockets(m_sockets.begin(), m_sockets.end());
  for (CVornSocket* s : sockets) {
    if (!HasSocket(s)) continue;  // removed by a handler meanwhile
    if (SendMessage(s, msg)) continue;
    if (m_pOwner) m_pOwner->OnSocketClosed(s);
    RemoveSocket(s);
  }
}

void CVornExchange::AddSubscriber(CVornSocket* socket) {
  if (HasSocket(socket)) return;
  m_sockets.push_back(socket);
  ++socket->m_nListed;
}

int CVornExchange::HasSocket(CVornSocket* socket) const {
  return std::find(m_sockets.begin(), m_sockets.end(), socket) != m_sockets.end();
}

int CVornExchange::RemoveFromList(CVornSocket* socket) {
  const size_t before = m_sockets.size();
  m_sockets.remove(socket);
  if (m_sockets.size() == before) return 0;
  --socket->m_nListed;
  return 1;
}

void CVornExchange::RemoveSocket(CVornSocket* socket) {
  auto it = std::find_if(m_owned.begin(), m_owned.end(),
                         [socket](const auto& p) { return p.get() == socket; });
  if (it == m_owned.end()) return;  // already removed
  socket->Close();
  RemoveFromList(socket);
  if (m_pClient == socket) {
    m_pClient = nullptr;
    m_nPort = 0;
    m_strServer.clear();
  }
  std::shared_ptr<CVornSocket> gone(std::move(*it));
  m_owned.erase(it);
  m_reactor.Defer([gone] {});
}

size_t CVornExchange::StoredOutputBytes() const {
  std::set<const CArchive*> seen;
  size_t bytes = 0;
  for (const auto& s : m_owned)
    for (const auto& ar : s->m_out)
      if (seen.insert(ar.get()).second) bytes += ar->Size();
  return bytes;
}

std::vector<CVornSocket*> CVornExchange::OwnedSockets() const {
  std::vector<CVornSocket*> sockets;
  for (const auto& s : m_owned)
    if (!s->m_bClosed) sockets.push_back(s.get());
  return sockets;
}

int CVornExchange::ClientReachesListener(const CListeningSocket* listener) const {
  if (!m_pClient || m_pClient->m_bClosed || m_pClient->Resolving() || !listener) return 0;
  sockaddr_in local{};
  socklen_t a = sizeof local;
  if (::getsockname(m_pClient->m_fd, reinterpret_cast<sockaddr*>(&local), &a) != 0) return 0;
  // An address that is one of this machine's own (the connection goes out from it), on the
  // port this process listens on; known while the connection is still being made.
  return ntohs(m_pClient->m_destPort) == listener->GetPort() &&
         m_pClient->m_destAddr == local.sin_addr.s_addr;
}

CVornSocket* CVornExchange::Adopt(int fd) {
  m_owned.push_back(std::make_unique<CVornSocket>(this, fd));
  return m_owned.back().get();
}

bool CVornExchange::AnswerOverdue(const CVornSocket* s, Clock::time_point now) const {
  auto due = s->m_answerSince + std::chrono::milliseconds(exchange_state.limits.answer_ms);
  // The answer's own bytes, while they keep coming, extend its limit; no other message does.
  if (s->m_partialSince != Clock::time_point{} && s->PendingType() == s->m_nAnswerType)
    due = std::max(due, s->m_partialDue);
  return now > due;
}

size_t CVornExchange::SubscribedCount() const {
  size_t n = 0;
  for (const auto& s : m_owned)
    if (s->m_bServed && !s->m_bClosed && s->m_nListed > 0) ++n;
  return n;
}

size_t CVornExchange::ServedCount() const {
  size_t n = 0;
  for (const auto& s : m_owned)
    if (!s->m_bClosed && s.get() != m_pClient) ++n;
  return n;
}

void CVornExchange::OnAccept(CListeningSocket* listener) {
  const int fd = listener->Accept();
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The connection stays waiting and the socket readable: accept again after a pause.
      if (!m_bOutOfFiles)
        report_error("Exchange: no more file descriptors; new connections wait", nullptr);
      m_bOutOfFiles = true;
      m_pausedAt = Clock::now();
      listener->Pause();
    }
    return;
  }
  m_bOutOfFiles = false;
  const size_t limit = static_cast<size_t>(std::max(1, exchange_state.limits.max_served));
  if (ServedCount() >= limit && !MakeRoom()) {
    // Reported once while the places stay full, and once per host.
    const std::string peer = exchange_peer_name(fd);
    ::close(fd);
    if (!m_bRefusing)
      ReportOnce(peer, "Exchange: " + std::to_string(limit) +
                           " connections served; new connections refused");
    m_bRefusing = true;
    return;
  }
  m_bRefusing = false;
  CVornSocket* s = Adopt(fd);
  s->m_bServed = true;
  s->m_heardAt = Clock::now();
  if (!s->SendHandshake()) RemoveSocket(s);
}

bool CVornExchange::MakeRoom() {
  const auto now = Clock::now();
  CVornSocket* oldest = nullptr;
  for (const auto& p : m_owned) {
    CVornSocket* s = p.get();
    if (!s->m_bServed || s->m_bClosed || s->m_nListed > 0 || s->PendingOutput() > 0 ||
        s->Steady(now))
      continue;
    if (!oldest || s->m_heardAt < oldest->m_heardAt) oldest = s;
  }
  if (!oldest) return false;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - oldest->m_heardAt);
  Drop(oldest,
       peer_report(oldest, "completed no message for " +
                               exchange_seconds(static_cast<int>(ms.count() / 1000 * 1000)) +
                               " while every place was held")
           .c_str());
  return true;
}

void CVornExchange::BoundServedInput() {
  const size_t bound = exchange_state.limits.max_served_input_bytes;
  if (exchange_state.input.served <= bound) return;
  // Buffers kept empty for the next message go first.
  for (const auto& p : m_owned)
    if (p->m_bServed && !p->m_bClosed) p->ReleaseIdleInput();
  while (exchange_state.input.served > bound) {
    CVornSocket* most = nullptr;
    for (const auto& p : m_owned)
      if (p->m_bServed && !p->m_bClosed && (!most || p->m_inCap > most->m_inCap)) most = p.get();
    if (!most || most->m_inCap == 0) return;  // held by the served peers of other exchanges
    Drop(most, peer_report(most, "sent part of a message while the served connections held " +
                                     std::to_string(exchange_state.input.served) +
                                     " bytes (at most " + std::to_string(bound) + ")")
                   .c_str());
  }
}

std::string CVornExchange::PeerReport(const CVornSocket* socket, const std::string& what) const {
  if (socket->m_bServed) return peer_report(socket, what);
  return ServerReport(socket, what + "; request given up");
}

void CVornExchange::ConnectDone(CVornSocket* socket, int error) {
  m_bConnectTimedOut = error == ETIMEDOUT;
  if (m_pOwner) m_pOwner->OnConnectDone(socket, error);
  if (error == 0 || socket->m_bClosed) return;
  if (socket == m_pClient) {
    if (error == ETIMEDOUT)
      report_error(ServerReport(socket, "did not accept the connection within " +
                                            exchange_seconds(exchange_state.limits.connect_ms))
                       .c_str(),
                   nullptr);
    report_error("Connecting to server", nullptr);
  }
  socket->m_bEnding = true;  // the closing says nothing more
  Drop(socket, nullptr);
}

void CVornExchange::ReportOnce(const CVornSocket* socket, const std::string& text) {
  ReportOnce(socket->PeerName(), text);
}

void CVornExchange::ReportOnce(const std::string& peer, const std::string& text) {
  const size_t colon = peer.rfind(':');
  const std::string host = colon == std::string::npos ? peer : peer.substr(0, colon);
  // The kind of error: the text without the peer and without its numbers (sizes, types,
  // ports), so that each connection and each message of a host counts alike.
  std::string shape = text;
  if (const size_t at = shape.find(peer); at != std::string::npos) shape.erase(at, peer.size());
  std::string kind;
  for (char c : shape)
    if (c < '0' || c > '9') kind += c;
    else if (kind.empty() || kind.back() != '#') kind += '#';
  if (m_reported.size() >= 4096) m_reported.clear();
  if (m_reported.insert(host + '\n' + kind).second) report_error(text.c_str(), nullptr);
}

std::string CVornExchange::ServerReport(const CVornSocket* socket, const std::string& what) const {
  return "Exchange server " + (socket->m_strServer.empty() ? socket->PeerName() : socket->m_strServer) +
         " port " + std::to_string(socket->m_nPort) + " " + what;
}

void CVornExchange::GiveUpRequest(CVornSocket* socket, const std::string& what) {
  // The current request is given up with a report; a scan's released connection quietly.
  if (socket == m_pClient)
    report_error(ServerReport(socket, what + "; request given up").c_str(), nullptr);
  socket->m_bEnding = true;  // the closing says nothing more
  Drop(socket, nullptr);
}

void CVornExchange::Drop(CVornSocket* socket, const char* why) {
  if (why) ReportOnce(socket, why);
  else if (socket == m_pClient && !socket->m_bEnding && socket->m_bStore)
    // The client connection, ended by its server before this side ended it.
    report_error(ServerReport(socket, "closed the connection").c_str(), nullptr);
  if (m_pOwner) m_pOwner->OnSocketClosed(socket);
  RemoveSocket(socket);
}

void CVornExchange::DropOverLimit(CVornSocket* socket, const std::string& what, int ms) {
  Drop(socket, peer_report(socket, what + " " + exchange_seconds(ms)).c_str());
}

void CVornExchange::ProcessMessages(CVornSocket* s) {
  bool whole = false;
  while (!s->m_bClosed) {
    const size_t avail = s->m_inSize - s->m_inPos;
    if (s->m_bHandshakePending) {
      if (!s->ReadHandshake()) break;
      continue;
    }
    if (avail == 0) break;
    const uint8_t* data = s->m_in + s->m_inPos;
    CSRaster* layer = m_pOwner ? m_pOwner->GetImageTarget(s) : nullptr;
    const VornFrame frame = vorn_msg_measure(data, avail, s->m_bPeerNetworkOrder, layer != nullptr);
    if (frame.status == VORN_FRAME_PARTIAL) break;
    if (frame.status == VORN_FRAME_REFUSED) {
      Drop(s, PeerReport(s, "sent " + frame.reason).c_str());
      return;
    }

    // Each call reads into a message of its own.
    CVornMsg msg;
    msg.m_pImage = layer;
    msg.m_pStrings = m_pOwner ? m_pOwner->GetReplyStrings() : nullptr;
    CArchive ar(CArchive::view, data, frame.length);  // decoded where the bytes arrived
    s->m_inPos += frame.length;
    s->m_lastWhole = frame.length;
    msg.Serialize(ar, s->m_bPeerNetworkOrder);
    if (ar.Failed()) {
      ReportOnce(s, "Error reading socket");
      msg.m_nType = VORN_CLOSE;
      s->AbortStoreArchive();
    }
    if (msg.m_nType == VORN_CLOSE) {
      s->m_bEnding = true;  // ended by the peer, as agreed
      Drop(s, nullptr);
      return;
    }
    if (const char* why = msg.InvalidReason()) {
      ReportOnce(s, why);
      ReportOnce(s, "Received invalid message");
      if (msg.m_nType == VORN_IMAGE) {
        // The layer's bytes follow and would be read as messages.
        Drop(s, peer_report(s, "sent an image with no layer to receive it").c_str());
        return;
      }
    }
    // An answer came: a subscription or a model-data import then waits for updates.
    if (msg.m_nType == VORN_UPDATE_STARTED || msg.m_nType == VORN_MODEL_DATA_STARTED ||
        (!s->m_bServed && msg.m_nType == s->m_nAnswerType))
      s->m_bAwaitAnswer = false;
    // A whole message: the limits of a served peer start again, and what is left began now.
    whole = true;
    if (s->m_bServed) s->m_heardAt = Clock::now();
    if (msg.m_nType == VORN_IMAGE && layer && !layer->IsValid() && frame.cells) {
      // A layer with cells whose memory could not be had (reported by the layer).
      Drop(s, PeerReport(s, "sent an image that could not be taken").c_str());
      return;
    }
    if (msg.m_nType == VORN_IMAGE && m_pOwner && !m_pOwner->CommitImage(s)) continue;
    Dispatch(s, msg);
  }
  if (s->m_bClosed) return;
  // What is left is the start of a message; its time limit runs from its first byte.
  if (s->m_inPos == s->m_inSize) s->m_inPos = s->m_inSize = 0;
  s->CreditPartial(whole, Clock::now());
}

int CVornExchange::Dispatch(CVornSocket* socket, CVornMsg& msg) {
  ExchangeOwner* owner = m_pOwner;
  const int type = msg.m_nType;
  if (!owner || type < VORN_PING || type > VORN_TEXT_ACK) {
    if (type < VORN_PING || type > VORN_TEXT_ACK) {
      if (socket) ReportOnce(socket, "ERROR in Vorn: Unrecognized message!");
      else report_error("ERROR in Vorn: Unrecognized message!", nullptr);
    }
    return 1;
  }
  if ((type == VORN_IMPORT_ON_UPDATE || type == VORN_IMPORT_MODEL_DATA) && socket &&
      socket->m_bServed && socket->m_nListed == 0) {
    // Subscriptions may stay silent for ever: they hold only part of the places, so that the
    // rest can be made free for new peers.
    const ExchangeLimits& l = exchange_state.limits;
    const size_t most = static_cast<size_t>(
        std::max(0, std::min(l.max_subscribed, std::max(1, l.max_served / 2))));
    if (SubscribedCount() >= most) {
      Drop(socket, peer_report(socket, "asked to subscribe while " + std::to_string(most) +
                                           " subscriptions were held")
                       .c_str());
      return 1;
    }
  }
  ExchangeOwner* named = owner;
  if ((type == VORN_IMPORT || type == VORN_IMPORT_ON_UPDATE) && msg.m_pszName && *msg.m_pszName)
    if (ExchangeOwner* doc = owner->FindDocument(msg.m_pszName)) named = doc;
  switch (type) {
    case VORN_PING: owner->OnPing(socket); break;
    case VORN_IMPORT: named->OnImportRequest(socket, msg.m_nArg); break;
    case VORN_IMPORT_ON_UPDATE: named->OnUpdateRequest(socket, msg.m_nArg); break;
    case VORN_IMPORT_MODEL_DATA: owner->OnModelDataRequest(socket, msg.m_nArg); break;
    case VORN_IMAGE_ACK: owner->OnUpdateAck(socket); break;
    case VORN_PORT_QUERY: owner->OnPortQuery(socket); break;
    case VORN_LIST_DOCUMENTS: owner->OnDocumentListRequest(socket); break;
    case VORN_PING_REPLY: owner->OnPingReply(socket); break;
    case VORN_IMAGE: owner->OnImageReceived(socket); break;
    case VORN_UPDATE_STARTED: owner->OnUpdateStarted(); break;
    case VORN_UPDATE_STOPPED: owner->OnUpdateStopped(); break;
    case VORN_UPDATE_NOTICE: owner->OnUpdateNotice(); break;
    case VORN_TEXT:
      if (owner->IsReceivingModelData()) owner->OnTextReceived(msg.m_pszText ? msg.m_pszText : "");
      break;
    case VORN_MODEL_DATA_STARTED: owner->OnModelDataStarted(); break;
    case VORN_MODEL_DATA_STOPPED: owner->OnModelDataStopped(); break;
    case VORN_MODEL_DATA_NOTICE: owner->OnModelDataNotice(); break;
    case VORN_PORT_REPLY: owner->OnPortReply(socket); break;
    case VORN_DOCUMENT_LIST: owner->OnDocumentList(socket); break;
    case VORN_TEXT_ACK: owner->OnTextAck(socket); break;
  }
  return 1;
}

void CVornExchange::CheckTimeouts() {
  const auto now = Clock::now();
  const ExchangeLimits& l = exchange_state.limits;
  auto over = [now](Clock::time_point since, int ms) {
    return now - since > std::chrono::milliseconds(ms);
  };
  std::vector<CVornSocket*> sockets;
  for (auto& s : m_owned) sockets.push_back(s.get());
  for (CVornSocket* s : sockets) {
    if (s->m_bClosed) continue;  // dropped by a handler meanwhile
    if (!s->m_bImageUnacked) s->m_imageSince = {};
    else if (s->m_imageSince == Clock::time_point{})
      s->m_imageSince = now;  // the flag was set directly: the limit runs from now
    if (s->m_bConnecting) {
      if (over(s->m_connectSince, l.connect_ms)) ConnectDone(s, ETIMEDOUT);
    } else if (s->m_partialDue != Clock::time_point{} && now > s->m_partialDue) {
      // However its bytes come, a message is whole within its limit.
      if (s->m_bServed)
        DropOverLimit(s, "sent part of a message and did not complete it within", l.partial_ms);
      else
        GiveUpRequest(s, "did not complete its answer within " + exchange_seconds(l.partial_ms));
    } else if (s->m_bImageUnacked && over(s->m_imageSince, l.ack_ms))
      DropOverLimit(s, "did not acknowledge an image within", l.ack_ms);
    else if (s->m_nRefusedBytes)
      Drop(s, peer_report(s, "was not sent a message of " + std::to_string(s->m_nRefusedBytes) +
                                 " bytes while the served connections had " +
                                 std::to_string(exchange_state.output.served) +
                                 " bytes waiting (at most " +
                                 std::to_string(l.max_served_output_bytes) + ")")
                  .c_str());
    else if (s->m_bOverflow)
      Drop(s, peer_report(s, "did not take what it was sent (more than " +
                                 std::to_string(l.max_queued_bytes) + " bytes waiting)")
                  .c_str());
    else if (s->PendingOutput() > 0 && over(s->m_outSince, l.write_ms))
      DropOverLimit(s, "took no data for", l.write_ms);
    else if (s->m_bServed && s->m_nListed == 0 &&
             over(std::max(s->m_heardAt, s->m_outSince), l.idle_ms))
      // No whole message, and not taking output either: whatever it sent before, its place
      // goes.
      DropOverLimit(s, "sent no message for", l.idle_ms);
    else if (!s->m_bServed && s->m_bAwaitAnswer && !s->m_bEnding && AnswerOverdue(s, now))
      GiveUpRequest(s, "did not answer within " + exchange_seconds(l.answer_ms));
    else if (!s->m_bServed && s->m_bEnding && s->m_endedAt != Clock::time_point{} &&
             over(s->m_endedAt, l.answer_ms))
      Drop(s, nullptr);  // ended by this side, and its server does not close it
  }
  for (const auto& s : m_owned)
    if (!s->m_bClosed && over(s->m_inputAt, l.keep_input_ms)) s->ReleaseIdleInput();
  if (m_bOutOfFiles && over(m_pausedAt, l.accept_pause_ms)) {
    m_pausedAt = now;
    for (CListeningSocket* listener : m_listeners)
      if (listener->Paused()) listener->Resume();
  }
}
