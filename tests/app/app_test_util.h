// Scratch folders and files of the application tests.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace app_test {

// A fresh folder under the build tree's testwork/, removed with everything
// in it at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    char t[] = MARBO_SCRATCH_DIR "/marbo_app_XXXXXX";
    const char* made = mkdtemp(t);
    if (!made) std::abort();
    path_ = made;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A log without its first line when that names the random seed ("Marbo Random seed: N").
inline std::string without_seed_line(const std::string& log) {
  const std::string head = "Marbo Random seed: ";
  if (log.rfind(head, 0) != 0) return log;
  const size_t end = log.find('\n');
  if (end == std::string::npos) return log;
  for (size_t i = head.size(); i < end; ++i)
    if (log[i] < '0' || log[i] > '9') return log;
  return log.substr(end + 1);
}

// Another process that holds the advisory write lock of a file (as a running marbo holds its
// record files) until the object goes; named as given (a process called "marbo"), else by
// this program's name.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path, const char* name = nullptr) {
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold[1]);
      if (name) prctl(PR_SET_NAME, name, 0, 0, 0);
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
      const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char ok = 'n';
    if (read(ready[0], &ok, 1) != 1 || ok != 'y') std::abort();
    close(ready[0]);
  }
  ~LockHolder() {
    close(hold_);
    int status;
    waitpid(pid_, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
};

}  // namespace app_test
