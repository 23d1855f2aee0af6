// The exchange document base: its life in the document table, renaming, finding by name, the
// listening socket that follows the active document, and the views' paint-time sends.
#include "exchange/vorn_doc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_state.h"
#include "tests/exchange/exchange_test_util.h"
#include "tests/runtime/log_capture.h"

using namespace xtest;

namespace {

// A document that counts its sends and takes every update request as a subscription.
struct Doc : CVornDoc {
  // Raised in place of a real send, so a test can tell how often a paint led to one.
  int sends = 0;
  void SendImageToSubscribers() override { ++sends; }
  void OnUpdateRequest(CVornSocket* socket, int) override {
    // The count is raised by hand beside the subscriber list, and a test waits for it to reach 1
    // before it destroys the document.
    m_exchange.AddSubscriber(socket);
    ++m_nSubscribers;
  }
};

// Title and view come before OnNewDocument, so the document enters the table under its name and
// its first update finds a view to bind. The check is an EXPECT because an ASSERT can't be used in
// a function that returns a value.
std::unique_ptr<Doc> new_doc(const std::string& title) {
  auto d = std::make_unique<Doc>();
  d->SetTitle(title);
  d->AddView();
  EXPECT_EQ(d->OnNewDocument(), 1);
  return d;
}

// Gives each test a reactor of its own and collects message box texts in boxes instead of showing
// them.
class VornDocTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    vorn_set_reactor(&reactor);
    set_message_box_sink([this](const char* text, int) {
      boxes.emplace_back(text);
      return 1;
    });
  }
  void TearDown() override {
    // Runs after a test's local documents are gone but while the reactor member still lives, since
    // members are destroyed only after TearDown.
    exchange_reset_state();
    LogCaptureTest::TearDown();
  }
  PollReactor reactor;
  std::vector<std::string> boxes;
};

TEST_F(VornDocTest, NewDocumentsEnterTheTableAndLeaveIt) {
  // Counts are compared with this starting value, not with zero.
  const int before = g_nVornDocs;
  {
    auto a = new_doc("Marbo1");
    EXPECT_EQ(g_nVornDocs, before + 1);
    EXPECT_EQ(g_strAppName, "marbo");
    EXPECT_EQ(find_document_by_name("Marbo1"), a.get());
    const CSRaster& r = a->m_raster;
    EXPECT_EQ(r.GetRows(), 100u);
    EXPECT_EQ(r.GetCols(), 100u);
    EXPECT_EQ(r.GetCellType(), RASTER_INT8);
    EXPECT_EQ(r.GetMin(), 0);
    EXPECT_EQ(r.GetMax(), 0);
    EXPECT_EQ(a->m_bUpdateViews, 1);
    // The first update bound the view to the layer.
    EXPECT_EQ(a->FirstView()->m_pRaster, &a->m_raster);
  }
  EXPECT_EQ(g_nVornDocs, before);
  EXPECT_EQ(find_document_by_name("Marbo1"), nullptr);
}

// Each case renames a fresh document. The new name replaces what follows the last slash or
// backslash, extension included: "/d/m/roads.asc" with "r2" gives "/d/m/r2". A taken or empty name
// returns 0 and leaves path and title as they were.
TEST_F(VornDocTest, RenameKeepsTheFolderAndRefusesATakenName) {
  struct Case {
    const char* path;
    const char* name;
    int result;
    const char* path_after;
    const char* title_after;
  } cases[] = {
      {"/d/m/roads.asc", "r2", 1, "/d/m/r2", "r2"},
      {"C:\\maps\\roads.asc", "r2", 1, "C:\\maps\\r2", "r2"},
      {"roads", "r2", 1, "r2", "r2"},
      {"/d/m/roads.asc", "other", 0, "/d/m/roads.asc", "doc"},
      {"/d/m/roads.asc", "doc", 1, "/d/m/doc", "doc"},  // its own name
      {"/d/m/roads.asc", "", 0, "/d/m/roads.asc", "doc"},
  };
  // Lives through the whole loop, so the name "other" is taken in every case.
  auto other = new_doc("other");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " -> " + c.name);
    boxes.clear();
    // Destroyed at the end of each pass, which frees the name "doc" for the next one.
    auto d = new_doc("doc");
    d->SetPathName(c.path, false);
    // Set again after the path, so that the case starts from "doc" whatever SetPathName does to
    // the title.
    d->SetTitle("doc");
    EXPECT_EQ(d->Rename(c.name), c.result);
    EXPECT_EQ(d->GetPathName(), c.path_after);
    EXPECT_EQ(d->GetTitle(), c.title_after);
    // The table must follow the title: the new name after a rename, the old one after a refusal.
    EXPECT_EQ(CVornDoc::FindDocument(std::string(c.title_after)), d.get());
    if (std::string(c.name) == "other") {
      EXPECT_EQ(boxes, std::vector<std::string>{"Cannot have two windows with the same name!"});
    }
  }
}

