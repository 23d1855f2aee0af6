// The exchange end point over loopback: two end points in one process, raw peers that cut,
// join, reorder bytes or break the rules, and the time limits.
#include "exchange/vorn_exchange.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "exchange/exchange_state.h"
#include "tests/exchange/exchange_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

using namespace xtest;

int open_fds() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

class ExchangeTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    exchange_reset_state();
    Start();
  }
  void TearDown() override {
    listener.reset();
    server.reset();
    exchange_reset_state();
    LogCaptureTest::TearDown();
  }
  // The serving end point, listening on a free loopback port; made with the limits in force.
  void Start() {
    listener.reset();
    server.reset();
    server = std::make_unique<CVornExchange>(reactor, &server_doc);
    listener = std::make_unique<CListeningSocket>(reactor, server.get());
    ASSERT_EQ(listener->Open(0, "127.0.0.1"), 1);
    port = listener->GetPort();
    ASSERT_GT(port, 0);
  }
  // A raw peer whose handshake (with the given flag) has been exchanged.
  std::unique_ptr<RawPeer> Peer(uint8_t flag = 0) {
    auto p = std::make_unique<RawPeer>(port);
    EXPECT_GE(p->fd, 0);
    p->Send({'A', flag});
    EXPECT_EQ(p->Read(reactor, 2), kHello);
    return p;
  }
  bool Until(const std::function<bool()>& done, int limit_ms = 5000) {
    return reactor.RunUntil(done, limit_ms);
  }

  PollReactor reactor;
  Recorder server_doc;
  std::unique_ptr<CVornExchange> server;
  std::unique_ptr<CListeningSocket> listener;
  int port = 0;
};

TEST_F(ExchangeTest, TwoEndPointsInOneProcessExchangeALayer) {
  Recorder roads;
  server_doc.named = &roads;
  make_layer(roads.layer, 1000, 1000);
  roads.on_import = [&](CVornSocket* s, int) {
    CVornMsg image;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &roads.layer;
    EXPECT_EQ(server->SendMessage(s, image), 1);
  };
  Recorder doc;
  CVornExchange client(reactor, &doc);
  ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
  EXPECT_EQ(client.m_nPort, port);
  EXPECT_EQ(client.m_strServer, "127.0.0.1");
  CVornMsg request;
  request.m_nType = VORN_IMPORT;
  request.m_nArg = 1;
  request.m_pszName = "roads";
  ASSERT_EQ(client.SendOnCurrentSocket(request), 1);
  ASSERT_TRUE(Until([&] { return doc.saw("image"); }, 30000));
  EXPECT_EQ(roads.events, std::vector<std::string>{"import 1"});  // the named document answers
  EXPECT_TRUE(same_cells(doc.layer, roads.layer));
  EXPECT_EQ(doc.layer.GetWest(), 200.0);

  // Message 1 ends it: the server drops the connection, the client sees it close.
  CVornMsg close;
  close.m_nType = VORN_CLOSE;
  client.SendOnCurrentSocket(close);
  ASSERT_TRUE(Until([&] { return server->SocketCount() == 0 && client.GetClient() == nullptr; }));
  EXPECT_EQ(server_doc.events, std::vector<std::string>{"closed"});
  EXPECT_TRUE(doc.saw("closed"));
  EXPECT_EQ(take_log(), "");
}

TEST_F(ExchangeTest, EveryTypeReachesItsHandlerInOrder) {
  Recorder roads;
  server_doc.named = &roads;
  CSRaster small;
  make_layer(small, 2, 3);
  CVornMsg image;
  image.m_nType = VORN_IMAGE;
  image.m_pImage = &small;
  std::list<std::string> one = {"marbo"}, three = {"a", "b", "c"};
  CVornMsg ping_reply, list, text;
  ping_reply.m_nType = VORN_PING_REPLY;
  ping_reply.m_pStrings = &one;
  list.m_nType = VORN_DOCUMENT_LIST;
  list.m_pStrings = &three;
  text.m_nType = VORN_TEXT;
  text.m_pszText = "1\t2\n";

  Bytes all;
  for (int32_t t : {2, 4, 5, 6, 7, 8, 11, 12, 13, 15, 16, 17, 18, 20}) all = cat(all, simple(t));
  all = cat(all, simple(VORN_IMPORT, "roads", 1));
  all = cat(all, simple(VORN_IMPORT, "other", 0));
  all = cat(all, encode(ping_reply, 0));
  all = cat(all, encode(list, 0));
  all = cat(all, encode(image, 0));
  all = cat(all, encode(text, 0));  // not taken: no model data import runs
  auto peer = Peer();
  peer->Send(all);
  ASSERT_TRUE(Until([&] { return server_doc.saw("image"); }));
  server_doc.receiving = 1;
  peer->Send(encode(text, 0));
  ASSERT_TRUE(Until([&] { return server_doc.events.size() == 19; }));
  const std::vector<std::string> expected = {
      "ping",       "update 0",      "model 0",       "ack",
      "port query", "list request",  "started",       "stopped",
      "notice",     "model started", "model stopped", "model notice",
      "port reply", "text ack",      "import 0",      "ping reply marbo",
      "list of 5",  "image",         "text 1\t2\n"};
  EXPECT_EQ(roads.events, std::vector<std::string>{"import 1"});  // the name chooses it
  EXPECT_EQ(server_doc.events, expected);
  EXPECT_TRUE(same_cells(server_doc.layer, small));
  EXPECT_EQ(take_log(), "");
}

TEST_F(ExchangeTest, MessagesJoinedOrCutAreEachDispatchedOnce) {
  auto peer = Peer();
  peer->Send(cat(simple(VORN_PING), simple(VORN_PING)));
  while (server_doc.events.empty() && reactor.RunOnce(5000) > 0) {}
  EXPECT_EQ(server_doc.events, (std::vector<std::string>{"ping", "ping"}));

  // One byte at a time: nothing until the last byte, then exactly one dispatch.
  server_doc.events.clear();
  const Bytes request = simple(VORN_IMPORT_ON_UPDATE, "x", 1);
  for (size_t i = 0; i < request.size(); ++i) {
    peer->Send({request[i]});
    for (int round = 0; round < 3; ++round) reactor.RunOnce(2);
    ASSERT_EQ(server_doc.events.size(), i + 1 == request.size() ? 1u : 0u) << i;
  }
  EXPECT_EQ(server_doc.events, std::vector<std::string>{"update 1"});
  // The handshake itself may arrive cut in two.
  auto slow = std::make_unique<RawPeer>(port);
  slow->Send({'A'});
  EXPECT_EQ(slow->Read(reactor, 2), kHello);
  slow->Send(cat({0}, simple(VORN_PING)));
  ASSERT_TRUE(Until([&] { return server_doc.events.size() == 2; }));
}

