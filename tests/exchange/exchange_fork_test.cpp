// Two processes over loopback: a forked server serves a 1000 x 1000 layer, this process imports
// it through its own end point. Every wait is bounded; the child is ended by its id.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "exchange/exchange_state.h"
#include "exchange/vorn_doc.h"
#include "exchange/vorn_exchange.h"
#include "runtime/error_report.h"
#include "runtime/model_text.h"
#include "runtime/sim_hooks.h"
#include "tests/exchange/exchange_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

using namespace xtest;

// The child: listens on a free loopback port, writes it to the pipe, answers one import and
// ends when the importer closes. Exit status 0 when all of that happened.
[[noreturn]] void serve(int pipe_out) {
  g_interactive = 0;
  PollReactor reactor;
  Recorder doc;
  make_layer(doc.layer, 1000, 1000);
  CVornExchange server(reactor, &doc);
  CListeningSocket listener(reactor, &server);
  if (!listener.Open(0, "127.0.0.1")) ::_exit(2);
  const int port = listener.GetPort();
  if (::write(pipe_out, &port, sizeof port) != sizeof port) ::_exit(3);
  ::close(pipe_out);
  doc.on_import = [&](CVornSocket* s, int) {
    CVornMsg image;
    image.m_nType = VORN_IMAGE;
    image.m_pImage = &doc.layer;
    server.SendMessage(s, image);
  };
  const bool done = reactor.RunUntil([&] { return doc.saw("closed"); }, 60000);
  ::_exit(done && doc.saw("import 0") ? 0 : 4);
}

// Waits at most limit_ms for the child; ends it by its id when it is still running.
int reap(pid_t child, int limit_ms) {
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return -1;
}

// Forks a serving child and reads the port it listens on; the child's id, or -1 (the child, if
// any, ended) when it did not tell within 20 s.
pid_t start_server(void (*serve)(int pipe_out), int& port) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    serve(fds[1]);
  }
  ::close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  const bool told =
      child > 0 && ::poll(&p, 1, 20000) == 1 && ::read(fds[0], &port, sizeof port) == sizeof port;
  ::close(fds[0]);
  if (told) return child;
  if (child > 0) reap(child, 0);
  return -1;
}

