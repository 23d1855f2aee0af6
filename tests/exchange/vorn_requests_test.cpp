// Requests and replies between documents over loopback, two end points in one process: the
// serving document listens on a loopback socket of its own (so the importer does not take it
// for this instance), raw peers stand in for instances that misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange_state.h"
#include "exchange/vorn_doc.h"
#include "exchange/vorn_model_data.h"
#include "runtime/model_text.h"
#include "runtime/sim_hooks.h"
#include "tests/exchange/exchange_test_util.h"
#include "tests/exchange/vorn_doc_util.h"
#include "tests/runtime/log_capture.h"

using namespace xtest;

namespace {

struct Dialog : ImportDialogPort {
  std::vector<std::string> entries;
  std::list<std::string> documents;
  int refreshes = 0;
  void SetDocument(CVornDoc*) override {}
  void AddPortEntry(const std::string& e) override { entries.push_back(e); }
  void SetDocumentList(const std::list<std::string>& names) override { documents = names; }
  void Refresh() override { ++refreshes; }
};

class RequestsTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    exchange_reset_state();
    saved_interactive_ = g_interactive;
    g_interactive = 1;
    set_message_box_sink([this](const char* text, int) {
      notices.emplace_back(text);
      return 1;
    });
    vorn_set_reactor(&reactor);
    g_pImportDlg = &dialog;
    server = new_doc("roads", 30, 20);
    rivers = new_doc("rivers", 7, 9);
    importer = new_doc("imported");
    Listen();
  }
  void TearDown() override {
    listener.reset();
    importer.reset();
    rivers.reset();
    server.reset();
    reactor.RunOnce(0);
    exchange_reset_state();
    set_model_text_peer_hook(nullptr);
    sim_install_hooks({});
    sim_set_state(SIM_STOPPED);
    g_interactive = saved_interactive_;
    LogCaptureTest::TearDown();
  }
  int saved_interactive_ = 0;
  // The serving document's own listener (made with the limits in force).
  void Listen() {
    listener = std::make_unique<CListeningSocket>(reactor, &server->m_exchange);
    ASSERT_EQ(listener->Open(0, "127.0.0.1"), 1);
    port = listener->GetPort();
  }
  // A new serving document of rows x cols listening in place of the fixture's; image is made
  // the image message of its layer.
  void ServeLayerOf(int rows, int cols, CVornMsg* image) {
    listener.reset();
    server.reset();
    server = new_doc("roads", rows, cols);
    Listen();
    image->m_nType = VORN_IMAGE;
    image->m_pImage = &server->m_raster;
  }
  std::unique_ptr<RawPeer> Peer() {
    auto p = std::make_unique<RawPeer>(port);
    EXPECT_GE(p->fd, 0);
    p->Send(kHello);
    EXPECT_EQ(p->Read(reactor, 2), kHello);
    return p;
  }
  bool Until(const std::function<bool()>& done, int limit_ms = 5000) {
    return reactor.RunUntil(done, limit_ms);
  }
  // The model output of a simulation thread: n texts, each call's return counted.
  std::thread Forward(int n, std::atomic<int>& returned, FILE* file = nullptr) {
    return std::thread([n, &returned, file] {
      for (int i = 1; i <= n; ++i) {
        const std::string text = "line " + std::to_string(i) + " %s%n\n";
        forward_model_text(file, text.c_str());
        returned.store(i);
      }
    });
  }

  PollReactor reactor;
  Dialog dialog;
  std::vector<std::string> notices;
  std::unique_ptr<CVornDoc> server, rivers, importer;
  std::unique_ptr<CListeningSocket> listener;
  int port = 0;
};

TEST_F(RequestsTest, PingScanAndDocumentListAnswerAndEndTheirConnections) {
  importer->Ping("127.0.0.1", port);
  ASSERT_TRUE(Until([&] { return !notices.empty(); }));
  EXPECT_EQ(notices.back(), "Ping reply received from server: marbo");
  // The importer ends the exchange and the server lets the connection go.
  EXPECT_TRUE(Until([&] { return server->m_exchange.SocketCount() == 0; }));

  importer->ListDocuments("127.0.0.1", port);
  ASSERT_TRUE(Until([&] { return dialog.documents.size() == 3; }));
  EXPECT_EQ(dialog.documents, (std::list<std::string>{"imported", "rivers", "roads"}));

  // A second listener three ports up, when that port is free.
  CListeningSocket second(reactor, &server->m_exchange);
  if (!second.Open(port + 3, "127.0.0.1")) GTEST_SKIP() << "port " << port + 3 << " is taken";
  importer->ScanPorts("127.0.0.1", port);
  ASSERT_TRUE(Until([&] { return dialog.entries.size() == 2; }));
  std::sort(dialog.entries.begin(), dialog.entries.end());
  const std::string a = "marbo (" + std::to_string(port) + ")";
  const std::string b = "marbo (" + std::to_string(port + 3) + ")";
  EXPECT_EQ(dialog.entries, (std::vector<std::string>{std::min(a, b), std::max(a, b)}));
  EXPECT_TRUE(Until([&] {
    return server->m_exchange.SocketCount() == 0 && importer->m_exchange.SocketCount() == 0;
  }));
}