TEST_F(VornDocTest, FindDocumentIsExact) {
  auto a = new_doc("roads");
  auto b = new_doc("rivers");
  EXPECT_EQ(CVornDoc::FindDocument(std::string("roads")), a.get());
  EXPECT_EQ(CVornDoc::FindDocument(std::string("Roads")), nullptr);
  // An empty name is not the last document here.
  EXPECT_EQ(CVornDoc::FindDocument(std::string("")), nullptr);
  auto unnamed = new_doc("");
  EXPECT_EQ(CVornDoc::FindDocument(std::string("")), unnamed.get());
  // The cast picks the virtual that takes a C string, the one an exchange calls through its owner,
  // rather than the static overload for std::string.
  EXPECT_EQ(static_cast<ExchangeOwner*>(a.get())->FindDocument("rivers"), b.get());
}

TEST_F(VornDocTest, ListeningSocketFollowsActivationAndGoesWithTheLastDocument) {
  auto a = new_doc("a");
  auto b = new_doc("b");
  // Held by the global pointer and never deleted here: the end of the last document sets the
  // pointer to null. It starts with no owner, so activation has to supply one.
  g_pListeningSocket = new CListeningSocket(reactor, nullptr);
  // Port 0 lets the system choose a free port.
  ASSERT_EQ(g_pListeningSocket->Open(0, "127.0.0.1"), 1);
  b->FirstView()->OnActivateView(1);
  EXPECT_EQ(g_pListeningSocket->GetOwner(), &b->m_exchange);
  b->FirstView()->OnActivateView(0);  // deactivation leaves the owner
  EXPECT_EQ(g_pListeningSocket->GetOwner(), &b->m_exchange);
  a->FirstView()->OnActivateView(1);
  EXPECT_EQ(g_pListeningSocket->GetOwner(), &a->m_exchange);
  // The active document goes: nobody serves until another is activated.
  a.reset();
  ASSERT_NE(g_pListeningSocket, nullptr);
  EXPECT_EQ(g_pListeningSocket->GetOwner(), nullptr);
  b.reset();
  EXPECT_EQ(g_pListeningSocket, nullptr);
}

TEST_F(VornDocTest, SubscribersHearThatUpdatesStopWhenTheDocumentGoes) {
  // Outlives the served document, so that destroying that one is not yet the end of the last
  // document.
  auto keep = new_doc("keep");
  auto d = new_doc("served");
  g_pListeningSocket = new CListeningSocket(reactor, nullptr);
  ASSERT_EQ(g_pListeningSocket->Open(0, "127.0.0.1"), 1);
  // Makes this document's exchange the listener's owner before the peer connects; a listener
  // without an owner refuses connections.
  d->FirstView()->OnActivateView(1);
  RawPeer peer(g_pListeningSocket->GetPort());
  ASSERT_GE(peer.fd, 0);
  peer.Send(kHello);
  // Read runs the reactor, which is what lets the server accept the peer and answer its handshake
  // on this same thread.
  EXPECT_EQ(peer.Read(reactor, 2), kHello);
  peer.Send(simple(VORN_IMPORT_ON_UPDATE, "served", 1));
  // The request must have been handled before the document goes, or there would be no subscriber
  // to tell.
  ASSERT_TRUE(reactor.RunUntil([&] { return d->m_nSubscribers == 1; }, 5000));
  d.reset();
  const Bytes stopped = simple(VORN_UPDATE_STOPPED);
  EXPECT_EQ(peer.Read(reactor, stopped.size()), stopped);
  EXPECT_TRUE(peer.SeesEnd(reactor));
  // An earlier document leaves the listening socket open.
  EXPECT_NE(g_pListeningSocket, nullptr);
  keep.reset();
  EXPECT_EQ(g_pListeningSocket, nullptr);
}