TEST_F(ExchangeTest, APeerAnnouncingNetworkOrderGetsTypesAndLayersBigEndian) {
  CSRaster small;
  make_layer(small, 2, 3);
  std::list<std::string> names = {"roads"};
  server_doc.on_import = [&](CVornSocket* s, int) {
    CVornMsg image, list;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &small;
    list.m_nType = VORN_DOCUMENT_LIST;
    list.m_pStrings = &names;
    server->SendMessage(s, image);
    server->SendMessage(s, list);
  };
  auto peer = Peer(1);
  peer->Send(simple(VORN_IMPORT, "roads", 1, 1));
  CVornMsg image, list;
  image.m_nType = VORN_IMAGE;
  image.m_pImage = &small;
  list.m_nType = VORN_DOCUMENT_LIST;
  list.m_pStrings = &names;
  const Bytes expected = cat(encode(image, 1), encode(list, 1));
  EXPECT_EQ(expected[3], VORN_IMAGE);
  EXPECT_EQ(peer->Read(reactor, expected.size()), expected);
  EXPECT_EQ(server_doc.events, std::vector<std::string>{"import 1"});

  // The connecting side writes its first request before it has read the server's handshake.
  int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(raw, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(raw, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(raw, reinterpret_cast<sockaddr*>(&a), &len);
  Recorder doc;
  CVornExchange client(reactor, &doc);
  ASSERT_EQ(client.Connect("127.0.0.1", ntohs(a.sin_port)), 1);
  RawPeer server_side(::accept(raw, nullptr, nullptr), true);
  ::close(raw);
  server_side.Send({'A', 1});
  client.SendOnCurrentSocket(image);
  EXPECT_EQ(server_side.Read(reactor, 2), kHello);
  EXPECT_EQ(server_side.Read(reactor, encode(image, 0).size()), encode(image, 0));
  // Once the flag has been read, the client writes and reads in network order.
  server_side.Send(encode(image, 1));
  ASSERT_TRUE(Until([&] { return doc.saw("image"); }));
  EXPECT_EQ(client.GetClient()->m_bPeerNetworkOrder, 1);
  EXPECT_TRUE(same_cells(doc.layer, small));
  client.SendOnCurrentSocket(image);
  EXPECT_EQ(server_side.Read(reactor, encode(image, 1).size()), encode(image, 1));
}

TEST_F(ExchangeTest, ConnectingToThisInstanceMakesNoConnection) {
  g_pListeningSocket = listener.get();
  Recorder doc;
  CVornExchange client(reactor, &doc);
  ASSERT_EQ(client.Connect(client.GetHostName(), port), 1);
  EXPECT_EQ(client.GetClient(), nullptr);
  CVornMsg ping;
  ping.m_nType = VORN_PING;
  EXPECT_EQ(client.SendOnCurrentSocket(ping), 0);
  reactor.RunOnce(20);
  EXPECT_EQ(server->SocketCount(), 0u);
  // Any other port goes over the network; a closed one refuses the attempt on the reactor,
  // with one line.
  auto other = std::make_unique<CListeningSocket>(reactor, nullptr);
  ASSERT_EQ(other->Open(0, "127.0.0.1"), 1);
  const int closed_port = other->GetPort();
  other.reset();
  client.Connect("127.0.0.1", closed_port);
  EXPECT_TRUE(Until([&] { return client.GetClient() == nullptr; }));
  EXPECT_FALSE(client.ConnectTimedOut());
  EXPECT_EQ(take_log(), "Marbo Error : Connecting to server\n");
}

// A name is looked up on a thread of its own; the request waits on the reactor for its address.
TEST_F(ExchangeTest, ANameThatResolvesConnectsAndOneThatDoesNotEndsTheAttempt) {
  exchange_state.limits.resolve = HeldResolver::Resolve;
  HeldResolver::Hold();
  struct Case {
    const char* name;
    bool connects;
  };
  const Case cases[] = {{"server.test", true}, {"no-such-host.invalid", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_doc.events.clear();
    Recorder doc;
    CVornExchange client(reactor, &doc);
    ASSERT_EQ(client.Connect(c.name, port), 1);
    ASSERT_NE(client.GetClient(), nullptr);
    EXPECT_TRUE(client.GetClient()->Resolving());
    CVornMsg ping;
    ping.m_nType = VORN_PING;
    EXPECT_EQ(client.SendOnCurrentSocket(ping), 1);  // waits for the address and the connection
    ASSERT_TRUE(Until([] { return HeldResolver::Waiting() == 1; }));
    HeldResolver::Release();
    if (c.connects) {
      EXPECT_TRUE(Until([&] { return server_doc.saw("ping"); }));
      EXPECT_EQ(take_log(), "");
    } else {
      EXPECT_TRUE(Until([&] { return client.GetClient() == nullptr; }));
      EXPECT_FALSE(client.ConnectTimedOut());
      EXPECT_EQ(take_log(), "Marbo Error : Connecting to server\n");
    }
    EXPECT_TRUE(Until([] { return exchange_lookups_running() == 0; }));
    HeldResolver::Hold();
  }
}

// A lookup that does not return holds nothing up: another peer is served meanwhile, the
// request ends at the connect limit as an attempt that is never accepted does, and the
// lookup's late answer, like that of a request whose exchange has gone, is dropped.
TEST_F(ExchangeTest, ALookupThatDoesNotReturnEndsAtTheConnectLimit) {
  exchange_state.limits.connect_ms = 300;
  exchange_state.limits.resolve = HeldResolver::Resolve;
  HeldResolver::Hold();
  Start();
  Recorder doc;
  CVornExchange client(reactor, &doc);
  ASSERT_EQ(client.Connect("server.test", port), 1);
  auto gone = std::make_unique<CVornExchange>(reactor, nullptr);
  ASSERT_EQ(gone->Connect("other.test", port), 1);
  ASSERT_TRUE(Until([] { return HeldResolver::Waiting() == 2; }));
  gone.reset();

  auto other = Peer();
  other->Send(simple(VORN_PING));
  EXPECT_TRUE(Until([&] { return server_doc.saw("ping"); }));
  ASSERT_NE(client.GetClient(), nullptr);
  EXPECT_TRUE(client.GetClient()->Resolving());
  ASSERT_TRUE(Until([&] { return client.GetClient() == nullptr; }));
  EXPECT_TRUE(client.ConnectTimedOut());
  EXPECT_TRUE(doc.saw("closed"));
  EXPECT_EQ(take_log(), "Marbo Error : Exchange server server.test port " + std::to_string(port) +
                            " did not accept the connection within 0.3 s\n"
                            "Marbo Error : Connecting to server\n");

  other.reset();
  ASSERT_TRUE(Until([&] { return server->SocketCount() == 0; }));
  HeldResolver::Release();
  ASSERT_TRUE(Until([] { return exchange_lookups_running() == 0; }));
  reactor.RunOnce(10);
  EXPECT_EQ(server->SocketCount(), 0u);  // neither answer led to a connection
  EXPECT_EQ(take_log(), "");
}

TEST_F(ExchangeTest, ServerClosingAfterAReplyLeavesTheClientReadyForTheNextConnect) {
  server_doc.on_ping = [&](CVornSocket* s) {
    std::list<std::string> name = {"marbo"};
    CVornMsg reply;
    reply.m_nType = VORN_PING_REPLY;
    reply.m_pStrings = &name;
    server->SendMessage(s, reply);
    server->RemoveSocket(s);  // the handler drops the socket it is handling
  };
  Recorder doc;
  CVornExchange client(reactor, &doc);
  CVornMsg ping;
  ping.m_nType = VORN_PING;
  for (int round = 0; round < 2; ++round) {
    doc.replies.clear();
    ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
    ASSERT_EQ(client.SendOnCurrentSocket(ping), 1);
    ASSERT_TRUE(Until([&] { return doc.saw("closed") && client.GetClient() == nullptr; }));
    EXPECT_EQ(doc.events, (std::vector<std::string>{"ping reply marbo", "closed"}));
    EXPECT_EQ(client.m_nPort, 0);
    EXPECT_EQ(client.SocketCount(), 0u);
    doc.events.clear();
  }
  EXPECT_TRUE(Until([&] { return server->SocketCount() == 0; }));
  // An exchange keeps one client connection: the next Connect ends the one before.
  server_doc.events.clear();
  ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
  ASSERT_TRUE(Until([&] { return server->SocketCount() == 1; }));
  ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
  EXPECT_TRUE(Until([&] { return server_doc.saw("closed") && server->SocketCount() == 1; }));
  EXPECT_EQ(client.SocketCount(), 1u);
}

TEST_F(ExchangeTest, BroadcastGoesOnPastADeadSubscriber) {
  server_doc.on_ping = [&](CVornSocket* s) { server->AddSubscriber(s); };
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(Peer());
    peers.back()->Send(simple(VORN_PING));
    ASSERT_TRUE(Until([&] { return server->m_sockets.size() == size_t(i) + 1; }));
  }
  peers[1]->Reset();
  // The reset has reached the server's side of the connection; nothing has read it yet.
  pollfd p{(*std::next(server->m_sockets.begin()))->GetFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  server_doc.events.clear();
  CVornMsg text;
  text.m_nType = VORN_TEXT;
  text.m_pszText = "step 1\n";
  server->Broadcast(text);
  EXPECT_EQ(server_doc.events, std::vector<std::string>{"closed"});
  EXPECT_EQ(server->m_sockets.size(), 2u);
  for (int i : {0, 2}) EXPECT_EQ(peers[i]->Read(reactor, encode(text, 0).size()), encode(text, 0));
}

TEST_F(ExchangeTest, AHostilePeerIsDroppedAndEveryoneElseGoesOn) {
  make_layer(server_doc.layer, 20, 30);
  CSRaster before;
  make_layer(before, 20, 30);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* report;
  };
  Bytes image = {10, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  image.resize(image.size() + 48);
  for (uint32_t v : {65536u, 65536u, 1u, 1u, 0u, 0u}) image = cat(image, le32(v));
  const Case cases[] = {
      {"a name length of 2^31", cat({3, 0, 0, 0, 1}, le32(0x80000000u)),
       "sent a document name of 2147483647 bytes (at most 4096); connection dropped"},
      {"a text of 5000 bytes", Bytes{14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x88, 0x13},
       "sent a string of 5000 bytes (at most 4096); connection dropped"},
      {"1001 documents", cat({19, 0, 0, 0, 0, 0, 0, 0, 0}, le32(1001)),
       "sent a list of 1001 documents (at most 1000); connection dropped"},
      {"a layer of 2^32 cells", image,
       "sent a layer of 65536 by 65536 cells and 1 values per cell (at most 2147483647 values); "
       "connection dropped"},
      {"a reset", {}, "Error reading socket"},
  };
  auto bystander = Peer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_doc.events.clear();
    auto peer = Peer();
    if (c.bytes.empty()) {
      peer->Reset();
    } else {
      peer->Send(c.bytes);
      EXPECT_TRUE(peer->SeesEnd(reactor));
    }
    ASSERT_TRUE(Until([&] { return server_doc.saw("closed"); }));
    const std::string log = take_log();
    EXPECT_NE(log.find(c.report), std::string::npos) << log;
    if (!c.bytes.empty()) {
      EXPECT_NE(log.find("Exchange peer 127.0.0.1:"), std::string::npos);
    }
    EXPECT_TRUE(same_cells(server_doc.layer, before));
    bystander->Send(simple(VORN_PING));
    ASSERT_TRUE(Until([&] { return server_doc.saw("ping"); }));
    EXPECT_EQ(server->SocketCount(), 1u);
  }
}

TEST_F(ExchangeTest, AnInvalidTypeIsReportedThreeWaysAndTheNextMessageIsTaken) {
  auto peer = Peer();
  peer->Send(cat({21, 0, 0, 0, 0, 2, 0, 0, 0, 'x'}, simple(VORN_PING)));
  ASSERT_TRUE(Until([&] { return server_doc.saw("ping"); }));
  const std::string log = take_log();
  const size_t a = log.find("Eror: Invalid image exchange type");
  const size_t b = log.find("Received invalid message");
  const size_t c = log.find("ERROR in Vorn: Unrecognized message!");
  EXPECT_TRUE(a < b && b < c) << log;
  EXPECT_EQ(server->SocketCount(), 1u);

  // An image with no layer to take it: its bytes would be read as messages, so the peer goes.
  server_doc.has_layer = false;
  server_doc.events.clear();
  CSRaster small;
  make_layer(small, 20, 30);
  CVornMsg image;
  image.m_nType = VORN_IMAGE;
  image.m_pImage = &small;
  peer->Send(cat(encode(image, 0), simple(VORN_PING)));
  ASSERT_TRUE(Until([&] { return server_doc.saw("closed"); }));
  EXPECT_EQ(server_doc.events, std::vector<std::string>{"closed"});
  const std::string dropped = take_log();
  EXPECT_NE(dropped.find("Eror: Attempt to transfer image without an image!"), std::string::npos);
  EXPECT_NE(dropped.find("sent an image with no layer to receive it; connection dropped"),
            std::string::npos);
}

TEST_F(ExchangeTest, ThousandConnectionsOpenedAndDroppedLeaveNothingBehind) {
  { auto warm = Peer(); }
  Until([&] { return server->SocketCount() == 0; });
  const int fds = open_fds();
  for (int i = 0; i < 1000; ++i) {
    RawPeer p(port);
    ASSERT_GE(p.fd, 0) << i;
    ASSERT_TRUE(Until([&] { return server->SocketCount() == 1; })) << i;
    if (i % 2) p.Reset();
    else p.Close();
    ASSERT_TRUE(Until([&] { return server->SocketCount() == 0; })) << i;
  }
  reactor.RunOnce(0);
  EXPECT_EQ(open_fds(), fds);
  EXPECT_EQ(reactor.WatchCount(), 1u);  // the listening socket
  server_doc.events.clear();
  auto peer = Peer();
  peer->Send(simple(VORN_PING));
  EXPECT_TRUE(Until([&] { return server_doc.saw("ping"); }));
}

TEST_F(ExchangeTest, TimeLimitsDropSilentUnacknowledgingAndNonReadingPeers) {
  ExchangeLimits& limits = exchange_state.limits;
  limits.partial_ms = limits.ack_ms = limits.write_ms = 300;
  Start();
  CSRaster big;
  make_layer(big, 4000, 2000);  // 16 MB: more than loopback buffers hold
  struct Case {
    const char* what;
    Bytes bytes;
    const char* report;
  };
  const Case cases[] = {
      {"half a message", Bytes{3, 0, 0, 0, 1, 6, 0, 0, 0, 'r', 'o'},
       "sent part of a message and did not complete it within 0.3 s; connection dropped"},
      {"no acknowledgement", simple(VORN_PING), "did not acknowledge an image within 0.3 s"},
      {"no reading", simple(VORN_IMPORT), "took no data for 0.3 s; connection dropped"},
  };
  server_doc.on_ping = [&](CVornSocket* s) { s->m_bImageUnacked = 1; };
  server_doc.on_import = [&](CVornSocket* s, int) {
    CVornMsg image;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &big;
    EXPECT_EQ(server->SendMessage(s, image), 1);
    EXPECT_GT(s->PendingOutput(), 0u);
  };
  auto bystander = Peer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_doc.events.clear();
    auto peer = Peer();
    peer->Send(c.bytes);
    ASSERT_TRUE(Until([&] { return server_doc.saw("closed"); }));
    EXPECT_NE(take_log().find(c.report), std::string::npos);
    EXPECT_EQ(server->SocketCount(), 1u);  // the bystander, idle all along, stays
  }
}

// A non-blocking loopback connection attempt; the descriptor.
int connect_later(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Sets the soft descriptor limit while the object lives.
class FileLimit {
 public:
  explicit FileLimit(rlim_t n) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit r = saved_;
    r.rlim_cur = std::min(n, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &r);
    now_ = r.rlim_cur;
  }
  ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  rlim_t now() const { return now_; }

 private:
  rlimit saved_{};
  rlim_t now_ = 0;
};

TEST_F(ExchangeTest, IdlePeersGiveTheirPlacesToNewPeersAndGoAtTheIdleLimit) {
  FileLimit files(4096);  // both ends of every connection live in this process
  if (files.now() < 2600) GTEST_SKIP() << "too few descriptors allowed: " << files.now();
  exchange_state.limits.idle_ms = 5000;  // longer than opening the connections takes
  Start();
  const auto opened = std::chrono::steady_clock::now();
  std::vector<int> idle;
  for (int i = 0; i < 1100; ++i) {
    idle.push_back(connect_later(port));
    reactor.RunOnce(0);
  }
  // Every place held; each later connection took the place of the oldest silent one, so none
  // was refused, and the one host's displaced peers are reported once.
  Until([&] { return server->SocketCount() >= size_t(exchange_state.limits.max_served); }, 3000);
  reactor.RunUntil([] { return false; }, 100);
  EXPECT_EQ(server->SocketCount(), size_t(exchange_state.limits.max_served));
  const std::string displaced = take_log();
  if (std::chrono::steady_clock::now() - opened < std::chrono::milliseconds(4000)) {
    EXPECT_EQ(count_of(displaced, "new connections refused"), 0u) << displaced;
    EXPECT_EQ(count_of(displaced, "while every place was held"), 1u) << displaced;
  }

  // A new peer is served at once, the places still full.
  server_doc.events.clear();
  RawPeer peer(port);
  ASSERT_GE(peer.fd, 0);
  peer.Send(cat(kHello, simple(VORN_PING)));
  EXPECT_TRUE(Until([&] { return server_doc.saw("ping"); }));
  // The silent ones go at the idle limit: every one of the host the same way, reported once.
  EXPECT_TRUE(Until([&] { return server->SocketCount() <= 1; }, 15000));
  const std::string log = take_log();
  EXPECT_EQ(count_of(displaced + log, "sent no message for 5 s; connection dropped"), 1u) << log;
  for (int fd : idle) ::close(fd);
}

TEST_F(ExchangeTest, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
  exchange_state.limits.accept_pause_ms = 100;
  Start();
  std::vector<int> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(connect_later(port));
  int handled = 0;
  {
    FileLimit none(3);  // only the standard streams: accept gets EMFILE
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) handled += reactor.RunOnce(10);
  }
  EXPECT_LT(handled, 30);  // a spinning listener is handled once per round, hundreds of times
  EXPECT_EQ(count_of(take_log(), "no more file descriptors; new connections wait"), 1u);
  // With descriptors again, the waiting connections are taken.
  EXPECT_TRUE(Until([&] { return server->SocketCount() == waiting.size(); }, 3000));
  for (int fd : waiting) ::close(fd);
}

