// Opening files for reading without blocking, and writing through a temporary file that
// replaces the target only when whole.
#include "runtime/safe_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/app/app_test_util.h"
#include "tests/runtime/file_size_limit.h"

namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = MARBO_SCRATCH_DIR "/marbo_safe_file_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static void put(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string get(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Names in the folder: a failed write leaves no temporary file behind.
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}));
  }
  std::string dir_;
};

TEST_F(SafeFileTest, ReadersOpenOnlyRegularFilesAndNeverBlock) {
  put(path("plain"), "text");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  fs::create_directory(path("folder"));
  struct Case {
    std::string path;
    bool opens;
  };
  const Case cases[] = {
      {path("plain"), true}, {path("fifo"), false}, {path("folder"), false},
      {"/dev/null", false},  {path("absent"), false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FILE* f = open_regular_file(c.path);
    EXPECT_EQ(f != nullptr, c.opens);
    if (!f) continue;
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);  // reads as a blocking stream again
    std::fclose(f);
  }
}

TEST_F(SafeFileTest, AFailedWriteLeavesTheOldFileWholeAndSaysWhy) {
  const std::string target = path("map");
  put(target, "old content");
  AtomicFile out;
  FILE* f = out.open(target, "w");
  ASSERT_NE(f, nullptr) << out.error();
  {
    FileSizeLimit limit(4096);
    const std::string block(1 << 16, 'x');
    std::fwrite(block.data(), 1, block.size(), f);
    EXPECT_FALSE(out.commit());
  }
  EXPECT_EQ(out.error(), "Could not write " + target + ": disk full");
  EXPECT_EQ(get(target), "old content");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeFileTest, TheTargetChangesOnlyWhenCommitted) {
  const std::string target = path("model.mrb");
  put(target, "old");
  chmod(target.c_str(), 0640);
  {
    AtomicFile out;
    FILE* f = out.open(target, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fflush(f);
    EXPECT_EQ(get(target), "old");  // not yet
  }  // dropped without commit
  EXPECT_EQ(get(target), "old");
  EXPECT_EQ(entries(), 1u);

  AtomicFile out;
  FILE* f = out.open(target, "a");
  ASSERT_NE(f, nullptr);
  std::fputs(" and more", f);
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(get(target), "old and more");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's permissions stay
  EXPECT_EQ(entries(), 1u);
}

// The new file takes the target's name as a rename would: another link to the old file and a
// reader that holds it open keep the old content, nothing else is left in the folder, and a
// folder that took the target's name meanwhile stays and is reported.
TEST_F(SafeFileTest, ACommitReplacesTheNameOnlyAsARenameWould) {
  const std::string target = path("grid.asc");
  put(target, "old");
  ASSERT_EQ(link(target.c_str(), path("link").c_str()), 0);
  FILE* reader = open_regular_file(target);
  ASSERT_NE(reader, nullptr);
  {
    AtomicFile out;
    FILE* f = out.open(target, "w");
    ASSERT_NE(f, nullptr) << out.error();
    std::fputs("new", f);
    ASSERT_TRUE(out.commit()) << out.error();
  }
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, reader), 3u);
  EXPECT_STREQ(buf, "old");
  std::fclose(reader);
  EXPECT_EQ(get(target), "new");
  EXPECT_EQ(get(path("link")), "old");
  EXPECT_EQ(entries(), 2u);

  AtomicFile out;
  FILE* f = out.open(target, "w");
  ASSERT_NE(f, nullptr) << out.error();
  std::fputs("newer", f);
  ASSERT_TRUE(fs::remove(target));
  fs::create_directory(target);
  EXPECT_FALSE(out.commit());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(entries(), 2u);  // the folder and the link
}

TEST_F(SafeFileTest, AFolderThatCannotBeWrittenIsReportedAsNoPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::create_directory(path("locked"));
  chmod(path("locked").c_str(), 0500);
  AtomicFile out;
  EXPECT_EQ(out.open(path("locked/map"), "w"), nullptr);
  EXPECT_EQ(out.error(), "Could not write " + path("locked/map") + ": no permission");
  chmod(path("locked").c_str(), 0700);
}