// Takes every model-data request as an importer of this instance's model data.
struct ModelDataServer : ExchangeOwner {
  // Lists the socket and raises the global importer count, which the test below polls to know the
  // request has arrived.
  void OnModelDataRequest(CVornSocket* socket, int) override {
    vorn_model_data_exchange().AddSubscriber(socket);
    ++g_nModelDataImporters;
  }
};

TEST_F(VornDocTest, ModelDataImportersHearThatDataStopsWithTheLastDocument) {
  ModelDataServer server;
  vorn_model_data_exchange().SetOwner(&server);
  // Model data has a listener and an exchange apart from the documents' own, so the importer's
  // connection belongs to no document.
  CListeningSocket data_port(reactor, &vorn_model_data_exchange());
  ASSERT_EQ(data_port.Open(0, "127.0.0.1"), 1);
  auto earlier = new_doc("earlier");
  auto last = new_doc("last");
  g_pListeningSocket = new CListeningSocket(reactor, nullptr);
  ASSERT_EQ(g_pListeningSocket->Open(0, "127.0.0.1"), 1);
  RawPeer importer(data_port.GetPort());
  ASSERT_GE(importer.fd, 0);
  importer.Send(kHello);
  EXPECT_EQ(importer.Read(reactor, 2), kHello);
  importer.Send(simple(VORN_IMPORT_MODEL_DATA, nullptr, 0));
  ASSERT_TRUE(reactor.RunUntil([&] { return g_nModelDataImporters == 1; }, 5000));
  earlier.reset();
  // Waits 200 ms for a single byte, enough to show that a document which is not the last sends no
  // stop message.
  EXPECT_EQ(importer.Read(reactor, 1, 200), Bytes{});  // nothing yet
  last.reset();
  const Bytes stopped = simple(VORN_MODEL_DATA_STOPPED);
  EXPECT_EQ(importer.Read(reactor, stopped.size()), stopped);
  EXPECT_EQ(g_pListeningSocket, nullptr);
}

TEST_F(VornDocTest, PaintSendsAChangedLayerOnce) {
  auto d = new_doc("p");
  CVornView* v = d->FirstView();
  // The first paint sends the layer and clears this flag, so the second finds nothing to send and
  // the count stays at 1.
  d->m_raster.SetModified(1);
  v->OnPaint();
  v->OnPaint();
  EXPECT_EQ(d->sends, 1);
  EXPECT_EQ(d->m_raster.IsModified(), 0);
  // A changed layer that is not valid must not be sent.
  d->m_raster.SetValid(0);
  d->m_raster.SetModified(1);
  v->OnPaint();
  EXPECT_EQ(d->sends, 1);
  // A view never updated has no layer and sends nothing.
  CVornView* fresh = d->AddView();
  // Valid again, so validity is not what holds back the send from the new view.
  d->m_raster.SetValid(1);
  fresh->OnPaint();
  EXPECT_EQ(d->sends, 1);
}

TEST_F(VornDocTest, OpenFileGivesTheReadsResult) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char t[] = MARBO_SCRATCH_DIR "/marbo_vdoc_XXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string dir = t;
  const std::string good = dir + "/good.asc";
  std::FILE* f = std::fopen(good.c_str(), "w");
  std::fputs("ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n3 4\n", f);
  std::fclose(f);
  // Made without OnNewDocument, so OpenFile alone has to enter it in the table, under the file's
  // name without its folder.
  Doc d;
  d.AddView();
  EXPECT_EQ(d.OpenFile(good, 0), 1);
  EXPECT_EQ(find_document_by_name("good.asc"), &d);
  // The file has one row, "3 4", so row 0, column 1 holds 4.
  EXPECT_EQ(d.m_raster.GetCell(0, 1), 4);
  EXPECT_EQ(d.FirstView()->m_pRaster, &d.m_raster);
  Doc bad;
  EXPECT_EQ(bad.OpenFile(dir + "/missing.asc", 1), 0);
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(good.c_str());
  ::rmdir(t);
}

}  // namespace
