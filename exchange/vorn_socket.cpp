// The listening socket and the socket of one connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "exchange/vorn_exchange.h"
#include "raster/formats/archive.h"

ExchangeLimits g_exchangeLimits;
CListeningSocket* g_pListeningSocket = nullptr;

namespace {

// Bytes taken from one connection per readiness, so that one busy peer does not hold the others.
constexpr size_t kReadPerEvent = size_t{4} << 20;
constexpr size_t kReadChunk = size_t{256} << 10;

std::string peer_name(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  char host[INET_ADDRSTRLEN] = "?";
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
    return "unknown peer";
  ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

// ---- CListeningSocket ----

CListeningSocket::CListeningSocket(Reactor& reactor, CVornExchange* owner)
    : m_reactor(reactor), m_pOwner(nullptr) {
  SetOwner(owner);
}

CListeningSocket::~CListeningSocket() {
  SetOwner(nullptr);
  if (m_fd >= 0) {
    m_reactor.Unwatch(m_fd);
    ::close(m_fd);
  }
  if (g_pListeningSocket == this) g_pListeningSocket = nullptr;
}

void CListeningSocket::SetOwner(CVornExchange* owner) {
  if (m_pOwner) std::erase(m_pOwner->m_listeners, this);
  m_pOwner = owner;
  if (owner) owner->m_listeners.push_back(this);
}

int CListeningSocket::Open(int port, const char* address) {
  if (m_fd >= 0) {
    m_reactor.Unwatch(m_fd);
    ::close(m_fd);
    m_fd = -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (port < 0 || port > 65535 || (address && ::inet_pton(AF_INET, address, &a.sin_addr) != 1))
    return 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 5) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return 0;
  }
  m_fd = fd;
  m_nPort = ntohs(a.sin_port);
  m_reactor.Watch(fd, POLLIN, [this](short) { OnAccept(); });
  return 1;
}

int CListeningSocket::Accept() {
  if (m_fd < 0) return -1;
  return ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

void CListeningSocket::OnAccept() {
  if (m_pOwner) {
    m_pOwner->OnAccept(this);
    return;
  }
  const int fd = Accept();  // nobody serves: the connection is refused
  if (fd >= 0) ::close(fd);
}

// ---- CVornSocket ----

CVornSocket::CVornSocket(CVornExchange* exchange, int fd)
    : m_pExchange(exchange), m_reactor(exchange->GetReactor()), m_fd(fd), m_peer(peer_name(fd)) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // each message leaves whole
  m_reactor.Watch(fd, POLLIN, [this](short revents) { OnReady(revents); });
}

CVornSocket::~CVornSocket() { Close(); }

void CVornSocket::Close() {
  if (m_fd >= 0) {
    m_reactor.Unwatch(m_fd);
    ::close(m_fd);
    m_fd = -1;
  }
  m_bClosed = true;
}

int CVornSocket::SendHandshake() {
  if (!m_bStore || m_bClosed) return 0;
  const uint8_t hello[2] = {m_cLetter, 0};
  m_out.insert(m_out.end(), hello, hello + 2);
  if (!Flush()) {
    AbortStoreArchive();
    return 0;
  }
  m_bHandshakePending = 1;
  return 1;
}

int CVornSocket::ReadHandshake() {
  if (m_in.size() - m_inPos < 2) return 0;
  m_cPeerLetter = m_in[m_inPos];
  m_bPeerNetworkOrder = m_in[m_inPos + 1] != 0;
  m_inPos += 2;
  m_bHandshakePending = 0;
  return 1;
}

int CVornSocket::SendMsg(CVornMsg& msg) {
  if (!m_bStore || m_bClosed) return 0;
  CArchive ar;
  msg.Serialize(ar, m_bPeerNetworkOrder);
  const std::vector<uint8_t>& bytes = ar.Buffer();
  if (bytes.empty()) return 1;  // refused by IsValid, which reported
  size_t sent = 0;
  if (PendingOutput() == 0) {
    m_out.clear();
    m_outPos = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        AbortStoreArchive();
        return 0;
      }
    }
    m_outSince = Clock::now();
  }
  if (sent < bytes.size()) {
    m_out.insert(m_out.end(), bytes.begin() + static_cast<ptrdiff_t>(sent), bytes.end());
    m_reactor.SetEvents(m_fd, POLLIN | POLLOUT);
  }
  return 1;
}

bool CVornSocket::Flush() {
  while (m_outPos < m_out.size()) {
    const ssize_t n =
        ::send(m_fd, m_out.data() + m_outPos, m_out.size() - m_outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      m_outPos += static_cast<size_t>(n);
      m_outSince = Clock::now();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      m_reactor.SetEvents(m_fd, POLLIN | POLLOUT);
      return true;
    } else {
      return false;
    }
  }
  m_out.clear();
  m_outPos = 0;
  m_reactor.SetEvents(m_fd, POLLIN);
  return true;
}

void CVornSocket::AbortStoreArchive() {
  m_bStore = 0;
  m_out.clear();
  m_out.shrink_to_fit();
  m_outPos = 0;
  if (m_fd >= 0) m_reactor.SetEvents(m_fd, POLLIN);
}

void CVornSocket::SetImageUnacked(int flag) {
  m_bImageUnacked = flag;
  m_imageSince = Clock::now();
}

void CVornSocket::OnReady(short revents) {
  if ((revents & POLLOUT) && !Flush()) AbortStoreArchive();  // the closing is noticed below
  if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;

  bool eof = false, broken = false;
  size_t got = 0;
  if (m_inPos == m_in.size()) {
    m_in.clear();
    m_inPos = 0;
  }
  while (got < kReadPerEvent) {
    const size_t old = m_in.size();
    const size_t chunk = kReadChunk;
    m_in.resize(old + chunk);
    const ssize_t n = ::recv(m_fd, m_in.data() + old, chunk, MSG_DONTWAIT);
    m_in.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      eof = true;
      break;
    } else if (errno == EINTR) {
      continue;
    } else {
      broken = errno != EAGAIN && errno != EWOULDBLOCK;
      break;
    }
  }
  CVornExchange* exchange = m_pExchange;
  if (got) exchange->ProcessMessages(this);
  if (m_bClosed) return;
  if (broken)
    exchange->Drop(this, "Error reading socket");
  else if (eof)
    exchange->Drop(this, nullptr);
}
