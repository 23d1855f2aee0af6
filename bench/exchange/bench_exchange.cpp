// A 4000 x 4000 int16 layer sent from one process to another over loopback: imported through
// the exchange end points (request, image message, decoding into the layer), beside a plain
// socket copy of the same number of bytes between the same two processes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "exchange/vorn_exchange.h"
#include "raster/archive.h"
#include "bench/exchange/bench_layer.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

namespace {

// Fetches one image message repeatedly from a forked child process, in two ways, and times each.
// The first call of server() forks the child, which builds the layer, opens two ports and reports
// them with the message's length through a pipe. The parent stores the three numbers, and a port
// left at 0 makes its benchmark skip with an error. Each iteration then sends one request and
// waits for the whole answer before the next. A second pipe, which carries no data, tells the
// child when to end.
constexpr unsigned kSide = 4000;

struct ServeDoc : ExchangeOwner {
  // Set after construction, since the exchange itself takes this owner; it must be set before the
  // reactor runs, because an import request dereferences it.
  CVornExchange* exchange = nullptr;
  CSRaster layer;
  void OnImportRequest(CVornSocket* s, int) override {
    CVornMsg image;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &layer;
    exchange->SendMessage(s, image);
  }
};

struct ImportDoc : ExchangeOwner {
  CSRaster layer;
  // Counts arrivals, so a waiting loop can tell a new image from the one before.
  int images = 0;
  CSRaster* GetExchangeLayer() override { return &layer; }
  void OnImageReceived(CVornSocket*) override { ++images; }
};

int listen_loopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one; port_of reads back which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 5) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return -1;
  return fd;
}

int port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// The serving process: the exchange end point on one port, a plain sender of the same bytes
// on another. It ends when the parent's pipe closes.
[[noreturn]] void serve(int pipe_out, int parent_alive) {
  g_interactive = 0;
  PollReactor reactor;
  ServeDoc doc;
  make_bench_layer(doc.layer, kSide);
  CVornExchange server(reactor, &doc);
  // Closes the circle between owner and exchange before any request can be dispatched.
  doc.exchange = &server;
  CListeningSocket listener(reactor, &server);
  if (!listener.Open(0, "127.0.0.1")) ::_exit(2);

  CVornMsg image;
  image.m_nType = VORN_IMAGE;
  image.m_pImage = &doc.layer;
  CArchive ar;
  image.Serialize(ar, 0);
  // Serialized once, ahead of all requests, so the plain sender's time holds no encoding. The
  // handlers below refer to this vector, which lasts because serve never returns.
  const std::vector<uint8_t> bytes = ar.Buffer();
  const int plain = listen_loopback();
  // Each connection: one request byte, then the bytes of one image message.
  reactor.Watch(plain, POLLIN, [&](short) {
    const int fd = ::accept(plain, nullptr, nullptr);
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // fd is captured by value, as the accepting handler's local is gone when this one runs.
    reactor.Watch(fd, POLLIN, [&, fd](short) {
      char c;
      // A client that has closed its end gives 0 here, which leads to the clean-up below.
      bool ok = ::recv(fd, &c, 1, 0) == 1;
      for (size_t done = 0; ok && done < bytes.size();) {
        // send may take only part of the bytes, so done advances by what it took. MSG_NOSIGNAL
        // turns a vanished client into an error return instead of a signal that would end the
        // process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
      }
      if (!ok) {
        reactor.Unwatch(fd);
        ::close(fd);
      }
    });
  });
  bool parent_gone = false;
  reactor.Watch(parent_alive, POLLIN, [&](short) { parent_gone = true; });

  const int ports[3] = {listener.GetPort(), port_of(plain), static_cast<int>(bytes.size())};
  // Twelve bytes are few enough for a pipe to take them in one piece, so the parent's single read
  // gets all three.
  if (::write(pipe_out, ports, sizeof ports) != sizeof ports) ::_exit(3);
  ::close(pipe_out);
  while (!parent_gone) reactor.RunOnce(1000);
  ::_exit(0);
}

