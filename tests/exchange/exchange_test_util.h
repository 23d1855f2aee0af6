// Pieces of the loopback exchange tests: a document that records what its exchange dispatches,
// a raw peer written against the bytes, and layers to send.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/vorn_exchange.h"
#include "raster/archive.h"
#include "raster/raster.h"

namespace xtest {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

inline Bytes encode(CVornMsg& m, int network) {
  CArchive ar;
  m.Serialize(ar, network);
  return ar.Buffer();
}

inline Bytes simple(int32_t type, const char* name = nullptr, int arg = 0, int network = 0) {
  CVornMsg m;
  m.m_nType = type;
  m.m_nArg = arg;
  m.m_pszName = name;
  return encode(m, network);
}

// An int16 layer whose cells follow (row * 7 + col * 3) % 1000, range 0..999.
inline void make_layer(CSRaster& r, unsigned rows, unsigned cols) {
  r.SetDimensions(rows, cols);
  r.SetLayers(1);
  r.SetCellType(RASTER_INT16);
  r.SetRange(0, 999);
  ASSERT_EQ(r.Allocate(), 1);
  r.Rebuild();
  r.Set(4000.0, 1000.0, 200.0, 1200.0, 1, 17, 0, 0);
  int16_t* p = static_cast<int16_t*>(r.GetData());
  for (unsigned i = 0; i < rows; ++i)
    for (unsigned j = 0; j < cols; ++j)
      p[size_t{i} * cols + j] = static_cast<int16_t>((i * 7 + j * 3) % 1000);
  r.SetValid(1);
}

// Adds by to every cell of a layer made by make_layer, modulo 1000: the layer after an update.
inline void bump_cells(CSRaster& r, int by) {
  auto* p = static_cast<int16_t*>(r.GetData());
  for (size_t i = 0; i < r.GetElementCount(); ++i) p[i] = static_cast<int16_t>((p[i] + by) % 1000);
}

inline bool same_cells(const CSRaster& a, const CSRaster& b) {
  return a.IsValid() && b.IsValid() && a.GetRows() == b.GetRows() && a.GetCols() == b.GetCols() &&
         a.GetCellType() == b.GetCellType() && a.GetNorth() == b.GetNorth() &&
         std::memcmp(a.GetData(), b.GetData(), a.GetElementCount() * a.GetBytesPerCell()) == 0;
}

// A resolver the test holds (for ExchangeLimits::resolve): each lookup waits until Release,
// then "<anything>.test" resolves to 127.0.0.1 and every other name to nothing. Hold() before a
// test, and wait for exchange_lookups_running() to reach 0 after Release, before the next.
struct HeldResolver {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline bool released = false;
  static inline int waiting = 0;

  static void Hold() {
    const std::lock_guard<std::mutex> lock(mutex);
    released = false;
  }
  static void Release() {
    const std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  // Lookups waiting for Release.
  static int Waiting() {
    const std::lock_guard<std::mutex> lock(mutex);
    return waiting;
  }
  static int Resolve(const char* node, const char* service, const addrinfo* hints,
                     addrinfo** result) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      ++waiting;
      // Bounded, so that a lookup run on the reactor's thread fails the test instead of hanging.
      changed.wait_for(lock, std::chrono::seconds(30), [] { return released; });
      --waiting;
    }
    const std::string name = node;
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".test") != 0) return EAI_NONAME;
    return ::getaddrinfo("127.0.0.1", service, hints, result);
  }
};

// A document that records each dispatch as a line of text.
struct Recorder : ExchangeOwner {
  CSRaster layer;
  bool has_layer = true;
  int receiving = 0;
  std::list<std::string> replies;
  std::vector<std::string> events;
  std::function<void(CVornSocket*, int)> on_import;
  std::function<void(CVornSocket*)> on_ping;
  Recorder* named = nullptr;  // the document called "roads"

  CSRaster* GetExchangeLayer() override { return has_layer ? &layer : nullptr; }
  std::list<std::string>* GetReplyStrings() override { return &replies; }
  ExchangeOwner* FindDocument(const char* name) override {
    return named && std::strcmp(name, "roads") == 0 ? named : nullptr;
  }
  int IsReceivingModelData() override { return receiving; }
  void OnSocketClosed(CVornSocket*) override { events.push_back("closed"); }
  void OnImportRequest(CVornSocket* s, int arg) override {
    events.push_back("import " + std::to_string(arg));
    if (on_import) on_import(s, arg);
  }
  void OnUpdateRequest(CVornSocket*, int arg) override {
    events.push_back("update " + std::to_string(arg));
  }
  void OnUpdateAck(CVornSocket*) override { events.push_back("ack"); }
  void OnModelDataRequest(CVornSocket*, int arg) override {
    events.push_back("model " + std::to_string(arg));
  }
  void OnTextAck(CVornSocket*) override { events.push_back("text ack"); }
  void OnPing(CVornSocket* s) override {
    events.push_back("ping");
    if (on_ping) on_ping(s);
  }
  void OnPortQuery(CVornSocket*) override { events.push_back("port query"); }
  void OnDocumentListRequest(CVornSocket*) override { events.push_back("list request"); }
  void OnImageReceived(CVornSocket*) override { events.push_back("image"); }
  void OnUpdateStarted() override { events.push_back("started"); }
  void OnUpdateStopped() override { events.push_back("stopped"); }
  void OnUpdateNotice() override { events.push_back("notice"); }
  void OnTextReceived(const std::string& t) override { events.push_back("text " + t); }
  void OnModelDataStarted() override { events.push_back("model started"); }
  void OnModelDataStopped() override { events.push_back("model stopped"); }
  void OnModelDataNotice() override { events.push_back("model notice"); }
  void OnPingReply(CVornSocket*) override {
    events.push_back("ping reply " + (replies.empty() ? std::string() : replies.front()));
  }
  void OnPortReply(CVornSocket*) override { events.push_back("port reply"); }
  void OnDocumentList(CVornSocket*) override {
    events.push_back("list of " + std::to_string(replies.size()));
  }
  bool saw(const std::string& e) const {
    return std::find(events.begin(), events.end(), e) != events.end();
  }
};

