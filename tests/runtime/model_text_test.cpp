#include "runtime/model_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace
