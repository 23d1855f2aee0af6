// Two real instances of the program on this test's display exchanging rasters over 127.0.0.1,
// each worked through its menus and dialogs by the driver built into marbo_driver. Instance A
// opens the fire model and a raster and listens ("Change Server Port"); instance B scans the
// ports, lists A's documents, imports the raster once, subscribes to A's burn layer and to its
// model data, while A runs ten years of the model. Then a third instance subscribes and quits,
// a peer that sends garbage and one that stalls are put to A, and A still answers B; A quits,
// and B reports and runs on. Every step is
// bounded in time; each instance has its own folder, log and profile.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/child_process.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool waitForFile(const std::string& path, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// The first port from 1100 to 1109 that nothing holds on 127.0.0.1; 0 when none is free.
int freeScanPort() {
  for (int port = 1100; port < 1110; ++port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// A loopback connection to the port that sends bytes as given; -1 when it cannot connect.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The cells of an ARC ASCII grid as words (the header's keyword lines skipped).
std::vector<std::string> arcCells(const std::string& path) {
  std::istringstream in(readFile(path));
  std::vector<std::string> cells;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || std::isalpha(static_cast<unsigned char>(word[0]))) continue;
    do cells.push_back(word);
    while (words >> word);
  }
  return cells;
}

pid_t start(const std::string& dir, const std::string& file) { return e2e::startDriver(dir, file); }

void writeScript(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& l : lines) out << l << "\n";
}