TEST_F(ExchangeTest, DestroyingTheExchangeClosesItsConnectionsAndFreesTheListener) {
  auto served = Peer();
  Recorder doc;
  auto client = std::make_unique<CVornExchange>(reactor, &doc);
  ASSERT_EQ(client->Connect("127.0.0.1", port), 1);
  ASSERT_TRUE(Until([&] { return server->SocketCount() == 2; }));
  server.reset();
  EXPECT_EQ(listener->GetOwner(), nullptr);
  EXPECT_TRUE(served->SeesEnd(reactor));
  ASSERT_TRUE(Until([&] { return client->GetClient() == nullptr; }));
  EXPECT_TRUE(doc.saw("closed"));
  // Without an owner the listener refuses connections at once.
  RawPeer late(port);
  EXPECT_TRUE(late.SeesEnd(reactor));
  client.reset();
  reactor.RunOnce(0);
  EXPECT_EQ(reactor.WatchCount(), 1u);
}

// The transport side of a port scan: each port is tried in turn, a closed one passed over
// silently, and each connection let go of while its reply is awaited.
TEST_F(ExchangeTest, AScanLetsGoOfEachConnectionUntilItsReplyComes) {
  struct Server : Recorder {
    std::unique_ptr<CVornExchange> exchange;
    std::unique_ptr<CListeningSocket> listener;
    std::string name;
    void OnPortQuery(CVornSocket* s) override {
      std::list<std::string> app = {name};
      CVornMsg reply;
      reply.m_nType = VORN_PORT_REPLY;
      reply.m_pStrings = &app;
      exchange->SendMessage(s, reply);
    }
  };
  Server a, b;
  for (Server* srv : {&a, &b}) {
    srv->name = srv == &a ? "marbo a" : "marbo b";
    srv->exchange = std::make_unique<CVornExchange>(reactor, srv);
    srv->listener = std::make_unique<CListeningSocket>(reactor, srv->exchange.get());
    ASSERT_EQ(srv->listener->Open(0, "127.0.0.1"), 1);
  }
  auto gone = std::make_unique<CListeningSocket>(reactor, nullptr);
  ASSERT_EQ(gone->Open(0, "127.0.0.1"), 1);
  const int closed_port = gone->GetPort();
  gone.reset();

  struct Scanner : Recorder {
    CVornExchange* exchange = nullptr;
    void OnPortReply(CVornSocket* s) override {
      events.push_back(replies.back() + " (" + std::to_string(s->m_nPort) + ")");
      replies.pop_back();
      CVornMsg close;
      close.m_nType = VORN_CLOSE;
      exchange->SendMessage(s, close);
    }
  } scanner;
  CVornExchange scan(reactor, &scanner);
  scanner.exchange = &scan;
  CVornMsg query;
  query.m_nType = VORN_PORT_QUERY;
  for (int p : {closed_port, a.listener->GetPort(), b.listener->GetPort()}) {
    if (!scan.Connect("127.0.0.1", p)) continue;
    scan.SendOnCurrentSocket(query);
    ASSERT_NE(scan.ReleaseClient(), nullptr);
  }
  EXPECT_EQ(scan.SocketCount(), 3u);  // the closed port's attempt ends on the reactor
  ASSERT_TRUE(Until([&] { return scanner.events.size() >= 5 && scan.SocketCount() == 0; }));
  std::sort(scanner.events.begin(), scanner.events.end());
  EXPECT_EQ(scanner.events,
            (std::vector<std::string>{"closed", "closed", "closed",
                                      "marbo a (" + std::to_string(a.listener->GetPort()) + ")",
                                      "marbo b (" + std::to_string(b.listener->GetPort()) + ")"}));
  EXPECT_TRUE(Until([&] { return a.exchange->SocketCount() + b.exchange->SocketCount() == 0; }));
  EXPECT_EQ(take_log(), "");
}

