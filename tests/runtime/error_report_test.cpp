#include "runtime/error_report.h"
#include "tests/runtime/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Batch-like defaults are restored after every test.
class ErrorReportTest : public LogCaptureTest {
 protected:
  void TearDown() override {
    g_interactive = 1;
    LogCaptureTest::TearDown();
  }
  std::string logged() { return log_ += take_log(); }
  std::string log_;
};

TEST_F(ErrorReportTest, LineFormsByModuleWord) {
  struct Case {
    const char* module;
    const char* line;
  };
  const Case cases[] = {
      {"REG", "Marbo Error : x (in module REG)\n"},
      {"", "Marbo Error : x\n"},
      {nullptr, "Marbo Error : x\n"},
  };
  for (const Case& c : cases) {
    take_log();
    report_error("x", c.module);
    EXPECT_EQ(take_log(), c.line);
    EXPECT_EQ(get_error_flag(), 1);
  }
}

TEST_F(ErrorReportTest, BatchModeShowsNoBoxButLogsAndFlags) {
  int boxes = 0;
  set_message_box_sink([&](const char*, int) {
    ++boxes;
    return 0;
  });
  g_interactive = 0;
  report_error("bad", "SIM");
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(get_error_flag(), 1);
  EXPECT_EQ(logged(), "Marbo Error : bad (in module SIM)\n");

  set_error_flag(0);
  EXPECT_EQ(message_box("q", 1, 1), 1);  // answered OK, flag untouched
  EXPECT_EQ(get_error_flag(), 0);
  EXPECT_EQ(confirm_message("q"), 1);
  EXPECT_EQ(boxes, 0);
}

TEST_F(ErrorReportTest, InteractiveBoxComesBeforeTheLogLine) {
  std::vector<std::string> seen;
  set_message_box_sink([&](const char* text, int ok_cancel) {
    seen.push_back(std::string(text) + (ok_cancel ? "/oc" : "/ok") + "|" + logged());
    return 0;  // Cancel where offered
  });
  report_error("first", "CE");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "first/ok|");  // nothing logged while the box is up
  EXPECT_EQ(message_box("stop?", 1, 1), 0);
  EXPECT_EQ(confirm_message("go?"), 0);
  EXPECT_EQ(message_box("info", 0, 0), 1);  // OK-only boxes always answer 1
  set_error_flag(0);
  message_box("flag", 0, 1);
  EXPECT_EQ(get_error_flag(), 1);
}

TEST_F(ErrorReportTest, LogTextIsVerbatimAndNameIsCut) {
  log_text("100% done %s\n");
  EXPECT_EQ(logged(), "100% done %s\n");
  char* buf = nullptr;
  size_t len = 0;
  FILE* own = open_memstream(&buf, &len);
  log_init("A-very-long-program-name-that-exceeds-forty-chars", own, own);
  log_line("l");
  std::fclose(own);
  EXPECT_EQ(std::string(buf, len), "A-very-long-program-name-that-exceeds-f l\n");
  std::free(buf);
}

TEST_F(ErrorReportTest, NoLogFileStillSetsFlag) {
  log_init("Marbo", nullptr, nullptr);
  report_error("lost", "REG");
  EXPECT_EQ(get_error_flag(), 1);
  EXPECT_EQ(logged(), "");
}

}  // namespace
