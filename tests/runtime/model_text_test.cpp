#include "runtime/model_text.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/runtime/file_size_limit.h"

namespace {

std::vector<std::string> g_sent;

void record(const char* text, size_t length) { g_sent.emplace_back(text, length); }

TEST(ModelTextTest, WritesFlushesAndHandsToPeers) {
  g_sent.clear();
  set_model_text_peer_hook(record);
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  struct Case {
    const char* text;
    const char* file;  // what the file holds afterwards
    size_t sent;
  };
  const Case cases[] = {
      {"1\t2.5\n", "1\t2.5\n", 1},
      {"", "1\t2.5\n", 1},       // empty: nothing at all
      {"EOF\n", "1\t2.5\n", 2},  // peers only
      {"x\n", "1\t2.5\nx\n", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forward_model_text(f, c.text), 1);
    EXPECT_EQ(std::string(buf, len), c.file) << c.text;  // flushed: visible at once
    EXPECT_EQ(g_sent.size(), c.sent) << c.text;
  }
  EXPECT_EQ(g_sent[1], "EOF\n");
  EXPECT_EQ(forward_model_text(nullptr, "y\n"), 1);  // no file: peers still get it
  EXPECT_EQ(g_sent.back(), "y\n");
  EXPECT_EQ(forward_model_text(f, nullptr), 1);
  set_model_text_peer_hook(nullptr);
  EXPECT_EQ(forward_model_text(f, "z\n"), 1);
  EXPECT_EQ(g_sent.size(), 4u);
  std::fclose(f);
  std::free(buf);
}

// A text that does not fit whole (writes past a size limit fail part way) leaves the file as
// it was before it: no line cut short. The file goes on at that end, for a stream that
// appends and for one that writes at its position alike.
TEST(ModelTextTest, ATextThatDoesNotFitLeavesNoPartOfIt) {
  set_model_text_peer_hook(nullptr);
  const std::string line = "7\t1\t3.000000\t12\t40\t0.123456\t0.654321\n";  // 37 bytes
  for (const char* mode : {"a", "w+"}) {
    SCOPED_TRACE(mode);
    char name[] = MARBO_SCRATCH_DIR "/marbo_model_text_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE* f = std::fopen(name, mode);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(forward_model_text(f, "head\n"), 1);
    int written = 0;
    {
      FileSizeLimit limit(100);  // room for the head and 2 lines, and part of a third
      for (int i = 0; i < 4; ++i) {
        errno = 0;
        if (forward_model_text(f, line.c_str()) == 1) {
          ++written;
          continue;
        }
        EXPECT_EQ(errno, EFBIG);
      }
    }
    EXPECT_EQ(written, 2);
    std::clearerr(f);
    ASSERT_EQ(forward_model_text(f, "last\n"), 1);  // room again: after the whole lines
    std::fclose(f);
    FILE* in = std::fopen(name, "rb");
    ASSERT_NE(in, nullptr);
    std::string text;
    for (int c; (c = std::fgetc(in)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(in);
    EXPECT_EQ(text, "head\n" + line + line + "last\n");
    std::remove(name);
  }
}

}  // namespace
