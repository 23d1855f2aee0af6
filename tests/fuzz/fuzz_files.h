// Scratch files of the raster-format fuzz targets: each input is written to files in a
// folder of the process's own, which the readers then open by path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "runtime/error_report.h"

namespace fuzz_files {

inline const std::string& folder() {
  static const std::string dir = [] {
    char t[] = MARBO_SCRATCH_DIR "/marbo_fuzz_XXXXXX";
    const char* made = mkdtemp(t);
    if (!made) std::abort();
    g_interactive = 0;  // batch mode: no message boxes
    return std::string(made);
  }();
  return dir;
}

inline std::string path(const std::string& rel) { return folder() + "/" + rel; }

inline void make_dir(const std::string& rel) { ::mkdir(path(rel).c_str(), 0700); }

inline void write(const std::string& rel, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path(rel).c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

inline void remove(const std::string& rel) { ::unlink(path(rel).c_str()); }

// Readers fill cell buffers only for grids of modest size.
constexpr int64_t kMaxCells = 1 << 18;

}  // namespace fuzz_files
