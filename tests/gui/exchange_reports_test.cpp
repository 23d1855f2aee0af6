// Exchange reports at the desktop: hostile peers against a serving document on the desktop's
// reactor, with a box that counts how many are open at once and answers by itself. Reports
// raised in socket handlers and timers wait until the handler has returned, one box is open
// at a time, a kind of report of one host is shown once, and the time limits go on while a
// box is open. A socket dropped inside an event loop run by a handler outlives that handler.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange_state.h"
#include "exchange/vorn_doc.h"
#include "gui/qt_reactor.h"
#include "runtime/error_report.h"
#include "tests/exchange/exchange_test_util.h"
#include "tests/exchange/vorn_doc_util.h"
#include "tests/gui/gui_test_util.h"

using namespace xtest;

namespace {

// A blocking loopback connection from 127.0.0.from (fd -1 when it cannot be made).
std::unique_ptr<RawPeer> dial(int port, int from = 1) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(from));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return std::make_unique<RawPeer>(-1, true);
  }
  return std::make_unique<RawPeer>(fd, true);
}

// Whether the other side has closed (bytes before the end are skipped); does not wait.
bool closed_by_peer(int fd) {
  uint8_t buf[4096];
  for (;;) {
    const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (r == 0) return true;
    if (r < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// The box: each one runs an event loop, as a modal box does, until answer() holds.
struct FakeBox {
  int open = 0, most = 0;
  std::vector<std::string> texts;
  std::function<bool()> answer = [] { return true; };
  std::function<void()> while_open = [] {};

  FakeBox() {
    set_message_box_sink([this](const char* text, int) {
      texts.emplace_back(text);
      most = std::max(most, ++open);
      QEventLoop loop;
      QTimer poll;
      QElapsedTimer shown;
      shown.start();
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        while_open();
        // Open for a while at least, so that reports of other handlers come while it is.
        if (shown.elapsed() >= 50 && answer()) loop.quit();
      });
      poll.start(5);
      loop.exec();
      --open;
      return 1;
    });
  }
  ~FakeBox() { set_message_box_sink(nullptr); }
  size_t count(const std::string& part) const {
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }
};

class ExchangeReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_interactive_ = g_interactive;
    g_interactive = 1;
    exchange_reset_state();
  }
  // The serving document on the desktop's reactor, made with the limits in force.
  void Serve() {
    vorn_set_reactor(&reactor);
    doc = new_doc("served", 30, 20);
    listener = std::make_unique<CListeningSocket>(reactor, &doc->m_exchange);
    ASSERT_EQ(listener->Open(0, "127.0.0.1"), 1);
    port = listener->GetPort();
  }
  void TearDown() override {
    listener.reset();
    doc.reset();
    QCoreApplication::processEvents();
    exchange_reset_state();
    g_interactive = saved_interactive_;
  }
  bool settled() { return box.open == 0 && queued_report_count() == 0; }

  int saved_interactive_ = 1;
  QtReactor reactor;
  FakeBox box;
  std::unique_ptr<CVornDoc> doc;
  std::unique_ptr<CListeningSocket> listener;
  int port = 0;
};

// Peers each send a handshake and an import request naming a document of nearly 2^31 bytes:
// once freed inside a box of the first, a socket was used after it was gone. Three loopback
// hosts give three reports, one box after the other; a second peer of a host gives none.
TEST_F(ExchangeReportsTest, RefusedRequestsOfThreeHostsGiveOneBoxAfterAnother) {
  Serve();
  std::vector<std::unique_ptr<RawPeer>> peers;
  const uint32_t lengths[] = {0x7FFFFFF0u, 0x7FFFFFF3u, 0x7FFFFFFEu, 0x7FFFFFFFu};
  for (int i = 0; i < 4; ++i) {
    peers.push_back(dial(port, i < 3 ? i + 1 : 1));
    ASSERT_GE(peers.back()->fd, 0);
    peers.back()->Send(cat(cat(kHello, {3, 0, 0, 0, 1}), le32(lengths[i])));
  }
  ASSERT_TRUE(gui_test::pumpUntil(
      [&] { return doc->m_exchange.SocketCount() == 0 && box.texts.size() >= 3 && settled(); },
      10000));
  EXPECT_EQ(box.most, 1);
  EXPECT_EQ(box.count("sent a document name of"), 3u);
  for (const auto& p : peers) EXPECT_TRUE(gui_test::pumpUntil([&] { return closed_by_peer(p->fd); }));
  // The document serves on.
  auto good = dial(port);
  good->Send(cat(kHello, simple(VORN_PING)));
  EXPECT_TRUE(gui_test::pumpUntil([&] { return doc->m_exchange.SocketCount() == 1; }));
}