// The serving process, started once for both benchmarks and ended by its id at exit.
struct Server {
  pid_t pid = -1;
  int exchange_port = 0, plain_port = 0;
  size_t message_bytes = 0;
  int alive_fd = -1;

  Server() {
    int ports[2], alive[2];
    if (::pipe(ports) != 0 || ::pipe(alive) != 0) return;
    pid = ::fork();
    // Each side closes the pipe ends it does not use. If the child kept alive[1], it would hold
    // its own pipe open and never see the parent go.
    if (pid == 0) {
      ::close(ports[0]);
      ::close(alive[1]);
      serve(ports[1], alive[0]);
    }
    ::close(ports[1]);
    ::close(alive[0]);
    alive_fd = alive[1];
    int got[3] = {};
    pollfd p{ports[0], POLLIN, 0};
    // The wait is long because the child builds and serializes the layer before it writes. If the
    // child exits early or fork fails, read finds the end of the pipe and the ports stay 0.
    if (::poll(&p, 1, 60000) == 1 && ::read(ports[0], got, sizeof got) == sizeof got) {
      exchange_port = got[0];
      plain_port = got[1];
      message_bytes = static_cast<size_t>(got[2]);
    }
    ::close(ports[0]);
  }
  ~Server() {
    if (pid <= 0) return;
    ::close(alive_fd);
    // Gives the child 200 x 10 ms, about 2 s, to leave by itself before it is killed; either way
    // it is reaped.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

Server& server() {
  static Server s;
  return s;
}

void BM_ExchangeLayerBetweenProcesses(benchmark::State& state) {
  Server& srv = server();
  if (!srv.exchange_port) {
    state.SkipWithError("the serving process did not start");
    return;
  }
  PollReactor reactor;
  ImportDoc doc;
  CVornExchange client(reactor, &doc);
  if (!client.Connect("127.0.0.1", srv.exchange_port)) {
    state.SkipWithError("no connection");
    return;
  }
  CVornMsg request;
  request.m_nType = VORN_IMPORT;
  // One import before the timing, as the plain copy's buffer is had before it: the figures are
  // those of a connection whose buffers have reached their size.
  client.SendOnCurrentSocket(request);
  // Running the reactor is what lets the reply arrive and be decoded in this thread.
  if (!reactor.RunUntil([&] { return doc.images > 0; }, 60000)) {
    state.SkipWithError("no image");
    return;
  }
  for (auto _ : state) {
    const int before = doc.images;
    client.SendOnCurrentSocket(request);
    if (!reactor.RunUntil([&] { return doc.images > before; }, 60000)) {
      state.SkipWithError("no image");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * srv.message_bytes));
}
// Real time is used because much of the work is done in the other process, which this one's
// processor time would miss.
BENCHMARK(BM_ExchangeLayerBetweenProcesses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSocketCopyOfTheSameBytes(benchmark::State& state) {
  Server& srv = server();
  if (!srv.plain_port) {
    state.SkipWithError("the serving process did not start");
    return;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(srv.plain_port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[srv.message_bytes]);
  for (auto _ : state) {
    // The server only waits for a byte to arrive; its value is not looked at.
    const char c = 1;
    if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
    for (size_t done = 0; done < srv.message_bytes;) {
      // One recv returns whatever has arrived, so the loop goes on until message_bytes are in; 0
      // means the server closed, a negative result an error.
      const ssize_t n = ::recv(fd, buffer.get() + done, srv.message_bytes - done, 0);
      if (n <= 0) {
        state.SkipWithError("connection lost");
        ::close(fd);
        return;
      }
      done += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buffer[srv.message_bytes - 1]);
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * srv.message_bytes));
}
BENCHMARK(BM_PlainSocketCopyOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
