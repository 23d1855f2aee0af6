// A peer's bytes, after the handshake, as the desktop takes them: a serving document on the
// desktop's reactor (socket notifiers and timers in the Qt event loop), with a box that runs
// an event loop while it is open, as a modal box does. However the bytes go, no box opens
// inside another, nothing is used after it was freed, and once the connection closes no count
// remembers it. The first byte is the peer's byte-order flag.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "exchange/vorn_doc.h"
#include "exchange/vorn_model_data.h"
#include "gui/qt_reactor.h"
#include "runtime/error_report.h"

namespace {

struct World {
  int argc = 1;
  char name[6] = "marbo";
  char* argv[2] = {name, nullptr};
  QCoreApplication app{argc, argv};
  QtReactor reactor;
  std::unique_ptr<CVornDoc> served, named;
  int open = 0;
  World() {
    g_interactive = 1;
    log_init("Marbo", nullptr, nullptr);
    set_message_box_sink([this](const char*, int) {
      if (++open > 1) __builtin_trap();  // a box inside a box
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      --open;
      return 1;
    });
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
      for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    w->served->OnSocketClosed(&socket);
  }
  ::close(fds[1]);
  for (int i = 0; i < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (w->open != 0 || queued_report_count() > kReportQueueLimit) __builtin_trap();
  if (g_nPendingImageSends.load() != 0 || g_nModelDataImporters.load() != 0 ||
      w->served->m_nSubscribers != 0 || w->named->m_nSubscribers != 0 ||
      !w->served->m_exchange.m_sockets.empty() || !w->named->m_exchange.m_sockets.empty())
    __builtin_trap();
  if (w->served->m_raster.GetRows() != 100 || w->named->m_raster.GetRows() != 100) __builtin_trap();
  return 0;
}