// A listener that accepts nothing and whose queue is full drops further attempts (as a host
// that drops packets does): Connect returns at once, the reactor serves other peers while the
// attempt runs, and the attempt ends at the connect time limit with a report naming the server.
TEST_F(ExchangeTest, AConnectionAttemptRunsOnTheReactorAndEndsAtItsTimeLimit) {
  exchange_state.limits.connect_ms = 1000;
  Start();
  sockaddr_in a{};
  const int full = plain_listener(0, a);
  ASSERT_GE(full, 0);
  const int full_port = ntohs(a.sin_port);
  std::vector<int> queued;  // attempts that fill the queue, never waited for
  for (int i = 0; i < 4; ++i) {
    queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(queued.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Recorder doc;
  CVornExchange client(reactor, &doc);
  ASSERT_EQ(client.Connect("127.0.0.1", full_port), 1);
  ASSERT_NE(client.GetClient(), nullptr);
  CVornMsg ping;
  ping.m_nType = VORN_PING;
  EXPECT_EQ(client.SendOnCurrentSocket(ping), 1);  // waits for the connection
  if (!client.GetClient()->Connecting()) GTEST_SKIP() << "this system took the connection";
  // Meanwhile another peer is served.
  auto other = Peer();
  other->Send(simple(VORN_PING));
  EXPECT_TRUE(Until([&] { return server_doc.saw("ping"); }));
  const bool still = client.GetClient() && client.GetClient()->Connecting();
  ASSERT_TRUE(Until([&] { return client.GetClient() == nullptr; }));
  ::close(full);
  for (int fd : queued) ::close(fd);
  if (!client.ConnectTimedOut()) GTEST_SKIP() << "this system queued the connection all the same";
  EXPECT_TRUE(still);
  EXPECT_TRUE(doc.saw("closed"));
  EXPECT_EQ(take_log(), "Marbo Error : Exchange server 127.0.0.1 port " +
                            std::to_string(full_port) +
                            " did not accept the connection within 1 s\n"
                            "Marbo Error : Connecting to server\n");
}

TEST(ExchangeSocketErrors, EachCreationErrorHasItsText) {
  struct Case {
    int err;
    const char* text;
  };
  const Case cases[] = {
      {EAFNOSUPPORT, "The specified address family is not supported."},
      {EMFILE, "No more file descriptors are available."},
      {ENFILE, "No more file descriptors are available."},
      {ENOBUFS, "No buffer space is available. The socket cannot be created."},
      {EPROTONOSUPPORT, "The specified protocol is not supported."},
      {EPROTOTYPE, "The specified protocol is the wrong type for this socket."},
      {ESOCKTNOSUPPORT, "The specified socket type is not supported in this address family."},
      {ENETDOWN,
       "The Windows Sockets implementation has detected that the network subsystem has failed."},
      {EACCES, "Don't know which error occurred"},
  };
  for (const Case& c : cases) EXPECT_STREQ(exchange_socket_error_text(c.err), c.text) << c.err;
}

// Reports are one per kind and host: the numbers a peer chooses make no new kind, and the
// texts of an invalid message are each made once however many such messages come.
TEST_F(ExchangeTest, APeersReportsAreMadeOncePerKindWhateverNumbersTheyCarry) {
  for (uint32_t length : {0x7FFFFFF0u, 0x7FFFFFF1u, 0x7FFFFFF7u}) {
    server_doc.events.clear();
    auto peer = Peer();
    peer->Send(cat({3, 0, 0, 0, 1}, le32(length)));
    EXPECT_TRUE(peer->SeesEnd(reactor));
    ASSERT_TRUE(Until([&] { return server_doc.saw("closed"); }));
  }
  auto peer = Peer();
  for (int32_t type = 21; type < 71; ++type) peer->Send(cat(le32(type), {0, 0, 0, 0, 0}));
  peer->Send(simple(VORN_PING));
  ASSERT_TRUE(Until([&] { return server_doc.saw("ping"); }));
  const std::string log = take_log();
  EXPECT_EQ(count_of(log, "sent a document name of"), 1u) << log;
  for (const char* text : {"Eror: Invalid image exchange type", "Received invalid message",
                           "ERROR in Vorn: Unrecognized message!"})
    EXPECT_EQ(count_of(log, text), 1u) << text << "\n" << log;

  // Refused connections: one line while the places stay full (held by a subscriber, which no
  // new connection displaces), none for the same host after.
  exchange_state.limits.max_served = 1;
  Start();
  server_doc.on_ping = [&](CVornSocket* s) { server->AddSubscriber(s); };
  auto subscribed = [&] {
    auto p = Peer();
    p->Send(simple(VORN_PING));
    EXPECT_TRUE(Until([&] { return !server->m_sockets.empty(); }));
    return p;
  };
  auto held = subscribed();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5; ++i) {
      RawPeer refused(port);
      EXPECT_TRUE(refused.SeesEnd(reactor));
    }
    held.reset();  // a place comes free and is taken again
    ASSERT_TRUE(Until([&] { return server->SocketCount() == 0; }));
    held = subscribed();
  }
  EXPECT_EQ(count_of(take_log(), "new connections refused"), 1u);
}

