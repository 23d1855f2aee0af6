#include "runtime/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "runtime/sim_hooks.h"

FILE* open_regular_file(const char* path, const char* mode) {
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, mode && *mode ? mode : "r");
  if (!f) ::close(fd);
  return f;
}

namespace {

// The words' look at a file's start: after blanks, line ends and comments ("//" to the line
// end, "/*" to "*/"), the letters up to the first other character. The comments in front may
// be of any length; a NUL byte (no text) ends the look at once with no word, and a stop of the
// program asked for ends it with stopped set.
class HeaderWord {
 public:
  explicit HeaderWord(FILE* file) : file_(file) {}
  std::string read(size_t longest) {
    int c = next();
    if (c == 0xEF) {
      if (next() != 0xBB || next() != 0xBF) return {};
      c = next();
    }
    for (;;) {
      while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = next();
      if (c != '/') break;
      c = next();
      if (c == '/') {
        while (c != '\n' && c != EOF) c = next();
      } else if (c == '*') {
        int before = 0;
        c = next();
        while (c != EOF && !(before == '*' && c == '/')) {
          before = c;
          c = next();
        }
        if (c != EOF) c = next();
      } else {
        return {};
      }
      if (c == EOF) return {};
    }
    std::string found;
    while (c != EOF && std::isalpha(c) && found.size() <= longest) {
      found.push_back(static_cast<char>(c));
      c = next();
    }
    return found;
  }
  bool stopped = false;

 private:
  // The next character; EOF at the file's end, at a NUL byte and after a stop request.
  int next() {
    if ((++count_ & 0xFFFF) == 0 && program_stop_requested()) stopped = true;
    const int c = stopped ? EOF : getc_unlocked(file_);
    return c == 0 ? EOF : c;
  }
  FILE* file_;
  unsigned count_ = 0;
};

}  // namespace

FileHeaderWord file_header_word(const std::string& path, std::initializer_list<const char*> words) {
  FileHeaderWord look;
  FILE* f = open_regular_file(path, "rb");
  if (!f) return look;
  look.opened = true;
  const std::unique_ptr<FILE, int (*)(FILE*)> owner(f, &std::fclose);
  size_t longest = 0;
  for (const char* word : words) longest = std::max(longest, std::strlen(word));
  HeaderWord header(f);
  const std::string found = header.read(longest);
  look.stopped = header.stopped;
  for (const char* word : words)
    if (found.size() == std::strlen(word) && strncasecmp(found.data(), word, found.size()) == 0)
      look.matched = true;
  return look;
}

bool file_begins_with_word(const std::string& path, std::initializer_list<const char*> words) {
  return file_header_word(path, words).matched;
}

std::string file_error_text(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "disk full";
    case EACCES:
    case EPERM:
    case EROFS: return "no permission";
    default: return std::strerror(err);
  }
}

// ---- AtomicFile

