// The listening socket and the socket of one connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "exchange/exchange_state.h"
#include "exchange/vorn_exchange.h"
#include "raster/archive.h"

CListeningSocket* g_pListeningSocket = nullptr;

namespace {

// Bytes taken from one connection per readiness, so that one busy peer does not hold the others.
constexpr size_t kReadPerEvent = size_t{4} << 20;
// Room made for each read; a buffer no larger is kept when it empties.
constexpr size_t kReadChunk = size_t{64} << 10;
// Bytes of a stored image compared with its layer before they are sent (within the cache), and
// of an image stored between two attempts to send more of it.
constexpr size_t kComparePiece = size_t{256} << 10;

size_t round_to_pages(size_t n) {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

}  // namespace

std::string exchange_peer_name(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  char host[INET_ADDRSTRLEN] = "?";
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
    return "unknown peer";
  ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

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
  m_bPaused = false;
  m_nPort = ntohs(a.sin_port);
  m_reactor.Watch(fd, POLLIN, [this](short) { OnAccept(); });
  return 1;
}

int CListeningSocket::Accept() {
  if (m_fd < 0) return -1;
  return ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

void CListeningSocket::Pause() {
  if (m_fd >= 0) m_reactor.SetEvents(m_fd, 0);
  m_bPaused = true;
}

void CListeningSocket::Resume() {
  if (m_fd >= 0) m_reactor.SetEvents(m_fd, POLLIN);
  m_bPaused = false;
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
    : m_pExchange(exchange), m_reactor(exchange->GetReactor()), m_fd(fd), m_peer(exchange_peer_name(fd)) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // each message leaves whole
  WatchFd(POLLIN);
}

CVornSocket::~CVornSocket() { Close(); }

void CVornSocket::WatchFd(short events) {
  m_reactor.Watch(m_fd, events, [this](short revents) { OnReady(revents); });
}

void CVornSocket::Close() {
  if (m_lookup) {  // its thread finishes on its own and the outcome goes with the lookup
    m_reactor.Unwatch(m_lookup->wake_fd);
    m_lookup.reset();
  }
  if (m_fd >= 0) {
    m_reactor.Unwatch(m_fd);
    ::close(m_fd);
    m_fd = -1;
  }
  m_bClosed = true;
  m_bConnecting = false;
  ClearOutput();
  m_inPos = m_inSize = 0;
  ResizeInput(0);
  m_partialSince = m_partialDue = {};
}

int CVornSocket::SendHandshake() {
  if (!m_bStore || m_bClosed) return 0;
  auto ar = std::make_unique<CArchive>();
  ar->WriteByte(m_cLetter);
  ar->WriteByte(0);  // this program always announces little-endian order
  if (!Queue(std::move(ar))) return 0;
  m_bHandshakePending = 1;
  return 1;
}

int CVornSocket::ReadHandshake() {
  if (m_inSize - m_inPos < 2) return 0;
  m_cPeerLetter = m_in[m_inPos];
  m_bPeerNetworkOrder = m_in[m_inPos + 1] != 0;
  m_inPos += 2;
  m_bHandshakePending = 0;
  return 1;
}

int CVornSocket::SendMsg(CVornMsg& msg) {
  if (!m_bStore || m_bClosed) return 0;
  size_t sent = 0;  // bytes of the message that have left
  if (msg.m_nType == VORN_IMAGE && msg.m_pImage && msg.m_nArg == 0 && !msg.m_pszName) {
    const VornImageLayout image(*msg.m_pImage, m_bPeerNetworkOrder);
    // The image leaves from the layer's cells as far as the connection takes it now, and the
    // rest is stored as the layer is now.
    const int direct = SendDirect(image, 0, &sent);
    if (direct >= 0) return direct;
    if (sent > 0) {
      // The rest is stored from its end towards the bytes that have left, while the
      // connection goes on taking bytes straight from the layer: those are not stored.
      const size_t from = sent;
      if (!m_spare || m_spare.use_count() > 1) m_spare = std::make_shared<CArchive>();
      m_spare->Clear();
      m_spare->Reserve(image.Size() - from);
      uint8_t* out = m_spare->Extend(image.Size() - from);  // byte from on of the message
      for (size_t stored = image.Size(); stored > sent;) {
        const size_t begin = stored - std::min(stored - sent, kComparePiece);
        image.CopyTo(out + (begin - from), begin, stored);
        stored = begin;
        if (stored > sent && SendPieces(image, stored, &sent) == 0) return 0;
      }
      return Queue(m_spare, sent - from);
    }
    // Behind other output, an image of a layer unchanged since it was last stored for this
    // connection waits in those bytes.
    if (m_spare) {
      const int current = SendIfCurrent(m_spare, image, &sent);
      if (current >= 0) return current;
    }
  }
  // The message is measured, then stored into a buffer sized once: the connection's own when
  // its last message has left, else a new one that becomes the connection's.
  CArchive measured(CArchive::measure);
  msg.Serialize(measured, m_bPeerNetworkOrder);
  if (measured.Size() == 0) return 1;  // refused by IsValid, which reported
  if (msg.m_nType == VORN_CLOSE && !m_bEnding) {
    m_bEnding = true;
    m_endedAt = Clock::now();
  }
  if (!m_bServed) AwaitAnswerTo(msg.m_nType);
  if (!Fits(measured.Size(), nullptr)) return 0;
  if (!m_spare || m_spare.use_count() > 1) m_spare = std::make_shared<CArchive>();
  m_spare->Clear();
  m_spare->Reserve(measured.Size());
  msg.Serialize(*m_spare, m_bPeerNetworkOrder);
  return Queue(m_spare, sent);
}

int CVornSocket::SendDirect(const VornImageLayout& image, size_t from, size_t* sent) {
  *sent = from;
  if (!m_bStore || m_bClosed) return 0;
  const size_t size = image.Size();
  if (size == 0 || !m_out.empty() || m_bConnecting) return -1;
  if (from == 0 && !Fits(size, nullptr)) return 0;
  const int done = SendPieces(image, size, sent);
  if (done > 0) m_bBackReplaceable = false;
  return done;
}

int CVornSocket::SendStoringWhole(const VornImageLayout& image, size_t sent,
                                  std::shared_ptr<const CArchive>* stored) {
  if (!m_bStore || m_bClosed) return 0;
  const size_t size = image.Size();
  // Behind other output nothing leaves from the layer: the stored bytes wait in turn.
  const bool direct = m_out.empty() && !m_bConnecting;
  auto ar = std::make_shared<CArchive>();
  ar->Reserve(size);
  uint8_t* out = ar->Extend(size);
  for (size_t at = 0; at < size;) {
    const size_t to = std::min(size, at + kComparePiece);
    image.CopyTo(out + at, at, to);
    at = to;
    if (direct && sent < size && SendPieces(image, size, &sent) == 0) return 0;
  }
  *stored = ar;
  return SendStored(std::move(ar), sent);
}

int CVornSocket::SendPieces(const VornImageLayout& image, size_t to, size_t* sent) {
  while (*sent < to) {
    iovec v[3];
    const uint8_t* data[3];
    size_t n[3];
    int count = image.Pieces(*sent, data, n);
    size_t left = to - *sent;
    for (int i = 0; i < count; ++i) {
      v[i] = {const_cast<uint8_t*>(data[i]), std::min(n[i], left)};
      left -= v[i].iov_len;
      if (left == 0) count = i + 1;
    }
    msghdr h{};
    h.msg_iov = v;
    h.msg_iovlen = static_cast<size_t>(count);
    const ssize_t k = ::sendmsg(m_fd, &h, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      *sent += static_cast<size_t>(k);
      m_outSince = Clock::now();
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return -1;
    } else {
      AbortStoreArchive();
      return 0;
    }
  }
  return 1;
}

int CVornSocket::SendIfCurrent(const std::shared_ptr<const CArchive>& held,
                               const VornImageLayout& check, size_t* sent) {
  *sent = 0;
  if (!m_bStore || m_bClosed) return 0;
  const size_t size = held->Size();
  if (check.Size() == 0 || size != check.Size()) return -1;
  const uint8_t* bytes = held->Data();
  if (!m_out.empty() || m_bConnecting) {  // it waits behind other output: compared whole
    if (!check.Matches(bytes, 0, size)) return -1;
    if (!Fits(size, held.get())) return 0;
    return Queue(held);
  }
  if (!Fits(size, held.get())) return 0;
  // Each piece leaves once it compared equal, so the peer reads while the rest is compared and
  // the bytes are sent from the cache. What leaves before a difference is the same in a new
  // image of the layer, which goes on from there.
  size_t compared = 0, gone = 0;
  bool taken = true;  // the connection takes more now
  while (compared < size) {
    const size_t to = std::min(size, compared + kComparePiece);
    if (!check.Matches(bytes, compared, to)) {
      *sent = gone;
      return -1;
    }
    compared = to;
    while (taken && gone < compared) {
      const ssize_t n = ::send(m_fd, bytes + gone, compared - gone, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) gone += static_cast<size_t>(n);
      else if (n < 0 && errno == EINTR) continue;
      else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) taken = false;
      else {
        AbortStoreArchive();
        return 0;
      }
    }
  }
  return Queue(held, gone);
}

int CVornSocket::SendLatest(std::shared_ptr<const CArchive> ar) {
  if (!m_bStore || m_bClosed) return 0;
  if (!ar || ar->Size() == 0) return 1;           // refused by IsValid, which reported
  if (m_bBackReplaceable && m_out.size() >= 2) {  // the front one is leaving
    if (!FitsServed(ar->Size(), ar.get())) return 0;
    LetGoOutput(m_out.back().get());
    m_outBytes -= m_out.back()->Size();
    m_outBytes += ar->Size();
    HoldOutput(ar.get());
    m_out.back() = std::move(ar);
    return 1;
  }
  if (!Fits(ar->Size(), ar.get())) return 0;
  const int queued = Queue(std::move(ar));
  m_bBackReplaceable = queued != 0;
  return queued;
}

int CVornSocket::SendStored(std::shared_ptr<const CArchive> ar, size_t sent) {
  if (!m_bStore || m_bClosed) return 0;
  if (!ar || ar->Size() == 0) return 1;  // refused by IsValid, which reported
  if (!Fits(ar->Size(), ar.get())) return 0;
  return Queue(std::move(ar), sent);
}

bool CVornSocket::Fits(size_t size, const CArchive* ar) {
  const size_t bound = std::max(exchange_state.limits.max_queued_bytes, size * 4);
  if (m_outBytes != 0 && m_outBytes + size > bound) {
    // The peer does not read what it asks for: nothing more is written, and the check that
    // follows drops it with its report.
    AbortStoreArchive();
    m_bOverflow = true;
    return false;
  }
  return FitsServed(size, ar);
}

bool CVornSocket::FitsServed(size_t size, const CArchive* ar) {
  const ExchangeState::Output& out = exchange_state.output;
  if (!m_bServed || (ar && out.holders.count(ar)) ||
      out.served + size <= std::max(exchange_state.limits.max_served_output_bytes, size))
    return true;
  // The served peers together have as much waiting as they may: this one goes.
  AbortStoreArchive();
  m_nRefusedBytes = size;
  return false;
}

void CVornSocket::HoldOutput(const CArchive* ar) {
  if (!m_bServed) return;
  ExchangeState::Output& out = exchange_state.output;
  if (++out.holders[ar] == 1) out.served += ar->Size();
}

void CVornSocket::LetGoOutput(const CArchive* ar) {
  if (!m_bServed) return;
  ExchangeState::Output& out = exchange_state.output;
  const auto it = out.holders.find(ar);
  if (it == out.holders.end() || --it->second > 0) return;
  out.served -= ar->Size();
  out.holders.erase(it);
}

void CVornSocket::ClearOutput() {
  for (const auto& ar : m_out) LetGoOutput(ar.get());
  m_out.clear();
  m_outPos = m_outBytes = 0;
}

int CVornSocket::Queue(std::shared_ptr<const CArchive> ar, size_t gone) {
  m_bBackReplaceable = false;
  const size_t size = ar->Size();
  HoldOutput(ar.get());
  if (!m_out.empty()) {
    m_out.push_back(std::move(ar));
    m_outBytes += size;
    return 1;
  }
  m_out.push_back(std::move(ar));
  m_outPos = gone;
  m_outBytes = size - gone;
  m_outSince = Clock::now();
  if (Flush()) return 1;
  AbortStoreArchive();
  return 0;
}

bool CVornSocket::Flush() {
  if (m_bConnecting) return true;  // written once connected
  while (!m_out.empty()) {
    const CArchive& bytes = *m_out.front();
    while (m_outPos < bytes.Size()) {
      const ssize_t n = ::send(m_fd, bytes.Data() + m_outPos, bytes.Size() - m_outPos,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        m_outPos += static_cast<size_t>(n);
        m_outBytes -= static_cast<size_t>(n);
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
    LetGoOutput(m_out.front().get());
    m_out.pop_front();
    m_outPos = 0;
  }
  m_reactor.SetEvents(m_fd, POLLIN);
  return true;
}

void CVornSocket::AbortStoreArchive() {
  m_bStore = 0;
  ClearOutput();
  if (m_fd >= 0 && !m_lookup) m_reactor.SetEvents(m_fd, m_bConnecting ? POLLOUT : POLLIN);
}

bool CVornSocket::ResizeInput(size_t cap) {
  const size_t held = m_inSize - m_inPos;
  if (m_inPos && held) std::memmove(m_in, m_in + m_inPos, held);
  m_inSize = held;
  m_inPos = 0;
  if (cap == m_inCap) return true;
  void* at = nullptr;
  if (cap == 0) {
    ::munmap(m_in, m_inCap);
  } else if (!m_in) {
    at = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  } else {
    at = ::mremap(m_in, m_inCap, cap, MREMAP_MAYMOVE);  // pages move, bytes are not copied
  }
  if (at == MAP_FAILED) return false;
  ExchangeState::Input& tally = exchange_state.input;
  tally.held = tally.held - m_inCap + cap;
  if (m_bServed) tally.served = tally.served - m_inCap + cap;
  m_in = static_cast<uint8_t*>(at);
  m_inCap = cap;
  return true;
}

bool CVornSocket::ReserveInput(size_t n) {
  if (m_inPos == m_inSize) m_inPos = m_inSize = 0;
  if (m_inCap - m_inSize >= n) return true;
  const size_t held = m_inSize - m_inPos;
  if (held + n <= m_inCap) return ResizeInput(m_inCap);  // room once the taken bytes are gone
  // Growing by half of what is held, but never more than a step ahead of the arrived bytes:
  // what a peer declares is no reason to hold memory for it.
  const size_t ahead = std::min(held / 2, exchange_state.limits.input_step_bytes);
  return ResizeInput(round_to_pages(held + n + ahead));
}

void CVornSocket::TrimInput() {
  const size_t held = m_inSize - m_inPos;
  if (held == 0) m_inPos = m_inSize = 0;
  // Room for the held bytes, or for a message as large as the last whole one (the next is
  // likely its size, and lands in pages already had), and a read.
  const size_t keep = round_to_pages(std::max(held, m_lastWhole) + kReadChunk);
  if (m_inCap > kReadChunk && m_inCap / 4 > keep) ResizeInput(keep);
  else if (held == 0 && m_lastWhole > kReadChunk && m_inCap < keep) ResizeInput(keep);
}

void CVornSocket::ReleaseIdleInput() {
  if (m_inSize != m_inPos || m_inCap <= kReadChunk) return;
  m_inPos = m_inSize = 0;
  m_lastWhole = 0;
  ResizeInput(0);
}

bool CVornSocket::Steady(Clock::time_point now) const {
  if (m_partialSince == Clock::time_point{}) return false;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_partialSince);
  const double owed = static_cast<double>(ms.count()) / 1000.0 *
                      static_cast<double>(exchange_state.limits.steady_bytes_per_s);
  return static_cast<double>(m_inSize - m_inPos) >= owed;
}

void CVornSocket::CreditPartial(bool whole_taken, Clock::time_point now) {
  const size_t held = m_inSize - m_inPos;
  if (held == 0) {
    m_partialSince = m_partialDue = {};
    m_partialCredited = 0;
    return;
  }
  const auto limit = std::chrono::milliseconds(exchange_state.limits.partial_ms);
  if (whole_taken || m_partialDue == Clock::time_point{}) {
    if (whole_taken || m_partialSince == Clock::time_point{}) m_partialSince = now;
    m_partialDue = now + limit;
    m_partialCredited = held;
    return;
  }
  // The bytes that came since the last round buy time at the steady rate, but the message
  // must go on arriving: never more than the limit past its last bytes.
  const double rate =
      static_cast<double>(std::max<size_t>(1, exchange_state.limits.steady_bytes_per_s));
  const double bought_s = static_cast<double>(held - std::min(held, m_partialCredited)) / rate;
  const auto bought = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::min(bought_s, 1e6)));
  m_partialDue = std::min(m_partialDue + bought, now + limit);
  m_partialCredited = held;
}