// A peer that asks for output and reads none is dropped once its queue is past the bound; the
// queue never holds more than the bound (or four copies of the largest message).
TEST_F(ExchangeTest, APeerThatReadsNothingIsDroppedAtTheQueueBound) {
  exchange_state.limits.max_queued_bytes = size_t{1} << 20;
  Start();
  make_layer(server_doc.layer, 300, 300);  // 180 kB a copy
  size_t most = 0;
  int refused = 0;
  server_doc.on_import = [&](CVornSocket* s, int) {
    CVornMsg image;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &server_doc.layer;
    if (!server->SendMessage(s, image)) ++refused;
    most = std::max(most, s->PendingOutput());
  };
  auto bystander = Peer();
  auto peer = Peer();
  const int one = 1;
  ::setsockopt(peer->fd, SOL_SOCKET, SO_RCVBUF, &one, sizeof one);  // takes next to nothing
  Bytes requests;
  for (int i = 0; i < 400; ++i) requests = cat(requests, simple(VORN_IMPORT));
  peer->Send(requests);
  ASSERT_TRUE(Until([&] { return server_doc.saw("closed"); }));
  EXPECT_GT(refused, 0);
  EXPECT_LE(most, exchange_state.limits.max_queued_bytes);
  const std::string log = take_log();
  EXPECT_EQ(count_of(log, "did not take what it was sent (more than 1048576 bytes waiting); "
                          "connection dropped"),
            1u)
      << log;
  EXPECT_EQ(server->SocketCount(), 1u);
  bystander->Send(simple(VORN_PING));
  EXPECT_TRUE(Until([&] { return server_doc.saw("ping"); }));
}

// A served place is held only while its peer talks: a peer silent for the idle limit goes
// whatever it sent before; a listed subscriber and a peer that keeps talking stay.
TEST_F(ExchangeTest, ASilentPeerGoesWhateverItSentButSubscribersAndTalkersStay) {
  exchange_state.limits.idle_ms = 300;
  Start();
  CVornSocket* subscriber = nullptr;
  server_doc.on_ping = [&](CVornSocket* s) {
    if (!subscriber) {
      subscriber = s;
      server->AddSubscriber(s);
    }
  };
  auto listed = Peer();
  listed->Send(simple(VORN_PING));
  ASSERT_TRUE(Until([&] { return subscriber != nullptr; }));
  auto silent = Peer();
  silent->Send(simple(VORN_PING));
  auto talker = Peer();
  const auto start = std::chrono::steady_clock::now();
  bool gone = false;
  // Four idle limits, the talker pinging every 50 ms.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1200)) {
    talker->Send(simple(VORN_PING));
    reactor.RunUntil([] { return false; }, 50);
    gone = gone || count_of(take_log(), "sent no message for 0.3 s; connection dropped") == 1;
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(silent->SeesEnd(reactor, 100));
  EXPECT_EQ(server->SocketCount(), 2u);  // the subscriber and the talker
  EXPECT_TRUE(server->HasSocket(subscriber));
}

