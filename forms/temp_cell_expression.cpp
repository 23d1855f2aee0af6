#include "forms/temp_cell_expression.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expr/ce_file.h"

bool write_temp_cell_expression(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A file left by someone else's umask keeps no group or other access.
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::string temp_cell_expression_text(const std::vector<std::string>& layers,
                                      const std::string& decision, const std::string& expression) {
  std::string text = "CELLEXPR:\nDEFINITIONS\n";
  for (const std::string& layer : layers) text += "  LAYER: " + layer + "\n";
  text += "ENDDEF\n";
  if (!decision.empty()) text += "\n\nREGION WHOLE MAP\n   DECISION " + decision;
  text += "\n\n" + expression + "\nENDCE\n";
  return text;
}

bool print_temp_cell_expression(const std::string& path, const CellExpression& ce,
                                std::string* text) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  if (!out) return false;
  ce_print(out, &ce, 0, -1, nullptr);
  std::fclose(out);
  const std::string printed(buffer ? buffer : "", size);
  std::free(buffer);
  if (!write_temp_cell_expression(path, printed)) return false;

  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char read[1718];
  size_t got = 0;
  while (got < sizeof read) {
    const ssize_t n = ::read(fd, read + got, sizeof read - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text->clear();
  for (size_t i = 0; i < got; ++i) {
    if (read[i] == '\n') *text += '\r';
    *text += read[i];
  }
  if (!text->empty()) text->pop_back();
  return true;
}