#ifdef MARBO_DRIVER
TEST(ExchangeEndToEnd, TwoInstancesExchangeRastersAndModelDataOverLoopback) {
  char tmpl[] = MARBO_SCRATCH_DIR "/marbo_x2_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl, a = root + "/a", b = root + "/b";
  fs::create_directories(a);
  fs::create_directories(b);
  for (const char* f : {"firedemo.mrb", "fire.lse"})
    fs::copy_file(std::string(MARBO_SOURCE_DIR) + "/examples/firedemo/" + f, a + "/" + f);
  // One no-data cell: the imported copy keeps it, so both instances save the same file.
  std::ofstream(a + "/forest.asc") << "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                      "NODATA_value -9999\n"
                                      "1 2 3 4\n5 -9999 7 8\n9 10 11 12\n";
  std::ofstream(b + "/blank.asc") << "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                     "0 0\n0 0\n";
  // A listens on a free port of the range the importer scans. When another program takes
  // the port first (A's listen fails), both start again on the next free one.
  int port = 0;
  std::string p, entry;
  pid_t pa = -1, pb = -1;
  for (int attempt = 0; attempt < 5 && pa < 0; ++attempt) {
    port = freeScanPort();
    if (!port) GTEST_SKIP() << "every port from 1100 to 1109 is taken on 127.0.0.1";
    p = std::to_string(port);
    entry = "marbo (" + p + ")";
    writeScript(a + "/script.txt",
                {"open forest.asc", "save forest.asc a_forest.asc", "listen " + p + " 127.0.0.1",
                 "touch ../listening",
                 "wait-file ../subscribed", "simulate 1 10", "wait-stopped",
                 "save burnt a_burnt.asc",
                 "picture-main " MARBO_ARTIFACTS_DIR "/e2e_exchange_server.png", "touch ../a-done", "wait-file ../quit-a", "quit"});
    writeScript(b + "/script.txt",
                {"import-dialog", "type 15 127.0.0.1", "wait-file ../listening",
                 // the scan finds A; its documents; forest.asc once
                 "click 21", "wait-entry 20 " + entry, "select 20 " + entry, "click 103",
                 "wait-entry 102 forest.asc", "select 102 forest.asc", "click 1001", "click 1",
                 "wait-equal ../a/forest.asc", "save-active b_forest.asc",
                 // burnt on update, synchronously, and the model data
                 "select 102 burnt", "click 1002", "click 1004", "click 1", "wait-flag subscribed",
                 "click 1003", "click 1", "wait-flag model-data", "touch ../subscribed",
                 "wait-file ../a-done", "wait-equal ../a/a_burnt.asc", "save-active b_burnt.asc",
                 "updates", "picture " MARBO_ARTIFACTS_DIR "/e2e_exchange_import_dialog.png",
                 "picture-main " MARBO_ARTIFACTS_DIR "/e2e_exchange_importer.png", "touch ../b-done",
                 // A still answers while a garbage and a stalled peer are put to it
                 "wait-file ../probed", "click 16", "wait-box Ping reply received from server: marbo",
                 "touch ../b-pinged",
                 // A gone: the ping is reported and B runs on
                 "wait-file ../a-gone", "click 16", "wait-box Connecting to server", "quit"});
    const pid_t ta = start(a, "firedemo.mrb");
    const pid_t tb = start(b, "blank.asc");
    ASSERT_GT(ta, 0);
    ASSERT_GT(tb, 0);
    bool listening = false, failed = false;
    for (int i = 0; i < 120 * 20 && !listening && !failed; ++i) {
      listening = exists(root + "/listening");
      failed = readFile(a + "/out.txt").find("FAIL listen") != std::string::npos;
      if (!listening && !failed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (listening) {
      pa = ta;
      pb = tb;
    } else {
      e2e::waitFor(ta, 0);
      e2e::waitFor(tb, 0);
    }
  }
  ASSERT_GT(pa, 0) << "A did not listen:\n" << readFile(a + "/out.txt") << readFile(a + "/err.txt");
  auto logs = [&] {
    return "A:\n" + readFile(a + "/out.txt") + readFile(a + "/err.txt") + "\nB:\n" +
           readFile(b + "/out.txt") + readFile(b + "/err.txt");
  };
  const bool bDone = waitForFile(root + "/b-done", 120);
  EXPECT_TRUE(bDone) << logs();
  if (bDone) {
    // A third instance subscribes to A on update and quits: A runs on.
    const std::string c = root + "/c";
    fs::create_directories(c);
    std::ofstream(c + "/blank.asc") << "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                       "0 0\n0 0\n";
    writeScript(c + "/script.txt", {"import-dialog", "type 15 127.0.0.1", "type 19 " + p,
                                    "click 1002", "click 1", "wait-flag subscribed", "quit"});
    const pid_t pc = start(c, "blank.asc");
    ASSERT_GT(pc, 0);
    EXPECT_EQ(e2e::waitFor(pc, 60), 0) << readFile(c + "/out.txt") << readFile(c + "/err.txt");
    EXPECT_TRUE(running(pa));
    // Garbage: a message type no instance sends, with a name length far over the limit.
    const int garbage = connectTo(port);
    ASSERT_GE(garbage, 0);
    EXPECT_TRUE(sendAll(garbage, {'A', 0, 99, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 'x', 'y'}));
    // Stalled: half a message, then nothing.
    const int stalled = connectTo(port);
    ASSERT_GE(stalled, 0);
    EXPECT_TRUE(sendAll(stalled, {'A', 0, 2, 0}));
    std::ofstream(root + "/probed") << "1\n";
    EXPECT_TRUE(waitForFile(root + "/b-pinged", 30)) << logs();
    EXPECT_TRUE(running(pa));
    ::close(stalled);
    ::close(garbage);
  }
  std::ofstream(root + "/quit-a") << "1\n";
  EXPECT_EQ(e2e::waitFor(pa, 30), 0) << logs();
  std::ofstream(root + "/a-gone") << "1\n";
  EXPECT_EQ(e2e::waitFor(pb, 30), 0) << logs();

  // The rasters B saved are A's, cell by cell.
  for (const auto& [mine, theirs] : {std::pair<std::string, std::string>{
                                         b + "/b_forest.asc", a + "/a_forest.asc"},
                                     {b + "/b_burnt.asc", a + "/a_burnt.asc"}}) {
    SCOPED_TRACE(mine);
    const std::vector<std::string> got = arcCells(mine), want = arcCells(theirs);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
  }
  EXPECT_EQ(readFile(b + "/b_forest.asc"), readFile(a + "/a_forest.asc"));
  // Images came on update (beyond the single import), and every fire record of A's run
  // reached B's log after the greeting.
  const std::string out = readFile(b + "/out.txt");
  const size_t at = out.find("UPDATES ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GE(std::atoi(out.c_str() + at + 8), 2) << out;
  const std::string blog = readFile(b + "/marbo.log");
  EXPECT_NE(blog.find("MarboData"), std::string::npos) << blog;
  std::istringstream fires(readFile(a + "/fires.txt"));
  std::string line;
  std::getline(fires, line);  // the header
  int records = 0;
  while (std::getline(fires, line)) {
    ++records;
    EXPECT_NE(blog.find(line), std::string::npos) << line;
  }
  EXPECT_GT(records, 0);
  // A reported the garbage peer and went on.
  const std::string alog = readFile(a + "/marbo.log");
  EXPECT_NE(alog.find("Exchange peer 127.0.0.1:"), std::string::npos) << alog;
  EXPECT_NE(alog.find("; connection dropped"), std::string::npos) << alog;
  if (!HasFailure()) fs::remove_all(root);
}
#endif

}  // namespace