int32_t CVornSocket::PendingType() const {
  if (m_bHandshakePending || m_inSize - m_inPos < 4) return 0;
  uint32_t v;
  std::memcpy(&v, m_in + m_inPos, 4);
  if (m_bPeerNetworkOrder) v = __builtin_bswap32(v);
  return static_cast<int32_t>(v);
}

void CVornSocket::AwaitAnswerTo(int32_t type) {
  int32_t answer = 0;
  switch (type) {
    case VORN_PING: answer = VORN_PING_REPLY; break;
    case VORN_IMPORT: answer = VORN_IMAGE; break;
    case VORN_IMPORT_ON_UPDATE: answer = VORN_UPDATE_STARTED; break;
    case VORN_IMPORT_MODEL_DATA: answer = VORN_MODEL_DATA_STARTED; break;
    case VORN_PORT_QUERY: answer = VORN_PORT_REPLY; break;
    case VORN_LIST_DOCUMENTS: answer = VORN_DOCUMENT_LIST; break;
    default: return;  // no answer is owed for it
  }
  m_bAwaitAnswer = true;
  m_nAnswerType = answer;
  if (!m_bConnecting) m_answerSince = Clock::now();
}

void CVornSocket::SetImageUnacked(int flag) {
  m_bImageUnacked = flag;
  m_imageSince = Clock::now();
}

