// Runs a program in a subprocess, in a given folder, without a display: what the tests of the
// marbo executable start it with.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/app_test_util.h"

extern char** environ;

namespace app_test {

struct Outcome {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  bool timed_out = false;
  std::string out;
  std::string err;
};

// A program started by start_program, with the files that catch its output.
struct Started {
  pid_t pid = -1;
  std::string out_path, err_path;
};

// Starts the program with args in folder cwd; the environment is the test's own without a
// display and without the program's variables, plus extra.
inline Started start_program(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cwd,
                             const std::map<std::string, std::string>& extra = {}) {
  static const char* dropped[] = {"DISPLAY",       "QT_QPA_PLATFORM", "MARBOPath",
                                  "MARBO_LOG_DIR", "XDG_STATE_HOME",  "WAYLAND_DISPLAY"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = extra.count(name) != 0;
    for (const char* d : dropped) drop = drop || name == d;
    if (!drop) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  static int started = 0;
  Started run;
  const std::string tag = std::to_string(getpid()) + "." + std::to_string(++started);
  run.out_path = cwd + "/.stdout." + tag;
  run.err_path = cwd + "/.stderr." + tag;

  run.pid = fork();
  if (run.pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int out = open(run.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return run;
}

// Waits for a started program. A process still running after timeout_s seconds (0: no
// limit) is killed and reported as timed out. *signal (when given) receives the signal that
// ended it, 0 when it exited.
inline Outcome finish_program(const Started& started, int timeout_s = 0, int* signal = nullptr) {
  Outcome run;
  int wstatus = 0;
  pid_t done = 0;
  const pid_t pid = started.pid;
  if (pid > 0 && timeout_s > 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
      kill(pid, SIGKILL);
      run.timed_out = true;
      done = waitpid(pid, &wstatus, 0);
    }
  } else if (pid > 0) {
    done = waitpid(pid, &wstatus, 0);
  }
  if (done == pid && WIFEXITED(wstatus) && !run.timed_out) run.status = WEXITSTATUS(wstatus);
  if (signal) *signal = done == pid && WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  run.out = read_file(started.out_path);
  run.err = read_file(started.err_path);
  std::filesystem::remove(started.out_path);
  std::filesystem::remove(started.err_path);
  return run;
}

// Runs the program with args in folder cwd (as start_program) and waits for it (as
// finish_program).
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd,
                           const std::map<std::string, std::string>& extra = {},
                           int timeout_s = 0) {
  return finish_program(start_program(program, args, cwd, extra), timeout_s);
}

}  // namespace app_test
