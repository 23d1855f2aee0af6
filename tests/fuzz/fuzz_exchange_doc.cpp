// A peer's bytes, after the handshake, as a serving document takes them: every request reaches
// the document's handlers (pings, lists, imports, subscriptions, model-data requests and
// acknowledgements). The first byte is the peer's byte-order flag. Once the connection closes,
// no count may remember it and the documents' layers must be as they were.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "exchange/vorn_doc.h"
#include "exchange/vorn_model_data.h"
#include "runtime/error_report.h"

namespace {

struct World {
  PollReactor reactor;
  std::unique_ptr<CVornDoc> served, named;
  World() {
    g_interactive = 0;
    log_init("Marbo", nullptr, nullptr);
    vorn_set_reactor(&reactor);
    served = std::make_unique<CVornDoc>();
    served->SetTitle("served");
    served->OnNewDocument();
    named = std::make_unique<CVornDoc>();
    named->SetTitle("roads");
    named->OnNewDocument();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = new World;
  if (size < 1 || size > 60000) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  const int big = 1 << 20;
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  {
    CVornSocket socket(&w->served->m_exchange, fds[0]);
    const uint8_t hello[2] = {'A', static_cast<uint8_t>(data[0] & 1)};
    socket.m_bHandshakePending = 1;
    if (::send(fds[1], hello, 2, MSG_NOSIGNAL) == 2 &&
        ::send(fds[1], data + 1, size - 1, MSG_NOSIGNAL) >= 0) {
      ::shutdown(fds[1], SHUT_WR);
      for (int i = 0; i < 8; ++i) w->reactor.RunOnce(0);
    }
    // However the connection ended, it is closed now.
    w->served->OnSocketClosed(&socket);
  }
  ::close(fds[1]);
  w->reactor.RunOnce(0);
  if (g_nPendingImageSends.load() != 0 || g_nModelDataImporters.load() != 0 ||
      w->served->m_nSubscribers != 0 || w->named->m_nSubscribers != 0 ||
      !w->served->m_exchange.m_sockets.empty() || !w->named->m_exchange.m_sockets.empty())
    __builtin_trap();
  // A peer never reshapes a layer it was not offered.
  if (w->served->m_raster.GetRows() != 100 || w->named->m_raster.GetRows() != 100) __builtin_trap();
  return 0;
}
