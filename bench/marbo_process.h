// Runs the marbo program as a user does (marbo -p SCRIPT in the script's folder, without a
// display, the log in that folder), for benchmarks of the whole program.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

// The exit status of exe -p script run in folder; -1 when it did not exit.
inline int run_marbo_script(const char* exe, const std::filesystem::path& folder,
                            const char* script) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    unsetenv("DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    setenv("MARBO_LOG_DIR", folder.c_str(), 1);
    execl(exe, exe, "-p", script, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The processor time of the waited-for children, all their threads.
inline double child_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}