TEST_F(RequestsTest, RequestsThatNameThisInstanceOpenNoConnection) {
  importer->StartListening(0, "127.0.0.1");
  ASSERT_NE(g_pListeningSocket, nullptr);
  const int own = g_pListeningSocket->GetPort();
  const std::string host = importer->m_exchange.GetHostName();
  const std::string refused = "Cannot import on update from same application";
  struct Case {
    const char* what;
    std::function<void()> request;
    const char* report;  // in the log; null for none
  };
  const Case cases[] = {
      {"ping by host name", [&] { importer->Ping(host, own); }, nullptr},
      {"update by host name", [&] { importer->ImportOnUpdate(host, own, ""); }, refused.c_str()},
      {"update by address", [&] { importer->ImportOnUpdate("127.0.0.1", own, ""); },
       refused.c_str()},
      {"model data by address", [&] { importer->ImportModelData("127.0.0.1", own, ""); },
       refused.c_str()},
      {"single by host name", [&] { importer->ImportSingle(host, own, "rivers"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    take_log();
    c.request();
    reactor.RunOnce(10);
    const std::string log = take_log();
    if (c.report) {
      EXPECT_NE(log.find(c.report), std::string::npos) << log;
    }
    EXPECT_EQ(importer->m_exchange.GetClient(), nullptr);
    EXPECT_EQ(importer->m_nSubscribers, 0);
  }
  EXPECT_EQ(notices.front(), "Ping reply received from server: " + host);
  // The single import from this instance copied the named layer.
  EXPECT_TRUE(same_cells(importer->m_raster, rivers->m_raster));

  // A name that is looked up comes to this instance's own listener: refused once its address
  // has come, before the request leaves.
  exchange_state.limits.resolve = HeldResolver::Resolve;
  HeldResolver::Release();
  const std::function<void()> by_name[] = {
      [&] { importer->ImportOnUpdate("self.test", own, ""); },
      [&] { importer->ImportModelData("self.test", own, ""); }};
  for (const auto& request : by_name) {
    take_log();
    request();
    EXPECT_TRUE(Until([&] {
      return importer->m_exchange.GetClient() == nullptr &&
             vorn_model_data_exchange().GetClient() == nullptr;
    }));
    const std::string log = take_log();
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    EXPECT_TRUE(Until([&] { return importer->m_exchange.SocketCount() == 0; }));
    EXPECT_EQ(importer->m_nSubscribers, 0);
  }
  EXPECT_TRUE(Until([] { return exchange_lookups_running() == 0; }));
  HeldResolver::Hold();

  // A port that another socket holds: no listening socket afterwards.
  importer->StartListening(port, "127.0.0.1");
  EXPECT_EQ(g_pListeningSocket, nullptr);
  EXPECT_NE(take_log().find("Starting listening socket"), std::string::npos);
}

TEST_F(RequestsTest, SingleImportsCarryTheServedOrTheNamedLayer) {
  importer->ImportSingle("127.0.0.1", port, "");
  ASSERT_TRUE(Until([&] { return same_cells(importer->m_raster, server->m_raster); }));
  importer->m_bSynchronous = 1;
  importer->ImportSingle("127.0.0.1", port, "rivers");
  ASSERT_TRUE(Until([&] { return same_cells(importer->m_raster, rivers->m_raster); }));
  // Acknowledged, then ended by the importer.
  EXPECT_TRUE(Until([&] {
    return g_nPendingImageSends.load() == 0 && server->m_exchange.SocketCount() == 0 &&
           importer->m_exchange.SocketCount() == 0;
  }));
}

TEST_F(RequestsTest, SynchronousImportsCountEachUnacknowledgedSocketOnce) {
  // One image, acknowledged: the server closes after the importer's message 1.
  {
    auto peer = Peer();
    peer->Send(simple(VORN_IMPORT, nullptr, 1));
    ASSERT_EQ(peer->Read(reactor, 4), le32(VORN_IMAGE));
    EXPECT_EQ(g_nPendingImageSends.load(), 1);
    peer->Send(simple(VORN_IMAGE_ACK));
    ASSERT_TRUE(Until([&] { return g_nPendingImageSends.load() == 0; }));
    peer->Send(simple(VORN_CLOSE));
    EXPECT_TRUE(peer->SeesEnd(reactor));
  }
  // A synchronous subscriber sent two images before it acknowledges counts once; one
  // acknowledgement settles it, and a drop with an image outstanding does too.
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "acknowledged");
    auto peer = Peer();
    peer->Send(simple(VORN_IMPORT_ON_UPDATE, nullptr, 1));
    ASSERT_EQ(peer->Read(reactor, 9), simple(VORN_UPDATE_STARTED));
    EXPECT_EQ(server->m_nSubscribers, 1);
    server->SendImageToSubscribers();
    server->SendImageToSubscribers();
    EXPECT_EQ(g_nPendingImageSends.load(), 1);
    if (drop) peer->Reset();
    else peer->Send(simple(VORN_IMAGE_ACK));
    ASSERT_TRUE(Until([&] { return g_nPendingImageSends.load() == 0; }));
    if (!drop) {
      peer->Send(simple(VORN_CLOSE));
      ASSERT_TRUE(Until([&] { return server->m_nSubscribers == 0; }));
    }
    EXPECT_TRUE(Until([&] { return server->m_nSubscribers == 0; }));
  }
}

TEST_F(RequestsTest, ARelayAcknowledgesUpstreamOnceItsOwnSubscribersHave) {
  // A document that passes each image it receives on to its own subscribers first.
  struct Relay : CVornDoc {
    void OnImageReceived(CVornSocket* socket) override {
      SendImageToSubscribers();
      CVornDoc::OnImageReceived(socket);
    }
  };
  Relay relay;
  relay.SetTitle("relay");
  relay.OnNewDocument();
  CListeningSocket relay_listener(reactor, &relay.m_exchange);
  ASSERT_EQ(relay_listener.Open(0, "127.0.0.1"), 1);
  RawPeer peer(relay_listener.GetPort());  // a synchronous subscriber of the relay
  peer.Send(cat(kHello, simple(VORN_IMPORT_ON_UPDATE, nullptr, 1)));
  ASSERT_EQ(peer.Read(reactor, 11), cat(kHello, simple(VORN_UPDATE_STARTED)));
  relay.ImportOnUpdate("127.0.0.1", port, "");
  ASSERT_TRUE(Until([&] { return relay.m_bImportingOnUpdate == 1; }));

  server->SendImageToSubscribers();
  ASSERT_TRUE(Until([&] { return relay.m_nOwedAcks == 1; }));
  EXPECT_TRUE(same_cells(relay.m_raster, server->m_raster));
  EXPECT_EQ(g_nPendingImageSends.load(), 1);  // the relay's own subscriber has not acknowledged
  peer.Send(simple(VORN_IMAGE_ACK));
  EXPECT_TRUE(Until([&] { return relay.m_nOwedAcks == 0 && g_nPendingImageSends.load() == 0; }));
  relay.StopImportOnUpdate();
  EXPECT_TRUE(Until([&] { return server->m_nSubscribers == 0; }));
}

TEST_F(RequestsTest, SubscriptionsFollowTheLayerAndEndOnEitherSide) {
  importer->ImportOnUpdate("127.0.0.1", port, "rivers");
  ASSERT_TRUE(Until([&] { return importer->m_bImportingOnUpdate == 1; }));
  // The named document serves it; the document that accepted it has none.
  EXPECT_EQ(rivers->m_nSubscribers, 1);
  EXPECT_EQ(server->m_nSubscribers, 0);
  for (int step = 1; step <= 3; ++step) {
    bump_cells(rivers->m_raster, step);
    rivers->m_raster.SetModified(1);
    rivers->FirstView()->OnPaint();  // a painted change goes to the subscribers
    ASSERT_TRUE(Until([&] { return same_cells(importer->m_raster, rivers->m_raster); }));
  }
  // A send asked for on another thread is made on this one.
  bump_cells(rivers->m_raster, 4);
  std::thread([&] { rivers->SendImageToSubscribers(); }).join();
  ASSERT_TRUE(Until([&] { return same_cells(importer->m_raster, rivers->m_raster); }));
  // While a simulation holds the importer's layer, only images of its shape are taken.
  importer->m_nLockCount = 1;
  void* cells = importer->m_raster.GetData();
  bump_cells(rivers->m_raster, 5);
  rivers->SendImageToSubscribers();
  ASSERT_TRUE(Until([&] { return same_cells(importer->m_raster, rivers->m_raster); }));
  EXPECT_EQ(importer->m_raster.GetData(), cells);
  CSRaster kept;
  kept.CopyFrom(importer->m_raster);
  make_layer(rivers->m_raster, 12, 5);
  take_log();
  rivers->SendImageToSubscribers();
  std::string log;
  ASSERT_TRUE(
      Until([&] { return (log += take_log()).find("another shape") != std::string::npos; }));
  EXPECT_TRUE(same_cells(importer->m_raster, kept));
  importer->m_nLockCount = 0;
  importer->StopImportOnUpdate();
  ASSERT_TRUE(Until([&] { return rivers->m_nSubscribers == 0; }));

  // The server going away ends the subscription on the importer.
  importer->ImportOnUpdate("127.0.0.1", port, "");
  ASSERT_TRUE(Until([&] { return server->m_nSubscribers == 1; }));
  listener.reset();
  server.reset();
  EXPECT_TRUE(Until([&] { return importer->m_bImportingOnUpdate == 0; }));
  EXPECT_TRUE(Until([&] { return importer->m_exchange.GetClient() == nullptr; }));
}

TEST_F(RequestsTest, PeersThatMisbehaveChangeNothingAndStallNoOne) {
  exchange_state.limits.write_ms = 300;
  listener.reset();
  server.reset();
  server = new_doc("roads", 1000, 1000);
  Listen();
  CSRaster before;
  before.CopyFrom(server->m_raster);

  // An image nobody asked for is refused and the connection dropped.
  {
    auto peer = Peer();
    CSRaster other;
    make_layer(other, 30, 20);
    CVornMsg image;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &other;
    peer->Send(encode(image, 0));
    EXPECT_TRUE(peer->SeesEnd(reactor));
    EXPECT_TRUE(same_cells(server->m_raster, before));
  }

  // One subscriber that stops reading, one that goes away while an image is on its way, one
  // that floods pings without reading the replies, and a well-behaved importer.
  auto stalled = Peer();
  stalled->Send(simple(VORN_IMPORT_ON_UPDATE));
  auto leaving = Peer();
  leaving->Send(simple(VORN_IMPORT_ON_UPDATE, nullptr, 1));
  importer->ImportOnUpdate("127.0.0.1", port, "");
  ASSERT_TRUE(Until([&] { return server->m_nSubscribers == 3 && importer->m_bImportingOnUpdate; }));
  auto flood = Peer();
  Bytes pings;
  for (int i = 0; i < 4000; ++i) pings = cat(pings, simple(VORN_PING));
  flood->Send(pings);

  for (int step = 1; step <= 20; ++step) {
    bump_cells(server->m_raster, 1);
    const auto t0 = std::chrono::steady_clock::now();
    server->SendImageToSubscribers();
    // A send never waits for a peer, and a peer's backlog stays at the newest image.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    if (step == 2) leaving->Reset();
    reactor.RunOnce(1);
  }
  ASSERT_TRUE(Until([&] { return same_cells(importer->m_raster, server->m_raster); }));
  EXPECT_TRUE(Until([&] { return server->m_nSubscribers == 1; }));  // the importer alone
  EXPECT_EQ(g_nPendingImageSends.load(), 0);
  const std::string log = take_log();
  EXPECT_NE(log.find("took no data"), std::string::npos) << log;
  EXPECT_EQ(importer->m_bImportingOnUpdate, 1);
}

TEST_F(RequestsTest, ModelOutputWaitsForTheImporterEvery101Texts) {
  exchange_state.limits.ack_ms = 600;
  sim_set_state(SIM_RUNNING);
  char* body = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&body, &size);
  auto peer = Peer();
  peer->Send(simple(VORN_IMPORT_MODEL_DATA));
  Bytes expect = cat(simple(VORN_MODEL_DATA_STARTED), [] {
    CVornMsg m;
    m.m_nType = VORN_TEXT;
    m.m_pszText = "\nMarboData\n";
    return encode(m, 0);
  }());
  ASSERT_EQ(peer->Read(reactor, expect.size()), expect);
  ASSERT_EQ(g_nModelDataImporters.load(), 1);

  std::atomic<int> returned{0};
  static std::atomic<int> polls;
  polls = 0;
  sim_install_hooks({.poll = [] {
    ++polls;
    return sim_state.load();
  }});
  std::thread sim = Forward(100, returned, file);
  ASSERT_TRUE(Until([&] { return returned.load() == 99; }));
  // The 100th text, the 101st sent, waits for the acknowledgement, offering the engine at
  // the simulation's safe points meanwhile.
  Until([] { return false; }, 200);
  EXPECT_EQ(returned.load(), 99);
  EXPECT_GT(polls.load(), 0);
  sim_install_hooks({});
  peer->Send(simple(VORN_TEXT_ACK));
  ASSERT_TRUE(Until([&] { return returned.load() == 100; }));
  sim.join();
  // Each text arrived unchanged, in order.
  for (int i = 1; i <= 100; ++i) {
    const std::string text = "line " + std::to_string(i) + " %s%n\n";
    CVornMsg m;
    m.m_nType = VORN_TEXT;
    m.m_pszText = text.c_str();
    const Bytes want = encode(m, 0);
    ASSERT_EQ(peer->Read(reactor, want.size()), want) << i;
  }
  // "EOF\n" reaches the importer, not the file.
  forward_model_text(file, "EOF\n");
  std::fflush(file);
  EXPECT_EQ(std::string(body, size).find("EOF"), std::string::npos);
  EXPECT_EQ(std::string(body, size).substr(0, 14), "line 1 %s%n\nli");

  // Without an acknowledgement the wait ends with a stop at once, and otherwise after the
  // time limit, which drops the importer.
  returned = 0;
  sim = Forward(101, returned);  // "EOF\n" counted, the next wait is at the 100th
  ASSERT_TRUE(Until([&] { return returned.load() == 99; }));
  Until([] { return false; }, 100);
  EXPECT_EQ(returned.load(), 99);
  sim_set_state(SIM_STOPPED);
  ASSERT_TRUE(Until([&] { return returned.load() == 101; }, 500));
  sim.join();
  sim_set_state(SIM_RUNNING);
  returned = 0;
  sim = Forward(1, returned);
  EXPECT_TRUE(Until([&] { return returned.load() == 1 && g_nModelDataImporters.load() == 0; }));
  sim.join();
  EXPECT_NE(take_log().find("did not acknowledge model output within 0.6 s"), std::string::npos);
  EXPECT_TRUE(peer->SeesEnd(reactor));
  std::fclose(file);
  std::free(body);
}

