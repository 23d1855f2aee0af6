// The real marbo on this test's display: started with a raster on the command line, its main
// window found through the X server, a picture taken, and the program ended through the File
// menu's Exit with the keyboard (a real input path: the X server's synthetic keys); it must
// exit 0 and keep the raster in its recent-file list for the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/gui/child_process.h"

namespace {

// The X tools run without the sanitizer runtime that this test may have preloaded.
const std::string kTool = "env -u LD_PRELOAD -u LSAN_OPTIONS ";

int tool(const std::string& command) { return std::system((kTool + command).c_str()); }

// Output of a tool (its first line), or "" when it failed.
std::string firstLine(const std::string& command) {
  std::string out;
  if (FILE* p = popen((kTool + command).c_str(), "r")) {
    char buf[256];
    if (std::fgets(buf, sizeof buf, p)) out = buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The number of lines a tool printed (0 when it failed).
int lineCount(const std::string& command) {
  int n = 0;
  if (FILE* p = popen((kTool + command).c_str(), "r")) {
    for (int c; (c = std::fgetc(p)) != EOF;) n += c == '\n';
    pclose(p);
  }
  return n;
}

TEST(DesktopEndToEnd, StartsWithARasterAndQuitsThroughTheFileMenu) {
  if (firstLine("sh -c 'command -v xdotool'").empty()) GTEST_SKIP() << "xdotool is not installed";
  char tmpl[] = MARBO_SCRATCH_DIR "/marbo_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/forest.asc")
      << "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
         "1 2 3 4\n5 6 7 8\n9 10 11 12\n";

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("MARBO_LOG_DIR", dir.c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");  // xcb on this test's display
    std::freopen((dir + "/stderr.txt").c_str(), "w", stderr);
    execl(MARBO_EXE, MARBO_EXE, "forest.asc", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string window;
  for (int i = 0; i < 300 && window.empty(); ++i) {
    window = firstLine("xdotool search --onlyvisible --name '^marbo - forest.asc$' 2>/dev/null");
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The caption names the raster's document, so its frame is open.
  ASSERT_FALSE(window.empty()) << "no main window with the raster's document appeared";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let it paint
  const std::string picture = std::string(MARBO_ARTIFACTS_DIR) + "/e2e_main_window.png";
  EXPECT_EQ(tool("timeout 20 import -window " + window + " " + picture + " 2>/dev/null"), 0);
  // Alt+F opens the File menu, X is Exit's mnemonic.
  tool("timeout 20 xdotool windowfocus --sync " + window + " 2>/dev/null");
  // The menu is a window of the program's own: X goes to it once it shows.
  const std::string windows = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
  const int before = lineCount(windows);
  tool("timeout 20 xdotool key --window " + window + " --delay 100 alt+f");
  for (int i = 0; i < 300 && lineCount(windows) <= before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(lineCount(windows), before) << "the File menu did not open";
  tool("timeout 20 xdotool key --delay 100 x");
  const int status = e2e::waitFor(pid, 30);
  std::ifstream err(dir + "/stderr.txt");
  const std::string errors((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << errors;
  // The raster went into the recent-file list of the user profile.
  std::ifstream profile(dir + "/Local AppWizard-Generated Applications/marbo.conf");
  const std::string settings((std::istreambuf_iterator<char>(profile)),
                             std::istreambuf_iterator<char>());
  EXPECT_NE(settings.find("forest.asc"), std::string::npos) << settings;
  std::filesystem::remove_all(dir);
}

}  // namespace
