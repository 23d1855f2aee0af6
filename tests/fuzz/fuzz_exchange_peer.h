// The world of the exchange-document fuzz targets: a served document and one called "roads",
// a peer's bytes fed to a connection of the served one, and what must hold once it closed.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "exchange/vorn_doc.h"
#include "exchange/vorn_model_data.h"
#include "runtime/error_report.h"

namespace fuzz_exchange {

struct Documents {
  std::unique_ptr<CVornDoc> served, named;
  // The documents on the reactor, no log, boxes shown or not.
  void Make(Reactor& reactor, int interactive) {
    g_interactive = interactive;
    log_init("Marbo", nullptr, nullptr);
    vorn_set_reactor(&reactor);
    served = std::make_unique<CVornDoc>();
    served->SetTitle("served");
    served->OnNewDocument();
    named = std::make_unique<CVornDoc>();
    named->SetTitle("roads");
    named->OnNewDocument();
  }
  // The handshake (its byte-order flag the first byte), then the other bytes, on a connection
  // of the served document that pump() serves; the connection is closed afterwards.
  void Feed(const uint8_t* data, size_t size, const std::function<void()>& pump) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return;
    const int big = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    {
      CVornSocket socket(&served->m_exchange, fds[0]);
      const uint8_t hello[2] = {'A', static_cast<uint8_t>(data[0] & 1)};
      socket.m_bHandshakePending = 1;
      if (::send(fds[1], hello, 2, MSG_NOSIGNAL) == 2 &&
          ::send(fds[1], data + 1, size - 1, MSG_NOSIGNAL) >= 0) {
        ::shutdown(fds[1], SHUT_WR);
        for (int i = 0; i < 8; ++i) pump();
      }
      // However the connection ended, it is closed now.
      served->OnSocketClosed(&socket);
    }
    ::close(fds[1]);
    pump();
  }
  // No count remembers the connection, and a peer never reshapes a layer it was not offered.
  void Check() const {
    if (g_nPendingImageSends.load() != 0 || g_nModelDataImporters.load() != 0 ||
        served->m_nSubscribers != 0 || named->m_nSubscribers != 0 ||
        !served->m_exchange.m_sockets.empty() || !named->m_exchange.m_sockets.empty())
      __builtin_trap();
    if (served->m_raster.GetRows() != 100 || named->m_raster.GetRows() != 100) __builtin_trap();
  }
};

}  // namespace fuzz_exchange