// A blocking loopback socket that writes and reads raw bytes; reads run the reactor meanwhile,
// so an exchange on the same thread can answer.
struct RawPeer {
  int fd = -1;

  explicit RawPeer(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  explicit RawPeer(int accepted, bool) : fd(accepted) {}
  ~RawPeer() { Close(); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  void Send(const Bytes& b) const {
    size_t done = 0;
    while (done < b.size()) {
      const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  // Up to n bytes, waiting at most limit_ms.
  Bytes Read(PollReactor& reactor, size_t n, int limit_ms = 5000) const {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
      reactor.RunOnce(1);
      uint8_t buf[65536];
      const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - got.size()), MSG_DONTWAIT);
      if (r == 0) break;
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
  // Whether the other side closed within limit_ms (bytes before the end are skipped).
  bool SeesEnd(PollReactor& reactor, int limit_ms = 5000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
      reactor.RunOnce(1);
      uint8_t buf[65536];
      const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
    return false;
  }
};

inline const Bytes kHello = {'A', 0};

// Holds the loopback ports from first on (count of them) for a scan: bound, not listening, so
// that a connection to one is refused and no other test listens there meanwhile. The sockets,
// or none when a port is taken.
inline std::vector<int> hold_ports(int first, int count) {
  std::vector<int> held;
  for (int port = first; port < first + count; ++port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port > 65535 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      for (int h : held) ::close(h);
      return {};
    }
    held.push_back(fd);
  }
  return held;
}

// Sends bytes from a raw peer while the reactor runs (an exchange on this thread reads them
// meanwhile); false when the connection broke or limit_ms passed first.
inline bool send_running(PollReactor& reactor, int fd, const Bytes& b, int limit_ms = 20000) {
  size_t done = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (done < b.size()) {
    const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > end) return false;
    if (done < b.size()) reactor.RunOnce(1);
  }
  return true;
}

// Whether the other side of a raw peer has not closed (nothing is taken).
inline bool still_open(int fd) {
  uint8_t b;
  const ssize_t r = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
  return r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// The start of message 10 with a float64 layer of rows x cols cells, up to its cells.
inline Bytes float64_layer_header(uint32_t rows, uint32_t cols) {
  Bytes b = cat(cat(le32(VORN_IMAGE), {0, 0, 0, 0, 0}), {1});
  b.resize(b.size() + 4 * 8 + 4 * 4, 0);  // bounds and georeference
  for (uint32_t v : {rows, cols, 1u, 5u, 0u, 0u}) b = cat(std::move(b), le32(v));
  return b;
}

// A document list of count names of 4,096 bytes each: the largest a peer may send (4 MB).
inline Bytes largest_document_list(uint32_t count = 1000) {
  Bytes b = cat(cat(le32(VORN_DOCUMENT_LIST), {0, 0, 0, 0, 0}), le32(count));
  const Bytes name = cat({0xFF, 0x00, 0x10}, Bytes(4096, 'n'));
  for (uint32_t i = 0; i < count; ++i) b = cat(std::move(b), name);
  return b;
}

// A listening loopback socket of the system's, not of the exchange, on a free port (its
// address in a); -1 when it cannot be made.
inline int plain_listener(int backlog, sockaddr_in& a) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  a = sockaddr_in{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A listener (as plain_listener) on a loopback port whose next count ports are held for a scan
// (as hold_ports); a few ports are tried, since other tests bind ports meanwhile. The listener,
// or -1 (held empty) when none was found.
inline int scan_listener(int backlog, sockaddr_in& a, int count, std::vector<int>* held) {
  for (int attempt = 0; attempt < 32; ++attempt) {
    const int fd = plain_listener(backlog, a);
    if (fd < 0) continue;
    *held = hold_ports(ntohs(a.sin_port) + 1, count);
    if (!held->empty()) return fd;
    ::close(fd);
  }
  return -1;
}

}  // namespace xtest