TEST_F(SafeFileTest, AGroupReplacesAllItsFilesOrNone) {
  put(path("cellhd"), "old header");
  put(path("cell"), "old cells");
  put(path("stale"), "left from before");
  for (bool fail : {true, false}) {
    SCOPED_TRACE(fail ? "a write fails" : "all written");
    AtomicGroup group;
    FILE* h = open_for_writing(path("cellhd"), "wb");
    ASSERT_NE(h, nullptr);
    std::fputs("new header", h);
    std::fclose(h);
    remove_when_published(path("stale"));
    FILE* c = open_for_writing(path("cell"), "wb");
    ASSERT_NE(c, nullptr);
    if (fail) {
      FileSizeLimit limit(4096);
      const std::string block(1 << 16, 'x');
      std::fwrite(block.data(), 1, block.size(), c);
      std::fclose(c);
      EXPECT_FALSE(group.publish());
      EXPECT_EQ(group.error(), "Could not write " + path("cell") + ": disk full");
      EXPECT_EQ(get(path("cellhd")), "old header");
      EXPECT_TRUE(fs::exists(path("stale")));
      EXPECT_EQ(entries(), 3u);
      continue;
    }
    std::fputs("new cells", c);
    std::fclose(c);
    // The header opened again for appending continues its temporary file.
    FILE* again = open_for_writing(path("cellhd"), "ab");
    ASSERT_NE(again, nullptr);
    std::fputs(" +", again);
    std::fclose(again);
    EXPECT_EQ(get(path("cellhd")), "old header");
    ASSERT_TRUE(group.publish()) << group.error();
  }
  EXPECT_EQ(get(path("cellhd")), "new header +");
  EXPECT_EQ(get(path("cell")), "new cells");
  EXPECT_FALSE(fs::exists(path("stale")));
  EXPECT_EQ(entries(), 2u);
}

// Names in a folder.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A target that is a symbolic link (relative, absolute, a link to a link): the file it names
// gets all of the new content, the header and the rows appended after it, through one
// temporary file beside that file; the link keeps naming it.
TEST_F(SafeFileTest, ALinkIsWrittenThroughAndKeepsNamingItsFile) {
  fs::create_directories(path("store"));
  fs::create_directories(path("out"));
  struct Case {
    const char* link;
    std::string to;
    const char* file;
  };
  const Case cases[] = {
      {"out/rel.asc", "../store/rel.asc", "store/rel.asc"},
      {"out/abs.asc", path("store/abs.asc"), "store/abs.asc"},
      {"out/chain.asc", "rel.asc", "store/rel.asc"},  // relative to out/, then to store/
  };
  for (const Case& c : cases) fs::create_symlink(c.to, path(c.link));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    put(path(c.file), "old grid\nold rows\n");
    AtomicGroup group;
    FILE* h = open_for_writing(path(c.link), "wb");
    ASSERT_NE(h, nullptr) << group.error();
    std::fputs("header\n", h);
    std::fclose(h);
    FILE* rows = open_for_writing(path(c.link), "ab");
    ASSERT_NE(rows, nullptr) << group.error();
    std::fputs("rows\n", rows);
    std::fclose(rows);
    ASSERT_TRUE(group.publish()) << group.error();
    EXPECT_EQ(get(path(c.file)), "header\nrows\n");
    EXPECT_TRUE(fs::is_symlink(path(c.link)));
    EXPECT_EQ(fs::read_symlink(path(c.link)).string(), c.to);
  }
  EXPECT_EQ(names_in(path("store")), (std::set<std::string>{"abs.asc", "rel.asc"}));
  EXPECT_EQ(names_in(path("out")), (std::set<std::string>{"abs.asc", "chain.asc", "rel.asc"}));
}