void CVornSocket::OnConnected() {
  m_bConnecting = false;
  m_answerSince = m_outSince = Clock::now();  // from when the request can leave
  m_reactor.SetEvents(m_fd, POLLIN);
  if (!Flush()) AbortStoreArchive();
}

void CVornSocket::OnReady(short revents) {
  CVornExchange* exchange = m_pExchange;
  if (m_bConnecting) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0 && (revents & (POLLERR | POLLHUP))) err = ECONNREFUSED;
    if (err == 0 && !(revents & POLLOUT)) return;
    if (err == 0) OnConnected();
    if (exchange) exchange->ConnectDone(this, err);
    if (err != 0 || m_bClosed) return;
  }
  if ((revents & POLLOUT) && !Flush()) AbortStoreArchive();  // the closing is noticed below
  if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;

  bool eof = false, broken = false, starved = false;
  size_t got = 0;
  while (got < kReadPerEvent) {
    if (!ReserveInput(kReadChunk)) {
      starved = true;
      break;
    }
    const size_t room = std::min(m_inCap - m_inSize, kReadPerEvent - got);
    const ssize_t n = ::recv(m_fd, m_in + m_inSize, room, MSG_DONTWAIT);
    if (n > 0) {
      m_inputAt = Clock::now();
      if (m_inSize == m_inPos) m_partialSince = m_inputAt;  // a message begins
      got += static_cast<size_t>(n);
      m_inSize += static_cast<size_t>(n);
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
  const char* const no_memory = "sent a message this instance has no memory for";
  if (starved) {
    exchange->Drop(this, exchange->PeerReport(this, no_memory).c_str());
    return;
  }
  if (got) {
    try {
      exchange->ProcessMessages(this);
    } catch (const std::bad_alloc&) {
      // What the peer sent needs more memory than there is: it goes, the process stays.
      if (!m_bClosed) exchange->Drop(this, exchange->PeerReport(this, no_memory).c_str());
    }
    if (m_bClosed) return;
    TrimInput();
    if (m_bServed) exchange->BoundServedInput();
  }
  if (m_bClosed) return;
  // A connection this side has ended breaks as it likes; that the server of this side's
  // request went away is reported by the drop itself.
  const bool quiet = m_bEnding || exchange->GetClient() == this;
  if (broken) exchange->Drop(this, quiet ? nullptr : "Error reading socket");
  else if (eof) exchange->Drop(this, nullptr);
}
