// A peer's bytes, after the handshake, as the desktop takes them: a serving document on the
// desktop's reactor (socket notifiers and timers in the Qt event loop), with a box that runs
// an event loop while it is open, as a modal box does. However the bytes go, no box opens
// inside another, nothing is used after it was freed, and once the connection closes no count
// remembers it. The first byte is the peer's byte-order flag.
#include <QCoreApplication>
#include <QEventLoop>
#include <cstddef>
#include <cstdint>

#include "gui/qt_reactor.h"
#include "runtime/error_report.h"
#include "tests/fuzz/fuzz_exchange_peer.h"

namespace {

struct World {
  int argc = 1;
  char name[6] = "marbo";
  char* argv[2] = {name, nullptr};
  QCoreApplication app{argc, argv};
  QtReactor reactor;
  fuzz_exchange::Documents docs;
  int open = 0;
  World() {
    set_message_box_sink([this](const char*, int) {
      if (++open > 1) __builtin_trap();  // a box inside a box
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      --open;
      return 1;
    });
    docs.Make(reactor, 1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = new World;
  if (size < 1 || size > 60000) return 0;
  w->docs.Feed(data, size, [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (w->open != 0 || queued_report_count() > kReportQueueLimit) __builtin_trap();
  w->docs.Check();
  return 0;
}