// One peer sends an invalid 9-byte message every 5 ms for 60 s, and connections beyond the
// served places take the place of the silent one; the first report's box stays open all that
// time. Nothing nests, each kind of report is shown once, and the idle limit drops a silent
// peer meanwhile.
TEST_F(ExchangeReportsTest, AFloodOfInvalidMessagesAndRefusalsNeverNestsAndTheLimitsGoOn) {
  exchange_state.limits.idle_ms = 500;
  exchange_state.limits.max_served = 2;
  Serve();
  auto silent = dial(port);
  ASSERT_GE(silent->fd, 0);
  silent->Send(kHello);
  ASSERT_TRUE(gui_test::pumpUntil([&] { return doc->m_exchange.SocketCount() == 1; }));

  std::atomic<bool> flooding{true};
  std::atomic<int> sent{0};
  auto flooder = dial(port);
  ASSERT_GE(flooder->fd, 0);
  flooder->Send(kHello);
  ASSERT_TRUE(gui_test::pumpUntil([&] { return doc->m_exchange.SocketCount() == 2; }));
  std::thread peer([&] {
    const Bytes invalid = cat(le32(99), {0, 0, 0, 0, 0});  // 9 bytes: type, argument, no name
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      flooder->Send(invalid);
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    flooding = false;
  });
  bool silent_dropped_while_open = false;
  // Silent too, each dialled once the flooder has talked since the one before: each takes the
  // place of the one before, which has gone longest without a message.
  std::vector<std::unique_ptr<RawPeer>> later;
  int sent_at_dial = 0;
  box.while_open = [&] {
    if (doc->m_exchange.SocketCount() == 1) silent_dropped_while_open = true;
    if (!silent_dropped_while_open || later.size() == 3 || sent.load() < sent_at_dial + 4) return;
    sent_at_dial = sent.load();
    later.push_back(dial(port));
    EXPECT_GE(later.back()->fd, 0);
  };
  box.answer = [&] { return !flooding; };
  const bool done = gui_test::pumpUntil([&] { return !flooding && settled(); }, 120000);
  peer.join();
  ASSERT_TRUE(done);
  ASSERT_TRUE(gui_test::pumpUntil([&] { return settled(); }));

  EXPECT_EQ(box.most, 1);
  EXPECT_GT(sent.load(), 1000);
  EXPECT_TRUE(silent_dropped_while_open);
  EXPECT_TRUE(closed_by_peer(silent->fd));
  for (const char* text : {"Eror: Invalid image exchange type", "Received invalid message",
                           "ERROR in Vorn: Unrecognized message!", "sent no message for 0.5 s"})
    EXPECT_EQ(box.count(text), 1u) << text;
  EXPECT_EQ(box.count("while every place was held"), 1u);
  EXPECT_LE(box.texts.size(), 5u);
  EXPECT_EQ(doc->m_exchange.SocketCount(), 1u);  // the flooder talks, so it stays
}

// A handler runs an event loop of its own (as a modal box of another origin would) in which
// another socket's handler drops the first socket: it lives until the outer handler returns,
// and its own handler is not called again meanwhile.
TEST_F(ExchangeReportsTest, ASocketDroppedInsideANestedEventLoopOutlivesItsHandler) {
  struct Owner : ExchangeOwner {
    CVornExchange* exchange = nullptr;
    CVornSocket* first = nullptr;
    int calls_of_first = 0, nested = 0;
    std::function<void()> inside;  // what the other peer does meanwhile
    void OnPing(CVornSocket* s) override {
      if (!first) {
        first = s;
        ++calls_of_first;
        inside();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
          if (s->GetFd() < 0) loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        poll.start(5);
        loop.exec();
        EXPECT_LT(s->GetFd(), 0);  // closed, still there
        EXPECT_EQ(exchange->HasSocket(s), 0);
        return;
      }
      if (s == first) {
        ++calls_of_first;
        return;
      }
      ++nested;
      exchange->Drop(first, nullptr);
    }
  } owner;
  CVornExchange exchange(reactor, &owner);
  owner.exchange = &exchange;
  CListeningSocket l(reactor, &exchange);
  ASSERT_EQ(l.Open(0, "127.0.0.1"), 1);
  auto a = dial(l.GetPort());
  auto b = dial(l.GetPort());
  b->Send(kHello);
  owner.inside = [&] { b->Send(simple(VORN_PING)); };
  a->Send(cat(kHello, cat(simple(VORN_PING), simple(VORN_PING))));
  ASSERT_TRUE(gui_test::pumpUntil([&] { return owner.nested == 1 && exchange.SocketCount() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(owner.calls_of_first, 1);
  EXPECT_TRUE(gui_test::pumpUntil([&] { return closed_by_peer(a->fd); }));
}

}  // namespace
