// Opening files for reading without blocking, and writing through a temporary file that
// replaces the target only when whole.
#include "runtime/safe_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// Writes past this many bytes fail (EFBIG) while the object lives, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved_;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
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

TEST_F(SafeFileTest, IncludesAreRecognisedByTheirFirstWord) {
  struct Case {
    const char* text;
    bool scenario;
  };
  const Case cases[] = {
      {"MARBO SCENARIO\n", true},
      {"\xEF\xBB\xBF  marbo scenario\r\n", true},
      {"// a comment\n/* and\n another */\nSCENARIO INFORMATION\n", true},
      {"MARBOSCENARIO\n", false},
      {"root:x:0:0:root:/root:/bin/bash\n", false},
      {"/* never closed\nMARBO SCENARIO\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put(path("s"), c.text);
    EXPECT_EQ(file_begins_with_word(path("s"), {"MARBO", "SCENARIO"}), c.scenario);
  }
  EXPECT_FALSE(file_begins_with_word(path("absent"), {"MARBO"}));
}

}  // namespace
