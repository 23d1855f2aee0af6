// Opening files safely. Readers open only regular files, and never block on a FIFO or a
// device. Writers write a temporary file in the target's folder and rename it over the target
// only when the whole file is written and closed, so a failed write leaves the old file whole.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/non_copyable.h"

// Opens a regular file for reading ("r" or "rb"); nullptr with errno set when the file cannot
// be opened or is a folder, FIFO, device or socket (EISDIR or EINVAL). Never blocks.
FILE* open_regular_file(const char* path, const char* mode = "r");
inline FILE* open_regular_file(const std::string& path, const char* mode = "r") {
  return open_regular_file(path.c_str(), mode);
}

// Whether the regular file at path begins, after blanks, line ends and comments ("//" to the
// line end, "/*" to "*/"), with one of the words (compared in any case, up to the first
// character that is not a letter). Checked before a file is included, so that a file of
// another kind is refused without its text being quoted in a message.
bool file_begins_with_word(const std::string& path, std::initializer_list<const char*> words);

// The look file_begins_with_word makes, told in full: whether the file opened, whether a stop
// of the program (program_request_stop) ended the look, and whether it found one of the words.
// A NUL byte ends the look with no word, so a file of holes is not read through.
struct FileHeaderWord {
  bool opened = false;
  bool stopped = false;
  bool matched = false;
};
FileHeaderWord file_header_word(const std::string& path, std::initializer_list<const char*> words);

// The text for a failed file operation's errno: "disk full" and "no permission" for the two
// common causes, else the system's text.
std::string file_error_text(int err);

// The file that writing path replaces: path itself, or the file a symbolic link at path names
// (through every further link; a relative link from its own folder). 0, or errno: ENOENT for a
// link to a missing file (*file then names that file), ELOOP for a loop, EACCES for a link
// that the kernel's protection of shared folders forbids following, whether that protection
// is on or not: a link in a sticky folder that anyone may write, owned neither by this
// process's user nor by the folder's owner (*file then names that link).
int linked_file(const std::string& path, std::string* file);

// One file written through a temporary file beside the target. open() makes the temporary
// file; the stream it returns remembers the first failed write. commit() closes the stream
// (unless the writer already did), checks every write and renames the temporary file over the
// target. A file not committed is removed when the object goes, and the target stays as it was.
// On a failure error() says what failed.
//
// A target that is a symbolic link is written through: the file it names is replaced (the
// temporary file beside that file) and the link keeps naming it; a link to a missing file or
// to a folder is refused, and so is a link that linked_file() will not follow. Opening removes
// the temporary files of the same target that killed processes left.
class AtomicFile : NonCopyable {
 public:
  AtomicFile() = default;
  ~AtomicFile();

  // mode "w"/"wb" starts empty; "a"/"ab" starts with the target's content (when it exists).
  FILE* open(const std::string& target, const char* mode = "w");
  // Opens the stream again at the end of the temporary file (after the writer closed it).
  FILE* reopen();
  FILE* file() const { return file_; }
  // Closes the stream and checks it; publish() then renames. commit() does both.
  bool finish();
  bool publish();
  bool commit() { return finish() && publish(); }
  void discard();
  // "Could not write <target>: <why>", the target named as asked.
  const std::string& error() const { return error_; }
  // The target as asked, and the file written (the same unless it is a link).
  const std::string& name() const { return name_; }
  const std::string& target() const { return target_; }
  // errno of the first failed write so far (0: none).
  int write_error() const { return sink_.err; }
  // Whether open() refused the target for its link (to no file, to a folder, in a loop, or
  // one linked_file() will not follow) rather than failing to make the file.
  bool link_refused() const { return link_refused_; }

  // The stream's side; public for the stream functions only.
  struct Sink {
    int fd = -1;
    int err = 0;  // errno of the first failed write or close
    AtomicFile* owner = nullptr;
  };

 private:
  bool fail(int err);
  FILE* wrap(int fd);
  void drop_lock();
  FILE* file_ = nullptr;
  Sink sink_;
  bool finished_ = false;
  bool link_refused_ = false;
  int lock_ = -1;  // holds the temporary file's lock until it is published or removed
  std::string name_;
  std::string target_;
  std::string temp_;
  std::string error_;
  friend struct AtomicFileStream;
};

// The files of one document (a GRASS map's header, cell and null files), made by
// open_for_writing while the group is open on this thread: none replaces its target until all
// are written and closed; publish() then renames them all and removes the files asked for.
// A group opened inside another joins it. Not published: every temporary file goes.
class AtomicGroup : NonCopyable {
 public:
  AtomicGroup();
  ~AtomicGroup();

  bool publish();
  void discard();
  // What failed: a file that could not be made, a write that failed, or the renaming; empty
  // when nothing did.
  std::string error() const;
  // Why the group refused to make a file for its symbolic link (AtomicFile::link_refused),
  // handed over once for the writer to report in place of its own line; then "".
  std::string take_link_refusal();
  // The open group of this thread (the outermost), or null.
  static AtomicGroup* current();

 private:
  friend FILE* open_for_writing(const std::string& path, const char* mode);
  friend void remove_when_published(const std::string& path);
  AtomicGroup* outer_;
  std::vector<std::unique_ptr<AtomicFile>> files_;
  std::vector<std::string> removals_;
  std::string error_;
  std::string link_refusal_;
};

// Inside an AtomicGroup: a stream on a temporary file of the group (the same one again for a
// target opened before, appended to for "a"); the writer closes it with fclose. Outside one:
// fopen. nullptr with errno set on failure.
FILE* open_for_writing(const std::string& path, const char* mode);
// Removes the file now, or inside an AtomicGroup when the group is published.
void remove_when_published(const std::string& path);

// Files written in place under their own name while a run goes on (event record files, the
// scenario record), so that they can be followed and a killed run leaves what it wrote.
// Opening takes an advisory write lock that other marbo processes respect: a file another
// one holds is refused before anything is written into it. The lock outlives the stream
// (closing it keeps the lock) until release_in_place_locks(), or the end of the process. A
// file this process holds already opens again at once.
//
// mode "w" empties the file once the lock is held, "a" writes at its end. Only regular files
// (else EINVAL, EISDIR for a folder). Null on failure: *holder is then the process id of the
// marbo that holds the file (-1 when it holds it but the id cannot be read), or 0 for any
// other failure, errno telling why.
FILE* open_in_place(const std::string& path, const char* mode, long* holder);
// "<path> is being written by another marbo (pid N)": the refusal for a holder found above;
// "another process" when the holder does not run marbo (or is not known).
std::string in_place_busy_text(const std::string& path, long holder);
// Gives up the locks of the files opened in place; a stream still open keeps its own file
// locked until it is closed. Any thread.
void release_in_place_locks();
// Whether path still names the file open on stream, not removed or replaced meanwhile. When
// it does not, errno tells why (ENOENT for a removed file or folder).
bool still_in_place(FILE* stream, const std::string& path);
