// A peer's bytes, after the handshake, as a serving document takes them: every request reaches
// the document's handlers (pings, lists, imports, subscriptions, model-data requests and
// acknowledgements). The first byte is the peer's byte-order flag. Once the connection closes,
// no count may remember it and the documents' layers must be as they were.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_exchange_peer.h"

namespace {

struct World {
  PollReactor reactor;
  fuzz_exchange::Documents docs;
  World() { docs.Make(reactor, 0); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = new World;
  if (size < 1 || size > 60000) return 0;
  w->docs.Feed(data, size, [] { w->reactor.RunOnce(0); });
  w->docs.Check();
  return 0;
}
