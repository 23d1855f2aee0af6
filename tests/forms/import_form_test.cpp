// The exchange dialogs' forms against two loopback end points in one process: a serving
// document that listens on 127.0.0.1 in the scanned range, and the importing document the
// dialog works for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_state.h"
#include "exchange/vorn_doc.h"
#include "forms/forms_state.h"
#include "forms/import_form.h"
#include "tests/exchange/exchange_test_util.h"
#include "tests/exchange/vorn_doc_util.h"
#include "tests/runtime/log_capture.h"

using namespace xtest;

namespace {

// The dialog's controls: Show puts the form's fields in, the test types over them, Read takes
// them out.
struct FakeImportView : ImportDataView {
  void Show(const ImportFields& f) override {
    controls = f;
    ++shown;
  }
  ImportFields Read() const override { return controls; }
  void SetWaitCursor(bool wait) override { cursor.push_back(wait); }
  void Close() override { closed = true; }
  int PortIndex(const std::string& entry) const {
    for (size_t i = 0; i < controls.ports.size(); ++i)
      if (controls.ports[i] == entry) return static_cast<int>(i);
    return -1;
  }
  int DocumentIndex(const std::string& name) const {
    for (size_t i = 0; i < controls.documents.size(); ++i)
      if (controls.documents[i] == name) return static_cast<int>(i);
    return -1;
  }
  ImportFields controls;
  int shown = 0;
  std::vector<bool> cursor;
  bool closed = false;
};

class ImportFormTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    exchange_reset_state();
    forms_reset_state();
    set_message_box_sink([this](const char* text, int) {
      notices.emplace_back(text);
      return 1;
    });
    vorn_set_reactor(&reactor);
    roads = new_doc("roads", 30, 20);
    rivers = new_doc("Rivers", 7, 9);
    importer = new_doc("imported");
  }
  void TearDown() override {
    form.reset();
    listener.reset();
    importer.reset();
    rivers.reset();
    roads.reset();
    reactor.RunOnce(0);
    exchange_reset_state();
    forms_reset_state();
    LogCaptureTest::TearDown();
  }
  // The serving documents' own listener on the first free port of the scanned range, from 1103
  // (not g_pListeningSocket: the importer would take it for this instance). False when every
  // port of the range is taken.
  bool ListenInScanRange() {
    for (int i = 0; i < 10; ++i) {
      const int p = 1100 + (3 + i) % 10;
      auto l = std::make_unique<CListeningSocket>(reactor, &roads->m_exchange);
      if (l->Open(p, "127.0.0.1")) {
        listener = std::move(l);
        port = p;
        return true;
      }
    }
    return false;
  }
  void Open(CVornDoc* doc) {
    form = std::make_unique<ImportDataForm>(doc, view);
    form->OnInitDialog();
  }
  // Types the server and port, and takes the kind.
  void Type(const std::string& server, const std::string& typedPort, int kind = kImportSingle) {
    view.controls.server = server;
    view.controls.port = typedPort;
    view.controls.kind = kind;
  }
  bool Until(const std::function<bool()>& done, int limit_ms = 5000) {
    return reactor.RunUntil(done, limit_ms);
  }

  PollReactor reactor;
  FakeImportView view;
  std::vector<std::string> notices;
  std::unique_ptr<CVornDoc> roads, rivers, importer;
  std::unique_ptr<CListeningSocket> listener;
  std::unique_ptr<ImportDataForm> form;
  int port = 0;
};

}  // namespace

