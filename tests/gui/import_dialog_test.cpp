// The exchange dialogs through their widgets, the exchange running in the event loop: a
// serving document listens on loopback, the dialog imports into the active document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "app/marbo_doc.h"
#include "exchange/exchange_state.h"
#include "exchange/vorn_doc.h"
#include "forms/forms_state.h"
#include "gui/dialogs/import_dialog.h"
#include "gui/qt_reactor.h"
#include "tests/exchange/exchange_test_util.h"
#include "tests/gui/gui_test_util.h"

namespace {

template <class W>
W* control(QWidget* dialog, int id) {
  return dialog->findChild<W*>(QStringLiteral("ctl_%1").arg(id));
}

class ImportDialogTest : public gui_test::DesktopFixture {
 protected:
  void SetUp() override {
    vorn_set_reactor(&reactor);
    forms_reset_state();
    DesktopFixture::SetUp();
  }
  void TearDown() override {
    if (ImportDataDialog* open = tool<ImportDataDialog>(ToolWindow::ImportData)) open->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    listener.reset();
    DesktopFixture::TearDown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    exchange_reset_state();
    forms_reset_state();
  }
  // Two layer documents; the active one imports, the other serves on a loopback port.
  void MakeDocuments() {
    CMarboDoc* a = app->CreateLayerDocument(20, 30, "roads");
    CMarboDoc* b = app->CreateLayerDocument(6, 4, "target");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(gui_test::pumpUntil([&] { return frameCount() == 2; }));
    importer = window->activeDocument();
    ASSERT_NE(importer, nullptr);
    server = importer == a ? b : a;
    xtest::make_layer(server->m_raster, 30, 20);
    listener = std::make_unique<CListeningSocket>(reactor, &server->m_exchange);
    ASSERT_EQ(listener->Open(0, "127.0.0.1"), 1);
  }
  // A raw peer pings the serving document; whether its handshake and reply came.
  bool OwnServerAnswersAPing() {
    xtest::RawPeer peer(listener->GetPort());
    if (peer.fd < 0) return false;
    peer.Send(xtest::cat(xtest::kHello, xtest::simple(VORN_PING)));
    std::vector<uint8_t> got;
    return gui_test::pumpUntil([&] {
      uint8_t buf[64];
      const ssize_t n = ::recv(peer.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.insert(got.end(), buf, buf + n);
      return got.size() >= 2 + 15;  // the handshake and the ping reply
    });
  }
  void Click(QWidget* dialog, int id) {
    auto* b = control<QAbstractButton>(dialog, id);
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  QtReactor reactor;
  std::unique_ptr<CListeningSocket> listener;
  CMarboDoc* importer = nullptr;
  CMarboDoc* server = nullptr;
};

}  // namespace

TEST_F(ImportDialogTest, ImportsOnceAndOnUpdateAndCancelEndsTheSubscription) {
  MakeDocuments();
  window->action(32776)->trigger();  // Import Data
  ImportDataDialog* dialog = tool<ImportDataDialog>(ToolWindow::ImportData);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(dialog->parentWidget(), nullptr);
  EXPECT_EQ(control<QLineEdit>(dialog, 15)->text().toStdString(),
            importer->m_exchange.GetHostName());
  EXPECT_EQ(control<QLineEdit>(dialog, 19)->text(), "1100");
  EXPECT_TRUE(control<QRadioButton>(dialog, 1001)->isChecked());
  // A second command raises the same dialog.
  window->action(32776)->trigger();  // Import Data
  EXPECT_EQ(tool<ImportDataDialog>(ToolWindow::ImportData), dialog);

  control<QLineEdit>(dialog, 15)->setText("127.0.0.1");
  control<QLineEdit>(dialog, 19)->setText(QString::number(listener->GetPort()));
  Click(dialog, 16);  // Test Server
  ASSERT_TRUE(gui_test::pumpUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(takeBoxes(), (std::vector<std::string>{"Ping reply received from server: marbo"}));

  Click(dialog, 1);  // Import, a single raster of the server's active document
  ASSERT_TRUE(gui_test::pumpUntil(
      [&] { return xtest::same_cells(importer->m_raster, server->m_raster); }));

  Click(dialog, 103);  // Documents at Port
  auto* documents = control<QComboBox>(dialog, 102);
  ASSERT_TRUE(gui_test::pumpUntil([&] { return documents->count() == 2; }));
  EXPECT_EQ(documents->itemText(0), "roads");
  EXPECT_EQ(documents->itemText(1), "target");
  EXPECT_TRUE(control<QRadioButton>(dialog, 101)->isChecked());

  Click(dialog, 1002);  // on update (asynchronous: in one process a synchronous server's wait
                       // would hold back the importer's acknowledgement)
  documents->setCurrentIndex(documents->findText(QString::fromStdString(server->GetTitle())));
  Click(dialog, 1);
  ASSERT_TRUE(gui_test::pumpUntil([&] { return server->m_nSubscribers == 1; }));
  for (int change = 1; change <= 2; ++change) {
    xtest::bump_cells(server->m_raster, 5);
    server->SendImageToSubscribers();
    ASSERT_TRUE(gui_test::pumpUntil(
        [&] { return xtest::same_cells(importer->m_raster, server->m_raster); }))
        << change;
  }
  gui_test::savePicture(dialog, "import_data_dialog");

  Click(dialog, 2);  // Cancel
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tool<ImportDataDialog>(ToolWindow::ImportData), nullptr);
  EXPECT_EQ(g_pImportDlg, nullptr);
  EXPECT_EQ(importer->m_bImportOnUpdate, 0);
  EXPECT_TRUE(gui_test::pumpUntil([&] { return server->m_nSubscribers == 0; }));
  EXPECT_TRUE(takeBoxes().empty());
}

// "Ports on Server" against a server that takes no connection (its queue full, as a host that
// drops packets): the click returns with the attempts running, the desktop's own server answers
// meanwhile, and when the attempt's limit has passed one box names the port.
TEST_F(ImportDialogTest, PortsOnServerAgainstAHostThatTakesNoConnectionLeavesTheDesktopServing) {
  exchange_state.limits.connect_ms = 500;
  MakeDocuments();
  sockaddr_in a{};
  std::vector<int> held;  // the rest of the scan
  const int full = xtest::scan_listener(0, a, 9, &held);
  ASSERT_GE(full, 0) << "no loopback port with nine free ports after it";
  std::vector<int> queued;  // attempts that fill the queue, never waited for
  for (int i = 0; i < 4; ++i) {
    queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(queued.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  QTest::qWait(50);
  const int full_port = ntohs(a.sin_port);
  forms_state.import.scan_base = full_port;
  window->action(32776)->trigger();  // Import Data
  ImportDataDialog* dialog = tool<ImportDataDialog>(ToolWindow::ImportData);
  ASSERT_NE(dialog, nullptr);
  control<QLineEdit>(dialog, 15)->setText("127.0.0.1");
  Click(dialog, 21);  // Ports on Server
  const bool running = !importer->m_scanConnecting.empty();
  // The own server answers a ping while the attempt runs.
  ASSERT_TRUE(OwnServerAnswersAPing());
  const bool answered_while_running = !importer->m_scanConnecting.empty();
  ASSERT_TRUE(gui_test::pumpUntil([&] { return !boxes.empty(); }));
  ::close(full);
  for (int fd : queued) ::close(fd);
  for (int fd : held) ::close(fd);
  if (!running) GTEST_SKIP() << "this system took the connection";
  EXPECT_TRUE(answered_while_running);
  EXPECT_EQ(takeBoxes(),
            (std::vector<std::string>{"Exchange server 127.0.0.1 did not accept the connection "
                                      "within 0.5 s on port " +
                                      std::to_string(full_port)}));
}

// "Ports on Server" for a name whose lookup does not return (a name server that does not
// answer): the click returns, the own server answers meanwhile, and at the limit one box names
// the ten ports; the lookups' late answers change nothing.
TEST_F(ImportDialogTest, PortsOnServerOfANameThatIsNotLookedUpLeavesTheDesktopServing) {
  exchange_state.limits.connect_ms = 500;
  exchange_state.limits.resolve = xtest::HeldResolver::Resolve;
  xtest::HeldResolver::Hold();
  MakeDocuments();
  forms_state.import.scan_base = 1100;
  window->action(32776)->trigger();  // Import Data
  ImportDataDialog* dialog = tool<ImportDataDialog>(ToolWindow::ImportData);
  ASSERT_NE(dialog, nullptr);
  control<QLineEdit>(dialog, 15)->setText("slow.test");
  Click(dialog, 21);  // Ports on Server
  EXPECT_EQ(importer->m_scanConnecting.size(), 10u);
  ASSERT_TRUE(OwnServerAnswersAPing());
  ASSERT_TRUE(gui_test::pumpUntil([] { return xtest::HeldResolver::Waiting() == 10; }));
  ASSERT_TRUE(gui_test::pumpUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(takeBoxes(),
            (std::vector<std::string>{"Exchange server slow.test did not accept the connection "
                                      "within 0.5 s on ports 1100, 1101, 1102, 1103, 1104, "
                                      "1105, 1106, 1107, 1108, 1109"}));
  xtest::HeldResolver::Release();
  ASSERT_TRUE(gui_test::pumpUntil([] { return exchange_lookups_running() == 0; }));
  QTest::qWait(20);
  EXPECT_EQ(importer->m_exchange.SocketCount(), 0u);
  EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(ImportDialogTest, ServerPortListensOnTheTypedPortAndAddress) {
  MakeDocuments();
  int port = 0;
  {
    CListeningSocket probe(reactor, nullptr);
    ASSERT_EQ(probe.Open(0, "127.0.0.1"), 1);
    port = probe.GetPort();
  }
  bool seen = false;
  QTimer::singleShot(50, [&] {
    auto* d = qobject_cast<ServerPortDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    seen = true;
    EXPECT_EQ(control<QLineEdit>(d, 12)->text(), "1100");
    control<QLineEdit>(d, 12)->setText("77");
    Click(d, 11);  // Reset
    EXPECT_EQ(control<QLineEdit>(d, 12)->text(), "1100");
    control<QLineEdit>(d, 12)->setText(QString::number(port));
    d->findChild<QLineEdit*>("address")->setText("127.0.0.1");
    gui_test::savePicture(d, "change_server_port_dialog");
    Click(d, 1);
  });
  window->action(32775)->trigger();  // Server Port
  ASSERT_TRUE(seen);
  ASSERT_NE(g_pListeningSocket, nullptr);
  EXPECT_EQ(g_pListeningSocket->GetPort(), port);
  xtest::RawPeer peer(port);
  EXPECT_GE(peer.fd, 0);
  // The next dialog proposes the listening port; Cancel changes nothing.
  seen = false;
  QTimer::singleShot(50, [&] {
    auto* d = qobject_cast<ServerPortDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    seen = true;
    EXPECT_EQ(control<QLineEdit>(d, 12)->text(), QString::number(port));
    EXPECT_EQ(d->findChild<QLineEdit*>("address")->text(), "127.0.0.1");
    Click(d, 2);
  });
  window->action(32775)->trigger();  // Server Port
  EXPECT_TRUE(seen);
  EXPECT_EQ(g_pListeningSocket->GetPort(), port);
  EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(ImportDialogTest, CloseBoxEndsTheImportsAndALostDocumentDisablesTheCommands) {
  MakeDocuments();
  window->action(32776)->trigger();  // Import Data
  ImportDataDialog* dialog = tool<ImportDataDialog>(ToolWindow::ImportData);
  ASSERT_NE(dialog, nullptr);
  control<QLineEdit>(dialog, 15)->setText("127.0.0.1");
  control<QLineEdit>(dialog, 19)->setText(QString::number(listener->GetPort()));
  Click(dialog, 1002);
  Click(dialog, 1);
  ASSERT_TRUE(gui_test::pumpUntil([&] { return server->m_nSubscribers == 1; }));
  // The close box is Cancel: the subscription ends, the dialog goes.
  dialog->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tool<ImportDataDialog>(ToolWindow::ImportData), nullptr);
  EXPECT_EQ(importer->m_bImportOnUpdate, 0);
  EXPECT_TRUE(gui_test::pumpUntil([&] { return server->m_nSubscribers == 0; }));

  // A dialog whose document closes waits, its commands disabled, for another document.
  window->action(32776)->trigger();  // Import Data
  dialog = tool<ImportDataDialog>(ToolWindow::ImportData);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->form().Document(), importer);
  app->m_pDocuments->CloseAll();
  QApplication::processEvents();
  EXPECT_EQ(dialog->form().Document(), nullptr);
  for (int id : {1, 16, 21, 103}) EXPECT_FALSE(control<QPushButton>(dialog, id)->isEnabled()) << id;
  EXPECT_TRUE(control<QPushButton>(dialog, 2)->isEnabled());
  Click(dialog, 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tool<ImportDataDialog>(ToolWindow::ImportData), nullptr);
  EXPECT_TRUE(takeBoxes().empty());
}