namespace {

// The folder of a path ("." when it has none).
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the kernel lets this process follow the link (lstat st) at path when its protection
// of shared folders is on: in a sticky folder that anyone may write, only a link of the
// follower's own or of the folder's owner.
bool may_follow_link(const std::string& path, const struct stat& link) {
  struct stat dir;
  if (::stat(folder_of(path).c_str(), &dir) != 0) return true;
  if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return true;
  return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

}  // namespace

int linked_file(const std::string& path, std::string* file) {
  *file = path;
  for (int links = 0; links < 40; ++links) {
    struct stat st;
    if (::lstat(file->c_str(), &st) != 0) return links == 0 ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (!may_follow_link(*file, st)) return EACCES;
    std::error_code ec;
    const std::string to = std::filesystem::read_symlink(*file, ec).string();
    if (ec) return ec.value();
    if (to.empty()) return ENOENT;
    const size_t slash = file->find_last_of('/');
    if (to[0] == '/' || slash == std::string::npos) *file = to;
    else *file = file->substr(0, slash + 1) + to;
  }
  return ELOOP;
}

namespace {

// The temporary files of target base in folder whose process is gone: ".<base>.<pid>.<n>.tmp",
// the pid no longer running and no process holding the file's lock (a writer in another pid
// namespace does).
void remove_stale_temporaries(const std::string& folder, const std::string& base) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const std::string head = "." + base + ".";
  const long self = ::getpid();
  while (const dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (std::strncmp(name, head.c_str(), head.size()) != 0) continue;
    const char* p = name + head.size();
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(p, &end, 10);
    if (errno != 0 || end == p || *p < '0' || *p > '9' || *end != '.' || pid <= 0 || pid == self)
      continue;
    p = end + 1;
    if (*p < '0' || *p > '9') continue;
    while (*p >= '0' && *p <= '9') ++p;
    if (std::strcmp(p, ".tmp") != 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const int fd = ::openat(::dirfd(dir), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      (void)::unlinkat(::dirfd(dir), name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

struct AtomicFileStream {
  static ssize_t write(void* cookie, const char* buf, size_t size) {
    auto* s = static_cast<AtomicFile::Sink*>(cookie);
    if (s->err) {
      errno = s->err;
      return -1;
    }
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(s->fd, buf + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        s->err = n < 0 ? errno : ENOSPC;
        return done ? static_cast<ssize_t>(done) : -1;
      }
    }
    return static_cast<ssize_t>(size);
  }
  static int close(void* cookie) {
    auto* s = static_cast<AtomicFile::Sink*>(cookie);
    const int r = s->fd >= 0 ? ::close(s->fd) : 0;
    if (r != 0 && !s->err) s->err = errno;
    s->fd = -1;
    if (s->owner) s->owner->file_ = nullptr;  // the writer closed it
    return s->err ? -1 : 0;
  }
};

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int err) {
  error_ = "Could not write " + name_ + ": " + file_error_text(err ? err : EIO);
  discard();
  return false;
}

FILE* AtomicFile::wrap(int fd) {
  sink_.fd = fd;
  sink_.owner = this;
  cookie_io_functions_t io{};
  io.write = &AtomicFileStream::write;
  io.close = &AtomicFileStream::close;
  file_ = ::fopencookie(&sink_, "w", io);
  if (!file_) {
    ::close(fd);
    sink_.fd = -1;
  }
  return file_;
}

FILE* AtomicFile::open(const std::string& target, const char* mode) {
  discard();
  error_.clear();
  sink_ = Sink{};
  finished_ = false;
  link_refused_ = false;
  name_ = target;
  // A symbolic link is written through: the file it names is replaced and the link stays.
  const int linked = linked_file(target, &target_);
  link_refused_ = linked != 0;
  if (linked == ENOENT) {
    error_ = "Could not write " + name_ + ": it links to " + target_ + ", which does not exist";
    return nullptr;
  }
  if (linked == EACCES) {
    error_ = "Could not write " + name_ + ": " +
             (target_ == name_ ? std::string("it is") : target_ + " is") +
             " a link another user made in the shared folder " + folder_of(target_);
    return nullptr;
  }
  if (linked != 0) {
    fail(linked);
    return nullptr;
  }
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    link_refused_ = target_ != name_;
    fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return nullptr;
  }
  if (exists && ::access(target_.c_str(), W_OK) != 0) {
    fail(errno);
    return nullptr;
  }
  const size_t slash = target_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  remove_stale_temporaries(folder, base);
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp_ = folder + "." + base + "." + std::to_string(::getpid()) + "." +
            std::to_string(counter.fetch_add(1)) + ".tmp";
    fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    temp_.clear();
    fail(err);
    return nullptr;
  }
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);
  // Locked while it may still be published, so that no other process takes it for a leftover.
  lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock_ >= 0) (void)::flock(lock_, LOCK_EX | LOCK_NB);
  if (exists && mode && std::strchr(mode, 'a')) {
    // Appending: the old content first.
    const int in = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      const int err = errno;
      ::close(fd);
      fail(err);
      return nullptr;
    }
    char buf[1 << 16];
    ssize_t n;
    int err = 0;
    while ((n = ::read(in, buf, sizeof buf)) > 0) {
      if (::write(fd, buf, static_cast<size_t>(n)) != n) {
        err = errno ? errno : ENOSPC;
        break;
      }
    }
    if (n < 0) err = errno;
    ::close(in);
    if (err) {
      ::close(fd);
      fail(err);
      return nullptr;
    }
  }
  if (!wrap(fd)) fail(errno);
  return file_;
}