TEST(ImportFormText, PortsAreReadFromEditsAndFromScanEntries) {
  struct Case {
    const char* text;
    int edit;   // import_read_port: the port, 0 when refused
    int entry;  // import_entry_port
  } cases[] = {
      {"1103", 1103, 0},
      {" 65535 ", 65535, 0},
      {"0", 0, 0},
      {"65536", 0, 0},
      {"99999", 0, 0},
      {"-5", 0, 0},
      {"11a", 0, 0},
      {"", 0, 0},
      {"marbo (1103)", 0, 1103},
      {"marbo", 0, 0},                     // this instance's own entry
      {"odd (name) (1105)", 0, 1105},      // the peer's name holds " ("
      {"marbo (1103", 0, 0},               // no closing parenthesis
      {"marbo (1103) x", 0, 0},
      {"marbo (0)", 0, 0},
      {"marbo (70000)", 0, 0},
      {"marbo ()", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int p = 0;
    EXPECT_EQ(import_read_port(c.text, &p) ? p : 0, c.edit);
    EXPECT_EQ(import_entry_port(c.text), c.entry);
  }
}

TEST_F(ImportFormTest, FirstDialogShowsTheHostAnd1100AndTheNextOneWhatWasTyped) {
  Open(importer.get());
  EXPECT_EQ(view.controls.server, importer->m_exchange.GetHostName());
  EXPECT_EQ(view.controls.port, "1100");
  EXPECT_EQ(view.controls.kind, kImportSingle);
  EXPECT_EQ(view.controls.specifiedPort, 1);
  EXPECT_EQ(view.controls.currentlyActive, 1);
  EXPECT_TRUE(view.controls.enabled);
  EXPECT_EQ(g_pImportDlg, form.get());

  Type("127.0.0.1", "1107");
  view.controls.synchronous = 1;
  form->OnSpecifiedPort();
  form->OnCancel();
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(g_pImportDlg, nullptr);
  form.reset();

  FakeImportView second;
  ImportDataForm again(importer.get(), second);
  again.OnInitDialog();
  EXPECT_EQ(second.controls.server, "127.0.0.1");
  EXPECT_EQ(second.controls.port, "1107");
  EXPECT_EQ(second.controls.synchronous, 1);  // the document keeps its own choice
}

TEST_F(ImportFormTest, ScanListsThePeerAndItsEntryGivesThePortAndItsDocuments) {
  if (!ListenInScanRange()) GTEST_SKIP() << "every port from 1100 to 1109 is taken";
  const std::string entry = "marbo (" + std::to_string(port) + ")";
  Open(importer.get());
  Type("127.0.0.1", "1100");
  form->OnPortsOnServer();
  EXPECT_EQ(view.cursor, (std::vector<bool>{true, false}));
  EXPECT_EQ(view.controls.specifiedPort, 0);
  ASSERT_TRUE(Until([&] { return view.PortIndex(entry) >= 0; })) << "no entry " << entry;
  EXPECT_TRUE(Until([&] { return roads->m_exchange.SocketCount() == 0; }));

  // Choosing the entry selects its port; "Documents at Port" fills that entry's list.
  view.controls.portSel = view.PortIndex(entry);
  form->OnSelchangePort();
  EXPECT_EQ(form->Port(), port);
  EXPECT_EQ(view.controls.specifiedPort, 0);
  EXPECT_EQ(view.controls.port, "1100");  // the typed port stays as typed
  form->OnDocumentsAtPort();
  EXPECT_EQ(view.controls.currentlyActive, 0);
  ASSERT_TRUE(Until([&] { return view.controls.documents.size() == 3; }));
  // Sorted as the list shows them, without regard to case.
  EXPECT_EQ(view.controls.documents, (std::vector<std::string>{"imported", "Rivers", "roads"}));

  // A named document, then the server's active one (the empty name).
  view.controls.docSel = view.DocumentIndex("Rivers");
  form->OnSelchangeDocument();
  form->OnImport();
  ASSERT_TRUE(Until([&] { return same_cells(importer->m_raster, rivers->m_raster); }));
  view.controls.currentlyActive = 1;
  form->OnImport();
  ASSERT_TRUE(Until([&] { return same_cells(importer->m_raster, roads->m_raster); }));

  // "Specified Port" goes back to the typed port and the dialog's own list.
  form->OnSpecifiedPort();
  EXPECT_EQ(form->Port(), 1100);
  EXPECT_TRUE(view.controls.documents.empty());
  // A new scan forgets the lists of the old one.
  view.controls.portSel = view.PortIndex(entry);
  form->OnSelchangePort();
  form->OnPortsOnServer();
  ASSERT_TRUE(Until([&] { return view.PortIndex(entry) >= 0; }));
  view.controls.portSel = view.PortIndex(entry);
  form->OnSelchangePort();
  EXPECT_TRUE(view.controls.documents.empty());
}

TEST_F(ImportFormTest, ImportOnUpdateFollowsEachChangeUntilCancel) {
  if (!ListenInScanRange()) GTEST_SKIP() << "every port from 1100 to 1109 is taken";
  Open(importer.get());
  // Asynchronous: in one process the server's wait for an acknowledgement would hold back the
  // importer's own (the count of images awaiting one is per instance).
  Type("127.0.0.1", std::to_string(port), kImportOnUpdate);
  form->OnImport();
  EXPECT_EQ(importer->m_bImportOnUpdate, 1);
  ASSERT_TRUE(Until([&] { return roads->m_nSubscribers == 1 && importer->m_bImportingOnUpdate; }));
  for (int change = 1; change <= 3; ++change) {
    SCOPED_TRACE(change);
    bump_cells(roads->m_raster, 11);
    roads->SendImageToSubscribers();
    ASSERT_TRUE(Until([&] {
      return same_cells(importer->m_raster, roads->m_raster) && g_nPendingImageSends.load() == 0;
    }));
  }
  // Cancel tells the server and returns the kind to a single import.
  form->OnCancel();
  EXPECT_EQ(importer->m_bImportOnUpdate, 0);
  EXPECT_EQ(importer->m_bImportingOnUpdate, 0);
  EXPECT_TRUE(Until([&] { return roads->m_nSubscribers == 0; }));
  FakeImportView next;
  ImportDataForm again(importer.get(), next);
  again.OnInitDialog();
  EXPECT_EQ(next.controls.kind, kImportSingle);

  // Cancel before the server has answered the subscription: it ends at once, and the server
  // lets the connection go.
  next.controls.server = "127.0.0.1";
  next.controls.port = std::to_string(port);
  next.controls.kind = kImportOnUpdate;
  again.OnImport();
  again.OnCancel();
  EXPECT_EQ(importer->m_exchange.GetClient(), nullptr);
  EXPECT_EQ(importer->m_exchange.SocketCount(), 0u);
  EXPECT_TRUE(Until([&] { return roads->m_exchange.SocketCount() == 0; }));
  EXPECT_EQ(roads->m_nSubscribers, 0);
  EXPECT_EQ(importer->m_bImportingOnUpdate, 0);
}

TEST_F(ImportFormTest, ModelDataImportStartsAndCancelEndsIt) {
  if (!ListenInScanRange()) GTEST_SKIP() << "every port from 1100 to 1109 is taken";
  Open(importer.get());
  Type("127.0.0.1", std::to_string(port), kImportModelData);
  form->OnImport();
  ASSERT_TRUE(Until([&] { return importer->m_bReceivingModelData == 1; }));
  EXPECT_EQ(g_nModelDataImporters.load(), 1);
  form->OnCancel();
  EXPECT_EQ(importer->m_bReceivingModelData, 0);
  EXPECT_EQ(importer->m_bImportModelData, 0);
  EXPECT_TRUE(Until([&] { return g_nModelDataImporters.load() == 0; }));
}

TEST_F(ImportFormTest, RefusedInputAndALostDocumentLeaveEverythingAsItWas) {
  if (!ListenInScanRange()) GTEST_SKIP() << "every port from 1100 to 1109 is taken";
  Open(importer.get());
  for (const char* bad : {"99999", "0", "12x", ""}) {
    SCOPED_TRACE(bad);
    Type("127.0.0.1", bad);
    take_log();
    form->OnImport();
    form->OnTestServer();
    EXPECT_NE(take_log().find("Invalid port"), std::string::npos);
    EXPECT_EQ(importer->m_exchange.GetClient(), nullptr);
    EXPECT_EQ(g_nImportPort, 1100);
  }
  notices.clear();
  // The activation retargets the dialog; closing its document leaves it without one.
  form->SetDocument(rivers.get());
  EXPECT_EQ(form->Document(), rivers.get());
  rivers.reset();
  EXPECT_EQ(form->Document(), nullptr);
  EXPECT_FALSE(view.controls.enabled);
  Type("127.0.0.1", std::to_string(port));
  form->OnImport();
  form->OnPortsOnServer();
  form->OnDocumentsAtPort();
  form->OnTestServer();
  reactor.RunOnce(20);
  EXPECT_EQ(roads->m_exchange.SocketCount(), 0u);
  EXPECT_TRUE(notices.empty());
  form->OnCancel();
  EXPECT_TRUE(view.closed);
}

TEST_F(ImportFormTest, ServerPortProposesTheListeningPortAndListensOnOK) {
  EXPECT_EQ(ServerPortForm(*roads).OnInitDialog(), "1100");
  // Wrong entries keep the dialog open and change nothing.
  ServerPortForm refused(*roads);
  for (const auto& [p, address] : std::vector<std::pair<std::string, std::string>>{
           {"99999", ""}, {"0", ""}, {"", ""}, {"1100", "localhost"}, {"1100", "300.1.1.1"}}) {
    SCOPED_TRACE(p + " " + address);
    EXPECT_FALSE(refused.Check(p, address));
    EXPECT_EQ(refused.OnOK(p, address), 0);
    EXPECT_EQ(g_pListeningSocket, nullptr);
  }

  // Listening on a free loopback port: the next dialog proposes it.
  int free = 0;
  {
    CListeningSocket probe(reactor, nullptr);
    ASSERT_EQ(probe.Open(0, "127.0.0.1"), 1);
    free = probe.GetPort();
  }
  ServerPortForm ok(*roads);
  ASSERT_EQ(ok.OnOK(std::to_string(free), "127.0.0.1"), 1);
  ASSERT_NE(g_pListeningSocket, nullptr);
  EXPECT_EQ(g_pListeningSocket->GetPort(), free);
  EXPECT_EQ(forms_state.import.server_address, "127.0.0.1");
  ServerPortForm next(*roads);
  EXPECT_EQ(next.OnInitDialog(), std::to_string(free));
  // OK on the same port makes the socket anew.
  EXPECT_EQ(next.OnOK(next.OnReset(), "127.0.0.1"), 1);
  EXPECT_EQ(g_pListeningSocket->GetPort(), free);
  RawPeer peer(free);
  EXPECT_GE(peer.fd, 0);

  // A port that another socket holds: reported, and no listening socket afterwards.
  CListeningSocket holder(reactor, nullptr);
  ASSERT_EQ(holder.Open(0, "127.0.0.1"), 1);
  take_log();
  EXPECT_EQ(next.OnOK(std::to_string(holder.GetPort()), "127.0.0.1"), 0);
  EXPECT_EQ(g_pListeningSocket, nullptr);
  EXPECT_NE(take_log().find("Starting listening socket"), std::string::npos);
  EXPECT_EQ(ServerPortForm(*roads).OnInitDialog(), "1100");
}

namespace {

// A server that answers a single import with part of a large layer and then pauses: Cancel
// ends the request at once, lets go of what had arrived and tells the server.
TEST_F(ImportFormTest, CancelEndsAnImportWhoseAnswerIsStillArriving) {
  sockaddr_in a{};
  const int fake = plain_listener(5, a);
  ASSERT_GE(fake, 0);
  Open(importer.get());
  Type("127.0.0.1", std::to_string(ntohs(a.sin_port)));
  form->OnImport();
  pollfd p{fake, POLLIN, 0};
  ASSERT_TRUE(Until([&] { return ::poll(&p, 1, 0) == 1; }));
  RawPeer srv(::accept4(fake, nullptr, nullptr, SOCK_CLOEXEC), true);
  Bytes part = cat(kHello, float64_layer_header(46340, 46340));
  part.resize(part.size() + (size_t{8} << 20), 0);
  ASSERT_TRUE(send_running(reactor, srv.fd, part));
  ASSERT_TRUE(Until([&] { return exchange_state.input.held >= part.size(); }));
  form->OnCancel();
  EXPECT_EQ(exchange_state.input.held, 0u);
  EXPECT_EQ(importer->m_exchange.GetClient(), nullptr);
  EXPECT_EQ(importer->m_exchange.SocketCount(), 0u);
  EXPECT_TRUE(srv.SeesEnd(reactor));
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(take_log(), "");
  ::close(fake);
}

}  // namespace
