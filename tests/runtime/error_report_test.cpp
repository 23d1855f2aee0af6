#include "runtime/error_report.h"
#include "runtime/runtime_state.h"
#include "tests/runtime/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Batch-like defaults are restored after every test.
class ErrorReportTest : public LogCaptureTest {
 protected:
  void TearDown() override {
    runtime_reset_state();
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

// Boxes raised while a queue scope lives wait for its end, their lines are logged at once, a
// text waiting already is not queued again, and they are shown one at a time: a report raised
// while a queued box is open waits for that box to close.
TEST_F(ErrorReportTest, BoxesRaisedInAScopeWaitAndAreShownOneAtATime) {
  std::vector<std::string> seen;
  int open = 0, most = 0;
  bool handled = false;
  set_message_box_sink([&](const char* text, int ok_cancel) {
    seen.push_back(std::string(text) + (ok_cancel ? "/oc" : "/ok"));
    most = std::max(most, ++open);
    if (!handled) {  // a handler runs while the first box is open
      handled = true;
      ReportQueueScope handler;
      report_error("while open", nullptr);
    }
    --open;
    return 0;
  });
  {
    ReportQueueScope outer;
    {
      ReportQueueScope inner;
      report_error("peer sent junk", nullptr);
      EXPECT_EQ(logged(), "Marbo Error : peer sent junk\n");  // logged before any box
      report_error("peer sent junk", nullptr);
      EXPECT_EQ(confirm_message("go on?"), 1);  // answered as in batch mode
      show_message("note");
    }
    EXPECT_TRUE(seen.empty());  // the outer handler still runs
    EXPECT_EQ(queued_report_count(), 3u);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"peer sent junk/ok", "go on?/ok", "note/ok",
                                            "while open/ok"}));
  EXPECT_EQ(most, 1);
  EXPECT_EQ(queued_report_count(), 0u);

  // At most kReportQueueLimit wait; the rest are in the log only.
  seen.clear();
  {
    ReportQueueScope flood;
    for (size_t i = 0; i < kReportQueueLimit + 10; ++i)
      report_error(("report " + std::to_string(i)).c_str(), nullptr);
  }
  EXPECT_EQ(seen.size(), kReportQueueLimit);
  EXPECT_NE(logged().find("report " + std::to_string(kReportQueueLimit + 9)), std::string::npos);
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

// The batch echo: one "marbo: " line per error and per box not shown, line ends inside the
// text turned into blanks; nothing while a box is shown or without a stream.
TEST_F(ErrorReportTest, EchoWritesOneLinePerErrorAndUnshownBox) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* echo = open_memstream(&buf, &len);
  log_set_echo_stream(echo);
  g_interactive = 0;
  report_error("parse error in file: a.scn at or near [Marbo Scenario\nSAVE\n][SAVE]\n", "X");
  message_box("Simulation paused", 1, 0);
  confirm_message("x = 3");
  show_message("  note\r\n");
  echo_message("cannot open nosuch.scn: No such file or directory");
  g_interactive = 1;
  report_error("no sink installed", nullptr);  // nothing could show it: echoed
  set_message_box_sink([](const char*, int) { return 1; });
  report_error("shown in a box", nullptr);
  message_box("shown too", 0, 0);
  echo_message("dropped while boxes show");
  log_set_echo_stream(nullptr);
  set_message_box_sink(nullptr);
  report_error("no stream", nullptr);
  std::fclose(echo);
  EXPECT_EQ(std::string(buf, len),
            "marbo: parse error in file: a.scn at or near [Marbo Scenario SAVE ][SAVE]\n"
            "marbo: Simulation paused\n"
            "marbo: x = 3\n"
            "marbo: note\n"
            "marbo: cannot open nosuch.scn: No such file or directory\n"
            "marbo: no sink installed\n");
  std::free(buf);
  // The log keeps the texts as given.
  EXPECT_NE(logged().find("Marbo Error : parse error in file: a.scn at or near [Marbo Scenario\n"
                          "SAVE\n][SAVE]\n (in module X)\n"),
            std::string::npos);
}

// Held reports are logged and counted at once; their boxes wait for show(), or are taken
// instead; an inner holder holds what is reported while it is the innermost, and what it
// shows goes to the outer one. Another thread's reports are never held.
TEST_F(ErrorReportTest, HeldReportsWaitForTheirBoxes) {
  std::vector<std::string> boxes;
  set_message_box_sink([&boxes](const char* text, int) {
    boxes.emplace_back(text);
    return 1;
  });
  const long before = report_error_count();
  {
    HeldErrorReports outer;
    report_error("first", nullptr);
    {
      HeldErrorReports inner;
      report_error("inner", nullptr);
      std::thread([] { report_error("other thread", nullptr); }).join();
      EXPECT_EQ(boxes, std::vector<std::string>{"other thread"});
    }  // shown into the outer holder
    EXPECT_EQ(take_log(), "Marbo Error : first\nMarbo Error : inner\nMarbo Error : other thread\n");
    EXPECT_EQ(report_error_count(), before + 3);
    EXPECT_EQ(outer.take(), (std::vector<std::string>{"first", "inner"}));
    report_error("last", nullptr);
    EXPECT_EQ(boxes.size(), 1u);
  }
  EXPECT_EQ(boxes, (std::vector<std::string>{"other thread", "last"}));
  report_error("not held", nullptr);
  EXPECT_EQ(boxes.back(), "not held");
  set_message_box_sink(nullptr);
}

TEST_F(ErrorReportTest, ErrorCountOnlyGrows) {
  const long before = report_error_count();
  report_error("one", nullptr);
  set_error_flag(0);
  log_init("Marbo", nullptr, nullptr);
  report_error("two", "REG");
  message_box("a box is no error", 0, 1);
  log_text("Warning: only logged\n");
  EXPECT_EQ(report_error_count(), before + 2);
}

// Every message starts on a line of its own; a text that did not end its line is ended by the
// next message, or when the log is handed over.
TEST_F(ErrorReportTest, EachMessageOnItsOwnLine) {
  log_text("\nERROR opening file");
  report_error("next", nullptr);
  log_text("Warning: Re-adjusting.");
  log_text("\nstarts its own line");
  log_text("Text before error was :\n[a]\n");
  log_line("Random seed: 5");
  log_text("open at the end");
  const std::string lines =
      "\nERROR opening file\nMarbo Error : next\n"
      "Warning: Re-adjusting.\nstarts its own line\n"
      "Text before error was :\n[a]\nMarbo Random seed: 5\nopen at the end";
  EXPECT_EQ(logged(), lines);
  log_init("Marbo", nullptr, nullptr);
  EXPECT_EQ(logged(), lines + "\n");
}

}  // namespace
