// Files that do not open at the desktop: the real program (the driver inside marbo_driver)
// started on a missing file, a folder, a FIFO or a broken ArcGrid shows one box naming the
// file and why, writes the same line on the standard error stream and the log, and ends with
// status 1; File > Open of the same files shows the box and the program runs on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gui/child_process.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

#ifdef MARBO_DRIVER
// The driver in dir, on the file (none when empty); its exit status.
int runDriver(const std::string& dir, const std::string& file,
              const std::vector<std::string>& script) {
  std::ofstream out(dir + "/script.txt");
  for (const std::string& l : script) out << l << "\n";
  out.close();
  const pid_t pid = e2e::startDriver(dir, file);
  return e2e::waitFor(pid, 60);
}

class OpenFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: ctest runs them side by side.
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir = fs::absolute(fs::path(MARBO_ARTIFACTS_DIR) / "open_failure" / test).string();
    fs::remove_all(dir);
    fs::create_directories(dir + "/folder");
    fs::create_directories(dir + "/grid");
    std::ofstream(dir + "/grid/dblbnd.adf") << std::string(32, '\0');
    std::ofstream(dir + "/grid/hdr.adf") << "short";
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
  // Each file and the reason its box gives.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.asc", "No such file or directory"},
      {"folder", "it is a folder"},
      {"fifo", "it is a FIFO"},
      {"grid/hdr.adf", "Data Error: Unexpected EOF in header file"},
  };
};

TEST_F(OpenFailureTest, StartUpOnAFileThatDoesNotOpenSaysSoAndFails) {
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(file);
    const std::string line = "cannot open " + file + ": " + reason;
    EXPECT_EQ(runDriver(dir, file, {"quit"}), 1);
    const std::string out = readFile(dir + "/out.txt");
    EXPECT_EQ(count(out, "BOX "), 1u) << out;
    EXPECT_NE(out.find("BOX " + line), std::string::npos) << out;
    EXPECT_EQ(out.find("STEP"), std::string::npos) << out;  // no window, no driver
    EXPECT_NE(readFile(dir + "/err.txt").find("marbo: " + line), std::string::npos)
        << readFile(dir + "/err.txt");
    EXPECT_NE(readFile(dir + "/marbo.log").find("ERROR opening file " + file + ": " + reason),
              std::string::npos)
        << readFile(dir + "/marbo.log");
  }
}

TEST_F(OpenFailureTest, FileOpenOfAFileThatDoesNotOpenShowsTheBoxAndRunsOn) {
  std::vector<std::string> script;
  for (const auto& [file, reason] : cases) {
    script.push_back("file-open " + file);
    script.push_back("wait-box cannot open " + file + ": " + reason);
  }
  script.push_back("docs");
  script.push_back("quit");
  EXPECT_EQ(runDriver(dir, "", script), 0);
  const std::string out = readFile(dir + "/out.txt");
  EXPECT_EQ(count(out, "BOX "), cases.size()) << out;
  EXPECT_NE(out.find("STEP quit"), std::string::npos) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}
#endif

}  // namespace