TEST_F(RequestsTest, ModelDataReachesAnImportingDocumentsLogByteForByte) {
  sim_set_state(SIM_RUNNING);
  importer->ImportModelData("127.0.0.1", port, "");
  ASSERT_TRUE(Until([&] { return importer->m_bReceivingModelData == 1; }));
  // Asked again for the same server and port: nothing changes.
  CVornSocket* connection = vorn_model_data_exchange().GetClient();
  importer->ImportModelData("127.0.0.1", port, "");
  EXPECT_EQ(vorn_model_data_exchange().GetClient(), connection);

  take_log();
  std::atomic<int> returned{0};
  std::thread sim = Forward(350, returned);  // three waits, each ended by the importer
  ASSERT_TRUE(Until([&] { return returned.load() == 350; }, 20000));
  sim.join();
  std::string want = "\nMarboData\n";
  for (int i = 1; i <= 350; ++i) want += "line " + std::to_string(i) + " %s%n\n";
  std::string log;
  Until(
      [&] {
        log += take_log();
        return log.size() >= want.size() - 11;
      },
      5000);
  EXPECT_EQ("\nMarboData\n" + log, want);

  // A long text goes in chunks that the importer takes.
  const std::string lines(3000, 'x');
  const std::string text = lines + "\n" + lines + "\n";
  returned = 0;
  std::thread one([&] {
    forward_model_text(nullptr, text.c_str());
    returned = 1;
  });
  ASSERT_TRUE(Until([&] { return returned.load() == 1; }));
  one.join();
  log.clear();
  Until(
      [&] {
        log += take_log();
        return log.size() >= text.size();
      },
      5000);
  EXPECT_EQ(log, text);

  importer->StopImportModelData();
  EXPECT_TRUE(Until([&] { return g_nModelDataImporters.load() == 0; }));
}

}  // namespace

