// The child processes of the end-to-end tests: each is waited for with a limit, then ended
// (SIGTERM, SIGKILL after 5 s) and reaped; only children the test started are ever signalled.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace e2e {

// Waits for the child at most seconds; its exit status, or -1 when it had to be ended.
inline int waitFor(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

#ifdef MARBO_DRIVER
// Starts marbo_driver in dir on the file (none when empty), with its log, profile and the
// driver script "script.txt" there, and its standard streams in out.txt and err.txt.
inline pid_t startDriver(const std::string& dir, const std::string& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("MARBO_LOG_DIR", dir.c_str(), 1);
    setenv("MARBO_DRIVER_SCRIPT", (dir + "/script.txt").c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");  // xcb on this test's display
    std::freopen((dir + "/out.txt").c_str(), "w", stdout);
    std::freopen((dir + "/err.txt").c_str(), "w", stderr);
    if (file.empty()) execl(MARBO_DRIVER, MARBO_DRIVER, static_cast<char*>(nullptr));
    else execl(MARBO_DRIVER, MARBO_DRIVER, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}
#endif

}  // namespace e2e