TEST(ExchangeTwoProcesses, ALayerOf1000By1000CrossesBetweenProcesses) {
  int port = 0;
  const pid_t child = start_server(serve, port);
  ASSERT_GT(child, 0) << "the serving process did not start";

  PollReactor reactor;
  Recorder doc;
  {
    CVornExchange client(reactor, &doc);
    ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
    CVornMsg request;
    request.m_nType = VORN_IMPORT;
    ASSERT_EQ(client.SendOnCurrentSocket(request), 1);
    const bool got = reactor.RunUntil([&] { return doc.saw("image"); }, 60000);
    CVornMsg close;
    close.m_nType = VORN_CLOSE;
    client.SendOnCurrentSocket(close);
    reactor.RunOnce(0);
    EXPECT_TRUE(got);
  }
  CSRaster expected;
  make_layer(expected, 1000, 1000);
  EXPECT_TRUE(same_cells(doc.layer, expected));
  const int status = reap(child, 20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The child: a serving document that sends three updates to a synchronous subscriber, each
// once the one before is acknowledged, then 250 lines of model output from a simulation
// thread to its model-data importer. Exit status 0 when every step happened in time.
[[noreturn]] void serve_documents(int pipe_out) {
  g_interactive = 0;
  PollReactor reactor;
  vorn_set_reactor(&reactor);
  int status = 0;
  {
    CVornDoc doc;
    doc.SetTitle("roads");
    doc.OnNewDocument();
    make_layer(doc.m_raster, 300, 200);
    doc.StartListening(0, "127.0.0.1");
    if (!g_pListeningSocket) ::_exit(2);
    const int port = g_pListeningSocket->GetPort();
    if (::write(pipe_out, &port, sizeof port) != sizeof port) ::_exit(3);
    ::close(pipe_out);
    auto until = [&](const std::function<bool()>& done) { return reactor.RunUntil(done, 20000); };
    if (!until([&] { return doc.m_nSubscribers == 1; })) status = 4;
    for (int n = 1; n <= 3 && status == 0; ++n) {
      bump_cells(doc.m_raster, n);  // the nth update
      doc.SendImageToSubscribers();
      if (g_nPendingImageSends.load() != 1) status = 5;
      if (!until([] { return g_nPendingImageSends.load() == 0; })) status = 6;
    }
    if (status == 0 && !until([] { return g_nModelDataImporters.load() == 1; })) status = 7;
    if (status == 0) {
      sim_set_state(SIM_RUNNING);
      std::atomic<bool> done{false};
      std::thread sim([&] {
        for (int i = 1; i <= 250; ++i)
          forward_model_text(nullptr, ("record " + std::to_string(i) + "\n").c_str());
        done = true;
      });
      if (!until([&] { return done.load(); })) status = 8;
      sim_set_state(SIM_STOPPED);
      sim.join();
    }
    // The importer ends both imports.
    if (status == 0 &&
        !until([&] { return g_nModelDataImporters.load() == 0 && doc.m_nSubscribers == 0; }))
      status = 9;
  }
  vorn_set_reactor(nullptr);
  ::_exit(status);
}

// The child: an importer whose address space ends 128 MB past what it uses when its request
// has left, asking the server at port for an image. Exit status 0 when the server was dropped
// with one report naming it and the process went on.
[[noreturn]] void import_with_little_memory(int port) {
  g_interactive = 0;
  exchange_state.limits.partial_ms = 60000;
  PollReactor reactor;
  Recorder doc;
  CVornExchange client(reactor, &doc);
  HeldErrorReports held;
  if (!client.Connect("127.0.0.1", port)) ::_exit(2);
  CVornMsg request;
  request.m_nType = VORN_IMPORT;
  client.SendOnCurrentSocket(request);
  if (!reactor.RunUntil([&] { return !client.GetClient()->Connecting(); }, 20000)) ::_exit(3);
  long long vm_kb = 0;
  FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  while (status && std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmSize:", 7) == 0) vm_kb = std::atoll(line + 7);
  if (status) std::fclose(status);
  const rlimit r{static_cast<rlim_t>(vm_kb + (128 << 10)) << 10,
                 static_cast<rlim_t>(vm_kb + (128 << 10)) << 10};
  if (vm_kb == 0 || ::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(4);
  if (!reactor.RunUntil([&] { return client.GetClient() == nullptr; }, 60000)) ::_exit(5);
  const std::vector<std::string> texts = held.take();
  const std::string want = "Exchange server 127.0.0.1 port " + std::to_string(port) +
                           " sent a message this instance has no memory for; request given up";
  ::_exit(texts == std::vector<std::string>{want} ? 0 : 6);
}

// A server declares the largest layer and streams its cells to an importer that has too
// little memory for them: the importer drops it with a report and goes on, never aborting.
TEST(ExchangeTwoProcesses, AnImporterWithoutMemoryForADeclaredLayerDropsItsServer) {
  sockaddr_in a{};
  const int fake = plain_listener(5, a);
  ASSERT_GE(fake, 0);
  const int port = ntohs(a.sin_port);
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      import_with_little_memory(port);
    } catch (...) {
      ::_exit(7);  // the test of the parent only
    }
  }
  ASSERT_GT(child, 0);
  pollfd p{fake, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  RawPeer srv(::accept4(fake, nullptr, nullptr, SOCK_CLOEXEC), true);
  ::close(fake);
  timeval t{20, 0};
  ::setsockopt(srv.fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
  Bytes bytes = cat(kHello, float64_layer_header(46340, 46340));
  size_t sent = 0;
  const Bytes zeros(size_t{1} << 20, 0);
  // Up to 2 GB, until the importer lets go.
  for (const Bytes* b = &bytes; sent < (size_t{2} << 30); b = &zeros) {
    const ssize_t n = ::send(srv.fd, b->data(), b->size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // The importer took in most of its 128 MB of room before it let go (the rest goes to its
  // buffer's step ahead and to what else it maps), not a refusal at the header.
  EXPECT_GT(sent, size_t{64} << 20);
  EXPECT_LT(sent, size_t{2} << 30);
  const int status = reap(child, 30000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class ExchangeTwoInstances : public LogCaptureTest {};

TEST_F(ExchangeTwoInstances, ASynchronousSubscriptionAndModelOutputCrossBetweenProcesses) {
  int port = 0;
  const pid_t child = start_server(serve_documents, port);
  ASSERT_GT(child, 0) << "the serving process did not start";

  PollReactor reactor;
  vorn_set_reactor(&reactor);
  CSRaster expected;
  make_layer(expected, 300, 200);
  for (int n = 1; n <= 3; ++n) bump_cells(expected, n);
  std::string log;
  {
    CVornDoc doc;
    doc.SetTitle("imported");
    doc.OnNewDocument();
    doc.m_bSynchronous = 1;
    doc.ImportOnUpdate("127.0.0.1", port, "");
    EXPECT_TRUE(reactor.RunUntil([&] { return same_cells(doc.m_raster, expected); }, 30000));
    take_log();
    doc.ImportModelData("127.0.0.1", port, "");
    std::string want = "\nMarboData\n";
    for (int i = 1; i <= 250; ++i) want += "record " + std::to_string(i) + "\n";
    EXPECT_TRUE(reactor.RunUntil(
        [&] {
          log += take_log();
          return log.size() >= want.size();
        },
        30000));
    EXPECT_EQ(log, want);
    doc.StopImportModelData();
    doc.StopImportOnUpdate();
    reactor.RunOnce(10);
  }
  vorn_set_reactor(nullptr);
  const int status = reap(child, 30000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
