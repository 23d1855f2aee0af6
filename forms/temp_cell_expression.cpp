/*
 * Stores cell-expression text in the temporary file and turns a parsed expression into text for a
 * dialog. Writing and printing both get their descriptor from open_temp, which empties the file
 * only after its checks have passed, and both send their bytes through write_all. A failure
 * travels up as a reason string that fail puts into one message, with false or -1 as the result.
 * Building the text of an expression file is separate and touches no file.
 */
#include "forms/temp_cell_expression.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expr/ce_file.h"
#include "runtime/safe_file.h"

namespace {

// Why a thing found at the file's place is not written; empty for a regular file of the user's
// own with one name.
std::string refusal(const struct stat& st) {
  // Only the lstat result can show a link; fstat describes the file that was opened.
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  // A count of 0 is refused as well: the name was removed after the file was opened.
  if (st.st_nlink != 1) return "it is a hard link to another file";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  return "";
}

// The constant result lets a caller report and return in one statement; a null error drops the
// message.
bool fail(const std::string& path, const std::string& reason, std::string* error) {
  if (error) *error = "Cannot open temporary marbo file " + path + ": " + reason;
  return false;
}
int refuse(const std::string& path, const std::string& reason, std::string* error) {
  fail(path, reason, error);
  return -1;
}

// Opens the file for reading and writing, made anew (mode 0600) when there is none, and
// empties it; -1 after *error. What lies at the place is looked at before it is opened and
// again through the open descriptor, so nothing swapped in between is written.
int open_temp(const std::string& path, std::string* error) {
  struct stat before {};
  const bool existed = ::lstat(path.c_str(), &before) == 0;
  int fd = -1;
  if (existed) {
    if (const std::string why = refusal(before); !why.empty()) return refuse(path, why, error);
    // O_NOFOLLOW makes a link that has just appeared fail with ELOOP, and O_NONBLOCK keeps a FIFO
    // swapped in from stalling the call. O_TRUNC is left out because the file is not yet checked.
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } else if (errno == ENOENT) {
    // O_EXCL fails if anything has appeared at the path since lstat, so a descriptor obtained here
    // belongs to a new file.
    fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } else {
    return refuse(path, file_error_text(errno), error);
  }
  if (fd < 0) {
    const int err = errno;
    return refuse(path, err == ELOOP ? "it is a symbolic link" : file_error_text(err), error);
  }
  struct stat st;
  std::string why = ::fstat(fd, &st) == 0 ? refusal(st) : file_error_text(errno);
  // Device and inode together identify a file. A newly created one has no earlier pair to compare,
  // hence the test of existed.
  if (why.empty() && existed && (st.st_dev != before.st_dev || st.st_ino != before.st_ino))
    why = "it was replaced while being opened";
  // A file left by someone else's umask keeps no group or other access.
  if (why.empty() && (st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
    why = file_error_text(errno);
  // Emptying comes last, so a file refused by an earlier check keeps its content.
  if (why.empty() && ::ftruncate(fd, 0) != 0) why = file_error_text(errno);
  if (!why.empty()) {
    ::close(fd);
    return refuse(path, why, error);
  }
  return fd;
}

bool write_all(int fd, const std::string& text) {
  // A write may take only part of the data: if 4096 of 5000 bytes go out, the next pass starts at
  // 4096 with 904 left.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool write_temp_cell_expression(const std::string& path, const std::string& text,
                                std::string* error) {
  const int fd = open_temp(path, error);
  if (fd < 0) return false;
  bool ok = write_all(fd, text);
  // Saved before close, which can overwrite errno.
  const int err = ok ? 0 : errno;
  // Close can be the first to report a failed write; an error from write_all takes precedence over
  // it.
  if (::close(fd) != 0 && ok) return fail(path, file_error_text(errno), error);
  return ok || fail(path, file_error_text(err ? err : EIO), error);
}

std::string temp_cell_expression_text(const std::vector<std::string>& layers,
                                      const std::string& decision, const std::string& expression) {
  // One layer A, no decision and "= A" give "CELLEXPR:\nDEFINITIONS\n  LAYER: A\nENDDEF\n\n\n=
  // A\nENDCE\n".
  std::string text = "CELLEXPR:\nDEFINITIONS\n";
  for (const std::string& layer : layers) text += "  LAYER: " + layer + "\n";
  text += "ENDDEF\n";
  if (!decision.empty()) text += "\n\nREGION WHOLE MAP\n   DECISION " + decision;
  text += "\n\n" + expression + "\nENDCE\n";
  return text;
}

bool print_temp_cell_expression(const std::string& path, const CellExpression& ce,
                                std::string* text, std::string* error) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  if (!out) return fail(path, file_error_text(errno), error);
  ce_print(out, &ce, 0, -1, nullptr);
  // The stream's buffer and size are final only after the close, and the buffer is then ours to
  // free.
  std::fclose(out);
  const std::string printed(buffer ? buffer : "", size);
  std::free(buffer);
  // Written and read back through one descriptor.
  const int fd = open_temp(path, error);
  if (fd < 0) return false;
  if (!write_all(fd, printed) || ::lseek(fd, 0, SEEK_SET) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(path, file_error_text(err ? err : EIO), error);
  }
  char read[1718];
  size_t got = 0;
  // Short reads are joined until the end of the file or a full array, which cuts off longer text.
  while (got < sizeof read) {
    const ssize_t n = ::read(fd, read + got, sizeof read - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text->clear();
  // "a\nb\n" becomes "a\r\nb\r\n", and the pop below leaves "a\r\nb\r". The added returns can make
  // the result longer than the array.
  for (size_t i = 0; i < got; ++i) {
    if (read[i] == '\n') *text += '\r';
    *text += read[i];
  }
  if (!text->empty()) text->pop_back();
  return true;
}