// The importing side: a server that accepts and says nothing is given up at the answer limit,
// one that closes in the middle of an image or during a subscription is reported once; a
// subscription whose server is quiet is kept.
TEST_F(ExchangeTest, AnImportersServerThatIsSilentOrGoesAwayIsReportedByNameAndPort) {
  exchange_state.limits.answer_ms = 300;
  sockaddr_in a{};
  const int fake = plain_listener(5, a);
  ASSERT_GE(fake, 0);
  const int fake_port = ntohs(a.sin_port);
  const std::string server_name = "Exchange server 127.0.0.1 port " + std::to_string(fake_port);
  Recorder doc;
  CSRaster before;
  make_layer(doc.layer, 20, 30);
  make_layer(before, 20, 30);
  CVornExchange client(reactor, &doc);
  auto accept_peer = [&] {
    pollfd p{fake, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    return std::make_unique<RawPeer>(::accept(fake, nullptr, nullptr), true);
  };

  // Silent: the request is given up at the limit.
  ASSERT_EQ(client.Connect("127.0.0.1", fake_port), 1);
  auto silent = accept_peer();
  CVornMsg ping;
  ping.m_nType = VORN_PING;
  client.SendOnCurrentSocket(ping);
  ASSERT_TRUE(Until([&] { return client.SocketCount() == 0; }));
  std::string log = take_log();
  EXPECT_EQ(count_of(log, server_name + " did not answer within 0.3 s; request given up"), 1u)
      << log;
  EXPECT_EQ(count_of(log, "closed the connection"), 0u) << log;

  // Closed in the middle of an image.
  ASSERT_EQ(client.Connect("127.0.0.1", fake_port), 1);
  auto cut = accept_peer();
  CSRaster other;
  make_layer(other, 20, 30);
  bump_cells(other, 5);
  CVornMsg image;
  image.m_nType = VORN_IMAGE;
  image.m_pImage = &other;
  Bytes bytes = encode(image, 0);
  bytes.resize(bytes.size() / 2);
  cut->Send(cat(kHello, bytes));
  reactor.RunUntil([] { return false; }, 50);
  cut->Close();
  ASSERT_TRUE(Until([&] { return client.SocketCount() == 0; }));
  log = take_log();
  EXPECT_EQ(count_of(log, server_name + " closed the connection"), 1u) << log;
  EXPECT_TRUE(same_cells(doc.layer, before));

  // A subscription: quiet for longer than the answer limit, then the server goes.
  doc.events.clear();
  ASSERT_EQ(client.Connect("127.0.0.1", fake_port), 1);
  auto sub = accept_peer();
  sub->Send(cat(kHello, simple(VORN_UPDATE_STARTED)));
  ASSERT_TRUE(Until([&] { return doc.saw("started"); }));
  reactor.RunUntil([] { return false; }, 1000);
  EXPECT_EQ(client.SocketCount(), 1u);
  sub->Close();
  ASSERT_TRUE(Until([&] { return client.SocketCount() == 0; }));
  reactor.RunUntil([] { return false; }, 100);
  log = take_log();
  EXPECT_EQ(count_of(log, server_name + " closed the connection"), 1u) << log;
  EXPECT_EQ(count_of(log, "did not answer"), 0u) << log;

  // Ended by this side: no report.
  ASSERT_EQ(client.Connect("127.0.0.1", fake_port), 1);
  auto polite = accept_peer();
  CVornMsg close;
  close.m_nType = VORN_CLOSE;
  client.SendOnCurrentSocket(close);
  polite->Close();
  ASSERT_TRUE(Until([&] { return client.SocketCount() == 0; }));
  EXPECT_EQ(take_log(), "");
  ::close(fake);
}

// A handler that runs rounds of its own (as a box would) while another handler drops its
// socket: the socket lives until the outer handler has returned, and is not called again
// meanwhile.
TEST_F(ExchangeTest, ASocketDroppedInsideANestedRoundLivesUntilItsHandlerReturns) {
  CVornSocket* first = nullptr;
  int nested_pings = 0;
  server_doc.on_ping = [&](CVornSocket* s) {
    if (!first) {
      first = s;
      // The outer handler: rounds until the other peer's ping has dropped this socket.
      reactor.RunUntil([&] { return nested_pings > 0 && s->GetFd() < 0; }, 5000);
      EXPECT_LT(s->GetFd(), 0);
      EXPECT_EQ(server->HasSocket(s), 0);
      return;
    }
    if (s == first) {
      ADD_FAILURE() << "called again inside its own handler";
      return;
    }
    ++nested_pings;
    server->Drop(first, nullptr);
  };
  auto a = Peer();
  auto b = Peer();
  a->Send(cat(simple(VORN_PING), simple(VORN_PING)));
  b->Send(simple(VORN_PING));
  EXPECT_TRUE(Until([&] { return nested_pings == 1 && server->SocketCount() == 1; }));
  // Whichever pinged first was dropped; its second ping was never dispatched.
  EXPECT_TRUE(a->SeesEnd(reactor, 200) != b->SeesEnd(reactor, 200));
}

// The importing side against a server that answers with more than it means to send: a layer
// past the largest raster is refused before anything is held; below it the buffer grows only
// with what arrives, and an answer that is not whole in time (however its bytes come) is given
// up, naming the server and port.
TEST_F(ExchangeTest, AServersDeclaredSizeIsNoPromiseAndItsAnswerHasADeadline) {
  ExchangeLimits& limits = exchange_state.limits;
  limits.partial_ms = 300;
  limits.answer_ms = 60000;
  limits.input_step_bytes = size_t{1} << 20;
  limits.steady_bytes_per_s = size_t{1} << 40;  // no allowance for what arrived
  sockaddr_in a{};
  const int fake = plain_listener(5, a);
  ASSERT_GE(fake, 0);
  const int fake_port = ntohs(a.sin_port);
  const std::string server_name = "Exchange server 127.0.0.1 port " + std::to_string(fake_port);
  struct Case {
    const char* what;
    Bytes first;   // sent at once
    size_t zeros;  // then as many zero bytes while the reactor runs
    int dribble;   // then one byte of a ping reply every 50 ms, this many
    std::string report;
  };
  const Case cases[] = {
      {"a layer past the largest raster", float64_layer_header(46341, 46341), 0, 0,
       " sent a layer of 46341 by 46341 cells and 1 values per cell (at most 2147483647 "
       "values); request given up"},
      {"the largest layer, of which 16 MB come", float64_layer_header(46340, 46340),
       size_t{16} << 20, 0, " did not complete its answer within 0.3 s; request given up"},
      {"an answer one byte at a time",
       {},
       0,
       1000,
       " did not complete its answer within 0.3 s; request given up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder doc;
    CVornExchange client(reactor, &doc);
    ASSERT_EQ(client.Connect("127.0.0.1", fake_port), 1);
    pollfd p{fake, POLLIN, 0};
    while (::poll(&p, 1, 0) == 0) ASSERT_TRUE(Until([&] { return ::poll(&p, 1, 0) == 1; }));
    RawPeer srv(::accept4(fake, nullptr, nullptr, SOCK_CLOEXEC), true);
    ASSERT_TRUE(send_running(reactor, srv.fd, cat(kHello, c.first)));
    size_t most = 0;  // the most input held while the bytes came
    const size_t per_send = 256 << 10;
    for (size_t sent = 0; sent < c.zeros && client.GetClient(); sent += per_send) {
      ASSERT_TRUE(send_running(reactor, srv.fd, Bytes(per_send, 0)));
      CVornSocket* s = client.GetClient();
      if (!s) break;
      most = std::max(most, exchange_state.input.held);
      // Never more than a step (and a read) ahead of what has come.
      EXPECT_LE(s->InputCapacity(),
                c.first.size() + sent + per_send + limits.input_step_bytes + (size_t{128} << 10));
    }
    if (c.zeros) {
      EXPECT_GE(most, c.zeros / 2);  // the bytes did arrive
      EXPECT_LT(most, c.zeros + limits.input_step_bytes + (size_t{1} << 20));
    }
    const Bytes reply = cat(le32(VORN_PING_REPLY), {0, 0, 0, 0, 0, 5, 'm', 'a', 'r', 'b', 'o'});
    for (int i = 0; i < c.dribble && client.GetClient(); ++i) {
      ::send(srv.fd, &reply[static_cast<size_t>(i) % reply.size()], 1, MSG_NOSIGNAL);
      reactor.RunUntil([&] { return client.GetClient() == nullptr; }, 50);
    }
    ASSERT_TRUE(Until([&] { return client.GetClient() == nullptr; }));
    EXPECT_FALSE(doc.saw("image"));
    EXPECT_FALSE(doc.saw("ping reply marbo"));
    EXPECT_EQ(take_log(), "Marbo Error : " + server_name + c.report + "\n");
    EXPECT_EQ(exchange_state.input.held, 0u);
  }
  ::close(fake);
}

// Many peers each send the largest document list less its last byte: the input held by the
// served connections stays near its bound (the peer holding most goes), a good peer is served
// meanwhile, and once the peers are gone no input is held.
TEST_F(ExchangeTest, HalfSentListsOnManyConnectionsStayWithinTheInputBound) {
  ExchangeLimits& limits = exchange_state.limits;
  limits.max_served_input_bytes = size_t{24} << 20;
  limits.input_step_bytes = size_t{1} << 20;
  Start();
  Bytes list = largest_document_list();
  list.pop_back();
  std::vector<std::unique_ptr<RawPeer>> peers;
  size_t most = 0;
  for (int i = 0; i < 16; ++i) {
    peers.push_back(Peer());
    send_running(reactor, peers.back()->fd, list);  // may break: the peer was dropped
    reactor.RunOnce(1);
    most = std::max(most, exchange_state.input.served);
  }
  Until([&] { return exchange_state.input.served <= limits.max_served_input_bytes; });
  // Past the bound by at most one read and its step.
  EXPECT_LE(most, limits.max_served_input_bytes + (size_t{4} << 20) + limits.input_step_bytes +
                      (size_t{128} << 10));
  EXPECT_GE(most, limits.max_served_input_bytes / 2);  // the lists did arrive
  EXPECT_GT(count_of(take_log(), "while the served connections held"), 0u);

  server_doc.events.clear();
  auto good = Peer();
  good->Send(simple(VORN_PING));
  EXPECT_TRUE(Until([&] { return server_doc.saw("ping"); }));

  peers.clear();
  good.reset();
  EXPECT_TRUE(Until([&] { return server->SocketCount() == 0; }));
  reactor.RunOnce(0);
  EXPECT_EQ(exchange_state.input.served, 0u);
  EXPECT_EQ(exchange_state.input.held, 0u);
}

// Peers that send a byte, or a whole ping, now and then hold every place: a new peer still
// gets one, taken from the peer that has gone longest without completing a message; a
// subscriber and a peer whose message arrives at a steady rate keep theirs. A message has its
// limit from its first byte, however its bytes trickle.
TEST_F(ExchangeTest, SlowSendersCannotHoldThePlacesNorAMessagePastItsLimit) {
  ExchangeLimits& limits = exchange_state.limits;
  limits.max_served = 6;
  limits.steady_bytes_per_s = 20000;
  const Bytes list = largest_document_list();
  struct Case {
    const char* what;
    int partial_ms;
    bool whole;  // a whole ping each time, else one byte of a list
  };
  const Case cases[] = {
      {"a byte now and then, long limits", 60000, false},
      {"a ping now and then, long limits", 60000, true},
      {"a byte now and then, short message limit", 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    limits.partial_ms = c.partial_ms;
    limits.idle_ms = 60000;
    Start();
    server_doc.events.clear();
    server_doc.on_import = [&](CVornSocket* s, int) { server->AddSubscriber(s); };
    auto subscriber = Peer();
    subscriber->Send(simple(VORN_IMPORT));
    ASSERT_TRUE(Until([&] { return !server->m_sockets.empty(); }));
    auto steady = Peer();
    size_t steady_sent = 0, slow_sent = 0;
    std::vector<std::unique_ptr<RawPeer>> slow;
    for (int i = 0; i < 4; ++i) slow.push_back(Peer());
    ASSERT_EQ(server->SocketCount(), 6u);
    // Rounds of 50 ms: the steady peer sends 4 kB a round (80 kB/s), each slow one a byte or a
    // ping.
    auto round = [&](int n) {
      for (int i = 0; i < n; ++i) {
        const size_t k = std::min<size_t>(4096, list.size() - steady_sent);
        steady->Send(Bytes(list.begin() + steady_sent, list.begin() + steady_sent + k));
        steady_sent += k;
        for (auto& p : slow)
          if (p && still_open(p->fd)) {
            if (c.whole) p->Send(simple(VORN_PING));
            else ::send(p->fd, &list[slow_sent], 1, MSG_NOSIGNAL);
          }
        ++slow_sent;
        reactor.RunUntil([] { return false; }, 50);
      }
    };
    round(10);
    if (c.partial_ms < 60000) {
      // Each slow one goes at the limit of its message while its bytes still come.
      for (int i = 0; i < 200 && server->SocketCount() > 2; ++i) round(1);
      EXPECT_EQ(server->SocketCount(), 2u);
      const std::string log = take_log();
      EXPECT_EQ(count_of(log, "sent part of a message and did not complete it within 0.4 s"), 1u)
          << log;
    } else {
      auto late = Peer();  // every place held: one is made for it
      late->Send(simple(VORN_PING));
      EXPECT_TRUE(Until([&] {
        return std::count(server_doc.events.begin(), server_doc.events.end(), "ping") >
               (c.whole ? 40 : 0);
      }));
      round(2);
      EXPECT_EQ(server->SocketCount(), 6u);
      EXPECT_TRUE(still_open(late->fd));
      EXPECT_EQ(
          std::count_if(slow.begin(), slow.end(), [](const auto& p) { return !still_open(p->fd); }),
          1);
      const std::string log = take_log();
      EXPECT_EQ(count_of(log, "while every place was held"), 1u) << log;
      EXPECT_EQ(count_of(log, "refused"), 0u) << log;
    }
    EXPECT_TRUE(still_open(subscriber->fd));
    EXPECT_TRUE(still_open(steady->fd));
    server_doc.on_import = nullptr;
  }
}

}  // namespace

namespace {

// An importer's request to a server that sends part of a large layer: the allowance for its
// bytes grows only while they keep coming, and messages that are not the answer (a chain of
// pings, each carrying the first byte of the next) do not extend the request; each is given
// up with a report that names the server and port, and its memory goes back.
TEST_F(ExchangeTest, AnAnswerIsGivenTimeOnlyWhileItsBytesKeepComing) {
  ExchangeLimits& limits = exchange_state.limits;
  sockaddr_in a{};
  const int fake = plain_listener(5, a);
  ASSERT_GE(fake, 0);
  const int fake_port = ntohs(a.sin_port);
  const std::string server_name = "Exchange server 127.0.0.1 port " + std::to_string(fake_port);
  const Bytes ping = simple(VORN_PING);
  struct Case {
    const char* what;
    int partial_ms, answer_ms;
    size_t rate;        // steady_bytes_per_s
    size_t burst;       // zero bytes of the layer sent at once
    int steady_rounds;  // then 256 kB every 50 ms, this many rounds
    int pings;          // or pings every 50 ms, each with the first byte of the next
    std::string report;
  };
  const Case cases[] = {
      // At one byte a second the old allowance for 8 MB was three months.
      {"a burst, then nothing", 300, 600000, 1, size_t{8} << 20, 0, 0,
       " did not complete its answer within 0.3 s; request given up"},
      // 5 MB/s against 1 MB/s for 2.4 s: past the message limit while the bytes come.
      {"steady bytes, then nothing", 1500, 600000, size_t{1} << 20, 0, 48, 0,
       " did not complete its answer within 1.5 s; request given up"},
      {"a chain of pings", 600000, 500, size_t{1} << 20, 0, 0, 400,
       " did not answer within 0.5 s; request given up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    limits.partial_ms = c.partial_ms;
    limits.answer_ms = c.answer_ms;
    limits.steady_bytes_per_s = c.rate;
    Recorder doc;
    CVornExchange client(reactor, &doc);
    ASSERT_EQ(client.Connect("127.0.0.1", fake_port), 1);
    CVornMsg request;
    request.m_nType = VORN_IMPORT;
    client.SendOnCurrentSocket(request);
    pollfd p{fake, POLLIN, 0};
    ASSERT_TRUE(Until([&] { return ::poll(&p, 1, 0) == 1; }));
    RawPeer srv(::accept4(fake, nullptr, nullptr, SOCK_CLOEXEC), true);
    Bytes first = cat(kHello, c.pings ? Bytes{} : float64_layer_header(46340, 46340));
    first.resize(first.size() + c.burst, 0);
    ASSERT_TRUE(send_running(reactor, srv.fd, first));
    for (int i = 0; i < c.steady_rounds; ++i) {
      ASSERT_NE(client.GetClient(), nullptr) << "given up while its bytes came, round " << i;
      ASSERT_TRUE(send_running(reactor, srv.fd, Bytes(256 << 10, 0)));
      reactor.RunUntil([] { return false; }, 50);
    }
    if (c.steady_rounds) EXPECT_GE(exchange_state.input.held, size_t{8} << 20);
    for (int i = 0; i < c.pings && client.GetClient(); ++i) {
      Bytes b(ping.begin() + (i ? 1 : 0), ping.end());
      b.push_back(ping[0]);
      ::send(srv.fd, b.data(), b.size(), MSG_NOSIGNAL);
      reactor.RunUntil([&] { return client.GetClient() == nullptr; }, 50);
    }
    ASSERT_TRUE(Until([&] { return client.GetClient() == nullptr; }, 30000));
    EXPECT_FALSE(doc.saw("image"));
    if (c.pings) EXPECT_TRUE(doc.saw("ping"));  // the chain did arrive
    EXPECT_EQ(take_log(), "Marbo Error : " + server_name + c.report + "\n");
    EXPECT_EQ(exchange_state.input.held, 0u);
  }
  ::close(fake);
}

// A connection this side has ended with message 1, whose server neither closes it nor stops
// talking, goes quietly at the answer limit.
TEST_F(ExchangeTest, AnEndedConnectionThatItsServerKeepsOpenGoesAtTheAnswerLimit) {
  exchange_state.limits.answer_ms = 300;
  sockaddr_in a{};
  const int fake = plain_listener(5, a);
  ASSERT_GE(fake, 0);
  Recorder doc;
  CVornExchange client(reactor, &doc);
  ASSERT_EQ(client.Connect("127.0.0.1", ntohs(a.sin_port)), 1);
  pollfd p{fake, POLLIN, 0};
  ASSERT_TRUE(Until([&] { return ::poll(&p, 1, 0) == 1; }));
  RawPeer srv(::accept4(fake, nullptr, nullptr, SOCK_CLOEXEC), true);
  CVornMsg close;
  close.m_nType = VORN_CLOSE;
  client.SendOnCurrentSocket(close);
  srv.Send(kHello);
  for (int i = 0; i < 200 && client.SocketCount() > 0; ++i) {
    srv.Send(simple(VORN_PING));  // talking on, never closing
    reactor.RunUntil([] { return false; }, 20);
  }
  EXPECT_EQ(client.SocketCount(), 0u);
  EXPECT_TRUE(srv.SeesEnd(reactor));
  EXPECT_EQ(take_log(), "");
  ::close(fake);
}

// Peers that each ask for an image stored for them alone and read nothing: the output waiting
// for the served peers together stays within its bound (a peer whose image would take it past
// goes), and none is left once they have gone.
TEST_F(ExchangeTest, OutputWaitingForTheServedPeersTogetherHasABound) {
  exchange_state.limits.max_served_output_bytes = size_t{3} << 20;
  Start();
  CSRaster layer;
  make_layer(layer, 1000, 1000);  // 2 MB an image
  server_doc.on_import = [&](CVornSocket* s, int) {
    CVornMsg image;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &layer;
    server->SendMessage(s, image);
  };
  std::vector<std::unique_ptr<RawPeer>> peers;
  size_t most = 0;
  for (int i = 0; i < 4; ++i) {
    peers.push_back(Peer());
    const int small = 4096;  // the system takes little of an image off either side's hands
    ::setsockopt(peers.back()->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    for (CVornSocket* s : server->OwnedSockets())
      ::setsockopt(s->GetFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    peers.back()->Send(simple(VORN_IMPORT));
    ASSERT_TRUE(Until([&] {
      return std::count(server_doc.events.begin(), server_doc.events.end(), "import 0") == i + 1;
    }));
    most = std::max(most, exchange_state.output.served);
  }
  ASSERT_TRUE(Until([&] { return server->SocketCount() == 1; }));
  EXPECT_LE(most, exchange_state.limits.max_served_output_bytes);
  EXPECT_GT(exchange_state.output.served, size_t{1} << 20);  // the first one's image waits
  const std::string log = take_log();
  EXPECT_EQ(count_of(log, "was not sent a message of"), 1u) << log;
  EXPECT_EQ(count_of(log, "bytes while the served connections had"), 1u) << log;
  EXPECT_TRUE(still_open(peers[0]->fd));
  peers.clear();
  EXPECT_TRUE(Until([&] { return server->SocketCount() == 0; }));
  EXPECT_EQ(exchange_state.output.served, 0u);
  EXPECT_TRUE(exchange_state.output.holders.empty());
}

// An image leaves from its layer as far as the connection takes it at once, and the rest is
// stored while the connection goes on taking bytes: whatever share each is, the peer gets the
// layer as it was when it was sent, on each request of one connection, though the layer
// changes before the bytes are read.
TEST_F(ExchangeTest, AnImageArrivesAsItsLayerWasWhenSentHoweverMuchLeftAtOnce) {
  CSRaster layer;
  make_layer(layer, 2000, 2000);  // 8 MB an image, many stored pieces
  server_doc.on_import = [&](CVornSocket* s, int) {
    CVornMsg image;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &layer;
    EXPECT_EQ(server->SendMessage(s, image), 1);
  };
  struct Case {
    const char* what;
    int buffer;    // the server's send buffer and a quarter of the peer's receive buffer; 0
                   // leaves the system's
    bool reading;  // the peer reads on a thread of its own while the server sends
  };
  for (const Case c : {Case{"the system's buffers", 0, false}, Case{"small buffers", 16384, false},
                       Case{"a peer reading all along", 65536, true}}) {
    SCOPED_TRACE(c.what);
    server_doc.events.clear();
    auto peer = Peer();
    if (c.buffer) {
      const int receive = c.buffer * 4;
      ::setsockopt(peer->fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
      for (CVornSocket* s : server->OwnedSockets())
        ::setsockopt(s->GetFd(), SOL_SOCKET, SO_SNDBUF, &c.buffer, sizeof c.buffer);
    }
    for (int round = 1; round <= 3; ++round) {
      CVornMsg image;
      image.m_nType = VORN_IMAGE;
      image.m_pImage = &layer;
      const Bytes sent = encode(image, 0);
      Bytes got;
      std::thread reader;
      if (c.reading)
        reader = std::thread([&] {
          uint8_t buf[65536];
          while (got.size() < sent.size()) {
            const ssize_t r = ::recv(peer->fd, buf, std::min(sizeof buf, sent.size() - got.size()), 0);
            if (r <= 0) break;
            got.insert(got.end(), buf, buf + r);
          }
        });
      peer->Send(simple(VORN_IMPORT));
      const bool asked = Until([&] {
        return std::count(server_doc.events.begin(), server_doc.events.end(), "import 0") == round;
      });
      // Changed after the request was answered: near the end, past the pieces that left.
      static_cast<int16_t*>(layer.GetData())[layer.GetElementCount() - 1 - round] += 1;
      bump_cells(layer, round == 3 ? 1 : 0);
      if (c.reading) {
        const bool left = asked && Until([&] {
          return server->OwnedSockets().front()->PendingOutput() == 0;
        });
        if (!left) ::shutdown(peer->fd, SHUT_RDWR);  // the reader stops
        reader.join();
      } else if (asked) {
        got = peer->Read(reactor, sent.size(), 30000);
      }
      ASSERT_TRUE(asked);
      ASSERT_EQ(got.size(), sent.size());
      EXPECT_TRUE(got == sent) << "round " << round;
    }
    peer.reset();
    ASSERT_TRUE(Until([&] { return server->SocketCount() == 0; }));
  }
  EXPECT_EQ(exchange_state.output.served, 0u);
  EXPECT_EQ(take_log(), "");
}

// A connection keeps its input buffer from one message to the next, and lets it go once the
// peer sits idle or goes.
TEST_F(ExchangeTest, AnInputBufferIsKeptBetweenMessagesUntilThePeerIsIdle) {
  exchange_state.limits.keep_input_ms = 300;
  Start();
  CSRaster layer;
  make_layer(layer, 1000, 1000);
  server_doc.on_import = [&](CVornSocket* s, int) {
    CVornMsg image;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &layer;
    server->SendMessage(s, image);
  };
  Recorder doc;
  CVornExchange client(reactor, &doc);
  ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
  CVornMsg request;
  request.m_nType = VORN_IMPORT;
  size_t kept = 0;
  for (int i = 1; i <= 3; ++i) {
    client.SendOnCurrentSocket(request);
    ASSERT_TRUE(Until([&] { return std::count(doc.events.begin(), doc.events.end(), "image") == i; }));
    ASSERT_NE(client.GetClient(), nullptr);
    if (i == 1) kept = client.GetClient()->InputCapacity();
    EXPECT_GE(client.GetClient()->InputCapacity(), layer.GetByteLength());
    EXPECT_EQ(client.GetClient()->InputCapacity(), kept);  // the same buffer each time
  }
  EXPECT_TRUE(same_cells(doc.layer, layer));
  EXPECT_TRUE(Until([&] { return client.GetClient()->InputCapacity() == 0; }));
  EXPECT_EQ(exchange_state.input.held, 0u);
  EXPECT_EQ(take_log(), "");
}

}  // namespace
