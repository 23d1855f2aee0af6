// Helpers of the raster file format tests: a scratch folder per test, captured error and log
// text, byte files, and running the GRASS and GDAL tools with a fixed argument vector.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/error_report.h"

extern char** environ;

namespace fmt_test {

namespace fs = std::filesystem;

// A fresh folder named after the running test, and the error and log streams captured.
class Scratch {
 public:
  Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::absolute(fs::path("scratch") / name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    err_ = std::tmpfile();
    log_ = std::tmpfile();
    log_init("", log_, err_);
  }
  ~Scratch() {
    log_init("", nullptr, nullptr);
    std::fclose(err_);
    std::fclose(log_);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& rel) const { return (dir_ / rel).string(); }
  std::string errors() const { return slurp(err_); }
  // The errors so far, which are then forgotten.
  std::string take_errors() {
    std::string e = slurp(err_);
    std::fclose(err_);
    err_ = std::tmpfile();
    log_init("", log_, err_);
    return e;
  }
  std::string log() const { return slurp(log_); }

 private:
  static std::string slurp(FILE* f) {
    std::fflush(f);
    long at = std::ftell(f);
    std::string out(static_cast<size_t>(at), '\0');
    std::rewind(f);
    size_t n = std::fread(out.data(), 1, out.size(), f);
    out.resize(n);
    std::fseek(f, 0, SEEK_END);
    return out;
  }
  fs::path dir_;
  FILE* err_;
  FILE* log_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// An ERDAS file: its 128-byte header (in either byte order) and the value bytes.
struct ErdasLayout {
  int packing = 0, bands = 1, cols = 3, rows = 2;
  float map_x = 10, map_y = 100, pw = 2, ph = 2;
  const char* magic = "HEAD74";
  bool big_endian = false;
};

inline std::string erdas_file(const ErdasLayout& l, const std::string& data) {
  std::string b(128, '\0');
  auto put = [&](size_t at, const void* v, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(v);
    for (size_t i = 0; i < n; ++i)
      b[at + i] = static_cast<char>(l.big_endian ? p[n - 1 - i] : p[i]);
  };
  std::memcpy(b.data(), l.magic, 6);
  int16_t packing = static_cast<int16_t>(l.packing), bands = static_cast<int16_t>(l.bands);
  put(6, &packing, 2);
  put(8, &bands, 2);
  put(16, &l.cols, 4);
  put(20, &l.rows, 4);
  put(112, &l.map_x, 4);
  put(116, &l.map_y, 4);
  put(120, &l.pw, 4);
  put(124, &l.ph, 4);
  return b + data;
}

inline bool on_path(const std::string& tool) {
  const char* p = std::getenv("PATH");
  std::stringstream ss(p ? p : "");
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a program with the given arguments (no shell) and extra environment entries; its
// standard output is returned in out. The result is the exit status, or -1.
inline int run_tool(const std::vector<std::string>& args, std::string* out,
                    const std::vector<std::string>& env_extra = {}) {
  int fd[2];
  if (::pipe(fd) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fd[1], 1);
  posix_spawn_file_actions_addclose(&fa, fd[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_store(env_extra);
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(fd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd[0]);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fmt_test