// A layer with no-data cells crosses as it is: both instances save the same file.
TEST_F(RequestsTest, AnImportedLayerKeepsItsNoDataCellsAndSavesTheSameFile) {
  const std::string in = "nodata_in.asc", served = "nodata_served.asc", imported = "nodata_imported.asc";
  {
    std::FILE* f = std::fopen(in.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("ncols 4\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n"
               "1 2 3 -9999\n4 -9999 6 7\n8 9 10 11\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(server->m_raster.ReadFile(in.c_str(), 1.0f), 1);
  ASSERT_EQ(server->m_raster.HasNoDataCells(), 1);
  importer->ImportSingle("127.0.0.1", port, "");
  ASSERT_TRUE(Until([&] { return same_cells(importer->m_raster, server->m_raster); }));
  EXPECT_EQ(importer->m_raster.HasNoDataCells(), 1);
  EXPECT_EQ(importer->m_raster.GetMin(), server->m_raster.GetMin());
  EXPECT_EQ(importer->m_raster.GetMax(), server->m_raster.GetMax());
  ASSERT_EQ(server->m_raster.WriteFile(served.c_str(), 3, 0), 1);
  ASSERT_EQ(importer->m_raster.WriteFile(imported.c_str(), 3, 0), 1);
  auto bytes = [](const std::string& path) {
    std::string b;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      for (int c; (c = std::fgetc(f)) != EOF;) b += static_cast<char>(c);
      std::fclose(f);
    }
    return b;
  };
  EXPECT_FALSE(bytes(served).empty());
  EXPECT_EQ(bytes(imported), bytes(served));
  EXPECT_NE(bytes(served).find(" 1 2 3 -1\n 4 -1 6 7"), std::string::npos) << bytes(served);
  for (const std::string& p : {in, served, imported}) std::remove(p.c_str());
}

// Requests pipelined by a peer that reads nothing while the served layer changes (as in a run):
// the connection's queue stays within its bound and the peer goes with one report.
TEST_F(RequestsTest, PipelinedImportsOfAChangingLayerStayWithinTheQueueBound) {
  exchange_state.limits.max_queued_bytes = size_t{2} << 20;
  make_layer(server->m_raster, 300, 300);
  auto peer = Peer();
  const int one = 1;
  ::setsockopt(peer->fd, SOL_SOCKET, SO_RCVBUF, &one, sizeof one);
  const Bytes request = simple(VORN_IMPORT);
  size_t most = 0;
  bool dropped = false;
  for (int round = 0; round < 200 && !dropped; ++round) {
    Bytes burst;
    for (int i = 0; i < 20; ++i) burst = cat(burst, request);
    if (::send(peer->fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) break;
    bump_cells(server->m_raster, 1);
    reactor.RunOnce(1);
    for (CVornSocket* s : server->m_exchange.OwnedSockets()) most = std::max(most, s->PendingOutput());
    dropped = server->m_exchange.SocketCount() == 0;
  }
  EXPECT_TRUE(Until([&] { return server->m_exchange.SocketCount() == 0; }));
  EXPECT_LE(most, exchange_state.limits.max_queued_bytes);
  const std::string log = take_log();
  size_t reports = 0;
  for (size_t at = log.find("did not take what it was sent"); at != std::string::npos;
       at = log.find("did not take what it was sent", at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << log;
}

// A server whose queue is full takes no connection (as a host that drops packets): the request
// and a scan are given up at the connect limit, each with a report that names the server and
// the port, while this instance's own server goes on serving.
TEST_F(RequestsTest, AServerThatTakesNoConnectionIsNamedWhenTheRequestIsGivenUp) {
  exchange_state.limits.connect_ms = 300;
  sockaddr_in a{};
  std::vector<int> held;  // the rest of the scan
  const int full = scan_listener(0, a, 9, &held);
  ASSERT_GE(full, 0) << "no loopback port with nine free ports after it";
  std::vector<int> queued;  // attempts that fill the queue, never waited for
  for (int i = 0; i < 4; ++i) {
    queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(queued.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int full_port = ntohs(a.sin_port);
  const std::string named = "Exchange server 127.0.0.1 port " + std::to_string(full_port) +
                            " did not accept the connection within 0.3 s";
  struct Case {
    const char* what;
    std::function<void()> request;
    std::string report;
  };
  const Case cases[] = {
      {"single import", [&] { importer->ImportSingle("127.0.0.1", full_port, ""); },
       named + "\nMarbo Error : Connecting to server"},
      // The other nine ports of the scan are closed: refused, and passed over.
      {"scan", [&] { importer->ScanPorts("127.0.0.1", full_port); },
       "Exchange server 127.0.0.1 did not accept the connection within 0.3 s on port " +
           std::to_string(full_port)},
  };
  std::vector<std::unique_ptr<RawPeer>> others;  // kept: a peer closed unread is an error
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->m_replyStrings.clear();
    notices.clear();
    c.request();
    // The request returned with the attempt still running; the own server answers meanwhile.
    others.push_back(Peer());
    others.back()->Send(simple(VORN_PING));
    EXPECT_TRUE(Until([&] { return !server->m_replyStrings.empty(); }));
    ASSERT_TRUE(Until([&] { return importer->m_exchange.SocketCount() == 0; }));
    const std::string log = take_log();
    if (log.empty()) GTEST_SKIP() << "this system queued the connection all the same";
    EXPECT_EQ(log, "Marbo Error : " + c.report + "\n");
  }
  ::close(full);
  for (int fd : queued) ::close(fd);
  for (int fd : held) ::close(fd);
}

namespace {

// 256 peers that each subscribe and then stay silent (a document that does not change sends
// them nothing) hold only part of the places: the subscriptions past that part are refused,
// and a good peer is still served.
TEST_F(RequestsTest, IdleSubscriptionsLeaveRoomForANewPeer) {
  const int most = exchange_state.limits.max_subscribed;
  ASSERT_LT(most, exchange_state.limits.max_served);
  std::vector<std::unique_ptr<RawPeer>> subscribers;
  for (int i = 0; i < 256; ++i) {
    subscribers.push_back(std::make_unique<RawPeer>(port));
    ASSERT_GE(subscribers.back()->fd, 0);
    subscribers.back()->Send(cat(kHello, simple(VORN_IMPORT_ON_UPDATE)));
    reactor.RunOnce(0);
  }
  ASSERT_TRUE(Until([&] {
    return server->m_nSubscribers == most &&
           server->m_exchange.SocketCount() == static_cast<size_t>(most);
  }));
  // Reported once for the host, however many were refused.
  const std::string log = take_log();
  const std::string tail = " asked to subscribe while " + std::to_string(most) +
                           " subscriptions were held; connection dropped\n";
  EXPECT_EQ(log.rfind("Marbo Error : Exchange peer 127.0.0.1:", 0), 0u) << log;
  EXPECT_EQ(log.find(tail), log.size() - tail.size()) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  auto good = Peer();
  good->Send(simple(VORN_PING));
  EXPECT_EQ(good->Read(reactor, 5).size(), 5u);  // the start of the ping reply
  // The subscriptions that were taken stay.
  EXPECT_EQ(server->m_nSubscribers, most);
  auto open_after_reading = [](const auto& p) {  // what came is read, then is the end there?
    uint8_t buf[256];
    ssize_t r;
    while ((r = ::recv(p->fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {}
    return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  };
  EXPECT_EQ(std::count_if(subscribers.begin(), subscribers.end(), open_after_reading), most);
  subscribers.clear();
  EXPECT_TRUE(Until([&] { return server->m_nSubscribers == 0; }));
}

// Peers that ask for a layer and read nothing share the bytes stored for one version of it;
// a changed layer is stored once more.
TEST_F(RequestsTest, ImportRequestsOfOneLayerVersionShareOneStoredImage) {
  CVornMsg image;
  ServeLayerOf(1000, 1000, &image);
  const size_t size = encode(image, 0).size();
  auto ask = [&](std::vector<std::unique_ptr<RawPeer>>& peers, int n) {
    for (int i = 0; i < n; ++i) {
      peers.push_back(std::make_unique<RawPeer>(port));
      ASSERT_GE(peers.back()->fd, 0);
      const int one = 1;
      ::setsockopt(peers.back()->fd, SOL_SOCKET, SO_RCVBUF, &one, sizeof one);
      peers.back()->Send(cat(kHello, simple(VORN_IMPORT)));
      reactor.RunOnce(0);  // accepted before the backlog fills, its request not yet read
      // The system takes little of an image off the server's hands, so that most of it waits.
      const int small = 4096;
      for (CVornSocket* s : server->m_exchange.OwnedSockets())
        ::setsockopt(s->GetFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
  };
  auto waiting = [&] {
    size_t n = 0, bytes = 0;
    for (CVornSocket* s : server->m_exchange.OwnedSockets()) {
      n += s->PendingOutput() > 0;
      bytes += s->PendingOutput();
    }
    return std::make_pair(n, bytes);
  };
  std::vector<std::unique_ptr<RawPeer>> peers;
  ask(peers, 64);
  ASSERT_TRUE(Until([&] { return waiting().first == 64; }));
  EXPECT_GT(waiting().second, 16 * size);  // each peer has most of an image to come
  EXPECT_EQ(server->m_exchange.StoredOutputBytes(), size);
  bump_cells(server->m_raster, 3);
  ask(peers, 8);
  ASSERT_TRUE(Until([&] { return waiting().first == 72; }));
  EXPECT_EQ(server->m_exchange.StoredOutputBytes(), 2 * size);
  EXPECT_EQ(take_log(), "");
  peers.clear();
  EXPECT_TRUE(Until([&] { return server->m_exchange.SocketCount() == 0; }));
  EXPECT_EQ(server->m_exchange.StoredOutputBytes(), 0u);
}

// A stored image shared with a peer still reading it is compared with the layer as it leaves
// for the next peer: a layer changed near its end (after the pieces that left) goes to that
// peer as it is now, a peer asking for that version shares its bytes, and each gets the
// version it asked for.
TEST_F(RequestsTest, APeerAskingAfterTheLayerChangedGetsItAsItIsNow) {
  CVornMsg image;
  ServeLayerOf(1000, 1000, &image);
  auto ask = [&](RawPeer& peer, int buffer) {
    ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    peer.Send(cat(kHello, simple(VORN_IMPORT)));
    reactor.RunOnce(0);  // accepted, its request not yet read
    const int small = 16384;  // most of an image waits
    for (CVornSocket* s : server->m_exchange.OwnedSockets())
      ::setsockopt(s->GetFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const size_t sockets = server->m_exchange.SocketCount();
    ASSERT_TRUE(Until([&] {
      for (CVornSocket* s : server->m_exchange.OwnedSockets())
        if (s->PendingOutput() == 0) return false;
      return server->m_exchange.SocketCount() == sockets;
    }));
  };
  const Bytes first = cat(kHello, encode(image, 0));
  RawPeer a(port);
  ask(a, 65536);
  ASSERT_EQ(server->m_exchange.StoredOutputBytes(), first.size() - kHello.size());
  int16_t* cells = static_cast<int16_t*>(server->m_raster.GetData());
  cells[server->m_raster.GetElementCount() - 2] += 1;
  const Bytes second = cat(kHello, encode(image, 0));
  RawPeer b(port);
  ask(b, 65536);
  RawPeer c(port);
  ask(c, 65536);
  EXPECT_EQ(server->m_exchange.StoredOutputBytes(), 2 * (first.size() - kHello.size()));
  bump_cells(server->m_raster, 1);  // after all were answered
  for (RawPeer* p : {&b, &c}) {
    const Bytes got = p->Read(reactor, second.size(), 30000);
    EXPECT_TRUE(got == second);
  }
  const Bytes got_a = a.Read(reactor, first.size(), 60000);
  EXPECT_TRUE(got_a == first);
  EXPECT_EQ(take_log(), "");
}

// An image the connection does not take at once is stored whole for the requests that follow
// while more of it leaves from the layer: a peer reading all along gets each version of the
// layer as it was when it asked, though the layer changes before the bytes are read.
TEST_F(RequestsTest, APeerReadingAllAlongGetsEachVersionItAskedFor) {
  CVornMsg image;
  ServeLayerOf(2000, 2000, &image);  // 8 MB an image, many stored pieces
  RawPeer peer(port);
  ASSERT_GE(peer.fd, 0);
  const int receive = 262144;
  ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
  for (int round = 1; round <= 3; ++round) {
    const Bytes hello = round == 1 ? kHello : Bytes{};
    const Bytes expected = cat(hello, encode(image, 0));
    Bytes got;
    std::atomic<bool> read{false};
    std::thread reader([&] {
      uint8_t buf[65536];
      while (got.size() < expected.size()) {
        const ssize_t r =
            ::recv(peer.fd, buf, std::min(sizeof buf, expected.size() - got.size()), 0);
        if (r <= 0) break;
        got.insert(got.end(), buf, buf + r);
      }
      read = true;
    });
    peer.Send(cat(hello, simple(VORN_IMPORT)));
    if (round == 1) {
      reactor.RunOnce(0);  // accepted, its request not yet read
      const int small = 65536;
      for (CVornSocket* s : server->m_exchange.OwnedSockets())
        ::setsockopt(s->GetFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    const bool answered = Until([&] {
      const std::vector<CVornSocket*> sockets = server->m_exchange.OwnedSockets();
      return read || (!sockets.empty() && sockets.front()->PendingOutput() > 0);
    });
    bump_cells(server->m_raster, 1);  // after the request was answered
    if (!answered || !Until([&] { return read.load(); }, 30000))
      ::shutdown(peer.fd, SHUT_RDWR);  // the reader stops
    reader.join();
    ASSERT_TRUE(answered);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "round " << round;
  }
  EXPECT_EQ(take_log(), "");
}

// A peer asking again while the image it asked for before still waits gets both in turn,
// though the layer changed between: the second is stored behind the first.
TEST_F(RequestsTest, ASecondRequestBehindWaitingOutputGetsItsImageInTurn) {
  CVornMsg image;
  ServeLayerOf(1000, 1000, &image);
  RawPeer peer(port);
  ASSERT_GE(peer.fd, 0);
  const int receive = 65536;
  ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
  const Bytes first = cat(kHello, encode(image, 0));
  peer.Send(cat(kHello, simple(VORN_IMPORT)));
  reactor.RunOnce(0);  // accepted, its request not yet read
  const int small = 16384;
  for (CVornSocket* s : server->m_exchange.OwnedSockets())
    ::setsockopt(s->GetFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ASSERT_TRUE(Until([&] {
    const std::vector<CVornSocket*> sockets = server->m_exchange.OwnedSockets();
    return !sockets.empty() && sockets.front()->PendingOutput() > 0;
  }));
  bump_cells(server->m_raster, 1);
  const Bytes second = encode(image, 0);
  const Bytes expected = cat(first, second);
  Bytes got;
  std::atomic<bool> read{false};
  std::thread reader([&] {  // reads all along, so that the connection takes more at any time
    uint8_t buf[65536];
    while (got.size() < expected.size()) {
      const ssize_t r = ::recv(peer.fd, buf, std::min(sizeof buf, expected.size() - got.size()), 0);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    read = true;
  });
  peer.Send(simple(VORN_IMPORT));
  if (!Until([&] { return read.load(); }, 30000)) ::shutdown(peer.fd, SHUT_RDWR);
  reader.join();
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(take_log(), "");
}

}  // namespace