// A link to a missing file, to a folder or round in a loop is refused, saying why, and
// nothing is written anywhere.
TEST_F(SafeFileTest, ALinkToNoFileIsRefused) {
  fs::create_directories(path("store"));
  fs::create_directories(path("out"));
  struct Case {
    const char* link;
    const char* to;
    std::string error;  // after "Could not write <link>: "
  };
  const Case cases[] = {
      {"out/missing.asc", "../store/none.asc",
       "it links to " + path("out/../store/none.asc") + ", which does not exist"},
      {"out/folder.asc", "../store", "Is a directory"},
      {"out/loop.asc", "loop.asc", "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) fs::create_symlink(c.to, path(c.link));
  for (const Case& c : cases) {
    for (const char* mode : {"w", "a"}) {
      SCOPED_TRACE(std::string(c.link) + " " + mode);
      AtomicFile out;
      EXPECT_EQ(out.open(path(c.link), mode), nullptr);
      EXPECT_EQ(out.error(), "Could not write " + path(c.link) + ": " + c.error);
      AtomicGroup group;
      EXPECT_EQ(open_for_writing(path(c.link), mode), nullptr);
      EXPECT_EQ(group.error(), "Could not write " + path(c.link) + ": " + c.error);
    }
  }
  EXPECT_TRUE(names_in(path("store")).empty());
  EXPECT_EQ(names_in(path("out")),
            (std::set<std::string>{"folder.asc", "loop.asc", "missing.asc"}));
  for (const Case& c : cases) EXPECT_TRUE(fs::is_symlink(path(c.link))) << c.link;
}

// A link in a sticky folder that anyone may write is followed only when the writer's user or
// the folder's owner owns it, as the kernel's protection of such folders has it, whether that
// protection is on or not; each link of a chain is judged in its own folder. A refused link
// leaves the file it names as it was, and no temporary file beside it.
TEST_F(SafeFileTest, ALinkAnotherUserPlantedInASharedFolderIsRefused) {
  const uid_t me = geteuid();
  const uid_t other = me == 4242 ? 4243 : 4242;
  struct Folder {
    const char* name;
    mode_t mode;
    bool theirs;  // owned by the other user
  };
  for (const Folder& f : {Folder{"shared", 01777, false}, Folder{"theirs", 01777, true},
                          Folder{"open", 0777, false}, Folder{"mine", 0755, false},
                          Folder{"store", 0755, false}}) {
    ASSERT_EQ(mkdir(path(f.name).c_str(), 0700), 0);
    ASSERT_EQ(chmod(path(f.name).c_str(), f.mode), 0);
    if (f.theirs && chown(path(f.name).c_str(), other, other) != 0)
      GTEST_SKIP() << "cannot give a folder to another user";
  }
  struct Link {
    const char* name;
    const char* to;
    bool theirs;
  };
  const Link links[] = {
      {"shared/out.asc", "../store/secret", true},     // planted
      {"shared/own.asc", "../store/secret", false},    // the writer's own
      {"theirs/out.asc", "../store/secret", true},     // the folder owner's
      {"open/out.asc", "../store/secret", true},       // not sticky
      {"mine/planted.asc", "../shared/out.asc", false},  // on to a planted link
      {"mine/owner.asc", "../theirs/out.asc", false},    // on to the folder owner's
  };
  for (const Link& l : links) {
    ASSERT_EQ(symlink(l.to, path(l.name).c_str()), 0);
    if (l.theirs && lchown(path(l.name).c_str(), other, other) != 0)
      GTEST_SKIP() << "cannot give a link to another user";
  }
  struct Case {
    const char* target;
    std::string refusal;  // after "Could not write <target>: "; "" when followed
  };
  const std::string planted = " a link another user made in the shared folder ";
  const Case cases[] = {
      {"shared/out.asc", "it is" + planted + path("shared")},
      {"shared/own.asc", ""},
      {"theirs/out.asc", ""},
      {"open/out.asc", ""},
      {"mine/planted.asc",
       path("mine/../shared/out.asc") + " is" + planted + path("mine/../shared")},
      {"mine/owner.asc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    put(path("store/secret"), "root only");
    for (const char* mode : {"w", "a"}) {
      AtomicFile out;
      FILE* f = out.open(path(c.target), mode);
      if (!c.refusal.empty()) {
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(out.error(), "Could not write " + path(c.target) + ": " + c.refusal);
        AtomicGroup group;
        EXPECT_EQ(open_for_writing(path(c.target), mode), nullptr);
        EXPECT_EQ(group.take_link_refusal(), out.error());
        EXPECT_EQ(group.error(), "");
        continue;
      }
      ASSERT_NE(f, nullptr) << out.error();
      std::fputs("new", f);
      ASSERT_TRUE(out.commit()) << out.error();
    }
    EXPECT_EQ(get(path("store/secret")), c.refusal.empty() ? "newnew" : "root only");
    EXPECT_EQ(names_in(path("store")), std::set<std::string>{"secret"});
    EXPECT_TRUE(fs::is_symlink(path(c.target)));
  }
}

// Opening a target removes the temporary files that writers of the same target left when they
// were killed: their process is gone and no one holds the file's lock. Nothing else goes.
TEST_F(SafeFileTest, TemporariesOfKilledWritersAreRemoved) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = ".grid.asc." + std::to_string(gone);
  const std::string alive = ".grid.asc." + std::to_string(getppid());
  put(path("grid.asc"), "old");
  const std::string removed[] = {dead + ".0.tmp", dead + ".17.tmp"};
  const std::string kept[] = {
      dead + ".1.tmp",  // locked: its writer lives in another process namespace
      alive + ".0.tmp",
      dead + ".x.tmp",
      dead + ".2.tmp.old",
      ".other.asc." + std::to_string(gone) + ".0.tmp",
      "grid.asc." + std::to_string(gone) + ".0.tmp",
  };
  for (const std::string& name : removed) put(path(name), "left");
  for (const std::string& name : kept) put(path(name), "kept");
  const int locked = open(path(dead + ".1.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(flock(locked, LOCK_EX), 0);
  AtomicFile out;
  FILE* f = out.open(path("grid.asc"), "w");
  ASSERT_NE(f, nullptr) << out.error();
  std::fputs("new", f);
  ASSERT_TRUE(out.commit()) << out.error();
  close(locked);
  std::set<std::string> want(std::begin(kept), std::end(kept));
  want.insert("grid.asc");
  EXPECT_EQ(names_in(dir_), want);
  EXPECT_EQ(get(path("grid.asc")), "new");
}

TEST_F(SafeFileTest, IncludesAreRecognisedByTheirFirstWord) {
  struct Case {
    std::string text;
    bool scenario;
  };
  std::string comments;
  while (comments.size() < (size_t{1} << 17)) comments += "// a line of the preamble\n\n";
  const Case cases[] = {
      {"MARBO SCENARIO\n", true},
      {comments + "MARBO SCENARIO\n", true},
      {"/*" + comments + "*/ Scenario\n", true},
      {comments + "MARBOSCENARIO\n", false},
      {"/*/ SCENARIO\n", false},
      {"/**/SCENARIO", true},
      {"\xEF\xBB SCENARIO\n", false},
      {"\xEF\xBB\xBF  marbo scenario\r\n", true},
      {"// a comment\n/* and\n another */\nSCENARIO INFORMATION\n", true},
      {"MARBOSCENARIO\n", false},
      {"root:x:0:0:root:/root:/bin/bash\n", false},
      {"/* never closed\nMARBO SCENARIO\n", false},
      {"", false},
      // A NUL byte ends the look: no text, whatever follows.
      {std::string("// a comment\0\nMARBO SCENARIO\n", 29), false},
      {std::string("/* \0 */ MARBO SCENARIO\n", 23), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    put(path("s"), c.text);
    EXPECT_EQ(file_begins_with_word(path("s"), {"MARBO", "SCENARIO"}), c.scenario);
  }
  EXPECT_FALSE(file_begins_with_word(path("absent"), {"MARBO"}));
}

}  // namespace

namespace {

// Files written in place: emptied or appended to only under the lock, refused while another
// process holds them, locked beyond their stream until released.
TEST_F(SafeFileTest, InPlaceFilesAreLockedAgainstOtherWriters) {
  const std::string rec = path("fires.txt");
  put(rec, "old\n");
  long holder = 0;
  FILE* a = open_in_place(rec, "a", &holder);
  ASSERT_NE(a, nullptr);
  std::fputs("added\n", a);
  std::fflush(a);
  EXPECT_EQ(get(rec), "old\nadded\n") << "written under its own name at once";
  // This process holds it already: it opens again, here emptied.
  FILE* w = open_in_place(rec, "w", &holder);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(get(rec), "");
  std::fclose(w);
  std::fclose(a);
  EXPECT_EQ(entries(), 1u);
  // Closed, the file stays locked for this process until the locks are released.
  auto other_may_lock = [&] {
    const pid_t child = fork();
    if (child == 0) {
      const int fd = open(rec.c_str(), O_WRONLY);
      _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(other_may_lock());
  release_in_place_locks();
  EXPECT_TRUE(other_may_lock());

  // Held by another process: refused, naming it, and nothing written.
  put(rec, "theirs\n");
  {
    app_test::LockHolder other(rec);
    for (const char* mode : {"w", "a"}) {
      holder = 0;
      EXPECT_EQ(open_in_place(rec, mode, &holder), nullptr) << mode;
      EXPECT_EQ(holder, other.pid()) << mode;
      EXPECT_EQ(get(rec), "theirs\n") << mode;
    }
    // The holder is named a marbo only when it runs one.
    EXPECT_EQ(
        in_place_busy_text("fires.txt", other.pid()),
        "fires.txt is being written by another process (pid " + std::to_string(other.pid()) + ")");
    app_test::LockHolder marbo(path("other.txt"), "marbo");
    EXPECT_EQ(
        in_place_busy_text("other.txt", marbo.pid()),
        "other.txt is being written by another marbo (pid " + std::to_string(marbo.pid()) + ")");
    EXPECT_EQ(in_place_busy_text("fires.txt", -1), "fires.txt is being written by another process");
  }
  FILE* mine = open_in_place(rec, "w", &holder);
  ASSERT_NE(mine, nullptr) << "free once the other has gone";
  std::fclose(mine);
  release_in_place_locks();
}

TEST_F(SafeFileTest, InPlaceFilesAreRegularAndStayWhereTheyWereOpened) {
  // A folder, a FIFO (never waited on) and a missing folder: refused, holder 0.
  fs::create_directories(path("dir"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const struct {
    std::string name;
    int err;
  } refused[] = {{"dir", EISDIR}, {"fifo", EINVAL}, {"gone/x.txt", ENOENT}};
  for (const auto& r : refused) {
    long holder = 5;
    errno = 0;
    EXPECT_EQ(open_in_place(path(r.name), "w", &holder), nullptr) << r.name;
    EXPECT_EQ(errno, r.err) << r.name;
    EXPECT_EQ(holder, 0) << r.name;
  }
  // A file removed, or its folder, or replaced by another while open.
  for (const char* change : {"remove", "folder", "replace"}) {
    fs::create_directories(path("sub"));
    const std::string p = path("sub/r.txt");
    long holder = 0;
    FILE* f = open_in_place(p, "w", &holder);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(still_in_place(f, p));
    if (std::string(change) == "remove") fs::remove(p);
    else if (std::string(change) == "folder") fs::remove_all(path("sub"));
    else {
      put(path("other"), "x");
      fs::rename(path("other"), p);
    }
    errno = 0;
    EXPECT_FALSE(still_in_place(f, p)) << change;
    EXPECT_EQ(errno, ENOENT) << change;
    std::fclose(f);
    fs::remove_all(path("sub"));
  }
  release_in_place_locks();
}

}  // namespace