FILE* AtomicFile::reopen() {
  if (file_) return file_;
  if (temp_.empty() || sink_.err) return nullptr;
  const int fd = ::open(temp_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return wrap(fd);
}

bool AtomicFile::finish() {
  if (finished_) return true;
  if (temp_.empty()) {
    if (error_.empty()) error_ = "Could not write " + name_ + ": not open";
    return false;
  }
  if (file_) {
    FILE* f = file_;
    std::fclose(f);  // the stream's close records a failure
  }
  file_ = nullptr;
  if (sink_.err) return fail(sink_.err);
  finished_ = true;
  return true;
}

namespace {

// Puts the file temp in target's place. A rename over an existing file makes ext4 (its
// auto_da_alloc) start writing the new file's data out at once, and the writer waits for it;
// exchanging the two names and then removing the old file under the temporary name does not.
// Either way the target names the old file or the new one at every moment. A plain rename
// where there is no target yet or the file system cannot exchange names. 0 or errno.
int replace_file(const std::string& temp, const std::string& target) {
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat st;
    if (::lstat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // A folder took the target's name meanwhile: it goes back, as a rename would refuse.
      (void)::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
      return EISDIR;
    }
    ::unlink(temp.c_str());
    return 0;
  }
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
      errno != ENOTSUP)
    return errno;
#endif
  return ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool AtomicFile::publish() {
  if (!finished_ && !finish()) return false;
  if (const int err = replace_file(temp_, target_)) return fail(err);
  temp_.clear();
  finished_ = false;
  drop_lock();
  return true;
}

void AtomicFile::discard() {
  if (file_) {
    FILE* f = file_;
    sink_.owner = nullptr;
    std::fclose(f);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  drop_lock();
  finished_ = false;
}

void AtomicFile::drop_lock() {
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

// ---- AtomicGroup

namespace {
thread_local AtomicGroup* t_group = nullptr;
}

AtomicGroup::AtomicGroup() : outer_(t_group) {
  if (!outer_) t_group = this;
}

AtomicGroup::~AtomicGroup() {
  if (outer_) return;
  discard();
  t_group = nullptr;
}

AtomicGroup* AtomicGroup::current() { return t_group; }

bool AtomicGroup::publish() {
  if (outer_) return true;  // the outer group publishes
  for (auto& f : files_) {
    if (!f->finish()) {
      error_ = f->error();
      discard();
      return false;
    }
  }
  for (auto& f : files_) {
    if (!f->publish()) {
      error_ = f->error();
      discard();
      return false;
    }
  }
  files_.clear();
  for (const std::string& path : removals_) ::unlink(path.c_str());
  removals_.clear();
  return true;
}

std::string AtomicGroup::error() const {
  if (!error_.empty()) return error_;
  for (const auto& f : files_)
    if (f->write_error())
      return "Could not write " + f->name() + ": " + file_error_text(f->write_error());
  return "";
}

std::string AtomicGroup::take_link_refusal() {
  std::string refusal;
  refusal.swap(link_refusal_);
  if (error_ == refusal) error_.clear();  // reported by the writer
  return refusal;
}

void AtomicGroup::discard() {
  if (outer_) return;
  files_.clear();
  removals_.clear();
}

FILE* open_for_writing(const std::string& path, const char* mode) {
  AtomicGroup* group = AtomicGroup::current();
  if (!group) return std::fopen(path.c_str(), mode);
  std::string file;
  const bool linked = linked_file(path, &file) == 0;
  for (auto& f : group->files_) {
    // The same file again, whether named as before or through a link.
    if (f->name() != path && !(linked && f->target() == file)) continue;
    // Opened before in this group: written anew, or continued.
    if (mode && std::strchr(mode, 'a')) return f->reopen();
    f->discard();
    return f->open(path, mode);
  }
  auto f = std::make_unique<AtomicFile>();
  FILE* stream = f->open(path, mode);
  if (!stream) {
    group->error_ = f->error();
    if (f->link_refused()) group->link_refusal_ = f->error();
    return nullptr;
  }
  group->files_.push_back(std::move(f));
  return stream;
}

void remove_when_published(const std::string& path) {
  if (AtomicGroup* group = AtomicGroup::current()) group->removals_.push_back(path);
  else ::unlink(path.c_str());
}

namespace {

// The files this process opened in place, each kept locked through a descriptor of its own.
struct InPlaceLock {
  dev_t dev;
  ino_t ino;
  int fd;
};

struct InPlaceLocks {
  std::mutex mutex;
  std::vector<InPlaceLock> held;
};

InPlaceLocks& in_place_locks() {
  static InPlaceLocks locks;
  return locks;
}

// The process that holds a lock on the file, from /proc/locks: -1 when none is listed.
long lock_holder(const struct stat& st) {
  FILE* f = open_regular_file("/proc/locks");
  if (!f) return -1;
  char line[256];
  const std::string id = [&] {
    char text[64];
    std::snprintf(text, sizeof text, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    return std::string(text);
  }();
  long pid = -1;
  while (pid < 0 && std::fgets(line, sizeof line, f)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10954283 0 EOF"; waiters carry "->".
    if (std::strstr(line, "->")) continue;
    char kind[16], mode[16], access[16], file[64];
    long who;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %63s", kind, mode, access, &who, file) == 5 &&
        id == file && who > 0)
      pid = who;
  }
  std::fclose(f);
  return pid;
}

}  // namespace

FILE* open_in_place(const std::string& path, const char* mode, long* holder) {
  *holder = 0;
  const bool append = mode && mode[0] == 'a';
  if (path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                            (append ? O_APPEND : 0),
                        0666);
  if (fd < 0) {
    if (errno == ENXIO) errno = EINVAL;  // a FIFO without a reader
    return nullptr;
  }
  auto fail = [fd](int err) -> FILE* {
    ::close(fd);
    errno = err;
    return nullptr;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  {
    InPlaceLocks& locks = in_place_locks();
    std::lock_guard<std::mutex> guard(locks.mutex);
    bool held = false;
    for (const InPlaceLock& l : locks.held) held = held || (l.dev == st.st_dev && l.ino == st.st_ino);
    if (!held) {
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
          *holder = lock_holder(st);
          return fail(EWOULDBLOCK);
        }
        // A file system without locks: written unlocked, as any other program would.
      } else {
        const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (kept >= 0) locks.held.push_back({st.st_dev, st.st_ino, kept});
      }
    }
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return fail(errno);
  if (!append && ::ftruncate(fd, 0) != 0) return fail(errno);
  FILE* f = ::fdopen(fd, append ? "a" : "w");
  if (!f) return fail(errno);
  return f;
}

namespace {

// Whether the process runs marbo: its program file or its name is "marbo".
bool runs_marbo(long pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink(proc + "/exe", ec).filename().string();
  const std::string gone = " (deleted)";
  if (exe.size() > gone.size() && exe.compare(exe.size() - gone.size(), gone.size(), gone) == 0)
    exe.resize(exe.size() - gone.size());
  if (!ec && exe == "marbo") return true;
  char name[32] = "";
  if (FILE* f = open_regular_file(proc + "/comm")) {
    if (!std::fgets(name, sizeof name, f)) name[0] = '\0';
    std::fclose(f);
  }
  return std::strcmp(name, "marbo\n") == 0;
}

}  // namespace

std::string in_place_busy_text(const std::string& path, long holder) {
  std::string text = path + " is being written by another " +
                     (holder > 0 && runs_marbo(holder) ? "marbo" : "process");
  if (holder > 0) text += " (pid " + std::to_string(holder) + ")";
  return text;
}

void release_in_place_locks() {
  InPlaceLocks& locks = in_place_locks();
  std::lock_guard<std::mutex> guard(locks.mutex);
  for (const InPlaceLock& l : locks.held) ::close(l.fd);
  locks.held.clear();
}

bool still_in_place(FILE* stream, const std::string& path) {
  struct stat open_st, path_st;
  if (!stream || ::fstat(fileno(stream), &open_st) != 0) return false;
  if (::stat(path.c_str(), &path_st) != 0) return false;
  if (path_st.st_dev == open_st.st_dev && path_st.st_ino == open_st.st_ino) return true;
  errno = ENOENT;
  return false;
}
